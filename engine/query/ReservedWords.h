// Reserved words of rebuilt SQL text and the bracketing of names that need it.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace jm {

// Ordered set compared code unit by code unit (case-sensitive); every entry is
// upper case. Built once during static initialisation and only read after.
using CReservedWordSet = std::set<std::u16string, std::less<>>;
const CReservedWordSet& ReservedWords();

// Exact ordinal lookup: the caller upper-cases first when it wants that.
bool IsReservedWord(std::u16string_view word);

// The name as rebuilt SQL must write it: in square brackets when its first
// space is not its first character, or when its ASCII upper-case form is a
// reserved word; unchanged otherwise. Nothing inside is escaped, so a name
// that already carries brackets gets a second pair when it qualifies.
std::u16string QuoteName(const std::u16string& name);

}  // namespace jm
