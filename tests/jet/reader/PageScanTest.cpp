#include <gtest/gtest.h>

#include <random>

#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"

#include "tests/jet/reader/ReaderFixture.h"

using namespace jm;
using namespace jrtest;

namespace {

Bytes Row(std::size_t size, std::uint8_t fill) { return Bytes(size, fill); }

// --- data pages -----------------------------------------------------------

struct DataCase {
    const char* what;
    std::function<Bytes(int version)> page;
    bool recognised;
};

Bytes ThreeRows(int v) { return MakeDataPage(v, 7, {Row(20, 0xA1), Row(30, 0xA2), Row(5, 0xA3)}); }

Bytes FullPage(int v, int extraRows) {
    const unsigned most = (PageSizeOf(v) - DataHeaderOf(v)) / 2;
    Bytes page = MakeDataPage(v, 7, std::vector<Bytes>(most));  // empty rows: every entry points at the page end
    if (extraRows) Put16(page, DataHeaderOf(v) - 2, most + extraRows);
    return page;
}

const DataCase kDataCases[] = {
    {"three rows", ThreeRows, true},
    {"free space one too high", [](int v) { return MakeDataPage(v, 7, {Row(20, 1), Row(30, 2)}, {}, +1); }, false},
    {"free space one too low", [](int v) { return MakeDataPage(v, 7, {Row(20, 1), Row(30, 2)}, {}, -1); }, false},
    {"most rows a page holds", [](int v) { return FullPage(v, 0); }, true},
    {"one row more than a page holds", [](int v) { return FullPage(v, 1); }, false},
    {"no rows", [](int v) { return MakeDataPage(v, 7, {}); }, false},
    {"rows out of order",
     [](int v) {
         Bytes p = MakeDataPage(v, 7, {Row(10, 1), Row(10, 2)});
         const unsigned h = DataHeaderOf(v);
         Put16(p, h, 100);      // row 0 at 100
         Put16(p, h + 2, 150);  // row 1 above it
         Put16(p, 2, 150 - h - 4);
         return p;
     },
     false},
    {"row entry past the page end",
     [](int v) {
         Bytes p = MakeDataPage(v, 7, {Row(10, 1), Row(10, 2)});
         Put16(p, DataHeaderOf(v), PageSizeOf(v) + 1);
         return p;
     },
     false},
    {"entry inside the offset table",
     [](int v) {
         Bytes p = MakeDataPage(v, 7, {Row(10, 1)});
         const unsigned h = DataHeaderOf(v);
         Put16(p, h, h + 1);
         Put16(p, 2, 1 - 2);
         return p;
     },
     false},
    {"deleted and moved flags do not matter",
     [](int v) { return MakeDataPage(v, 7, {Row(20, 1), Row(30, 2), Row(9, 3)}, {0xC000, 0x4000, 0x8000}); }, true},
    {"definition page type", [](int v) { Bytes p = ThreeRows(v); p[0] = 2; return p; }, false},
};

class DataPageTest : public ::testing::TestWithParam<int> {};

TEST_P(DataPageTest, RecognisesOnlyConsistentDataPages) {
    const int v = GetParam();
    for (const auto& c : kDataCases) {
        PagedFile f(v, 4);
        f.Place(1, c.page(v));
        Source src(f.bytes);
        CMDBFile& reader = src.Reader(v);
        std::uint64_t owner = 0;
        EXPECT_EQ(reader.IsDataPage(reader.PageOffset(1), owner), c.recognised) << c.what;
        if (c.recognised) {
            EXPECT_EQ(owner, 7u * PageSizeOf(v)) << c.what;
        }
    }
}

TEST_P(DataPageTest, ScanFindsPagesAtAnyOffsetAndGroupsThemByOwner) {
    const int v = GetParam();
    const unsigned ps = PageSizeOf(v);
    PagedFile f(v, 8);
    f.Place(1, MakeDataPage(v, 5, {Row(40, 0x11)}));
    f.PlaceAt(2 * ps + 17, MakeDataPage(v, 5, {Row(12, 0x22), Row(8, 0x23)}));  // not on a page boundary
    f.Place(4, MakeDataPage(v, kLongValueOwner, {Row(60, 0x33)}));
    f.Place(6, MakeDataPage(v, 9, {Row(6, 0x44)}));
    Source src(f.bytes);
    CMDBFile& reader = src.Reader(v);
    EXPECT_EQ(reader.ScanPages(0), 4);
    const CPageManager& pm = reader.Pages();
    ASSERT_EQ(pm.Groups().size(), 3u);
    const CDataPageArray* owned = pm.FindPageGroup(reader.PageOffset(5));
    ASSERT_NE(owned, nullptr);
    ASSERT_EQ(owned->size(), 2u);
    EXPECT_EQ((*owned)[0].m_offset, 1u * ps);
    EXPECT_EQ((*owned)[1].m_offset, 2u * ps + 17);
    EXPECT_EQ(owned->m_excluded, 0);
    const CDataPageArray* lval = pm.FindPageGroup(reader.PageOffset(kLongValueOwner));
    ASSERT_NE(lval, nullptr);
    EXPECT_EQ(lval->size(), 1u);
    EXPECT_TRUE(pm.TableDefs().empty());
}

INSTANTIATE_TEST_SUITE_P(BothVersions, DataPageTest, ::testing::Values(3, 4));

// --- definition pages -----------------------------------------------------

ColumnLayout Fixed(std::uint16_t number, std::uint16_t offset, std::uint16_t length, std::uint8_t type = 4) {
    ColumnLayout c;
    c.type = type;
    c.number = number;
    c.fixedOffset = offset;
    c.length = length;
    c.name = u"F" + std::u16string(1, static_cast<char16_t>(u'0' + number % 10));
    return c;
}

ColumnLayout Variable(std::uint16_t number, std::uint16_t varIndex, std::uint16_t length = 100) {
    ColumnLayout c;
    c.type = 10;
    c.number = number;
    c.varIndex = varIndex;
    c.flags = 0x02;
    c.length = length;
    c.name = u"V" + std::u16string(1, static_cast<char16_t>(u'0' + number % 10));
    return c;
}

ColumnLayout Boolean(std::uint16_t number, std::uint16_t offset) {
    ColumnLayout c = Fixed(number, offset, 1, 1);
    c.fixedOffset = offset;
    return c;
}

TableDefLayout Basic(int v) {
    TableDefLayout s;
    s.version = v;
    s.columns = {Fixed(0, 0, 4), Variable(1, 0), Boolean(2, 0), Fixed(3, 4, 8, 8)};
    s.physical = {IndexLayout{{{0, 1}}, 0x01}};
    s.logical = {LogicalLayout{0, 1, u"PrimaryKey"}};
    return s;
}

struct DefCase {
    const char* what;
    std::function<TableDefLayout(int)> layout;
    int expected;  // 'N', 'S' or 0
    std::uint8_t pageType = 2;
    std::function<void(Bytes& stream)> spoil = [](Bytes&) {};
    int onlyVersion = 0;
};

const DefCase kDefCases[] = {
    {"plain user table", Basic, 'N'},
    {"system table", [](int v) { auto s = Basic(v); s.tableType = 'S'; return s; }, 'S'},
    {"deleted table's page type 8", Basic, 'N', 8},
    {"index page type", Basic, 0, 4},
    {"unknown table type", [](int v) { auto s = Basic(v); s.tableType = 'X'; return s; }, 0},
    {"definition length below the header", Basic, 0, 2, [](Bytes& s) { Put32(s, 0, 20); }},
    {"no columns", [](int v) { auto s = Basic(v); s.columnCount = 0; return s; }, 0},
    {"256 columns",
     [](int v) {
         auto s = Basic(v);
         s.columnCount = 256;
         s.columnSlots = 300;
         return s;
     },
     0},
    {"no column slots", [](int v) { auto s = Basic(v); s.columnSlots = 0; return s; }, 0},
    {"more columns than slots", [](int v) { auto s = Basic(v); s.columnSlots = 3; return s; }, 0},
    {"more variable columns than slots", [](int v) { auto s = Basic(v); s.varCount = 5; return s; }, 0},
    // Real tables have these (a foreign key adds a logical entry; indexes on
    // each column and on both together make three for two columns).
    {"more logical indexes than columns",
     [](int v) {
         auto s = Basic(v);
         s.columns = {Fixed(0, 0, 4), Fixed(1, 4, 4)};
         s.physical = {IndexLayout{{{0, 1}}, 0x01}, IndexLayout{{{1, 1}}, 0}};
         s.logical = {LogicalLayout{0, 1, u"PK"}, LogicalLayout{1, 2, u"FK1"}, LogicalLayout{0, 2, u"FK2"}};
         return s;
     },
     'N'},
    {"more physical indexes than columns",
     [](int v) {
         auto s = Basic(v);
         s.columns = {Fixed(0, 0, 4), Fixed(1, 4, 4)};
         s.physical = {IndexLayout{{{0, 1}}, 0}, IndexLayout{{{1, 1}}, 0}, IndexLayout{{{0, 1}, {1, 1}}, 0}};
         s.logical = {};
         return s;
     },
     'N'},
    {"256 logical indexes", [](int v) { auto s = Basic(v); s.logicalCount = 256; return s; }, 0},
    {"256 physical indexes",
     [](int v) {
         auto s = Basic(v);
         s.physicalCount = 256;
         return s;
     },
     0},
    {"column blocks past the page end pass untested",
     [](int v) {
         TableDefLayout s;
         s.version = v;
         s.columnCount = 255;
         s.columnSlots = 255;
         s.physicalCount = 252;
         s.columns = {Fixed(0, 0, 4, 99)};  // never looked at
         return s;
     },
     'N', 2, [](Bytes&) {}, 3},
    {"overlapping fixed columns",
     [](int v) { auto s = Basic(v); s.columns = {Fixed(0, 0, 4), Fixed(1, 2, 4)}; return s; }, 0},
    {"fixed columns that touch", [](int v) { auto s = Basic(v); s.columns = {Fixed(0, 0, 4), Fixed(1, 4, 4)}; return s; },
     'N'},
    {"boolean at an occupied offset",
     [](int v) { auto s = Basic(v); s.columns = {Fixed(0, 0, 4), Boolean(1, 2)}; return s; }, 'N'},
    {"zero-length fixed column inside another",
     [](int v) { auto s = Basic(v); s.columns = {Fixed(0, 0, 4), Fixed(1, 2, 0)}; return s; }, 'N'},
    {"repeated column number",
     [](int v) { auto s = Basic(v); s.columns = {Fixed(0, 0, 4), Fixed(0, 4, 4)}; return s; }, 0},
    {"repeated variable index",
     [](int v) { auto s = Basic(v); s.columns = {Variable(0, 0), Variable(1, 0)}; return s; }, 0},
    {"unknown column type 13",
     [](int v) { auto s = Basic(v); s.columns[1].type = 13; return s; }, 0},
    {"column type 0", [](int v) { auto s = Basic(v); s.columns[1].type = 0; return s; }, 0},
    {"column type 23", [](int v) { auto s = Basic(v); s.columns[1].type = 23; return s; }, 'N'},
};

class TableDefPageTest : public ::testing::TestWithParam<int> {};

TEST_P(TableDefPageTest, RecognisesOnlyPlausibleDefinitionPages) {
    const int v = GetParam();
    for (const auto& c : kDefCases) {
        if (c.onlyVersion && c.onlyVersion != v) continue;
        Bytes stream = MakeTableDefStream(c.layout(v));
        c.spoil(stream);
        PagedFile f(v, 4);
        f.Place(2, MakeTableDefPages(v, stream, {2}, 0, c.pageType)[0]);
        Source src(f.bytes);
        CMDBFile& reader = src.Reader(v);
        EXPECT_EQ(reader.GetTableDefType(reader.PageOffset(2)), c.expected) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(BothVersions, TableDefPageTest, ::testing::Values(3, 4));

// --- the scan itself --------------------------------------------------------

// Random bytes with a few real pages planted in them.
Bytes MixedFile(int v, std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    PagedFile f(v, 0);
    f.bytes = std::move(bytes);
    const unsigned ps = PageSizeOf(v);
    f.PlaceAt(3 * ps + 5, MakeDataPage(v, 2, {Row(30, 1), Row(17, 2)}));
    f.PlaceAt(70000, MakeTableDefPages(v, MakeTableDefStream(Basic(v)), {2})[0]);  // across a cache block end
    f.PlaceAt(size - ps, MakeDataPage(v, 2, {Row(9, 3)}));
    return f.bytes;
}

std::vector<std::uint64_t> Offsets(const CPageManager& pm) {
    std::vector<std::uint64_t> out;
    for (const auto& page : pm.TableDefs()) out.push_back(page->m_offset);
    for (const auto& [owner, group] : pm.Groups()) {
        out.push_back(owner);
        for (const auto& page : *group) out.push_back(page->m_offset);
    }
    return out;
}

TEST(PageScanTest, ScanWithAListenerFindsWhatTheSilentScanFinds) {
    for (int v : {3, 4}) {
        const Bytes bytes = MixedFile(v, 300000, 42u + v);
        Source silent(bytes);
        Source talking(bytes, true);
        const auto n = silent.Reader(v).ScanPages(0);
        EXPECT_EQ(talking.Reader(v).ScanPages(0), n);
        EXPECT_EQ(Offsets(silent.Reader(v).Pages()), Offsets(talking.Reader(v).Pages()));
        // One stop question before the first offset and one per 64 KiB after it.
        EXPECT_EQ(talking.listener.stopQuestions, (bytes.size() + 65535) / 65536);
        const std::uint64_t ps = PageSizeOf(v);
        const CPageManager& pm = silent.Reader(v).Pages();
        ASSERT_NE(pm.FindPageGroup(2 * ps), nullptr) << v;
        EXPECT_EQ(pm.FindPageGroup(2 * ps)->size(), 2u);
        EXPECT_NE(pm.FindTableDef(70000), nullptr) << v;
    }
}

TEST(PageScanTest, ProgressRunsFromTheBaseOverAThirdAndTheStopAnswerEndsTheScan) {
    struct Case {
        int base;
        std::size_t stopAt;  // 0 = never
        std::int32_t pagesFound;  // before the stop
    } cases[] = {{0, 0, 0}, {33, 0, 0}, {33, 1, 0}, {33, 2, 1}};
    const Bytes bytes = MixedFile(4, 200000, 7);
    for (const auto& c : cases) {
        Source src(bytes, true);
        src.listener.stop = [&](std::size_t asked) { return c.stopAt && asked >= c.stopAt; };
        src.Reader(4).ScanPages(c.base);
        const auto progress = src.listener.Of(kMsgProgress);
        if (c.stopAt) {
            EXPECT_EQ(src.listener.stopQuestions, c.stopAt);
            // Stopped before the first offset, or at 64 KiB: the data page
            // at 3 pages + 5 lies before it, the definition at 70000 after.
            EXPECT_EQ(src.Reader(4).Pages().PageCount(), c.pagesFound) << c.stopAt;
            EXPECT_EQ(src.Reader(4).Pages().FindTableDef(70000), nullptr);
        } else {
            ASSERT_GE(progress.size(), 30u);
            EXPECT_EQ(progress.front().byte, c.base + 1) << "first report after three percent";
            EXPECT_LE(progress.back().byte, c.base + 33);
            EXPECT_GE(progress.back().byte, c.base + 32);
            for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].byte, progress[i - 1].byte);
        }
    }
}

// Bytes added or lost before the first page move every page; page numbers
// stored in the file must still lead to the right pages.
TEST(PageScanTest, AFileMovedAsAWholeIsReadThroughItsBaseShift) {
    for (int v : {3, 4}) {
        const unsigned ps = PageSizeOf(v);
        PagedFile f(v, 6);
        auto catalogue = Basic(v);
        catalogue.tableType = 'S';
        f.Place(2, MakeTableDefPages(v, MakeTableDefStream(catalogue), {2})[0]);
        f.Place(3, MakeDataPage(v, 2, {Row(20, 1)}));
        f.Place(4, MakeDataPage(v, 2, {Row(30, 2), Row(10, 3)}));
        f.Place(5, MakeDataPage(v, 2, {Row(12, 4)}));
        // Whole pages before the first page as well: a prefix of any length.
        const std::int64_t page = ps;
        for (std::int64_t delta : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{-300}, 3 * page + 1000, 5 * page}) {
            SCOPED_TRACE(testing::Message() << "version " << v << " moved by " << delta);
            Bytes moved;
            if (delta >= 0) {
                moved.assign(static_cast<std::size_t>(delta), 0x55);
                moved.insert(moved.end(), f.bytes.begin(), f.bytes.end());
            } else {
                moved.assign(f.bytes.begin() + static_cast<std::ptrdiff_t>(-delta), f.bytes.end());
            }
            Source src(moved);
            CMDBFile& reader = src.Reader(v);
            reader.ScanPages(0);
            EXPECT_EQ(reader.BaseShift(), delta);
            EXPECT_EQ(reader.PageOffset(2), static_cast<std::uint64_t>(2 * static_cast<std::int64_t>(ps) + delta));
            EXPECT_NE(reader.Pages().FindTableDef(reader.PageOffset(2)), nullptr);
            const CDataPageArray* group = reader.Pages().FindPageGroup(reader.PageOffset(2));
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->size(), 3u);
        }
    }
}

// A file that lost its catalogue definition still finds most owners where
// they are; whole pages of distance that happen to put another system
// table's definition at page 2 and find more owners do not move it.
TEST(PageScanTest, ALostCatalogueDefinitionDoesNotMoveTheFile) {
    for (int v : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "version " << v);
        PagedFile f(v, 9);
        auto system = Basic(v);
        system.tableType = 'S';
        f.Place(3, MakeTableDefPages(v, MakeTableDefStream(system), {3})[0]);
        f.Place(4, MakeTableDefPages(v, MakeTableDefStream(Basic(v)), {4})[0]);
        f.Place(5, MakeTableDefPages(v, MakeTableDefStream(Basic(v)), {5})[0]);
        // Rows of the lost catalogue (page 2) and of the tables at 3 and 4:
        // one page further on, every owner would be a definition.
        f.Place(6, MakeDataPage(v, 2, {Row(20, 1)}));
        f.Place(7, MakeDataPage(v, 3, {Row(20, 2)}));
        f.Place(8, MakeDataPage(v, 4, {Row(20, 3)}));
        Source src(f.bytes);
        CMDBFile& reader = src.Reader(v);
        reader.ScanPages(0);
        EXPECT_EQ(reader.BaseShift(), 0);
        EXPECT_NE(reader.Pages().FindPageGroup(reader.PageOffset(3)), nullptr);
    }
}

TEST(PageScanTest, RescanStartsFromNothing) {
    Source src(MixedFile(3, 100000, 3));
    const auto first = src.Reader(3).ScanPages(0);
    EXPECT_GT(first, 0);
    EXPECT_EQ(src.Reader(3).ScanPages(0), first);
    EXPECT_EQ(src.Reader(3).Pages().PageCount(), first);
}

// --- version choice -----------------------------------------------------------

TEST(SelectReaderTest, PageCountsDecideThenTheCatalogueThenTheHeader) {
    auto j3Catalogue = [] {
        auto s = Basic(3);
        s.tableType = 'S';
        return MakeTableDefPages(3, MakeTableDefStream(s), {2})[0];
    };
    auto j4Catalogue = [] {
        auto s = Basic(4);
        s.tableType = 'S';
        return MakeTableDefPages(4, MakeTableDefStream(s), {2})[0];
    };
    struct Case {
        const char* what;
        std::function<Bytes()> file;
        int expected;
    } cases[] = {
        {"empty file", [] { return Bytes{}; }, 4},
        {"header too short", [] { return Bytes(20, 0); }, 4},
        {"no pages, Jet 3 header", [] { return Bytes(4096, 0); }, 3},
        {"no pages, Jet 4 header",
         [] {
             Bytes b(4096, 0);
             b[20] = 1;
             return b;
         },
         4},
        {"no pages, byte 0 set",
         [] {
             Bytes b(4096, 0);
             b[0] = 5;
             return b;
         },
         4},
        {"Jet 3 pages outnumber a Jet 4 header",
         [] {
             PagedFile f(3, 8);
             f.bytes[20] = 1;
             for (std::uint32_t p : {3u, 4u, 5u}) f.Place(p, MakeDataPage(3, 2, {Row(10, 1)}));
             return f.bytes;
         },
         3},
        {"Jet 4 pages outnumber a Jet 3 header",
         [] {
             PagedFile f(4, 6);
             for (std::uint32_t p : {3u, 4u}) f.Place(p, MakeDataPage(4, 2, {Row(10, 1)}));
             return f.bytes;
         },
         4},
        {"tie, only Jet 3 sees the catalogue",
         [&] {
             PagedFile f(4, 5);
             f.bytes[20] = 1;
             f.PlaceAt(2 * 2048, j3Catalogue());
             f.PlaceAt(3 * 4096, MakeDataPage(4, 2, {Row(10, 1)}));
             return f.bytes;
         },
         3},
        {"tie, only Jet 4 sees the catalogue",
         [&] {
             PagedFile f(4, 5);
             f.Place(2, j4Catalogue());
             f.PlaceAt(6 * 2048, MakeDataPage(3, 2, {Row(10, 1)}));
             return f.bytes;
         },
         4},
    };
    for (const auto& c : cases) {
        Source src(c.file());
        src.j3->ScanPages(0);
        src.j4->ScanPages(33);
        if (std::string(c.what).rfind("tie", 0) == 0) {
            ASSERT_EQ(src.j3->Pages().PageCount(), src.j4->Pages().PageCount()) << c.what;
        }
        EXPECT_EQ(SelectReader(src.j3.get(), src.j4.get())->JetVersion(), c.expected) << c.what;
    }
}

// --- damaged input --------------------------------------------------------------

TEST(BadInputTest, TinyAndRandomFilesScanWithoutFault) {
    std::mt19937 gen(99);
    Bytes random(1 << 20);
    for (auto& b : random) b = static_cast<std::uint8_t>(gen());
    // Random bytes biased to the page type bytes, so many offsets get deep into the tests.
    Bytes biased(1 << 19);
    for (auto& b : biased) b = static_cast<std::uint8_t>(gen() % 4 == 0 ? (gen() % 3 == 0 ? 1 : gen() % 2 ? 2 : 8) : gen() % 16);
    for (const Bytes& bytes : {Bytes{}, Bytes{1}, Bytes{2, 1, 0}, random, biased}) {
        Source src(bytes, true);
        for (int v : {3, 4}) {
            CMDBFile& reader = src.Reader(v);
            reader.ScanPages(v == 3 ? 0 : 33);
            EXPECT_EQ(src.listener.Of(kMsgProgress).empty(), bytes.empty());
            for (const auto& page : reader.Pages().TableDefs()) {
                CTableDesc table;
                reader.ReadTableDef(page->m_offset, table);
            }
        }
        EXPECT_NE(SelectReader(src.j3.get(), src.j4.get()), nullptr);
    }
}

// Every page looks like a page: definitions with random columns whose chains
// loop or run off the file, data pages owned by random pages whose rows are
// random bytes with every slot flag. Everything the reader offers runs over
// them and ends.
Bytes PlausibleButInconsistent(int v, unsigned seed) {
    std::mt19937 gen(seed);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(gen() % n); };
    const unsigned pages = 48;
    PagedFile f(v, pages);
    for (std::uint32_t p = 1; p < pages; ++p) {
        if (p % 2) {
            TableDefLayout s;
            s.version = v;
            s.tableType = pick(4) ? 'N' : 'S';
            const unsigned columns = 1 + pick(20);
            for (unsigned c = 0; c < columns; ++c) {
                ColumnLayout col;
                col.type = static_cast<std::uint8_t>(1 + pick(12));
                col.number = static_cast<std::uint16_t>(pick(4) ? c : pick(columns));
                col.flags = pick(2) ? 0x03 : 0x02;
                col.varIndex = static_cast<std::uint16_t>(pick(columns));
                col.fixedOffset = static_cast<std::uint16_t>(pick(64));
                col.length = static_cast<std::uint16_t>(pick(300));
                col.name = pick(5) ? u"c" + FromUtf8(std::to_string(c)) : u"";
                s.columns.push_back(col);
            }
            for (unsigned k = pick(4); k > 0; --k) s.physical.push_back(IndexLayout{{{0, 1}, {1, 0}}, 0x01});
            for (unsigned k = pick(4); k > 0; --k) {
                s.logical.push_back(LogicalLayout{pick(5), static_cast<std::uint8_t>(pick(3)), u"ix"});
            }
            Bytes stream = MakeTableDefStream(s);
            for (unsigned k = pick(8); k > 0; --k) stream[pick(static_cast<unsigned>(stream.size()))] = static_cast<std::uint8_t>(gen());
            const std::uint32_t next = pick(3) ? 0 : pick(pages + 8);  // self, loops, past the end
            f.Place(p, MakeTableDefPages(v, stream, {p}, next, pick(5) ? 2 : 8)[0]);
        } else {
            std::vector<Bytes> rows;
            std::vector<std::uint16_t> flags;
            const std::uint16_t kinds[] = {0, 0x4000, 0x8000, 0xC000};
            for (unsigned r = 1 + pick(12); r > 0; --r) {
                Bytes row(1 + pick(150));
                for (auto& b : row) b = static_cast<std::uint8_t>(pick(3) ? gen() : pick(4));
                rows.push_back(row);
                flags.push_back(kinds[pick(4)]);
            }
            f.Place(p, MakeDataPage(v, pick(pages + 4), rows, flags));
        }
    }
    return f.bytes;
}

class CountingSink : public CRowSink {
public:
    std::size_t records = 0, values = 0;
    void BeginRecord() override {}
    void SetValue(std::size_t, const Variant&) override { ++values; }
    void StoreRecord() override { ++records; }
};

TEST(BadInputTest, PlausibleButInconsistentPagesAreReadToTheEnd) {
    for (int v : {3, 4}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            Source src(PlausibleButInconsistent(v, seed), true);
            CMDBFile& reader = src.Reader(v);
            ASSERT_GT(reader.ScanPages(0), 0);
            CountingSink sink;
            std::vector<std::uint64_t> defs;
            for (const auto& page : reader.Pages().TableDefs()) defs.push_back(page->m_offset);
            for (const auto& [owner, group] : reader.Pages().Groups()) {
                for (std::uint64_t def : defs) reader.PagesFitTableDef(def, group.get());
                CTableDesc table;
                if (!reader.ReadTableDef(owner, table)) reader.BuildTableDefFromRows(group.get(), table);
                for (auto& column : table.m_columns) column->m_created = 1;
                reader.ReadRows(table, group.get(), &sink);
            }
            EXPECT_EQ(src.listener.Of(kMsgLogLine).size(), reader.Pages().Groups().size());
        }
    }
}

}  // namespace
