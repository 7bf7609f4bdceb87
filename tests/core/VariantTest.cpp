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
    };
    for (const auto& c : cases) EXPECT_EQ(VariantToText(c.v), c.text) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(GuidToText(guid), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
}
