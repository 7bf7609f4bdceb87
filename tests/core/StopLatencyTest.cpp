// How soon a run ends once its caller wants it to stop. A stop request
// waits for the engine's next stop question and then for the rest of the
// run (the steps that ask nothing, closing the output), so the latency at
// any moment is at most the longest stretch without a question plus the
// longest way from a "stop" answer to the return. Both are measured on a
// generated database, the second by stopping at moments spread over a
// whole run (both scans and every table phase). Times are the process's
// CPU time, which other load on the machine does not stretch.
#include "engine/core/EngineAbi.h"
#include "engine/core/Options.h"
#include "engine/core/UString.h"
#include "engine/repair/Repairer.h"
#include "tests/support/TestSupport.h"
#include "tools/GeneratedDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Answers "stop" from question stopFrom on (never when 0) and notes when
// each question came.
struct StopWatch {
    std::size_t stopFrom = 0;
    std::vector<double> questionTimes;
    double stopAnsweredAt = -1;

    static std::int32_t Callback(std::uint32_t code, const void*, std::uintptr_t user) {
        auto& self = *reinterpret_cast<StopWatch*>(user);
        if (code != jm::kMsgStopQuery) return 0;
        self.questionTimes.push_back(CpuSeconds());
        const bool stop = self.stopFrom != 0 && self.questionTimes.size() >= self.stopFrom;
        if (stop && self.stopAnsweredAt < 0) self.stopAnsweredAt = self.questionTimes.back();
        return stop ? 1 : 0;
    }

    // The run's result and the CPU seconds from its start to its return.
    std::int32_t Run(const fs::path& source, const fs::path& output, double& start, double& end) {
        jm::CRepairer repairer(&StopWatch::Callback, reinterpret_cast<std::uintptr_t>(this));
        std::uint8_t record[jm::kOptionsRecordSize];
        jm::COptions::StoreRecord(record, true, true, true, false, false, true, 2);
        fs::remove(output);
        start = CpuSeconds();
        const std::int32_t result =
            repairer.Repair(record, jm::FromUtf8(source.string()), jm::FromUtf8(output.string()));
        end = CpuSeconds();
        return result;
    }
};

TEST(StopLatency, ARunEndsWithinATenthOfASecondOfAStopRequest) {
    jmtest::TempDir dir;
    const fs::path source = dir / "generated.mdb";
    jmtools::WriteGeneratedDatabase(source, 12u << 20);

    // A whole run: where its questions fall.
    StopWatch whole;
    double start = 0, end = 0;
    ASSERT_EQ(whole.Run(source, dir / "whole.mdb", start, end), 1);
    const std::vector<double>& times = whole.questionTimes;
    ASSERT_GT(times.size(), 20u);
    double longestWait = end - times.back();
    for (std::size_t i = 1; i < times.size(); ++i) longestWait = std::max(longestWait, times[i] - times[i - 1]);

    // Stops at every tenth of the whole run's time.
    double longestEnd = 0;
    for (int tenth = 0; tenth < 10; ++tenth) {
        const double moment = start + (end - start) * tenth / 10;
        const std::size_t question =
            static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), moment) - times.begin()) + 1;
        SCOPED_TRACE("stopped at question " + std::to_string(question) + " of " + std::to_string(times.size()));
        StopWatch stopped;
        stopped.stopFrom = std::min(question, times.size());
        double runStart = 0, runEnd = 0;
        stopped.Run(source, dir / "stopped.mdb", runStart, runEnd);
        ASSERT_GE(stopped.stopAnsweredAt, 0);
        longestEnd = std::max(longestEnd, runEnd - stopped.stopAnsweredAt);
    }
    ::testing::Test::RecordProperty("longest wait for a question (ms)", std::to_string(longestWait * 1000));
    ::testing::Test::RecordProperty("longest stop answer to return (ms)", std::to_string(longestEnd * 1000));
    // Sanitizer builds run the same code several times slower; they check
    // memory, not speed.
#if defined(__SANITIZE_ADDRESS__)
    constexpr double kLimit = 0.5;
#else
    constexpr double kLimit = 0.1;
#endif
    EXPECT_LT(longestWait + longestEnd, kLimit) << "wait " << longestWait << " s, end " << longestEnd << " s";
}

}  // namespace
