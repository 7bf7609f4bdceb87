// The main window's file and folder choosers: source, output, temporary
// folder and the file search window.
#include "frontend/framework/MainWindow.h"

#include "frontend/framework/DragEdit.h"
#include "frontend/framework/ProgramSettings.h"
#include "frontend/framework/TextAndPaths.h"

#include <QFileDialog>
#include <QLineEdit>

// The open filter is remembered as a 1-based position in the filter list: with three filters a
// stored 2 selects filters[1], and 0 or any value past the list leaves the dialog's own choice.
void TMainWindow::btnSrcMoreClick() {
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = FilterToNameFilters(FTexts.OpenFilter);
    OpenDialog->setNameFilters(filters);
    if (FSetting) {
        if (!FSetting->OpenDirectory.isEmpty()) OpenDialog->setDirectory(FSetting->OpenDirectory);
        const int index = FSetting->OpenFilterIndex;
        if (index >= 1 && index <= filters.size()) OpenDialog->selectNameFilter(filters[index - 1]);
    }
    // A cancelled dialog or an empty selection changes neither the settings nor the source field.
    if (ExecModal(*OpenDialog) != QDialog::Accepted) return;
    const QString file = OpenDialog->selectedFiles().value(0);
    if (file.isEmpty()) return;
    if (FSetting) {
        FSetting->OpenDirectory = ExtractFilePath(file);
        // indexOf gives -1 when the chosen filter is not in the list; the stored index then stays
        // as it was.
        const qsizetype index = filters.indexOf(OpenDialog->selectedNameFilter());
        if (index >= 0) FSetting->OpenFilterIndex = int(index) + 1;
    }
    txtSrcFile->setText(file);
}

// Made on the first call with the window as parent, so Qt deletes it with the window; later calls
// return the same object.
TSearchWindow* TMainWindow::SearchWindow() {
    if (!FSearchWindow) {
        FSearchWindow = new TSearchWindow(FTexts.SearchTexts, this);
        FSearchWindow->setObjectName(QStringLiteral("SearchWindow"));
    }
    return FSearchWindow;
}

void TMainWindow::btnSrcSearchClick() {
    TSearchWindow* search = SearchWindow();
    search->SetMultiSelect(false);
    // Tag is cleared before the window runs, so a 1 left from an earlier search cannot count; only
    // a Tag of 1 afterwards with a file picked sets the source.
    search->Tag = 0;
    ExecModal(*search);
    const QStringList files = search->SelectedFiles();
    if (search->Tag == 1 && !files.isEmpty()) txtSrcFile->setText(files.first());
}

void TMainWindow::btnDstMoreClick() {
    // A single output file uses the kept save dialog; otherwise the output is a folder chosen in a
    // dialog made for this call.
    if (IsDstSingleFile()) {
        const QStringList filters = FilterToNameFilters(FTexts.SaveFilter);
        SaveDialog->setNameFilters(filters);
        if (FSetting) {
            const int index = FSetting->SaveFilterIndex;
            if (index >= 1 && index <= filters.size()) SaveDialog->selectNameFilter(filters[index - 1]);
        }
        SaveDialogTypeChange();
        // The dialog opens on the proposed output: its folder, its name (after
        // the filter, which would otherwise give the name the filter's suffix).
        const QString proposed = txtDstFile->text().trimmed();
        if (!proposed.isEmpty()) {
            const QString full = ExpandFileName(proposed);
            if (DirectoryExists(ExtractFilePath(full))) SaveDialog->setDirectory(ExtractFilePath(full));
            SaveDialog->selectFile(ExtractFileName(full));
        } else {
            // An empty proposal clears the name left in the kept dialog from its last use.
            SaveDialog->selectFile(QString());
        }
        if (ExecModal(*SaveDialog) != QDialog::Accepted) return;
        const QString file = SaveDialog->selectedFiles().value(0);
        if (file.isEmpty()) return;
        if (FSetting) {
            const qsizetype index = filters.indexOf(SaveDialog->selectedNameFilter());
            if (index >= 0) FSetting->SaveFilterIndex = int(index) + 1;
        }
        txtDstFile->setText(file);
        return;
    }
    QFileDialog folder(this);
    folder.setObjectName(QStringLiteral("DstFolderDialog"));
    folder.setFileMode(QFileDialog::Directory);
    folder.setOption(QFileDialog::ShowDirsOnly, true);
    folder.setDirectory(txtDstFile->text());
    if (ExecModal(folder) != QDialog::Accepted) return;
    const QString dir = folder.selectedFiles().value(0);
    if (!dir.isEmpty()) txtDstFile->setText(IncludeTrailingPathDelimiter(dir));
}

void TMainWindow::SaveDialogTypeChange() {
    const QStringList filters = SaveDialog->nameFilters();
    const qsizetype index = filters.indexOf(SaveDialog->selectedNameFilter());
    // The filter's position goes to GetFilterExt 1-based, so a chosen filter missing from the list
    // gives -1 + 1 = 0. An extension of "*" sets no default suffix, so nothing is appended to a
    // typed name.
    const QString ext = GetFilterExt(FTexts.SaveFilter, int(index) + 1);
    SaveDialog->setDefaultSuffix(ext == QStringLiteral("*") ? QString() : ext);
}

void TMainWindow::btnMoreDirClick() {
    QFileDialog folder(this, QStringLiteral("Select directory for temporary files:"), txtTempDir->text());
    folder.setObjectName(QStringLiteral("TempDirDialog"));
    folder.setFileMode(QFileDialog::Directory);
    folder.setOption(QFileDialog::ShowDirsOnly, true);
    if (ExecModal(folder) != QDialog::Accepted) return;
    const QString dir = folder.selectedFiles().value(0);
    if (!dir.isEmpty()) txtTempDir->setText(dir);
}

void TMainWindow::txtSrcFileChange() {
    // Each non-empty change of the source replaces the output with the product's default for it,
    // also overwriting an output the user typed; clearing the source leaves the output as it is.
    if (!txtSrcFile->text().isEmpty()) txtDstFile->setText(GetDefaultDstFile(txtSrcFile->text()));
}

void TMainWindow::txtSrcFileDropFile(const QStringList& files) {
    // Of several dropped files only the first is taken.
    if (!files.isEmpty()) txtSrcFile->setText(files.first());
}

void TMainWindow::txtDstFileChange() {}
