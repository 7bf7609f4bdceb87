// Fields whose descriptors were lost, rebuilt from the records: where each
// lies (its width) and what it holds (its type).
#pragma once

#include "engine/dbf/DbfFormat.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace dbf {

// Gives every field marked lengthPending a width so that the fields fill
// `recordLength`, choosing the placement where the surviving typed fields
// find values of their type and the fields' edges fall on changes between
// blank and written bytes in the sample `records` (each recordLength long,
// flag byte first). False when no placement fits or the search is too big.
bool PlacePendingFields(std::vector<FieldDesc>& fields, std::uint32_t recordLength,
                        const std::vector<const std::uint8_t*>& records);

// What the bytes of a reference field name in the memo file.
enum class MemoFound { kNone, kText, kBinary };
using MemoProbe = std::function<MemoFound(const FieldDesc& field, const std::uint8_t* bytes)>;

// Type of a rebuilt field from its bytes in the sample records: memo (a
// binary one when a value holds control bytes), date, logical or number
// when every record agrees, else character.
void InferRebuiltType(FieldDesc& field, const std::vector<const std::uint8_t*>& records, Family family,
                      const MemoProbe& memoProbe);

}  // namespace dbf
