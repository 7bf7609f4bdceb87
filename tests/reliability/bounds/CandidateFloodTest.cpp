// Files made of nothing but page candidates, one every few bytes: the whole
// repair must stay linear in the file. Each flood is built at 250 KB, 1 MB
// and 4 MB; the bytes read from the source, the output's size and its
// tables may grow at most with the file (a factor of 4 per step, with a
// margin), the output stays a small multiple of the source, and the CPU time
// stays far below what a quadratic step would take.
#include <sys/resource.h>

#include "engine/jet/MdbFile.h"
#include "tests/jet/reader/PageBuilders.h"
#include "tests/reliability/ReliabilitySupport.h"

using namespace jmrel;
using jrtest::Bytes;

namespace {

// A Jet 4 one-row data-page candidate every 32 bytes, each naming its own
// owner. A candidate's row runs from its offset entry to the end of the page
// it claims: 48 bytes for even candidates, 4080 for odd ones (overlapping
// the next 127 candidates). Either way the row ends at the end of a record
// and reads as a row of one variable column: the record's bytes 16-17 are a
// column count of 1, bytes 25-31 the end of a row (end-of-data entry at 41,
// the value at 2, one variable column, the null mask).
Bytes DataPageFlood(std::size_t size) {
    Bytes out(size, 0);
    for (std::size_t at = 0, k = 0; at + 32 <= size; at += 32, ++k) {
        Bytes record(32, 0);
        const unsigned entry = k % 2 == 0 ? 4096 - 64 + 16 : 16;
        record[0] = 1;
        record[1] = 1;
        jrtest::Put16(record, 2, entry - 16);
        jrtest::Put32(record, 4, static_cast<std::uint32_t>(1000 + k));
        jrtest::Put16(record, 12, 1);
        jrtest::Put16(record, 14, entry);
        jrtest::Put16(record, 16, 1);
        jrtest::Put16(record, 25, 41);
        jrtest::Put16(record, 27, 2);
        jrtest::Put16(record, 29, 1);
        record[31] = 1;
        std::copy(record.begin(), record.end(), out.begin() + static_cast<long>(at));
    }
    return out;
}

// A whole one-column Jet 4 definition every 128 bytes, none with rows.
Bytes DefinitionFlood(std::size_t size) {
    jrtest::TableDefLayout layout;
    layout.version = 4;
    jrtest::ColumnLayout column;
    column.type = 4;
    column.flags = 0x03;
    column.length = 4;
    column.name = u"Value";
    layout.columns.push_back(column);
    const Bytes page = jrtest::MakeTableDefPages(4, jrtest::MakeTableDefStream(layout), {3})[0];
    Bytes out(size, 0);
    for (std::size_t at = 0; at + 128 <= size; at += 128)
        std::copy(page.begin(), page.begin() + 128, out.begin() + static_cast<long>(at));
    return out;
}

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Work {
    double readBytes = 0, outputBytes = 0, tables = 0, cpu = 0;
};

Work Repair(const Bytes& source) {
    jmtest::TempDir dir;
    EngineTempDir temp;
    const fs::path path = jrtest::WriteTemp(dir, "flood.mdb", source);
    TestRepairer r;
    const double before = CpuSeconds();
    r.Run(path, dir / "out.mdb");
    Work work;
    work.cpu = CpuSeconds() - before;
    work.readBytes = static_cast<double>(r.readBytes);
    std::error_code ec;
    work.outputBytes = static_cast<double>(fs::file_size(dir / "out.mdb", ec));
    if (ec) work.outputBytes = 0;
    work.tables = static_cast<double>(r.Texts(jm::kMsgReportTable).size());
    return work;
}

class CandidateFlood : public ::testing::TestWithParam<const char*> {};

TEST_P(CandidateFlood, WorkAndOutputGrowWithTheFile) {
    const bool data = std::string(GetParam()) == "data";
    const std::size_t sizes[] = {250'000, 1'000'000, 4'000'000};
    Work work[3];
    for (int k = 0; k < 3; ++k) {
        const Bytes source = data ? DataPageFlood(sizes[k]) : DefinitionFlood(sizes[k]);
        work[k] = Repair(source);
        const double size = static_cast<double>(sizes[k]);
        RecordProperty("read bytes at " + std::to_string(sizes[k]), std::to_string(work[k].readBytes));
        RecordProperty("output bytes at " + std::to_string(sizes[k]), std::to_string(work[k].outputBytes));
        RecordProperty("tables at " + std::to_string(sizes[k]), std::to_string(work[k].tables));
        RecordProperty("CPU seconds at " + std::to_string(sizes[k]), std::to_string(work[k].cpu));
        EXPECT_GT(work[k].outputBytes, 0) << sizes[k] << ": something is recovered";
        // Output: the rows (a bounded multiple of the source) and at most one
        // table per 16 KB of source beyond a fixed few.
        EXPECT_LE(work[k].outputBytes, 6 * size + (2 << 20)) << sizes[k];
        EXPECT_LE(work[k].tables, static_cast<double>(jm::CMDBFile::kGeneratedTablesFloor) +
                                      size / jm::CMDBFile::kBytesPerGeneratedTable + 2)
            << sizes[k];
        // A quadratic step took minutes at 1 MB; the linear repair takes well
        // under a second per megabyte, also under a sanitizer.
        EXPECT_LT(work[k].cpu, 30.0 * size / 4e6 + 10.0) << sizes[k];
    }
    for (int k = 1; k < 3; ++k) {
        // Each size is 4 times the one before.
        EXPECT_LE(work[k].readBytes, 5 * work[k - 1].readBytes) << sizes[k];
        EXPECT_LE(work[k].outputBytes, 5 * work[k - 1].outputBytes) << sizes[k];
        EXPECT_LE(work[k].tables, 5 * work[k - 1].tables) << sizes[k];
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CandidateFlood, ::testing::Values("data", "definitions"));

}  // namespace
