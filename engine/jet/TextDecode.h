// Text values of both Jet versions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace jm {

// Jet 3: 8-bit text up to the first zero byte, converted from the code page;
// the empty text when a byte is invalid there. maxChars is not applied.
std::u16string DecodeTextJ3(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars, unsigned codePage);

// Jet 4: UTF-16 little-endian, or the compressed form that starts FF FE;
// cut to maxChars characters when maxChars is not 0. A single byte is read
// as Jet 3 text in the given code page.
std::u16string DecodeTextJ4(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars,
                            unsigned codePage = 1252);

// The same into a text the caller keeps, so that its storage serves value
// after value.
void DecodeTextJ3(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars, unsigned codePage,
                  std::u16string& text);
void DecodeTextJ4(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars, unsigned codePage,
                  std::u16string& text);

}  // namespace jm
