// A product window for the batch tests: every check hook answers from a
// per-file switch and RunRepair succeeds, fails, throws or waits until the
// user presses "&Stop Repair", so each path of the batch run can be steered.
#pragma once

#include "frontend/framework/MainWindow.h"
#include "frontend/framework/TextAndPaths.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <stdexcept>

namespace batchtest {

// WaitForStop: returns when the user has pressed "&Stop Repair", as an engine
// that kept nothing; StopWithResult: the same, as one that kept something.
enum class Outcome { Succeed, Fail, WaitForStop, StopWithResult, Throw };

class Setting : public TProgramSettings {
public:
    using TProgramSettings::TProgramSettings;
    QString GetDefaultOpenDirectory() override { return {}; }
};

class Form : public TMainWindow {
public:
    using TMainWindow::BatchGauge;
    using TMainWindow::BatchTimer;
    using TMainWindow::FBatchStartTime;
    using TMainWindow::FileList;
    using TMainWindow::FSetting;
    using TMainWindow::OpenDialog;
    using TMainWindow::btnAddFiles;
    using TMainWindow::btnRemoveAll;
    using TMainWindow::btnRemoveFiles;
    using TMainWindow::btnRepair;
    using TMainWindow::btnRepairFiles;
    using TMainWindow::btnSaveBatchLog;
    using TMainWindow::btnSearchFiles;
    using TMainWindow::chkOpenFixed;
    using TMainWindow::labBatchConsumedTime;
    using TMainWindow::labBatchProgress;
    using TMainWindow::txtTempDir;

    using TMainWindow::AddFileToList;
    using TMainWindow::BatchTimerTimer;

    // What the hooks answer, keyed by the source's file name.
    QHash<QString, QString> dstFor;  // target when the row is added; default: name_fixed.mdb beside it
    QHash<QString, Outcome> outcomeFor;  // default Succeed
    QSet<QString> lowDstSpace;
    QSet<QString> lowTempSpace;
    bool singleFile = true;
    bool tempReady = true;

    // What happened.
    QStringList runs;   // file names given to RunRepair, in order
    QStringList calls;  // BeginBatchRepair, EndBatchRepair, CreateResultForm
    // Runs inside RunRepair, before the outcome, with the source's file name.
    std::function<void(const QString&)> duringRun;

    int Rows() const { return FileList->topLevelItemCount(); }
    QString Status(int row) const { return FileList->topLevelItem(row)->text(2); }
    QStringList Statuses() const {
        QStringList list;
        for (int i = 0; i < Rows(); ++i) list << Status(i);
        return list;
    }
    void Start() { btnRepairFiles->click(); }

protected:
    void HandleEngineMessage(std::uint32_t, const void*, bool& handled) override { handled = false; }
    QString GetDefaultDstFile(const QString& src) override {
        return dstFor.value(ExtractFileName(src), StripFileExt(src) + QStringLiteral("_fixed.mdb"));
    }
    bool IsDstSingleFile() override { return singleFile; }
    bool IsValidDstExt(const QString& dst) override { return dst.endsWith(QStringLiteral(".mdb")); }
    bool HasEnoughDstSpace(const QString& src, const QString&) override {
        return !lowDstSpace.contains(ExtractFileName(src));
    }
    bool IsTempDirReady(const QString&) override { return tempReady; }
    bool HasEnoughTempSpace(const QString& src, const QString&) override {
        return !lowTempSpace.contains(ExtractFileName(src));
    }
    bool RunRepair(const QString& src, const QString& dst) override {
        const QString name = ExtractFileName(src);
        runs << name;
        if (duringRun) duringRun(name);
        switch (outcomeFor.value(name, Outcome::Succeed)) {
        case Outcome::Succeed: {
            QFile out(singleFile ? dst : IncludeTrailingPathDelimiter(dst) + name);
            return out.open(QIODevice::WriteOnly) && out.write("repaired") == 8;
        }
        case Outcome::Fail:
            return false;
        case Outcome::Throw:
            throw std::runtime_error("The disk holding the output went away.");
        case Outcome::WaitForStop:
        case Outcome::StopWithResult: {
            // The user presses the button while the repair runs; the window
            // keeps handling events until the stop reaches us.
            QTimer::singleShot(0, btnRepairFiles, &QPushButton::click);
            QElapsedTimer clock;
            clock.start();
            while (!IsStopRequested() && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return outcomeFor.value(name) == Outcome::StopWithResult;
        }
        }
        return false;
    }
    QString GetSuccessMessage(const QString& src, const QString& dst) override {
        return QStringLiteral("File '%1' repaired.<BR>Saved as <b>'%2'</b>").arg(src, dst);
    }
    std::unique_ptr<QDialog> CreateResultForm(const QString&) override {
        calls << QStringLiteral("CreateResultForm");
        return nullptr;
    }
    void LoadOptions() override {
        FSetting = std::make_unique<Setting>(QStringLiteral("updates-batch-test"));
        FSetting->LoadSetting();
    }
    void SaveOptions() override { FSetting.reset(); }
    void AddSettingInfo(QStringList&) override {}
    void BeginBatchRepair() override { calls << QStringLiteral("BeginBatchRepair"); }
    void EndBatchRepair() override { calls << QStringLiteral("EndBatchRepair"); }
};

}  // namespace batchtest
