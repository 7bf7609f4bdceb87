// Index key encoding: the order of keys as byte strings must be the order of
// the values, per type and direction, in both versions; text follows the
// General rules (case, trailing spaces, length limit); bad input is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/IndexKey.h"

namespace {

using jm::IndexKeyColumn;
using jm::Variant;

std::vector<std::uint8_t> Key(int version, std::uint16_t type, const Variant& v, bool desc = false) {
    return jm::MakeIndexKey(version, {IndexKeyColumn{type, desc}}, {v});
}

struct OrderCase {
    const char* name;
    std::uint16_t type;
    std::vector<Variant> ascending;  // values in ascending order, all distinct
};

std::vector<OrderCase> OrderCases() {
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"byte", 2, {Variant::FromByte(0), Variant::FromByte(1), Variant::FromByte(127), Variant::FromByte(128), Variant::FromByte(255)}},
        {"integer", 3, {Variant::FromInt16(-32768), Variant::FromInt16(-256), Variant::FromInt16(-1), Variant::FromInt16(0),
                        Variant::FromInt16(1), Variant::FromInt16(255), Variant::FromInt16(32767)}},
        {"long", 4, {Variant::FromInt32(std::numeric_limits<std::int32_t>::min()), Variant::FromInt32(-65536), Variant::FromInt32(-1),
                     Variant::FromInt32(0), Variant::FromInt32(1), Variant::FromInt32(16777216),
                     Variant::FromInt32(std::numeric_limits<std::int32_t>::max())}},
        {"currency", 5, {Variant::FromCurrency(std::numeric_limits<std::int64_t>::min()), Variant::FromCurrency(-10000),
                         Variant::FromCurrency(-1), Variant::FromCurrency(0), Variant::FromCurrency(1),
                         Variant::FromCurrency(922337203685477LL), Variant::FromCurrency(std::numeric_limits<std::int64_t>::max())}},
        {"single", 6, {Variant::FromSingle(-3.0e38f), Variant::FromSingle(-1.5f), Variant::FromSingle(-1e-30f), Variant::FromSingle(0.0f),
                       Variant::FromSingle(1e-30f), Variant::FromSingle(0.5f), Variant::FromSingle(2.0f), Variant::FromSingle(3.0e38f)}},
        {"double", 7, {Variant::FromDouble(-inf), Variant::FromDouble(-1e300), Variant::FromDouble(-2.5), Variant::FromDouble(-1e-300),
                       Variant::FromDouble(0.0), Variant::FromDouble(1e-300), Variant::FromDouble(0.75), Variant::FromDouble(1e300),
                       Variant::FromDouble(inf)}},
        // before 1900, the epoch, a time only, after 2100
        {"date", 8, {Variant::FromDate(-700000.5), Variant::FromDate(-1.25), Variant::FromDate(0.0), Variant::FromDate(0.5),
                     Variant::FromDate(36526.0), Variant::FromDate(73051.999)}},
        {"binary", 9, {Variant::FromBytes({0x00}), Variant::FromBytes({0x00, 0x00}), Variant::FromBytes({0x01}),
                       Variant::FromBytes({1, 2, 3, 4, 5, 6, 7, 8}), Variant::FromBytes({1, 2, 3, 4, 5, 6, 7, 8, 0}),
                       Variant::FromBytes({1, 2, 3, 4, 5, 6, 7, 9}), Variant::FromBytes({0xFF})}},
        {"text", 10, {Variant::FromText(u""), Variant::FromText(u" !"), Variant::FromText(u"0"), Variant::FromText(u"9"),
                      Variant::FromText(u"a"), Variant::FromText(u"aa"), Variant::FromText(u"ab"), Variant::FromText(u"b"),
                      Variant::FromText(u"z")}},
    };
}

// For every type, version and direction: keys ascend (or descend) strictly
// with the values, and a null sorts before every value in ascending order.
TEST(IndexKey, ByteOrderFollowsValueOrder) {
    for (const auto& c : OrderCases()) {
        for (int version : {3, 4}) {
            for (bool desc : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " J" + std::to_string(version) + (desc ? " desc" : " asc"));
                std::vector<std::vector<std::uint8_t>> keys;
                for (const auto& v : c.ascending) keys.push_back(Key(version, c.type, v, desc));
                for (std::size_t i = 1; i < keys.size(); ++i) {
                    if (desc) EXPECT_GT(keys[i - 1], keys[i]) << i;
                    else EXPECT_LT(keys[i - 1], keys[i]) << i;
                }
                auto null = Key(version, c.type, Variant::Null(), desc);
                ASSERT_EQ(null.size(), 1u);
                EXPECT_EQ(null[0], desc ? 0xFF : 0x00);
                EXPECT_EQ(keys.front()[0], desc ? 0x80 : 0x7F);
            }
        }
    }
}

TEST(IndexKey, BooleanSortsTrueFirstAndTreatsNullAsFalse) {
    for (int version : {3, 4}) {
        auto t = Key(version, 1, Variant::FromBool(true));
        auto f = Key(version, 1, Variant::FromBool(false));
        EXPECT_LT(t, f);
        EXPECT_EQ(Key(version, 1, Variant::Null()), f);
        EXPECT_GT(Key(version, 1, Variant::FromBool(true), true), Key(version, 1, Variant::FromBool(false), true));
    }
}

// Integer kinds the caller may hold convert to the column's type; values
// outside the type are refused, as are kinds that make no sense.
TEST(IndexKey, ConvertsCompatibleKindsAndRefusesOthers) {
    EXPECT_EQ(Key(4, 4, Variant::FromInt16(-5)), Key(4, 4, Variant::FromInt32(-5)));
    EXPECT_EQ(Key(4, 3, Variant::FromByte(7)), Key(4, 3, Variant::FromInt16(7)));
    EXPECT_EQ(Key(4, 5, Variant::FromInt32(3)), Key(4, 5, Variant::FromCurrency(30000)));
    EXPECT_EQ(Key(4, 8, Variant::FromDouble(2.5)), Key(4, 8, Variant::FromDate(2.5)));

    struct Bad {
        std::uint16_t type;
        Variant value;
    };
    const Bad bad[] = {
        {2, Variant::FromInt32(256)},      {2, Variant::FromInt32(-1)},
        {3, Variant::FromInt32(40000)},    {4, Variant::FromText(u"12")},
        {10, Variant::FromInt32(1)},       {9, Variant::FromText(u"x")},
        {15, Variant::FromBytes({1, 2})},  {15, Variant::FromText(u"{not-a-guid}")},
        {11, Variant::FromBytes({1})},     {16, Variant::FromInt32(1)},
    };
    for (const auto& b : bad) EXPECT_THROW(Key(4, b.type, b.value), jm::CDaoException) << b.type;
    EXPECT_THROW(jm::MakeIndexKey(4, {}, {}), jm::CDaoException);
    EXPECT_THROW(jm::MakeIndexKey(4, {IndexKeyColumn{4, false}}, {}), jm::CDaoException);
}

TEST(IndexKey, GuidTextAndStoredBytesGiveTheSameKey) {
    // {00112233-4455-6677-8899-AABBCCDDEEFF} as a row stores it.
    std::vector<std::uint8_t> stored = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    auto fromBytes = Key(4, 15, Variant::FromBytes(stored));
    EXPECT_EQ(Key(4, 15, Variant::FromText(u"{00112233-4455-6677-8899-aabbccddeeff}")), fromBytes);
    // The key compares the GUID in its text order: 00 11 22 33 first.
    ASSERT_GE(fromBytes.size(), 5u);
    EXPECT_EQ(fromBytes[1], 0x00);
    EXPECT_EQ(fromBytes[4], 0x33);
}

// Text: case and trailing spaces do not count, only the first 255
// characters do, in both versions and directions.
TEST(IndexKey, TextKeysIgnoreCaseTrailingSpacesAndTail) {
    const std::u16string base(255, u'k');
    struct Same {
        std::u16string a, b;
    };
    const Same same[] = {
        {u"Hello World", u"hELLO wORLD"},
        {u"abc", u"abc   "},
        {u"", u"   "},
        {base, base + u"more text beyond the limit"},
        {u"\u00C9t\u00E9", u"\u00E9T\u00C9"},
    };
    for (int version : {3, 4}) {
        for (bool desc : {false, true}) {
            for (const auto& s : same)
                EXPECT_EQ(Key(version, 10, Variant::FromText(s.a), desc), Key(version, 10, Variant::FromText(s.b), desc));
            // Leading spaces and accents do count.
            EXPECT_NE(Key(version, 10, Variant::FromText(u" abc"), desc), Key(version, 10, Variant::FromText(u"abc"), desc));
            EXPECT_NE(Key(version, 10, Variant::FromText(u"ete"), desc), Key(version, 10, Variant::FromText(u"\u00E9t\u00E9"), desc));
            // Memo columns are keyed like text.
            EXPECT_EQ(Key(version, 12, Variant::FromText(u"memo"), desc), Key(version, 10, Variant::FromText(u"memo"), desc));
        }
    }
}

// Examples read from index pages Access wrote.
TEST(IndexKey, TextKeysOfKnownEntries) {
    struct Known {
        int version;
        std::u16string text;
        bool desc;
        std::vector<std::uint8_t> bytes;  // text part, without the column flag
    };
    const Known known[] = {
        // An unprintable character leaves no inline byte but a positional record.
        {4, u"\x03" u"DirData", false, {0x4F, 0x59, 0x69, 0x4F, 0x4A, 0x6D, 0x4A, 0x01, 0x01, 0x01, 0x01, 0x80, 0x07, 0x06, 0x05, 0x00}},
        // An accented letter: inline code of the base letter, accent nibble after a
        // placeholder for the letter before it.
        {3, u"a\u00C0a", false, {0x60, 0x60, 0x60, 0x02, 0x30}},
        {3, u"ab", false, {0x60, 0x61, 0x00}},
        {3, u"ab", true, {0x9F, 0x9E, 0xFF}},
        {4, u"Ab", false, {0x4A, 0x4C, 0x01, 0x00}},
        {4, u"Ab", true, {0xB5, 0xB3, 0xFE, 0xFF, 0x00}},
    };
    for (const auto& k : known) EXPECT_EQ(jm::MakeTextKey(k.version, k.text, k.desc), k.bytes) << k.version;
}

// Jet 4 character classes: accented letters share the base letter's sort
// byte and differ in the trailer, combining marks compose, case never
// counts, characters the General order ignores (Greek Extended, letters
// added to Unicode after it) vanish.
TEST(IndexKey, Jet4CharacterClasses) {
    struct Pair {
        std::u16string a, b;
        bool equal;
    };
    const Pair pairs[] = {
        {u"\u01CD", u"\u01CE", true},          // A caron, both cases
        {u"\u01CE", u"a", false},               // the accent counts
        {u"\u0416\u0438\u0440", u"\u0436\u0418\u0420", true},  // Cyrillic case
        {u"\u03A3", u"\u03C2", true},          // capital and final sigma
        {u"\u0490", u"\u0491", true},          // Ukrainian ghe with upturn, both cases
        {u"\u0491", u"\u0433", false},         // differs from plain ghe only by its accent
        {u"\u1F76\u03B1", u"\u03B1", true},    // Greek Extended is ignored
        {u"\u0218a", u"a", true},               // S comma below: unknown to the order
        {u"a\u2013b", u"a-b", false},           // en dash is not a hyphen
        {u"\u201Cq\u201D", u"\u201Dq\u201C", false},
        // Combining marks give the key of the composed letter.
        {u"e\u0301", u"\u00E9", true},
        {u"Ca\u0300fe\u0308", u"c\u00E0f\u00EB", true},
        {u"c\u0327a\u0328", u"\u00E7\u0105", true},
        {u"o\u030B", u"\u0151", true},
        {u"e\u0301", u"e", false},
        {u"\u0301e", u"e\u0301", false},
    };
    for (const auto& p : pairs) {
        auto a = Key(4, 10, Variant::FromText(p.a));
        auto b = Key(4, 10, Variant::FromText(p.b));
        EXPECT_EQ(a == b, p.equal) << jm::ToUtf8(p.a) << " / " << jm::ToUtf8(p.b);
    }
    // An accented letter sorts with its base letter: after "a", before "b".
    auto accented = Key(4, 10, Variant::FromText(u"\u01CEz"));
    EXPECT_GT(accented, Key(4, 10, Variant::FromText(u"a")));
    EXPECT_LT(accented, Key(4, 10, Variant::FromText(u"b")));
}

// Characters beyond the basic plane and outside the carried tables still
// give distinct, stable keys.
TEST(IndexKey, CharactersOutsideTheTablesStayDistinct) {
    const std::u16string texts[] = {u"\U0001F600", u"\U0001F601", u"\u6F22", u"\u6F23", u"\u20AC", u"x"};
    std::vector<std::vector<std::uint8_t>> keys;
    for (const auto& t : texts) {
        keys.push_back(Key(4, 10, Variant::FromText(t)));
        EXPECT_EQ(keys.back(), Key(4, 10, Variant::FromText(t)));
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << i << " " << j;
    EXPECT_TRUE(jm::TextKeyIsExact(4, u"Stra\u00DFe \u0416 \u03A9 \u0141\u00F3d\u017A"));
    EXPECT_TRUE(jm::TextKeyIsExact(4, u"\U0001F600"));
    EXPECT_FALSE(jm::TextKeyIsExact(4, u"\u6F22\u5B57"));
    // Jet 3 keys Windows-1252 characters by their code page position, and
    // characters the code page lacks as the '?' they are stored as.
    EXPECT_NE(Key(3, 10, Variant::FromText(u"a\u20ACa")), Key(3, 10, Variant::FromText(u"aa")));
    EXPECT_EQ(Key(3, 10, Variant::FromText(u"a\u20ACa")), Key(3, 10, Variant::FromText(u"a\x80" u"a")));
    EXPECT_EQ(Key(3, 10, Variant::FromText(u"a\u6F22b")), Key(3, 10, Variant::FromText(u"a?b")));
    EXPECT_EQ(Key(3, 10, Variant::FromText(u"a\U0001F600b")), Key(3, 10, Variant::FromText(u"a?b")));
}

// Jet 3 keys follow the stored code-page bytes: in a Windows-1251 database
// Cyrillic letters key by their bytes and stay distinct.
TEST(IndexKey, Jet3KeysFollowTheDatabaseCodePage) {
    auto k1251 = [](const std::u16string& s) { return jm::MakeTextKey(3, s, false, 1251); };
    EXPECT_NE(k1251(u"\u0416\u0443\u043A"), k1251(u"\u0416\u0443\u0440"));
    // 0xC6 is Zhe in 1251 and AE in 1252.
    EXPECT_EQ(k1251(u"\u0416"), jm::MakeTextKey(3, u"\u00C6", false, 1252));
    EXPECT_EQ(k1251(u"\u4E2D"), k1251(u"?"));
    EXPECT_EQ(k1251(u"abc"), jm::MakeTextKey(3, u"abc", false));
    // Jet 4 text is Unicode: the code page plays no part.
    EXPECT_EQ(jm::MakeTextKey(4, u"\u0416", false, 1251), jm::MakeTextKey(4, u"\u0416", false));
}

TEST(IndexKey, MultiColumnKeysConcatenateInColumnOrder) {
    std::vector<IndexKeyColumn> cols = {{10, false}, {4, true}};
    auto k1 = jm::MakeIndexKey(4, cols, {Variant::FromText(u"a"), Variant::FromInt32(5)});
    auto k2 = jm::MakeIndexKey(4, cols, {Variant::FromText(u"a"), Variant::FromInt32(2)});
    auto k3 = jm::MakeIndexKey(4, cols, {Variant::FromText(u"b"), Variant::FromInt32(9)});
    EXPECT_LT(k1, k2);  // second column descending
    EXPECT_LT(k2, k3);
    auto first = Key(4, 10, Variant::FromText(u"a"));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), k1.begin()));

    EXPECT_TRUE(jm::AllKeyValuesNull({Variant::Null(), Variant::Null()}));
    EXPECT_FALSE(jm::AllKeyValuesNull({Variant::Null(), Variant::FromInt32(1)}));
    EXPECT_TRUE(jm::AnyKeyValueNull({Variant::Null(), Variant::FromInt32(1)}));
    EXPECT_FALSE(jm::AnyKeyValueNull({Variant::FromInt32(1)}));
}

}  // namespace
