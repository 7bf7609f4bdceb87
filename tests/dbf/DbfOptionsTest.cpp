// The options record's effect on a repair, the messages a run sends, and
// how a run treats its source and output files.
#include "tests/dbf/DbfFixture.h"

#include "engine/dbf/DbfLayout.h"
#include "engine/dbf/DbfRepair.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace {

namespace fs = std::filesystem;
using dbf::SourceFormat;

// Lists the names of the directory's own entries, without descending, and sorts them so that two
// listings taken before and after a run compare equal whatever order the directory yields them in;
// the tests use this to show that a run left no output or temporary file behind.
std::vector<std::string> FileNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fixture for tests that check the engine's output through dbfread; each test gets its own `dir`,
// so file names such as "out.dbf" cannot collide between tests.
class DbfOptionsTest : public testing::Test {
protected:
    // Skipping here rather than failing lets the suite pass on machines without python3 or
    // dbfread.
    void SetUp() override {
        if (!dbftest::HaveDbfRead()) GTEST_SKIP() << "python3 with dbfread is not installed";
    }
    // Records a non-fatal failure carrying the reader's message, then returns an empty ReadBack so
    // the test goes on; the comparisons after it then fail against the empty record list instead
    // of dereferencing an empty optional.
    dbftest::ReadBack MustRead(const fs::path& table) {
        std::string error;
        auto back = dbftest::ReadWithDbfRead(table, &error);
        EXPECT_TRUE(back) << table << ": " << error;
        return back ? *back : dbftest::ReadBack{};
    }
    jmtest::TempDir dir;
};

// The reference is read from a copy with no deleted rows, so it holds all 12 records; `deleted`
// covers only the first six rows (missing entries mean active), which marks rows 1 and 5.
TEST_F(DbfOptionsTest, DeletedRecordsAreRestoredOnlyWhenAsked) {
    dbftest::Spec shape = dbftest::SampleSpec(SourceFormat::kFoxPro26, 12);
    const auto reference = MustRead(dbftest::WriteTable(shape, dir / "all.dbf").table);
    shape.deleted = {false, true, false, false, false, true};
    dbftest::WriteTable(shape, dir / "src.dbf");

    // The same source is repaired twice into the same output path, once with each setting.
    for (bool recover : {true, false}) {
        SCOPED_TRACE(recover ? "recover deleted" : "skip deleted");
        dbf::Options options;
        options.recoverDeleted = recover;
        const auto run = dbftest::Repair(dir / "src.dbf", dir / "out.dbf", options);
        ASSERT_EQ(run.result, 1);
        auto expected = reference.records;
        if (!recover) {
            // The higher index is erased first: erasing 1 first would shift the original record 5
            // to index 4, and the second erase would remove the wrong record.
            expected.erase(expected.begin() + 5);
            expected.erase(expected.begin() + 1);
        }
        EXPECT_EQ(MustRead(dir / "out.dbf").records, expected);
        ASSERT_TRUE(run.info);
        // The record count in the info message must agree with what was written: 12 when
        // restoring, 10 when skipping.
        EXPECT_EQ(run.info->count, expected.size());
    }
}

TEST_F(DbfOptionsTest, InvalidDatesAreBlankedOnlyWhenAsked) {
    dbftest::Spec shape = dbftest::SampleSpec(SourceFormat::kVisualFoxPro, 6);
    // Column positions in the Visual FoxPro sample; the two asserts below stop the test if
    // SampleSpec's column order changes.
    const std::size_t born = 3, stamp = 10;
    ASSERT_EQ(shape.columns[born].name, "BORN");
    ASSERT_EQ(shape.columns[stamp].name, "STAMP");
    // Month 13, day 40: text that cannot be a date, written verbatim into row 2.
    shape.rows[2][born] = "20231340";
    const auto written = dbftest::WriteTable(shape, dir / "src.dbf");
    // A datetime whose day number lies beyond year 9999.
    auto bytes = dbftest::Bytes(written.table);
    // Starts at 1 to skip the record's deletion flag, then adds the widths of every column before
    // STAMP.
    std::uint32_t stampOffset = 1;
    for (std::size_t c = 0; c < stamp; ++c) stampOffset += shape.columns[c].length;
    // STAMP's bytes in record 4, counting records from 0.
    const std::size_t at = written.headerSize + 4 * written.recordLength + stampOffset;
    // The datetime's first four bytes become FF FF FF 7F, which read little-endian is 0x7FFFFFFF,
    // the largest positive 32-bit value.
    bytes[at] = bytes[at + 1] = bytes[at + 2] = 0xFF;
    bytes[at + 3] = 0x7F;
    dbftest::Store(written.table, bytes);

    dbf::Options options;
    // Default options repair dates: both bad values must come back as null, a good date in another
    // row must be untouched, and the log must count exactly two repairs.
    auto run = dbftest::Repair(written.table, dir / "fixed.dbf", options);
    ASSERT_EQ(run.result, 1);
    const auto fixed = MustRead(dir / "fixed.dbf");
    ASSERT_EQ(fixed.records.size(), 6u);
    EXPECT_EQ(fixed.records[2][born], std::nullopt);
    EXPECT_EQ(fixed.records[4][stamp], std::nullopt);
    EXPECT_EQ(fixed.records[1][born], "1991-02-02");
    EXPECT_TRUE(run.LogContains("2 dates repaired"));

    // With date repair off, the bad date text must reach the output as it was; it is checked in
    // the raw bytes rather than through dbfread.
    options.repairDate = false;
    run = dbftest::Repair(written.table, dir / "kept.dbf", options);
    ASSERT_EQ(run.result, 1);
    const auto kept = dbftest::Bytes(dir / "kept.dbf");
    // Header size and record length are the little-endian 16-bit values at header bytes 8–9 and
    // 10–11.
    const std::uint32_t header = kept[8] | kept[9] << 8, length = kept[10] | kept[11] << 8;
    // Record 2, past the flag byte and the three columns before BORN, which this check takes as
    // 20, 10 and 12 bytes wide; the eight characters there must still read "20231340".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&kept[header + 2 * length + 1 + 20 + 10 + 12]), 8), "20231340");
}

// Calls RepairTable directly with no callback, because the test only needs the summary's list of
// output files.
TEST_F(DbfOptionsTest, SplitByFieldCountKeepsEveryColumnInOrder) {
    const dbftest::Spec shape = dbftest::SampleSpec(SourceFormat::kDBase4, 9);
    const auto written = dbftest::WriteTable(shape, dir / "src.dbf");
    const auto reference = MustRead(written.table);
    dbf::Options options;
    // With at most three fields per table, the dBASE IV sample must split into exactly three
    // parts: the output name, then "_2" and "_3".
    options.maxFieldCount = 3;
    dbf::RepairSummary summary;
    ASSERT_EQ(dbf::RepairTable(written.table, dir / "out.dbf", options, nullptr, 0, &summary), 1);
    const std::vector<fs::path> parts = {dir / "out.dbf", dir / "out_2.dbf", dir / "out_3.dbf"};
    ASSERT_EQ(summary.outputs, parts);

    // Rebuilds one table from the parts by appending each part's field names and each record's
    // values in part order; it can only equal the reference if no column was lost, duplicated or
    // reordered.
    dbftest::ReadBack joined;
    for (const auto& part : parts) {
        const auto back = MustRead(part);
        EXPECT_LE(back.fields.size(), 3u);
        joined.fields.insert(joined.fields.end(), back.fields.begin(), back.fields.end());
        // Sizes the joined list by each part's record count; this is a no-op after the first part
        // as long as every part holds the same records.
        joined.records.resize(back.records.size());
        for (std::size_t r = 0; r < back.records.size(); ++r)
            joined.records[r].insert(joined.records[r].end(), back.records[r].begin(), back.records[r].end());
    }
    EXPECT_EQ(joined.fields, reference.fields);
    EXPECT_EQ(joined.records, reference.records);
    // The parts with memo fields have memo files of their own.
    EXPECT_TRUE(fs::exists(dir / "out_2.dbt"));
    EXPECT_TRUE(fs::exists(dir / "out_3.dbt"));

    // Turning splitTable off must give a single output even though maxFieldCount is still 3; the
    // reused summary must then list one file, not four.
    options.splitTable = false;
    ASSERT_EQ(dbf::RepairTable(written.table, dir / "whole.dbf", options, nullptr, 0, &summary), 1);
    EXPECT_EQ(summary.outputs.size(), 1u);
    EXPECT_EQ(MustRead(dir / "whole.dbf").fields, reference.fields);
}

// 2600 dBASE III records with a 1 MB limit must spread over at least two parts.
TEST_F(DbfOptionsTest, SplitByFileSizeKeepsEveryPartUnderTheLimit) {
    const dbftest::Spec shape = dbftest::SampleSpec(SourceFormat::kDBase3, 2600);
    const auto written = dbftest::WriteTable(shape, dir / "src.dbf");
    dbf::Options options;
    options.splitFile = true;
    options.maxFileSizeMb = 1;
    dbf::RepairSummary summary;
    ASSERT_EQ(dbf::RepairTable(written.table, dir / "out.dbf", options, nullptr, 0, &summary), 1);
    ASSERT_GE(summary.outputs.size(), 2u);
    std::size_t records = 0;
    std::string lastName;
    for (const auto& part : summary.outputs) {
        fs::path memo = part;
        // Each part is paired with its own .dbt; fs::file_size throws if a part has none, so the
        // test expects a memo file for every part.
        memo.replace_extension(".dbt");
        // The limit counts table and memo together: at most 1 << 20 = 1048576 bytes per part.
        EXPECT_LE(fs::file_size(part) + fs::file_size(memo), 1u << 20) << part;
        const auto back = MustRead(part);
        records += back.records.size();
        // Remembers the first value of the last record of the latest non-empty part; ending on
        // "Name 2599" shows that the parts keep the records in source order.
        if (!back.records.empty()) lastName = *back.records.back()[0];
    }
    EXPECT_EQ(records, 2600u);
    EXPECT_EQ(lastName, "Name 2599");
    EXPECT_EQ(summary.recovered, 2600u);
}

TEST_F(DbfOptionsTest, MemoValuesFollowTheMemoOptions) {
    const dbftest::Spec shape = dbftest::SampleSpec(SourceFormat::kFoxPro25, 5);
    const auto written = dbftest::WriteTable(shape, dir / "src.dbf");
    // Column index of the memo field in the FoxPro 2.5 sample, checked by the assert below.
    const std::size_t notes = 5;
    ASSERT_EQ(shape.columns[notes].name, "NOTES");

    dbf::Options options;
    // Not reading the source memo must leave every NOTES value null, even though the memo file is
    // intact.
    options.readSourceMemo = false;
    ASSERT_EQ(dbftest::Repair(written.table, dir / "nomemo.dbf", options).result, 1);
    for (const auto& r : MustRead(dir / "nomemo.dbf").records) EXPECT_EQ(r[notes], std::nullopt);

    // A zeroed memo file read anyway gives empty values, not garbage.
    dbftest::Store(written.memo, std::vector<std::uint8_t>(dbftest::Bytes(written.memo).size(), 0));
    // The memo file is now all zero bytes; read with the zero check off, it must still give null
    // values for every record.
    options.readSourceMemo = true;
    options.ignoreAllZeroMemo = false;
    auto run = dbftest::Repair(written.table, dir / "zeros.dbf", options);
    ASSERT_EQ(run.result, 1);
    for (const auto& r : MustRead(dir / "zeros.dbf").records) EXPECT_EQ(r[notes], std::nullopt);
    // With the check on, only the log line is checked, not the result or the output.
    options.ignoreAllZeroMemo = true;
    run = dbftest::Repair(written.table, dir / "ignored.dbf", options);
    EXPECT_TRUE(run.LogContains("holds only zero bytes"));
}

// 300 references to one 1.5 MB value could produce about 450 MB of memo output if every record
// copied it in full.
TEST_F(DbfOptionsTest, MemoReferencesCannotMultiplyTheMemoFile) {
    const dbftest::Spec shape = dbftest::SampleSpec(SourceFormat::kDBase3, 300);
    const auto written = dbftest::WriteTable(shape, dir / "src.dbf");
    // Every record points at block 1, which runs without an end mark to the
    // end of a 1.5 MB memo file.
    std::vector<std::uint8_t> memo(512 + 1536 * 1024, 'x');
    // The memo header is zeroed; block 1, at byte 512, holds 'x' all the way to the end of the
    // file.
    std::fill(memo.begin(), memo.begin() + 512, 0);
    dbftest::Store(written.memo, memo);
    auto table = dbftest::Bytes(written.table);
    std::size_t notesAt = 1;
    // Offset of NOTES within a record: the flag byte plus the widths of the columns before it; the
    // loop relies on the sample having a NOTES column.
    for (std::size_t c = 0; shape.columns[c].name != "NOTES"; ++c) notesAt += shape.columns[c].length;
    // Writes the block number 1, right-aligned in the 10-character memo field, into every record.
    for (std::size_t r = 0; r < 300; ++r)
        std::copy_n("         1", 10, table.begin() + written.headerSize + r * written.recordLength + notesAt);
    dbftest::Store(written.table, table);

    const auto run = dbftest::Repair(written.table, dir / "out.dbf");
    ASSERT_EQ(run.result, 1);
    EXPECT_TRUE(run.LogContains("far beyond its size"));
    // Bounds the output memo at four copies of the source memo plus 20 MB, about 26 MB here, far
    // below 300 full copies.
    EXPECT_LT(fs::file_size(dir / "out.dbt"), 4 * memo.size() + (20u << 20));
    // The first records still carry the whole value; the last has none.
    const auto out = dbftest::Bytes(dir / "out.dbf");
    const std::size_t header = out[8] | out[9] << 8, length = out[10] | out[11] << 8;
    // Header bytes 4–5, the low half of the record count, must still give 300: records are kept
    // even when their memo value is dropped.
    EXPECT_EQ(out[4] | out[5] << 8, 300);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[header + notesAt]), 10), "         1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[header + 299 * length + notesAt]), 10), std::string(10, ' '));
    // At least one full copy of the long value, plus a header, must reach the output memo.
    EXPECT_GE(fs::file_size(dir / "out.dbt"), 512 + memo.size());
}

TEST_F(DbfOptionsTest, ChosenFormatOverridesADamagedVersionByte) {
    const auto written = dbftest::WriteTable(dbftest::SampleSpec(SourceFormat::kFoxPro26, 4), dir / "src.dbf");
    auto bytes = dbftest::Bytes(written.table);
    // The version byte is overwritten, so only the chosen format can tell the engine how to read
    // the table.
    bytes[0] = 0x77;
    dbftest::Store(written.table, bytes);
    dbf::Options options;
    options.sourceFormat = SourceFormat::kFoxPro20;
    const auto run = dbftest::Repair(written.table, dir / "out.dbf", options);
    ASSERT_EQ(run.result, 1);
    EXPECT_TRUE(run.LogContains("Format: FoxPro 2.0, as chosen"));
    // The output's version byte and its .fpt memo file must follow the chosen FoxPro 2.0 format,
    // not the FoxPro 2.6 source.
    EXPECT_EQ(MustRead(dir / "out.dbf").version, 0xF5);
    EXPECT_TRUE(fs::exists(dir / "out.fpt"));
}

TEST_F(DbfOptionsTest, MessagesDescribeTheSourceLayout) {
    const dbftest::Spec shape = dbftest::SampleSpec(SourceFormat::kDBase3, 40);
    const auto written = dbftest::WriteTable(shape, dir / "src.dbf");
    auto bytes = dbftest::Bytes(written.table);
    // Five bytes now sit between the header and the first record, so the header's record offset is
    // off by five.
    bytes.insert(bytes.begin() + written.headerSize, 5, 0xEE);  // records moved
    dbftest::Store(written.table, bytes);

    const auto run = dbftest::Repair(written.table, dir / "out.dbf");
    ASSERT_EQ(run.result, 1);
    // One descriptor payload is expected per column, in column order.
    ASSERT_EQ(run.fields.size(), shape.columns.size());
    std::uint32_t sum = 1;
    for (std::size_t i = 0; i < shape.columns.size(); ++i) {
        // The name is read as a NUL-terminated string from the start of the descriptor payload.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.fields[i].data())), shape.columns[i].name);
        EXPECT_EQ(run.fields[i][dbf::kFdType], shape.columns[i].type);
        // Sums each descriptor's one-byte length; starting at 1 for the flag byte, the total must
        // equal the record length the fixture wrote.
        sum += run.fields[i][dbf::kFdLength];
    }
    EXPECT_EQ(sum, written.recordLength);
    ASSERT_TRUE(run.info);
    // The engine must report where the records really start: five bytes past the header.
    EXPECT_EQ(run.info->startOffset, written.headerSize + 5);
    EXPECT_EQ(run.info->count, 40u);
    ASSERT_FALSE(run.progress.empty());
    // Progress values must never decrease and must end at 100.
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_EQ(run.progress.back(), 100);
    EXPECT_GT(run.stopQuestions, 0);
}

TEST_F(DbfOptionsTest, StoppedRunLeavesNoOutput) {
    const auto written = dbftest::WriteTable(dbftest::SampleSpec(SourceFormat::kDBase4, 3000), dir / "src.dbf");
    const auto before = FileNames(dir.path());
    // Asks the collector to answer "stop" from question 1 on, so the 3000-record run is stopped
    // early.
    const auto run = dbftest::Repair(written.table, dir / "out.dbf", {}, 1);
    EXPECT_EQ(run.result, 0);
    // A stopped run returns 0 and leaves the directory exactly as it was before.
    EXPECT_EQ(FileNames(dir.path()), before);  // no output, no temporary file
    EXPECT_TRUE(run.LogContains("stopped"));
}

TEST_F(DbfOptionsTest, EmptyTableIsASuccessWithNoRecords) {
    // Zero rows: the header and descriptors alone must still repair, with every column kept and a
    // record count of 0.
    const dbftest::Spec shape = dbftest::SampleSpec(SourceFormat::kVisualFoxPro, 0);
    const auto written = dbftest::WriteTable(shape, dir / "src.dbf");
    const auto run = dbftest::Repair(written.table, dir / "out.dbf");
    ASSERT_EQ(run.result, 1);
    ASSERT_TRUE(run.info);
    EXPECT_EQ(run.info->count, 0u);
    const auto back = MustRead(dir / "out.dbf");
    EXPECT_TRUE(back.records.empty());
    EXPECT_EQ(back.fields.size(), shape.columns.size());
}

// Failures end with a message, result 0, the source untouched and nothing
// written.
TEST(DbfFailureTest, UnusableSourcesFailCleanly) {
    // Sets up four unusable sources and two impossible outputs, one per case, all repaired against
    // the same valid table.
    jmtest::TempDir dir;
    const auto written = dbftest::WriteTable(dbftest::SampleSpec(SourceFormat::kDBase3, 3), dir / "src.dbf");
    std::vector<std::uint8_t> noise(5000);
    // Deterministic bytes computed from the index, so the noise case is the same on every run.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    dbftest::Store(dir / "noise.dbf", noise);
    // Two bytes, far short of a table header.
    dbftest::Store(dir / "tiny.dbf", {0x03, 0x7C});

    struct Case {
        const char* name;
        fs::path source, output;
        const char* logPart;
    } cases[] = {
        {"missing", dir / "absent.dbf", dir / "o1.dbf", "cannot open the source file"},
        {"too small", dir / "tiny.dbf", dir / "o2.dbf", "too small"},
        {"noise", dir / "noise.dbf", dir / "o3.dbf", "no usable field descriptor"},
        {"output is the source", written.table, written.table, "must not be the source"},
        {"output folder missing", written.table, dir / "no" / "such" / "o4.dbf", "cannot write the output"},
    };
    // Taken once, so each case can check that the valid table was never modified.
    const auto sourceBytes = dbftest::Bytes(written.table);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Listed per case, because each case's own output must not appear; this includes the
        // missing folder, which must not be created.
        const auto before = FileNames(dir.path());
        const auto run = dbftest::Repair(c.source, c.output);
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.LogContains(c.logPart));
        EXPECT_EQ(FileNames(dir.path()), before);
        EXPECT_EQ(dbftest::Bytes(written.table), sourceBytes);
    }
}

// A split part or memo file named like the source must not replace it, and
// a run that fails or stops after some parts were written leaves none.
TEST(DbfFailureTest, PartsNeverReplaceTheSourceAndNeverOutliveAFailedRun) {
    jmtest::TempDir dir;
    // The source is named "out_2.dbf", the name the second field-count part of "out.dbf" would
    // take.
    const auto written = dbftest::WriteTable(dbftest::SampleSpec(SourceFormat::kDBase3, 300), dir / "out_2.dbf");
    const auto tableBytes = dbftest::Bytes(written.table);
    const auto memoBytes = dbftest::Bytes(written.memo);
    const auto before = FileNames(dir.path());
    dbf::Options options;
    // Two fields per part forces several parts, so "out_2.dbf" would be among them; the run must
    // refuse before writing anything and leave both source files unchanged.
    options.maxFieldCount = 2;
    auto run = dbftest::Repair(written.table, dir / "out.dbf", options);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.LogContains("would replace the source"));
    EXPECT_EQ(FileNames(dir.path()), before);
    EXPECT_EQ(dbftest::Bytes(written.table), tableBytes);
    EXPECT_EQ(dbftest::Bytes(written.memo), memoBytes);

    // Stopped after the first file-size parts were complete.
    options = dbf::Options{};
    options.splitFile = true;
    options.maxFileSizeMb = 1;
    // A 3000-record table with a 1 MB file limit needs several parts; the listing is taken after
    // it is written.
    const auto big = dbftest::WriteTable(dbftest::SampleSpec(SourceFormat::kDBase3, 3000), dir / "big.dbf");
    const auto withBig = FileNames(dir.path());
    // Stops from question 95 on, late enough that some part has been completed before the stop.
    run = dbftest::Repair(big.table, dir / "parts.dbf", options, 95);
    EXPECT_EQ(run.result, 0);
    // The "Output table:" line shows that a part really was finished, so the unchanged listing
    // below proves it was removed.
    EXPECT_TRUE(run.LogContains("Output table:")) << "no part was complete before the stop";
    // Prints the run's log only when an expectation failed.
    if (HasFailure())
        for (const auto& line : run.log) std::cout << "  log: " << line << "\n";
    EXPECT_EQ(FileNames(dir.path()), withBig);
}

TEST(DbfFailureTest, SourceHeldByAWriterIsRefused) {
    jmtest::TempDir dir;
    const auto written = dbftest::WriteTable(dbftest::SampleSpec(SourceFormat::kDBase3, 3), dir / "src.dbf");
    // Opens the source read-write and takes a non-blocking exclusive flock on it, standing in for
    // another program writing the table.
    const int fd = ::open(written.table.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto run = dbftest::Repair(written.table, dir / "out.dbf");
    ::close(fd);
    EXPECT_EQ(run.result, 0);
    // Exactly one info box must be raised, naming another program, and no output must be created.
    ASSERT_EQ(run.infoBoxes.size(), 1u);
    EXPECT_NE(run.infoBoxes[0].find("another program"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out.dbf"));
    // Once the writer is gone the same file repairs.
    EXPECT_EQ(dbftest::Repair(written.table, dir / "out.dbf").result, 1);
}

}  // namespace

namespace {

// The version byte names the format; a chosen format wins over it.
TEST(DbfLayoutTest, VersionByteNamesTheFormat) {
    // Patches the version byte of two samples, a dBASE III one and a Visual FoxPro one, and parses
    // each result.
    jmtest::TempDir dir;
    const auto plainSpec = dbftest::SampleSpec(SourceFormat::kDBase3, 1);
    const auto vfpSpec = dbftest::SampleSpec(SourceFormat::kVisualFoxPro, 1);
    const auto plain = dbftest::Bytes(dbftest::WriteTable(plainSpec, dir / "a.dbf").table);
    const auto vfp = dbftest::Bytes(dbftest::WriteTable(vfpSpec, dir / "b.dbf").table);
    struct Case {
        std::uint8_t version;
        bool visualFoxPro;
        SourceFormat chosen;
        SourceFormat expected;
    } cases[] = {
        {0x02, false, SourceFormat::kAutoDetect, SourceFormat::kFoxBase},
        {0xFB, false, SourceFormat::kAutoDetect, SourceFormat::kFoxBase},
        {0x03, false, SourceFormat::kAutoDetect, SourceFormat::kDBase3},
        {0x83, false, SourceFormat::kAutoDetect, SourceFormat::kDBase3},
        {0x8B, false, SourceFormat::kAutoDetect, SourceFormat::kDBase4},
        {0xCB, false, SourceFormat::kAutoDetect, SourceFormat::kDBase4},
        {0xF5, false, SourceFormat::kAutoDetect, SourceFormat::kFoxPro26},
        {0x30, true, SourceFormat::kAutoDetect, SourceFormat::kVisualFoxPro},
        {0x31, true, SourceFormat::kAutoDetect, SourceFormat::kVisualFoxPro},
        {0x32, true, SourceFormat::kAutoDetect, SourceFormat::kVisualFoxPro},
        {0x00, true, SourceFormat::kAutoDetect, SourceFormat::kVisualFoxPro},  // told by its back-link
        {0x83, false, SourceFormat::kDBase5, SourceFormat::kDBase5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        // Each case works on a fresh copy, so a patched version byte never carries into the next
        // case.
        auto head = c.visualFoxPro ? vfp : plain;
        head[0] = c.version;
        std::vector<std::string> log;
        // The chosen format is passed in; kAutoDetect leaves the decision to the bytes, while the
        // last case's kDBase5 must override version byte 0x83.
        const auto layout = dbf::ParseLayout(head, c.chosen, false, log);
        EXPECT_EQ(layout.format, c.expected);
        // Every case must also find each column of the sample it patched.
        EXPECT_EQ(layout.fields.size(), (c.visualFoxPro ? vfpSpec : plainSpec).columns.size());
    }
}

}  // namespace
