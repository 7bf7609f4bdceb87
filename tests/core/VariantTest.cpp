#include "engine/core/Variant.h"

#include <gtest/gtest.h>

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
