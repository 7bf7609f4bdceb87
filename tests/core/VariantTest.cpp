#include "engine/core/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

using namespace jm;

TEST(Variant, ToTextTable) {
    const std::uint8_t guid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    struct Case { Variant v; std::u16string text; };
    const Case cases[] = {
        {Variant::Null(), u""},
        {Variant::Empty(), u""},
        {Variant::FromBool(true), u"True"},
        {Variant::FromBool(false), u"False"},
        {Variant::FromByte(255), u"255"},
        {Variant::FromInt16(-32768), u"-32768"},
        {Variant::FromInt32(2147483647), u"2147483647"},
        {Variant::FromCurrency(-12345), u"-1.2345"},
        {Variant::FromCurrency(35000), u"3.5"},
        {Variant::FromCurrency(0), u"0"},
        {Variant::FromDouble(444.555), u"444.555"},
        {Variant::FromDouble(0.1 + 0.2), u"0.3"},
        {Variant::FromDouble(1e20), u"1E+20"},
        {Variant::FromSingle(1.1f), u"1.1"},
        {Variant::FromDate(29932.0), u"12/12/1981"},
        {Variant::FromDate(0.5), u"12:00:00 PM"},
        {Variant::FromDate(0.0), u"12:00:00 AM"},
        {Variant::FromDate(36526.75), u"1/1/2000 6:00:00 PM"},
        {Variant::FromDate(-1.25), u"12/29/1899 6:00:00 AM"},
        {Variant::FromDate(2.0), u"1/1/1900"},
        {Variant::FromText(u"abc"), u"abc"},
        {Variant::FromDecimal(Decimal{1234500, 4, true}), u"-123.45"},
        {Variant::FromDecimal(Decimal{7, 3, false}), u"0.007"},
        {Variant::FromDecimal(Decimal{0, 2, true}), u"0"},
        {Variant::FromInt64(-9223372036854775807LL - 1), u"-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(VariantToText(c.v), c.text) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(GuidToText(guid), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
}

// Floating-point numbers read as printf's "%.15G" (Double) and "%.7G"
// (Single) write them, for values of every size and the rounding edges.
TEST(Variant, FloatingPointTextIsPrintfsGeneralForm) {
    std::vector<double> values{0.0, -0.0, 1.0, -1.5, 0.1, 2.5, 123456789012345.0, 1234567890123456.0, 1e15, 1e16,
                               1e-5, 1e-4, 0.00012345, 9.999999999999995e14, 1.7976931348623157e308, 4.9e-324,
                               -2.2250738585072014e-308, 3.14159265358979, 1e21, 123.456e-30};
    std::mt19937_64 random(11);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
        values.push_back(static_cast<double>(random() % 100000000) / 1000.0);
    }
    char expected[64];
    for (const double value : values) {
        std::snprintf(expected, sizeof expected, "%.15G", value);
        const std::u16string text = VariantToText(Variant::FromDouble(value));
        ASSERT_EQ(std::string(text.begin(), text.end()), expected) << value;
        const float single = static_cast<float>(value);
        if (!std::isfinite(single)) continue;
        std::snprintf(expected, sizeof expected, "%.7G", static_cast<double>(single));
        const std::u16string singleText = VariantToText(Variant::FromSingle(single));
        ASSERT_EQ(std::string(singleText.begin(), singleText.end()), expected) << single;
    }
}

TEST(Variant, DecimalTextAndScale) {
    // The largest 28-digit value survives text both ways.
    const auto big = DecimalFromText(u"-9999999999999999999999999999");
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->negative);
    EXPECT_EQ(DecimalToText(*big), u"-9999999999999999999999999999");
    EXPECT_EQ(DecimalToText(*DecimalFromText(u" 12.3400 ")), u"12.34");
    for (const char16_t* bad : {u"", u"-", u"1.2.3", u"1e5", u"12a", u"123456789012345678901234567890123456789"})
        EXPECT_FALSE(DecimalFromText(bad)) << std::u16string(bad).size();

    struct Case { const char16_t* text; unsigned scale; const char16_t* result; };
    const Case cases[] = {
        {u"1.5", 4, u"1.5"}, {u"1.2449", 2, u"1.24"}, {u"1.245", 2, u"1.25"}, {u"-0.5", 0, u"-1"}, {u"123", 0, u"123"},
    };
    for (const auto& c : cases) {
        const auto scaled = Rescale(*DecimalFromText(c.text), c.scale);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->scale, c.scale);
        EXPECT_EQ(DecimalToText(*scaled), c.result);
    }
    // 38 digits fit; one more scale step does not.
    EXPECT_FALSE(Rescale(*DecimalFromText(u"12345678901234567890123456789012345678"), 1));
}
