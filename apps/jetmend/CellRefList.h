// Where the cells of a report table lie in its temporary file, kept in about
// two bytes per cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

// Where one cell lies in the temporary file.
struct TCellRef {
    std::int64_t FOffset = 0;  // byte offset of the cell's first byte
    std::int64_t FLength = 0;  // bytes written for the cell
};

// The cell index of the temporary-file mode. Cells are written back to back,
// so a cell's offset is the sum of the lengths before it: the list keeps the
// length of each cell in two bytes (in UTF-16 code units) and the absolute
// offset of every 64th cell, about 2 bytes per cell in all. Longer cells keep
// their length in a side table. The lengths lie in chunks of 64K: the first
// grows as a small table needs, the later ones are made whole, so a large
// table allocates once per chunk and never copies more than the first.
class TCellRefList {
public:
    void Append(std::int64_t lengthBytes);
    TCellRef At(std::size_t index) const;
    std::size_t Count() const { return FCount; }
    std::int64_t End() const { return FEnd; }
    std::size_t MemoryBytes() const;

private:
    static constexpr std::size_t kBlock = 64;
    static constexpr std::size_t kChunk = std::size_t(1) << 16;  // lengths per chunk
    static constexpr std::uint16_t kLongCell = 0xFFFF;
    std::int64_t UnitsOf(std::size_t index) const;

    std::vector<std::vector<std::uint16_t>> FUnits;
    std::size_t FCount = 0;
    std::deque<std::int64_t> FBlockStart;
    std::unordered_map<std::size_t, std::int64_t> FLongUnits;
    std::int64_t FEnd = 0;
};
