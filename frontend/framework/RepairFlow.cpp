// The single-file repair flow of the Repair tab: the checks before a run
// (source, output, folders, free space, temporary folder), the run itself and
// its result, and the log lines that frame it.
#include "frontend/framework/MainWindow.h"

#include "frontend/framework/DragEdit.h"
#include "frontend/framework/TextAndPaths.h"

#include "cli/TemporaryFiles.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <filesystem>

void TMainWindow::ShowStopping() {
    // The engine stops at its next question; until then the user sees that
    // the click was taken.
    QPushButton* button = FInBatchRepair ? btnRepairFiles : btnRepair;
    button->setText(kStoppingText);
    button->setEnabled(false);
    (FInBatchRepair ? labBatchProgress : labProgress)->setText(kStoppingText);
}

void TMainWindow::btnRepairClick() {
    if (FInRepair) {
        FIsStopping = true;
        ShowStopping();
        return;
    }
    RunSingleRepair();
}

void TMainWindow::RunSingleRepair() {
    const QString src = txtSrcFile->text();
    const QString dst = txtDstFile->text();
    if (src.trimmed().isEmpty()) {
        ShowMessage(TMsgKind::Information, QStringLiteral("Please select or input the file to be repaired!"));
        return;
    }
    if (FCheckSrcFileExists && !FileExists(src)) {
        ShowMessage(TMsgKind::Information,
                    FormatText(QStringLiteral("'%s' does not exist! Please select an existing file!"), {ExtractFileName(src)}));
        return;
    }
    if (dst.trimmed().isEmpty()) {
        ShowMessage(TMsgKind::Information, QStringLiteral("Please input the fixed file name!"));
        return;
    }

    btnRepair->setText(QStringLiteral("&Stop Repair"));
    SetSkin(btnRepair, QStringLiteral("stopbutton"));
    btnRepairFiles->setEnabled(false);
    // Every run starts from nothing, also one that a warning ends at once.
    Gauge->setValue(0);
    labProgress->setText(ProgressText(0));
    ClearLog();
    txtRepairLog->repaint();
    EnableInputControls(false);
    // The engine is done once the result shows: the button must not offer to stop it.
    auto showStartButton = [this] {
        btnRepair->setText(QStringLiteral("&Start Repair"));
        SetSkin(btnRepair, QStringLiteral("startbutton"));
        btnRepair->setEnabled(true);
        labProgress->setText(ProgressText(Gauge->value()));
    };

    const QString fullSrc = ExpandFileName(src);
    const QString fullDst = ExpandFileName(dst);
    // Only No stops the flow at a warning.
    auto refused = [this](const QString& text) {
        return ShowMessage(TMsgKind::Confirmation, text) == TMsgAnswer::No;
    };
    try {
        BeginRepair(fullSrc, fullDst);
        bool abort = false;
        if (IsDstSingleFile()) {
            const QString name = ExtractFileName(dst);
            if (!IsValidDstExt(dst))
                abort = refused(FormatText(QStringLiteral("Extension of destination file '%s' is invalid! Still proceed?"), {name}));
            if (!abort) {
                const QString folder = ExtractFilePath(fullDst);
                if (!DirectoryExists(folder)) {
                    abort = refused(FormatText(
                        QStringLiteral("The path '%s' for destination file '%s' does not exist. Create it?"), {folder, name}));
                    if (!abort && !ForceDirectories(folder)) {
                        ShowMessage(TMsgKind::Error, FormatText(QStringLiteral("Cannot create the directory '%s'!"), {folder}));
                        abort = true;
                    }
                }
            }
            if (!abort && DstFileExists(dst))
                abort = refused(FormatText(QStringLiteral("A file named '%s' already exists. Overwrite it?"), {name}));
        } else if (!ForceDirectories(fullDst)) {
            ShowMessage(TMsgKind::Error, FormatText(QStringLiteral("Cannot create the directory '%s'!"), {dst}));
            abort = true;
        }
        if (!abort && !HasEnoughDstSpace(src, dst))
            abort = refused(FormatText(FTexts.Warning3, {ExtractFileDrive(fullDst), dst}));
        const QString tempDir = txtTempDir->text();
        if (!abort && !IsTempDirReady(tempDir) && !CheckTempDir(tempDir)) abort = true;
        if (!abort && !HasEnoughTempSpace(src, tempDir))
            abort = refused(FormatText(QStringLiteral("Free spaces on drive '%s' may not be enough for temporary files! Still proceed?"),
                                       {ExtractFileDrive(ExpandFileName(tempDir))}));

        if (abort) {
            AddLog(FormatText(QStringLiteral("Abort repairing file '%s'."), {ExtractFileName(src)}));
        } else {
            const bool success = RunRepair(fullSrc, fullDst);
            WriteRepairEndLog();
            showStartButton();
            const bool stopped = FIsStopping || FIsBatchStopping;
            bool plainBox = true;
            const QString message = GetResultMessage(src, dst, stopped, success, plainBox);
            if (!message.trimmed().isEmpty()) {
                AddLog(HtmlToPlainText(message));
                // A window the user is closing shows nothing more, and a
                // program that ends after the repair has nobody to look at
                // the result window.
                if (FCloseRequested) {
                    // the log keeps the message
                } else if (plainBox) {
                    ShowMessage(success || stopped ? TMsgKind::Information : TMsgKind::Error, message);
                } else if (!FEndAfterRepair) {
                    if (std::unique_ptr<QDialog> form = CreateResultForm(message)) ExecModal(*form);
                }
            }
            const bool openOutput = chkOpenFixed->isChecked() || FOpenOutputOnce;
            if (success && !stopped && openOutput && !OpenUrlWithDesktop(QUrl::fromLocalFile(fullDst)))
                ShowMessage(TMsgKind::Error, FormatText(FTexts.CannotOpenOutput, {dst}));
        }
    } catch (const std::exception& e) {
        // An unexpected failure ends this repair, never the program.
        ShowMessage(TMsgKind::Error, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowMessage(TMsgKind::Error, QStringLiteral("Unexpected error while repairing '%1'.").arg(src));
    }

    showStartButton();
    btnRepairFiles->setEnabled(true);
    EnableInputControls(true);
    EndRepair();
}

bool TMainWindow::CheckTempDir(const QString& dir) {
    if (!DirectoryExists(dir)) {
        const QString question = FormatText(QStringLiteral("Temporary directory '%s' does not exist! Create it now?"), {dir});
        if (ShowMessage(TMsgKind::Confirmation, question) == TMsgAnswer::Yes && !ForceDirectories(dir)) {
            const QString failed = FormatText(QStringLiteral("Cannot create temporary directory '%s'!"), {dir});
            ShowMessage(TMsgKind::Information, failed);
            AddLog(failed);
        }
    }
    return DirectoryExists(dir);
}

void TMainWindow::BeginRepair(const QString& srcFile, const QString& dstFile) {
    // Runs that were killed leave their temporary files behind; their names
    // carry the owner's process id, so only those of dead processes go.
    const QFileInfo dst(dstFile);
    const QString dstFolder = dst.isDir() ? dst.absoluteFilePath() : dst.absolutePath();
    jmcli::RemoveStaleTemporaryFiles({std::filesystem::path(QFile::encodeName(dstFolder).toStdString()),
                                      jmcli::TemporaryFolder()});
    FInRepair = true;
    FIsStopping = false;
    FFailureReason.clear();
    AddLog(QStringLiteral("Start repair process ..."));
    AddLog(kLogSeparator);
    AddLog(QStringLiteral("File to be repaired: '%1'; File size: %2 bytes").arg(srcFile, FormatThousands(GetFileSize64(srcFile))));
    AddLog(QStringLiteral("Output fixed file as: '%1'").arg(dstFile));
    AddLog(kLogSeparator);
    FStartTime = QDateTime::currentDateTime();
    labConsumedTime->setText(FormatElapsed(kElapsedLabelFormat, 0));
    Timer->start();
}

void TMainWindow::WriteRepairEndLog() {
    Timer->stop();
    AddLog(kLogSeparator);
    AddLog(ElapsedText(kConsumedTimeFormat, FStartTime));
    AddLog(kLogSeparator);
    AddLog(QStringLiteral("Repair process completes."));
    AddLog(kLogSeparator);
}

QString TMainWindow::GetResultMessage(const QString& srcFile, const QString& dstFile, bool aborted, bool succeeded,
                                        bool& plainBox) {
    plainBox = true;
    if (aborted) return QStringLiteral("User aborts the repair process.");
    if (succeeded) {
        plainBox = false;
        return GetSuccessMessage(srcFile, dstFile);
    }
    // The engine's own error says why; without one, it found nothing to keep.
    const QString reason = FFailureReason.isEmpty() ? FTexts.NothingRecovered : FFailureReason;
    return FormatText(QStringLiteral("Fail to repair file '%s'!"), {srcFile}) + QLatin1Char('\n') + reason;
}

void TMainWindow::EndRepair() {
    Timer->stop();
    FInRepair = false;
    FIsStopping = false;
}
