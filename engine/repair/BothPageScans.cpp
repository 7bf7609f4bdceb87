#include "engine/repair/BothPageScans.h"

#include <atomic>
#include <chrono>
#include <future>

#include "engine/core/EngineAbi.h"
#include "engine/core/FileEx.h"
#include "engine/core/RunContext.h"
#include "engine/jet/MdbFile.h"

namespace jm {

namespace {

// What the second thread's scan sees of the run: the same options, a stop
// answer the calling thread sets, and progress it picks up. The scan sends
// nothing else.
class CScanRelay : public CRunContext {
public:
    explicit CScanRelay(const CRunContext& run) : CRunContext(&Relay, 0) {
        m_pUserData = reinterpret_cast<std::uintptr_t>(this);
        m_options = run.m_options;
        m_nDbVersion = run.m_nDbVersion;
        m_nCodePage = run.m_nCodePage;
        m_bSecondThread = run.m_bSecondThread;
    }

    std::atomic<bool> stop{false};
    std::atomic<int> progress{-1};

private:
    static std::int32_t Relay(std::uint32_t code, const void* payload, std::uintptr_t user) {
        auto& self = *reinterpret_cast<CScanRelay*>(user);
        if (code == kMsgStopQuery) return self.stop.load(std::memory_order_relaxed) ? 1 : 0;
        if (code == kMsgProgress && payload)
            self.progress.store(*static_cast<const std::uint8_t*>(payload), std::memory_order_relaxed);
        return 0;
    }
};

// The progress both scans end at; a caller tells by it that the scans are
// over (their own last reports stop short of it).
constexpr std::uint8_t kScansDone = 66;

// How often the calling thread asks the stop question while it waits for the
// second scan.
constexpr auto kWaitStep = std::chrono::milliseconds(5);

// Stopped in the first scan: the second ends where the first did (a second
// running beside it ends there, or where it is when it got further), so a
// database of either version found there is kept.
void LimitSecondToFirst(const CRunContext& run, CMDBFile& jet3, CMDBFile& jet4) {
    if (run.StopAnswered() && jet3.m_pFile) jet4.LimitScan(jet3.m_pFile->GetPosition());
}

}  // namespace

void ScanWithBothReaders(CRunContext& run, CMDBFile& jet3, CMDBFile& jet4, bool secondThread) {
    if (!secondThread) {
        jet3.ScanPages(0);
        LimitSecondToFirst(run, jet3, jet4);
        jet4.ScanPages(33);
        run.SendProgress(kScansDone);
        return;
    }
    // A caller that wants the run stopped from the start gets no page
    // scanned by either reader.
    if (run.ShouldStop()) return;

    CScanRelay relay(run);
    CRunContext* const ownRun = jet4.m_pRun;
    jet4.m_pRun = &relay;
    std::future<void> second = std::async(std::launch::async, [&jet4] { jet4.ScanPages(33); });
    // Whatever ends this function, the second scan is told to stop and has
    // ended before the readers it uses can go away.
    struct Finish {
        CScanRelay& relay;
        std::future<void>& second;
        CMDBFile& reader;
        CRunContext* ownRun;
        ~Finish() {
            relay.stop = true;
            if (second.valid()) second.wait();
            reader.m_pRun = ownRun;
        }
    } finish{relay, second, jet4, ownRun};

    jet3.ScanPages(0);
    LimitSecondToFirst(run, jet3, jet4);  // any later "stop" ends it at once
    int shown = -1;
    while (second.wait_for(kWaitStep) != std::future_status::ready) {
        if (!relay.stop && run.ShouldStop()) relay.stop = true;
        const int percent = relay.progress.load(std::memory_order_relaxed);
        if (percent > shown) {
            run.SendProgress(static_cast<std::uint8_t>(percent));
            shown = percent;
        }
    }
    second.get();  // a failure of the second scan is the run's failure
    run.SendProgress(kScansDone);
}

}  // namespace jm
