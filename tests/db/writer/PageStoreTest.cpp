// The output file's page store holds recent pages back and writes them in
// runs: whatever order pages are written, rewritten and read in, the reads
// before the commit and the file after it hold the newest bytes of every page.
#include "engine/db/PageStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

constexpr unsigned kPageSize = 4096;

std::vector<std::uint8_t> PageOf(std::uint32_t page, unsigned version) {
    std::vector<std::uint8_t> bytes(kPageSize);
    for (unsigned i = 0; i < kPageSize; ++i) bytes[i] = static_cast<std::uint8_t>(page * 7 + version * 13 + i);
    return bytes;
}

TEST(PageStore, PagesWrittenInAnyOrderReadBackAndLandInTheFileAsLastWritten) {
    jmtest::TempDir dir;
    const auto target = dir / "out.mdb";
    std::map<std::uint32_t, unsigned> newest;
    {
        jm::db::CPageStore store(target, kPageSize);
        for (int i = 0; i < 2000; ++i) store.Allocate();
        std::mt19937 random(5);
        // Mostly rising pages with rewrites behind them, as a table writer
        // makes them, and now and then a jump far back or far ahead.
        std::uint32_t front = 2;
        for (unsigned step = 0; step < 6000; ++step) {
            std::uint32_t page;
            switch (random() % 8) {
            case 0: page = random() % 2000; break;
            case 1: case 2: page = front > 40 ? front - 1 - random() % 40 : front; break;
            default: page = front < 1999 ? front++ : front;
            }
            const unsigned version = newest[page] + 1;
            store.Write(page, PageOf(page, version));
            newest[page] = version;
            if (step % 97 == 0) {
                const std::uint32_t probe = random() % 2000;
                const auto expected = newest.count(probe) ? PageOf(probe, newest[probe]) : std::vector<std::uint8_t>(kPageSize, 0);
                ASSERT_EQ(store.Read(probe), expected) << "page " << probe << " at step " << step;
            }
        }
        store.Commit();
    }
    const auto file = jmtest::ReadFileBytes(target);
    ASSERT_EQ(file.size(), std::size_t{2000} * kPageSize);
    for (std::uint32_t page = 0; page < 2000; ++page) {
        const auto expected = newest.count(page) ? PageOf(page, newest[page]) : std::vector<std::uint8_t>(kPageSize, 0);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + std::ptrdiff_t{page} * kPageSize))
            << "page " << page;
    }
}

}  // namespace
