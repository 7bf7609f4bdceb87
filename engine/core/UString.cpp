/*
 * Converts engine texts between UTF-16 and UTF-8 or 8-bit code pages, and builds texts from
 * printf-style formats. ToUtf8 and FromUtf8 encode by hand and never fail, putting U+FFFD where
 * input can't be decoded. The code-page functions hand the work to iconv through Convert, with
 * UTF-16LE bytes in between, and report failure as nullopt. FormatText consumes its arguments in
 * order and lets ArgText render each one.
 */
#include "engine/core/UString.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace jm {

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        // A high surrogate followed by a low one makes one code point, and the low unit is
        // skipped: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // lone surrogate
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        // A byte that starts no complete sequence keeps these defaults: it becomes U+FFFD and only
        // that one byte is consumed.
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        auto cont = [&](std::size_t k) {
            return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        };
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0 && cont(1)) {
            cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((b0 & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            len = 4;
        }
        // Code points above 0xFFFF split into a surrogate pair: 0x1F600 - 0x10000 = 0xF600, which
        // gives D800 + 0x3D and DC00 + 0x200.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            // A four-byte form can decode up to 0x1FFFFF; values above 0x10FFFF become U+FFFD,
            // though all four bytes are still consumed.
            out += static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp);
        }
        i += len;
    }
    return out;
}

namespace {

// Digits are inserted at the front, least significant first, and the do-while makes zero give "0".
// The sign is passed separately so that the magnitude of the most negative value still fits.
std::u16string NumberText(unsigned long long value, bool negative) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    if (negative) digits.insert(digits.begin(), u'-');
    return digits;
}

std::u16string ArgText(const FormatArg& arg, bool asSigned) {
    if (auto* s = std::get_if<std::u16string_view>(&arg)) return std::u16string(*s);
    if (auto* i = std::get_if<long long>(&arg)) {
        if (asSigned && *i < 0) return NumberText(0ULL - static_cast<unsigned long long>(*i), true);
        // For %u a signed argument is read through unsigned long, so -1 prints as the largest
        // unsigned long.
        return NumberText(asSigned ? static_cast<unsigned long long>(*i)
                                   : static_cast<unsigned long long>(static_cast<unsigned long>(*i)),
                          false);
    }
    // With %d an unsigned value of 2^63 or more is shown as its negative two's-complement reading.
    auto u = std::get<unsigned long long>(arg);
    if (asSigned) {
        auto s = static_cast<long long>(u);
        if (s < 0) return NumberText(0ULL - u, true);
    }
    return NumberText(u, false);
}

}  // namespace

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args) {
    std::u16string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // Any run of l modifiers is skipped and changes nothing about the conversion.
        std::size_t j = i + 1;
        bool isLong = false;
        while (j < format.size() && format[j] == u'l') {
            isLong = true;
            ++j;
        }
        (void)isLong;
        if (j >= format.size()) {
            out += format.substr(i);
            break;
        }
        char16_t conv = format[j];
        if ((conv == u's' || conv == u'd' || conv == u'i' || conv == u'u') && next != args.end()) {
            out += ArgText(*next++, conv == u'd' || conv == u'i');
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}

// Only %1 is replaced: "%1 failed: %2" with message "x" gives "x failed: %2".
std::u16string ReplacePercentOne(std::u16string_view format, std::u16string_view message) {
    std::u16string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'1') {
            out += message;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

namespace {


// Unlisted numbers become "CP" plus the number, such as "CP1252"; a name iconv doesn't know makes
// Convert return nullopt.
std::string CodePageName(unsigned codePage) {
    switch (codePage) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 874: return "CP874";
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(codePage);
    }
}

// Runs iconv over the whole input; nullopt on any invalid or unconvertible sequence.
std::optional<std::string> Convert(const char* to, const char* from, const char* data, std::size_t size) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // The buffer has room for four bytes per input byte plus some slack; if iconv still runs out
    // of room it fails and the result is nullopt.
    std::string out(size * 4 + 16, '\0');
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    char* dst = out.data();
    std::size_t outLeft = out.size();
    std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    bool ok = rc != static_cast<std::size_t>(-1);
    // The flush call with null input writes any pending shift sequence of a stateful encoding.
    if (ok) ok = iconv(cd, nullptr, nullptr, &dst, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

// Empty input returns an empty text without opening a converter. The UTF-16LE bytes are paired low
// byte first, so the result doesn't depend on host byte order.
std::optional<std::u16string> DecodeCodePage(const std::uint8_t* bytes, std::size_t size, unsigned codePage) {
    if (size == 0) return std::u16string();
    auto raw = Convert("UTF-16LE", CodePageName(codePage).c_str(), reinterpret_cast<const char*>(bytes), size);
    if (!raw) return std::nullopt;
    std::u16string out(raw->size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>((*raw)[2 * i]) |
                                       (static_cast<unsigned char>((*raw)[2 * i + 1]) << 8));
    return out;
}

std::optional<std::string> EncodeCodePage(std::u16string_view text, unsigned codePage) {
    if (text.empty()) return std::string();
    // Units are laid out low byte first to match the UTF-16LE name given to iconv.
    std::string raw(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        raw[2 * i] = static_cast<char>(text[i] & 0xFF);
        raw[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return Convert(CodePageName(codePage).c_str(), "UTF-16LE", raw.data(), raw.size());
}

// Only a to z are folded, by subtracting 32; any other unit must match exactly.
bool SameNameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace jm
