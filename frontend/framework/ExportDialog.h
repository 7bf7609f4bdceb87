// The "Export" window of a successful repair: the repaired file to SQLite
// or to a folder of CSV files, run off the window's thread with a progress
// bar; closing the window while it runs stops the export, which then
// leaves nothing behind.
#pragma once

#include "frontend/framework/SuiteDialog.h"
#include "engine/export/ExportRun.h"

#include <atomic>
#include <filesystem>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QThread;

// Exports the repaired file to the format and target given.
using TExportRunner =
    std::function<jm::ExportSummary(jm::ExportFormat, const std::filesystem::path&, const jm::ExportProgressFn&)>;

class TExportDialog : public TSuiteDialog {
    Q_OBJECT
public:
    TExportDialog(QWidget* parent, const QString& repairedFile, TExportRunner runner);
    ~TExportDialog() override;

    bool IsRunning() const { return FThread != nullptr; }
    // The export's target for the format chosen (beside the repaired file
    // until the user picks another).
    QString Target() const;

    QRadioButton* rbSqlite = nullptr;
    QRadioButton* rbCsv = nullptr;
    QLineEdit* txtTarget = nullptr;
    QPushButton* btnBrowse = nullptr;
    QProgressBar* Progress = nullptr;
    QLabel* labStatus = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnClose = nullptr;

signals:
    // The export ended: written or not, with the status line shown.
    void finished(bool written, const QString& status);

public slots:
    void btnExportClick();

protected:
    void reject() override;

private:
    void FormatChanged();
    void btnBrowseClick();
    void ShowProgress(const jm::ExportProgress& progress);
    void Done(bool written, const QString& status);
    jm::ExportFormat Format() const;

    QString FRepairedFile;
    TExportRunner FRunner;
    QThread* FThread = nullptr;
    std::atomic<bool> FStop{false};
    int FLastPercent = -1;
};
