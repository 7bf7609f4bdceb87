/*
 * Writes a repair's output under a hidden temporary name in the target's folder and moves it into
 * place only when the whole file is done. Append collects bytes in a buffer that is written out
 * with pwrite at the flushed offset once it reaches 1 MiB. WriteAt patches bytes that are either
 * still buffered or already on disk. Commit must come last: it flushes, syncs, closes and renames,
 * then clears the descriptor and temporary name so the destructor's Abandon does nothing. PadTo is
 * a separate helper that zero-fills a vector up to a multiple of a unit.
 */
#include "engine/dbf/DbfFile.h"

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dbf {

namespace {

constexpr std::size_t kFlushSize = 1 << 20;

[[noreturn]] void Fail(const std::filesystem::path& target, int err) {
    throw jm::CFileException(jm::CFileException::CauseFromErrno(err), err, jm::FromUtf8(target.string()));
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path target) : m_target(std::move(target)) {
    // A target with no file name, such as one ending in a separator, is refused with EINVAL.
    if (m_target.filename().empty()) Fail(m_target, EINVAL);
    const auto dir = m_target.parent_path();
    // Built piece by piece: GCC 12 warns falsely about "." + std::string.
    std::string hidden = ".";
    hidden += m_target.filename().string();
    // The process id lets a later run prove the file stale when this one was killed.
    hidden += "." + std::to_string(::getpid()) + ".XXXXXX";
    std::string pattern = (dir / hidden).string();
    // mkostemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) Fail(m_target, errno);
    m_tempPath = name.data();
    m_buffer.reserve(kFlushSize);
}

OutputFile::~OutputFile() { Abandon(); }

void OutputFile::Append(const std::uint8_t* bytes, std::size_t size) {
    // m_size counts every appended byte, buffered or flushed.
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    m_size += size;
    if (m_buffer.size() >= kFlushSize) Flush();
}

void OutputFile::Flush() {
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        // Loops over partial writes, retries on EINTR and treats a zero-byte write as a full disk.
        const ssize_t n = ::pwrite(m_fd, m_buffer.data() + done, m_buffer.size() - done,
                                   static_cast<off_t>(m_flushed + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(m_target, errno);
        }
        if (n == 0) Fail(m_target, ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    m_flushed += m_buffer.size();
    m_buffer.clear();
}

void OutputFile::WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t at = offset + i;
        // Bytes at or past m_flushed go into the buffer; only bytes already appended are
        // overwritten.
        if (at >= m_flushed) {
            if (at - m_flushed < m_buffer.size()) m_buffer[at - m_flushed] = bytes[i];
            continue;
        }
        // Bytes already on disk: write the run that lies before the buffer.
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(size - i, m_flushed - at));
        std::size_t done = 0;
        while (done < run) {
            const ssize_t n = ::pwrite(m_fd, bytes + i + done, run - done, static_cast<off_t>(at + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail(m_target, errno);
            }
            if (n == 0) Fail(m_target, ENOSPC);
            done += static_cast<std::size_t>(n);
        }
        // Minus one because the loop's ++i adds the last step.
        i += run - 1;
    }
}

void OutputFile::Commit() {
    // After Commit or Abandon the descriptor is -1, so a second commit fails with EBADF.
    if (m_fd < 0) Fail(m_target, EBADF);
    Flush();
    // The data is synced before the rename, so the name never points at unsynced bytes.
    if (::fsync(m_fd) != 0) Fail(m_target, errno);
    // mkstemp creates the file private; a table is as readable as any file.
    ::fchmod(m_fd, 0644);
    ::close(m_fd);
    m_fd = -1;
    // On failure the temporary file is removed and its name cleared before throwing, so nothing is
    // left behind.
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        const int err = errno;
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
        Fail(m_target, err);
    }
    m_tempPath.clear();
}

// Can be called repeatedly; a later call finds nothing left to close or remove.
void OutputFile::Abandon() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    m_buffer.clear();
}

// A unit of 0 does nothing. A size of 10 with unit 8 leaves a remainder of 2, so the vector grows
// to 16.
void PadTo(std::vector<std::uint8_t>& bytes, std::size_t unit) {
    if (unit == 0) return;
    const std::size_t rest = bytes.size() % unit;
    if (rest) bytes.resize(bytes.size() + unit - rest, 0);
}

}  // namespace dbf
