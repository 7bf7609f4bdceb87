// Memo files: reading values out of a (possibly damaged) .DBT or .FPT and
// writing them into a fresh one.
#pragma once

#include "engine/core/FileEx.h"
#include "engine/dbf/DbfFile.h"
#include "engine/dbf/DbfFormat.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace dbf {

// FoxPro memo block types.
inline constexpr std::uint32_t kFptPicture = 0;
inline constexpr std::uint32_t kFptText = 1;
inline constexpr std::uint32_t kFptObject = 2;

// No memo read from a damaged file grows beyond this.
inline constexpr std::uint64_t kMaxMemoSize = 64ull << 20;

struct MemoValue {
    std::vector<std::uint8_t> data;
    std::uint32_t fptType = kFptText;
};

// The memo file next to a table: the table's path with the extension
// replaced by .dbt or .fpt in either case. `preferFpt` decides which kind is
// looked for first. Empty when none exists.
std::filesystem::path FindMemoFile(const std::filesystem::path& table, bool preferFpt);
// True when the file holds only zero bytes (an empty one included); false
// when it cannot be read.
bool IsAllZeroFile(const std::filesystem::path& file);
// Block number of a memo reference field: 10 ASCII digits, or a 4-byte
// little-endian integer; 0 when blank or unreadable.
std::uint64_t ParseMemoBlock(const std::uint8_t* bytes, std::uint32_t length);

class MemoReader {
public:
    // Reads through an opened file (shared lock, read-only). `style` is what
    // the file's extension and the table announce; a .dbt switches between
    // the two dBASE layouts block by block. `blockSize` 0 takes the header's.
    MemoReader(std::unique_ptr<jm::CFileEx> file, MemoStyle style, std::uint32_t blockSize = 0);
    // Over a descriptor the caller keeps open (entry 3).
    MemoReader(int fd, MemoStyle style, std::uint32_t blockSize = 0);
    ~MemoReader();
    MemoReader(const MemoReader&) = delete;
    MemoReader& operator=(const MemoReader&) = delete;

    MemoStyle Style() const { return m_style; }
    std::uint32_t BlockSize() const { return m_blockSize; }
    std::uint64_t FileSize() const { return m_size; }
    // The value at a block; nullopt when the block lies outside the file or
    // its header is not a memo's. `text` lets a dBASE IV value end at its
    // terminator.
    std::optional<MemoValue> Read(std::uint64_t block, bool text);

private:
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size);
    void Init(std::uint32_t blockSize);
    std::optional<MemoValue> ReadDbt3(std::uint64_t offset);

    std::unique_ptr<jm::CFileEx> m_file;
    int m_fd = -1;
    MemoStyle m_style;
    std::uint32_t m_blockSize = 512;
    std::uint64_t m_size = 0;
};

class MemoWriter {
public:
    MemoWriter(const std::filesystem::path& target, MemoStyle style);
    // Stores a value and returns its first block number (0 for an empty one,
    // which is stored as no value).
    std::uint64_t Append(const MemoValue& value);
    std::uint64_t Size() const { return m_file.Size(); }
    // Size the file would grow by for this value.
    std::uint64_t CostOf(const MemoValue& value) const;
    void Commit();
    void Abandon() { m_file.Abandon(); }
    MemoStyle Style() const { return m_style; }
    const std::filesystem::path& Path() const { return m_file.Target(); }

private:
    void WriteHeader();

    OutputFile m_file;
    MemoStyle m_style;
    std::uint32_t m_blockSize;
    std::uint64_t m_nextBlock;
};

}  // namespace dbf
