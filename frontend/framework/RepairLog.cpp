// The main window's repair log: its lines, the view that shows them, the
// full log with system and setting information, and saving it to a file.
#include "frontend/framework/MainWindow.h"

#include "frontend/framework/DragEdit.h"
#include "frontend/framework/SaveLogDialog.h"
#include "frontend/framework/SystemInfo.h"
#include "frontend/framework/TextAndPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>

// Treats the scroll bar's value as a block number and puts the cursor at that block; at or past
// the maximum it jumps to the end, so a bar dragged to the bottom follows new lines.
void TMainWindow::vsbRepairLogChange() {
    const int position = vsbRepairLog->value();
    QTextCursor cursor = txtRepairLog->textCursor();
    if (position >= vsbRepairLog->maximum()) {
        cursor.movePosition(QTextCursor::End);
    } else {
        const QTextBlock block = txtRepairLog->document()->findBlockByNumber(position);
        // A value beyond the last block leaves the view where it is.
        if (!block.isValid()) return;
        cursor.setPosition(block.position());
    }
    txtRepairLog->setTextCursor(cursor);
    // Moving the cursor alone does not scroll; this brings the cursor's block into view.
    txtRepairLog->ensureCursorVisible();
}

// FLogLines holds one entry per text line: "a\nb" adds two entries, while the view receives it in
// a single append.
void TMainWindow::AddLog(const QString& line) {
    FLogLines << line.split(u'\n');
    txtRepairLog->appendPlainText(line);
}

void TMainWindow::AddLogSeparator() {
    // Skips a separator that would directly follow another, so repeated calls leave only one.
    if (FLogLines.isEmpty() || FLogLines.last() != kLogSeparator) AddLog(kLogSeparator);
}

// Clears the list and the view together, so the saved log always matches what is shown.
void TMainWindow::ClearLog() {
    FLogLines.clear();
    txtRepairLog->clear();
}

QStringList TMainWindow::LogLines() const { return FLogLines; }

void TMainWindow::BuildFullLog(QStringList& list) {
    // Order: header, system information for the current source and output, settings, two blank
    // lines, then the log framed by separators.
    list << kLogSeparator << QStringLiteral("Version, system and setting information:") << kLogSeparator;
    AddSystemInfo(list, {{QStringLiteral("source"), txtSrcFile->text()}, {QStringLiteral("output"), txtDstFile->text()}});
    AddSettingInfo(list);
    list << QString() << QString();
    list << kLogSeparator << QStringLiteral("Log:") << kLogSeparator;
    list << FLogLines;
    list << kLogSeparator;
}

bool TMainWindow::SaveLogToFile(const QString& fileName, bool includeSysInfo, QString* error) {
    QStringList lines;
    // Without system information, the file holds exactly the log's lines.
    if (includeSysInfo) BuildFullLog(lines);
    else lines = FLogLines;
    QByteArray bytes;
    // Every line, the last one included, ends with a newline and is encoded as UTF-8.
    for (const QString& line : lines) bytes += line.toUtf8() + '\n';
    // Written beside the target and renamed over it: a failed save never
    // leaves a half-written log in place of an older one.
    QSaveFile file(fileName);
    // Short-circuits: a failed open skips the write, and commit runs only after every byte was
    // written; any failure leaves the target untouched.
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    // error may be null when the caller only needs the result.
    if (!ok && error) *error = file.errorString();
    return ok;
}

QString TMainWindow::ProposedLogFileName() {
    // Beside the output, named after the source: "shop_fixed.mdb" -> "shop_repair.log".
    const QString src = txtSrcFile->text().trimmed();
    // completeBaseName drops only the last extension, so "shop.v2.mdb" gives "shop.v2_repair".
    const QString base = src.isEmpty() ? QStringLiteral("repair") : QFileInfo(src).completeBaseName() + QStringLiteral("_repair");
    QString folder = txtDstFile->text().trimmed();
    // A single output file contributes its folder; otherwise the output text is taken as the
    // folder itself.
    if (!folder.isEmpty() && IsDstSingleFile()) folder = ExtractFilePath(ExpandFileName(folder));
    // When the output gives no existing folder, the source's folder is used, or the home folder
    // when there is no source.
    if (folder.isEmpty() || !DirectoryExists(folder)) folder = src.isEmpty() ? QDir::homePath() : ExtractFilePath(ExpandFileName(src));
    return QDir(folder).filePath(base + QStringLiteral(".log"));
}

void TMainWindow::btnSaveLogClick() {
    const QString proposed = ProposedLogFileName();
    // The dialog opens in the proposed folder with the proposed name filled in.
    SaveLogDialog->setDirectory(ExtractFilePath(proposed));
    SaveLogDialog->selectFile(ExtractFileName(proposed));
    if (ExecModal(*SaveLogDialog) != QDialog::Accepted) return;
    // An accepted dialog can still return no file; in that case nothing is saved and nothing is
    // shown.
    const QString file = SaveLogDialog->selectedFiles().value(0);
    if (file.isEmpty()) return;
    QString reason;
    // The dialog's check box decides whether system information is included; on failure,
    // QSaveFile's reason is added to the message.
    if (!SaveLogToFile(file, SaveLogDialog->IncludeSysInfo(), &reason))
        ShowMessage(TMsgKind::Error, QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(file), reason));
}
