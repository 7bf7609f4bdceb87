// Figures of the engine-to-window bridge: how many engine messages per second
// reach the window through the worker thread (queued, handed over in batches)
// and through the direct call on the UI thread, and how late a 10 ms UI timer
// fires while the messages stream.
#include "frontend/framework/EngineCall.h"
#include "frontend/framework/MainWindow.h"
#include "frontend/framework/EngineWorker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// This is the number of report cells StreamingEngine sends per run, and the progress percent is
// computed against it.
constexpr int kCells = 200000;

// Sends kCells report-cell messages through the callback taken from its argument block, which it
// reads from a local copy after passing that copy through jm::ScrambleArgBlock; returns 1 when all
// cells are sent, 0 when a stop query answers nonzero.
std::int32_t StreamingEngine(const void* scrambled) {
    jm::EngineArgBlock block{};
    std::memcpy(&block, scrambled, sizeof block);
    jm::ScrambleArgBlock(&block);
    const auto callback = reinterpret_cast<jm::EngineMessageCallback>(block.callback);
    std::u16string text = u"cell value 0000000";
    for (int i = 0; i < kCells; ++i) {
        text[text.size() - 1] = char16_t(u'0' + i % 10);
        callback(jm::kMsgReportCell, text.c_str(), block.userData);
        // Every 1000 cells it asks whether to stop and then reports progress, e.g. i = 100000
        // gives 100000*100/200000 = 50 %.
        if (i % 1000 == 0) {
            if (callback(jm::kMsgStopQuery, nullptr, block.userData)) return 0;
            const std::uint8_t percent = std::uint8_t(i * 100 / kCells);
            callback(jm::kMsgProgress, &percent, block.userData);
        }
    }
    return 1;
}

class Thread : public TEngineWorker {
public:
    using TEngineWorker::TEngineWorker;

protected:
    // Routes the worker's call through RepairEngineCall with TEngineWorker's static message
    // callback and this worker's CallbackContext.
    std::int32_t CallEngine(const std::u16string& s, const std::u16string& d, const void* options) override {
        return RepairEngineCall(&StreamingEngine, s.c_str(), options, 0, d.c_str(), &TEngineWorker::EngineMessageCallback,
                                CallbackContext());
    }
};

class Form : public TMainWindow {
public:
    // These count the report cells and their characters seen by HandleEngineMessage; direct picks
    // the RunRepair path and is set by Measure before Run.
    qint64 received = 0;
    qint64 chars = 0;
    bool direct = false;

    bool Run() { return RunRepair(QStringLiteral("/src"), QStringLiteral("/dst")); }

protected:
    void HandleEngineMessage(std::uint32_t code, const void* data, bool& handled) override {
        // Only report cells are counted, and every other code is marked as not handled.
        if (code != jm::kMsgReportCell) {
            handled = false;
            return;
        }
        const QString cell = QString::fromUtf16(static_cast<const char16_t*>(data));  // a copy, as a product keeps it
        chars += cell.size();
        ++received;
    }
    QString GetDefaultDstFile(const QString& s) override { return s; }
    bool IsDstSingleFile() override { return true; }
    bool RunRepair(const QString& src, const QString& dst) override {
        if (direct) {
            // DirectEngineCallback receives the address of this local pointer as user data; it
            // stays valid because RepairEngineCall returns before RunRepair does.
            TMainWindow* self = this;
            const std::u16string s = src.toStdU16String(), d = dst.toStdU16String();
            return RepairEngineCall(&StreamingEngine, s.c_str(), nullptr, 0, d.c_str(), &DirectEngineCallback,
                                    reinterpret_cast<std::uintptr_t>(&self)) != 0;
        }
        // The worker takes both paths as UTF-16 strings, and a nonzero result from WaitForWorker
        // counts as success.
        Thread thread(this, src.toStdU16String(), dst.toStdU16String());
        return WaitForWorker(thread) != 0;
    }
    QString GetSuccessMessage(const QString&, const QString&) override { return {}; }
    std::unique_ptr<QDialog> CreateResultForm(const QString&) override { return nullptr; }
    void LoadOptions() override {}
    void SaveOptions() override {}
    void AddSettingInfo(QStringList&) override {}
};

void Measure(const char* name, bool direct) {
    Form form;
    form.FormCreate();
    form.direct = direct;
    QElapsedTimer lateness;
    qint64 worstLateMs = 0;
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The first tick only starts the stopwatch; each later one records how far past 10 ms it
        // came, e.g. a tick 37 ms after the previous counts as 27 ms late.
        if (ticks++) worstLateMs = std::max(worstLateMs, lateness.elapsed() - 10);
        lateness.restart();
    });
    timer.start(10);
    lateness.start();
    QElapsedTimer clock;
    clock.start();
    // Run blocks until the repair ends, so ticks happen only where events are processed during it.
    const bool ok = form.Run();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    timer.stop();
    std::printf("%-28s %s  %lld messages in %.3f s = %.0f messages/s (%.2f us each); "
                "10 ms UI timer: %d ticks, worst lateness %lld ms\n",
                name, ok ? "ok" : "FAILED", static_cast<long long>(form.received), seconds, double(form.received) / seconds,
                seconds * 1e6 / double(form.received), ticks, static_cast<long long>(worstLateMs));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each Measure builds a fresh Form, so the counts start at zero, and the worker path runs
    // first.
    Measure("worker thread (batched)", false);
    Measure("direct on the UI thread", true);
    return 0;
}
