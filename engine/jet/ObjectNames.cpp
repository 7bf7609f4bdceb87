#include "engine/jet/ObjectNames.h"

#include <cstdint>
#include <map>

#include "engine/core/EngineTexts.h"
#include "engine/core/UString.h"

namespace jm {

namespace {

// One counter per kind for the life of the library; not locked, since one
// repair runs at a time in a process.
std::uint32_t& CounterFor(unsigned textNumber) {
    static std::map<unsigned, std::uint32_t> counters;
    return counters.try_emplace(textNumber, 1u).first->second;
}

// White space as the wide-character classification of the original platform
// counts it: the ASCII controls 9-13, blanks and the Unicode space separators.
bool IsWhiteSpace(char16_t c) {
    if (c == u' ' || (c >= 0x09 && c <= 0x0D)) return true;
    if (c < 0x80) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool IsForbidden(char16_t c) {
    // A zero character is refused as well: names cross the engine boundary as
    // NUL-terminated texts and would be cut there.
    return c < 32 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']' || c == u'"';
}

}  // namespace

std::u16string NextGeneratedName(unsigned textNumber) {
    std::uint32_t& counter = CounterFor(textNumber);
    std::u16string name = FormatText(LoadEngineText(textNumber), {static_cast<unsigned long long>(counter)});
    ++counter;
    return name;
}

std::u16string MakeValidObjectName(const std::u16string& name, unsigned textNumber) {
    std::size_t first = 0;
    while (first < name.size() && IsWhiteSpace(name[first])) ++first;
    std::u16string copy = name.substr(first);
    bool valid = !copy.empty() && copy.size() <= 64;
    for (char16_t c : copy) {
        if (!valid) break;
        if (IsForbidden(c)) valid = false;
    }
    return valid ? copy : NextGeneratedName(textNumber);
}

}  // namespace jm
