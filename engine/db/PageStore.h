// The output file of a database being written: pages are numbered as they
// are allocated and written in place under a temporary name beside the
// target; Commit() renames the finished file onto the target. Until then no
// file with the target's name exists, and an abandoned store removes its
// temporary file.
//
// Pages are written back in runs: the store keeps the pages written near the
// newest allocations in a window and writes each run of neighbouring pages
// with one call once a page outside the window is written, so a repair makes
// one system call per run instead of one per page. Reads see the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace jm::db {

class CPageStore {
public:
    // Creates the temporary file beside target; throws CDaoException when it
    // cannot be created.
    CPageStore(const std::filesystem::path& target, unsigned pageSize);
    ~CPageStore();  // abandons an uncommitted file
    CPageStore(const CPageStore&) = delete;
    CPageStore& operator=(const CPageStore&) = delete;

    unsigned PageSize() const { return m_pageSize; }
    // A new page number; a CDaoException once the file would pass the limit.
    std::uint32_t Allocate();
    void SetPageLimit(std::uint32_t pages) { m_limit = pages; }
    std::uint32_t PageCount() const { return m_nextPage; }
    // Writes one whole page (bytes.size() == PageSize()).
    void Write(std::uint32_t page, const std::vector<std::uint8_t>& bytes);
    // Reads a page written before (zeros for a page never written).
    std::vector<std::uint8_t> Read(std::uint32_t page) const;
    // Sets the file length to the allocated pages, flushes and renames the
    // file onto the target (replacing an existing file).
    void Commit();
    void Abandon();
    const std::filesystem::path& TempPath() const { return m_tempPath; }
    std::uint64_t BytesWritten() const { return m_bytesWritten; }

private:
    // Writes the window's pages to the file and empties it.
    void FlushWindow();
    void WriteAt(const std::uint8_t* bytes, std::size_t size, std::uint32_t page);
    bool InWindow(std::uint32_t page) const {
        return page >= m_windowBase && page - m_windowBase < kWindowPages && m_windowHeld[page - m_windowBase];
    }

    std::filesystem::path m_target;
    std::filesystem::path m_tempPath;
    unsigned m_pageSize;
    int m_fd = -1;
    std::uint32_t m_nextPage = 0;
    std::uint32_t m_limit = UINT32_MAX;
    std::uint64_t m_bytesWritten = 0;
    static constexpr std::uint64_t kWritebackStep = 8u << 20;
    std::uint64_t m_writebackStartedAt = 0;
    static constexpr unsigned kStepsPerDurableFlush = 8;
    unsigned m_stepsSinceDurable = 0;
    std::uint64_t m_flushedBytes = 0;
    static constexpr std::uint32_t kWindowPages = 256;
    std::uint32_t m_windowBase = 0;
    std::vector<std::uint8_t> m_window;      // kWindowPages pages
    std::vector<bool> m_windowHeld;          // which of them hold a page
    std::uint32_t m_windowCount = 0;         // how many do
};

}  // namespace jm::db
