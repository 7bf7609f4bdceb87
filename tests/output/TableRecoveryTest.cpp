#include "engine/output/TableRecovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <regex>
#include <set>

#include "engine/core/UString.h"
#include "engine/output/RecordsetSink.h"
#include "tests/output/OutputTestSupport.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

using namespace jm;
using namespace jmtest;
namespace fs = std::filesystem;

namespace {

TEST(FieldInfo, AttributesDefaultAndZeroLengthByType) {
    struct Case {
        std::uint16_t type;
        int autoNumber, autoGuid;
        long attributes;
        std::u16string defaultValue;
        bool allowZeroLength;
    };
    const Case cases[] = {
        {4, 1, 0, 16, u"", false},             // auto-increment long
        {4, 0, 0, 0, u"", false},
        {4, 0, 1, 0, u"", false},              // the GUID flag means nothing on a long
        {15, 0, 1, 8192, u"GenGUID()", false}, // generated GUID
        {15, 0, 0, 0, u"", false},
        {15, 1, 0, 0, u"", false},             // the autoNumber flag means nothing on a GUID
        {3, 1, 0, 0, u"", false},              // only a long integer auto-increments
        {10, 1, 1, 0, u"", true},
        {12, 0, 0, 0, u"", true},
        {9, 0, 0, 0, u"", false},
        {11, 0, 0, 0, u"", false},
        {1, 0, 0, 0, u"", false},
    };
    for (const Case& c : cases) {
        CFieldDesc column;
        column.m_name = u"F";
        column.m_type = c.type;
        column.m_length = 37;
        column.m_autoNumber = c.autoNumber;
        column.m_autoGuid = c.autoGuid;
        const CDaoFieldInfo info = FieldInfoFor(column);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " auto " << c.autoNumber << c.autoGuid);
        EXPECT_EQ(info.m_nType, c.type);
        EXPECT_EQ(info.m_lSize, 37);
        EXPECT_EQ(info.m_lAttributes, c.attributes);
        EXPECT_EQ(info.m_strDefaultValue, c.defaultValue);
        EXPECT_EQ(info.m_bAllowZeroLength, c.allowZeroLength);
        EXPECT_FALSE(info.m_bRequired);
        EXPECT_EQ(info.m_nOrdinalPosition, 0);
    }
}

TEST(IndexInfo, TakesOnlyEntriesOfColumnsStillInTheTable) {
    CTableDesc table = MakeTable({{0, u"A", 4, 4}, {3, u"B", 10, 50}, {5, u"C", 3, 2}});
    AddIndex(table, u"Idx", {5, 2, 0}, false, true);
    table.m_indexes[0]->m_columns[0].order = 0;  // descending
    table.m_indexes[0]->m_ignoreNulls = 1;
    const CDaoIndexInfo info = IndexInfoFor(table, *table.m_indexes[0]);
    ASSERT_EQ(info.m_fields.size(), 2u);  // column 2 is not in the table
    EXPECT_EQ(info.m_fields[0].m_strName, u"C");
    EXPECT_TRUE(info.m_fields[0].m_bDescending);
    EXPECT_EQ(info.m_fields[1].m_strName, u"A");
    EXPECT_FALSE(info.m_fields[1].m_bDescending);
    EXPECT_TRUE(info.m_bUnique);
    EXPECT_TRUE(info.m_bIgnoreNulls);
    EXPECT_FALSE(info.m_bPrimary);
    EXPECT_FALSE(info.m_bForeign);
    EXPECT_FALSE(info.m_bClustered);
}

TEST(ReportOnly, SendsHeaderCaptionsAndCountsRowsPlusOne) {
    RecordingRepairer repairer;
    CTableDesc table = MakeTable({{0, u"Id", 4, 4}, {1, u"Name", 10, 50}});
    table.m_columns.insert(table.m_columns.begin() + 1, nullptr);  // an empty entry is skipped
    CRowSink* seen = reinterpret_cast<CRowSink*>(1);
    const std::int32_t result = WriteRecoveredTable(
        repairer, table, u"People",
        [&](CRowSink* sink) {
            seen = sink;
            return 7;
        },
        nullptr);
    EXPECT_EQ(result, 8);
    EXPECT_EQ(seen, nullptr);
    const std::vector<Message> expected{
        {kMsgReportTable, u"People"},   {kMsgLogLine, u"-"},     {kMsgLogLine, u"Recover table 'People'."},
        {kMsgReportCell, u"Id"},        {kMsgReportCell, u"Name"}, {kMsgReportCell, u"\r\n"},
    };
    EXPECT_EQ(repairer.messages, expected);
    EXPECT_EQ(table.m_columns[0]->m_created, 1);
    EXPECT_EQ(table.m_columns[2]->m_created, 1);
}

TEST(TempDatabasePath, FreshUniqueNamesInTheTemporaryFolder) {
    const std::regex pattern("AOR[0-9]+-[0-9A-F]{4}\\.MDB");
    std::set<std::u16string> seen;
    for (int i = 0; i < 50; ++i) {
        const fs::path path(ToUtf8(MakeTempDatabasePath()));
        EXPECT_EQ(path.parent_path(), fs::temp_directory_path());
        EXPECT_TRUE(std::regex_match(path.filename().string(), pattern)) << path;
        EXPECT_FALSE(fs::exists(path)) << "the reserving file must be deleted again";
        EXPECT_TRUE(seen.insert(path.u16string()).second) << "name handed out twice: " << path;
    }
}

// TMPDIR pointing nowhere (or somewhere unwritable): the current folder.
TEST(TempDatabasePath, CurrentFolderWithoutAUsableTemporaryFolder) {
    TempDir work;
    const fs::path before = fs::current_path();
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    for (const std::string& tmp : {(work / "missing").string(), std::string("/proc/self")}) {
        SCOPED_TRACE(tmp);
        fs::current_path(work.path());
        setenv("TMPDIR", tmp.c_str(), 1);
        const fs::path path(ToUtf8(MakeTempDatabasePath()));
        if (oldTmp) setenv("TMPDIR", saved.c_str(), 1);
        else unsetenv("TMPDIR");
        fs::current_path(before);
        EXPECT_EQ(path.parent_path(), work.path());
        EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("AOR[0-9]+-[0-9A-F]{4}\\.MDB"))) << path;
    }
}

// ---------------------------------------------------------------------------
// Against the database layer, read back with mdbtools.

class OutputTable : public testing::Test {
protected:
    void SetUp() override {
        try {
            db.Create(ToU16(work / "out.mdb"), dbLangGeneral, dbVersion40);
        } catch (const CDaoException& e) {
            GTEST_SKIP() << "database layer cannot create a database: " << ToUtf8(e.Description());
        }
        if (!HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    }
    static std::u16string ToU16(const fs::path& p) { return FromUtf8(p.string()); }

    std::int32_t Write(CTableDesc& table, const std::u16string& name, const std::vector<SourceRow>& rows) {
        return WriteRecoveredTable(
            repairer, table, name, [&](CRowSink* sink) { return FeedRows(repairer, table, rows, sink); }, &db);
    }
    fs::path Close() {
        db.Close();
        return work / "out.mdb";
    }

    TempDir work;
    RecordingRepairer repairer;
    CDaoDatabase db;
};

TEST_F(OutputTable, RefusedColumnIsDroppedAndValuesKeepTheirColumns) {
    // The fourth column repeats a name, which the database refuses.
    CTableDesc table = MakeTable(
        {{0, u"Id", 4, 4}, {1, u"Name", 10, 40}, {2, u"Qty", 3, 2}, {3, u"Name", 10, 20}, {4, u"Price", 7, 8}});
    const std::vector<SourceRow> rows{
        {{0, Variant::FromInt32(1)}, {1, Variant::FromText(u"one")}, {2, Variant::FromInt16(10)},
         {3, Variant::FromText(u"dropped")}, {4, Variant::FromDouble(1.5)}},
        {{0, Variant::FromInt32(2)}, {1, Variant::FromText(u"two")}, {2, Variant::FromInt16(20)},
         {3, Variant::FromText(u"dropped")}, {4, Variant::FromDouble(2.5)}},
    };
    EXPECT_EQ(Write(table, u"T", rows), 3);
    ASSERT_EQ(table.m_columns.size(), 4u);
    for (const auto& column : table.m_columns) EXPECT_EQ(column->m_created, 1);
    const auto cells = repairer.Texts(kMsgReportCell);
    // four captions, the end of the caption row, four cells per row
    const std::vector<std::u16string> expected{u"Id", u"Name", u"Qty", u"Price", u"\r\n", u"1",  u"one",
                                               u"10", u"1.5",  u"2",   u"two",   u"20",   u"2.5"};
    EXPECT_EQ(cells, expected);
    auto exported = MdbToolsExport(Close(), "T");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->columns, (std::vector<std::string>{"Id", "Name", "Qty", "Price"}));
    auto ours = TableFromValues("T", {"Id", "Name", "Qty", "Price"},
                                {ValueKind::Integer, ValueKind::Text, ValueKind::Integer, ValueKind::Double},
                                {{Variant::FromInt32(1), Variant::FromText(u"one"), Variant::FromInt16(10),
                                  Variant::FromDouble(1.5)},
                                 {Variant::FromInt32(2), Variant::FromText(u"two"), Variant::FromInt16(20),
                                  Variant::FromDouble(2.5)}});
    EXPECT_EQ(DiffRows(Normalised(*exported), ours), "");
}

TEST_F(OutputTable, IndexesFollowTheirColumnsAndTheOption) {
    struct Case {
        const char* what;
        bool recoverIndex;
        bool foreign;
        bool overDroppedColumn;
        std::size_t indexesLeft;
    };
    const Case cases[] = {
        {"plain unique index", true, false, false, 1},
        {"index over a dropped column only", true, false, true, 0},
        {"foreign index never created here", true, true, false, 1},
        {"indexes off", false, false, false, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        repairer.m_options.m_bRecoverIndex = c.recoverIndex;
        CTableDesc table = MakeTable({{0, u"K", 4, 4}, {1, u"V", 10, 20}, {2, u"V", 10, 20}});
        AddIndex(table, u"ByKey", {static_cast<std::uint16_t>(c.overDroppedColumn ? 2 : 0)}, false, true,
                 c.foreign);
        // Duplicate keys show whether the unique index exists in the output.
        const std::vector<SourceRow> rows{{{0, Variant::FromInt32(5)}, {1, Variant::FromText(u"a")}},
                                          {{0, Variant::FromInt32(5)}, {1, Variant::FromText(u"b")}}};
        const std::u16string name = u"T" + FromUtf8(std::to_string(n++));
        const bool indexMade = c.recoverIndex && !c.foreign && !c.overDroppedColumn;
        EXPECT_EQ(Write(table, name, rows), indexMade ? 2 : 3) << "the table is written in every case";
        EXPECT_EQ(table.m_indexes.size(), c.indexesLeft);
    }
}

TEST_F(OutputTable, DuplicateKeyRowIsReportedButNotStoredNorCounted) {
    CTableDesc table = MakeTable({{0, u"K", 4, 4}, {1, u"V", 10, 20}});
    AddIndex(table, u"PrimaryKey", {0}, true);
    const std::vector<SourceRow> rows{{{0, Variant::FromInt32(1)}, {1, Variant::FromText(u"first")}},
                                      {{0, Variant::FromInt32(1)}, {1, Variant::FromText(u"again")}},
                                      {{0, Variant::FromInt32(2)}, {1, Variant::FromText(u"next")}}};
    EXPECT_EQ(Write(table, u"Keys", rows), 3);
    const auto cells = repairer.Texts(kMsgReportCell);
    EXPECT_NE(std::find(cells.begin(), cells.end(), u"again"), cells.end());
    auto exported = MdbToolsExport(Close(), "Keys");
    ASSERT_TRUE(exported);
    auto ours = TableFromValues("Keys", {"K", "V"}, {ValueKind::Integer, ValueKind::Text},
                                {{Variant::FromInt32(1), Variant::FromText(u"first")},
                                 {Variant::FromInt32(2), Variant::FromText(u"next")}});
    EXPECT_EQ(DiffRows(Normalised(*exported), ours), "");
}

TEST_F(OutputTable, TooLongValueIsLeftOutAndTheRowStored) {
    CTableDesc table = MakeTable({{0, u"K", 4, 4}, {1, u"Short", 10, 5}});
    const std::vector<SourceRow> rows{{{0, Variant::FromInt32(1)}, {1, Variant::FromText(u"far too long")}},
                                      {{0, Variant::FromInt32(2)}, {1, Variant::FromText(u"fits")}}};
    EXPECT_EQ(Write(table, u"Lengths", rows), 3);
    const auto cells = repairer.Texts(kMsgReportCell);
    EXPECT_NE(std::find(cells.begin(), cells.end(), u"far too long"), cells.end()) << "the report shows the value";
    auto exported = MdbToolsExport(Close(), "Lengths");
    ASSERT_TRUE(exported);
    auto ours = TableFromValues("Lengths", {"K", "Short"}, {ValueKind::Integer, ValueKind::Text},
                                {{Variant::FromInt32(1), Variant()}, {Variant::FromInt32(2), Variant::FromText(u"fits")}});
    EXPECT_EQ(DiffRows(Normalised(*exported), ours), "");
}

TEST_F(OutputTable, DatesOutsideTheAccessRangeAreLeftOutOfTheirRow) {
    struct Case {
        double days;
        bool stored;
    };
    const Case cases[] = {
        {-657434.0, true},   // 1 January 100
        {2958465.5, true},   // 31 December 9999, noon
        {36526.25, true},
        {-657434.5, false},  // before the year 100
        {2958466.0, false},  // 1 January 10000
        {1e300, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {-std::numeric_limits<double>::infinity(), false},
    };
    CTableDesc table = MakeTable({{0, u"K", 4, 4}, {1, u"When", 8, 8}});
    std::vector<SourceRow> rows;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rows.push_back({{0, Variant::FromInt32(static_cast<std::int32_t>(i))}, {1, Variant::FromDate(cases[i].days)}});
    EXPECT_EQ(Write(table, u"Dates", rows), 1 + static_cast<std::int32_t>(std::size(cases))) << "every row is stored";
    auto exported = MdbToolsExport(Close(), "Dates");
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->rows.size(), std::size(cases));
    for (const auto& row : exported->rows) {
        const std::size_t i = std::stoul(*row[0]);
        EXPECT_EQ(row[1].has_value(), cases[i].stored) << cases[i].days;
    }
}

// The report lists exactly the tables of the output: one the database
// refuses (its name in use, no field it accepts) is counted 0 and not
// reported.
TEST_F(OutputTable, TablesTheDatabaseRefusesCountZeroAndAreNotReported) {
    CTableDesc first = MakeTable({{0, u"A", 4, 4}});
    CTableDesc second = MakeTable({{0, u"B", 10, 10}});
    CTableDesc noField = MakeTable({{0, u"Bad.Name", 4, 4}});
    EXPECT_EQ(Write(first, u"Same", {}), 1) << "a table of 0 rows counts 1";
    EXPECT_EQ(Write(second, u"Same", {{{0, Variant::FromText(u"x")}}}), 0);
    EXPECT_EQ(Write(noField, u"Other", {{{0, Variant::FromInt32(1)}}}), 0);
    EXPECT_EQ(repairer.Texts(kMsgReportTable), (std::vector<std::u16string>{u"Same"}));
    EXPECT_EQ(repairer.Texts(kMsgReportCell), (std::vector<std::u16string>{u"A", u"\r\n"}));
    auto names = MdbToolsTableNames(Close());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"Same"});
    auto exported = MdbToolsExport(work / "out.mdb", "Same");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->columns, std::vector<std::string>{"A"});
    EXPECT_TRUE(exported->rows.empty());
}

TEST_F(OutputTable, AutoNumberAndGeneratedGuidFieldsFillThemselves) {
    CTableDesc table = MakeTable({{0, u"Id", 4, 4}, {1, u"G", 15, 16}, {2, u"Note", 10, 20}});
    table.m_columns[0]->m_autoNumber = 1;
    table.m_columns[1]->m_autoGuid = 1;
    EXPECT_EQ(Write(table, u"Auto", {{{2, Variant::FromText(u"a")}}, {{2, Variant::FromText(u"b")}}}), 3);
    EXPECT_EQ(table.m_columns.size(), 3u);
    auto exported = MdbToolsExport(Close(), "Auto");
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->rows.size(), 2u);
    std::set<std::string> ids, guids;
    for (const auto& row : exported->rows) {
        ASSERT_EQ(row.size(), 3u);
        ASSERT_TRUE(row[0] && row[1]) << RowToText(row);
        ids.insert(*row[0]);
        guids.insert(*row[1]);
    }
    EXPECT_EQ(ids, (std::set<std::string>{"1", "2"}));
    EXPECT_EQ(guids.size(), 2u);
}

}  // namespace
