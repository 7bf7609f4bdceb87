// Faults real tables showed, each on a small table: intact tables of every
// width and name the writers produce come back value for value; a zeroed
// Visual FoxPro header keeps its back-link; a last record cut short in its
// padding is kept.
#include "tests/dbf/DbfFixture.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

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

}  // namespace
