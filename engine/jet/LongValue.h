// Memo and OLE values: the 12-byte reference stored in the row and the
// long-value rows it points to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace jm {

class CMDBFile;

// Follows the reference (inline, one long-value row or a chain of rows) and
// returns the value's bytes in out, cut to the declared length. False (and an
// empty out) when the reference is shorter than 12 bytes. Chains that loop or
// point outside the file end; work and memory stay bounded by the declared
// length and the file's size.
bool ReadLongValue(CMDBFile& reader, const std::uint8_t* ref, std::size_t refSize, std::vector<std::uint8_t>& out);

// Reads the row that a 32-bit row pointer (page << 8 | row) names; false
// when it cannot be read.
using LongValueRowReader = std::function<bool(std::uint32_t pointer, std::vector<std::uint8_t>& row)>;

// The walk of ReadLongValue over any source of rows.
bool CollectLongValue(const std::uint8_t* ref, std::size_t refSize, const LongValueRowReader& readRow,
                      std::vector<std::uint8_t>& out);

// Bytes of row slot `index` of the data page at pageOffset (deleted flag
// ignored); false when the page header or the slot is not plausible.
bool ReadPageRow(CMDBFile& reader, std::uint64_t pageOffset, unsigned index, std::vector<std::uint8_t>& row,
                 bool* deleted = nullptr);

}  // namespace jm
