// Both command lines under hostile conditions: file names that collide with
// the source or with each other, outputs that cannot be written, files that
// are not files, signals in the middle of a run. Nothing the user had may be
// lost, nothing temporary may stay, and what happened is said plainly.
#include "tests/cli/CliSupport.h"
#include "tests/support/IndependentReaders.h"
#include "tools/GeneratedDatabase.h"
#include "tools/GeneratedDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <cstring>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace clitest;
namespace fs = std::filesystem;

namespace {

fs::path DbfCliPath() { return fs::path(JM_BINARY_DIR) / "cli" / "dbfmend" / "dbfmend-cli"; }

std::optional<fs::path> CorpusPath(const std::string& relative) {
    const auto dir = jmtest::CorpusDir();
    if (!dir || !fs::exists(*dir / relative)) return std::nullopt;
    return *dir / relative;
}

// Runs a program in a folder through the shell; `prefix` goes before it
// (environment settings, ulimit).
CliResult RunIn(const fs::path& folder, const fs::path& program, const std::vector<std::string>& args,
                const std::string& prefix = {}) {
    const fs::path errFile = folder / ".stderr";
    std::string command = "cd " + jmtest::ShellQuote(folder.string()) + " && " + prefix + " " +
                          jmtest::ShellQuote(program.string());
    for (const auto& arg : args) command += " " + jmtest::ShellQuote(arg);
    command += " 2>" + jmtest::ShellQuote(errFile.string()) + " </dev/null";
    const auto result = jmtest::RunCommand(command);
    CliResult out{result.exitCode, result.out, ReadText(errFile)};
    fs::remove(errFile);
    return out;
}

// Temporary files a run makes: hidden files under construction
// (".name.pid.XXXXXX") and catalogue copies ("AOR…").
std::set<std::string> Leftovers(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if ((name.rfind("AOR", 0) == 0) || (name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.'))
            found.insert(name);
    }
    return found;
}

// A folder holding a Jet 4 database s.mdb and a dBASE table t.dbf with its
// memo file t.fpt, and a private temporary folder for the runs.
struct Sources {
    jmtest::TempDir dir, temp;
    std::vector<std::vector<unsigned char>> bytes;
    bool ok = false;

    Sources() {
        const auto mdb = CorpusPath("jet4/queryTestV2003.mdb");
        const auto dbf = CorpusPath("dbf/infused-dbase_30.dbf");
        const auto fpt = CorpusPath("dbf/infused-dbase_30.fpt");
        if (!mdb || !dbf || !fpt) return;
        for (const auto& [from, to] : {std::pair{*mdb, "s.mdb"}, {*dbf, "t.dbf"}, {*fpt, "t.fpt"}}) {
            fs::copy_file(from, dir / to);
            bytes.push_back(jmtest::ReadFileBytes(dir / to));
        }
        ok = true;
    }
    std::string TempEnv() const { return "TMPDIR=" + jmtest::ShellQuote(temp.path().string()); }
    void ExpectUnchanged() const {
        int i = 0;
        for (const char* name : {"s.mdb", "t.dbf", "t.fpt"})
            EXPECT_EQ(jmtest::ReadFileBytes(dir / name), bytes[i++]) << name << " was changed";
    }
};

const fs::path kJet = CliPath();
const fs::path kDbf = DbfCliPath();

}  // namespace

TEST(CliSafety, NamesThatReachASourceFileOrEachOtherAreUsageErrors) {
    Sources s;
    if (!s.ok) GTEST_SKIP() << "no corpus";
    fs::create_directory(s.dir / "x");
    fs::create_hard_link(s.dir / "s.mdb", s.dir / "hard.mdb");
    fs::create_symlink("t.fpt", s.dir / "memo-link.txt");
    fs::create_hard_link(s.dir / "t.fpt", s.dir / "x" / "o.fpt");
    const struct {
        const fs::path& program;
        std::vector<std::string> args;
    } cases[] = {
        {kJet, {"s.mdb", "-o", "hard.mdb"}},
        {kJet, {"s.mdb", "-o", "o.mdb", "--log", "./o.mdb"}},
        {kJet, {"s.mdb", "-o", "o.mdb", "--report-json", "o.mdb"}},
        {kJet, {"s.mdb", "-o", "o.mdb", "--log", "r.txt", "--report-json", "x/../r.txt"}},
        {kDbf, {"t.dbf", "-o", "o.dbf", "--log", "t.fpt"}},
        {kDbf, {"-q", "t.dbf", "-o", "t.fpt"}},
        {kDbf, {"t.dbf", "-o", "o.dbf", "--log", "memo-link.txt"}},
        {kDbf, {"t.dbf", "-o", "x/o.dbf"}},  // the output's memo file is the source's
        {kDbf, {"t.dbf", "-o", "o.dbf", "--log", "o.dbf"}},
    };
    for (const auto& c : cases) {
        std::string shown = c.program.filename().string();
        for (const auto& a : c.args) shown += " " + a;
        const auto result = RunIn(s.dir.path(), c.program, c.args, s.TempEnv());
        EXPECT_EQ(result.exitCode, 2) << shown << "\n" << result.err;
        EXPECT_NE(result.err.find("Try '"), std::string::npos) << shown;
    }
    s.ExpectUnchanged();
    EXPECT_FALSE(fs::exists(s.dir / "o.mdb"));
    EXPECT_FALSE(fs::exists(s.dir / "o.dbf"));
    EXPECT_FALSE(fs::exists(s.dir / "r.txt"));
}

TEST(CliSafety, AnExistingOutputIsReplacedOnlyByOneThatHoldsSomething) {
    Sources s;
    if (!s.ok) GTEST_SKIP() << "no corpus";
    jmtest::WriteFileBytes(s.dir / "zeros.mdb", std::vector<unsigned char>(300000, 0));
    jmtest::WriteFileBytes(s.dir / "zeros.dbf", std::vector<unsigned char>(3000, 0));
    ASSERT_EQ(RunIn(s.dir.path(), kJet, {"-q", "s.mdb", "-o", "o.mdb"}, s.TempEnv()).exitCode, 0);
    ASSERT_EQ(RunIn(s.dir.path(), kDbf, {"-q", "t.dbf", "-o", "o.dbf"}, s.TempEnv()).exitCode, 0);
    const auto mdb = jmtest::ReadFileBytes(s.dir / "o.mdb");
    const auto dbf = jmtest::ReadFileBytes(s.dir / "o.dbf");

    EXPECT_EQ(RunIn(s.dir.path(), kJet, {"-q", "zeros.mdb", "-o", "o.mdb"}, s.TempEnv()).exitCode, 1);
    EXPECT_EQ(RunIn(s.dir.path(), kDbf, {"-q", "zeros.dbf", "-o", "o.dbf"}, s.TempEnv()).exitCode, 1);
    EXPECT_EQ(jmtest::ReadFileBytes(s.dir / "o.mdb"), mdb);
    EXPECT_EQ(jmtest::ReadFileBytes(s.dir / "o.dbf"), dbf);
    EXPECT_EQ(Leftovers(s.dir.path()), std::set<std::string>{});
    EXPECT_EQ(Leftovers(s.temp.path()), std::set<std::string>{});
}

TEST(CliSafety, FileSystemErrorsAreSaidPlainlyEvenWhenQuiet) {
    Sources s;
    if (!s.ok) GTEST_SKIP() << "no corpus";
    fs::create_directory(s.dir / "folder");
    ::mkfifo((s.dir / "pipe").c_str(), 0600);
    // The old output must survive a run that fills the disk.
    fs::copy_file(s.dir / "s.mdb", s.dir / "full.mdb");
    const struct {
        const fs::path& program;
        std::vector<std::string> args;
        std::string prefix;
        const char* said;
    } cases[] = {
        {kJet, {"-q", "s.mdb", "-o", "nodir/o.mdb"}, "", "does not exist"},
        {kDbf, {"-q", "t.dbf", "-o", "nodir/o.dbf"}, "", "does not exist"},
        {kJet, {"-q", "s.mdb", "-o", "folder"}, "", "is a folder"},
        {kDbf, {"-q", "t.dbf", "-o", "folder"}, "", "is a folder"},
        {kJet, {"-q", "s.mdb", "-o", "full.mdb"}, "ulimit -f 40;", "File too large"},
        {kDbf, {"-q", "t.dbf", "-o", "full.dbf"}, "ulimit -f 20;", "File too large"},
        {kJet, {"-q", "pipe", "-o", "o.mdb"}, "", "is a pipe"},
        {kDbf, {"-q", "pipe", "-o", "o.dbf"}, "", "is a pipe"},
        {kJet, {"-q", "/dev/zero", "-o", "o.mdb"}, "", "character device"},
        {kDbf, {"-q", "/dev/null", "-o", "o.dbf"}, "", "character device"},
    };
    for (const auto& c : cases) {
        std::string shown = c.prefix + " " + c.program.filename().string();
        for (const auto& a : c.args) shown += " " + a;
        const auto result = RunIn(s.dir.path(), c.program, c.args, c.prefix + " " + s.TempEnv() + " timeout 20");
        EXPECT_EQ(result.exitCode, 1) << shown << "\n" << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << shown << "\n" << result.err;
        // Never the advice meant for a missing database engine.
        EXPECT_EQ(result.err.find("DAO"), std::string::npos) << shown << "\n" << result.err;
        EXPECT_EQ(result.err.find("install"), std::string::npos) << shown << "\n" << result.err;
    }
    EXPECT_EQ(jmtest::ReadFileBytes(s.dir / "full.mdb"), s.bytes[0]);
    EXPECT_FALSE(fs::exists(s.dir / "o.mdb"));
    EXPECT_FALSE(fs::exists(s.dir / "full.dbf"));
    EXPECT_EQ(Leftovers(s.dir.path()), std::set<std::string>{});
    EXPECT_EQ(Leftovers(s.temp.path()), std::set<std::string>{});
    s.ExpectUnchanged();
}

namespace {

// The highest "progress N%" that text reports, or -1.
int LastProgress(const std::string& text) {
    int highest = -1;
    for (std::size_t at = text.find("progress "); at != std::string::npos; at = text.find("progress ", at + 1))
        highest = std::max(highest, std::atoi(text.c_str() + at + 9));
    return highest;
}

// Starts the program with progress lines on standard error, waits until it
// reports `atPercent` progress, sends the signals and returns the exit status
// (128 + the signal when it ended by one) and what it said.
std::pair<int, std::string> Signalled(const fs::path& program, const std::vector<std::string>& args,
                                      const fs::path& temp, const std::vector<int>& signals, int atPercent = 1) {
    int errPipe[2];
    if (::pipe(errPipe) != 0) return {-1, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        ::setenv("TMPDIR", temp.c_str(), 1);
        std::vector<std::string> all{program.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    std::string err;
    bool sent = false;
    char buffer[4096];
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) {
        err.append(buffer, static_cast<std::size_t>(n));
        if (!sent && LastProgress(err) >= atPercent) {
            for (std::size_t i = 0; i < signals.size(); ++i) {
                ::kill(child, signals[i]);
                if (i + 1 == signals.size()) break;
                // The next signal goes out once the program has taken this one
                // in, so the two are neither merged nor sent after it ended.
                while (err.find("Ctrl-C again") == std::string::npos &&
                       (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
                    err.append(buffer, static_cast<std::size_t>(n));
            }
            sent = true;
        }
    }
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!sent) return {-2, err};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status), err};
}

// Random bytes under a database's name, so that the scans take a while and
// find nothing.
fs::path NoiseDatabase(const Sources& s, std::size_t bytes) {
    std::vector<unsigned char> noise(bytes);
    std::mt19937 generator(7);
    for (auto& byte : noise) byte = static_cast<unsigned char>(generator());
    const fs::path file = s.dir / "noise.mdb";
    jmtest::WriteFileBytes(file, noise);
    return file;
}

// A dBASE III table of many short records.
fs::path SlowTable(const Sources& s) {
    constexpr std::uint32_t kRecords = 1500000, kLength = 41;
    std::vector<unsigned char> bytes(32 + 32 + 1, 0);
    bytes[0] = 0x03;
    std::memcpy(&bytes[4], &kRecords, 4);
    bytes[8] = 65;
    bytes[10] = kLength;
    std::memcpy(&bytes[32], "NAME", 4);
    bytes[32 + 11] = 'C';
    bytes[32 + 16] = kLength - 1;
    bytes[64] = 0x0D;
    std::vector<unsigned char> record(kLength, 'A');
    record[0] = ' ';
    for (std::uint32_t i = 0; i < kRecords; ++i) bytes.insert(bytes.end(), record.begin(), record.end());
    bytes.push_back(0x1A);
    const fs::path file = s.dir / "slow.dbf";
    jmtest::WriteFileBytes(file, bytes);
    return file;
}

}  // namespace

TEST(CliSafety, SignalsThatEndARunLeaveNoTemporaryFileAndTheOldOutput) {
    Sources s;
    if (!s.ok) GTEST_SKIP() << "no corpus";
    // Many rows, and the first Ctrl-C a third into the scans: the run then
    // still has most of a second of rows to write, so the second Ctrl-C
    // reaches it long before it could end by itself. A table run stops
    // within milliseconds, too soon to aim a second Ctrl-C at; both programs
    // share the signal handling that the second one takes.
    const fs::path slowMdb = s.dir / "slow.mdb";
    jmtools::WriteOrdersDatabase(slowMdb, 200000);
    const fs::path slowDbf = SlowTable(s);
    const struct {
        const fs::path& program;
        fs::path source, output;
        const char* name;
        std::vector<int> signals;
        int atPercent;
    } endings[] = {
        {kJet, slowMdb, s.dir / "o.mdb", "SIGTERM", {SIGTERM}, 1},
        {kJet, slowMdb, s.dir / "o.mdb", "SIGHUP", {SIGHUP}, 1},
        {kJet, slowMdb, s.dir / "o.mdb", "second Ctrl-C", {SIGINT, SIGINT}, 30},
        {kDbf, slowDbf, s.dir / "o.dbf", "SIGTERM", {SIGTERM}, 1},
        {kDbf, slowDbf, s.dir / "o.dbf", "SIGHUP", {SIGHUP}, 1},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.program.filename().string() + " " + ending.name);
        jmtest::WriteFileBytes(ending.output, {'o', 'l', 'd'});
        const auto [status, err] = Signalled(ending.program,
                                             {ending.source.string(), "-o", ending.output.string(), "--log", "/dev/null"},
                                             s.temp.path(), ending.signals, ending.atPercent);
        ASSERT_NE(status, -2) << "no progress was reported\n" << err;
        EXPECT_EQ(status, 128 + ending.signals.back()) << err;
        EXPECT_EQ(jmtest::ReadFileBytes(ending.output), (std::vector<unsigned char>{'o', 'l', 'd'}));
        EXPECT_EQ(Leftovers(s.dir.path()), std::set<std::string>{});
        EXPECT_EQ(Leftovers(s.temp.path()), std::set<std::string>{});
    }
    s.ExpectUnchanged();
}

TEST(CliSafety, AnInterruptWithNothingFoundExits130AndWritesNothing) {
    Sources s;
    if (!s.ok) GTEST_SKIP() << "no corpus";
    const fs::path noise = NoiseDatabase(s, 24u << 20);
    const auto [status, err] = Signalled(kJet, {noise.string(), "-o", (s.dir / "o.mdb").string(), "--log", "/dev/null"},
                                         s.temp.path(), {SIGINT});
    EXPECT_EQ(status, 130) << err;
    EXPECT_NE(err.find("interrupted before anything was recovered"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(s.dir / "o.mdb"));
    EXPECT_EQ(Leftovers(s.temp.path()), std::set<std::string>{});
}

TEST(CliSafety, ANewRunRemovesTemporaryFilesOfDeadRunsOnly) {
    Sources s;
    if (!s.ok) GTEST_SKIP() << "no corpus";
    // A process id above any the system hands out is no live owner; this
    // test's own is.
    const std::string dead = "999999999", live = std::to_string(::getpid());
    const std::vector<fs::path> deadFiles{s.dir / (".o.mdb." + dead + ".a1b2c3"),
                                          s.temp / ("AOR" + dead + "-0001.MDB"),
                                          s.temp / (".AOR" + dead + "-0001.MDB." + dead + ".a1b2c3")};
    const std::vector<fs::path> liveFiles{s.dir / (".o.mdb." + live + ".a1b2c3"), s.temp / ("AOR" + live + "-0002.MDB"),
                                          s.dir / "AOR.MDB", s.dir / ".profile"};
    for (const auto& file : deadFiles) jmtest::WriteFileBytes(file, {1});
    for (const auto& file : liveFiles) jmtest::WriteFileBytes(file, {1});
    ASSERT_EQ(RunIn(s.dir.path(), kJet, {"-q", "s.mdb", "-o", "o.mdb"}, s.TempEnv()).exitCode, 0);
    for (const auto& file : deadFiles) EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : liveFiles) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST(CliSafety, SummaryAndReportListExactlyTheTablesOfTheOutput) {
    Sources s;
    if (!s.ok) GTEST_SKIP() << "no corpus";
    if (!jmtest::HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    const auto result = RunIn(s.dir.path(), kJet, {"s.mdb", "-o", "o.mdb", "--relations", "--report-json", "r.json",
                                                    "--log", "/dev/null"},
                              s.TempEnv());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto names = jmtest::MdbToolsTableNames(s.dir / "o.mdb");
    ASSERT_TRUE(names);
    const std::set<std::string> inOutput(names->begin(), names->end());
    std::set<std::string> reported;
    const auto report = ReadJsonFile(s.dir / "r.json");
    for (const auto& table : report["tables"].items) reported.insert(table["name"].text);
    // Counted, not named: mdbtools at times misreads the name of a table made
    // from rows without a definition.
    EXPECT_EQ(reported.size(), inOutput.size());
    for (const char* name : {"Table1", "Table2", "Table3"}) {
        EXPECT_TRUE(reported.count(name)) << name;
        EXPECT_TRUE(inOutput.count(name)) << name;
    }
    EXPECT_NE(result.out.find("Recovered " + std::to_string(inOutput.size()) + " tables"), std::string::npos)
        << result.out;
}

TEST(CliSafety, ADatabaseBehindAPrefixOfAnyLengthKeepsItsTableNames) {
    Sources s;
    if (!s.ok) GTEST_SKIP() << "no corpus";
    if (!jmtest::HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    const std::vector<unsigned char>& database = s.bytes[0];
    auto tablesOf = [&](const std::string& source, const std::string& output) {
        const auto result = RunIn(s.dir.path(), kJet, {"-q", source, "-o", output}, s.TempEnv());
        EXPECT_EQ(result.exitCode, 0) << source << ": " << result.err;
        const auto names = jmtest::MdbToolsTableNames(s.dir / output);
        return names ? std::set<std::string>(names->begin(), names->end()) : std::set<std::string>{};
    };
    const std::set<std::string> plain = tablesOf("s.mdb", "plain.mdb");
    ASSERT_TRUE(plain.count("Table1") && plain.count("Table2") && plain.count("Table3"));
    // Less than a page, three pages and a bit, and a page-aligned hole of
    // 64 MiB (a sparse file: cheap on disk, read as zeros).
    for (const std::uint64_t prefix : {std::uint64_t{1000}, std::uint64_t{12'345}, std::uint64_t{64} << 20}) {
        SCOPED_TRACE(prefix);
        const fs::path shifted = s.dir / "shifted.mdb";
        fs::remove(shifted);
        {
            std::ofstream out(shifted, std::ios::binary);
            out.seekp(static_cast<std::streamoff>(prefix));
            out.write(reinterpret_cast<const char*>(database.data()), static_cast<std::streamsize>(database.size()));
        }
        ASSERT_EQ(fs::file_size(shifted), prefix + database.size());
        EXPECT_EQ(tablesOf("shifted.mdb", "o.mdb"), plain) << "the catalogue is read through the prefix";
    }
    s.ExpectUnchanged();
}
