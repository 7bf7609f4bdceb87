// The main window's controls: header with the tab buttons, the Repair,
// Batch Repair, Options and About pages, the footer, the dialogs, and the
// wiring of every control to its handler.
#include "frontend/framework/MainWindow.h"

#include "frontend/framework/DragEdit.h"
#include "frontend/framework/FileDialogWatching.h"
#include "frontend/framework/Panel.h"
#include "frontend/framework/SaveLogDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Sets the object name because Qt style sheet ID selectors and QObject::findChild match widgets by
// that name.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Labels get object names for the same reason as buttons.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace

// Builds the whole widget tree of the window in one pass and assigns every control member, so it
// is meant to run once per window. The order is: header, body with the four tab pages stacked in
// one vertical layout, footer, timers and dialogs, tooltips, signal connections, and finally
// hiding every page but Repair.
void TMainWindow::CreateControls() {
    // Zero margins and spacing let the header, body and footer panels reach the window edges and
    // touch each other.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header with the main tab buttons.
    palHeader = new TPanel(this, QStringLiteral("palHeader"));
    auto* header = new QHBoxLayout(palHeader);
    header->setContentsMargins(8, 6, 8, 0);
    header->setSpacing(2);
    btnRepairTab = MakeButton(palHeader, "btnRepairTab", QStringLiteral("&Repair"));
    btnBatchRepairTab = MakeButton(palHeader, "btnBatchRepairTab", QStringLiteral("&Batch Repair"));
    btnOptionsTab = MakeButton(palHeader, "btnOptionsTab", QStringLiteral("&Options"));
    btnAboutTab = MakeButton(palHeader, "btnAboutTab", QStringLiteral("&About"));
    // The group is exclusive by QButtonGroup's default, so checking one tab button unchecks the
    // other three.
    grpMainTabs = new QButtonGroup(this);
    // Tags count up in loop order: Repair is 1, Batch Repair 2, Options 3 and About 4.
    int tag = 1;
    for (QPushButton* b : {btnRepairTab, btnBatchRepairTab, btnOptionsTab, btnAboutTab}) {
        b->setCheckable(true);
        b->setProperty("tag", tag++);
        // "skin" is a dynamic property that a style sheet can select on, as in [skin="tabbutton"].
        b->setProperty("skin", QStringLiteral("tabbutton"));
        // StrongFocus lets the Tab key reach the tab buttons as well as clicks.
        b->setFocusPolicy(Qt::StrongFocus);
        grpMainTabs->addButton(b);
        header->addWidget(b);
        // Capturing b lets MainTabChange know which button was pressed. clicked fires on a user
        // click or click(), but not on setChecked.
        connect(b, &QPushButton::clicked, this, [this, b] { MainTabChange(b); });
    }
    // The trailing stretch keeps the tab buttons packed to the left.
    header->addStretch(1);
    root->addWidget(palHeader);

    // All four pages go into this one layout with stretch 1. Hidden widgets take no space, so
    // whichever page is visible fills the body.
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("palBody"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(14, 12, 14, 8);
    // Stretch 1 gives the body all spare height, so the header and footer keep their size hints.
    root->addWidget(body, 1);

    // ---- Repair tab -----------------------------------------------------
    palRepairTab = new TPanel(body, QStringLiteral("palRepairTab"));
    auto* rg = new QGridLayout(palRepairTab);
    rg->setContentsMargins(0, 0, 0, 0);
    rg->setHorizontalSpacing(7);
    labSelSrcFile = MakeLabel(palRepairTab, "labSelSrcFile", QStringLiteral("Select &Access Database to be repaired:"));
    // A TDragEdit reports dropped files through its DropFile signal, which is connected further
    // down to txtSrcFileDropFile.
    txtSrcFile = new TDragEdit(palRepairTab);
    txtSrcFile->setObjectName(QStringLiteral("txtSrcFile"));
    // The buddy makes the label's Alt mnemonic, Alt+A here, move focus to the edit. The same
    // applies to the other setBuddy calls.
    labSelSrcFile->setBuddy(txtSrcFile);
    btnSrcMore = MakeButton(palRepairTab, "btnSrcMore", QStringLiteral("..."));
    btnSrcSearch = MakeButton(palRepairTab, "btnSrcSearch", QStringLiteral("S&earch..."));
    labSelDstFile = MakeLabel(palRepairTab, "labSelDstFile", QStringLiteral("O&utput fixed file as:"));
    txtDstFile = new QLineEdit(palRepairTab);
    txtDstFile->setObjectName(QStringLiteral("txtDstFile"));
    labSelDstFile->setBuddy(txtDstFile);
    btnDstMore = MakeButton(palRepairTab, "btnDstMore", QStringLiteral("..."));
    btnRepair = MakeButton(palRepairTab, "btnRepair", QStringLiteral("&Start Repair"));
    btnRepair->setProperty("skin", QStringLiteral("startbutton"));
    // Both "..." browse buttons get the same 32-pixel width so they line up in column 2.
    for (QPushButton* b : {btnSrcMore, btnDstMore}) b->setFixedWidth(32);
    // Grid rows 0 and 1 hold source and target. The columns are label, edit, browse button and
    // action button. Column 1 gets the spare width through setColumnStretch below.
    rg->addWidget(labSelSrcFile, 0, 0);
    rg->addWidget(txtSrcFile, 0, 1);
    rg->addWidget(btnSrcMore, 0, 2);
    rg->addWidget(btnSrcSearch, 0, 3);
    rg->addWidget(labSelDstFile, 1, 0);
    rg->addWidget(txtDstFile, 1, 1);
    rg->addWidget(btnDstMore, 1, 2);
    rg->addWidget(btnRepair, 1, 3);

    palProgress = new TPanel(palRepairTab, QStringLiteral("palProgress"));
    auto* pg = new QHBoxLayout(palProgress);
    pg->setContentsMargins(0, 6, 0, 6);
    // Starts with the text ProgressText gives for zero. Both pages' progress labels get a minimum
    // width of 110.
    labProgress = MakeLabel(palProgress, "labProgress", ProgressText(0));
    labProgress->setMinimumWidth(110);
    Gauge = new QProgressBar(palProgress);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    // The bar shows no text of its own; the label to its left carries the progress text.
    Gauge->setTextVisible(false);
    labConsumedTimePrompt = MakeLabel(palProgress, "labConsumedTimePrompt", QStringLiteral("Time consumed: "));
    labConsumedTime = MakeLabel(palProgress, "labConsumedTime", QString());
    // Reserving 200 pixels keeps the gauge from resizing as the elapsed-time text changes length.
    labConsumedTime->setMinimumWidth(200);
    pg->addWidget(labProgress);
    pg->addWidget(Gauge, 1);
    pg->addSpacing(12);
    pg->addWidget(labConsumedTimePrompt);
    pg->addWidget(labConsumedTime);
    // The progress panel spans all four columns of row 2.
    rg->addWidget(palProgress, 2, 0, 1, 4);

    labRepairLogPrompt = MakeLabel(palRepairTab, "labRepairLogPrompt", QStringLiteral("Repair process log:"));
    txtRepairLog = new QPlainTextEdit(palRepairTab);
    txtRepairLog->setObjectName(QStringLiteral("txtRepairLog"));
    txtRepairLog->setReadOnly(true);
    // With no wrapping, long log lines scroll horizontally instead of breaking.
    txtRepairLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtRepairLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Using its own scroll bar object lets the window connect to vsbRepairLog's actionTriggered
    // below. setVerticalScrollBar makes the edit use and own it.
    vsbRepairLog = new QScrollBar(Qt::Vertical, txtRepairLog);
    vsbRepairLog->setObjectName(QStringLiteral("vsbRepairLog"));
    txtRepairLog->setVerticalScrollBar(vsbRepairLog);
    txtRepairLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    labRepairLogPrompt->setBuddy(txtRepairLog);
    btnSaveLog = MakeButton(palRepairTab, "btnSaveLog", QStringLiteral("Save &Log"));
    rg->addWidget(labRepairLogPrompt, 3, 0, 1, 4);
    rg->addWidget(txtRepairLog, 4, 0, 1, 4);
    auto* saveRow = new QHBoxLayout();
    saveRow->addStretch(1);
    saveRow->addWidget(btnSaveLog);
    rg->addLayout(saveRow, 5, 0, 1, 4);
    // Row 4, the log, takes all spare height on the page.
    rg->setRowStretch(4, 1);
    rg->setColumnStretch(1, 1);
    bodyLayout->addWidget(palRepairTab, 1);

    // ---- Batch Repair tab -----------------------------------------------
    palBatchRepairTab = new TPanel(body, QStringLiteral("palBatchRepairTab"));
    auto* bg = new QGridLayout(palBatchRepairTab);
    bg->setContentsMargins(0, 0, 0, 0);
    labFileList = MakeLabel(palBatchRepairTab, "labFileList", QStringLiteral("&List of files to be repaired:"));
    FileList = new QTreeWidget(palBatchRepairTab);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->setColumnCount(3);
    FileList->setHeaderLabels({QStringLiteral("Source File Name"), QStringLiteral("Target File Name"),
                               QStringLiteral("Repair Status")});
    // Both file name columns start at 350 pixels and the status column at 89.
    FileList->setColumnWidth(0, 350);
    FileList->setColumnWidth(1, 350);
    FileList->setColumnWidth(2, 89);
    // A flat list: every entry is a top-level row without expand arrows.
    FileList->setRootIsDecorated(false);
    FileList->setItemsExpandable(false);
    // ExtendedSelection allows Shift and Ctrl selection of several rows at once.
    FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileList->setUniformRowHeights(true);
    // TMainWindow's eventFilter sees the list's events before the tree widget handles them.
    FileList->installEventFilter(this);
    labFileList->setBuddy(FileList);
    btnRepairFiles = MakeButton(palBatchRepairTab, "btnRepairFiles", QStringLiteral("&Start Repair"));
    btnRepairFiles->setProperty("skin", QStringLiteral("startbutton"));
    btnAddFiles = MakeButton(palBatchRepairTab, "btnAddFiles", QStringLiteral("A&dd Files"));
    btnSearchFiles = MakeButton(palBatchRepairTab, "btnSearchFiles", QStringLiteral("S&earch Files"));
    btnRemoveFiles = MakeButton(palBatchRepairTab, "btnRemoveFiles", QStringLiteral("Re&move Files"));
    btnRemoveAll = MakeButton(palBatchRepairTab, "btnRemoveAll", QStringLiteral("Remo&ve All"));
    btnSaveBatchLog = MakeButton(palBatchRepairTab, "btnSaveBatchLog", QStringLiteral("Save &Log"));
    auto* side = new QVBoxLayout();
    // The action buttons stack at the top of the side column, and the stretch pushes Save Log to
    // its bottom.
    for (QPushButton* b : {btnRepairFiles, btnAddFiles, btnSearchFiles, btnRemoveFiles, btnRemoveAll}) side->addWidget(b);
    side->addStretch(1);
    side->addWidget(btnSaveBatchLog);
    palBatchProgress = new TPanel(palBatchRepairTab, QStringLiteral("palBatchProgress"));
    auto* bp = new QHBoxLayout(palBatchProgress);
    bp->setContentsMargins(0, 6, 0, 0);
    labBatchProgress = MakeLabel(palBatchProgress, "labBatchProgress", ProgressText(0));
    labBatchProgress->setMinimumWidth(110);
    BatchGauge = new QProgressBar(palBatchProgress);
    BatchGauge->setObjectName(QStringLiteral("BatchGauge"));
    BatchGauge->setRange(0, 100);
    BatchGauge->setValue(0);
    BatchGauge->setTextVisible(false);
    labBatchConsumedTimePrompt = MakeLabel(palBatchProgress, "labBatchConsumedTimePrompt", QStringLiteral("Time consumed: "));
    labBatchConsumedTime = MakeLabel(palBatchProgress, "labBatchConsumedTime", QString());
    labBatchConsumedTime->setMinimumWidth(200);
    bp->addWidget(labBatchProgress);
    bp->addWidget(BatchGauge, 1);
    bp->addSpacing(12);
    bp->addWidget(labBatchConsumedTimePrompt);
    bp->addWidget(labBatchConsumedTime);
    bg->addWidget(labFileList, 0, 0, 1, 2);
    bg->addWidget(FileList, 1, 0);
    // The side column sits in column 1 beside the list. Column 0 takes the spare width through
    // setColumnStretch(0, 1).
    bg->addLayout(side, 1, 1);
    bg->addWidget(palBatchProgress, 2, 0, 1, 2);
    bg->setRowStretch(1, 1);
    // Row 3, below the batch progress row, is given to AddBatchExportOption.
    AddBatchExportOption(bg, 3);
    bg->setColumnStretch(0, 1);
    BatchTimer = new QTimer(this);
    BatchTimer->setObjectName(QStringLiteral("BatchTimer"));
    // The interval is 60000 ms, one minute. The timer is not started here; its timeout runs
    // BatchTimerTimer.
    BatchTimer->setInterval(60000);
    bodyLayout->addWidget(palBatchRepairTab, 1);

    // ---- Options tab ----------------------------------------------------
    palOptionsTab = new TPanel(body, QStringLiteral("palOptionsTab"));
    auto* og = new QVBoxLayout(palOptionsTab);
    og->setContentsMargins(0, 0, 0, 0);
    og->setSpacing(0);
    auto* subRow = new QHBoxLayout();
    subRow->setSpacing(2);
    btnOptionsSubTab = MakeButton(palOptionsTab, "btnOptionsSubTab", QStringLiteral("O&ptions"));
    btnAdvOptionsSubTab = MakeButton(palOptionsTab, "btnAdvOptionsSubTab", QStringLiteral("A&dvanced Options"));
    grpSubTabs = new QButtonGroup(this);
    // Sub-tab tags restart at 1, so Options is 1 and Advanced Options is 2, separate from the main
    // tab numbering.
    tag = 1;
    for (QPushButton* b : {btnOptionsSubTab, btnAdvOptionsSubTab}) {
        b->setCheckable(true);
        b->setProperty("tag", tag++);
        b->setProperty("skin", QStringLiteral("subtabbutton"));
        b->setFocusPolicy(Qt::StrongFocus);
        grpSubTabs->addButton(b);
        subRow->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] { SubTabChange(b); });
    }
    // Options starts checked, matching the end of this method, where the advanced sub-page is
    // hidden.
    btnOptionsSubTab->setChecked(true);
    subRow->addStretch(1);
    og->addLayout(subRow);

    palOptionsSubTab = new TPanel(palOptionsTab, QStringLiteral("palOptionsSubTab"));
    palOptionsSubTab->setFrameShape(QFrame::StyledPanel);
    // The stretch added after the check box keeps the options at the top of the framed sub-page.
    FOptionsLayout = new QVBoxLayout(palOptionsSubTab);
    FOptionsLayout->setContentsMargins(16, 14, 16, 14);
    chkOpenFixed = new QCheckBox(QStringLiteral("Op&en the fixed file when finished"), palOptionsSubTab);
    chkOpenFixed->setObjectName(QStringLiteral("chkOpenFixed"));
    FOptionsLayout->addWidget(chkOpenFixed);
    FOptionsLayout->addStretch(1);
    og->addWidget(palOptionsSubTab, 1);

    palAdvOptionsSubTab = new TPanel(palOptionsTab, QStringLiteral("palAdvOptionsSubTab"));
    palAdvOptionsSubTab->setFrameShape(QFrame::StyledPanel);
    FAdvOptionsLayout = new QVBoxLayout(palAdvOptionsSubTab);
    FAdvOptionsLayout->setContentsMargins(16, 14, 16, 14);
    auto* ag = new QGridLayout();
    labTempDir = MakeLabel(palAdvOptionsSubTab, "labTempDir", QStringLiteral("Dire&ctory for temporary files:"));
    txtTempDir = new QLineEdit(palAdvOptionsSubTab);
    txtTempDir->setObjectName(QStringLiteral("txtTempDir"));
    labTempDir->setBuddy(txtTempDir);
    btnMoreDir = MakeButton(palAdvOptionsSubTab, "btnMoreDir", QStringLiteral("..."));
    btnMoreDir->setFixedWidth(32);
    labBufSize = MakeLabel(palAdvOptionsSubTab, "labBufSize", QStringLiteral("I&nternal Processing Buffer Size:"));
    txtBufSize = new QSpinBox(palAdvOptionsSubTab);
    txtBufSize->setObjectName(QStringLiteral("txtBufSize"));
    // The spin box accepts 1 to 65536 and starts at 512.
    txtBufSize->setRange(1, 65536);
    txtBufSize->setValue(512);
    labBufSize->setBuddy(txtBufSize);
    labBytes = MakeLabel(palAdvOptionsSubTab, "labBytes", QStringLiteral("Bytes"));
    ag->addWidget(labTempDir, 0, 0);
    // The temp directory edit spans columns 1 and 2, and column 2 takes the spare width, so the
    // edit widens with the window.
    ag->addWidget(txtTempDir, 0, 1, 1, 2);
    ag->addWidget(btnMoreDir, 0, 3);
    ag->addWidget(labBufSize, 1, 0);
    ag->addWidget(txtBufSize, 1, 1);
    ag->addWidget(labBytes, 1, 2);
    // No engine of the suite has a buffer to size: the value is kept in the
    // settings for older files but not offered.
    for (QWidget* w : std::initializer_list<QWidget*>{labBufSize, txtBufSize, labBytes}) w->setVisible(false);
    ag->setColumnStretch(2, 1);
    FAdvOptionsLayout->addLayout(ag);
    chkAutoUpdate = new QCheckBox(QStringLiteral("&Auto check and apply product updates"), palAdvOptionsSubTab);
    chkAutoUpdate->setObjectName(QStringLiteral("chkAutoUpdate"));
    FAdvOptionsLayout->addWidget(chkAutoUpdate);
    FAdvOptionsLayout->addStretch(1);
    og->addWidget(palAdvOptionsSubTab, 1);
    bodyLayout->addWidget(palOptionsTab, 1);

    // ---- About tab ------------------------------------------------------
    palAboutTab = new TPanel(body, QStringLiteral("palAboutTab"));
    auto* about = new QVBoxLayout(palAboutTab);
    about->addStretch(1);
    // The About labels are created empty and centred.
    labTitle = MakeLabel(palAboutTab, "labTitle", QString());
    labTitle->setAlignment(Qt::AlignCenter);
    labVersion = MakeLabel(palAboutTab, "labVersion", QString());
    labVersion->setAlignment(Qt::AlignCenter);
    labAboutDetails = MakeLabel(palAboutTab, "labAboutDetails", QString());
    labAboutDetails->setAlignment(Qt::AlignCenter);
    labAboutDetails->setWordWrap(true);
    // Mouse selection lets the user copy the details text.
    labAboutDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    about->addWidget(labTitle);
    about->addWidget(labVersion);
    about->addSpacing(16);
    about->addWidget(labAboutDetails);
    // A stretch of 1 above and 2 below puts the About text about a third of the way down the page.
    about->addStretch(2);
    bodyLayout->addWidget(palAboutTab, 1);

    // ---- footer ---------------------------------------------------------
    palFooter = new TPanel(this, QStringLiteral("palFooter"));
    auto* footer = new QHBoxLayout(palFooter);
    footer->setContentsMargins(14, 6, 14, 8);
    footer->addStretch(1);
    btnHelp = MakeButton(palFooter, "btnHelp", QStringLiteral("&Help"));
    footer->addWidget(btnHelp);
    root->addWidget(palFooter);

    // ---- form-level objects ----------------------------------------------
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // The form timer also ticks once a minute. It is not started here; its timeout runs
    // TimerTimer.
    Timer->setInterval(60000);
    OpenDialog = new QFileDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    SaveDialog = new QFileDialog(this);
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the save dialog accept a name that does not exist yet.
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveLogDialog = new TSaveLogDialog(this);
    // The cast gives all three list elements the same QFileDialog* type, which the braced list
    // needs to deduce one element type.
    for (QFileDialog* dialog : {OpenDialog, SaveDialog, static_cast<QFileDialog*>(SaveLogDialog)})
        WatchFoldersOnlyWhileShown(*dialog);

    // Access product hints; other products replace them.
    btnRepairTab->setToolTip(QStringLiteral("Repair a single Access database"));
    btnBatchRepairTab->setToolTip(QStringLiteral("Repair a batch of Access databases"));
    btnOptionsTab->setToolTip(QStringLiteral("Set repair options"));
    btnAboutTab->setToolTip(QStringLiteral("Detailed information about the product"));
    txtSrcFile->setToolTip(QStringLiteral("Input Access database to be repaired"));
    btnSrcMore->setToolTip(QStringLiteral("Browse and select Access database to be repaired"));
    btnSrcSearch->setToolTip(QStringLiteral("Search Access database to be repaired on local computer"));
    txtDstFile->setToolTip(QStringLiteral("Input fixed Access database file name"));
    btnDstMore->setToolTip(QStringLiteral("Browse and select fixed Access database file name"));
    btnAddFiles->setToolTip(QStringLiteral("Add one or multiple Access databases to list"));
    btnSearchFiles->setToolTip(QStringLiteral("Search and add one or multiple Access databases to list"));
    btnRemoveFiles->setToolTip(QStringLiteral("Remove selected Access databases from list"));
    btnRemoveAll->setToolTip(QStringLiteral("Remove all Access databases in list"));

    // ---- events -----------------------------------------------------------
    connect(btnSrcMore, &QPushButton::clicked, this, [this] { btnSrcMoreClick(); });
    connect(btnSrcSearch, &QPushButton::clicked, this, [this] { btnSrcSearchClick(); });
    connect(btnDstMore, &QPushButton::clicked, this, [this] { btnDstMoreClick(); });
    connect(btnRepair, &QPushButton::clicked, this, [this] { btnRepairClick(); });
    // textChanged also fires when code calls setText, not only when the user types.
    connect(txtSrcFile, &QLineEdit::textChanged, this, [this] { txtSrcFileChange(); });
    connect(txtSrcFile, &TDragEdit::DropFile, this, [this](const QStringList& files) { txtSrcFileDropFile(files); });
    connect(txtDstFile, &QLineEdit::textChanged, this, [this] { txtDstFileChange(); });
    // filterSelected fires when the user picks another file type in the save dialog.
    connect(SaveDialog, &QFileDialog::filterSelected, this, [this] { SaveDialogTypeChange(); });
    connect(btnSaveLog, &QPushButton::clicked, this, [this] { btnSaveLogClick(); });
    // Both pages' Save Log buttons run the same handler.
    connect(btnSaveBatchLog, &QPushButton::clicked, this, [this] { btnSaveLogClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    // HelpContents is the platform's help key, F1 on Windows and X11, and it calls FormHelp.
    auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
    connect(helpKey, &QShortcut::activated, this, [this] { FormHelp(); });
    connect(btnMoreDir, &QPushButton::clicked, this, [this] { btnMoreDirClick(); });
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    // After the user's scroll has reached the view, so that moving the caret
    // keeps the lines the user scrolled to.
    connect(vsbRepairLog, &QScrollBar::actionTriggered, this,
            [this] { QMetaObject::invokeMethod(this, [this] { vsbRepairLogChange(); }, Qt::QueuedConnection); });
    connect(btnRepairFiles, &QPushButton::clicked, this, [this] { btnRepairFilesClick(); });
    connect(btnAddFiles, &QPushButton::clicked, this, [this] { btnAddFilesClick(); });
    connect(btnSearchFiles, &QPushButton::clicked, this, [this] { btnSearchFilesClick(); });
    connect(btnRemoveFiles, &QPushButton::clicked, this, [this] { btnRemoveFilesClick(); });
    connect(btnRemoveAll, &QPushButton::clicked, this, [this] { btnRemoveAllClick(); });
    connect(BatchTimer, &QTimer::timeout, this, [this] { BatchTimerTimer(); });

    // The Repair page until the first show switches tabs properly.
    for (TPanel* p : {palBatchRepairTab, palOptionsTab, palAboutTab, palAdvOptionsSubTab}) p->hide();
    // setChecked does not emit clicked, so MainTabChange does not run here; only the button state
    // is set to match the visible Repair page.
    btnRepairTab->setChecked(true);
}
