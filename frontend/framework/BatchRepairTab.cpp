// Batch repair flow of the main window: the list of files, adding and
// removing rows, and the run that repairs every row in turn into the same log.
#include "frontend/framework/MainWindow.h"
#include "frontend/framework/TextAndPaths.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <exception>
#include <functional>

namespace {

enum BatchColumn { kColSource = 0, kColTarget = 1, kColStatus = 2 };

const QString kNotRepaired = QStringLiteral("Not Repaired");
const QString kSuccessful = QStringLiteral("Successful");
const QString kFailed = QStringLiteral("Failed");
const QString kAborted = QStringLiteral("Aborted");
const QString kSkipped = QStringLiteral("Skipped");

// The answers a batch question has already given for every later file.
struct ToAllFlags {
    bool yes = false;
    bool no = false;
};

// What the checks before one file decided.
enum class RowDecision { Proceed, Skip, Cancel };

QString ProgressLabel(int percent) { return FormatText(QStringLiteral("%u%% completed"), {QString::number(percent)}); }


// Appends a row per path unless a row already holds that source, compared
// ignoring case; `duplicate` reports each refused path. The listed sources
// are gathered once per call, so adding thousands of found files stays linear.
void AddRows(QTreeWidget* list, const QStringList& paths, const std::function<QString(const QString&)>& defaultDst,
             const std::function<void()>& duplicate) {
    QSet<QString> listed;
    const bool many = paths.size() > 1;  // one path: a plain walk over the rows is cheaper
    if (many) {
        listed.reserve(list->topLevelItemCount() + paths.size());
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            listed.insert(list->topLevelItem(i)->text(kColSource).toCaseFolded());
    }
    auto isListed = [&](const QString& path, const QString& key) {
        if (many) return listed.contains(key);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(kColSource).compare(path, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    QList<QTreeWidgetItem*> rows;
    for (const QString& path : paths) {
        const QString key = many ? path.toCaseFolded() : QString();
        if (isListed(path, key)) {
            // Rows gathered so far go in first, so the message shows the list
            // as it stands at that file.
            list->addTopLevelItems(rows);
            rows.clear();
            duplicate();
            continue;
        }
        if (many) listed.insert(key);
        auto* item = new QTreeWidgetItem;
        item->setText(kColSource, path);
        item->setText(kColTarget, defaultDst(path));
        item->setText(kColStatus, kNotRepaired);
        rows << item;
    }
    list->addTopLevelItems(rows);
}

}  // namespace

// ---------------------------------------------------------------------------
// the list

void TMainWindow::AddFileToList(const QString& path) {
    AddRows(FileList, {path}, [this](const QString& src) { return GetDefaultDstFile(src); },
            [this] { ShowMessage(TMsgKind::Error, QStringLiteral("File already exists in the list!")); });
}

void TMainWindow::btnAddFilesClick() {
    const QStringList filters = FilterToNameFilters(FTexts.OpenFilter);
    OpenDialog->setNameFilters(filters);
    if (FSetting) {
        const int index = FSetting->OpenFilterIndex;
        if (index >= 1 && index <= filters.size()) OpenDialog->selectNameFilter(filters[index - 1]);
    }
    // Several files for this call only; the source chooser shares the dialog.
    const QFileDialog::FileMode previousMode = OpenDialog->fileMode();
    OpenDialog->setFileMode(QFileDialog::ExistingFiles);
    const int result = ExecModal(*OpenDialog);
    const QStringList files = OpenDialog->selectedFiles();
    const qsizetype index = filters.indexOf(OpenDialog->selectedNameFilter());
    OpenDialog->setFileMode(previousMode);
    if (result != QDialog::Accepted) return;
    if (FSetting && index >= 0) FSetting->OpenFilterIndex = int(index) + 1;
    AddRows(FileList, files, [this](const QString& src) { return GetDefaultDstFile(src); },
            [this] { ShowMessage(TMsgKind::Error, QStringLiteral("File already exists in the list!")); });
}

void TMainWindow::btnSearchFilesClick() {
    TSearchWindow* search = SearchWindow();
    search->SetMultiSelect(true);
    search->Tag = 0;
    ExecModal(*search);
    if (search->Tag != 1) return;
    // Each is the found file's folder, one delimiter and its name, in list order.
    AddRows(FileList, search->SelectedFiles(), [this](const QString& src) { return GetDefaultDstFile(src); },
            [this] { ShowMessage(TMsgKind::Error, QStringLiteral("File already exists in the list!")); });
}

void TMainWindow::btnRemoveFilesClick() {
    // From the last row up, so the indexes still to visit stay valid.
    for (int i = FileList->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = FileList->topLevelItem(i);
        if (item->isSelected()) delete FileList->takeTopLevelItem(i);
    }
}

void TMainWindow::btnRemoveAllClick() { FileList->clear(); }

void TMainWindow::FileListKeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Delete) return;
    // The buttons are disabled while a batch runs, and so is this key.
    if (event->modifiers() & Qt::ShiftModifier) {
        if (btnRemoveAll->isEnabled()) btnRemoveAllClick();
    } else if (btnRemoveFiles->isEnabled()) {
        btnRemoveFilesClick();
    }
}

void TMainWindow::BatchTimerTimer() {
    if (FInBatchRepair) labBatchConsumedTime->setText(ElapsedText(kElapsedLabelFormat, FBatchStartTime));
}

// ---------------------------------------------------------------------------
// questions and row outcomes

bool TMainWindow::AskBatchConfirm(const QString& message, bool& yesToAll, bool& noToAll, bool& cancel) {
    cancel = false;
    if (noToAll) return false;
    if (yesToAll) return true;
    const TMsgButtons buttons =
        TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel | TMsgButton::NoToAll | TMsgButton::YesToAll;
    switch (ShowMessage(TMsgKind::Confirmation, message, buttons)) {
    case TMsgAnswer::No:
        return false;
    case TMsgAnswer::NoToAll:
        noToAll = true;
        return false;
    case TMsgAnswer::YesToAll:
        yesToAll = true;
        return true;
    case TMsgAnswer::Cancel:
        cancel = true;
        return false;
    default:  // Yes, or the box closed some other way
        return true;
    }
}

void TMainWindow::MarkSkipped(int row, const QString& srcFile) {
    AddLog(kLogSeparator);
    AddLog(FormatText(QStringLiteral("Skip repairing file '%s'."), {ExtractFileName(srcFile)}));
    AddLog(kLogSeparator);
    AddLog(QString());
    if (QTreeWidgetItem* item = FileList->topLevelItem(row)) item->setText(kColStatus, kSkipped);
}

void TMainWindow::MarkAborted(int row, const QString& srcFile) {
    AddLog(kLogSeparator);
    AddLog(FormatText(QStringLiteral("Abort repairing file '%s'."), {ExtractFileName(srcFile)}));
    AddLog(kLogSeparator);
    AddLog(QString());
    if (QTreeWidgetItem* item = FileList->topLevelItem(row)) item->setText(kColStatus, kAborted);
}

// ---------------------------------------------------------------------------
// the run

void TMainWindow::btnRepairFilesClick() {
    if (FInBatchRepair) {
        FIsBatchStopping = true;
        ShowStopping();
        return;
    }
    if (FileList->topLevelItemCount() == 0) {
        ShowMessage(TMsgKind::Information, QStringLiteral("Please add files to the list first!"));
        return;
    }
    const QString tempDir = txtTempDir->text();
    if (!IsTempDirReady(tempDir) && !CheckTempDir(tempDir)) {
        AddLog(QStringLiteral("Batch repair process aborts."));
        return;
    }

    FInBatchRepair = true;
    FIsBatchStopping = false;
    btnRepairFiles->setText(QStringLiteral("&Stop Repair"));
    SetSkin(btnRepairFiles, QStringLiteral("stopbutton"));
    btnRepair->setEnabled(false);
    ClearLog();
    txtRepairLog->repaint();
    // Warnings 1 to 5, each with its own pair of answers for the whole run.
    std::array<ToAllFlags, 5> toAll{};
    EnableInputControls(false);
    FBatchStartTime = QDateTime::currentDateTime();
    BatchTimer->start();
    BatchGauge->setValue(0);
    labBatchProgress->setText(ProgressLabel(0));
    labBatchConsumedTime->setText(FormatElapsed(kElapsedLabelFormat, 0));

    int successCount = 0;
    bool interrupted = false;
    QString error;
    int row = -1;
    try {
        const int rowCount = FileList->topLevelItemCount();
        for (int i = 0; i < rowCount; ++i) FileList->topLevelItem(i)->setText(kColStatus, kNotRepaired);
        BeginBatchRepair();
        AddLog(QStringLiteral("Start batch repair process ..."));
        AddLog(kLogSeparator);
        AddLog(FormatText(QStringLiteral("Total file(s) to be repaired: %d."), {QString::number(rowCount)}));
        AddLog(kLogSeparator);
        AddLog(QString());

        // Outputs this run has already written. Overwriting one of them is
        // asked every time, even after "Yes to All": that answer was given for
        // files that existed before, not for the result of an earlier row.
        QSet<QString> written;
        bool cancelled = false;
        for (row = 0; row < rowCount && !cancelled; ++row) {
            if (FIsBatchStopping) break;
            QTreeWidgetItem* item = FileList->topLevelItem(row);
            const QString src = item->text(kColSource);
            const QString dst = item->text(kColTarget);
            const QString fullSrc = ExpandFileName(src);
            const QString fullDst = ExpandFileName(dst);

            RowDecision decision = RowDecision::Proceed;
            auto ask = [&](int warning, const QString& text, bool ignoreYesToAll = false) {
                ToAllFlags& flags = toAll[std::size_t(warning - 1)];
                const bool hadYes = flags.yes;
                if (ignoreYesToAll) flags.yes = false;
                bool cancel = false;
                const bool proceed = AskBatchConfirm(text, flags.yes, flags.no, cancel);
                flags.yes = flags.yes || hadYes;
                if (cancel) decision = RowDecision::Cancel;
                else if (!proceed) decision = RowDecision::Skip;
                return decision == RowDecision::Proceed;
            };

            if (IsDstSingleFile()) {
                const QString name = ExtractFileName(dst);
                if (!IsValidDstExt(dst))
                    ask(2, FormatText(QStringLiteral("Extension of destination file '%s' is invalid! Still proceed?"),
                                      {name}));
                if (decision == RowDecision::Proceed) {
                    const QString folder = ExtractFilePath(fullDst);
                    if (!DirectoryExists(folder) &&
                        ask(4, FormatText(QStringLiteral(
                                              "The path '%s' for destination file '%s' does not exist. Create it?"),
                                          {folder, name})) &&
                        !ForceDirectories(folder)) {
                        ShowMessage(TMsgKind::Error, FormatText(QStringLiteral("Cannot create the directory '%s'!"), {folder}));
                        decision = RowDecision::Skip;
                    }
                }
                if (decision == RowDecision::Proceed && DstFileExists(dst))
                    ask(1, FormatText(QStringLiteral("A file named '%s' already exists. Overwrite it?"), {name}),
                        written.contains(fullDst));
            } else if (!ForceDirectories(fullDst)) {
                decision = RowDecision::Skip;
            }
            if (decision == RowDecision::Proceed && !HasEnoughDstSpace(src, dst))
                ask(3, FormatText(FTexts.Warning3, {ExtractFileDrive(fullDst), dst}));
            if (decision == RowDecision::Proceed && !HasEnoughTempSpace(src, tempDir))
                ask(5, FormatText(QStringLiteral(
                                      "Free spaces on drive '%s' may not be enough for temporary files! Still proceed?"),
                                  {ExtractFileDrive(ExpandFileName(tempDir))}));

            if (decision == RowDecision::Cancel) {
                MarkAborted(row, src);
                cancelled = true;
                continue;
            }
            if (decision == RowDecision::Skip) {
                MarkSkipped(row, src);
                continue;
            }

            // Each file's progress starts from nothing, not from the last file's 100 %.
            SetProgress(0, Gauge, labProgress);
            BeginRepair(fullSrc, fullDst);
            const bool succeeded = RunRepair(fullSrc, fullDst);
            const QString recovered = RecoveredSummary();
            WriteRepairEndLog();
            const bool stopped = FIsStopping || FIsBatchStopping;
            bool plainBox = true;
            const QString message = GetResultMessage(src, dst, stopped, succeeded, plainBox);
            // The log is the only place a batch shows it: no box, no result window.
            if (!message.trimmed().isEmpty()) AddLog(HtmlToPlainText(message));
            AddLog(kLogSeparator);
            AddLog(QString());
            EndRepair();
            if (succeeded) written.insert(fullDst);
            // An engine that was stopped still returns success when it kept
            // something; that partial output is the stop the log reports, not
            // a finished repair, so the row and the count say so too.
            if (stopped) {
                item->setText(kColStatus, kAborted);
            } else if (succeeded) {
                item->setText(kColStatus, recovered.isEmpty() ? kSuccessful : kSuccessful + QStringLiteral(": ") + recovered);
                ++successCount;
                ExportBatchOutput(fullDst);
            } else {
                item->setText(kColStatus, kFailed);
            }
            SetProgress((row + 1) * 100 / rowCount, BatchGauge, labBatchProgress);
            QCoreApplication::processEvents();
        }
        SetProgress(100, BatchGauge, labBatchProgress);
    } catch (const std::exception& e) {
        interrupted = true;
        error = QString::fromUtf8(e.what());
        // The file being repaired did not finish; its per-file state must not
        // outlive the batch, or no later repair could start.
        if (FInRepair) {
            if (QTreeWidgetItem* item = FileList->topLevelItem(row)) item->setText(kColStatus, kFailed);
            EndRepair();
        }
    }

    FInBatchRepair = false;
    FIsBatchStopping = false;
    btnRepairFiles->setText(QStringLiteral("&Start Repair"));
    SetSkin(btnRepairFiles, QStringLiteral("startbutton"));
    btnRepairFiles->setEnabled(true);
    labBatchProgress->setText(ProgressLabel(BatchGauge->value()));
    btnRepair->setEnabled(true);
    EnableInputControls(true);
    BatchTimer->stop();
    AddLog(kLogSeparator);
    AddLog(ElapsedText(kBatchConsumedTimeFormat, FBatchStartTime));
    AddLog(kLogSeparator);
    AddLog(QStringLiteral("Batch repair process completes."));
    AddLog(kLogSeparator);
    EndBatchRepair();

    if (interrupted) {
        ShowMessage(TMsgKind::Error, error);
        return;
    }
    const QString summary = FormatText(QStringLiteral("%d file(s) repaired successfully."), {QString::number(successCount)});
    AddLog(summary);
    ShowMessage(TMsgKind::Information, summary);
}
