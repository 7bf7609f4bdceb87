// Faults of the file system under a repair: reads that fail or come short,
// a source that shrinks while it is read, an output that cannot be written,
// a temporary folder that cannot be used. Every run must end through its end
// step (progress 100), never report a missing output as done and leave no
// temporary file behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/db/Dao.h"
#include "tests/reliability/ReliabilitySupport.h"

using namespace jmrel;

namespace {

struct Outcome {
    int result = 0;
    std::vector<std::u16string> logLines, errors, notices, tables, cells;
    std::vector<int> progress;
};

Outcome Collect(const TestRepairer& r, int result) {
    return {result,
            r.Texts(jm::kMsgLogLine),
            r.Texts(jm::kMsgErrorText),
            r.Texts(jm::kMsgNotice),
            r.Texts(jm::kMsgReportTable),
            r.Texts(jm::kMsgReportCell),
            r.Progress()};
}

// The small corpus files of both versions that have relationships, queries
// and long values.
std::vector<std::string> Sources() { return {"testV1997.mdb", "queryTestV2000.mdb"}; }

class FaultTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        source = CorpusFile(GetParam());
        if (!source) GTEST_SKIP() << "corpus file " << GetParam() << " not found";
    }
    // The run as it goes with a healthy file layer.
    Outcome Reference() {
        TestRepairer r;
        jmtest::TempDir out;
        return Collect(r, r.Run(*source, out / "ref.mdb"));
    }
    void ExpectNothingLeft(const fs::path& outputDir, const std::set<std::string>& allowed = {}) {
        EXPECT_EQ(temp.Leftovers(), std::set<std::string>{}) << "temporary databases left behind";
        EXPECT_EQ(Listing(outputDir), allowed);
    }
    // A run that recovered something leaves the finished output and nothing
    // else; one that did not may leave the empty database it finished.
    void ExpectOnlyTheOutput(const fs::path& outputDir, int result) {
        std::set<std::string> left = Listing(outputDir);
        if (result) {
            EXPECT_EQ(left.count("out.mdb"), 1u) << "the output reported as done is missing";
        }
        left.erase("out.mdb");
        EXPECT_EQ(left, std::set<std::string>{}) << "a half-written output left behind";
        EXPECT_EQ(temp.Leftovers(), std::set<std::string>{}) << "temporary databases left behind";
    }

    std::optional<fs::path> source;
    EngineTempDir temp;
};

TEST_P(FaultTest, ReadsCutIntoPiecesGiveTheSameRepair) {
    const Outcome expected = Reference();
    ASSERT_EQ(expected.result, 1);
    // Every request answered a few bytes at a time, as a slow device may.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4095}}) {
        SCOPED_TRACE(piece);
        TestRepairer r;
        r.setUpFile = [piece](HookedFile& f) {
            f.hook = [piece](std::uint64_t o, void* b, std::size_t c, const HookedFile::Read& system) {
                return system(o, b, std::min(c, piece));
            };
        };
        jmtest::TempDir out;
        const Outcome got = Collect(r, r.Run(*source, out / "out.mdb"));
        EXPECT_EQ(got.result, expected.result);
        EXPECT_EQ(got.logLines, expected.logLines);
        EXPECT_EQ(got.tables, expected.tables);
        EXPECT_EQ(got.cells, expected.cells);
        ExpectNothingLeft(out.path(), {"out.mdb"});
    }
}

TEST_P(FaultTest, UnreadableRegionsReadAsZerosAndTheRunGoesOn) {
    const Outcome expected = Reference();
    const std::uint64_t size = fs::file_size(*source);
    const std::uint64_t page = GetParam().find("1997") != std::string::npos ? 2048 : 4096;
    struct Case {
        const char* what;
        std::uint64_t from, to;  // failing byte range
    };
    const Case cases[] = {
        {"header page", 0, page},
        {"catalogue definition", 2 * page, 3 * page},
        {"one sector in the middle", size / 2, size / 2 + 512},
        {"the second half", size / 2, size},
        {"everything", 0, size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRepairer r;
        r.setUpFile = [&c](HookedFile& f) {
            f.hook = [&c](std::uint64_t o, void* b, std::size_t n, const HookedFile::Read& system) -> ssize_t {
                if (o < c.to && o + n > c.from) {
                    errno = EIO;
                    return -1;
                }
                return system(o, b, n);
            };
        };
        jmtest::TempDir out;
        const Outcome got = Collect(r, r.Run(*source, out / "out.mdb"));
        // Damage is never an error: no error text, the end step reached.
        EXPECT_EQ(got.errors, std::vector<std::u16string>{});
        ASSERT_FALSE(got.progress.empty());
        EXPECT_EQ(got.progress.back(), 100);
        if (c.from == 0 && c.to == size) {
            // Only the (empty) temporary catalogue copy is reported.
            EXPECT_EQ(got.result, 0);
            for (const auto& table : got.tables) EXPECT_EQ(table.rfind(u"Temp", 0), 0u);
        } else if (c.to - c.from <= page) {
            EXPECT_EQ(got.result, 1) << "what the readable pages hold is still recovered";
        }
        ExpectOnlyTheOutput(out.path(), got.result);
    }
}

TEST_P(FaultTest, SourceThatShrinksWhileReadEndsNormally) {
    jmtest::TempDir work;
    const auto copy = CopyOfCorpusFile(GetParam(), work);
    ASSERT_TRUE(copy);
    const std::uint64_t size = fs::file_size(*copy);
    // Cut at several moments: during the first scan, the second (each asks
    // once per 64 KiB), and while the tables are read.
    const std::size_t perScan = static_cast<std::size_t>((size + 65535) / 65536);
    for (std::size_t question : {1 + perScan / 2, perScan + 1 + perScan / 2, 2 * perScan + 10}) {
        SCOPED_TRACE(question);
        fs::copy_file(*CorpusFile(GetParam()), *copy, fs::copy_options::overwrite_existing);
        TestRepairer r;
        bool cut = false;
        r.stop = [&](std::size_t asked) {
            if (!cut && asked >= question) {
                cut = true;
                EXPECT_EQ(::truncate(copy->c_str(), static_cast<off_t>(size / 3)), 0);
            }
            return false;
        };
        jmtest::TempDir out;
        const Outcome got = Collect(r, r.Run(*copy, out / "out.mdb"));
        EXPECT_EQ(got.errors, std::vector<std::u16string>{});
        ASSERT_FALSE(got.progress.empty());
        EXPECT_EQ(got.progress.back(), 100);
        ExpectOnlyTheOutput(out.path(), got.result);
        if (got.result) {
            jm::CDaoDatabase check;
            EXPECT_NO_THROW(check.Open(U16(out / "out.mdb")));
        }
    }
}

// Runs the repair in a child process whose files may not grow past limit
// bytes (a full disk as a writer sees it: the write fails with EFBIG). The
// child reports through a pipe: the result, then the error texts.
struct ChildRun {
    int result = -1;
    std::string errors;
    bool exitedNormally = false;
};
ChildRun RunWithFileSizeLimit(const fs::path& source, const fs::path& output, rlim_t limit) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        TestRepairer r;
        const int result = r.Run(source, output);
        std::string report = std::to_string(result) + "\n";
        for (const auto& e : r.Texts(jm::kMsgErrorText)) report += jm::ToUtf8(e) + "\n";
        if (r.Progress().empty() || r.Progress().back() != 100) report += "no end step\n";
        (void)!::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildRun run;
    run.exitedNormally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const auto line = text.find('\n');
    if (line != std::string::npos) {
        run.result = std::stoi(text.substr(0, line));
        run.errors = text.substr(line + 1);
    }
    return run;
}

TEST_P(FaultTest, FullDiskWhileTheOutputIsWrittenIsAnErrorAndLeavesNoOutput) {
    // Limits that stop the writer at its first pages and in the middle of the tables.
    for (rlim_t limit : {rlim_t{4096}, rlim_t{64 * 1024}}) {
        SCOPED_TRACE(limit);
        jmtest::TempDir out;
        const ChildRun run = RunWithFileSizeLimit(*source, out / "out.mdb", limit);
        ASSERT_TRUE(run.exitedNormally) << "the run crashed";
        EXPECT_EQ(run.result, 0) << "a run whose output could not be written is no success";
        // Said in plain words, without the advice meant for a missing database engine.
        EXPECT_NE(run.errors.find("Cannot write the database"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("File too large"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("DAO"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("no end step"), std::string::npos);
        ExpectNothingLeft(out.path());
    }
}

TEST_P(FaultTest, OutputFolderRemovedDuringTheRunIsAnErrorAndNoSuccess) {
    jmtest::TempDir parent;
    const fs::path folder = parent / "output";
    fs::create_directories(folder);
    TestRepairer r;
    bool removed = false;
    r.onMessage = [&](const Message& m) {
        if (m.code == jm::kMsgReportTable && !removed) removed = fs::remove_all(folder) > 0;
    };
    const Outcome got = Collect(r, r.Run(*source, folder / "out.mdb"));
    ASSERT_TRUE(removed);
    EXPECT_EQ(got.result, 0) << "the finished database could not be put in place";
    ASSERT_EQ(got.errors.size(), 1u);
    EXPECT_EQ(got.errors[0].rfind(u"Cannot create the database ", 0), 0u) << jm::ToUtf8(got.errors[0]);
    EXPECT_EQ(got.progress.back(), 100);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(temp.Leftovers(), std::set<std::string>{});
}

TEST_P(FaultTest, UnusableTemporaryFolderKeepsTheCatalogueAndLeavesNothing) {
    const Outcome expected = Reference();
    jmtest::TempDir scratch;
    jmtest::WriteFileBytes(scratch / "a-file", {1, 2, 3});
    // The working folder is where temporary databases go when the temporary
    // folder fails; it must be left as found too.
    jmtest::TempDir cwd;
    const fs::path previous = fs::current_path();
    fs::current_path(cwd.path());
    for (const fs::path& tmp : {scratch / "missing", scratch / "a-file"}) {
        SCOPED_TRACE(tmp.string());
        jmtest::TempDir out;
        ScopedEnv env("TMPDIR", tmp.string());
        TestRepairer r;
        const Outcome got = Collect(r, r.Run(*source, out / "out.mdb"));
        EXPECT_EQ(got.result, 1);
        EXPECT_EQ(got.tables, expected.tables) << "catalogue names, relationships and queries need temporary copies";
        EXPECT_EQ(got.errors, expected.errors);
        EXPECT_EQ(Listing(cwd.path()), std::set<std::string>{});
        EXPECT_EQ(Listing(out.path()), std::set<std::string>{"out.mdb"});
    }
    fs::current_path(previous);
    EXPECT_EQ(Listing(scratch.path()), std::set<std::string>{"a-file"});
}

INSTANTIATE_TEST_SUITE_P(Corpus, FaultTest, ::testing::ValuesIn(Sources()),
                         [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

}  // namespace
