// Rebuilding a lost table definition from the rows of its pages: the fixed
// area split into typed columns, the variable columns as text or memo, the
// column numbers (null-mask bits) recovered from which values are present.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/jet/TableDesc.h"

namespace jm {

// Columns (numbers, types, fixed offsets, variable slots; no names) that
// every agreeing row of the group can be read with. Rows of the most
// common column count and variable count decide; false when the rows do
// not allow a typed layout (the caller then falls back to text columns).
bool InferLayoutFromRows(const std::vector<std::vector<std::uint8_t>>& rows, bool jet4, CTableDesc& table);

}  // namespace jm
