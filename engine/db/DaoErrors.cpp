#include "engine/db/DaoErrors.h"

namespace jm::db {

std::u16string RequiredFieldText(const std::u16string& field) {
    return u"The field '" + field + u"' cannot contain a Null value because the Required property for this field "
           u"is set to True. Enter a value in this field.";
}

std::u16string ZeroLengthText(const std::u16string& field) {
    return u"Field '" + field + u"' cannot be a zero-length string.";
}

std::u16string AlreadyExistsText(const std::u16string& name) { return u"Object '" + name + u"' already exists."; }

std::u16string NotFoundText(const std::u16string& name) {
    return u"Item not found in this collection ('" + name + u"').";
}

std::u16string InvalidNameText(const std::u16string& name) {
    return u"'" + name + u"' is not a valid name. Make sure that it does not include invalid characters or "
           u"punctuation and that it is not too long.";
}

namespace {
char16_t Fold(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
    return c;
}
}  // namespace

bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }

std::u16string FoldedName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) c = Fold(c);
    return folded;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool IsValidJetName(std::u16string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == u' ') return false;
    for (char16_t c : name) {
        if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']') return false;
    }
    return true;
}

}  // namespace jm::db
