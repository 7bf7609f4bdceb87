#include "engine/jet/TextDecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/UString.h"

namespace jm {

namespace {

constexpr char16_t kNoCharacter = 0xFFFF;  // a noncharacter: no code page yields it

bool IsWindowsSingleByte(unsigned codePage) { return codePage == 874 || (codePage >= 1250 && codePage <= 1258); }

// Byte -> character of a Windows single-byte code page, built once per code
// page. Windows converts the unassigned bytes 0x80-0x9F of these code pages
// to the C1 controls of the same value instead of refusing them (iconv does
// refuse), so a text holding one keeps all its characters.
const std::array<char16_t, 256>* SingleByteTable(unsigned codePage) {
    if (!IsWindowsSingleByte(codePage)) return nullptr;
    static std::mutex guard;
    static std::map<unsigned, std::unique_ptr<std::array<char16_t, 256>>> tables;
    std::lock_guard<std::mutex> lock(guard);
    auto& table = tables[codePage];
    if (!table) {
        table = std::make_unique<std::array<char16_t, 256>>();
        for (unsigned b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            auto text = DecodeCodePage(&byte, 1, codePage);
            if (text && text->size() == 1) {
                (*table)[b] = (*text)[0];
            } else if (b >= 0x80 && b <= 0x9F) {
                (*table)[b] = static_cast<char16_t>(b);
            } else {
                (*table)[b] = kNoCharacter;
            }
        }
    }
    return table.get();
}

}  // namespace

std::u16string DecodeTextJ3(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars, unsigned codePage) {
    std::u16string text;
    DecodeTextJ3(bytes, size, maxChars, codePage, text);
    return text;
}

void DecodeTextJ3(const std::uint8_t* bytes, std::size_t size, std::size_t /*maxChars*/, unsigned codePage,
                  std::u16string& text) {
    text.clear();
    if (bytes == nullptr || size == 0) return;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
    const std::size_t used = zero ? static_cast<std::size_t>(zero - bytes) : size;
    if (const auto* table = SingleByteTable(codePage)) {
        text.resize(used);
        for (std::size_t i = 0; i < used; ++i) {
            text[i] = (*table)[bytes[i]];
            if (text[i] == kNoCharacter) {
                text.clear();
                return;
            }
        }
        return;
    }
    auto decoded = DecodeCodePage(bytes, used, codePage);
    if (decoded) text = std::move(*decoded);
}

std::u16string DecodeTextJ4(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars, unsigned codePage) {
    std::u16string text;
    DecodeTextJ4(bytes, size, maxChars, codePage, text);
    return text;
}

void DecodeTextJ4(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars, unsigned codePage,
                  std::u16string& text) {
    text.clear();
    if (bytes == nullptr || size == 0) return;
    if (size == 1) return DecodeTextJ3(bytes, size, maxChars, codePage, text);

    if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // Compressed: each byte b stands for the bytes b, 0 until a zero byte
        // switches to copying bytes as they are; every zero byte switches
        // again. The bytes produced pair up into characters; an odd last one
        // is dropped.
        const std::size_t wanted = maxChars != 0 && maxChars <= SIZE_MAX / 2 ? 2 * maxChars : SIZE_MAX;
        text.reserve(size - 2);
        std::size_t produced = 0;
        std::uint8_t low = 0;
        auto put = [&](std::uint8_t b) {
            if (produced++ % 2 == 0) low = b;
            else text.push_back(static_cast<char16_t>(low | (b << 8)));
        };
        bool compressed = true;
        for (std::size_t i = 2; i < size && produced < wanted; ++i) {
            const std::uint8_t b = bytes[i];
            if (b == 0) {
                compressed = !compressed;
                continue;
            }
            put(b);
            if (compressed) put(0);
        }
    } else {
        std::size_t chars = size / 2;
        if (maxChars != 0) chars = std::min(chars, maxChars);
        text.resize(chars);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(text.data(), bytes, 2 * chars);
        } else {
            for (std::size_t i = 0; i < chars; ++i)
                text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
    }
    if (maxChars != 0 && text.size() > maxChars) text.resize(maxChars);
}

}  // namespace jm
