// A stop during the page scan ends the scan, and the run then recovers what
// the scan saw as fully as a whole scan would: a database that lies off the
// page grid is placed back on it, so its tables keep their names.
#include <random>

#include "tests/reliability/ReliabilitySupport.h"

using namespace jmrel;

namespace {

TEST(StoppedScan, TablesSeenBeforeTheStopKeepTheirNamesOffThePageGrid) {
    const auto database = CorpusFile("queryTestV2003.mdb");
    if (!database) GTEST_SKIP() << "corpus file not found";
    // 100 bytes before the database move every page off the grid; the noise
    // behind it is where the scan is when the stop comes.
    std::vector<unsigned char> bytes(100, 0x55);
    const auto original = jmtest::ReadFileBytes(*database);
    bytes.insert(bytes.end(), original.begin(), original.end());
    std::mt19937 random(3);
    for (std::size_t i = 0; i < 100 * original.size(); ++i) bytes.push_back(static_cast<unsigned char>(random()));
    jmtest::TempDir dir;
    const fs::path source = dir / "shifted.mdb";
    jmtest::WriteFileBytes(source, bytes);

    TestRepairer r;
    // The first scan (the one that reads Jet 3 pages) reports 5 % after a
    // sixth of the file, well past the database; the next question is
    // answered "stop", the later ones "go on". The second scan, which reads
    // the Jet 4 pages beside it, still covers what the first one saw.
    bool past = false, stopped = false;
    r.onMessage = [&](const Message& m) { past = past || (m.code == jm::kMsgProgress && m.percent >= 5); };
    r.stop = [&](std::size_t) {
        if (!past || stopped) return false;
        stopped = true;
        return true;
    };
    ASSERT_NE(r.Run(source, dir / "out.mdb"), 0);
    ASSERT_TRUE(stopped);
    const auto progress = r.Progress();
    EXPECT_TRUE(std::none_of(progress.begin(), progress.end(), [](int p) { return p > 20 && p < 33; }))
        << "the first scan went on after the stop";
    const auto tables = r.Texts(jm::kMsgReportTable);
    for (const std::u16string name : {u"Table1", u"Table2", u"Table3"})
        EXPECT_NE(std::find(tables.begin(), tables.end(), name), tables.end()) << jm::ToUtf8(name);
}

}  // namespace
