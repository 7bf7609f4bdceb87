// A small product window over the framework, driven by a scripted engine that
// runs on the worker thread exactly as a real engine does (scrambled block,
// callback, stop question). Tests of the framework use it instead of a real
// product so each path can be steered.
#pragma once

#include "frontend/framework/EngineCall.h"
#include "frontend/framework/MainWindow.h"
#include "frontend/framework/EngineWorker.h"
#include "frontend/framework/MessageWindow.h"
#include "frontend/framework/TextAndPaths.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <stdexcept>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace fake {

// What the scripted engine does in one run.
struct EngineScript {
    // How many progress steps a run reports; the percent of step i is i * 100 / steps, so the
    // default 4 gives 25, 50, 75 and 100, and zero or less skips the step loop entirely.
    std::atomic<int> progressSteps{4};
    // Pause after each step, giving a test time to press Stop or inspect the window in the middle
    // of a run.
    std::atomic<int> stepSleepMs{0};
    // The wait loop below ends only on a non-zero stop answer or, after 20 seconds, with result 7.
    std::atomic<bool> waitForStop{false};   // after the steps, ask 1575 until told to stop
    // Returned by a run that neither stopped during the steps nor waited; RunRepair counts any
    // non-zero value as success.
    std::atomic<int> result{1};
    // Sent once, before the steps, so a test can see which codes the framework passes on to
    // HandleEngineMessage.
    std::atomic<bool> sendForeignCodes{false};  // 1580 and 1535
    // Stays -1 until a run reaches its end; a run stopped during the steps leaves the previous
    // value, so a test should reset it before each run.
    std::atomic<int> optionsSeenAtEnd{-1};
    // Raised before every stop question, counting questions asked rather than stops granted.
    std::atomic<int> stopQuestions{0};
    // Read only inside the wait loop, where it sends 100 percent on each 2 ms poll.
    std::atomic<bool> progressWhileWaiting{false};  // keeps a UI-thread caller pumping
    // Rewritten at the start of every run: true when the engine runs on the application's main
    // thread, as the direct path does.
    std::atomic<bool> ranOnUiThread{false};
    // Log lines sent in one burst after the first line, each one also written
    // to a file in the output's folder; burstSent turns true after the last.
    std::atomic<int> burstLines{0};
    // Set only after every burst line has gone through the callback, so a test can wait on it
    // before checking the log or the folder.
    std::atomic<bool> burstSent{false};
};
// One script for the whole test process, a function-local static, so values persist from run to
// run and a test sets the fields it relies on.
inline EngineScript& Script() {
    static EngineScript script;
    return script;
}

// The engine: unscrambles the block, reports through the callback. Every text
// goes through one reused buffer, overwritten after each call, so a window
// that kept the pointer instead of copying the text would show garbage.
inline std::int32_t EngineEntry(const void* scrambled) {
    // The incoming block is const and scrambled, so the engine works on a zeroed copy of its own.
    jm::EngineArgBlock block{};
    std::memcpy(&block, scrambled, sizeof block);
    // Scrambling the copy once more restores the plain fields, since the scramble is a byte XOR,
    // as engineCallScramblesTheBlock checks.
    jm::ScrambleArgBlock(&block);
    // The block holds every pointer as an integer; the callback, paths and options are cast back
    // from those fields.
    const auto callback = reinterpret_cast<jm::EngineMessageCallback>(block.callback);
    const std::uintptr_t context = block.userData;
    // The source path is copied at once into an owned string, so later log texts do not depend on
    // the caller's buffer.
    const std::u16string source = reinterpret_cast<const char16_t*>(block.sourcePath);
    // Points into the caller's options record, which is read only at the end of the run.
    const auto* options = reinterpret_cast<const std::uint8_t*>(block.options);
    EngineScript& script = Script();

    // Shared by every message the engine sends, as the comment above describes.
    std::u16string buffer;
    auto say = [&](std::uint32_t code, const std::u16string& text) {
        buffer = text;
        callback(code, buffer.c_str(), context);
        // Once the callback returns, the text is overwritten with '#' of the same length, so a
        // window that kept the pointer shows "#####" instead of the old line.
        buffer.assign(buffer.size(), u'#');
    };
    // Any non-zero answer to the stop question means stop; the counter is raised before asking.
    auto stopAsked = [&] {
        ++script.stopQuestions;
        return callback(jm::kMsgStopQuery, nullptr, context) != 0;
    };

    // Compares against the application object's thread, which is the main thread.
    script.ranOnUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    // Always the first message of every run, sent before any burst, foreign codes or progress.
    say(jm::kMsgLogLine, u"Engine reads " + source);
    // The atomic is read once into burst, so a change during the run does not alter the count.
    if (const int burst = script.burstLines; burst > 0) {
        // The output path is used as a plain file name, opened write-only; its folder is what a
        // watching dialog observes.
        const QString output = QString::fromStdU16String(reinterpret_cast<const char16_t*>(block.outputPath));
        QFile written(output);
        written.open(QIODevice::WriteOnly);
        for (int i = 0; i < burst; ++i) {
            say(jm::kMsgLogLine, u"Burst " + QString::number(i).toStdU16String());
            written.write("row\n");
            written.flush();  // the folder changes under a dialog that watches it
        }
        // Marks the end of the burst only after the last line and its file row are both done.
        script.burstSent = true;
    }
    if (script.sendForeignCodes) {
        // This code is one the fake window does not handle, so it should arrive with handled set
        // to false.
        say(1580, u"not for the window");
        say(jm::kMsgSourceFile, source);
    }
    // A snapshot, so the percent arithmetic uses one value even if a test changes the script
    // mid-run.
    const int steps = script.progressSteps;
    for (int i = 1; i <= steps; ++i) {
        // Integer division: with 3 steps the percents are 33, 66 and 100, and the last step always
        // reports 100.
        const std::uint8_t percent = std::uint8_t(i * 100 / steps);
        // Progress data is a pointer to a single byte holding the percent.
        callback(jm::kMsgProgress, &percent, context);
        say(jm::kMsgLogLine, u"Step " + QString::number(i).toStdU16String());
        // Stop is asked after each step's log line and before the sleep; a stop returns 0 without
        // recording optionsSeenAtEnd.
        if (stopAsked()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(script.stepSleepMs));
    }
    if (script.waitForStop) {
        // The 20-second cap keeps a test that never stops the run from holding the worker forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stopAsked()) {
            if (std::chrono::steady_clock::now() > deadline) return 7;  // the test failed to stop us
            if (script.progressWhileWaiting) {
                const std::uint8_t percent = 100;
                callback(jm::kMsgProgress, &percent, context);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The first two option bytes are read as a little-endian number, as GetRepairOptionsStruct
        // writes them: bytes 0x00, 0x02 give 512.
        script.optionsSeenAtEnd = options[0] | options[1] << 8;
        return 0;
    }
    script.optionsSeenAtEnd = options[0] | options[1] << 8;
    return script.result;
}

// Worker used on the threaded path; CallEngine hands EngineEntry to RepairEngineCall with the
// worker's static message callback and its CallbackContext, passing 0 between the options and the
// output path.
class Thread : public TEngineWorker {
public:
    using TEngineWorker::TEngineWorker;

protected:
    std::int32_t CallEngine(const std::u16string& src, const std::u16string& dst, const void* options) override {
        return RepairEngineCall(&EngineEntry, src.c_str(), options, 0, dst.c_str(),
                                &TEngineWorker::EngineMessageCallback, CallbackContext());
    }
};

// Settings of the fake product: three extra values, read after and written after the base class's
// own, with the same defaults as the field initialisers.
class Setting : public TProgramSettings {
public:
    using TProgramSettings::TProgramSettings;
    // An empty default, so a file dialog opened from a fresh store starts in no particular folder.
    QString GetDefaultOpenDirectory() override { return {}; }
    void LoadSetting() override {
        TProgramSettings::LoadSetting();
        OpenFixed = ReadBool(QStringLiteral("OpenFixed"), false);
        // When no TempDir is stored, the fallback comes from DefaultTempDir rather than an empty
        // text.
        TempDir = ReadString(QStringLiteral("TempDir"), DefaultTempDir());
        BufSize = ReadInteger(QStringLiteral("BufSize"), 512);
    }
    void SaveSetting() override {
        TProgramSettings::SaveSetting();
        WriteBool(QStringLiteral("OpenFixed"), OpenFixed);
        WriteString(QStringLiteral("TempDir"), TempDir);
        WriteInteger(QStringLiteral("BufSize"), BufSize);
    }
    bool OpenFixed = false;
    QString TempDir;
    int BufSize = 512;
};

// Store name used by LoadOptions; a test reading or clearing the saved options must use the same
// name.
inline const QString kStoreName = QStringLiteral("updates-framework-test");

// The product window. Every check hook answers from a public switch.
class Form : public TMainWindow {
public:
    // Controls and helpers the tests drive.
    using TMainWindow::BatchGauge;
    using TMainWindow::btnAboutTab;
    using TMainWindow::btnAdvOptionsSubTab;
    using TMainWindow::btnBatchRepairTab;
    using TMainWindow::btnHelp;
    using TMainWindow::btnOptionsSubTab;
    using TMainWindow::btnOptionsTab;
    using TMainWindow::btnRepair;
    using TMainWindow::btnRepairFiles;
    using TMainWindow::btnRepairTab;
    using TMainWindow::btnDstMore;
    using TMainWindow::btnSaveLog;
    using TMainWindow::btnSrcSearch;
    using TMainWindow::btnSrcMore;
    using TMainWindow::chkAutoUpdate;
    using TMainWindow::chkOpenFixed;
    using TMainWindow::FSetting;
    using TMainWindow::Gauge;
    using TMainWindow::labConsumedTime;
    using TMainWindow::labProgress;
    using TMainWindow::palAboutTab;
    using TMainWindow::palAdvOptionsSubTab;
    using TMainWindow::palBatchRepairTab;
    using TMainWindow::palFooter;
    using TMainWindow::palOptionsSubTab;
    using TMainWindow::palOptionsTab;
    using TMainWindow::palRepairTab;
    using TMainWindow::Timer;
    using TMainWindow::txtBufSize;
    using TMainWindow::txtDstFile;
    using TMainWindow::txtSrcFile;
    using TMainWindow::txtSrcFileDropFile;
    using TMainWindow::txtRepairLog;
    using TMainWindow::txtTempDir;
    using TMainWindow::vsbRepairLog;

    bool singleFile = true;
    // When set, RunRepair calls the engine on the calling thread through DirectEngineCallback,
    // with no worker.
    bool direct = false;
    bool throwInRun = false;  // call the engine on the UI thread, without a worker
    bool validExt = true;
    int dstExists = -1;  // -1: the framework's rule, 0 / 1: forced
    bool enoughDstSpace = true;
    bool tempDirReady = true;
    bool enoughTempSpace = true;
    // Counts every call to RunRepair, including those that throw.
    int runCount = 0;
    std::vector<std::uint32_t> productCodes;  // codes that reached HandleEngineMessage
    // Indexes passed to MainTabChanged, in call order.
    std::vector<int> mainTabsSeen;
    // Indexes passed to SubTabChanged, in call order.
    std::vector<int> subTabsSeen;

    // The downcast holds only between LoadOptions, which creates a Setting, and SaveOptions, which
    // resets FSetting.
    Setting& Settings() { return static_cast<Setting&>(*FSetting); }

protected:
    // Every code is recorded first; log lines are added to the log and return without touching
    // handled, and any other code sets handled to false so the framework deals with it.
    void HandleEngineMessage(std::uint32_t code, const void* data, bool& handled) override {
        productCodes.push_back(code);
        if (code == jm::kMsgLogLine) {
            // The text is copied immediately, before the engine overwrites its buffer with '#'.
            AddLog(QString::fromUtf16(static_cast<const char16_t*>(data)));
            return;
        }
        handled = false;
    }
    // "/d/shop.mdb" becomes "/d/shop_fixed.mdb" and "/d/shop" becomes "/d/shop_fixed".
    QString GetDefaultDstFile(const QString& src) override {
        const QString name = ExtractFileName(src);
        // The dot is searched in the file name only, so a dot in a folder name such as
        // "/data.d/shop" adds no extension.
        const qsizetype dot = name.lastIndexOf(u'.');
        return StripFileExt(src) + QStringLiteral("_fixed") + (dot < 0 ? QString() : name.mid(dot));
    }
    bool IsDstSingleFile() override { return singleFile; }
    bool IsValidDstExt(const QString&) override { return validExt; }
    // With -1 the framework's own rule decides; 0 or 1 forces the answer whatever the disk holds.
    bool DstFileExists(const QString& dst) override {
        return dstExists < 0 ? TMainWindow::DstFileExists(dst) : dstExists == 1;
    }
    bool HasEnoughDstSpace(const QString&, const QString&) override { return enoughDstSpace; }
    bool IsTempDirReady(const QString&) override { return tempDirReady; }
    bool HasEnoughTempSpace(const QString&, const QString&) override { return enoughTempSpace; }
    // RunRepair counts the call, may throw before any engine work, then runs either directly or on
    // a worker; any non-zero engine result is reported as success.
    bool RunRepair(const QString& src, const QString& dst) override {
        ++runCount;
        if (throwInRun) throw std::runtime_error("engine library missing");
        if (direct) {
            // The callback context is the address of this local pointer, valid only for the length
            // of the synchronous call below.
            TMainWindow* self = this;
            // Value-initialised, so every byte the options writer leaves alone is zero.
            TOptionsRecord options{};
            GetRepairOptionsStruct(options.data());
            // The UTF-16 copies must outlive the call, because their c_str pointers go into the
            // argument block.
            const std::u16string s16 = src.toStdU16String(), d16 = dst.toStdU16String();
            return RepairEngineCall(&EngineEntry, s16.c_str(), options.data(), 0, d16.c_str(), &DirectEngineCallback,
                                    reinterpret_cast<std::uintptr_t>(&self)) != 0;
        }
        // The worker takes the window and both paths; WaitForWorker's non-zero value counts as
        // success.
        Thread thread(this, src.toStdU16String(), dst.toStdU16String());
        return WaitForWorker(thread) != 0;
    }
    // Rich text with a bold name and a line break; "/d/shop.mdb" yields "Database
    // '<b>shop.mdb</b>' has been recovered<BR>successfully!".
    QString GetSuccessMessage(const QString& src, const QString&) override {
        return QStringLiteral("Database '<b>%1</b>' has been recovered<BR>successfully!").arg(ExtractFileName(src));
    }
    // The object name is what ModalScript records when the result form runs modally.
    std::unique_ptr<QDialog> CreateResultForm(const QString& message) override {
        auto form = std::make_unique<TMessageWindow>(this, message);
        form->setObjectName(QStringLiteral("ResultForm"));
        return form;
    }
    // A new settings object is built and loaded from kStoreName on each call, then copied into the
    // option controls.
    void LoadOptions() override {
        FSetting = std::make_unique<Setting>(kStoreName);
        FSetting->LoadSetting();
        chkOpenFixed->setChecked(Settings().OpenFixed);
        txtTempDir->setText(Settings().TempDir);
        txtBufSize->setValue(Settings().BufSize);
        chkAutoUpdate->setChecked(FSetting->AutoUpdate);
    }
    // The controls are written back, saved, and FSetting is dropped; Settings() must not be used
    // again until LoadOptions.
    void SaveOptions() override {
        Settings().OpenFixed = chkOpenFixed->isChecked();
        Settings().TempDir = txtTempDir->text();
        Settings().BufSize = txtBufSize->value();
        FSetting->AutoUpdate = chkAutoUpdate->isChecked();
        FSetting->SaveSetting();
        FSetting.reset();
    }
    // Adds one line per product option, framed by separators, to the information block a user
    // sends.
    void AddSettingInfo(QStringList& list) override {
        list << QStringLiteral("Setting Information:")
             << QStringLiteral("%1: %2").arg(chkOpenFixed->text(), chkOpenFixed->isChecked() ? "Yes" : "No")
             << kLogSeparator << QStringLiteral("End of Setting Information") << kLogSeparator;
    }
    // Only records the index, so tests can check which tab changes the framework reported.
    void MainTabChanged(int index) override { mainTabsSeen.push_back(index); }
    void SubTabChanged(int index) override { subTabsSeen.push_back(index); }

public:
    // Options record: the buffer size, little-endian, in its first two bytes.
    void GetRepairOptionsStruct(void* record) override {
        // Only two bytes are written: 1000 (0x3E8) becomes 0xE8, 0x03, and bits above the
        // sixteenth are lost.
        auto* bytes = static_cast<std::uint8_t*>(record);
        const int value = txtBufSize->value();
        bytes[0] = std::uint8_t(value & 0xFF);
        bytes[1] = std::uint8_t(value >> 8);
    }
};

}  // namespace fake
