// Faults real tables showed, each on a small table: intact tables of every
// width and name the writers produce come back value for value; a zeroed
// Visual FoxPro header keeps its back-link; a last record cut short in its
// padding is kept; end-of-file marks over flags or bytes inserted late
// move no record; a damaged descriptor keeps its field's width.
#include "tests/dbf/DbfFixture.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

namespace {

// dbfread's reading of the source, the repair of dir/damaged.dbf into
// dir/fixed.dbf, and dbfread's reading of that.
void ReadSourceAndRepair(const std::filesystem::path& source, const std::filesystem::path& dir,
                         std::optional<dbftest::ReadBack>& expected, dbftest::RunResult& run,
                         std::optional<dbftest::ReadBack>& repaired) {
    std::string error;
    expected = dbftest::ReadWithDbfRead(source, &error);
    ASSERT_TRUE(expected) << error;
    run = dbftest::Repair(dir / "damaged.dbf", dir / "fixed.dbf");
    ASSERT_EQ(run.result, 1);
    repaired = dbftest::ReadWithDbfRead(dir / "fixed.dbf", &error);
    ASSERT_TRUE(repaired) << error;
}

namespace fs = std::filesystem;
using dbf::SourceFormat;

std::string Text(char c, std::size_t n) { return std::string(n, c); }

// Repairs `source` and expects dbfread to read the same fields and records
// from the output as from `original`.
void ExpectSameAsOriginal(const fs::path& original, const fs::path& source, const jmtest::TempDir& dir) {
    std::string error;
    const auto expected = dbftest::ReadWithDbfRead(original, &error);
    ASSERT_TRUE(expected) << "the fixture itself is not readable: " << error;
    const auto run = dbftest::Repair(source, dir / "fixed.dbf");
    ASSERT_EQ(run.result, 1);
    const auto repaired = dbftest::ReadWithDbfRead(dir / "fixed.dbf", &error);
    ASSERT_TRUE(repaired) << "dbfread cannot read the repaired table: " << error;
    EXPECT_EQ(repaired->fields, expected->fields);
    EXPECT_EQ(repaired->records, expected->records);
    if (testing::Test::HasFailure())
        for (const auto& line : run.log) std::cout << "  log: " << line << '\n';
}

struct IntactCase {
    const char* name;
    dbftest::Spec shape;
};

void PrintTo(const IntactCase& c, std::ostream* os) { *os << c.name; }

std::vector<IntactCase> IntactCases() {
    std::vector<IntactCase> cases;
    {
        // FoxPro and Clipper keep a character length's high byte in the
        // decimals byte.
        dbftest::Spec s;
        s.format = SourceFormat::kFoxPro26;
        s.columns = {{"ID", 'N', 4}, {"WIDE", 'C', 300}, {"NOTES", 'M', 10}};
        s.rows = {{"   1", Text('a', 290) + "end", "memo"}, {"   2", "short", ""}, {"   3", Text('z', 300), "x"}};
        cases.push_back({"CharacterWiderThan255", s});
    }
    {
        dbftest::Spec s;
        s.format = SourceFormat::kDBase4;
        s.columns = {{"FULL", 'C', 255}, {"BIG", 'N', 40, 5}, {"HUGE", 'F', 34, 3}};
        s.rows = {{Text('q', 255), Text(' ', 20) + "123456789012.12345", Text(' ', 24) + "-98765.432"},
                  {"x", Text(' ', 39) + "0", Text(' ', 33) + "1"}};
        cases.push_back({"FullWidthCharacterAndWideNumbers", s});
    }
    {
        // The block header gives the length: 0x1A and NUL inside are data.
        dbftest::Spec s;
        s.format = SourceFormat::kDBase4;
        s.columns = {{"ID", 'N', 3}, {"DATA", 'M', 10}};
        s.rows = {{"  1", std::string("before\x1A" "after\0end", 16)}, {"  2", "plain"}};
        cases.push_back({"DBaseIVMemoHoldingEndMarks", s});
    }
    {
        // dBASE III values end at 0x1A only.
        dbftest::Spec s;
        s.format = SourceFormat::kDBase3;
        s.columns = {{"ID", 'N', 3}, {"DATA", 'M', 10}};
        s.rows = {{"  1", std::string("before\0after", 12)}, {"  2", "plain"}};
        cases.push_back({"DBaseIIIMemoHoldingNul", s});
    }
    {
        // Names in the table's code page (GBK here) and with '-'.
        dbftest::Spec s;
        s.format = SourceFormat::kDBase3;
        s.columns = {{"\xD0\xD5\xC3\xFB", 'C', 8}, {"PART-NO", 'N', 5}, {"ok_name", 'C', 3}};
        s.rows = {{"abc", "   12", "x"}, {"def", "   13", "y"}};
        cases.push_back({"NamesInTheCodePage", s});
    }
    return cases;
}

class IntactTableTest : public testing::TestWithParam<IntactCase> {};

TEST_P(IntactTableTest, ComesBackValueForValue) {
    if (!dbftest::HaveDbfRead()) GTEST_SKIP() << "python3 with dbfread is not installed";
    jmtest::TempDir dir;
    const auto written = dbftest::WriteTable(GetParam().shape, dir / "src.dbf");
    ExpectSameAsOriginal(written.table, written.table, dir);
    const auto run = dbftest::Repair(written.table, dir / "again.dbf");
    for (const auto& line : run.log) {
        EXPECT_EQ(line.find("corrected"), std::string::npos) << line;
        EXPECT_EQ(line.find("is damaged"), std::string::npos) << line;
        EXPECT_EQ(line.find("bytes skipped at"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, IntactTableTest, testing::ValuesIn(IntactCases()),
                         [](const testing::TestParamInfo<IntactCase>& info) { return std::string(info.param.name); });

dbftest::Spec PlainVisualFoxPro(int rows) {
    dbftest::Spec s;
    s.format = SourceFormat::kVisualFoxPro;
    s.columns = {{"NAME", 'C', 12}, {"BORN", 'D', 8}, {"AMOUNT", 'N', 9, 2}};
    for (int i = 0; i < rows; ++i)
        s.rows.push_back({"Row " + std::to_string(i), "2001021" + std::to_string(i % 9 + 1),
                          Text(' ', 3) + std::to_string(100 + i) + ".50"});
    return s;
}

// Only character, date and number fields: nothing but the 263 bytes after
// the terminator tells the table is Visual FoxPro.
TEST(DbfFaultTest, VisualFoxProHeaderZeroedKeepsTheBacklink) {
    if (!dbftest::HaveDbfRead()) GTEST_SKIP() << "python3 with dbfread is not installed";
    jmtest::TempDir dir;
    const auto written = dbftest::WriteTable(PlainVisualFoxPro(30), dir / "src.dbf");
    auto bytes = dbftest::Bytes(written.table);
    std::fill(bytes.begin(), bytes.begin() + 32, 0);
    dbftest::Store(dir / "damaged.dbf", bytes);
    ExpectSameAsOriginal(written.table, dir / "damaged.dbf", dir);
}

// End-of-file marks over most flags of a short Visual FoxPro table: the
// records stay behind the back-link, not 263 bytes before it where spaces
// pass for flags.
TEST(DbfFaultTest, EndMarksOverMostFlagsKeepTheStart) {
    if (!dbftest::HaveDbfRead()) GTEST_SKIP() << "python3 with dbfread is not installed";
    jmtest::TempDir dir;
    auto s = PlainVisualFoxPro(5);
    s.columns[0].length = 120;  // mostly spaces, as wide names and addresses are
    const auto written = dbftest::WriteTable(s, dir / "src.dbf");
    auto bytes = dbftest::Bytes(written.table);
    for (int r : {2, 3, 4}) bytes[written.headerSize + r * written.recordLength] = 0x1A;
    dbftest::Store(dir / "damaged.dbf", bytes);
    ExpectSameAsOriginal(written.table, dir / "damaged.dbf", dir);
}

// Bytes inserted into one record of a short Visual FoxPro table: the
// records before it still start where the header says (not 263 bytes
// earlier, where spaces of the text columns pass for flags), and the
// records after it are read on the grid the end-of-file mark gives, not
// off their place.
struct Insertion {
    const char* name;
    dbftest::Spec shape;
    std::size_t row;  // the record the bytes go into
};

void PrintTo(const Insertion& c, std::ostream* os) { *os << c.name; }

std::vector<Insertion> Insertions() {
    auto wideName = PlainVisualFoxPro(5);
    wideName.columns[0].length = 120;
    dbftest::Spec text;
    text.format = SourceFormat::kVisualFoxPro;
    // Short values but for the last column, which its text fills: the
    // records moved by the bytes offer it for flags, not spaces.
    text.columns = {{"ID", 'I', 4}};
    for (int c = 0; c < 8; ++c) text.columns.push_back({"TEXT" + std::to_string(c), 'C', 50});
    for (int i = 0; i < 5; ++i) {
        std::vector<std::string> row = {std::to_string(i + 1)};
        for (int c = 0; c < 7; ++c) row.push_back("Value " + std::to_string(i) + "-" + std::to_string(c));
        row.push_back("Full text of the last column, all of its width, " + std::to_string(i));
        text.rows.push_back(row);
    }
    return {{"IntoTheFourthRecord", wideName, 3}, {"IntoTheSecondRecordOfTextColumns", text, 1}};
}

class BytesInsertedTest : public testing::TestWithParam<Insertion> {};

TEST_P(BytesInsertedTest, LeaveNoRecordOffItsPlace) {
    if (!dbftest::HaveDbfRead()) GTEST_SKIP() << "python3 with dbfread is not installed";
    const Insertion& c = GetParam();
    jmtest::TempDir dir;
    const auto written = dbftest::WriteTable(c.shape, dir / "src.dbf");
    auto bytes = dbftest::Bytes(written.table);
    const auto at = bytes.begin() + written.headerSize + c.row * written.recordLength + 40;
    bytes.insert(at, 37, std::uint8_t(0xA5));
    dbftest::Store(dir / "damaged.dbf", bytes);

    std::optional<dbftest::ReadBack> expected, repaired;
    dbftest::RunResult run;
    ReadSourceAndRepair(written.table, dir.path(), expected, run, repaired);
    if (HasFatalFailure()) return;
    const std::size_t n = expected->records.size();
    // The damaged record itself may come back or not.
    ASSERT_GE(repaired->records.size(), n - 1);
    EXPECT_LE(repaired->records.size(), n);
    for (std::size_t r = 0; r < c.row; ++r) EXPECT_EQ(repaired->records[r], expected->records[r]) << "record " << r;
    for (std::size_t k = 1; k < n - c.row; ++k)
        EXPECT_EQ(repaired->records[repaired->records.size() - k], expected->records[n - k]) << "record " << n - k;
    if (HasFailure())
        for (const auto& line : run.log) std::cout << "  log: " << line << '\n';
}

INSTANTIATE_TEST_SUITE_P(Faults, BytesInsertedTest, testing::ValuesIn(Insertions()),
                         [](const testing::TestParamInfo<Insertion>& info) { return std::string(info.param.name); });

// The last record lost bytes of its padding: every value is still there.
// Cut into its text, it is a record no more.
TEST(DbfFaultTest, LastRecordCutShortInItsPaddingIsKept) {
    if (!dbftest::HaveDbfRead()) GTEST_SKIP() << "python3 with dbfread is not installed";
    dbftest::Spec s;
    s.format = SourceFormat::kDBase3;
    s.columns = {{"ID", 'N', 5}, {"NAME", 'C', 20}};
    for (int i = 0; i < 6; ++i) s.rows.push_back({"    " + std::to_string(i), "Name " + std::to_string(i)});
    jmtest::TempDir dir;
    const auto written = dbftest::WriteTable(s, dir / "src.dbf");
    const auto bytes = dbftest::Bytes(written.table);
    const std::size_t end = written.headerSize + 6 * written.recordLength;

    auto inPadding = bytes;
    inPadding.resize(end - 9);
    dbftest::Store(dir / "padding.dbf", inPadding);
    ExpectSameAsOriginal(written.table, dir / "padding.dbf", dir);

    auto inText = bytes;
    inText.resize(end - 17);  // "Name 5" loses its "5"
    dbftest::Store(dir / "text.dbf", inText);
    const auto run = dbftest::Repair(dir / "text.dbf", dir / "cut.dbf");
    ASSERT_EQ(run.result, 1);
    ASSERT_TRUE(run.info);
    EXPECT_EQ(run.info->count, 5u);
}

// One descriptor damaged, the others and the stored record size intact:
// the damaged field keeps its place and width, every record its values.
struct DescriptorDamage {
    const char* name;
    void (*damage)(std::uint8_t* descriptor);
};

void PrintTo(const DescriptorDamage& c, std::ostream* os) { *os << c.name; }

class DamagedDescriptorTest : public testing::TestWithParam<DescriptorDamage> {};

TEST_P(DamagedDescriptorTest, FieldKeepsItsWidth) {
    if (!dbftest::HaveDbfRead()) GTEST_SKIP() << "python3 with dbfread is not installed";
    dbftest::Spec s;
    s.format = SourceFormat::kDBase3;
    s.columns = {{"CODE", 'C', 2}, {"NAME", 'C', 22}, {"REGION", 'C', 2}, {"TOWN", 'C', 26}};
    for (int i = 0; i < 40; ++i)
        s.rows.push_back({"P" + std::to_string(i % 10), "Province " + std::to_string(i), "R" + std::to_string(i % 7),
                          "Town " + std::to_string(i * 3)});
    jmtest::TempDir dir;
    const auto written = dbftest::WriteTable(s, dir / "src.dbf");
    auto bytes = dbftest::Bytes(written.table);
    GetParam().damage(&bytes[32 + 2 * 32]);  // REGION
    dbftest::Store(dir / "damaged.dbf", bytes);

    std::optional<dbftest::ReadBack> expected, repaired;
    dbftest::RunResult run;
    ReadSourceAndRepair(written.table, dir.path(), expected, run, repaired);
    if (HasFatalFailure()) return;
    EXPECT_EQ(repaired->fields.size(), expected->fields.size());
    EXPECT_EQ(repaired->records, expected->records);
    for (const auto& line : run.log) EXPECT_EQ(line.find("corrected"), std::string::npos) << line;
    if (HasFailure())
        for (const auto& line : run.log) std::cout << "  log: " << line << '\n';
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedDescriptorTest,
    testing::Values(
        // One bit turns C into B, a type that is never 2 bytes wide: the
        // type is what was damaged, not the length.
        DescriptorDamage{"TypeBitFlipped", [](std::uint8_t* d) { d[11] ^= 0x01; }},
        // Random bytes over the whole descriptor, its type byte a date's
        // and its length byte 160: nothing of it is to be believed.
        DescriptorDamage{"OverwrittenByGarbage",
                         [](std::uint8_t* d) {
                             const std::uint8_t garbage[32] = {0x9C, 0x13, 0xF1, 0x07, 0xB2, 0x5E, 0x88, 0x2A,
                                                               0xE0, 0x71, 0x3D, 'D',  0x46, 0xC9, 0x12, 0xAB,
                                                               160,  0x5A, 0x33, 0xD4, 0x0F, 0x97, 0x61, 0xEE,
                                                               0x28, 0x84, 0x1B, 0xC5, 0x7A, 0x39, 0x90, 0x4F};
                             std::copy(garbage, garbage + 32, d);
                         }}),
    [](const testing::TestParamInfo<DescriptorDamage>& info) { return std::string(info.param.name); });

}  // namespace
