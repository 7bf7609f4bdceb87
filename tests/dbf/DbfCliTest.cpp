// dbfmend-cli: options reach the engine, the log goes where asked, and the
// exit status tells success, nothing recovered and usage errors apart.
#include "tests/dbf/DbfFixture.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using jmtest::ShellQuote;

// Only the tool path is quoted here, so callers must ShellQuote every path they pass in args.
std::string Cli(const std::string& args) { return ShellQuote(DBFMEND_CLI) + " " + args; }

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DbfCliTest, RepairsWithTheGivenOptionsAndWritesTheLog) {
    // The output tables are checked through dbfread, so the test is skipped without it.
    if (!dbftest::HaveDbfRead()) GTEST_SKIP() << "python3 with dbfread is not installed";
    jmtest::TempDir dir;
    dbftest::Spec shape = dbftest::SampleSpec(dbf::SourceFormat::kDBase4, 10);
    // Flags the first of the ten records as deleted, so --no-deleted-records should leave 9
    // recovered.
    shape.deleted = {true};
    const auto written = dbftest::WriteTable(shape, dir / "shop.dbf");

    const auto run = jmtest::RunCommand(Cli("--no-deleted-records --max-fields 4 --log " +
                                            ShellQuote((dir / "log.txt").string()) + " " +
                                            ShellQuote(written.table.string())));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Recovered 9 records into"), std::string::npos) << run.out;
    // The run is expected to produce both shop_fixed.dbf and shop_fixed_2.dbf, each holding the 9
    // kept records.
    const auto first = dbftest::ReadWithDbfRead(dir / "shop_fixed.dbf");
    const auto second = dbftest::ReadWithDbfRead(dir / "shop_fixed_2.dbf");
    ASSERT_TRUE(first && second);
    // --max-fields 4 caps the first output at four columns.
    EXPECT_EQ(first->fields.size(), 4u);
    EXPECT_EQ(first->records.size(), 9u);
    EXPECT_EQ(second->records.size(), 9u);
    const std::string log = ReadText(dir / "log.txt");
    // The summary must directly follow a 56-dash rule, and the log must contain no progress lines.
    EXPECT_NE(log.find(std::string(56, '-') + "\n9 records recovered"), std::string::npos) << log;
    EXPECT_EQ(log.find("progress"), std::string::npos);
}

// Exit status 0 means success or help/version, 1 means the run failed to recover anything (here a
// missing input), and 2 means a rejected command line.
TEST(DbfCliTest, ExitStatus) {
    jmtest::TempDir dir;
    const auto written = dbftest::WriteTable(dbftest::SampleSpec(dbf::SourceFormat::kDBase3, 2), dir / "a.dbf");
    const std::string src = ShellQuote(written.table.string());
    const auto before = dbftest::Bytes(written.table);
    struct Case {
        std::string args;
        int exitCode;
    } cases[] = {
        {"--help", 0},
        {"--version", 0},
        {"-q " + src + " -o " + ShellQuote((dir / "b.dbf").string()), 0},
        {"-q " + ShellQuote((dir / "missing.dbf").string()), 1},
        {"", 2},
        {src + " " + src, 2},
        {"--format dbase7 " + src, 2},
        {"--max-fields 0 " + src, 2},
        {"--max-file-size 65537 " + src, 2},
        {"--bogus " + src, 2},
        {src + " -o " + src, 2},
        {src + " -o", 2},
        {"--log " + src + " " + src, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // stderr is discarded, so only the status is compared.
        EXPECT_EQ(jmtest::RunCommand(Cli(c.args) + " 2>/dev/null").exitCode, c.exitCode);
    }
    // Only the "-o b.dbf" case should have written this file.
    EXPECT_TRUE(fs::exists(dir / "b.dbf"));
    // The snapshot taken before the loop shows that no case, including "-o" naming the source
    // itself, altered the input.
    EXPECT_EQ(dbftest::Bytes(written.table), before) << "a refused command line changed the source";
}

}  // namespace
