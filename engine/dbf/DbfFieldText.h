// The display form of single fields, behind entries 2 and 3.
#pragma once

#include "engine/dbf/DbfEngineAbi.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace dbf {

// Rewrites the field's bytes (length from the descriptor) in place into the
// value to show: unreadable numbers and logicals blanked, invalid dates
// blanked when the options repair dates, Visual FoxPro binary values (B, Y,
// T) as text that fits the width. I fields stay binary.
void FieldToDisplay(std::uint8_t* field, const std::uint8_t* descriptor, const Options& options);

// The text of a memo-type field (at most `limit` bytes, one line): the memo
// value for M, a short note for binary values, the field's own bytes for V.
// Reads through `memoFd` when >= 0, else opens `memoPath`.
std::string MemoToDisplay(const std::uint8_t* field, const std::uint8_t* descriptor, int memoFd,
                          std::int32_t memoBlockSize, const std::filesystem::path& memoPath, std::size_t limit);

}  // namespace dbf
