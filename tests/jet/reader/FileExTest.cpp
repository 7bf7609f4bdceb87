#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "engine/core/Exceptions.h"
#include "engine/core/FileEx.h"
#include "engine/core/UString.h"
#include "tests/jet/reader/PageBuilders.h"

using namespace jm;
using jrtest::Bytes;

namespace {

// Byte i of the test files: varied, so a misplaced copy shows.
std::uint8_t PatternByte(std::uint64_t i) { return static_cast<std::uint8_t>((i * 2654435761u) >> 13); }

Bytes PatternBytes(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = PatternByte(i);
    return b;
}

// Records every request to the system and fails the ones that touch a bad
// range, like a disk with unreadable sectors.
class ProbedFile : public CFileEx {
public:
    struct Call {
        std::uint64_t offset;
        std::size_t count;
    };
    std::vector<Call> calls;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bad;  // [from, to)
    long sectorSize = -1;  // what the volume reports; -1 = ask it

protected:
    unsigned QuerySectorSize(int fd) override {
        return sectorSize < 0 ? CFileEx::QuerySectorSize(fd) : static_cast<unsigned>(sectorSize);
    }
    ssize_t ReadRaw(std::uint64_t offset, void* buffer, std::size_t count) override {
        calls.push_back({offset, count});
        for (const auto& [from, to] : bad) {
            if (offset < to && from < offset + count) return -1;
        }
        return CFileEx::ReadRaw(offset, buffer, count);
    }
};

class FileExTest : public ::testing::Test {
protected:
    jmtest::TempDir dir;
    std::filesystem::path Make(const Bytes& bytes) { return jrtest::WriteTemp(dir, "f.bin", bytes); }
};

TEST_F(FileExTest, ReadsDeliverTheFileBytesWhereverTheyFallInTheCache) {
    const Bytes content = PatternBytes(600000);
    ProbedFile file;
    file.Open(FromUtf8(Make(content).string()));
    struct Case {
        std::uint64_t position;
        std::size_t count;
    } cases[] = {
        {0, 16},          {65530, 20},        // straddles the end of the first block
        {65536 - 1, 2},   {131070, 70000},    // straddles two blocks and beyond
        {10, 65536},      {300001, 200000},   // large, unaligned
        {599990, 100},    {600000, 4},        // past the end
        {5, 1},
    };
    for (const auto& c : cases) {
        Bytes got(c.count, 0xEE);
        file.Seek(static_cast<std::int64_t>(c.position), CFileEx::begin);
        const std::size_t n = file.Read(got.data(), c.count);
        const std::size_t expected = c.position >= content.size() ? 0 : std::min<std::size_t>(c.count, content.size() - c.position);
        ASSERT_EQ(n, expected) << c.position;
        EXPECT_EQ(file.IsShortRead(), n < c.count ? 1 : 0) << c.position;
        EXPECT_EQ(file.GetPosition(), c.position + n);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, content.begin() + c.position)) << c.position;
    }
}

TEST_F(FileExTest, LargeReadOutsideTheBlocksGoesDirectAndFinishesThroughABlock) {
    const Bytes content = PatternBytes(1 << 20);
    ProbedFile file;
    file.Open(FromUtf8(Make(content).string()));
    const std::uint64_t start = 8 * 65536;  // sector aligned for any sector size up to 64K
    Bytes got(200000);
    file.Seek(start, CFileEx::begin);
    ASSERT_EQ(file.Read(got.data(), got.size()), got.size());
    ASSERT_EQ(file.calls.size(), 2u);
    EXPECT_EQ(file.calls[0].offset, start);
    EXPECT_EQ(file.calls[0].count, 196608u);
    EXPECT_EQ(file.calls[1].offset, start + 196608);  // the last 3392 bytes come through a block
    EXPECT_EQ(file.calls[1].count, 65536u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + start));
    // The rest of that block is now served from memory.
    const auto before = file.calls.size();
    std::uint8_t small[32];
    EXPECT_EQ(file.ReadAt(start + 200000, small, sizeof small), sizeof small);
    EXPECT_EQ(file.calls.size(), before);
}

TEST_F(FileExTest, RequestsAreSplitAtSectorBoundaries) {
    const Bytes content = PatternBytes(300000);
    ProbedFile file;
    file.Open(FromUtf8(Make(content).string()));
    const unsigned sector = file.SectorSize();
    ASSERT_GE(sector, 512u);
    std::uint8_t b[4];
    file.ReadAt(100, b, sizeof b);  // fills a block from 100: a piece up to the boundary, then sectors
    ASSERT_GE(file.calls.size(), 2u);
    EXPECT_EQ(file.calls[0].offset, 100u);
    EXPECT_EQ(file.calls[0].count, sector - 100);
    EXPECT_EQ(file.calls[1].offset, sector);
    EXPECT_EQ(file.calls[1].count % sector, 0u);
}

TEST_F(FileExTest, AnUnknownSectorSizeMeans512BytePieces) {
    const Bytes content = PatternBytes(200000);
    for (long reported : {0L, 1L << 20}) {  // unknown, and beyond any sector
        ProbedFile file;
        file.sectorSize = reported;
        file.Open(FromUtf8(Make(content).string()));
        EXPECT_EQ(file.SectorSize(), 512u) << reported;
        std::uint8_t b[4];
        ASSERT_EQ(file.ReadAt(100, b, sizeof b), sizeof b);
        ASSERT_EQ(file.calls.size(), 3u);
        EXPECT_EQ(file.calls[0].offset, 100u);
        EXPECT_EQ(file.calls[0].count, 412u);
        EXPECT_EQ(file.calls[1].offset, 512u);
        EXPECT_EQ(file.calls[1].count, (65536u - 412) / 512 * 512);
        EXPECT_EQ(file.calls[2].count, 65536u - 412 - file.calls[1].count);
        EXPECT_TRUE(std::equal(b, b + 4, content.begin() + 100));
    }
}

TEST_F(FileExTest, UnreadableSectorsReadAsZerosAndTheBytesAroundThemStayRight) {
    const Bytes content = PatternBytes(400000);
    const auto path = Make(content);
    struct Case {
        const char* what;
        std::uint64_t badSector;  // sector number
        std::uint64_t readFrom;
        std::size_t count;
    } cases[] = {
        {"first sector of a block", 0, 0, 3000},
        {"sector inside a block", 7, 0, 8000},
        {"sector under a partial first piece", 2, 2 * 512 + 100, 2000},
        {"sector inside a direct read", 150, 65536 * 1 + 7, 150000},
        {"last sector of the file", 400000 / 512, 399000, 1000},
    };
    for (const auto& c : cases) {
        ProbedFile file;
        file.Open(FromUtf8(path.string()));
        const unsigned sector = file.SectorSize();
        const std::uint64_t from = c.badSector * 512 / sector * sector;  // the sector holding that byte
        file.bad.push_back({from, from + sector});
        Bytes got(c.count, 0xEE);
        const std::size_t n = file.ReadAt(c.readFrom, got.data(), c.count);
        const std::size_t expected = std::min<std::size_t>(c.count, content.size() - c.readFrom);
        ASSERT_EQ(n, expected) << c.what;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t at = c.readFrom + i;
            const std::uint8_t want = at >= from && at < from + sector ? 0 : content[at];
            ASSERT_EQ(got[i], want) << c.what << " at " << at;
        }
    }
}

TEST_F(FileExTest, ShortReadFlagFollowsTheLastReadAndSeeksClearIt) {
    ProbedFile file;
    file.Open(FromUtf8(Make(PatternBytes(1000)).string()));
    std::uint8_t b[64];
    file.Seek(990, CFileEx::begin);
    EXPECT_EQ(file.Read(b, sizeof b), 10u);
    EXPECT_EQ(file.IsShortRead(), 1);
    file.Seek(0, CFileEx::begin);
    EXPECT_EQ(file.IsShortRead(), 0);
    EXPECT_EQ(file.Read(b, sizeof b), sizeof b);
    EXPECT_EQ(file.IsShortRead(), 0);
    EXPECT_EQ(file.Seek(-10, CFileEx::end), 990u);
    EXPECT_EQ(file.Seek(5, CFileEx::current), 995u);
}

TEST_F(FileExTest, ViewGivesTheFileBytesWithoutMovingThePosition) {
    const Bytes content = PatternBytes(200000);
    ProbedFile file;
    file.Open(FromUtf8(Make(content).string()));
    file.Seek(123, CFileEx::begin);
    for (std::uint64_t at : {0ull, 65000ull, 65535ull, 131000ull, 199990ull, 200000ull}) {
        std::size_t available = 0;
        const std::uint8_t* p = file.View(at, 4096, available);
        const std::size_t expected = at >= content.size() ? 0 : std::min<std::size_t>(4096, content.size() - at);
        ASSERT_EQ(available, expected) << at;
        if (expected) {
            EXPECT_TRUE(std::equal(p, p + available, content.begin() + at)) << at;
        }
    }
    EXPECT_EQ(file.GetPosition(), 123u);
}

TEST_F(FileExTest, OpenRefusesWhatCannotBeReadAsAFile) {
    const auto regular = Make(PatternBytes(10));
    const int holder = ::open(regular.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    struct Case {
        const char* what;
        std::filesystem::path path;
        std::function<void()> prepare, undo;
        CFileException::Cause cause;
    } cases[] = {
        {"missing path", dir / "missing.mdb", [] {}, [] {}, CFileException::fileNotFound},
        {"directory", dir.path(), [] {}, [] {}, CFileException::invalidFile},
        {"held exclusively by a writer", regular, [&] { ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0); },
         [&] { ::flock(holder, LOCK_UN); }, CFileException::sharingViolation},
    };
    for (const auto& c : cases) {
        c.prepare();
        CFileEx file;
        try {
            file.Open(FromUtf8(c.path.string()));
            ADD_FAILURE() << c.what << " opened";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, c.cause) << c.what;
        }
        EXPECT_FALSE(file.IsOpen()) << c.what;
        c.undo();
    }
    ::close(holder);
    // Without permission to read (only meaningful when not running as root).
    const auto locked = jrtest::WriteTemp(dir, "locked.bin", PatternBytes(10));
    ::chmod(locked.c_str(), 0);
    if (::access(locked.c_str(), R_OK) != 0) {
        CFileEx file;
        EXPECT_THROW(file.Open(FromUtf8(locked.string())), CFileException);
    }
}

TEST_F(FileExTest, EmptyAndTinyFilesReadShort) {
    for (std::size_t size : {0u, 1u}) {
        CFileEx file;
        file.Open(FromUtf8(Make(PatternBytes(size)).string()));
        std::uint8_t b[21];
        EXPECT_EQ(file.Read(b, sizeof b), size);
        EXPECT_EQ(file.IsShortRead(), 1);
        EXPECT_EQ(file.GetLength(), size);
    }
}

}  // namespace
