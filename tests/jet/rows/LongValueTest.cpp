#include "engine/jet/LongValue.h"

#include <gtest/gtest.h>

#include "RowFixture.h"
#include "tests/jet/reader/ReaderFixture.h"

using namespace jm;
using namespace jmrows;

namespace {

constexpr std::uint32_t kInline = 0x80000000u;
constexpr std::uint32_t kInlineAlt = 0xC0000000u;
constexpr std::uint32_t kSingle = 0x40000000u;
constexpr std::uint32_t kChain = 0;

std::uint32_t Ptr(std::uint32_t page, std::uint32_t row) { return page << 8 | row; }

// A chain row: pointer to the next row, then data.
Bytes ChainRow(std::uint32_t next, const Bytes& data) {
    Bytes row = LongValueRef(next, 0);
    row.resize(4);
    row.insert(row.end(), data.begin(), data.end());
    return row;
}

Bytes Seq(std::size_t n, std::uint8_t first) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(LongValue, ReferencesOfEveryKind) {
    struct Case {
        const char* what;
        Bytes ref;
        std::map<std::uint32_t, Bytes> rows;
        bool ok;
        Bytes expected;
        int maxRowReads;  // the walk reads no more rows than it may keep
    };
    const Bytes forty = Seq(40, 1);
    const Case cases[] = {
        {"inline, declared length shorter than the bytes", LongValueRef(kInline | 30, 0, forty), {}, true,
         Bytes(forty.begin(), forty.begin() + 30), 0},
        {"inline, other kind bits", LongValueRef(kInlineAlt | 5, 0, Seq(5, 9)), {}, true, Seq(5, 9), 0},
        {"inline, fewer bytes than declared kept", LongValueRef(kInline | 50, 0, Seq(5, 9)), {}, true, Seq(5, 9), 0},
        {"single row", LongValueRef(kSingle | 6, Ptr(7, 1)), {{Ptr(7, 1), Seq(6, 20)}}, true, Seq(6, 20), 1},
        {"single row cut to the declared length", LongValueRef(kSingle | 4, Ptr(7, 1)), {{Ptr(7, 1), Seq(9, 20)}},
         true, Seq(4, 20), 1},
        {"single row pointer 0", LongValueRef(kSingle | 4, 0), {}, true, {}, 0},
        {"single row that cannot be read", LongValueRef(kSingle | 4, Ptr(9, 0)), {}, true, {}, 1},
        {"chain of three rows cut to the declared length",
         LongValueRef(kChain | 25, Ptr(10, 0)),
         {{Ptr(10, 0), ChainRow(Ptr(11, 3), Seq(10, 0))},
          {Ptr(11, 3), ChainRow(Ptr(10, 1), Seq(10, 10))},
          {Ptr(10, 1), ChainRow(0, Seq(10, 20))}},
         true,
         Seq(25, 0),
         3},
        {"chain stops reading once the declared length is collected",
         LongValueRef(kChain | 15, Ptr(10, 0)),
         {{Ptr(10, 0), ChainRow(Ptr(11, 3), Seq(10, 0))},
          {Ptr(11, 3), ChainRow(Ptr(10, 1), Seq(10, 10))},
          {Ptr(10, 1), ChainRow(0, Seq(10, 20))}},
         true,
         Seq(15, 0),
         2},
        {"chain that loops back to its first row",
         LongValueRef(kChain | 0x3FFFFFFF, Ptr(10, 0)),
         {{Ptr(10, 0), ChainRow(Ptr(11, 0), Seq(3, 0))}, {Ptr(11, 0), ChainRow(Ptr(10, 0), Seq(3, 3))}},
         true,
         Seq(6, 0),
         2},
        {"chain row pointing to itself", LongValueRef(kChain | 1000, Ptr(12, 4)),
         {{Ptr(12, 4), ChainRow(Ptr(12, 4), Seq(3, 0))}}, true, Seq(3, 0), 1},
        {"chain pointing to a row that cannot be read keeps what it has",
         LongValueRef(kChain | 100, Ptr(10, 0)),
         {{Ptr(10, 0), ChainRow(Ptr(0xFFFFFF, 0xFF), Seq(4, 0))}},
         true,
         Seq(4, 0),
         2},
        {"chain row shorter than its pointer ends the chain",
         LongValueRef(kChain | 100, Ptr(10, 0)),
         {{Ptr(10, 0), ChainRow(Ptr(10, 1), Seq(4, 0))}, {Ptr(10, 1), Bytes{1, 2, 3}}},
         true,
         Seq(4, 0),
         2},
        {"chain with declared length 0", LongValueRef(kChain | 0, Ptr(10, 0)),
         {{Ptr(10, 0), ChainRow(0, Seq(4, 0))}}, true, {}, 0},
        {"reference shorter than 12 bytes", Bytes{5, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}, {}, false, {}, 0},
    };
    for (int version : {3, 4}) {
        for (const auto& c : cases) {
            FakeReader reader(version, nullptr);
            reader.lvalRows = c.rows;
            Bytes out = {0xEE};
            EXPECT_EQ(ReadLongValue(reader, c.ref.data(), c.ref.size(), out), c.ok) << c.what;
            EXPECT_EQ(out, c.expected) << c.what;
            EXPECT_LE(reader.rowReads, c.maxRowReads) << c.what;
        }
    }
}

TEST(LongValue, LongChainIsCollectedWhole) {
    // 200 rows of 4072 bytes, as Access fills long-value pages.
    FakeReader reader(4, nullptr);
    Bytes expected;
    for (std::uint32_t i = 0; i < 200; ++i) {
        Bytes data = Seq(4072, static_cast<std::uint8_t>(i));
        reader.lvalRows[Ptr(100 + i, 0)] = ChainRow(i + 1 < 200 ? Ptr(101 + i, 0) : 0, data);
        expected = Cat(std::move(expected), data);
    }
    const Bytes ref = LongValueRef(static_cast<std::uint32_t>(expected.size()), Ptr(100, 0));
    Bytes out;
    ASSERT_TRUE(ReadLongValue(reader, ref.data(), ref.size(), out));
    EXPECT_EQ(out, expected);
}

// The same walks through a real reader over long-value pages of a file.
TEST(LongValue, ChainsAcrossPagesOfAFile) {
    constexpr std::uint32_t kLval = 0x4C41564C;  // owner field "LVAL"
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        // Full chain rows as Access writes them: the page holds one row and no free space to speak of.
        const std::size_t full = version == 3 ? 2032 : 4072;
        const Bytes a = Seq(full, 1), b = Seq(full, 2), c = Seq(100, 3);
        jrtest::PagedFile file(version, 8);
        file.Place(3, jrtest::MakeDataPage(version, kLval, {ChainRow(Ptr(5, 0), a)}));
        file.Place(5, jrtest::MakeDataPage(version, kLval, {ChainRow(Ptr(4, 2), b)}));
        // Page 4: three rows; row 2 ends the chain, row 1 loops back to page 3, row 0 points past the file.
        file.Place(4, jrtest::MakeDataPage(version, kLval,
                                           {ChainRow(Ptr(4000, 0), Seq(7, 4)), ChainRow(Ptr(3, 0), Seq(5, 5)),
                                            ChainRow(0, c), Seq(20, 6)}));
        jrtest::Source src(file.bytes);
        CMDBFile& reader = src.Reader(version);
        struct Case {
            const char* what;
            Bytes ref;
            Bytes expected;
        };
        const std::uint32_t total = static_cast<std::uint32_t>(a.size() + b.size() + c.size());
        const Case cases[] = {
            {"chain over three pages", LongValueRef(kChain | total, Ptr(3, 0)), Cat(Cat(a, b), c)},
            {"chain that loops back across pages", LongValueRef(kChain | 0x3FFFFFFF, Ptr(4, 1)),
             Cat(Cat(Cat(Seq(5, 5), a), b), c)},
            {"chain pointing past the end of the file", LongValueRef(kChain | 1000, Ptr(4, 0)), Seq(7, 4)},
            {"chain starting past the end of the file", LongValueRef(kChain | 1000, Ptr(0xFFFFFF, 0)), {}},
            {"chain to a row slot the page does not have", LongValueRef(kChain | 1000, Ptr(5, 9)), {}},
            {"single row among others on its page", LongValueRef(kSingle | 20, Ptr(4, 3)), Seq(20, 6)},
            {"single row on a page of zeros", LongValueRef(kSingle | 20, Ptr(6, 0)), {}},
        };
        for (const auto& k : cases) {
            Bytes out;
            EXPECT_TRUE(ReadLongValue(reader, k.ref.data(), k.ref.size(), out)) << k.what;
            EXPECT_EQ(out, k.expected) << k.what;
        }
    }
}
