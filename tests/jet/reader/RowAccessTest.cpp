#include <gtest/gtest.h>

#include "engine/core/EngineTexts.h"
#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"
#include "engine/output/TableRecovery.h"
#include "tests/jet/reader/ReaderFixture.h"

using namespace jm;
using namespace jrtest;

namespace {

// A reader whose row-level slots record what the template hands them, so
// the page walks can be checked apart from the row decoder.
template <class Base>
class Recording : public Base {
public:
    using Base::Base;
    std::vector<Bytes> transferred;

    // A row starting 0xEE refuses to be stored; one starting 0xBA does not fit.
    bool TransferRow(const CTableDesc&, const std::vector<std::uint8_t>& row, CRowSink*) override {
        transferred.push_back(row);
        return row.empty() || row[0] != 0xEE;
    }
    bool RowFitsTableDef(const CTableDesc&, const std::vector<std::uint8_t>& row) override {
        return row.empty() || row[0] != 0xBA;
    }
    // The row's length stands for its variable column count.
    bool CountVarColumns(const std::vector<std::uint8_t>& row, unsigned& count) override {
        count = static_cast<unsigned>(row.size());
        return true;
    }
};

std::unique_ptr<CMDBFile> MakeRecording(int v, CRepairer* r, CFileEx* f) {
    if (v == 3) return std::make_unique<Recording<CMDBJ3File>>(r, f);
    return std::make_unique<Recording<CMDBJ4File>>(r, f);
}
const std::vector<Bytes>& Transferred(CMDBFile& reader) {
    if (reader.JetVersion() == 3) return static_cast<Recording<CMDBJ3File>&>(reader).transferred;
    return static_cast<Recording<CMDBJ4File>&>(reader).transferred;
}

// The first byte marks the row for the slots above; the second is zero, so
// that with the first it is a Jet 4 row's column count as it is a Jet 3 one.
Bytes Filled(std::size_t size, std::uint8_t first, std::uint8_t rest) {
    Bytes b(size, rest);
    if (size) b[0] = first;
    if (size > 1) b[1] = 0;
    return b;
}

// Pages 3 and 4 owned by the definition at page 2; the slot kinds seen in
// Access files: live, deleted (0xC000), moved-away pointer (0x4000 alone,
// four bytes of address then the old row's leftovers), moved row (0x8000).
struct GroupFile {
    PagedFile file;
    explicit GroupFile(int v) : file(v, 6) {
        TableDefLayout s;
        s.version = v;
        ColumnLayout c;
        c.name = u"Id";
        s.columns = {c};
        s.columnSlots = 0xFF;  // room for the column counts the marker bytes make
        file.Place(2, MakeTableDefPages(v, MakeTableDefStream(s), {2})[0]);
        file.Place(3, MakeDataPage(v, 2,
                                   {Filled(12, 0x01, 0x11), Filled(14, 0x02, 0x22), Filled(30, 0xBA, 0x33),
                                    Filled(16, 0x04, 0x44)},
                                   {0, 0xC000, 0x4000, 0x8000}));
        file.Place(4, MakeDataPage(v, 2, {Filled(9, 0xEE, 0x55), Filled(11, 0x06, 0x66)}));
    }
};

class RowAccessTest : public ::testing::TestWithParam<int> {
protected:
    int v = GetParam();
    GroupFile g{v};
    Source src{g.file.bytes, true};
    std::unique_ptr<CMDBFile> reader = MakeRecording(v, &src.repairer, &src.file);

    CDataPageArray* Group() {
        reader->ScanPages(0);
        return reader->Pages().FindPageGroup(reader->PageOffset(2));
    }
};

TEST_P(RowAccessTest, RowBytesRunToWhereThePreviousRowStarts) {
    const std::uint64_t page = reader->PageOffset(3);
    struct Case {
        unsigned row;
        bool ok;
        std::size_t size;
        std::uint16_t flags;
    } cases[] = {{0, true, 12, 0}, {1, true, 14, 0xC000}, {2, true, 30, 0x4000}, {3, true, 16, 0x8000}, {4, false, 0, 0}};
    for (const auto& c : cases) {
        Bytes row;
        CRowSlot slot;
        ASSERT_EQ(reader->ReadRowBytes(page, c.row, row, &slot), c.ok) << c.row;
        if (!c.ok) continue;
        EXPECT_EQ(row.size(), c.size) << c.row;
        EXPECT_EQ(slot.m_flags, c.flags) << c.row;
        EXPECT_EQ(slot.IsDeleted(), (c.flags & 0x4000) != 0) << c.row;
        EXPECT_EQ(slot.IsOverflowPointer(), c.flags == 0x4000) << c.row;
    }
    // An entry out of order (row 0 starting below row 1): row 1 runs to the
    // next row start above its own, here the page end, instead of being lost.
    PagedFile f(v, 2);
    Bytes p = MakeDataPage(v, 2, {Filled(10, 1, 1), Filled(10, 2, 2)});
    const unsigned h = DataHeaderOf(v);
    Put16(p, h, PageSizeOf(v) - 30);  // row 0 starts below row 1
    f.Place(1, p);
    Source bad(f.bytes);
    Bytes row;
    ASSERT_TRUE(bad.Reader(v).ReadRowBytes(bad.Reader(v).PageOffset(1), 1, row));
    EXPECT_EQ(row.size(), 20u);
    ASSERT_TRUE(bad.Reader(v).ReadRowBytes(bad.Reader(v).PageOffset(1), 0, row));
    EXPECT_EQ(row.size(), 30u) << "row 0 runs to the page end";
}

// A page on the page grid whose offset table fails the page test (one bad
// entry) still belongs to the definition it names: every other row is read.
TEST_P(RowAccessTest, ADamagedRowEntryCostsOnlyItsOwnRows) {
    GroupFile damaged(v);
    const unsigned h = DataHeaderOf(v), ps = PageSizeOf(v);
    Bytes page = MakeDataPage(v, 2, {Filled(12, 0x01, 0x11), Filled(14, 0x02, 0x22), Filled(16, 0x03, 0x33),
                                     Filled(18, 0x04, 0x44)});
    Put16(page, h + 2 * 1, ps - 4);  // row 1's entry now points above row 0's start
    damaged.file.Place(3, page);
    Source s(damaged.file.bytes, true);
    s.repairer.m_options.m_bRecoverDelRec = 0;
    auto r = MakeRecording(v, &s.repairer, &s.file);
    std::uint64_t owner = 0;
    ASSERT_FALSE(r->IsDataPage(r->PageOffset(3), owner)) << "the fixture must fail the page test";
    r->ScanPages(0);
    CDataPageArray* group = r->Pages().FindPageGroup(r->PageOffset(2));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->size(), 2u) << "the damaged page joins its owner's group";
    CTableDesc table;
    r->ReadRows(table, group, nullptr);
    std::vector<Bytes> rows = Transferred(*r);
    // Row 0 and row 3 come back whole; row 2, whose end was the bad entry,
    // is cut to the longest prefix that fits (all of it and row 1's bytes
    // fit this recording reader); row 1 itself is 4 bytes of row 0.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], Filled(12, 0x01, 0x11));
    EXPECT_EQ(rows.back(), Filled(11, 0x06, 0x66)) << "the second page is read after it";
    EXPECT_NE(std::find(rows.begin(), rows.end(), Filled(18, 0x04, 0x44)), rows.end());
    // The page a free page left at an odd offset does not join: only the
    // page grid is taken on place and owner alone.
    PagedFile shifted(v, 6);
    shifted.Place(2, MakeTableDefPages(v, MakeTableDefStream(TableDefLayout{v, 'N', {ColumnLayout{}}, {}, {}}), {2})[0]);
    shifted.PlaceAt(3 * ps + 100, page);
    Source odd(shifted.bytes);
    auto r2 = MakeRecording(v, &odd.repairer, &odd.file);
    r2->ScanPages(0);
    EXPECT_EQ(r2->Pages().FindPageGroup(r2->PageOffset(2)), nullptr);
    // A definition page damaged past the page test: the intact page naming
    // the same owner vouches for it, so the damaged page still joins; alone
    // (its owner named by no other page) it does not.
    for (const bool intactNeighbour : {true, false}) {
        GroupFile lost(v);
        lost.file.Place(3, page);
        if (!intactNeighbour) lost.file.Place(4, Bytes(ps, 0));
        lost.file.bytes[2 * ps + (v == 3 ? 8 + 12 : 8 + 32)] = 'X';  // the table type byte
        Source ls(lost.file.bytes, true);
        auto r3 = MakeRecording(v, &ls.repairer, &ls.file);
        ASSERT_EQ(r3->GetTableDefType(r3->PageOffset(2)), 0) << "the fixture's definition must fail the page test";
        r3->ScanPages(0);
        const CDataPageArray* found = r3->Pages().FindPageGroup(r3->PageOffset(2));
        if (!intactNeighbour) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(found->size(), 2u) << "the damaged page joins the group of its intact neighbour";
        EXPECT_EQ((*found)[0].m_offset, 3u * ps);
    }
}

// The owned-pages usage map of the definition says which of the owner's
// pages still belong to the table; the others hold rows the table gave up.
TEST_P(RowAccessTest, PagesOutsideTheUsageMapAreStaleWithoutDeletedRecordRecovery) {
    const unsigned ps = PageSizeOf(v);
    auto fileWithMap = [&](std::vector<std::uint8_t> bitmap, std::uint8_t mapType = 0) {
        PagedFile f(v, 8);
        TableDefLayout layout;
        layout.version = v;
        layout.columns = {ColumnLayout{}};
        Bytes stream = MakeTableDefStream(layout);
        Put32(stream, (v == 3 ? 12 : 32) + 15, (6u << 8) | 0u);  // map: row 0 of page 6
        f.Place(2, MakeTableDefPages(v, stream, {2})[0]);
        f.Place(3, MakeDataPage(v, 2, {Filled(10, 0x01, 0)}));
        f.Place(4, MakeDataPage(v, 2, {Filled(10, 0x02, 0)}));
        Bytes map{mapType, 0, 0, 0, 0};
        map.insert(map.end(), bitmap.begin(), bitmap.end());
        if (mapType == 1) {  // a reference map: one bitmap page, page 7
            map = {1, 7, 0, 0, 0};
            Bytes bits(ps, 0);
            bits[0] = 5;
            bits[1] = 1;
            for (std::size_t i = 0; i < bitmap.size(); ++i) bits[4 + i] = bitmap[i];
            f.Place(7, bits);
        }
        f.Place(6, MakeDataPage(v, 0, {map}));
        return f;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bitmap;
        std::uint8_t mapType;
        int recoverDeleted;
        std::vector<std::uint8_t> firstBytes;
    } cases[] = {
        {"inline map lists page 3", {0x08}, 0, 0, {0x01}},
        {"reference map lists page 4", {0x10}, 1, 0, {0x02}},
        {"with deleted records every page", {0x08}, 0, 1, {0x01, 0x02}},
        {"a map listing none of the pages decides nothing", {0x02}, 0, 0, {0x01, 0x02}},
        {"no map row", {}, 7, 0, {0x01, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PagedFile f = fileWithMap(c.bitmap, c.mapType);
        Source s(f.bytes);
        s.repairer.m_options.m_bRecoverDelRec = c.recoverDeleted;
        auto r = MakeRecording(v, &s.repairer, &s.file);
        r->ScanPages(0);
        CTableDesc table;
        ASSERT_TRUE(r->ReadTableDef(r->PageOffset(2), table));
        r->ReadRows(table, r->Pages().FindPageGroup(r->PageOffset(2)), nullptr);
        std::vector<std::uint8_t> first;
        for (const auto& row : Transferred(*r)) first.push_back(row[0]);
        EXPECT_EQ(first, c.firstBytes);
    }
}

TEST_P(RowAccessTest, ReadRowsSkipsPointerSlotsAndDeletedRowsWhenAsked) {
    struct Case {
        int recoverDeleted;
        std::vector<std::uint8_t> firstBytes;  // of the rows handed to TransferRow
        std::int32_t counted;
    } cases[] = {{1, {0x01, 0x02, 0x04, 0xEE, 0x06}, 4}, {0, {0x01, 0x04, 0xEE, 0x06}, 3}};
    for (const auto& c : cases) {
        GroupFile fresh(v);
        Source s(fresh.file.bytes, true);
        s.repairer.m_options.m_bRecoverDelRec = c.recoverDeleted;
        auto r = MakeRecording(v, &s.repairer, &s.file);
        r->ScanPages(0);
        CDataPageArray* group = r->Pages().FindPageGroup(r->PageOffset(2));
        ASSERT_NE(group, nullptr);
        CTableDesc table;
        EXPECT_EQ(r->ReadRows(table, group, nullptr), c.counted);
        std::vector<std::uint8_t> first;
        for (const auto& row : Transferred(*r)) first.push_back(row[0]);
        EXPECT_EQ(first, c.firstBytes) << "recover deleted " << c.recoverDeleted;
        EXPECT_EQ(group->m_excluded, 1);
        const auto lines = s.listener.Of(kMsgLogLine);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text, u"Add " + FromUtf8(std::to_string(c.counted)) + u" records.");
    }
}

TEST_P(RowAccessTest, ExcludedOrMissingGroupsTransferNothingAndStillReport) {
    CDataPageArray* group = Group();
    ASSERT_NE(group, nullptr);
    group->m_excluded = 1;
    CTableDesc table;
    EXPECT_EQ(reader->ReadRows(table, group, nullptr), 0);
    EXPECT_EQ(reader->ReadRows(table, nullptr, nullptr), 0);
    EXPECT_TRUE(Transferred(*reader).empty());
    const auto lines = src.listener.Of(kMsgLogLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, u"Add 0 records.");
}

TEST_P(RowAccessTest, AStopAnswerEndsTheWalkAndTheGroupIsExcluded) {
    CDataPageArray* group = Group();
    ASSERT_NE(group, nullptr);
    const std::size_t asked = src.listener.stopQuestions;
    src.listener.stop = [asked](std::size_t n) { return n > asked + 1; };  // the second page's question
    CTableDesc table;
    EXPECT_EQ(reader->ReadRows(table, group, nullptr), 3);  // live, deleted, moved of the first page
    EXPECT_EQ(group->m_excluded, 1);
}

TEST_P(RowAccessTest, PagesFitWhenEveryRealRowFits) {
    // The pointer slot's bytes start 0xBA: it would not fit, but it is no row.
    CDataPageArray* group = Group();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(reader->PagesFitTableDef(reader->PageOffset(2), group));
    EXPECT_FALSE(reader->PagesFitTableDef(reader->PageOffset(5), group)) << "no definition there";
    // A deleted row that does not fit spoils the match.
    GroupFile spoiled(v);
    spoiled.file.Place(4, MakeDataPage(v, 2, {Filled(9, 0x07, 0), Filled(11, 0xBA, 0)}, {0, 0xC000}));
    Source s(spoiled.file.bytes);
    auto r = MakeRecording(v, &s.repairer, &s.file);
    r->ScanPages(0);
    EXPECT_FALSE(r->PagesFitTableDef(r->PageOffset(2), r->Pages().FindPageGroup(r->PageOffset(2))));
    // A stop answer fails the test.
    src.listener.stop = [](std::size_t) { return true; };
    EXPECT_FALSE(reader->PagesFitTableDef(reader->PageOffset(2), group));
}

TEST_P(RowAccessTest, DefinitionsBuiltFromRowsHaveOneTextColumnPerVariableColumn) {
    CDataPageArray* group = Group();
    ASSERT_NE(group, nullptr);
    CTableDesc table;
    ASSERT_TRUE(reader->BuildTableDefFromRows(group, table));
    // Longest real row is 16 bytes; the 30-byte pointer slot does not count.
    ASSERT_EQ(table.m_columns.size(), 16u);
    for (std::size_t i = 0; i < table.m_columns.size(); ++i) {
        const CFieldDesc& c = *table.m_columns[i];
        EXPECT_EQ(c.m_type, 10);
        EXPECT_EQ(c.m_columnNumber, i);
        EXPECT_EQ(c.m_varIndex, i);
        EXPECT_EQ(c.m_fixed, 0);
        EXPECT_EQ(c.m_length, 255);
        EXPECT_EQ(c.m_name.rfind(u"Recovered_Field", 0), 0u);
    }
    EXPECT_TRUE(table.m_indexes.empty());
    // More than 255 is cut to 255; no rows give no definition.
    PagedFile f(v, 3);
    f.Place(1, MakeDataPage(v, 9, {Filled(400, 1, 1)}));
    Source s(f.bytes);
    auto r = MakeRecording(v, &s.repairer, &s.file);
    r->ScanPages(0);
    CTableDesc wide, none;
    ASSERT_TRUE(r->BuildTableDefFromRows(r->Pages().FindPageGroup(r->PageOffset(9)), wide));
    EXPECT_EQ(wide.m_columns.size(), 255u);
    EXPECT_FALSE(r->BuildTableDefFromRows(nullptr, none));
}

TEST_P(RowAccessTest, RecoverTableAtRecoversADefinitionOnce) {
    CDataPageArray* group = Group();
    ASSERT_NE(group, nullptr);
    const std::uint64_t def = reader->PageOffset(2);
    ASSERT_NE(reader->Pages().FindTableDef(def), nullptr);
    EXPECT_EQ(RecoverTableAt(*reader, def, u"First", group, nullptr), 1 + 4);
    const std::size_t rowsRead = Transferred(*reader).size();
    EXPECT_EQ(reader->Pages().IsTableDefDone(def), 1);
    EXPECT_EQ(RecoverTableAt(*reader, def, u"Again", group, nullptr), 0);
    EXPECT_EQ(RecoverTableAt(*reader, reader->PageOffset(5), u"Nothing", nullptr, nullptr), 0);
    EXPECT_EQ(Transferred(*reader).size(), rowsRead);  // the later calls read no rows
}

INSTANTIATE_TEST_SUITE_P(BothVersions, RowAccessTest, ::testing::Values(3, 4));

// Real files: pointer slots left by moved rows never reach the row decoder,
// every other slot does (deleted rows included when asked).
TEST(RowAccessCorpusTest, PointerSlotsOfRealFilesAreNeverTransferred) {
    const auto files = jmtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::size_t pointers = 0, rows = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = jmtest::ReadFileBytes(path);
        const int v = bytes.size() > 0x14 && bytes[0x14] == 0 ? 3 : 4;
        Source src(path);
        auto reader = MakeRecording(v, &src.repairer, &src.file);
        reader->ScanPages(0);
        std::size_t expected = 0;
        std::vector<Bytes> pointerRows;
        for (const auto& [owner, group] : reader->Pages().Groups()) {
            for (const auto& page : *group) {
                const unsigned count = reader->ReadRowCount(page->m_offset);
                for (unsigned i = 0; i < count; ++i) {
                    Bytes row;
                    CRowSlot slot;
                    if (!reader->ReadRowBytes(page->m_offset, i, row, &slot)) continue;
                    if (slot.IsOverflowPointer()) pointerRows.push_back(row);
                    else ++expected;
                }
            }
            CTableDesc table;
            reader->ReadRows(table, group.get(), nullptr);
        }
        EXPECT_EQ(Transferred(*reader).size(), expected);
        for (const auto& p : pointerRows) {
            EXPECT_EQ(std::count(Transferred(*reader).begin(), Transferred(*reader).end(), p), 0);
        }
        pointers += pointerRows.size();
        rows += expected;
    }
    std::printf("%zu row slots transferred, %zu pointer slots kept out\n", rows, pointers);
}

}  // namespace
