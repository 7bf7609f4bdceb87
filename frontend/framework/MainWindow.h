// The main window every program of the suite derives from: tabs, file
// choosers, options panels, progress, log, the single-file and batch repair
// flows. Everything product-specific goes through the virtual hooks.
//
// One class, its parts in their own files: MainWindow.cpp (life, tabs, About,
// default hooks), MainWindowLayout.cpp (controls), FileChoosers.cpp,
// RepairFlow.cpp (the Repair tab's run), BatchRepairTab.cpp and
// BatchExportOption.cpp (the Batch Repair tab), EngineDelivery.cpp (engine
// messages, waiting for a worker), RepairProgress.cpp and RepairLog.cpp.
#pragma once

#include "frontend/framework/DragEdit.h"
#include "frontend/framework/EngineMessageQueue.h"
#include "frontend/framework/MessageBox.h"
#include "frontend/framework/Panel.h"
#include "frontend/framework/ProductTexts.h"
#include "frontend/framework/ProgramSettings.h"
#include "frontend/framework/RepairOptionsSource.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "engine/export/ExportRun.h"

class QAbstractButton;
class QCheckBox;
class QDialog;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QTimer;
class QTreeWidget;
class QVBoxLayout;
class QLineEdit;
class QButtonGroup;
class QComboBox;
class QGridLayout;
class TEngineWorker;
class TSaveLogDialog;

inline const QString kStoppingText = QStringLiteral("Stopping\u2026");

// The label beside a progress bar.
inline QString ProgressText(int value) { return QStringLiteral("%1% completed").arg(value); }

// How often the window takes the messages a worker's engine has queued.
inline constexpr int kEngineDeliveryMs = 50;

class TMainWindow : public QWidget, public TRepairOptionsSource {
    Q_OBJECT
public:
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Second half of creation, called once by whoever made the window, after
    // the product's constructor (virtual hooks work from here): loads the
    // options (LoadOptions) and processes the command line (arguments without
    // the program name). Returns false when the command line asked the
    // program to end (switch E), true otherwise.
    bool FormCreate(const QStringList& arguments = {});
    // Saves the options (SaveOptions) once; runs when the window closes.
    void FormDestroy();

    int GetActiveMainTabIndex() const { return FActiveMainTabIndex; }
    int GetActiveSubTabIndex() const { return FActiveSubTabIndex; }
    bool CheckSrcFileExists() const { return FCheckSrcFileExists; }
    void SetCheckSrcFileExists(bool value) { FCheckSrcFileExists = value; }
    bool InRepair() const { return FInRepair; }
    bool InBatchRepair() const { return FInBatchRepair; }
    bool IsStopRequested() const { return FIsStopping || FIsBatchStopping; }
    // A worker thread started by WaitForWorker is running an engine.
    bool InEngineCall() const { return FInEngineCall; }

    // Engine message dispatcher (user-interface thread): progress (1524) and
    // the stop question (1575) here, every other code to HandleEngineMessage.
    // `handled` is cleared when nobody knew the code. Returns the stop answer
    // for 1575, false otherwise.
    bool DispatchEngineMessage(std::uint32_t code, const void* data, bool& handled);

    // Fills the engine options record (at most kMaxOptionsRecordSize bytes)
    // from the controls. Default: leaves it as it is.
    void GetRepairOptionsStruct(void* record) override;

    // The repair log.
    void AddLog(const QString& line);
    // A separator line, unless the log already ends with one.
    void AddLogSeparator();
    void ClearLog();
    QStringList LogLines() const;
    // Separator, version/system/settings blocks, the log (the saved layout).
    void BuildFullLog(QStringList& list);
    // Where Save Log proposes to write: beside the output, named after the source.
    QString ProposedLogFileName();
    // Writes the log (or the full log) as text with LF after every line.
    // False when the file cannot be written; error then receives the reason.
    bool SaveLogToFile(const QString& fileName, bool includeSysInfo, QString* error = nullptr);

    // Gauge and its "%u%% completed" label; nothing when the value is shown.
    void SetProgress(int value, QProgressBar* gauge, QLabel* label);

protected:
    // ---- virtual hooks, in slot order -------------------------------------
    virtual void HandleEngineMessage(std::uint32_t code, const void* data, bool& handled) = 0;
    virtual QString GetDefaultDstFile(const QString& srcFile) = 0;
    virtual bool IsDstSingleFile() = 0;
    virtual bool IsValidDstExt(const QString& dstFile);
    virtual bool DstFileExists(const QString& dstFile);
    virtual bool HasEnoughDstSpace(const QString& srcFile, const QString& dstFile);
    virtual bool IsTempDirReady(const QString& tempDir);
    virtual bool HasEnoughTempSpace(const QString& srcFile, const QString& tempDir);
    virtual bool RunRepair(const QString& srcFile, const QString& dstFile) = 0;
    virtual void BeginRepair(const QString& srcFile, const QString& dstFile);
    virtual void EndRepair();
    virtual void EnableInputControls(bool enabled);
    virtual QString GetSuccessMessage(const QString& srcFile, const QString& dstFile) = 0;
    // plainBox: true for a plain information box, false for CreateResultForm.
    virtual QString GetResultMessage(const QString& srcFile, const QString& dstFile, bool aborted, bool succeeded,
                                     bool& plainBox);
    // The window shown modally after a success; null shows nothing.
    virtual std::unique_ptr<QDialog> CreateResultForm(const QString& message) = 0;
    virtual void LoadOptions() = 0;
    virtual void SaveOptions() = 0;
    virtual void AddSettingInfo(QStringList& list) = 0;
    virtual qint64 GetFileSize64(const QString& path);
    virtual void MainTabChanged(int tabIndex);
    virtual void SubTabChanged(int subTabIndex);
    virtual void BeginBatchRepair();
    virtual void EndBatchRepair();
    // What the last run recovered, in words ("3 tables, 1,204 records"), for
    // the batch list; empty when the product does not count.
    virtual QString RecoveredSummary();
    // Exports a repaired file (an Access database here; the DBF program
    // exports its table). Throws jm::ExportError.
    virtual jm::ExportSummary ExportRepairedFile(const QString& dstFile, jm::ExportFormat format, const QString& target,
                                                 const jm::ExportProgressFn& progress);

    // ---- helpers for products ---------------------------------------------
    // Runs a worker thread to its end while the window keeps handling
    // events; turns a stop request into an interruption of the thread.
    // Returns the thread's IsSuccessful. The caller owns the thread.
    std::int32_t WaitForWorker(TEngineWorker& thread);
    // Adds a product control to the Options / Advanced Options sub-tab, below
    // the framework's own controls.
    void AddOptionControl(QWidget* control);
    void AddAdvOptionControl(QWidget* control);
    // Sets a skin name ("startbutton", "stopbutton", ...) and restyles.
    static void SetSkin(QWidget* widget, const QString& skin);
    // Sets the application title, window title and labTitle.
    void SetProductTitle(const QString& title);
    // Shows a message through the one message box of the suite.
    TMsgAnswer ShowMessage(TMsgKind kind, const QString& text, TMsgButtons buttons = {});
    // The help file: the program path with the extension ".html".
    QString HelpFileName() const;
    // The file search window, made on first use with FTexts.SearchTexts and
    // kept (with its results) for the life of the window.
    TSearchWindow* SearchWindow();

    // ---- event handlers ---------------------------------------------------
    void FormShow();
    void FormHelp();
    void MainTabChange(QAbstractButton* sender);
    void SubTabChange(QAbstractButton* sender);
    void btnSrcMoreClick();
    void btnSrcSearchClick();
    void btnDstMoreClick();
    void btnRepairClick();
    void txtSrcFileChange();
    void txtSrcFileDropFile(const QStringList& files);
    void txtDstFileChange();
    void SaveDialogTypeChange();
    void btnSaveLogClick();
    void btnHelpClick();
    void btnMoreDirClick();
    void TimerTimer();
    void vsbRepairLogChange();
    void AfterShow();  // the WM_AFTER_SHOW message: update check

    // ---- single-file flow pieces (also used by the batch flow) -------------
    bool CheckTempDir(const QString& dir);
    void WriteRepairEndLog();

    // ---- batch flow (BatchRepairTab.cpp) ----------------------------------
    void btnRepairFilesClick();
    void btnAddFilesClick();
    void btnSearchFilesClick();
    void btnRemoveFilesClick();
    void btnRemoveAllClick();
    void FileListKeyDown(QKeyEvent* event);
    void BatchTimerTimer();
    // Appends a row unless the source is already listed (ignoring case).
    void AddFileToList(const QString& path);
    // Returns whether to proceed; sets cancel when the batch must end.
    bool AskBatchConfirm(const QString& message, bool& yesToAll, bool& noToAll, bool& cancel);
    void MarkSkipped(int row, const QString& srcFile);
    void MarkAborted(int row, const QString& srcFile);
    // The batch tab's export option, below its progress row.
    void AddBatchExportOption(QGridLayout* layout, int row);
    // With the option on: the repaired file exported beside it, in the log.
    void ExportBatchOutput(const QString& dstFile);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- state ------------------------------------------------------------
    bool FInRepair = false;
    bool FIsStopping = false;
    bool FInBatchRepair = false;
    bool FIsBatchStopping = false;
    bool FCheckSrcFileExists = true;
    // The engine's reason for a failure, set by the product from its messages.
    QString FFailureReason;
    QDateTime FStartTime;
    QDateTime FBatchStartTime;
    int FActiveMainTabIndex = 1;
    int FActiveSubTabIndex = 1;
    std::unique_ptr<TProgramSettings> FSetting;
    TProductTexts FTexts;

    // ---- controls (owned by the window through Qt's parent chain) ----------
    // header
    TPanel* palHeader = nullptr;
    QPushButton* btnRepairTab = nullptr;
    QPushButton* btnBatchRepairTab = nullptr;
    QPushButton* btnOptionsTab = nullptr;
    QPushButton* btnAboutTab = nullptr;
    QButtonGroup* grpMainTabs = nullptr;
    // tab pages
    TPanel* palRepairTab = nullptr;
    TPanel* palBatchRepairTab = nullptr;
    TPanel* palOptionsTab = nullptr;
    TPanel* palAboutTab = nullptr;
    // Repair
    QLabel* labSelSrcFile = nullptr;
    TDragEdit* txtSrcFile = nullptr;
    QPushButton* btnSrcMore = nullptr;
    QPushButton* btnSrcSearch = nullptr;
    QLabel* labSelDstFile = nullptr;
    QLineEdit* txtDstFile = nullptr;
    QPushButton* btnDstMore = nullptr;
    QPushButton* btnRepair = nullptr;
    TPanel* palProgress = nullptr;
    QLabel* labProgress = nullptr;
    QProgressBar* Gauge = nullptr;
    QLabel* labConsumedTimePrompt = nullptr;
    QLabel* labConsumedTime = nullptr;
    QLabel* labRepairLogPrompt = nullptr;
    QPlainTextEdit* txtRepairLog = nullptr;
    QScrollBar* vsbRepairLog = nullptr;
    QPushButton* btnSaveLog = nullptr;
    // Batch Repair
    QLabel* labFileList = nullptr;
    QTreeWidget* FileList = nullptr;
    QPushButton* btnRepairFiles = nullptr;
    QPushButton* btnAddFiles = nullptr;
    QPushButton* btnSearchFiles = nullptr;
    QPushButton* btnRemoveFiles = nullptr;
    QPushButton* btnRemoveAll = nullptr;
    QPushButton* btnSaveBatchLog = nullptr;
    TPanel* palBatchProgress = nullptr;
    QProgressBar* BatchGauge = nullptr;
    QLabel* labBatchProgress = nullptr;
    QLabel* labBatchConsumedTimePrompt = nullptr;
    QLabel* labBatchConsumedTime = nullptr;
    QTimer* BatchTimer = nullptr;
    QCheckBox* chkBatchExport = nullptr;       // also export every repaired file
    QComboBox* cmbBatchExportFormat = nullptr; // SQLite database / CSV folder
    // Options
    QPushButton* btnOptionsSubTab = nullptr;
    QPushButton* btnAdvOptionsSubTab = nullptr;
    QButtonGroup* grpSubTabs = nullptr;
    TPanel* palOptionsSubTab = nullptr;
    TPanel* palAdvOptionsSubTab = nullptr;
    QCheckBox* chkOpenFixed = nullptr;
    QLabel* labTempDir = nullptr;
    QLineEdit* txtTempDir = nullptr;
    QPushButton* btnMoreDir = nullptr;
    QLabel* labBufSize = nullptr;
    QSpinBox* txtBufSize = nullptr;
    QLabel* labBytes = nullptr;
    QCheckBox* chkAutoUpdate = nullptr;
    // About
    QLabel* labTitle = nullptr;
    QLabel* labVersion = nullptr;
    QLabel* labAboutDetails = nullptr;  // formats, licence, build
    // footer
    TPanel* palFooter = nullptr;
    QPushButton* btnHelp = nullptr;
    // form
    QTimer* Timer = nullptr;
    QFileDialog* OpenDialog = nullptr;
    QFileDialog* SaveDialog = nullptr;
    TSaveLogDialog* SaveLogDialog = nullptr;

private:
    void CreateControls();
    void RunSingleRepair();
    QString AboutDetails() const;
    // Stop was asked: the button and the progress label say so.
    void ShowStopping();
    void ProcessCommandLine(const QStringList& arguments, bool& keepRunning);
    QString ElapsedText(const QString& format, const QDateTime& since) const;
    void FinishWorker(TEngineWorker& thread);
    // Hands the messages the worker has queued to DispatchEngineMessage.
    void DeliverEngineMessages(TEngineWorker& thread);

    QVBoxLayout* FOptionsLayout = nullptr;
    QVBoxLayout* FAdvOptionsLayout = nullptr;
    QStringList FLogLines;
    bool FInEngineCall = false;
    bool FDeliveringMessages = false;
    // The batches being handed to the window; kept so their storage is reused.
    std::vector<TEngineMessageBatch> FDeliveredBatches;
    bool FOpenOutputOnce = false;  // switch O of the command line
    bool FEndAfterRepair = false;  // switch E of the command line
    bool FCloseRequested = false;  // closed during a repair: it ends without boxes
    TSearchWindow* FSearchWindow = nullptr;
    bool FCreated = false;
    bool FDestroyed = false;
    bool FShown = false;
    QTimer* FCloseWhenIdle = nullptr;
};

// The usual main() of a program: FormCreate with the command line, show,
// run the application until the window closes. Returns the exit status.
// With JM_AUTOQUIT_MS=N in the environment the program quits about N ms after
// it started, leaving any dialog, but never while an engine runs on a worker,
// so a command-line repair always completes (start checks of installed
// programs, command-line tests).
int RunMainWindow(TMainWindow& form);

// The callback of the direct variant (engine called on the user-interface
// thread, DBF program): context is the address of a variable holding the
// window; returns -1 when the dispatcher answered true (the stop question).
std::int32_t DirectEngineCallback(std::uint32_t code, const void* payload, std::uintptr_t context);
