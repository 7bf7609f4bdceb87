// The search window's behaviour: its first state, the search run and its
// results, selection, and the rules for closing while a search runs.
#include "frontend/search/SearchWindow.h"

#include "frontend/framework/MessageBox.h"
#include "frontend/framework/TextAndPaths.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHashFunctions>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSpinBox>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>
#include <cmath>

#include "frontend/search/FoundFileModel.h"
#include "frontend/search/SearchWindowMetrics.h"

using namespace search_metrics;

namespace {

// Shows a message box and reports whether the answer was Yes; callers that only inform or warn
// ignore the result.
bool Say(QWidget* parent, TMsgKind kind, const QString& text)
{
    return TMessageBox::Show(parent, kind, text) == TMsgAnswer::Yes;
}

// Formats an elapsed span, given in days, with the label format of the window's metrics.
QString ElapsedText(double days)
{
    return FormatElapsed(kElapsedLabelFormat, days);
}

// Sets the "skin" property that the style sheet selects on. A property change alone does not
// restyle a widget, so the unpolish and polish pair makes the style read the style sheet's rules
// for the new value.
void SetSkin(QPushButton* button, const char* skin)
{
    button->setProperty("skin", QString::fromLatin1(skin));
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// Each descendant is set on its own as well as the control. A spin box that SetAdvOptControls
// switched off earlier is switched on again with its group, and SetAdvOptControls then narrows the
// spin boxes.
void EnableControlTree(QWidget* control, bool enabled)
{
    control->setEnabled(enabled);
    for (QWidget* child : control->findChildren<QWidget*>())
        child->setEnabled(enabled);
}

}  // namespace

// Runs last in the constructor, once every control exists, and gives the window its first state.
void TSearchWindow::FormCreate()
{
    // Starts at the design width, so the shift that PlaceButtons adds to the button positions
    // starts at 0.
    resize(kDesignWidth, 470);
    setMinimumSize(741, 462);
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    labBanner->setText(FTexts.Banner + QLatin1Char(' '));

    // Cancel() emits Canceled and End before it returns, so lfCancel and lfEnd run inside any call
    // to lf->Cancel() made from this window.
    connect(lf, &TFileSearch::Found, this, &TSearchWindow::lfFound);
    connect(lf, &TFileSearch::DirChange, this, &TSearchWindow::lfDirChange);
    connect(lf, &TFileSearch::Finished, this, &TSearchWindow::lfFinished);
    connect(lf, &TFileSearch::Canceled, this, &TSearchWindow::lfCancel);
    connect(lf, &TFileSearch::End, this, &TSearchWindow::lfEnd);
    // For the Dbf texts, parts is {"DBF files (*.dbf)", "*.dbf"}: one item that shows the
    // description and carries the masks as its data. The i + 1 bound skips a trailing description
    // that has no mask.
    const QStringList parts = FTexts.Filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        cmbFileName->addItem(parts[i], parts[i + 1]);
    cmbFileName->setCurrentIndex(0);

    // Read once per window, so drives mounted later are not offered until the window is created
    // again.
    FHardDrives = GetFixedDrives();
    // The only item of the folder box. btnSearchClick compares the box text with this same label
    // to know that the drive list is meant.
    cmbDirectory->addItem(LocalDrivesItem());
    cmbDirectory->setCurrentIndex(0);

    // Single selection by default; SetMultiSelect also places the button row.
    SetMultiSelect(false);
    // A collapsed panel has a fixed height of 0, and btnAdvOptionsClick tests exactly that through
    // maximumHeight.
    palAdvOptions->setFixedHeight(0);
    palAdvOptions->setEnabled(false);
    // All three groups start unchecked, so their contents start disabled.
    SetAdvOptControls();
    ClearSearchResults();
    Timer->stop();
    FInSearch = false;
    FPromptOnCancel = true;
    SetSkin(btnSearch, "startbutton");

    cmbDirectory->setToolTip(FTexts.DirectoryHint);
    btnSelectDir->setToolTip(FTexts.SelectDirHint);
    btnAdvOptions->setToolTip(QStringLiteral("Show/Hide advanced search options"));
    gbFileSize->setToolTip(QStringLiteral("Search criteria on file size"));
    chkFileMinSize->setToolTip(QStringLiteral("If selected, file size must >= xxx KB"));
    chkFileMaxSize->setToolTip(QStringLiteral("If selected, file size must <= xxx KB"));
    gbFileAttr->setToolTip(QStringLiteral("Search criteria on file attributes"));
    chkFileReadOnlyAttr->setToolTip(QStringLiteral("If selected, file must be read-only"));
    chkFileHiddenAttr->setToolTip(QStringLiteral("If selected, only hidden file will be searched"));
    chkFileSystemAttr->setToolTip(QStringLiteral("If selected, only system file will be searched"));
    chkFileArchiveAttr->setToolTip(QStringLiteral("If selected, only archive file will be searched"));
    gbFileTime->setToolTip(QStringLiteral("Search criteria on file time"));
    chkFileCreatedTime->setToolTip(QStringLiteral("If selected, file must be created in specified days"));
    chkFileLastAccessedTime->setToolTip(QStringLiteral("If selected, file is last accessed in specified days"));
    chkFileModifiedTime->setToolTip(QStringLiteral("If selected, file must be modified in specified days"));
    btnAddSelected->setToolTip(QStringLiteral("Close search window and add selected found files"));
    btnSelectAll->setToolTip(QStringLiteral("Select all found files"));
    btnUnselectAll->setToolTip(QStringLiteral("Unselect all found files"));
    btnClose->setToolTip(QStringLiteral("Close search window without adding any found files"));
}

// For FHardDrives "/;/home;" this gives "Local disks (/, /home)", because SplitSearchList drops
// the empty piece after the last ";".
QString TSearchWindow::LocalDrivesItem() const
{
    return QStringLiteral("Local disks (%1)").arg(SplitSearchList(FHardDrives).join(QStringLiteral(", ")));
}

void TSearchWindow::SetSkins(const QString& styleSheet)
{
    if (this->styleSheet().isEmpty())
        setStyleSheet(styleSheet);
}

// Puts the list and the three status labels back to an empty search; the elapsed time shows zero
// days.
void TSearchWindow::ClearSearchResults()
{
    FModel->Clear();
    labProgress->setText(QStringLiteral("%1 file(s) found").arg(0));
    labDir->clear();
    labConsumedTime->setText(ElapsedText(0));
}

// selectedRows() lists rows in the order they were selected, so they are sorted by row number to
// give list order.
QStringList TSearchWindow::SelectedFiles() const
{
    QModelIndexList rows = fl->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList files;
    for (const QModelIndex& index : rows)
        files.append(FModel->at(index.row()).Path());
    return files;
}

// First each group with everything in it follows the group's check box; then, inside a checked
// group, each spin box follows its own check box. For example, with the size group checked, "At
// least" checked and "At most" not, txtMinSize is enabled and txtMaxSize is disabled. The
// attribute group has no spin boxes.
void TSearchWindow::SetAdvOptControls()
{
    for (QGroupBox* g : {gbFileSize, gbFileAttr, gbFileTime})
        EnableControlTree(g, g->isChecked());
    if (gbFileSize->isChecked()) {
        txtMinSize->setEnabled(chkFileMinSize->isChecked());
        txtMaxSize->setEnabled(chkFileMaxSize->isChecked());
    }
    if (gbFileTime->isChecked()) {
        txtCreatedDays->setEnabled(chkFileCreatedTime->isChecked());
        txtLastAccessedDays->setEnabled(chkFileLastAccessedTime->isChecked());
        txtModifiedDays->setEnabled(chkFileModifiedTime->isChecked());
    }
}

// Toggles the advanced panel. setFixedHeight sets the minimum and the maximum height together, so
// a maximum of 0 means the panel is collapsed.
void TSearchWindow::btnAdvOptionsClick()
{
    const QRect screenArea = screen() ? screen()->geometry() : QRect(0, 0, 1920, 1080);
    if (palAdvOptions->maximumHeight() != 0) {
        palAdvOptions->setEnabled(false);
        palAdvOptions->setFixedHeight(0);
        // The minimum height is lowered before the resize, because the old minimum would stop the
        // window from shrinking.
        setMinimumHeight(minimumHeight() - kAdvOptionsHeight);
        resize(width(), height() - kAdvOptionsHeight);
        // "+" offers to open the panel again and "-" to close it.
        btnAdvOptions->setText(QStringLiteral("&+"));
    } else {
        palAdvOptions->setEnabled(true);
        palAdvOptions->setFixedHeight(kAdvOptionsHeight);
        // Grows downwards only, and only as far as the screen allows: the
        // window the user is working in never jumps.
        const int room = isVisible() ? screenArea.bottom() - frameGeometry().bottom() : kAdvOptionsHeight;
        if (room > 0) resize(width(), height() + std::min(room, kAdvOptionsHeight));
        setMinimumHeight(minimumHeight() + kAdvOptionsHeight);
        btnAdvOptions->setText(QStringLiteral("&-"));
        // Applied again because the panel has just been enabled as a whole.
        SetAdvOptControls();
    }
}

// Browsing starts in the typed folder only when it exists; otherwise the dialog is given no start
// folder.
void TSearchWindow::btnSelectDirClick()
{
    const QString text = cmbDirectory->currentText();
    const QString start = QFileInfo(text).isDir() ? text : QString();
    QFileDialog dialog(this, QStringLiteral("Select Directory:"), start);
    dialog.setObjectName(QStringLiteral("SelectDirDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A cancelled dialog, or one that returns no folder, leaves the folder box as it was.
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().first();
    // The local-disks item is deselected first, so the chosen folder stands as free text and is
    // not taken for that item. The box's NoInsert policy keeps it out of the list.
    cmbDirectory->setCurrentIndex(-1);
    cmbDirectory->setEditText(chosen);
}

// One button both starts and stops. While a search runs, a click only cancels it, and lfCancel
// then tells the user.
void TSearchWindow::btnSearchClick()
{
    if (FInSearch) {
        FPromptOnCancel = true;
        lf->Cancel();
        return;
    }
    TSearchParams params;
    // The masks come from the item data, not its caption: "*.mdb;*.accdb" gives two masks.
    params.Masks = SplitSearchList(cmbFileName->currentData().toString());
    const QString folders = cmbDirectory->currentText();
    // Any other text is split at ";", so several folders can be typed into one box.
    params.Folders = SplitSearchList(folders == LocalDrivesItem() ? FHardDrives : folders);
    params.RecurseSubDirs = RecurseSubDirs->isChecked();
    if (gbFileSize->isChecked()) {
        // The spin boxes count KB. The product is formed in 64 bits because the top value,
        // 1073741824 KB, is 1099511627776 bytes and would not fit an int.
        const qint64 atLeast = qint64(txtMinSize->value()) * 1024;
        const qint64 atMost = qint64(txtMaxSize->value()) * 1024;
        // Checked only when both limits are on. At least 10 KB with at most 5 KB shows the error
        // and starts no search.
        if (chkFileMinSize->isChecked() && chkFileMaxSize->isChecked() && atMost < atLeast) {
            Say(this, TMsgKind::Error,
                QStringLiteral("For file size, at least value must be less than or equal to at most value! "
                               "Please correct the values!"));
            return;
        }
        if (chkFileMinSize->isChecked())
            params.MinSize = atLeast;
        if (chkFileMaxSize->isChecked())
            params.MaxSize = atMost;
    }
    // Every checked attribute must be present on a file. With no box checked, attrs stays 0, which
    // is fmAnyfile.
    if (gbFileAttr->isChecked()) {
        unsigned attrs = 0;
        if (chkFileReadOnlyAttr->isChecked())
            attrs |= fmReadOnly;
        if (chkFileArchiveAttr->isChecked())
            attrs |= fmArchive;
        if (chkFileSystemAttr->isChecked())
            attrs |= fmSystem;
        if (chkFileHiddenAttr->isChecked())
            attrs |= fmHidden;
        params.Attributes = attrs;
    }
    // The three limit dates are always computed but only consulted for the bits set below. Seven
    // days gives now minus seven days; zero days gives now itself, so only files stamped at or
    // after the click qualify.
    const QDateTime now = QDateTime::currentDateTime();
    params.CreatedAfter = now.addDays(-txtCreatedDays->value());
    params.AccessedAfter = now.addDays(-txtLastAccessedDays->value());
    params.ModifiedAfter = now.addDays(-txtModifiedDays->value());
    if (gbFileTime->isChecked()) {
        if (chkFileCreatedTime->isChecked())
            params.DateChecks |= scdCreateAfter;
        if (chkFileLastAccessedTime->isChecked())
            params.DateChecks |= scdAccessedAfter;
        if (chkFileModifiedTime->isChecked())
            params.DateChecks |= scdModifiedAfter;
    }

    btnSearch->setText(QStringLiteral("&Stop Search"));
    SetSkin(btnSearch, "stopbutton");
    // Results are cleared before the search starts, so no row of an earlier search is still listed
    // when the first batch arrives.
    ClearSearchResults();
    // The same instant as the date limits, so the elapsed time and the criteria share one start.
    FStartTime = now;
    Timer->start();
    FPromptOnCancel = true;
    FInSearch = true;
    // A range of 0 to 0 turns the gauge into a busy indicator; ResetSearchControls sets 0 to 1 to
    // stop it.
    Gauge->setRange(0, 0);
    lf->Search(params);
}

void TSearchWindow::lfFound(const QVector<TFileRecord>& files)
{
    // The model drops files it already lists, so the count shown is the number of rows, not of
    // records received.
    FModel->Add(files);
    labProgress->setText(QStringLiteral("%1 file(s) found").arg(FModel->rowCount()));
}

void TSearchWindow::lfDirChange(const QString& folder)
{
    labDir->setText(QStringLiteral("Search in ") + folder);
}

// Called for Finished, for Canceled and for End, so it runs twice for each search and must not
// depend on the state it leaves.
void TSearchWindow::ResetSearchControls()
{
    btnSearch->setText(QStringLiteral("&Start Search"));
    SetSkin(btnSearch, "startbutton");
    Timer->stop();
    labDir->clear();
    FInSearch = false;
    Gauge->setRange(0, 1);
}

void TSearchWindow::lfFinished()
{
    ResetSearchControls();
    // Said in the window, not in a box the user must click away.
    labProgress->setText(QStringLiteral("Search is completed. %1 file(s) found.").arg(FModel->rowCount()));
    // Names and folders as long as they are, within reason.
    for (int column : {0, 1}) {
        // Each column is first fitted to its longest entry and then capped at kMaxNameWidth, so
        // one very long path cannot push the other columns out of view.
        fl->resizeColumnToContents(column);
        fl->setColumnWidth(column, std::min(fl->columnWidth(column), kMaxNameWidth));
    }
}

void TSearchWindow::lfCancel()
{
    ResetSearchControls();
    // FPromptOnCancel is false only when the cancel came from closing the window, so no box
    // appears while the window goes away.
    if (FPromptOnCancel)
        Say(this, TMsgKind::Information, QStringLiteral("Search is cancelled by the user!"));
}

void TSearchWindow::lfEnd()
{
    // End is the last event of every search, so the controls end up reset whichever way the search
    // stopped.
    ResetSearchControls();
}

void TSearchWindow::TimerTimer()
{
    // Converts both millisecond timestamps to a span in days; with the timer's 60000 ms interval,
    // the label changes once a minute.
    if (FInSearch)
        labConsumedTime->setText(ElapsedText(ElapsedDays(FStartTime.toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch())));
}

void TSearchWindow::btnSelectAllClick()
{
    fl->selectAll();
    // Focus goes to the list, so the selection is drawn as active and the keyboard works on it.
    fl->setFocus();
}

void TSearchWindow::btnUnselectAllClick()
{
    fl->clearSelection();
}

void TSearchWindow::btnAddSelectedClick()
{
    // Without a selection the window stays open and nothing is added.
    if (!fl->selectionModel()->hasSelection()) {
        Say(this, TMsgKind::Error, QStringLiteral("Please select the file(s) to be repaired from the search results!"));
        return;
    }
    // The close is queued so the click handler returns first; the flag tells CloseWindow to set
    // Tag to 1 once the close is allowed.
    FPendingAccept = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TSearchWindow::btnCloseClick()
{
    // Also queued; Tag is left alone, so the result is Rejected unless Tag is already 1.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TSearchWindow::btnHelpClick()
{
    FormHelp();
}

bool TSearchWindow::AllowClose()
{
    // With no search running, the window closes without asking.
    if (!FInSearch)
        return true;
    if (!Say(this, TMsgKind::Confirmation, QStringLiteral("Cancel the current search and close the search window?")))
        return false;
    // Answering Yes cancels the search without the "cancelled" box. Cancel() has emitted End
    // before it returns, so FInSearch is already false when the window closes.
    FPromptOnCancel = false;
    lf->Cancel();
    return true;
}

void TSearchWindow::CloseWindow()
{
    if (!AllowClose()) {
        FPendingAccept = false;  // the window stays, so it was not closed by "&Add Selected"
        return;
    }
    // std::exchange reads the flag and clears it in one step, so a later close cannot inherit an
    // "&Add Selected" request.
    if (std::exchange(FPendingAccept, false))
        Tag = 1;
    // Tag 1 gives Accepted, anything else Rejected, which is why callers set Tag to 0 before
    // exec().
    done(Tag == 1 ? QDialog::Accepted : QDialog::Rejected);
}

void TSearchWindow::closeEvent(QCloseEvent* event)
{
    // A close event that arrives when the window is already hidden is accepted without asking
    // again.
    if (!isVisible()) {
        event->accept();
        return;
    }
    CloseWindow();
    // done() hides the window only when the close was allowed, so visibility tells whether to
    // accept the event.
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

void TSearchWindow::reject()
{
    // Escape, and every other way to reject, goes through the same close rule instead of rejecting
    // at once.
    CloseWindow();
}
