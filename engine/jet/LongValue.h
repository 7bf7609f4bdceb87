// Memo and OLE values: the 12-byte reference stored in the row and the
// long-value rows it points to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jm {

class CMDBFile;

// Follows the reference (inline, one long-value row or a chain of rows) and
// returns the value's bytes in out, cut to the declared length. False (and an
// empty out) when the reference is shorter than 12 bytes. Chains that loop or
// point outside the file end; work and memory stay bounded by the declared
// length and the file's size.
bool ReadLongValue(CMDBFile& reader, const std::uint8_t* ref, std::size_t refSize, std::vector<std::uint8_t>& out);

}  // namespace jm
