// Rows whose definition page is lost: which unused definitions may take
// them, and the table rebuilt from them when none may.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "RowFixture.h"
#include "engine/repair/TableAssembly.h"
#include "tests/jet/reader/ReaderFixture.h"
#include "tests/support/TestSupport.h"

using namespace jm;
using namespace jmrows;

namespace {

constexpr std::uint32_t kNarrowDefinition = 2, kDataPage = 3, kOtherDefinition = 4, kLostDefinition = 5;

Bytes Long(std::int32_t v) {
    Bytes b(4);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    return b;
}

Bytes Text(int version, const std::string& s) {
    Bytes b;
    for (char c : s) {
        b.push_back(static_cast<std::uint8_t>(c));
        if (version == 4) b.push_back(0);
    }
    return b;
}

// The rows of a table like indexTestV2007's Table1: four Longs (id and
// three keys) in the fixed area and one text, every value present.
struct SourceValues {
    std::int32_t id, key1, key2, key3;
    std::string text;
};
const std::vector<SourceValues> kRows = {
    {0, 0, 10, 0, "baz0"}, {1, 1, 11, 0, "baz11"}, {2, 1, 11, 0, "baz11-2"}, {3, 2, 13, 0, "baz13"}};

Bytes RowOf(int version, const SourceValues& v) {
    RowSpec shape;
    shape.columns = 5;
    for (std::int32_t n : {v.id, v.key1, v.key2, v.key3}) {
        const Bytes b = Long(n);
        shape.fixed.insert(shape.fixed.end(), b.begin(), b.end());
    }
    shape.variable = {Text(version, v.text)};
    shape.present.assign(5, true);
    return version == 3 ? BuildJ3Row(shape) : BuildJ4Row(shape);
}

jrtest::ColumnLayout LongColumn(std::uint16_t number, std::uint16_t offset) {
    jrtest::ColumnLayout c;
    c.number = number;
    c.fixedOffset = offset;
    c.name = u"L" + std::u16string(1, static_cast<char16_t>(u'0' + number));
    return c;
}

jrtest::ColumnLayout TextColumn(std::uint16_t number) {
    jrtest::ColumnLayout c;
    c.type = 10;
    c.number = number;
    c.flags = 0x02;
    c.length = 100;
    c.name = u"T";
    return c;
}

// The table's data page, owned by a zeroed definition page, and a one-column
// definition nothing uses (as Access's complex-type tables are once the
// catalogue page naming them is lost) that reads a Long off any row.
jrtest::PagedFile OrphanFile(int v) {
    jrtest::PagedFile file(v, 8);
    jrtest::TableDefLayout narrow;
    narrow.version = v;
    narrow.columns = {LongColumn(0, 0)};
    file.Place(kNarrowDefinition, jrtest::MakeTableDefPages(v, jrtest::MakeTableDefStream(narrow), {kNarrowDefinition})[0]);
    std::vector<Bytes> rows;
    for (const auto& values : kRows) rows.push_back(RowOf(v, values));
    file.Place(kDataPage, jrtest::MakeDataPage(v, kLostDefinition, rows));
    return file;
}

class OrphanRowsTest : public ::testing::TestWithParam<int> {
protected:
    int v = GetParam();
};

TEST_P(OrphanRowsTest, OnlyDefinitionsWithRoomForTheRowsColumnsTakeThem) {
    struct Case {
        const char* what;
        std::vector<jrtest::ColumnLayout> columns;
        long columnSlots;  // -1: as the columns need
        bool fits;
    };
    const std::vector<Case> cases = {
        {"one Long column", {LongColumn(0, 0)}, -1, false},
        {"one Long column, slot count damaged to nothing", {LongColumn(0, 0)}, 0, false},
        {"two Longs and the text", {LongColumn(0, 0), LongColumn(1, 4), TextColumn(2)}, -1, false},
        {"the table itself",
         {LongColumn(0, 0), LongColumn(1, 4), LongColumn(2, 8), TextColumn(3), LongColumn(4, 12)}, -1, true},
        // A deleted column keeps its number, so older rows still count it.
        {"the table after its last column was deleted",
         {LongColumn(0, 0), LongColumn(1, 4), LongColumn(2, 8), TextColumn(3)}, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jrtest::PagedFile file = OrphanFile(v);
        jrtest::TableDefLayout layout;
        layout.version = v;
        layout.columns = c.columns;
        layout.columnSlots = c.columnSlots;
        file.Place(kOtherDefinition,
                   jrtest::MakeTableDefPages(v, jrtest::MakeTableDefStream(layout), {kOtherDefinition})[0]);
        jrtest::Source src(file.bytes);
        CMDBFile& reader = src.Reader(v);
        reader.ScanPages(0);
        CDataPageArray* group = reader.Pages().FindPageGroup(reader.PageOffset(kLostDefinition));
        ASSERT_NE(group, nullptr);
        CTableDesc table;
        ASSERT_TRUE(reader.ReadTableDef(reader.PageOffset(kOtherDefinition), table));
        EXPECT_EQ(reader.PagesFitTableDef(reader.PageOffset(kOtherDefinition), group), c.fits);
    }
}

TEST_P(OrphanRowsTest, RowsNoDefinitionFitsComeBackWholeInOneRebuiltTable) {
    jrtest::PagedFile file = OrphanFile(v);
    jrtest::Source src(file.bytes);
    CMDBFile& reader = src.Reader(v);
    reader.ScanPages(0);
    CDataPageArray* group = reader.Pages().FindPageGroup(reader.PageOffset(kLostDefinition));
    ASSERT_NE(group, nullptr);

    EXPECT_EQ(MatchOrphanGroups(reader, nullptr), 0) << "the one-column definition took the rows";
    EXPECT_FALSE(group->m_excluded);
    // The layout the rows give reads each of them whole.
    CTableDesc rebuilt;
    ASSERT_TRUE(reader.BuildTableDefFromRows(group, rebuilt));
    ASSERT_EQ(rebuilt.m_columns.size(), 5u);
    for (auto& column : rebuilt.m_columns) column->m_created = 1;
    CaptureSink sink;
    EXPECT_EQ(reader.ReadRows(rebuilt, group, &sink), static_cast<std::int32_t>(kRows.size()));
    ASSERT_EQ(sink.stored.size(), kRows.size());
    for (std::size_t r = 0; r < kRows.size(); ++r) {
        SCOPED_TRACE(r);
        std::multiset<std::u16string> got, want;
        for (const auto& [column, value] : sink.stored[r].values) got.insert(VariantToText(value));
        const SourceValues& w = kRows[r];
        for (std::int32_t n : {w.id, w.key1, w.key2, w.key3}) want.insert(VariantToText(Variant::FromInt32(n)));
        want.insert(std::u16string(w.text.begin(), w.text.end()));
        EXPECT_EQ(got, want);
    }
    // Through the assembly step: one table of the four rows.
    jrtest::Source again(file.bytes);
    CMDBFile& second = again.Reader(v);
    second.ScanPages(0);
    EXPECT_EQ(MatchOrphanGroups(second, nullptr), 0);
    EXPECT_EQ(RecoverGroupsWithoutDefinition(second, nullptr), 1 + static_cast<std::int32_t>(kRows.size()));
}

INSTANTIATE_TEST_SUITE_P(BothVersions, OrphanRowsTest, ::testing::Values(3, 4));

// Real tables: the room test turns away no table's own pages that its rows
// fit, though Jet 3 keeps long values among them, deleted rows may predate a
// change of the table, and some tables had columns deleted.
TEST(OrphanRowsCorpus, EveryTablesOwnPagesFitItsDefinitionWhenItsRowsDo) {
    auto files = jmtest::CorpusFiles();
    const auto ace = jmtest::AceCorpusFiles();
    files.insert(files.end(), ace.begin(), ace.end());
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::size_t groups = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto head = jmtest::ReadFileBytes(file);
        if (head.size() < 0x15) continue;
        jrtest::Source src(file);
        CMDBFile& reader = src.Reader(head[0x14] == 0 ? 3 : 4);
        reader.ScanPages(0);
        for (const auto& [owner, pages] : reader.Pages().Groups()) {
            CTableDesc table;
            if (!reader.ReadTableDef(owner, table)) continue;
            bool rowsFit = true;
            Bytes row;
            for (const auto& page : *pages) {
                for (unsigned i = 0, n = reader.ReadRowCount(page->m_offset); i < n && rowsFit; ++i) {
                    CRowSlot slot;
                    if (!reader.ReadRowBytes(page->m_offset, i, row, &slot) || slot.IsOverflowPointer()) continue;
                    rowsFit = reader.RowFitsTableDef(table, row);
                }
            }
            if (!rowsFit) continue;
            ++groups;
            EXPECT_TRUE(reader.PagesFitTableDef(owner, pages.get())) << "definition at " << owner;
        }
    }
    EXPECT_GT(groups, 100u);
}

}  // namespace
