#include "engine/db/PageStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"

namespace jm::db {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void Fail(const std::string& what, const fs::path& path, int err) {
    throw COutputFileError(FromUtf8(what + " '" + path.string() + "': " + std::strerror(err)));
}
}  // namespace

CPageStore::CPageStore(const fs::path& target, unsigned pageSize) : m_target(target), m_pageSize(pageSize) {
    if (target.empty() || target.filename().empty()) throw CDaoException(u"The database file name is not valid.");
    fs::path dir = target.parent_path();
    std::error_code ec;
    if (!dir.empty() && !fs::is_directory(dir, ec)) Fail("Cannot create the database", target, ENOENT);
    // mkstemp gives a name nobody else holds, in the target's own folder so
    // that the final rename stays on one file system. The process id in the
    // name lets a later run prove the file stale when this one was killed.
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += "." + std::to_string(::getpid()) + ".XXXXXX";
    std::string pattern = (dir / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) Fail("Cannot create the database", target, errno);
    m_tempPath = name.data();
}

CPageStore::~CPageStore() { Abandon(); }

std::uint32_t CPageStore::Allocate() {
    if (m_nextPage >= m_limit) throw CDaoException(u"The database has reached the largest size its format allows.");
    return m_nextPage++;
}

void CPageStore::Write(std::uint32_t page, const std::vector<std::uint8_t>& bytes) {
    if (m_fd < 0) throw CDaoException(u"The database is closed.");
    if (bytes.size() != m_pageSize) {
        // Not a whole page: straight to the file, after what the window holds.
        FlushWindow();
        WriteAt(bytes.data(), bytes.size(), page);
        m_bytesWritten += bytes.size();
        return;
    }
    if (page < m_windowBase || page - m_windowBase >= kWindowPages) {
        FlushWindow();
        // Pages are allocated in rising order, but a table's current data
        // page is written after the long-value pages allocated behind it:
        // the window starts a little before the page that moved it.
        m_windowBase = page >= kWindowPages / 8 ? page - kWindowPages / 8 : 0;
    }
    if (m_window.empty()) {
        m_window.resize(std::size_t{kWindowPages} * m_pageSize);
        m_windowHeld.assign(kWindowPages, false);
    }
    const std::uint32_t slot = page - m_windowBase;
    std::memcpy(m_window.data() + std::size_t{slot} * m_pageSize, bytes.data(), m_pageSize);
    if (!m_windowHeld[slot]) {
        m_windowHeld[slot] = true;
        ++m_windowCount;
    }
    m_bytesWritten += bytes.size();
}

void CPageStore::FlushWindow() {
    if (m_windowCount == 0) return;
    for (std::uint32_t first = 0; first < kWindowPages;) {
        if (!m_windowHeld[first]) {
            ++first;
            continue;
        }
        std::uint32_t end = first;
        while (end < kWindowPages && m_windowHeld[end]) m_windowHeld[end++] = false;
        WriteAt(m_window.data() + std::size_t{first} * m_pageSize, std::size_t{end - first} * m_pageSize,
                m_windowBase + first);
        first = end;
    }
    m_windowCount = 0;
}

void CPageStore::WriteAt(const std::uint8_t* bytes, std::size_t size, std::uint32_t page) {
    const off_t offset = static_cast<off_t>(page) * m_pageSize;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(m_fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot write the database", m_target, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    m_flushedBytes += size;
    // Writing back starts while pages are still being added, and each step
    // first waits for the write-back the step before started: never more
    // than two steps are unwritten. Every few steps the data is also made
    // durable, since a virtual disk may hold what was written back in its
    // host's cache until a flush. So the flush at the end (and with it a
    // stopped run) waits for little more than the last stretch. A failure
    // here is left to that last flush, which reports it.
    if (m_flushedBytes - m_writebackStartedAt >= kWritebackStep) {
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE);
        m_writebackStartedAt = m_flushedBytes;
        if (++m_stepsSinceDurable == kStepsPerDurableFlush) {
            ::fdatasync(m_fd);
            m_stepsSinceDurable = 0;
        }
    }
}

std::vector<std::uint8_t> CPageStore::Read(std::uint32_t page) const {
    if (InWindow(page)) {
        const auto* held = m_window.data() + std::size_t{page - m_windowBase} * m_pageSize;
        return std::vector<std::uint8_t>(held, held + m_pageSize);
    }
    std::vector<std::uint8_t> bytes(m_pageSize, 0);
    if (m_fd < 0) return bytes;
    const off_t offset = static_cast<off_t>(page) * m_pageSize;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(m_fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

void CPageStore::Commit() {
    if (m_fd < 0) throw CDaoException(u"The database is closed.");
    FlushWindow();
    if (::ftruncate(m_fd, static_cast<off_t>(m_nextPage) * m_pageSize) != 0) Fail("Cannot write the database", m_target, errno);
    if (::fsync(m_fd) != 0) Fail("Cannot write the database", m_target, errno);
    ::fchmod(m_fd, 0644);
    ::close(m_fd);
    m_fd = -1;
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        int err = errno;
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
        Fail("Cannot create the database", m_target, err);
    }
    m_tempPath.clear();
}

void CPageStore::Abandon() {
    m_windowHeld.assign(m_windowHeld.size(), false);
    m_windowCount = 0;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

}  // namespace jm::db
