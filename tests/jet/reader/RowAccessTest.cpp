#include <gtest/gtest.h>

#include "engine/core/EngineTexts.h"
#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"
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
    std::vector<std::u16string> recovered;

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
    std::int32_t RecoverTable(CTableDesc& table, const std::u16string& name, CDataPageArray* group,
                              CDaoDatabase*) override {
        recovered.push_back(name);
        return 1 + this->ReadRows(table, group, nullptr);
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
const std::vector<std::u16string>& Recovered(CMDBFile& reader) {
    if (reader.JetVersion() == 3) return static_cast<Recording<CMDBJ3File>&>(reader).recovered;
    return static_cast<Recording<CMDBJ4File>&>(reader).recovered;
}

Bytes Filled(std::size_t size, std::uint8_t first, std::uint8_t rest) {
    Bytes b(size, rest);
    if (size) b[0] = first;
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
    // An entry that starts below the next one's start makes a negative row.
    PagedFile f(v, 2);
    Bytes p = MakeDataPage(v, 2, {Filled(10, 1, 1), Filled(10, 2, 2)});
    const unsigned h = DataHeaderOf(v);
    Put16(p, h, PageSizeOf(v) - 30);  // row 0 starts below row 1
    f.Place(1, p);
    Source bad(f.bytes);
    Bytes row;
    EXPECT_FALSE(bad.Reader(v).ReadRowBytes(bad.Reader(v).PageOffset(1), 1, row));
    EXPECT_TRUE(bad.Reader(v).ReadRowBytes(bad.Reader(v).PageOffset(1), 0, row));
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
    EXPECT_EQ(reader->RecoverTableAt(def, u"First", group, nullptr), 1 + 4);
    EXPECT_EQ(reader->Pages().IsTableDefDone(def), 1);
    EXPECT_EQ(reader->RecoverTableAt(def, u"Again", group, nullptr), 0);
    EXPECT_EQ(reader->RecoverTableAt(reader->PageOffset(5), u"Nothing", nullptr, nullptr), 0);
    EXPECT_EQ(Recovered(*reader), std::vector<std::u16string>{u"First"});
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
