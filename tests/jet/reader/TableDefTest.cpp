/*
 * Tests reading of Jet 3 and Jet 4 table definitions. Each test builds a definition from a
 * TableDefLayout, writes it over one or more chained pages of a synthetic file and parses it back
 * with CMDBFile::ReadTableDef. The tests cover column order, names, lengths and flags, rejected
 * columns and counts, and variable-index repair. They also cover index flags and naming, and page
 * chains that loop or run past the file. Generated names come from a shared counter, so tests that
 * check generated numbers read it just before and after a parse.
 */
#include <gtest/gtest.h>

#include "engine/core/EngineTexts.h"
#include "engine/jet/ObjectNames.h"
#include "engine/jet/TableDesc.h"
#include "tests/jet/reader/ReaderFixture.h"

using namespace jm;
using namespace jrtest;

namespace {

// Builds one column block. Fixed columns get flags 0x03 and variable ones 0x02, with extraFlags
// ORed on top; the tests use 0x04 where they expect an auto-number and 0x40 where they expect an
// auto GUID. The length defaults to 4.
ColumnLayout Col(std::uint8_t type, std::uint16_t number, std::u16string name, std::uint16_t length = 4,
               bool fixed = true, std::uint16_t place = 0, std::uint8_t extraFlags = 0) {
    ColumnLayout c;
    c.type = type;
    c.number = number;
    c.name = std::move(name);
    c.length = length;
    c.flags = static_cast<std::uint8_t>((fixed ? 0x03 : 0x02) | extraFlags);
    (fixed ? c.fixedOffset : c.varIndex) = place;
    return c;
}

// The number a generated name of the kind ends with; reading it advances the counter.
unsigned long PeekCounter(unsigned kind) {
    const std::u16string name = NextGeneratedName(kind);
    std::size_t i = name.size();
    while (i > 0 && name[i - 1] >= u'0' && name[i - 1] <= u'9') --i;
    return std::stoul(ToUtf8(name.substr(i)));
}

struct Parsed {
    bool ok = false;
    CTableDesc table;
};

// Writes the definition at page 2 (continued on the given pages) and reads it.
Parsed ReadDefinition(const TableDefLayout& layout, std::vector<std::uint32_t> chain = {2}, std::uint32_t lastNext = 0,
                      bool withIndexes = true) {
    const int v = layout.version;
    // Each test parse builds a fresh file from the encoded stream, so no state carries over
    // between parses except the generated-name counter.
    PagedFile f(v, 12);
    const auto pages = MakeTableDefPages(v, MakeTableDefStream(layout), chain, lastNext);
    // Page i of the encoded definition goes to chain[i]. Pages must match chain entries one for
    // one, and the last page's next pointer is lastNext.
    for (std::size_t i = 0; i < pages.size(); ++i) f.Place(chain[i], pages[i]);
    Source src(f.bytes);
    // When index recovery is off, the index blocks are skipped, as the test without recovery
    // checks.
    src.repairer.m_options.m_bRecoverIndex = withIndexes ? 1 : 0;
    Parsed out;
    CMDBFile& reader = src.Reader(v);
    // Parsing starts at the byte offset of the first chain page; `ok` is exactly what ReadTableDef
    // returns.
    out.ok = reader.ReadTableDef(reader.PageOffset(chain[0]), out.table);
    return out;
}

std::vector<std::u16string> Names(const CTableDesc& t) {
    std::vector<std::u16string> out;
    for (const auto& c : t.m_columns) out.push_back(c->m_name);
    return out;
}

class TableDefTest : public ::testing::TestWithParam<int> {};

TEST_P(TableDefTest, ColumnsComeOutSortedWithTheirOwnNamesAndDescribedLengths) {
    const int v = GetParam();
    TableDefLayout s;
    s.version = v;
    // Columns are declared out of number order. The expected names below show they come back
    // sorted by number: Id 0, Blob 1, Title 2, Second 3, Guid 4, Long 5.
    s.columns = {
        Col(10, 2, u"Title", 100, false, 0),
        Col(4, 0, u"Id", 4, true, 0, 0x04),
        Col(9, 1, u"Blob", 0, false, 1),
        Col(4, 3, u"Second", 4, true, 4, 0x04),  // a second auto-number keeps no flag
        Col(15, 4, u"Guid", 16, true, 8, 0x40),
        Col(10, 5, u"Long", 510, false, 2),
    };
    const Parsed p = ReadDefinition(s);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.table.m_columns.size(), 6u);
    EXPECT_EQ(Names(p.table), (std::vector<std::u16string>{u"Id", u"Blob", u"Title", u"Second", u"Guid", u"Long"}));
    const auto& c = p.table.m_columns;
    for (std::size_t i = 0; i < c.size(); ++i) {
        // After sorting, each column's number equals its position, and no column is marked created
        // by the parse itself.
        EXPECT_EQ(c[i]->m_columnNumber, i);
        EXPECT_EQ(c[i]->m_created, 0);
    }
    // Title is stored with length 100; Jet 4 reads that as 50, while Jet 3 keeps 100.
    EXPECT_EQ(c[2]->m_length, v == 4 ? 50 : 100) << "Jet 4 stores text lengths in bytes";
    // Length 0 and length 510 both come back as 255.
    EXPECT_EQ(c[1]->m_length, 255) << "binary length 0";
    EXPECT_EQ(c[5]->m_length, 255) << "text longer than 255";
    EXPECT_EQ(c[0]->m_autoNumber, 1);
    // Column 3 also carries flag 0x04, yet only the first auto-number column keeps it.
    EXPECT_EQ(c[3]->m_autoNumber, 0);
    EXPECT_EQ(c[4]->m_autoGuid, 1);
    EXPECT_EQ(c[0]->m_fixed, 1);
    EXPECT_EQ(c[2]->m_fixed, 0);
    EXPECT_EQ(c[2]->m_varIndex, 0);
    EXPECT_EQ(c[4]->m_fixedOffset, 8);
}

TEST_P(TableDefTest, NamesAreReadInTheVersionsOwnFormAndInvalidOnesReplaced) {
    const int v = GetParam();
    struct Case {
        std::u16string stored;
        // The stored bytes are in the version's own encoding, while the expected result is the
        // decoded text.
        std::u16string expected;  // empty: a generated name
    } cases[] = {
        {u"Caf\u00e9", u"Caf\u00e9"},  // 8-bit in the Windows-1252 code page (Jet 3), UTF-16 (Jet 4)
        {std::u16string(u"AB\0CD", 5), u"AB"},
        {u"  Orders ", u"Orders "},
        {u"", u""},
        {u"Bad.Name", u""},
    };
    TableDefLayout layout;
    layout.version = v;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each case becomes a fixed 4-byte column at offset 4*i, so all five names are read in one
        // definition.
        layout.columns.push_back(Col(4, static_cast<std::uint16_t>(i), cases[i].stored, 4, true,
                                     static_cast<std::uint16_t>(4 * i)));
    }
    const Parsed p = ReadDefinition(layout);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.table.m_columns.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::u16string& name = p.table.m_columns[i]->m_name;
        if (cases[i].expected.empty()) {
            // Empty and dotted names are both replaced by a generated "Recovered_Field…" name. A
            // NUL ends the name, and leading spaces are dropped while trailing ones stay.
            EXPECT_EQ(name.rfind(u"Recovered_Field", 0), 0u) << i;
        } else {
            EXPECT_EQ(name, cases[i].expected) << i;
        }
    }
}

TEST_P(TableDefTest, ColumnCountsOutsideOneTo255AndTooManyIndexesFail) {
    const int v = GetParam();
    struct Case {
        const char* what;
        long columnCount, physicalCount;
        bool ok;
    } cases[] = {{"no columns", 0, -1, false}, {"256 columns", 256, -1, false}, {"256 physical indexes", -1, 256, false},
                 {"as written", -1, -1, true}};
    for (const auto& c : cases) {
        TableDefLayout s;
        s.version = v;
        s.columns = {Col(4, 0, u"A"), Col(4, 1, u"B", 4, true, 4)};
        s.columnCount = c.columnCount;
        s.physicalCount = c.physicalCount;
        EXPECT_EQ(ReadDefinition(s).ok, c.ok) << c.what;
    }
}

// A flipped bit in a variable column's index would leave the column out of
// every row: an index beyond the header's count takes the one no other
// variable column holds; indexes within the count stay as written.
TEST_P(TableDefTest, AVariableIndexBeyondTheCountTakesTheFreeIndex) {
    const int v = GetParam();
    struct Case {
        const char* what;
        std::uint16_t titleIndex, noteIndex;
        std::uint16_t titleRead, noteRead;
    } cases[] = {
        {"intact", 1, 0, 1, 0},
        {"note's index damaged", 1, 8, 1, 0},
        {"title's index damaged", 0x101, 0, 1, 0},
    };
    for (const auto& c : cases) {
        TableDefLayout s;
        s.version = v;
        s.columns = {Col(4, 0, u"Id"), Col(10, 1, u"Title", 50, false, c.titleIndex),
                     Col(10, 2, u"Note", 50, false, c.noteIndex)};
        // Two variable columns, so valid indexes are 0 and 1.
        s.varCount = 2;
        const Parsed p = ReadDefinition(s);
        ASSERT_TRUE(p.ok) << c.what;
        ASSERT_EQ(p.table.m_columns.size(), 3u) << c.what;
        EXPECT_EQ(p.table.m_columns[1]->m_varIndex, c.titleRead) << c.what;
        EXPECT_EQ(p.table.m_columns[2]->m_varIndex, c.noteRead) << c.what;
    }
}

TEST_P(TableDefTest, ARejectedColumnBlockEndsTheColumnsAndItsNameIsNotRead) {
    const int v = GetParam();
    struct Case {
        const char* what;
        ColumnLayout bad;
    } cases[] = {{"unknown type", Col(14, 5, u"Bad")}, {"repeated number", Col(4, 0, u"Again", 4, true, 8)}};
    for (const auto& c : cases) {
        TableDefLayout s;
        s.version = v;
        s.columns = {Col(4, 0, u"A"), Col(4, 1, u"B", 4, true, 4), c.bad, Col(4, 3, u"D", 4, true, 12)};
        // One physical index keyed on column 1 and one logical entry naming it, so that the index
        // result can be compared with what was written.
        s.physical = {IndexLayout{{{1, 1}}, 0x01}};
        s.logical = {LogicalLayout{0, 1, u"Key"}};
        const Parsed p = ReadDefinition(s);
        ASSERT_TRUE(p.ok) << c.what;
        EXPECT_EQ(Names(p.table), (std::vector<std::u16string>{u"A", u"B"})) << c.what;
        // The index blocks are read where the first unread name lies (the
        // rejected column's name), so they are not what was written.
        ASSERT_EQ(p.table.m_indexes.size(), 1u) << c.what;
        // The index is still produced, but its key does not point at column 1.
        EXPECT_NE(p.table.m_indexes[0]->m_columns[0].columnNumber, 1) << c.what;
    }
}

TEST_P(TableDefTest, IndexesTakeFlagsNamesAndKeysFromTheirBlocks) {
    const int v = GetParam();
    TableDefLayout s;
    s.version = v;
    s.columns = {Col(4, 0, u"Id"), Col(4, 1, u"Ref", 4, true, 4), Col(10, 2, u"Name", 40, false, 0)};
    // Each physical index lists {column, order} pairs followed by a flag byte. Index 0 has 0x09,
    // which the test expects as unique and required; index 1 has 0x02, expected as ignore-nulls.
    s.physical = {IndexLayout{{{0, 1}}, 0x09}, IndexLayout{{{1, 1}, {2, 0}}, 0x02}, IndexLayout{{{2, 1}}, 0x01}};
    // The logical entries come out of position order. Index 1 is foreign, index 0 primary, and
    // index 2 is a second primary entry with an invalid dotted name.
    s.logical = {LogicalLayout{1, 2, u"ToParent"}, LogicalLayout{0, 1, u"PrimaryKey"}, LogicalLayout{2, 1, u"Second.Key"}};
    const unsigned long before = PeekCounter(kTextRecoveredIndex);
    const Parsed p = ReadDefinition(s);
    const unsigned long after = PeekCounter(kTextRecoveredIndex);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.table.m_indexes.size(), 3u);
    const auto& ix = p.table.m_indexes;
    EXPECT_EQ(ix[0]->m_name, u"PrimaryKey");
    EXPECT_EQ(ix[1]->m_name, u"ToParent");
    // An invalid name becomes the next generated one: three for the blocks, one for it.
    EXPECT_EQ(after - before, 5u);
    EXPECT_EQ(ix[2]->m_name, u"Recovered_Index" + FromUtf8(std::to_string(after - 1)));
    EXPECT_EQ(ix[0]->m_primary, 1);
    // The second primary entry loses its primary mark because one was already taken.
    EXPECT_EQ(ix[2]->m_primary, 0) << "only the first primary key stays";
    EXPECT_EQ(ix[1]->m_foreign, 1);
    EXPECT_EQ(ix[0]->m_unique, 1);
    EXPECT_EQ(ix[0]->m_required, 1);
    EXPECT_EQ(ix[1]->m_ignoreNulls, 1);
    EXPECT_EQ(ix[1]->m_columns[0].columnNumber, 1);
    EXPECT_EQ(ix[1]->m_columns[1].columnNumber, 2);
    EXPECT_EQ(ix[1]->m_columns[1].order, 0);
    // Key slots past the written pairs read column number 0xFFFF.
    EXPECT_EQ(ix[1]->m_columns[2].columnNumber, 0xFFFF);
}

// Shapes of logical entries seen in Access files: the physical position is
// not the logical number, and a foreign key shares the index of the primary
// key it belongs to.
TEST_P(TableDefTest, LogicalEntriesNameTheirPhysicalIndexes) {
    const int v = GetParam();
    struct Expect {
        std::u16string name;  // empty: a generated name
        int primary, foreign;
    };
    struct Case {
        const char* what;
        std::vector<LogicalLayout> logical;
        std::vector<Expect> expected;  // per physical index
    } cases[] = {
        {"numbers differ from positions",
         {LogicalLayout{1, 0, u"DataIndex", 2}, LogicalLayout{0, 1, u"PrimaryKey", 1}},
         {{u"PrimaryKey", 1, 0}, {u"DataIndex", 0, 0}}},
        {"foreign key first on the primary key's index",
         {LogicalLayout{1, 2, u".rC", 2}, LogicalLayout{0, 0, u"id", 0}, LogicalLayout{1, 1, u"PrimaryKey", 1}},
         {{u"id", 0, 0}, {u"PrimaryKey", 1, 0}}},
        {"an index only a foreign key names",
         {LogicalLayout{0, 1, u"PrimaryKey"}, LogicalLayout{1, 2, u"Table2Table1"}},
         {{u"PrimaryKey", 1, 0}, {u"Table2Table1", 0, 1}}},
        {"entry beyond the physical indexes",
         {LogicalLayout{7, 1, u"Far"}, LogicalLayout{1, 0, u"Near"}},
         {{u"", 0, 0}, {u"Near", 0, 0}}},
    };
    for (const auto& c : cases) {
        TableDefLayout s;
        s.version = v;
        s.columns = {Col(4, 0, u"Id"), Col(4, 1, u"Ref", 4, true, 4)};
        s.physical = {IndexLayout{{{0, 1}}, 0x09}, IndexLayout{{{1, 1}}, 0}};
        s.logical = c.logical;
        const Parsed p = ReadDefinition(s);
        ASSERT_TRUE(p.ok) << c.what;
        ASSERT_EQ(p.table.m_indexes.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const CIndexDesc& ix = *p.table.m_indexes[i];
            if (c.expected[i].name.empty()) {
                EXPECT_EQ(ix.m_name.rfind(u"Recovered_Index", 0), 0u) << c.what << " " << i;
            } else {
                EXPECT_EQ(ix.m_name, c.expected[i].name) << c.what << " " << i;
            }
            EXPECT_EQ(ix.m_primary, c.expected[i].primary) << c.what << " " << i;
            EXPECT_EQ(ix.m_foreign, c.expected[i].foreign) << c.what << " " << i;
        }
    }
}

TEST_P(TableDefTest, WithoutIndexRecoveryNoIndexIsReadAndTheCounterStays) {
    const int v = GetParam();
    TableDefLayout s;
    s.version = v;
    s.columns = {Col(4, 0, u"Id")};
    s.physical = {IndexLayout{{{0, 1}}, 0x01}, IndexLayout{{{0, 0}}, 0}};
    const unsigned long before = PeekCounter(kTextRecoveredIndex);
    // Index recovery is off, so the next peek reads exactly one past `before`: no names were
    // generated.
    const Parsed p = ReadDefinition(s, {2}, 0, false);
    EXPECT_EQ(PeekCounter(kTextRecoveredIndex), before + 1);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.table.m_indexes.empty());
    // With recovery, two indexes and no logical entries take the next two numbers.
    const Parsed q = ReadDefinition(s);
    ASSERT_EQ(q.table.m_indexes.size(), 2u);
    // The earlier peeks used `before` and `before + 1`, so the two unnamed indexes receive `before
    // + 2` and `before + 3`.
    EXPECT_EQ(q.table.m_indexes[0]->m_name, u"Recovered_Index" + FromUtf8(std::to_string(before + 2)));
    EXPECT_EQ(q.table.m_indexes[1]->m_name, u"Recovered_Index" + FromUtf8(std::to_string(before + 3)));
}

// Many long names push the definition over several pages.
TableDefLayout Wide(int v, int columns) {
    TableDefLayout s;
    s.version = v;
    for (int i = 0; i < columns; ++i) {
        // Each name of roughly 40 characters inflates the stream so that it spans several pages.
        std::u16string name = u"Column_with_a_rather_long_name_number_" + FromUtf8(std::to_string(i));
        s.columns.push_back(Col(4, static_cast<std::uint16_t>(i), name, 4, true, static_cast<std::uint16_t>(4 * i)));
    }
    return s;
}

TEST_P(TableDefTest, ChainsAreFollowedOnceAndStopAtLoopsAndAtTheFileEnd) {
    const int v = GetParam();
    const int columns = v == 3 ? 100 : 80;  // needs three pages in both versions
    const TableDefLayout s = Wide(v, columns);
    // The stream exceeds two pages' payload (page size minus 8 bytes each), so a third page is
    // required.
    ASSERT_GT(MakeTableDefStream(s).size(), 2 * (PageSizeOf(v) - 8));
    struct Case {
        const char* what;
        std::vector<std::uint32_t> chain;
        std::uint32_t lastNext;
    } cases[] = {
        {"three pages, the last back to the first", {2, 7, 5}, 2},
        {"three pages, the last back to itself", {2, 7, 5}, 5},
        {"three pages, the last back to the middle", {2, 7, 5}, 7},
    };
    for (const auto& c : cases) {
        const Parsed p = ReadDefinition(s, c.chain, c.lastNext);
        ASSERT_TRUE(p.ok) << c.what;
        ASSERT_EQ(p.table.m_columns.size(), static_cast<std::size_t>(columns)) << c.what;
        EXPECT_EQ(p.table.m_columns.back()->m_name, s.columns.back().name) << c.what;
    }
    // The gathered stream is one stretch of page size - 8 per distinct page.
    PagedFile f(v, 12);
    const auto pages = MakeTableDefPages(v, MakeTableDefStream(s), {2, 7, 5}, 2);
    // Pages are placed out of number order (2, 7, 5) to show that the chain pointers are followed
    // rather than page order.
    for (std::size_t i = 0; i < 3; ++i) f.Place(std::vector<std::uint32_t>{2, 7, 5}[i], pages[i]);
    Source src(f.bytes);
    CMemStream stream;
    // Even though page 5 points back to page 2, exactly three page payloads are gathered.
    EXPECT_EQ(src.Reader(v).GatherTableDef(src.Reader(v).PageOffset(2), stream), 3u * (PageSizeOf(v) - 8));
}

TEST_P(TableDefTest, AChainPastTheFileEndKeepsWhatWasGathered) {
    const int v = GetParam();
    const TableDefLayout s = Wide(v, v == 3 ? 100 : 80);
    // The definition needs three pages but the chain ends after the second
    // with a pointer past the file: the names of the third page are zeros.
    PagedFile f(v, 10);
    const auto pages = MakeTableDefPages(v, MakeTableDefStream(s), {2, 7}, 9999);
    f.Place(2, pages[0]);
    f.Place(7, pages[1]);
    Source src(f.bytes);
    CTableDesc table;
    ASSERT_TRUE(src.Reader(v).ReadTableDef(src.Reader(v).PageOffset(2), table));
    // All column blocks are still present, so the column count is full; only names that fall on
    // the missing page come back as generated ones.
    ASSERT_EQ(table.m_columns.size(), s.columns.size());
    EXPECT_EQ(table.m_columns.front()->m_name, s.columns.front().name);
    EXPECT_EQ(table.m_columns.back()->m_name.rfind(u"Recovered_Field", 0), 0u);
}

// Each TEST_P runs once for Jet 3 and once for Jet 4, with the version passed as GetParam().
INSTANTIATE_TEST_SUITE_P(BothVersions, TableDefTest, ::testing::Values(3, 4));

}  // namespace
