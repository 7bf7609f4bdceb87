// jetmend-cli as a user runs it: usage errors, help, inspect output.
#include "tests/cli/CliSupport.h"
#include "tests/support/IndependentReaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace clitest;
namespace fs = std::filesystem;

TEST(CliUsage, BadCommandLinesExitTwoAndWriteNothing) {
    jmtest::TempDir dir;
    const std::string src = (dir / "shop.mdb").string();
    jmtest::WriteFileBytes(src, std::vector<unsigned char>(4096, 0));
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", src},
        {src, (dir / "second.mdb").string()},
        {"--format", "jet5", src},
        {"--format"},
        {"--codepage", "abc", src},
        {"--codepage", "99999", src},
        {"--indexes=yes", src},
        {src, "-o"},
        {src, "-o", src},
        {src, "-o", (dir / "." / "shop.mdb").string()},
        {src, "--log", src},
        {"--json", (dir / "x.json").string(), src},
        {"--inspect", src, "-o", (dir / "out.mdb").string()},
        {"--inspect", src, "--no-indexes"},
        {"--inspect", src, "--json", src},
    };
    for (const auto& args : cases) {
        const auto result = RunCli(args);
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        EXPECT_EQ(result.exitCode, 2) << shown;
        EXPECT_NE(result.err.find("Try 'jetmend-cli --help'"), std::string::npos) << shown << "\n" << result.err;
    }
    // Only the source is left in the folder, unchanged.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(jmtest::ReadFileBytes(src), std::vector<unsigned char>(4096, 0));
}

TEST(CliUsage, HelpNamesEveryOptionAndVersionPrints) {
    const auto help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--deleted-tables", "--no-deleted-tables", "--deleted-records", "--no-deleted-records", "--indexes",
          "--no-indexes", "--relations", "--no-relations", "--queries", "--no-queries", "--match-orphans",
          "--no-match-orphans", "--format", "--codepage", "--quiet", "--log", "--report-json", "--inspect", "--json",
          "--version", "-o"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const auto version = RunCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find(JM_VERSION), std::string::npos);
}

TEST(CliRepair, MissingSourceExitsOneWithErrorOneInTheLog) {
    jmtest::TempDir dir;
    const std::string log = (dir / "repair.log").string();
    const auto result = RunCli({(dir / "missing.mdb").string(), "--log", log, "--quiet"});
    EXPECT_EQ(result.exitCode, 1);
    const auto text = jmtest::ReadFileBytes(log);
    const std::string logText(text.begin(), text.end());
    const std::string separator(56, '-');
    EXPECT_NE(logText.find(separator + "\nError 1: Cannot open the file to be repaired. "), std::string::npos)
        << logText;
    EXPECT_FALSE(fs::exists(dir / "missing_fixed.mdb"));
}

TEST(CliInspect, JsonDescribesEveryCorpusFileWithoutTouchingIt) {
    const auto files = jmtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        const auto bytes = jmtest::ReadFileBytes(file);
        const std::string jsonPath = (dir / "inspect.json").string();
        const auto result = RunCli({"--inspect", file.string(), "--json", jsonPath});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const JsonValue json = ReadJsonFile(jsonPath);

        // The version the header names wins here, and by the page counts.
        const int expectedVersion = bytes.at(0x14) == 0 ? 3 : 4;
        EXPECT_EQ(json["version"].Int(), expectedVersion);
        const long long jet3 = json["pages"]["jet3"].Int(), jet4 = json["pages"]["jet4"].Int();
        EXPECT_GT(expectedVersion == 3 ? jet3 : jet4, expectedVersion == 3 ? jet4 : jet3);

        const unsigned pageSize = expectedVersion == 3 ? 2048 : 4096;
        const auto& definitions = json["definitions"].items;
        ASSERT_FALSE(definitions.empty());
        unsigned long long previous = 0;
        bool catalogueSeen = false;
        for (const auto& definition : definitions) {
            const unsigned long long offset = definition["offset"].UInt();
            EXPECT_GE(offset, previous);
            previous = offset;
            const long long pageType = definition["page_type"].Int();
            EXPECT_TRUE(pageType == 2 || pageType == 8) << offset;
            EXPECT_EQ(bytes.at(offset), pageType);
            const std::string tableType = definition["table_type"].text;
            EXPECT_TRUE(tableType == "S" || tableType == "N") << offset;
            for (const auto& column : definition["columns"].items) {
                EXPECT_FALSE(column["name"].text.empty());
                EXPECT_GE(column["type"].Int(), 1);
                EXPECT_GE(column["length"].Int(), 0);
            }
            // Each decoded row has one cell per column.
            for (const char* key : {"rows", "deleted_rows"})
                for (const auto& row : definition[key].items)
                    EXPECT_EQ(row.items.size(), definition["columns"].items.size()) << offset << " " << key;
            if (offset == 2ull * pageSize) {
                catalogueSeen = true;
                EXPECT_EQ(tableType, "S");
                EXPECT_TRUE(CatalogueColumns(definition).has_value());
                EXPECT_FALSE(definition["rows"].items.empty());
            }
        }
        EXPECT_TRUE(catalogueSeen);

        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(jmtest::ReadFileBytes(file), bytes);
    }
}

TEST(CliInspect, UnreadableInputsEndCleanly) {
    jmtest::TempDir dir;
    std::vector<unsigned char> random(20000);
    unsigned state = 12345;
    for (auto& b : random) b = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 16);
    jmtest::WriteFileBytes(dir / "empty.mdb", {});
    jmtest::WriteFileBytes(dir / "one.mdb", {0});
    jmtest::WriteFileBytes(dir / "random.mdb", random);
    fs::create_directory(dir / "folder.mdb");
    const struct { std::string name; int exitCode; } cases[] = {
        {"empty.mdb", 1}, {"one.mdb", 1}, {"missing.mdb", 1}, {"folder.mdb", 1}, {"random.mdb", -1},
    };
    for (const auto& c : cases) {
        const auto result = RunCli({"--inspect", (dir / c.name).string(), "--json", (dir / "out.json").string()});
        if (c.exitCode >= 0) EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        else EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << c.name << " " << result.exitCode;
    }
}

TEST(CliRepair, WritesTheDefaultOutputWithItsLogAndReport) {
    auto files = jmtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir, temp;
    for (const char* name : {"testV1997.mdb", "test2V2000.mdb"}) {
        auto file = std::find_if(files.begin(), files.end(), [&](const fs::path& f) { return f.filename() == name; });
        if (file == files.end()) continue;
        SCOPED_TRACE(name);
        const fs::path source = dir / "shop.mdb";
        fs::remove(source);
        fs::remove(dir / "shop_fixed.mdb");
        fs::copy_file(*file, source);
        const std::string log = (dir / "repair.log").string(), report = (dir / "report.json").string();
        const auto result = RunCli({source.string(), "--log", log, "--report-json", report, "--quiet"},
                                   "TMPDIR=" + jmtest::ShellQuote(temp.path().string()));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(fs::exists(dir / "shop_fixed.mdb"));
        EXPECT_TRUE(fs::is_empty(temp.path())) << "temporary database left behind";

        // The log: the desktop program's lines, without those of the
        // internal catalogue copies; "Add N records." after each table.
        std::vector<std::string> lines;
        {
            std::istringstream in(ReadText(log));
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Analyzing the source file...");
        std::map<std::string, long long> logged;  // table -> records added
        for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
            if (lines[i] != std::string(56, '-')) continue;
            const std::string& recover = lines[i + 1];
            ASSERT_EQ(recover.rfind("Recover table '", 0), 0u) << recover;
            const std::string table = recover.substr(15, recover.size() - 17);
            long long added = -1;
            ASSERT_EQ(std::sscanf(lines[i + 2].c_str(), "Add %lld records.", &added), 1) << lines[i + 2];
            logged[table] = added;
        }
        EXPECT_FALSE(logged.empty());

        // The report: exactly the logged tables (no internal catalogue
        // copies), each with as many rows as were added, each row one cell
        // per caption.
        const JsonValue json = ReadJsonFile(report);
        EXPECT_TRUE(json["recovered"].boolean);
        std::set<std::string> reported;
        for (const auto& table : json["tables"].items) {
            const std::string tableName = table["name"].text;
            reported.insert(tableName);
            for (const auto& row : table["rows"].items)
                EXPECT_EQ(row.items.size(), table["captions"].items.size()) << tableName;
            ASSERT_EQ(logged.count(tableName), 1u) << tableName;
            EXPECT_EQ(static_cast<long long>(table["rows"].items.size()), logged[tableName]) << tableName;
        }
        EXPECT_EQ(reported.size(), logged.size());

        // The output holds the logged tables.
        if (jmtest::HaveMdbTools()) {
            const auto names = jmtest::MdbToolsTableNames(dir / "shop_fixed.mdb");
            ASSERT_TRUE(names.has_value());
            EXPECT_EQ(std::set<std::string>(names->begin(), names->end()).size(), logged.size());
            for (const auto& n : *names) EXPECT_TRUE(logged.count(n)) << n;
        }
    }
}

TEST(CliRepair, NothingRecoverableExitsOne) {
    jmtest::TempDir dir;
    jmtest::WriteFileBytes(dir / "empty.mdb", {});
    const auto result = RunCli({(dir / "empty.mdb").string(), "-o", (dir / "out.mdb").string(), "--quiet"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, "");
}

TEST(CliRepair, FormatOptionChoosesTheOutputVersion) {
    auto files = jmtest::CorpusFiles();
    auto file = std::find_if(files.begin(), files.end(), [](const fs::path& f) { return f.filename() == "testV1997.mdb"; });
    if (file == files.end()) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir;
    // Byte 0x14 of a database's header: 0 for Jet 3, 1 for Jet 4.
    const struct { const char* format; int versionByte; } cases[] = {{"jet3", 0}, {"jet4", 1}, {"auto", 1}};
    for (const auto& c : cases) {
        const fs::path output = dir / (std::string(c.format) + ".mdb");
        const auto result = RunCli({file->string(), "-o", output.string(), "--format", c.format, "--quiet"});
        ASSERT_EQ(result.exitCode, 0) << c.format << "\n" << result.err;
        const auto bytes = jmtest::ReadFileBytes(output);
        ASSERT_GT(bytes.size(), 0x14u) << c.format;
        EXPECT_EQ(bytes[0x14], c.versionByte) << c.format;
        EXPECT_EQ(bytes.size() % (c.versionByte ? 4096 : 2048), 0u) << c.format;
    }
}

TEST(CliRepair, AccdbSourceGivesAnAccdbUnlessAFormatIsChosen) {
    const auto corpus = jmtest::CorpusDir();
    if (!corpus || !fs::exists(*corpus / "ace" / "testV2010.accdb")) GTEST_SKIP() << "no ACE corpus";
    jmtest::TempDir dir;
    const fs::path source = dir / "copy.accdb";
    fs::copy_file(*corpus / "ace" / "testV2010.accdb", source);
    // Without -o the name follows the format chosen; byte 0x14 is the version.
    const struct { const char* format; const char* name; int versionByte; } cases[] = {
        {"auto", "copy_fixed.accdb", 3}, {"ace", "copy_fixed.accdb", 3}, {"jet4", "copy_fixed.mdb", 1}};
    for (const auto& c : cases) {
        const auto result = RunCli({source.string(), "--format", c.format, "--quiet"});
        ASSERT_EQ(result.exitCode, 0) << c.format << "\n" << result.err;
        const auto bytes = jmtest::ReadFileBytes(dir / c.name);
        ASSERT_GT(bytes.size(), 0x14u) << c.format;
        EXPECT_EQ(bytes[0x14], c.versionByte) << c.format;
        EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 19), c.versionByte > 1 ? "Standard ACE DB" : "Standard Jet DB");
        fs::remove(dir / c.name);
    }
    const auto inspect = RunCli({"--inspect", source.string(), "--json", "-"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.err;
    const JsonValue json = ParseJson(inspect.out);
    EXPECT_EQ(json["format"].text, "ace");
    EXPECT_EQ(json["version_code"].Int(), 3);
    EXPECT_EQ(json["format_text"].text, "ACE 14 (Access 2010)");
    EXPECT_EQ(json["protection"].text, "none");
    const auto text = RunCli({"--inspect", source.string()});
    EXPECT_NE(text.out.find("Format: ACE 14 (Access 2010)"), std::string::npos) << text.out.substr(0, 300);
}

TEST(CliInspect, TextReportNamesRowPagesWhoseDefinitionIsGone) {
    auto files = jmtest::CorpusFiles();
    auto file = std::find_if(files.begin(), files.end(), [](const fs::path& f) { return f.filename() == "testV1997.mdb"; });
    if (file == files.end()) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir;
    auto bytes = jmtest::ReadFileBytes(*file);
    // The catalogue's definition (page 2) zeroed; its row pages stay.
    std::fill_n(bytes.begin() + 2 * 2048, 2048, 0);
    jmtest::WriteFileBytes(dir / "damaged.mdb", bytes);
    const auto intact = RunCli({"--inspect", file->string()});
    const auto damaged = RunCli({"--inspect", (dir / "damaged.mdb").string()});
    ASSERT_EQ(intact.exitCode, 0);
    ASSERT_EQ(damaged.exitCode, 0);
    const std::string line = "Row pages naming offset 4096 as owner, no definition there";
    EXPECT_EQ(intact.out.find(line), std::string::npos);
    EXPECT_NE(damaged.out.find(line), std::string::npos) << damaged.out;
    EXPECT_NE(intact.out.find("Definition at offset 4096 "), std::string::npos);
    EXPECT_EQ(damaged.out.find("Definition at offset 4096 "), std::string::npos);
}

TEST(CliRepair, ProgressLinesWithoutATerminalAndNoneWhenQuiet) {
    auto files = jmtest::CorpusFiles();
    auto file = std::find_if(files.begin(), files.end(), [](const fs::path& f) { return f.filename() == "testV1997.mdb"; });
    if (file == files.end()) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir;
    const auto loud = RunCli({file->string(), "-o", (dir / "a.mdb").string(), "--log", (dir / "a.log").string()});
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    std::vector<int> percents;
    std::istringstream lines(loud.err);
    for (std::string line; std::getline(lines, line);) {
        int percent = -1;
        if (std::sscanf(line.c_str(), "progress %d%%", &percent) == 1) percents.push_back(percent);
        else ADD_FAILURE() << "unexpected line on standard error: " << line;
    }
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    const auto quiet = RunCli({file->string(), "-o", (dir / "b.mdb").string(), "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
}

TEST(CliRepair, InterruptStopsTheScanAndKeepsWhatWasFound) {
    auto files = jmtest::CorpusFiles();
    // A Jet 4 database too: the interrupt comes in the first scan, which
    // looks for Jet 3 pages, and the Jet 4 tables must still be found.
    for (const char* name : {"testV1997.mdb", "queryTestV2003.mdb"}) {
        SCOPED_TRACE(name);
        auto file =
            std::find_if(files.begin(), files.end(), [&](const fs::path& f) { return f.filename() == name; });
        if (file == files.end()) GTEST_SKIP() << "no corpus";
        jmtest::TempDir dir;
        // A database followed by 48 MB of noise: the scans take a while.
        constexpr std::size_t kNoise = 48u << 20;
        auto bytes = jmtest::ReadFileBytes(*file);
        std::mt19937 generator(11);
        bytes.resize(bytes.size() + kNoise);
        for (std::size_t i = bytes.size() - kNoise; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(generator());
        const fs::path source = dir / "big.mdb";
        jmtest::WriteFileBytes(source, bytes);
        const std::string log = (dir / "repair.log").string();

        int errPipe[2];
        ASSERT_EQ(::pipe(errPipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(errPipe[1], STDERR_FILENO);
            ::close(errPipe[0]);
            ::close(errPipe[1]);
            const std::string cli = CliPath().string(), src = source.string(), out = (dir / "out.mdb").string();
            ::execl(cli.c_str(), cli.c_str(), src.c_str(), "-o", out.c_str(), "--log", log.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(errPipe[1]);
        // Interrupt once the first scan has reported 5 percent.
        std::string err, pending;
        bool interrupted = false;
        char buffer[4096];
        for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) {
            err.append(buffer, static_cast<std::size_t>(n));
            if (!interrupted && err.find("progress 5%\n") != std::string::npos) {
                ::kill(child, SIGINT);
                interrupted = true;
            }
        }
        ::close(errPipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(interrupted) << err;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_NE(err.find("interrupted"), std::string::npos) << err;

        // The interrupt ended the scan under way before its end: the first
        // one (0-33 %; the second then looks only at the stretch it saw) or,
        // when this test was slow to send it, the second one (33-66 %).
        // Either way the late phases still ran.
        std::vector<int> percents;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);) {
            int percent = -1;
            if (std::sscanf(line.c_str(), "progress %d%%", &percent) == 1) percents.push_back(percent);
        }
        int firstScanEnd = 0, secondScanEnd = 0;
        for (int percent : percents) {
            if (percent < 33) firstScanEnd = std::max(firstScanEnd, percent);
            else if (percent < 66) secondScanEnd = std::max(secondScanEnd, percent);
        }
        EXPECT_TRUE(firstScanEnd < 31 || secondScanEnd < 64) << firstScanEnd << " " << secondScanEnd;
        EXPECT_EQ(percents.back(), 100);
        // The database at the start of the file was found before the
        // interrupt, with its catalogue: its first table keeps its name.
        const std::string logText = ReadText(log);
        EXPECT_NE(logText.find("Recover table '"), std::string::npos);
        EXPECT_NE(logText.find("Recover table 'Table1'"), std::string::npos) << logText;
    }
}

// --relations brings the original's relationships into the output and
// reports them; without it no relationship report is sent.
TEST(CliRepair, RelationsOptionRecoversTheRelationships) {
    const auto corpus = jmtest::CorpusDir();
    if (!corpus || !std::filesystem::exists(*corpus / "jet4" / "indexTestV2003.mdb")) GTEST_SKIP() << "no corpus";
    if (!jmtest::HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    const auto source = *corpus / "jet4" / "indexTestV2003.mdb";
    const auto original = jmtest::MdbToolsExport(source, "MSysRelationships");
    ASSERT_TRUE(original.has_value());
    for (bool relations : {true, false}) {
        SCOPED_TRACE(relations);
        jmtest::TempDir dir;
        const auto out = dir / "out.mdb";
        const auto report = dir / "report.json";
        const auto result = RunCli({source.string(), "-o", out.string(), "--quiet", "--report-json", report.string(),
                                    relations ? "--relations" : "--no-relations"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::size_t reportedRows = 0;
        bool reported = false;
        const JsonValue json = ReadJsonFile(report);
        for (const auto& table : json["reports"].items) {
            if (table["name"].text != "ZembrixAccessRepairMSysRelationships") continue;
            reported = true;
            reportedRows = table["rows"].items.size();
        }
        EXPECT_EQ(reported, relations);
        const auto copied = jmtest::MdbToolsExport(out, "MSysRelationships");
        ASSERT_TRUE(copied.has_value());
        EXPECT_EQ(copied->rows.size(), relations ? original->rows.size() : 0u);
        EXPECT_EQ(reportedRows, copied->rows.size());
    }
}

// --queries re-creates the saved queries under their own names and reports
// them; without it none is written.
TEST(CliRepair, QueriesOptionRecreatesTheSavedQueries) {
    const auto corpus = jmtest::CorpusDir();
    if (!corpus || !std::filesystem::exists(*corpus / "jet4" / "queryTestV2003.mdb")) GTEST_SKIP() << "no corpus";
    if (!jmtest::HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    const auto source = *corpus / "jet4" / "queryTestV2003.mdb";
    auto queryNames = [](const std::filesystem::path& file) {
        // One line of names separated by blanks (the corpus names hold none).
        std::istringstream words(jmtest::RunCommand("mdb-queries -L " + jmtest::ShellQuote(file.string())).out);
        std::set<std::string> names;
        for (std::string name; words >> name;)
            if (name.rfind("~", 0) != 0) names.insert(name);
        return names;
    };
    const std::set<std::string> original = queryNames(source);
    ASSERT_FALSE(original.empty());
    for (bool queries : {true, false}) {
        SCOPED_TRACE(queries);
        jmtest::TempDir dir;
        const auto out = dir / "out.mdb";
        const auto report = dir / "report.json";
        const auto result = RunCli({source.string(), "-o", out.string(), "--quiet", "--report-json", report.string(),
                                    queries ? "--queries" : "--no-queries"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const JsonValue json = ReadJsonFile(report);
        std::set<std::string> reported;
        for (const auto& table : json["reports"].items) {
            if (table["name"].text != "ZembrixAccessRepairMSysQueries") continue;
            for (const auto& row : table["rows"].items) reported.insert(row.items.at(0).text);
        }
        EXPECT_EQ(queryNames(out), queries ? original : std::set<std::string>{});
        EXPECT_EQ(reported, queries ? original : std::set<std::string>{});
    }
}
