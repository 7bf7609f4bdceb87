// The file being rescued is never harmed: it is opened read-only with a
// shared lock (others may read it, nobody may write it while the run holds
// it), its bytes, size, permissions and modification time are the same after
// runs that succeed, fail and are stopped, and no descriptor stays open.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/reliability/ReliabilitySupport.h"

using namespace jmrel;

namespace {

// The descriptors of this process open on file, with their open flags.
std::vector<int> OpenFlagsOf(const fs::path& file) {
    std::vector<int> flags;
    const fs::path target = fs::canonical(file);
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code lc;
        const fs::path link = fs::read_symlink(it->path(), lc);
        if (lc || link != target) continue;
        std::string info;
        {
            const auto bytes = jmtest::ReadFileBytes(fs::path("/proc/self/fdinfo") / it->path().filename());
            info.assign(bytes.begin(), bytes.end());
        }
        const auto at = info.find("flags:");
        if (at != std::string::npos) flags.push_back(static_cast<int>(std::stol(info.substr(at + 6), nullptr, 8)));
    }
    return flags;
}

// What another process sees of the source while the run holds it.
struct SeenDuringRun {
    bool looked = false;
    std::vector<int> flags;
    bool othersMayRead = false;    // a second shared lock is granted
    bool othersMayWrite = true;    // an exclusive lock is granted
};

SeenDuringRun LookAt(const fs::path& source) {
    SeenDuringRun seen;
    seen.looked = true;
    seen.flags = OpenFlagsOf(source);
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        seen.othersMayWrite = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (seen.othersMayWrite) ::flock(fd, LOCK_UN);
        seen.othersMayRead = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        ::close(fd);
    }
    return seen;
}

class SourceSafetyTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        copy = CopyOfCorpusFile(GetParam(), work);
        if (!copy) GTEST_SKIP() << "corpus file " << GetParam() << " not found";
        // An old, recognisable stamp: a write or a touch would replace it.
        const timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, copy->c_str(), times, 0), 0);
        ASSERT_EQ(::chmod(copy->c_str(), 0640), 0);
        before = Snapshot(*copy);
    }
    void ExpectUntouched() {
        const FileState after = Snapshot(*copy);
        EXPECT_EQ(after.size, before.size);
        EXPECT_EQ(after.mtimeSec, before.mtimeSec);
        EXPECT_EQ(after.mtimeNsec, before.mtimeNsec);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_TRUE(after.bytes == before.bytes) << "the source's bytes changed";
        EXPECT_EQ(OpenFlagsOf(*copy), std::vector<int>{}) << "the source is still open";
        // The lock went with the descriptor: a writer may have the file again.
        const int fd = ::open(copy->c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
    void ExpectHeldReadOnly(const SeenDuringRun& seen) {
        ASSERT_TRUE(seen.looked);
        // Once for each of the two page scans, which run side by side.
        ASSERT_GE(seen.flags.size(), 1u);
        EXPECT_LE(seen.flags.size(), 2u) << "the source is opened once for each scan at most";
        for (const int flags : seen.flags) EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
        EXPECT_TRUE(seen.othersMayRead);
        EXPECT_FALSE(seen.othersMayWrite);
    }

    jmtest::TempDir work;
    EngineTempDir temp;
    std::optional<fs::path> copy;
    FileState before;
};

TEST_P(SourceSafetyTest, SuccessfulRunReadsTheSourceReadOnlyUnderASharedLock) {
    TestRepairer r;
    SeenDuringRun seen;
    // Looked at when the first table is reported: the run is well under way.
    r.onMessage = [&](const Message& m) {
        if (m.code == jm::kMsgReportTable && !seen.looked) seen = LookAt(*copy);
    };
    EXPECT_EQ(r.Run(*copy, work / "out.mdb"), 1);
    ExpectHeldReadOnly(seen);
    ExpectUntouched();
}

TEST_P(SourceSafetyTest, FailedRunsLeaveTheSourceAsItWas) {
    // The output cannot be created (its folder is missing): error 4 after the
    // source was opened.
    {
        TestRepairer r;
        SeenDuringRun seen;
        r.onMessage = [&](const Message& m) {
            if (m.code == jm::kMsgLogLine && !seen.looked) seen = LookAt(*copy);
        };
        EXPECT_EQ(r.Run(*copy, work / "missing" / "out.mdb"), 0);
        EXPECT_EQ(r.Texts(jm::kMsgErrorText).size(), 1u);
        ExpectHeldReadOnly(seen);
        ExpectUntouched();
    }
    // The output named as the source itself is refused.
    {
        TestRepairer r;
        EXPECT_EQ(r.Run(*copy, *copy), 0);
        EXPECT_EQ(r.Texts(jm::kMsgErrorText).size(), 1u);
        ExpectUntouched();
    }
    // Every read of the source fails half way through the run.
    {
        TestRepairer r;
        r.setUpFile = [](HookedFile& f) {
            f.hook = [&f](std::uint64_t o, void* b, std::size_t c, const HookedFile::Read& system) -> ssize_t {
                if (f.calls > 8) {
                    errno = EIO;
                    return -1;
                }
                return system(o, b, c);
            };
        };
        r.Run(*copy, work / "out2.mdb");
        ExpectUntouched();
    }
}

TEST_P(SourceSafetyTest, StoppedRunsLeaveTheSourceAsItWas) {
    // Stopped at the first question, in the middle of the scans, and at
    // every question from the assembly on.
    // Each scan asks once per 64 KiB of the file.
    const std::size_t perScan = static_cast<std::size_t>((fs::file_size(*copy) + 65535) / 65536);
    for (std::size_t from : {std::size_t{1}, perScan + 1, 2 * perScan + 1}) {
        SCOPED_TRACE(from);
        TestRepairer r;
        r.stop = [from](std::size_t asked) { return asked >= from; };
        r.Run(*copy, work / ("out" + std::to_string(from) + ".mdb"));
        ASSERT_FALSE(r.Progress().empty());
        EXPECT_EQ(r.Progress().back(), 100);
        ExpectUntouched();
    }
    EXPECT_EQ(temp.Leftovers(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Corpus, SourceSafetyTest, ::testing::Values("testV1997.mdb", "queryTestV2000.mdb"),
                         [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

}  // namespace
