#include "engine/jet/TextDecode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/UString.h"

namespace jm {

std::u16string DecodeTextJ3(const std::uint8_t* bytes, std::size_t size, std::size_t /*maxChars*/,
                            unsigned codePage) {
    if (bytes == nullptr || size == 0) return {};
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
    std::size_t used = zero ? static_cast<std::size_t>(zero - bytes) : size;
    auto text = DecodeCodePage(bytes, used, codePage);
    return text ? std::move(*text) : std::u16string();
}

std::u16string DecodeTextJ4(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars, unsigned codePage) {
    if (bytes == nullptr || size == 0) return {};
    if (size == 1) return DecodeTextJ3(bytes, size, maxChars, codePage);

    std::u16string text;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // Compressed: each byte b stands for the bytes b, 0 until a zero byte
        // switches to copying bytes as they are; every zero byte switches again.
        std::vector<std::uint8_t> produced;
        produced.reserve(2 * (size - 2));
        const std::size_t wanted = maxChars != 0 && maxChars <= SIZE_MAX / 2 ? 2 * maxChars : SIZE_MAX;
        bool compressed = true;
        for (std::size_t i = 2; i < size && produced.size() < wanted; ++i) {
            std::uint8_t b = bytes[i];
            if (b == 0) {
                compressed = !compressed;
                continue;
            }
            produced.push_back(b);
            if (compressed) produced.push_back(0);
        }
        text.resize(produced.size() / 2);
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(produced[2 * i] | (produced[2 * i + 1] << 8));
    } else {
        std::size_t chars = size / 2;
        if (maxChars != 0) chars = std::min(chars, maxChars);
        text.resize(chars);
        for (std::size_t i = 0; i < chars; ++i)
            text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    if (maxChars != 0 && text.size() > maxChars) text.resize(maxChars);
    return text;
}

}  // namespace jm
