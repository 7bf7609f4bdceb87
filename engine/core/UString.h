// UTF-16 engine texts: conversions, printf-style formatting and code pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace jm {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// One argument of FormatText: "%s" takes a text, "%d"/"%lu"/"%u" a number.
using FormatArg = std::variant<std::u16string_view, long long, unsigned long long>;

// printf-style formatting of engine texts. Understands %s, %d, %i, %u, %lu,
// %ld and %%; a directive without a matching argument is left as it stands.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args);

// Names compared as Access compares object names in saved queries: ASCII
// letters without regard to case, every other character exactly.
bool SameNameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// Replaces every "%1" of the text by the given message.
std::u16string ReplacePercentOne(std::u16string_view format, std::u16string_view message);

// 8-bit text in a Windows code page (1252, 1250, 1251, 932, ...) to UTF-16.
// nullopt when a byte sequence is invalid in that code page.
std::optional<std::u16string> DecodeCodePage(const std::uint8_t* bytes, std::size_t size, unsigned codePage);
// UTF-16 to a Windows code page; nullopt when a character has no
// representation there.
std::optional<std::string> EncodeCodePage(std::u16string_view text, unsigned codePage);

}  // namespace jm
