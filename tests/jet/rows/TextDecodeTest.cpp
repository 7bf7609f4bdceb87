#include "engine/jet/TextDecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace jm;

namespace {

struct TextCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t maxChars;
    std::u16string expected;
};

}  // namespace

TEST(TextDecode, Jet4PlainAndCompressed) {
    const TextCase cases[] = {
        {"empty", {}, 0, u""},
        {"plain UTF-16", {'A', 0, 'b', 0, 0x3A, 0x04}, 0, u"Ab\u043A"},
        {"odd last byte dropped", {'A', 0, 'b'}, 0, u"A"},
        {"zero character kept", {'A', 0, 0, 0, 'B', 0}, 0, std::u16string(u"A\0B", 3)},
        {"plain cut to maximum", {'a', 0, 'b', 0, 'c', 0, 'd', 0}, 3, u"abc"},
        {"compressed", {0xFF, 0xFE, 'H', 'i'}, 0, u"Hi"},
        {"compressed, switch to copying", {0xFF, 0xFE, 'H', 0x00, 0x3A, 0x04}, 0, u"H\u043A"},
        {"compressed, switch there and back", {0xFF, 0xFE, 'a', 0x00, 0x3A, 0x04, 0x00, 'b', 'c'}, 0,
         u"a\u043Abc"},
        {"compressed, odd copied byte pairs with the next", {0xFF, 0xFE, 0x00, 0x41, 0x00, 'x'}, 0, u"\u7841"},
        {"compressed, dangling copied byte dropped", {0xFF, 0xFE, 'a', 0x00, 0x41}, 0, u"a"},
        {"compressed marker only", {0xFF, 0xFE}, 0, u""},
        {"compressed cut to maximum", {0xFF, 0xFE, 'a', 'b', 'c', 'd'}, 2, u"ab"},
        {"single byte read as 8-bit text", {0xE9}, 0, u"\u00E9"},
        {"single zero byte", {0x00}, 0, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeTextJ4(c.bytes.data(), c.bytes.size(), c.maxChars), c.expected) << c.what;
    }
}

TEST(TextDecode, Jet4DeclaredLengthLimitsLongText) {
    // A column of 10 characters holding 15.
    std::vector<std::uint8_t> bytes;
    std::u16string expected;
    for (int i = 0; i < 15; ++i) {
        bytes.push_back(static_cast<std::uint8_t>('a' + i));
        bytes.push_back(0);
        if (i < 10) expected += static_cast<char16_t>('a' + i);
    }
    EXPECT_EQ(DecodeTextJ4(bytes.data(), bytes.size(), 10), expected);
    EXPECT_EQ(DecodeTextJ4(bytes.data(), bytes.size(), 0).size(), 15u);
}

TEST(TextDecode, Jet3CodePages) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        unsigned codePage;
        std::u16string expected;
    };
    const Case cases[] = {
        {"1252 letters", {'C', 'a', 'f', 0xE9, 0x80}, 1252, u"Caf\u00E9\u20AC"},
        {"1251 Cyrillic", {0xCF, 0xF0, 0xE8}, 1251, u"\u041F\u0440\u0438"},
        {"stops at the first zero byte", {'a', 'b', 0, 'c'}, 1252, u"ab"},
        // Unassigned bytes 0x80-0x9F come out as the C1 control of that value.
        {"unassigned byte of 1252", {'a', 0x81, 'b', 0x9D}, 1252, u"a\u0081b\u009D"},
        {"unassigned byte of 1251", {'a', 0x98}, 1251, u"a\u0098"},
        {"1253 byte without a character", {'a', 0xAA, 'b'}, 1253, u""},
        {"932 double-byte character", {'a', 0x82, 0xA0}, 932, u"a\u3042"},
        {"932 lead byte without its trail byte", {'a', 0x82}, 932, u""},
        {"zero byte hides a later invalid byte", {'o', 'k', 0, 0xAA}, 1253, u"ok"},
        {"empty", {}, 1252, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeTextJ3(c.bytes.data(), c.bytes.size(), 0, c.codePage), c.expected) << c.what;
    }
    // The maximum does not apply to 8-bit text.
    const std::uint8_t five[] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(DecodeTextJ3(five, 5, 2, 1252), u"abcde");
}
