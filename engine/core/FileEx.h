// Read-only source file with a two-block read cache. The page scan reads a
// few bytes at every offset of the file, so small reads near the last one
// must come from memory. Sectors the system cannot read come back as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace jm {

class CFileEx {
public:
    enum SeekPosition { begin = 0, current = 1, end = 2 };
    static constexpr std::size_t kBlockSize = 65536;
    // How far ahead of sequential reading the system is asked to read.
    static constexpr std::uint64_t kAdviseWindow = 8u << 20;

    CFileEx();
    virtual ~CFileEx();
    CFileEx(const CFileEx&) = delete;
    CFileEx& operator=(const CFileEx&) = delete;

    // Opens read-only and takes a shared lock without waiting: a writer that
    // holds an exclusive lock is a sharing violation. Throws CFileException.
    void Open(const std::u16string& path);
    bool IsOpen() const { return m_fd >= 0; }
    void Close();
    void Abort();

    std::uint64_t GetPosition() const { return m_position; }
    std::uint64_t Seek(std::int64_t offset, SeekPosition from);
    std::uint64_t GetLength();
    // Delivers up to count bytes from the logical position and advances it.
    std::size_t Read(void* buffer, std::size_t count);
    virtual int IsShortRead() const { return m_bShortRead; }
    unsigned SectorSize() const { return m_nSectorSize; }
    const std::u16string& FilePath() const { return m_path; }

    // Bytes [offset, offset + count) straight from a cache block, loading one
    // when neither holds the range. available is how many of them the file
    // has (fewer at its end). Does not move the logical position. The pointer
    // stays valid until the next read of this file.
    const std::uint8_t* View(std::uint64_t offset, std::size_t count, std::size_t& available);

    // Positioned read through the cache (keeps the logical position).
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count);

protected:
    // The one place that asks the system for bytes: at most count bytes at
    // offset, 0 at the end of the file, -1 when the bytes cannot be read.
    // Tests override it to inject unreadable sectors.
    virtual ssize_t ReadRaw(std::uint64_t offset, void* buffer, std::size_t count);
    // Bytes per sector of the volume that holds the open file; 0 when unknown.
    virtual unsigned QuerySectorSize(int fd);

private:
    struct CacheBlock {
        std::uint8_t* m_data = nullptr;
        std::size_t m_capacity = 0;
        std::uint64_t m_position = 0;
        std::size_t m_valid = 0;
        bool Usable() const { return m_data && m_capacity && m_valid; }
        bool Holds(std::uint64_t p) const { return p >= m_position && p - m_position < m_valid; }
    };

    std::size_t ReadSectors(std::uint64_t position, std::size_t count, std::uint8_t* buffer);
    CacheBlock& ChooseBlock(std::uint64_t position);
    std::size_t RefillBlock(CacheBlock& block, std::uint64_t position);

    int m_fd = -1;
    std::u16string m_path;
    std::uint64_t m_position = 0;
    std::uint64_t m_length = 0;  // as learnt at Open / GetLength
    int m_bShortRead = 0;
    unsigned m_nSectorSize = 512;
    std::unique_ptr<std::uint8_t[]> m_cache;
    CacheBlock m_blockA, m_blockB;
    std::uint64_t m_advisedUntil = 0;  // end of the window asked for ahead of reading
    std::uint64_t m_lastRefill = 0;    // where the last block was loaded
};

}  // namespace jm
