/*
 * Tests for the table-recovery passes. Each test fills a FakeReader with table definitions keyed
 * by page and with groups of data pages keyed by owner page, then calls one pass. It checks the
 * tables the RecordingRepairer reported, the groups marked m_excluded and the definitions marked
 * done. Passes share that done and excluded state, so a later pass only sees what earlier ones
 * left. The last fixture's tests go through a real temporary database and are skipped when none
 * can be created. They also check that no "AOR" temporary file is left behind.
 */
#include "engine/repair/TableAssembly.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/core/FileEx.h"
#include "engine/output/SystemTableCopy.h"
#include "tests/output/FakeReader.h"
#include "tests/support/TestSupport.h"

using namespace jm;
using namespace jmtest;
namespace fs = std::filesystem;

namespace {

// One-column definition with the column in slot 0. Tests that only count tables and rows use it.
CTableDesc OneColumn(std::u16string name = u"V") { return MakeTable({{0, std::move(name), 4, 4}}); }
// A row with only slot 0 set, holding v as a 32-bit integer. It matches OneColumn's layout.
SourceRow Row(int v) { return {{0, Variant::FromInt32(v)}}; }

// Builds a catalogue entry. id is where the pass looks for the definition and the group owner;
// type 1 is the table type in these tests.
std::unique_ptr<CSysObject> Object(std::u16string name, int type, std::int64_t id) {
    auto object = std::make_unique<CSysObject>();
    object->m_name = std::move(name);
    object->m_type = type;
    object->m_id = id;
    return object;
}

// The expected count 3+2+1+1+3+1 reads as one for each table plus one for each of its rows.
// Customers has 2 rows, the renamed Bad.Name 1, Lead 0, "Trail " 0, Lost 2 and Unlisted 0.
TEST(CatalogueTables, NamesFromTheCatalogueAndSystemTablesLeftOut) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    for (std::uint32_t page : {5u, 6u, 7u, 8u, 10u}) reader.AddDefinition(page, OneColumn());
    // Page 12 is readable but is not in the scanned list of definitions. A catalogue entry
    // pointing at it must still find it.
    reader.AddDefinition(12, OneColumn(), /*listed=*/false);  // the scan missed it
    CDataPageArray* customers = reader.AddGroup(5, {Row(1), Row(2)});
    CDataPageArray* aces = reader.AddGroup(6, {Row(9)});
    reader.AddGroup(7, {Row(3)});

    CSysObjArray objects;
    objects.push_back(Object(u"Customers", 1, 5));
    objects.push_back(Object(u"MSysACEs", 1, 6));
    objects.push_back(Object(u"Query1", 5, 9));
    // 5 | 0x7F000000 keeps the value 5 in bits 0-23. So "Again" points at Customers' definition
    // and is skipped as a duplicate rather than reported twice.
    objects.push_back(Object(u"Again", 1, 5 | 0x7F000000));  // same definition: only bits 0-23 count
    objects.push_back(Object(u"Bad.Name", 1, 7));
    objects.push_back(Object(u" Lead", 1, 8));
    objects.push_back(Object(u"Trail ", 1, 10));
    // Page 11 has neither a definition nor a group, so "Ghost" yields nothing and is missing from
    // the expected list.
    objects.push_back(Object(u"Ghost", 1, 11));  // no definition there, no rows
    objects.push_back(Object(u"Lost", 1, 14));   // definition lost, its rows name it
    objects.push_back(Object(u"Unlisted", 1, 12));
    // A second entry for page 12 is dropped just as "Again" is.
    objects.push_back(Object(u"UnlistedAgain", 1, 12));
    CMSysTableMap systemTables;
    // A leftover entry in the system-table map must be cleared. The check that the map ends up
    // empty also shows MSysACEs is not copied there.
    systemTables[u"stale"] = {u"x", u"y"};
    // The generated-name counter is read before the pass, so the name given to "Bad.Name" can be
    // predicted as TableName(n).
    const unsigned long n = NextTableNumber();

    // The group for page 14 has no definition. The "Lost" table is rebuilt from these rows, and
    // the group must end up excluded.
    CDataPageArray* lost = reader.AddGroup(14, {Row(4), Row(5)});

    EXPECT_EQ(RecoverCatalogueTables(reader, objects, systemTables, nullptr), 3 + 2 + 1 + 1 + 3 + 1);
    // Report order follows the catalogue. "Bad.Name" is replaced by a generated name, " Lead"
    // loses its leading space and "Trail " keeps its trailing one.
    const std::vector<std::u16string> tables{u"Customers", TableName(n), u"Lead", u"Trail ", u"Lost", u"Unlisted"};
    EXPECT_EQ(repairer.Texts(kMsgReportTable), tables);
    EXPECT_TRUE(systemTables.empty());
    EXPECT_TRUE(customers->m_excluded);
    EXPECT_TRUE(aces->m_excluded) << "a system table's rows are never read as a table";
    EXPECT_TRUE(lost->m_excluded);
    // Every definition the catalogue used is marked done, including MSysACEs' page 6, so later
    // passes skip them.
    for (std::uint32_t page : {5u, 6u, 7u, 8u, 10u}) EXPECT_TRUE(reader.IsDone(page)) << page;
}

// Text columns in variable slots 0 and 1, named as given.
CTableDesc TwoTexts(std::u16string first, std::u16string second) {
    // Both columns have their fixed flag cleared and get var indexes 0 and 1. The lost-definition
    // test compares copies by this placement.
    CTableDesc table = MakeTable({{0, std::move(first), 10, 255}, {1, std::move(second), 10, 255}});
    for (std::size_t i = 0; i < 2; ++i) {
        table.m_columns[i]->m_fixed = 0;
        table.m_columns[i]->m_varIndex = static_cast<std::uint16_t>(i);
    }
    return table;
}

// A lost definition's rows rebuild its layout; an older copy of the
// definition that places the columns alike names them. Live tables of the
// same layout, copies that own pages and copies that place a column
// elsewhere name nothing.
TEST(CatalogueTables, ColumnsOfALostDefinitionTakeTheirNamesFromAnOlderCopy) {
    // Each case turns on one reason an older definition may not lend its names. captions holds
    // what the header row must show; F0, F1 are the fallback names.
    struct Case {
        const char* what;
        bool copyNamed, copyOwnsPages, copyPlacesAlike;
        std::vector<std::u16string> captions;
    };
    const std::vector<Case> cases{
        {"an older copy", false, false, true, {u"Title", u"Author"}},
        {"a live table of the catalogue", true, false, true, {u"F0", u"F1"}},
        {"a copy owning pages", false, true, true, {u"F0", u"F1"}},
        {"a copy of another layout", false, false, false, {u"F0", u"F1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRepairer repairer;
        FakeReader reader(&repairer);
        CTableDesc copy = TwoTexts(u"Title", u"Author");
        // Moving the second column to var index 2 makes the copy's placement differ from the rows'
        // slots 0 and 1.
        if (!c.copyPlacesAlike) copy.m_columns[1]->m_varIndex = 2;
        reader.AddDefinition(20, std::move(copy));
        // An excluded group owned by page 20 makes the copy count as one that owns pages.
        if (c.copyOwnsPages) reader.AddGroup(20, {Row(9)})->m_excluded = 1;
        reader.AddGroup(14, {{{0, Variant::FromText(u"Dune")}, {1, Variant::FromText(u"Herbert")}}});
        CSysObjArray objects;
        objects.push_back(Object(u"Books", 1, 14));  // its definition is lost
        // With a catalogue entry, page 20 is a live table and may not donate names.
        if (c.copyNamed) objects.push_back(Object(u"Shelf", 1, 20));
        CMSysTableMap systemTables;
        RecoverCatalogueTables(reader, objects, systemTables, nullptr);
        ASSERT_FALSE(repairer.Texts(kMsgReportTable).empty());
        EXPECT_EQ(repairer.Texts(kMsgReportTable).front(), u"Books");
        std::vector<std::u16string> captions;
        // Header captions are the cells before the first "\r\n" cell, which ends the header row.
        for (const auto& cell : repairer.Texts(kMsgReportCell)) {
            if (cell == u"\r\n") break;
            captions.push_back(cell);
        }
        EXPECT_EQ(captions, c.captions);
    }
}

// Page 5 is done, page 6 has two unread rows, page 7 has no group and page 8's group is already
// excluded. Only page 6 qualifies, giving 1 table + 2 rows = 3.
TEST(UnlistedTables, OnlyUnusedDefinitionsWithUnreadGroups) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    for (std::uint32_t page : {5u, 6u, 7u, 8u}) reader.AddDefinition(page, OneColumn());
    reader.AddGroup(5, {Row(1)});
    reader.AddGroup(6, {Row(1), Row(2)});
    // An excluded group counts as read, so page 8 is neither reported nor marked done.
    reader.AddGroup(8, {Row(1)})->m_excluded = 1;
    reader.Pages().MarkTableDefDone(reader.PageOffset(5));
    const unsigned long n = NextTableNumber();

    EXPECT_EQ(RecoverUnlistedTables(reader, nullptr), 3);
    EXPECT_EQ(repairer.Texts(kMsgReportTable), std::vector<std::u16string>{TableName(n)});
    EXPECT_TRUE(reader.IsDone(6));
    EXPECT_FALSE(reader.IsDone(7)) << "no group: left for the empty tables";
    EXPECT_FALSE(reader.IsDone(8));
}

// Total 3+3+2+2: fitsBoth becomes two tables (under A and under B), fitsOne one table under B, and
// ownerReadable one table under its own definition. Each has one per table plus one per row.
TEST(OrphanGroups, EveryFitIsATableAndMatchesAreUsedUpAtTheEnd) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    reader.AddDefinition(5, OneColumn(u"A"));
    reader.AddDefinition(6, OneColumn(u"B"));
    reader.AddDefinition(7, OneColumn(u"C"));
    // Group 22's owner page holds a readable definition missing from the list. That group is read
    // with it, and no fit query is made for it.
    reader.AddDefinition(22, OneColumn(u"Own"), /*listed=*/false);  // readable, but the scan missed it
    // Definition 7 is done beforehand, so fitsNone's only fit is never tried and the group stays
    // unread.
    reader.Pages().MarkTableDefDone(reader.PageOffset(7));
    CDataPageArray* fitsBoth = reader.AddGroup(20, {Row(1), Row(2)});
    CDataPageArray* fitsOne = reader.AddGroup(21, {Row(3)});
    CDataPageArray* ownerReadable = reader.AddGroup(22, {Row(4)});
    CDataPageArray* fitsNone = reader.AddGroup(30, {Row(5)});
    CDataPageArray* alreadyRead = reader.AddGroup(31, {Row(6)});
    alreadyRead->m_excluded = 1;
    // Fits registers which definitions the fake reports as fitting a group; fitsBoth fits two.
    reader.Fits(5, fitsBoth);
    reader.Fits(6, fitsBoth);
    // Definition 6 fits two groups and serves both. It is only used up, that is marked done, after
    // all groups are matched.
    reader.Fits(6, fitsOne);
    reader.Fits(7, fitsNone);  // done: never asked
    const unsigned long n = NextTableNumber();

    EXPECT_EQ(MatchOrphanGroups(reader, nullptr), 3 + 3 + 2 + 2);
    const std::vector<std::u16string> tables{TableName(n), TableName(n + 1), TableName(n + 2), TableName(n + 3)};
    EXPECT_EQ(repairer.Texts(kMsgReportTable), tables);
    // Captions show which definition each table took: A, B for the first
    // group, B again for the second, its own for the third.
    std::vector<std::u16string> captions;
    const auto cells = repairer.Texts(kMsgReportCell);
    // Takes each cell that precedes a "\r\n" cell. The expectation holds four, one per table, in
    // creation order.
    for (std::size_t i = 0; i + 1 < cells.size(); ++i)
        if (cells[i + 1] == u"\r\n") captions.push_back(cells[i]);
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"A", u"B", u"B", u"Own"}));
    EXPECT_TRUE(fitsBoth->m_excluded && fitsOne->m_excluded && ownerReadable->m_excluded);
    EXPECT_FALSE(fitsNone->m_excluded);
    EXPECT_TRUE(reader.IsDone(5) && reader.IsDone(6));
    // fitQueries logs each (definition, group) pair the pass asked about. None may involve the
    // done definition, an excluded group or a group whose owner is readable.
    for (const auto& [definition, group] : reader.fitQueries) {
        EXPECT_NE(definition, reader.PageOffset(7)) << "a done definition is never tested";
        EXPECT_NE(group, alreadyRead);
        EXPECT_NE(group, ownerReadable);
    }
}

// Page 5 is done. Page 6 has an unread group, yet this pass still creates it as an empty table:
// one table, zero records.
TEST(EmptyTables, EveryUnusedDefinitionWithoutRows) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    reader.AddDefinition(5, OneColumn());
    reader.AddDefinition(6, OneColumn());
    CDataPageArray* group = reader.AddGroup(6, {Row(1)});
    reader.Pages().MarkTableDefDone(reader.PageOffset(5));
    const unsigned long n = NextTableNumber();

    EXPECT_EQ(RecoverEmptyTables(reader, nullptr), 1);
    EXPECT_EQ(repairer.Texts(kMsgReportTable), std::vector<std::u16string>{TableName(n)});
    EXPECT_EQ(repairer.Texts(kMsgLogLine).back(), u"Add 0 records.");
    // The group stays unread, so the pass builds the table from the definition alone and leaves
    // rows to other passes.
    EXPECT_FALSE(group->m_excluded) << "the table is created without the group";
    EXPECT_TRUE(reader.IsDone(6));
}

// Groups are added as owners 40, 35, 30, 45 but named in ascending owner order. So 30 gets
// TableName(n) and 40 gets TableName(n + 1).
TEST(GroupsWithoutDefinition, SynthesisedTablesInOwnerOrder) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    // The second row sets slots 0 and 1 as text. The synthesised layout must cover columns seen in
    // any row.
    CDataPageArray* second = reader.AddGroup(40, {Row(1), {{0, Variant::FromText(u"a")}, {1, Variant::FromText(u"b")}}});
    CDataPageArray* noRows = reader.AddGroup(35, {});
    CDataPageArray* first = reader.AddGroup(30, {Row(7)});
    reader.AddGroup(45, {Row(8)})->m_excluded = 1;
    const unsigned long n = NextTableNumber();

    // 2 + 3: group 30 gives 1 table + 1 row and group 40 gives 1 table + 2 rows. The empty group
    // and the excluded one add nothing.
    EXPECT_EQ(RecoverGroupsWithoutDefinition(reader, nullptr), 2 + 3);
    EXPECT_EQ(repairer.Texts(kMsgReportTable), (std::vector<std::u16string>{TableName(n), TableName(n + 1)}))
        << "a group that yields no columns uses no name";
    EXPECT_TRUE(first->m_excluded && second->m_excluded);
    EXPECT_FALSE(noRows->m_excluded);
}

// Only Orders counts (1 table + 1 row). Both flagged entries are left out of the report, yet their
// groups are excluded and page 6 is marked done.
TEST(CatalogueTables, TablesFlaggedAsSystemObjectsAreNotUserTables) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    for (std::uint32_t page : {5u, 6u, 7u}) reader.AddDefinition(page, OneColumn());
    reader.AddGroup(5, {Row(1)});
    CDataPageArray* hidden = reader.AddGroup(6, {Row(2)});
    CDataPageArray* accessOwn = reader.AddGroup(7, {Row(3)});
    CSysObjArray objects;
    objects.push_back(Object(u"Orders", 1, 5));
    objects.push_back(Object(u"f_B2444F72C17C49C3B2E92EED7C2E6EF3_Data", 1, 6));
    objects.back()->m_flags = 0x800A0000;  // the engine's hidden attachment table
    objects.push_back(Object(u"Paste Errors", 1, 7));
    // A flags value of 0x2 alone is enough for the entry to be left out like the one above.
    objects.back()->m_flags = 0x2;
    CMSysTableMap systemTables;
    EXPECT_EQ(RecoverCatalogueTables(reader, objects, systemTables, nullptr), 1 + 1);
    EXPECT_EQ(repairer.Texts(kMsgReportTable), std::vector<std::u16string>{u"Orders"});
    EXPECT_TRUE(hidden->m_excluded);
    EXPECT_TRUE(accessOwn->m_excluded);
    EXPECT_TRUE(reader.IsDone(6));
}

// Without its catalogue entry a table Access keeps for itself is known by
// its column names; a user table with a common small layout is not taken
// for one.
TEST(SystemDefinitions, AccessOwnTablesAreKnownByTheirColumnsWithoutTheCatalogue) {
    // Page 5 matches the full system column set and is set aside with its group. Page 7 lacks
    // DateUpdate and stays a user definition, as does the small Id/Name/Type layout on page 6.
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    reader.AddDefinition(5, MakeTable({{0, u"Id", 4, 4}, {1, u"ParentId", 4, 4}, {2, u"Name", 10, 128},
                                       {3, u"Type", 4, 4}, {4, u"DateCreate", 8, 8}, {5, u"DateUpdate", 8, 8},
                                       {6, u"Lv", 11, 0}}));
    reader.AddDefinition(6, MakeTable({{0, u"Id", 4, 4}, {1, u"Name", 10, 255}, {2, u"Type", 4, 4}}));
    reader.AddDefinition(7, MakeTable({{0, u"Id", 4, 4}, {1, u"Name", 10, 128}, {2, u"ParentId", 4, 4},
                                       {3, u"Type", 4, 4}, {4, u"DateCreate", 8, 8}, {5, u"Lv", 11, 0}}));
    CDataPageArray* storage = reader.AddGroup(5, {Row(1)});
    CDataPageArray* user = reader.AddGroup(6, {Row(2)});
    // The false argument is the ace flag. Recognition by column names here does not depend on the
    // file kind.
    ExcludeSystemDefinitions(reader, false);
    EXPECT_TRUE(reader.IsDone(5));
    EXPECT_TRUE(storage->m_excluded);
    EXPECT_FALSE(reader.IsDone(6));
    EXPECT_FALSE(user->m_excluded);
    EXPECT_FALSE(reader.IsDone(7)) << "one column short of the layout: a user table";
    // Page 6 gives 1 table + 1 row. Page 7 has no group, so this pass leaves it.
    EXPECT_EQ(RecoverUnlistedTables(reader, nullptr), 2) << "the user table with its row";
}

// Access 2007 and later keep empty template tables for complex columns; an
// ACE file's unnamed definitions of their shape stay out, rows or another
// file kind keep a definition of the same shape in.
TEST(SystemDefinitions, ComplexColumnTemplatesOfAnAceFileStayOut) {
    // The same four definitions are run with the ace flag on and off. Pages 5 and 6 may only be
    // set aside when it is on.
    for (const bool ace : {true, false}) {
        SCOPED_TRACE(ace ? "ACE" : "Jet 4");
        RecordingRepairer repairer;
        FakeReader reader(&repairer);
        reader.AddDefinition(5, MakeTable({{0, u"Value", 10, 255}}));
        reader.AddDefinition(6, MakeTable({{0, u"FileURL", 12, 0}, {1, u"FileName", 10, 255}, {2, u"FileType", 10, 255},
                                           {3, u"FileData", 11, 0}, {4, u"FileTimeStamp", 8, 8}, {5, u"FileFlags", 4, 4}}));
        reader.AddDefinition(7, MakeTable({{0, u"Value", 4, 4}}));
        reader.AddDefinition(8, MakeTable({{0, u"Amount", 4, 4}}));
        // Only page 7 has rows, so it stays the user's even though it has the same one-column
        // "Value" name as page 5.
        reader.AddGroup(7, {Row(1)});
        ExcludeSystemDefinitions(reader, ace);
        EXPECT_EQ(reader.IsDone(5), ace);
        EXPECT_EQ(reader.IsDone(6), ace);
        EXPECT_FALSE(reader.IsDone(7)) << "a table with rows is the user's";
        EXPECT_FALSE(reader.IsDone(8));
    }
}

// Data pages whose owner page is now another kind of page belong to a table
// that was dropped; an owner page that is gone (zeros) may be a lost
// definition and keeps its group.
TEST(StaleGroups, OwnersNowHoldingAnotherPageKindAreSetAside) {
    // Builds an 8-page file of 4096-byte pages so ExcludeStaleGroups can read each owner page's
    // real contents. Pages 5 and 7 stay all zero.
    TempDir dir;
    std::vector<unsigned char> bytes(8 * 4096, 0);
    // Returns an iterator to the first byte of page n. Page n starts at byte n * 4096.
    auto page = [&](std::uint32_t n) { return bytes.begin() + n * 4096; };
    // Page 3: a live data page (owner 5) with one 4-byte row.
    page(3)[0] = 1;
    page(3)[1] = 1;
    page(3)[4] = 5;
    page(3)[12] = 1;                               // one row
    page(3)[14] = 0xFC, page(3)[15] = 0x0F;        // at 4092
    // The two bytes hold 4092 - 14 - 2 = 4076, low byte first.
    page(3)[2] = static_cast<unsigned char>(4092 - 14 - 2), page(3)[3] = (4092 - 14 - 2) >> 8;
    page(4)[0] = 4, page(4)[1] = 1;  // an index leaf
    page(6)[0] = 5, page(6)[1] = 1;  // a usage bitmap
    WriteFileBytes(dir / "pages.bin", bytes);
    CFileEx file;
    file.Open(FromUtf8((dir / "pages.bin").string()));
    RecordingRepairer repairer;
    FakeReader reader(&repairer, &file);
    reader.AddDefinition(5, OneColumn());
    struct Case {
        std::uint32_t owner;
        bool stale;
    } cases[] = {{3, true}, {4, true}, {5, false}, {6, true}, {7, false}};
    std::vector<CDataPageArray*> groups;
    for (const auto& c : cases) groups.push_back(reader.AddGroup(c.owner, {Row(1)}));
    ExcludeStaleGroups(reader);
    for (std::size_t i = 0; i < groups.size(); ++i)
        EXPECT_EQ(groups[i]->m_excluded != 0, cases[i].stale) << "owner page " << cases[i].owner;
}

// Pages 3 and 5 begin with byte 8 and page 4 with 2. Only the type-8 definitions are marked done,
// and only their groups are excluded.
TEST(DeletedTables, DefinitionsOfTypeEightAndTheirGroupsAreSetAside) {
    TempDir dir;
    std::vector<unsigned char> bytes(6 * 4096, 0);
    bytes[3 * 4096] = 8;
    bytes[4 * 4096] = 2;
    bytes[5 * 4096] = 8;
    WriteFileBytes(dir / "pages.bin", bytes);
    CFileEx file;
    file.Open(FromUtf8((dir / "pages.bin").string()));
    RecordingRepairer repairer;
    FakeReader reader(&repairer, &file);
    for (std::uint32_t page : {3u, 4u, 5u}) reader.AddDefinition(page, OneColumn());
    CDataPageArray* deleted = reader.AddGroup(3, {Row(1)});
    CDataPageArray* live = reader.AddGroup(4, {Row(1)});
    ExcludeDeletedTables(reader);
    EXPECT_TRUE(reader.IsDone(3));
    EXPECT_TRUE(deleted->m_excluded);
    EXPECT_FALSE(reader.IsDone(4));
    EXPECT_FALSE(live->m_excluded);
    EXPECT_TRUE(reader.IsDone(5));
    // After the pass only page 4 is left: 1 table + 1 row. Page 5 is done, so RecoverEmptyTables
    // finds nothing.
    EXPECT_EQ(RecoverUnlistedTables(reader, nullptr), 2) << "the live table with its row";
    EXPECT_EQ(RecoverEmptyTables(reader, nullptr), 0) << "nothing left";
}

// ---------------------------------------------------------------------------
// Temporary databases: need the database layer.

bool DatabaseLayerWorks() {
    // Probes by creating and closing a throwaway database. Any CException means the layer is
    // unusable, and the fixture below skips its tests.
    TempDir dir;
    try {
        CDaoDatabase db;
        db.Create(FromUtf8((dir / "probe.mdb").string()));
        db.Close();
        return true;
    } catch (const CException&) {
        return false;
    }
}

// Every temporary database file of the current temporary folder.
std::set<fs::path> TempDatabases() {
    std::set<fs::path> found;
    // Scans only the top level of the system temporary directory.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 only matches at the start, so this is a prefix test for "AOR".
        if (name.rfind("AOR", 0) == 0) found.insert(entry.path());
    }
    return found;
}

// Records the temporary database files before each test. Tests compare against this set afterwards
// to show their own temporary files were removed.
class TempDatabaseFiles : public testing::Test {
protected:
    void SetUp() override {
        // Skips before taking the snapshot, so skipped tests never touch the temporary folder.
        if (!DatabaseLayerWorks()) GTEST_SKIP() << "database layer cannot create a database yet";
        before = TempDatabases();
    }
    PrivateTempFolder temporary;
    std::set<fs::path> before;
};

TEST_F(TempDatabaseFiles, CatalogueReadBackThroughATemporaryDatabase) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    // A catalogue definition with a column that is not kept.
    CTableDesc catalogue = MakeTable({{0, u"Id", 4, 4}, {1, u"ParentId", 4, 4}, {2, u"Name", 10, 255}, {3, u"Type", 3, 2}});
    reader.AddDefinition(2, catalogue);
    auto row = [](std::int32_t id, std::u16string name, std::int16_t type) {
        return SourceRow{{0, Variant::FromInt32(id)}, {1, Variant::FromInt32(7)}, {2, Variant::FromText(std::move(name))},
                         {3, Variant::FromInt16(type)}};
    };
    // Rows: a normal entry; one with a large negative Id and type 1|0x80 = 129; one with no Type;
    // one with no Name.
    CDataPageArray* group = reader.AddGroup(2, {row(5, u"Customers", 1), row(-2147483000, u"MSysACEs", 1 | 0x80),
                                                {{0, Variant::FromInt32(9)}, {2, Variant::FromText(u"NoType")}},
                                                {{0, Variant::FromInt32(12)}, {3, Variant::FromInt16(5)}}});
    CSysObjArray objects;
    objects.push_back(Object(u"left over", 1, 1));
    // Three objects come back and the third is nameless, so the row without a Type yields no
    // object while the row without a Name does. The "left over" entry is replaced, not appended
    // to.
    ASSERT_EQ(RecoverCatalogue(reader, objects), 3);
    EXPECT_EQ(objects[0]->m_name, u"Customers");
    EXPECT_EQ(objects[0]->m_id, 5);
    EXPECT_EQ(objects[0]->m_type, 1);
    EXPECT_EQ(objects[1]->m_id, -2147483000) << "the Id is sign-extended";
    // 129 keeps only its low 7 bits, 129 & 0x7F = 1, so the flag bit is dropped.
    EXPECT_EQ(objects[1]->m_type, 1) << "only the low 7 bits of the type";
    EXPECT_EQ(objects[2]->m_name, u"") << "a missing name is the empty text";
    // The catalogue is reported under the temporary table name and its group and definition are
    // used up.
    EXPECT_EQ(repairer.Texts(kMsgReportTable), std::vector<std::u16string>{u"TempMSysObjects"});
    EXPECT_TRUE(reader.IsDone(2));
    EXPECT_TRUE(group->m_excluded);
    EXPECT_EQ(TempDatabases(), before) << "the temporary catalogue is deleted";
}

TEST_F(TempDatabaseFiles, CatalogueWithoutItsDefinitionUsesTheDefaultColumns) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    // No definition exists at page 2, so the rows are read with default columns by slot: 0 for Id,
    // 2 for Name, 3 for Type.
    reader.AddGroup(2, {SourceRow{{0, Variant::FromInt32(5)}, {2, Variant::FromText(u"T")}, {3, Variant::FromInt16(1)}}});
    CSysObjArray objects;
    ASSERT_EQ(RecoverCatalogue(reader, objects), 1);
    EXPECT_EQ(objects[0]->m_name, u"T");
    const auto cells = repairer.Texts(kMsgReportCell);
    ASSERT_GE(cells.size(), 4u);
    // The header lists exactly the default captions, then the row end.
    EXPECT_EQ(std::vector<std::u16string>(cells.begin(), cells.begin() + 4),
              (std::vector<std::u16string>{u"Id", u"Name", u"Type", u"\r\n"}));
    EXPECT_EQ(TempDatabases(), before);
}

// A readable catalogue definition that has lost one of Id, Name and Type
// (a damaged name) would yield no object at all; the default columns do.
TEST_F(TempDatabaseFiles, CatalogueDefinitionWithoutAKeptColumnGivesWayToTheDefault) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    // "Tyqe" is not recognised as Type. Losing one kept column makes the pass fall back to the
    // default columns, which still read slots 0, 2 and 3.
    reader.AddDefinition(2, MakeTable({{0, u"Id", 4, 4}, {2, u"Name", 10, 255}, {3, u"Tyqe", 3, 2}}));
    reader.AddGroup(2, {SourceRow{{0, Variant::FromInt32(5)}, {2, Variant::FromText(u"T")}, {3, Variant::FromInt16(1)}}});
    CSysObjArray objects;
    ASSERT_EQ(RecoverCatalogue(reader, objects), 1);
    EXPECT_EQ(objects[0]->m_name, u"T");
    EXPECT_EQ(objects[0]->m_type, 1);
    EXPECT_EQ(objects[0]->m_id, 5);
}

TEST_F(TempDatabaseFiles, SystemTableCopiesAreRegisteredAndKeepTheirColumns) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    reader.AddDefinition(
        9, MakeTable({{0, u"ccolumn", 4, 4}, {1, u"grbit", 4, 4}, {2, u"icolumn", 4, 4}, {3, u"szColumn", 10, 64},
                      {4, u"szObject", 10, 64}, {5, u"szReferencedColumn", 10, 64},
                      {6, u"szReferencedObject", 10, 64}, {7, u"szRelationship", 10, 64}}));
    // The single row sets only grbit and szRelationship; the other columns stay empty.
    reader.AddGroup(9, {SourceRow{{1, Variant::FromInt32(0)}, {7, Variant::FromText(u"R1")}}});
    CSysObjArray objects;
    objects.push_back(Object(u"MSysRelationships", 1, 9));
    // Page 10 has no definition, yet a copy is still made with the default query layout.
    objects.push_back(Object(u"MSysQueries", 1, 10));  // definition unreadable: the default one
    CMSysTableMap systemTables;
    // System tables are copied into the map, not reported as user tables, so the count is 0.
    EXPECT_EQ(RecoverCatalogueTables(reader, objects, systemTables, nullptr), 0);
    ASSERT_EQ(systemTables.size(), 2u);
    const CMSysTable& relations = systemTables.at(u"MSysRelationships");
    EXPECT_EQ(relations.m_tableName, u"TempMSysRelationships");
    EXPECT_EQ(systemTables.at(u"MSysQueries").m_tableName, u"TempMSysQueries");
    const auto cells = repairer.Texts(kMsgReportCell);
    // ccolumn and icolumn are not kept, so the copy's header starts at grbit.
    const std::vector<std::u16string> relationCaptions{u"grbit", u"szColumn", u"szObject", u"szReferencedColumn",
                                                       u"szReferencedObject", u"szRelationship", u"\r\n"};
    EXPECT_EQ(std::vector<std::u16string>(cells.begin(), cells.begin() + relationCaptions.size()), relationCaptions);
    // Each copy must exist as a database holding just its named table. The test deletes the files
    // itself because the fixture only compares against "AOR" names.
    for (const auto& [name, copy] : systemTables) {
        const fs::path path(ToUtf8(copy.m_path));
        EXPECT_TRUE(fs::exists(path)) << ToUtf8(name);
        CDaoDatabase db;
        db.Open(copy.m_path);
        EXPECT_EQ(db.GetTableNames(), std::vector<std::u16string>{copy.m_tableName});
        db.Close();
        fs::remove(path);
    }
    EXPECT_TRUE(reader.IsDone(9));
}

TEST_F(TempDatabaseFiles, FailedCopyLeavesNoFileAndStillUsesUpTheDefinition) {
    RecordingRepairer repairer;
    FakeReader reader(&repairer);
    reader.AddDefinition(9, OneColumn());
    CDataPageArray* group = reader.AddGroup(9, {Row(1)});
    // The definition is marked done beforehand. The copy is expected to return false, remove any
    // file it started and still exclude the group.
    reader.Pages().MarkTableDefDone(reader.PageOffset(9));
    std::u16string path, table;
    EXPECT_FALSE(CopySystemTable(reader, *Object(u"MSysQueries", 1, 9), reader.PageOffset(9), ListQueryColumns(),
                                 DefaultQueryTableDef(), path, table));
    // path is checked even after failure, so the call must leave it naming no existing file.
    EXPECT_FALSE(fs::exists(fs::path(ToUtf8(path))));
    EXPECT_TRUE(group->m_excluded);
    EXPECT_EQ(TempDatabases(), before);
}

}  // namespace
