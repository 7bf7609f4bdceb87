// Damage that points everywhere must not make the work grow faster than the
// file: definition chains through every page, long-value chains shared by
// every row, many scattered groups next to many unused definitions. Each
// case is built at two sizes, the second twice the first, and the work
// (pages tested, bytes delivered, bytes read) may at most double with it.
#include "engine/db/Dao.h"
#include "engine/jet/JetRecords.h"
#include "engine/jet/LongValue.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"
#include "engine/repair/TableAssembly.h"
#include "tests/jet/reader/PageBuilders.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <algorithm>

using namespace jmrel;
using jrtest::Bytes;

namespace {

constexpr unsigned kPage = 4096;

// A Jet 4 row of one variable column holding value: the column count, the
// value, the end-of-data entry (its own position), the value's offset, the
// variable column count, the null mask.
Bytes VarRow(const Bytes& value) {
    // Sized once and filled in place: GCC 12 warns falsely about an insert
    // into a two-byte vector.
    const std::size_t eod = 2 + value.size();
    Bytes row(eod + 6, 0);
    jrtest::Put16(row, 0, 1);
    std::copy(value.begin(), value.end(), row.begin() + 2);
    jrtest::Put16(row, eod, static_cast<unsigned>(eod));
    jrtest::Put16(row, eod + 2, 2);
    jrtest::Put16(row, eod + 4, 1);
    row.push_back(0x01);
    return row;
}

jrtest::TableDefLayout OneColumn(std::uint8_t type, std::uint8_t flags, std::uint16_t length) {
    jrtest::TableDefLayout layout;
    layout.version = 4;
    jrtest::ColumnLayout column;
    column.type = type;
    column.flags = flags;
    column.length = length;
    column.name = u"Value";
    layout.columns.push_back(column);
    return layout;
}

// Sums what a reader delivers instead of storing it.
class CountingSink : public jm::CRowSink {
public:
    std::uint64_t records = 0, bytes = 0;
    void BeginRecord() override {}
    void SetValue(std::size_t, const jm::Variant& value) override {
        if (value.kind() == jm::Variant::Kind::Bytes) bytes += value.AsBytes().size();
        else if (value.kind() == jm::Variant::Kind::Text) bytes += 2 * value.AsText().size();
    }
    void StoreRecord() override { ++records; }
};

// Counts the page tests of the matching step.
class CountingReader : public jm::CMDBJ4File {
public:
    using CMDBJ4File::CMDBJ4File;
    std::uint64_t tests = 0, pagesTested = 0;
    bool PagesFitTableDef(std::uint64_t offset, jm::CDataPageArray* group) override {
        ++tests;
        pagesTested += group ? group->size() : 0;
        return CMDBJ4File::PagesFitTableDef(offset, group);
    }
};

// n definitions of one Long column far into the fixed area, and n groups of
// one page each whose row (a short variable value only) fits none of them:
// every pair is worth a test.
Bytes ScatteredGroupsAndDefinitions(unsigned n) {
    jrtest::PagedFile file(4, 3 + 2 * n);
    jrtest::TableDefLayout layout = OneColumn(4, 0x03, 4);
    layout.columns[0].fixedOffset = 200;
    const Bytes stream = jrtest::MakeTableDefStream(layout);
    for (unsigned i = 0; i < n; ++i) file.Place(3 + i, jrtest::MakeTableDefPages(4, stream, {3 + i})[0]);
    for (unsigned i = 0; i < n; ++i)
        file.Place(3 + n + i, jrtest::MakeDataPage(4, 0x00F00000u + i, {VarRow(Bytes(6, 'a'))}));
    return file.bytes;
}

// One long-value chain through n pages of about 4000 bytes each, and 4n
// rows whose OLE value all point at its start, declaring a length of 1 GB.
Bytes SharedLongValueChain(unsigned n) {
    const unsigned rowsPerPage = 32, dataPages = 4 * n / rowsPerPage;
    const unsigned firstLval = 4, firstData = firstLval + n;
    jrtest::PagedFile file(4, firstData + dataPages);
    file.Place(3, jrtest::MakeTableDefPages(4, jrtest::MakeTableDefStream(OneColumn(11, 0x02, 0)), {3})[0]);
    for (unsigned i = 0; i < n; ++i) {
        Bytes row(3900, static_cast<std::uint8_t>('a' + i % 26));
        const std::uint32_t next = i + 1 < n ? ((firstLval + i + 1) << 8) : 0;
        jrtest::Put32(row, 0, next);
        file.Place(firstLval + i, jrtest::MakeDataPage(4, jm::kLongValueOwner, {row}));
    }
    Bytes ref(12, 0);
    jrtest::Put32(ref, 0, 0x3FFFFFFF);  // chain kind, longest length
    jrtest::Put32(ref, 4, firstLval << 8);
    for (unsigned p = 0; p < dataPages; ++p)
        file.Place(firstData + p, jrtest::MakeDataPage(4, 3, std::vector<Bytes>(rowsPerPage, VarRow(ref))));
    return file.bytes;
}

// Every page a definition whose chain runs on through the following pages.
Bytes DefinitionChainsThroughEverything(unsigned n) {
    jrtest::PagedFile file(4, 3 + n);
    const Bytes stream = jrtest::MakeTableDefStream(OneColumn(4, 0x03, 4));
    for (unsigned i = 0; i < n; ++i) {
        Bytes page = jrtest::MakeTableDefPages(4, stream, {3 + i})[0];
        jrtest::Put32(page, 4, 3 + (i + 1) % n);  // next: the following page, the last back to the first
        file.Place(3 + i, page);
    }
    return file.bytes;
}

struct Source {
    jmtest::TempDir dir;
    jm::CRepairer repairer;
    jm::CFileEx file;
    fs::path path;
    explicit Source(const Bytes& bytes) : path(jrtest::WriteTemp(dir, "source.mdb", bytes)) {
        file.Open(U16(path));
    }
};

void ExpectLinear(double small, double large, const char* what) {
    ::testing::Test::RecordProperty(std::string(what) + " (first size)", std::to_string(small));
    ::testing::Test::RecordProperty(std::string(what) + " (twice the size)", std::to_string(large));
    ASSERT_GT(small, 0) << what;
    EXPECT_LE(large / small, 2.5) << what << ": " << small << " at the first size, " << large << " at twice the size";
}

TEST(BoundedWork, MatchingScatteredGroupsToDefinitionsGrowsWithTheFile) {
    double tests[2], pages[2];
    int k = 0;
    for (unsigned n : {96u, 192u}) {
        Source source(ScatteredGroupsAndDefinitions(n));
        CountingReader reader(&source.repairer, &source.file);
        reader.ScanPages(0);
        ASSERT_EQ(reader.Pages().TableDefs().size(), n);
        ASSERT_EQ(reader.Pages().Groups().size(), n);
        jm::CDaoDatabase output;
        output.Create(U16(source.dir / "out.mdb"), jm::dbLangGeneral, jm::dbVersion40);
        EXPECT_EQ(jm::MatchOrphanGroups(reader, &output), 0);
        tests[k] = static_cast<double>(reader.tests);
        pages[k] = static_cast<double>(reader.pagesTested);
        ++k;
    }
    ExpectLinear(tests[0], tests[1], "definition tests");
    ExpectLinear(pages[0], pages[1], "pages tested");
}

TEST(BoundedWork, SmallFilesStillTestEveryGroupAgainstEveryDefinition) {
    // Below the budget's floor nothing is left out: 20 x 20 pairs.
    Source source(ScatteredGroupsAndDefinitions(20));
    CountingReader reader(&source.repairer, &source.file);
    reader.ScanPages(0);
    jm::CDaoDatabase output;
    output.Create(U16(source.dir / "out.mdb"), jm::dbLangGeneral, jm::dbVersion40);
    jm::MatchOrphanGroups(reader, &output);
    EXPECT_EQ(reader.tests, 400u);
}

TEST(BoundedWork, LongValueChainSharedByEveryRowGrowsWithTheFile) {
    double delivered[2];
    int k = 0;
    for (unsigned n : {128u, 256u}) {
        Source source(SharedLongValueChain(n));
        jm::CMDBJ4File reader(&source.repairer, &source.file);
        reader.ScanPages(0);
        jm::CTableDesc table;
        ASSERT_TRUE(reader.ReadTableDef(3 * kPage, table));
        table.m_columns[0]->m_created = 1;  // as the output builder marks it
        CountingSink sink;
        reader.ReadRows(table, reader.Pages().FindPageGroup(3 * kPage), &sink);
        EXPECT_EQ(sink.records, 4u * n);
        delivered[k++] = static_cast<double>(sink.bytes);
        // Memory: no value beyond what the budget allows.
        EXPECT_LE(sink.bytes, jm::CMDBFile::kLongValueWorkPerByte * fs::file_size(source.path) +
                                  jm::CMDBFile::kLongValueWorkFloor);
    }
    ExpectLinear(delivered[0], delivered[1], "long-value bytes");
}

TEST(BoundedWork, TheFirstValuesOfASharedChainAreWhole) {
    // The budget cuts only what goes beyond it: a chain read once comes out
    // whole (n pages of 3896 bytes after the pointer).
    const unsigned n = 16;
    Source source(SharedLongValueChain(n));
    jm::CMDBJ4File reader(&source.repairer, &source.file);
    reader.ScanPages(0);
    jm::CTableDesc table;
    ASSERT_TRUE(reader.ReadTableDef(3 * kPage, table));
    Bytes rowBytes;
    ASSERT_TRUE(static_cast<jm::CMDBFile&>(reader).ReadRowBytes(20 * kPage, 0, rowBytes));
    Bytes ref(rowBytes.begin() + 2, rowBytes.begin() + 14);
    std::vector<std::uint8_t> value;
    ASSERT_TRUE(jm::ReadLongValue(reader, ref.data(), ref.size(), value));
    EXPECT_EQ(value.size(), n * 3896u);
}

TEST(BoundedWork, DefinitionChainsThroughEveryPageGrowWithTheFile) {
    double bytes[2];
    int k = 0;
    for (unsigned n : {400u, 800u}) {
        Source source(DefinitionChainsThroughEverything(n));
        TestRepairer r;
        jmtest::TempDir out;
        EngineTempDir temp;
        r.Run(source.path, out / "out.mdb");
        bytes[k++] = static_cast<double>(r.readBytes);
    }
    ExpectLinear(bytes[0], bytes[1], "bytes read from the source");
}

}  // namespace
