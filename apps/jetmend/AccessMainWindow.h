// The main window of the Access repair program: its options, the options
// record of the engine, output and free-space rules, the worker-thread run
// and the handling of the engine's log lines, report tables and notices.
#pragma once

#include "apps/jetmend/ReportTable.h"
#include "frontend/framework/MainWindow.h"

#include <memory>
#include <vector>

class QComboBox;
class TAccessSettings;

class TAccessMainWindow : public TMainWindow {
    Q_OBJECT
public:
    explicit TAccessMainWindow(QWidget* parent = nullptr);
    ~TAccessMainWindow() override;

    void GetRepairOptionsStruct(void* record) override;
    const TMDBTableList& Reports() const { return FReports; }
    // The worker thread is running the engine.
    bool IsEngineRunning() const { return FEngineRunning; }

protected:
    void HandleEngineMessage(std::uint32_t code, const void* data, bool& handled) override;
    QString GetDefaultDstFile(const QString& srcFile) override;
    bool IsDstSingleFile() override { return true; }
    bool IsValidDstExt(const QString& dstFile) override;
    bool HasEnoughDstSpace(const QString& srcFile, const QString& dstFile) override;
    bool RunRepair(const QString& srcFile, const QString& dstFile) override;
    void BeginRepair(const QString& srcFile, const QString& dstFile) override;
    void EndRepair() override;
    QString GetSuccessMessage(const QString& srcFile, const QString& dstFile) override;
    std::unique_ptr<QDialog> CreateResultForm(const QString& message) override;
    void LoadOptions() override;
    void SaveOptions() override;
    void AddSettingInfo(QStringList& list) override;
    QString RecoveredSummary() override;

    void chkRecoverRelationClick();
    void cmbDstFormatChange(int format);

    TAccessSettings& Setting() const;

    // The report tables of the last run, taken from its worker when it ended.
    TMDBTableList FReports;
    // The report table the engine is filling: its log lines follow.
    QString FCurrentReport;

    // Options sub-tab
    QCheckBox* chkRecoverDelTable = nullptr;
    QCheckBox* chkRecoverDelRec = nullptr;
    QCheckBox* chkRecoverIndex = nullptr;
    QCheckBox* chkRecoverRelation = nullptr;
    QCheckBox* chkRecoverQueries = nullptr;
    QCheckBox* chkBroadMatching = nullptr;
    // Advanced Options sub-tab
    QCheckBox* chkUseTempFileInReport = nullptr;
    QLabel* labDatabaseFormat = nullptr;
    QComboBox* cmbDstFormat = nullptr;

private:
    void RemoveCatalogueReports();
    // The proposed output name for a source under one output format choice.
    static QString DefaultDstFileFor(const QString& srcFile, int format);

    bool FEngineRunning = false;
    int FProposedFormat = 0;  // the format the output name was last proposed for
};

// What the report tables of a run hold: user tables with their rows, and the
// rows of the relationship and query reports.
struct TRecoveredCounts {
    qint64 Tables = 0;
    qint64 Records = 0;
    qint64 Relationships = 0;
    qint64 Queries = 0;
};
TRecoveredCounts CountRecovered(const TMDBTableList& reports);

// Bytes an output needs on its drive for a source of the given size: the
// size plus one hundredth of it.
qint64 RequiredDstSpace(qint64 sourceSize);
