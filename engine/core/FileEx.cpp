#include "engine/core/FileEx.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"

namespace jm {

CFileEx::CFileEx() : m_cache(new std::uint8_t[2 * kBlockSize]) {
    m_blockA.m_data = m_cache.get();
    m_blockA.m_capacity = kBlockSize;
    m_blockB.m_data = m_cache.get() + kBlockSize;
    m_blockB.m_capacity = kBlockSize;
}

CFileEx::~CFileEx() {
    if (m_fd >= 0) ::close(m_fd);
}

void CFileEx::Open(const std::u16string& path) {
    Close();
    m_position = 0;
    m_bShortRead = 0;
    m_blockA.m_valid = m_blockB.m_valid = 0;
    m_path = path;
    const std::string native = ToUtf8(path);
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        throw CFileException(CFileException::CauseFromErrno(err), err, path);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw CFileException(CFileException::CauseFromErrno(err), err, path);
    }
    // Deny-write sharing: a process that holds the file exclusively is writing it.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        throw CFileException(err == EWOULDBLOCK ? CFileException::sharingViolation : CFileException::CauseFromErrno(err),
                             err, path);
    }
    m_fd = fd;
    m_length = static_cast<std::uint64_t>(st.st_size);
    // The scans read the whole file front to back, twice.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_advisedUntil = m_lastRefill = 0;
    const unsigned sector = QuerySectorSize(fd);
    m_nSectorSize = sector > 0 && sector <= kBlockSize ? sector : 512;
}

unsigned CFileEx::QuerySectorSize(int fd) {
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) != 0) return 0;
    return static_cast<unsigned>(vfs.f_bsize);
}

void CFileEx::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);  // also releases the lock
        m_fd = -1;
    }
    m_blockA.m_valid = m_blockB.m_valid = 0;
    m_bShortRead = 0;
}

void CFileEx::Abort() { Close(); }

std::uint64_t CFileEx::Seek(std::int64_t offset, SeekPosition from) {
    std::uint64_t target = m_position;
    switch (from) {
    case begin: target = static_cast<std::uint64_t>(offset); break;
    case current: target = m_position + static_cast<std::uint64_t>(offset); break;
    case end: target = GetLength() + static_cast<std::uint64_t>(offset); break;
    }
    if (target != m_position) m_bShortRead = 0;
    m_position = target;
    return m_position;
}

std::uint64_t CFileEx::GetLength() {
    if (m_fd < 0) return 0;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || st.st_size < 0) return 0;
    m_length = static_cast<std::uint64_t>(st.st_size);
    return m_length;
}

ssize_t CFileEx::ReadRaw(std::uint64_t offset, void* buffer, std::size_t count) {
    if (m_fd < 0) return -1;
    for (;;) {
        ssize_t n = ::pread(m_fd, buffer, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

std::size_t CFileEx::ReadSectors(std::uint64_t position, std::size_t count, std::uint8_t* buffer) {
    if (m_fd < 0 || position >= m_length) return 0;
    // Zeros stand in for unreadable sectors, never for bytes past the end.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_length - position));
    const std::uint64_t sector = m_nSectorSize;
    std::size_t done = 0;
    // Pieces: up to the next sector boundary, whole sectors, the remainder.
    while (done < count) {
        const std::uint64_t at = position + done;
        std::size_t piece;
        const std::uint64_t intoSector = at % sector;
        if (intoSector != 0) {
            piece = static_cast<std::size_t>(std::min<std::uint64_t>(sector - intoSector, count - done));
        } else if (count - done >= sector) {
            piece = static_cast<std::size_t>((count - done) / sector * sector);
        } else {
            piece = count - done;
        }
        std::size_t got = 0;
        bool endOfFile = false;
        while (got < piece) {
            ssize_t n = ReadRaw(at + got, buffer + done + got, piece - got);
            if (n == 0) {
                endOfFile = true;
                break;
            }
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            // Unreadable: retry sector by sector so that only the bad sectors
            // become zeros; a piece of one sector or less is zeroed whole.
            const std::uint64_t failAt = at + got;
            std::size_t step = static_cast<std::size_t>(
                std::min<std::uint64_t>(sector - failAt % sector, piece - got));
            if (piece - got > step) {
                ssize_t one = ReadRaw(failAt, buffer + done + got, step);
                if (one > 0) {
                    got += static_cast<std::size_t>(one);
                    continue;
                }
                if (one == 0) {
                    endOfFile = true;
                    break;
                }
            }
            std::memset(buffer + done + got, 0, step);
            got += step;
        }
        done += got;
        if (endOfFile) break;
    }
    return done;
}

CFileEx::CacheBlock& CFileEx::ChooseBlock(std::uint64_t position) {
    if (!m_blockA.Usable()) return m_blockA;
    if (!m_blockB.Usable()) return m_blockB;
    if (m_blockA.m_position >= position || m_blockB.m_position >= position) {
        return m_blockB.m_position >= position ? m_blockB : m_blockA;
    }
    return m_blockA.m_position < m_blockB.m_position ? m_blockA : m_blockB;
}

std::size_t CFileEx::RefillBlock(CacheBlock& block, std::uint64_t position) {
    // Reading onward from the last block (or from the start) asks the system
    // for the next window ahead of time, so the disk works ahead of the scan.
    const bool onward = position == 0 || (position >= m_lastRefill && position - m_lastRefill <= 2 * kBlockSize);
    m_lastRefill = position;
    if (m_fd >= 0 && onward) {
        if (m_advisedUntil < position || m_advisedUntil > position + kAdviseWindow) m_advisedUntil = position;
        if (m_advisedUntil < position + kAdviseWindow / 2) {
            ::posix_fadvise(m_fd, static_cast<off_t>(m_advisedUntil), static_cast<off_t>(kAdviseWindow),
                            POSIX_FADV_WILLNEED);
            m_advisedUntil += kAdviseWindow;
        }
    }
    block.m_position = position;
    block.m_valid = 0;
    block.m_valid = ReadSectors(position, block.m_capacity, block.m_data);
    return block.m_valid;
}

std::size_t CFileEx::Read(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t remaining = count;
    while (remaining > 0) {
        CacheBlock* from = m_blockA.Holds(m_position) ? &m_blockA : m_blockB.Holds(m_position) ? &m_blockB : nullptr;
        if (from) {
            std::size_t offset = static_cast<std::size_t>(m_position - from->m_position);
            std::size_t n = std::min(remaining, from->m_valid - offset);
            std::memcpy(out, from->m_data + offset, n);
            out += n;
            remaining -= n;
            m_position += n;
            continue;
        }
        if (remaining > kBlockSize) {
            std::size_t direct = remaining / kBlockSize * kBlockSize;
            std::size_t got = ReadSectors(m_position, direct, out);
            out += got;
            remaining -= got;
            m_position += got;
            if (got < direct) break;
            continue;
        }
        if (RefillBlock(ChooseBlock(m_position), m_position) == 0) break;
    }
    m_bShortRead = remaining > 0 ? 1 : 0;
    return count - remaining;
}

const std::uint8_t* CFileEx::View(std::uint64_t offset, std::size_t count, std::size_t& available) {
    available = 0;
    if (count > kBlockSize) return nullptr;
    for (CacheBlock* block : {&m_blockA, &m_blockB}) {
        if (block->Holds(offset)) {
            std::size_t into = static_cast<std::size_t>(offset - block->m_position);
            std::size_t n = block->m_valid - into;
            // A block that ends before the range may only be cut by the end
            // of the file; otherwise load the range whole below.
            if (n >= count || block->m_valid < block->m_capacity) {
                available = std::min(n, count);
                return block->m_data + into;
            }
        }
    }
    CacheBlock& block = ChooseBlock(offset);
    std::size_t n = RefillBlock(block, offset);
    available = std::min(n, count);
    return available ? block.m_data : nullptr;
}

std::size_t CFileEx::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    const std::uint64_t saved = m_position;
    const int savedShort = m_bShortRead;
    m_position = offset;
    std::size_t n = Read(buffer, count);
    m_position = saved;
    m_bShortRead = savedShort;
    return n;
}

}  // namespace jm
