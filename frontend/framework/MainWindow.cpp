#include "frontend/framework/MainWindow.h"

#include "frontend/framework/SuiteDialog.h"
#include "frontend/framework/SystemInfo.h"
#include "frontend/framework/EngineWorker.h"
#include "frontend/framework/Panel.h"
#include "frontend/framework/StyleSheet.h"
#include "frontend/framework/TextAndPaths.h"
#include "frontend/framework/DragEdit.h"
#include "frontend/framework/FileDialogWatching.h"
#include "frontend/framework/SaveLogDialog.h"

#include "frontend/update/UpdateCheckWindow.h"

#include "engine/core/EngineAbi.h"

#include "cli/TemporaryFiles.h"

#include "AboutBuildInfo.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QString ProgressText(int value) { return QStringLiteral("%1% completed").arg(value); }

bool IsSwitch(const QString& arg) {
    // Absolute paths begin with '/', so only "-x" and the two known "/x"
    // switches count as switches.
    return arg.startsWith(u'-') || arg.compare(QStringLiteral("/O"), Qt::CaseInsensitive) == 0 ||
           arg.compare(QStringLiteral("/E"), Qt::CaseInsensitive) == 0;
}

bool HasSwitch(const QStringList& args, QChar letter) {
    for (const QString& a : args)
        if (a.size() == 2 && (a[0] == u'-' || a[0] == u'/') && a[1].toUpper() == letter.toUpper()) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// construction

TMainWindow::TMainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setStyleSheet(SuiteStyleSheet());
    CreateControls();
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::CreateControls() {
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
    grpMainTabs = new QButtonGroup(this);
    int tag = 1;
    for (QPushButton* b : {btnRepairTab, btnBatchRepairTab, btnOptionsTab, btnAboutTab}) {
        b->setCheckable(true);
        b->setProperty("tag", tag++);
        b->setProperty("skin", QStringLiteral("tabbutton"));
        b->setFocusPolicy(Qt::StrongFocus);
        grpMainTabs->addButton(b);
        header->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] { MainTabChange(b); });
    }
    header->addStretch(1);
    root->addWidget(palHeader);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("palBody"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(14, 12, 14, 8);
    root->addWidget(body, 1);

    // ---- Repair tab -----------------------------------------------------
    palRepairTab = new TPanel(body, QStringLiteral("palRepairTab"));
    auto* rg = new QGridLayout(palRepairTab);
    rg->setContentsMargins(0, 0, 0, 0);
    rg->setHorizontalSpacing(7);
    labSelSrcFile = MakeLabel(palRepairTab, "labSelSrcFile", QStringLiteral("Select &Access Database to be repaired:"));
    txtSrcFile = new TDragEdit(palRepairTab);
    txtSrcFile->setObjectName(QStringLiteral("txtSrcFile"));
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
    for (QPushButton* b : {btnSrcMore, btnDstMore}) b->setFixedWidth(32);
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
    labProgress = MakeLabel(palProgress, "labProgress", ProgressText(0));
    labProgress->setMinimumWidth(110);
    Gauge = new QProgressBar(palProgress);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    Gauge->setTextVisible(false);
    labConsumedTimePrompt = MakeLabel(palProgress, "labConsumedTimePrompt", QStringLiteral("Time consumed: "));
    labConsumedTime = MakeLabel(palProgress, "labConsumedTime", QString());
    labConsumedTime->setMinimumWidth(200);
    pg->addWidget(labProgress);
    pg->addWidget(Gauge, 1);
    pg->addSpacing(12);
    pg->addWidget(labConsumedTimePrompt);
    pg->addWidget(labConsumedTime);
    rg->addWidget(palProgress, 2, 0, 1, 4);

    labRepairLogPrompt = MakeLabel(palRepairTab, "labRepairLogPrompt", QStringLiteral("Repair process log:"));
    txtRepairLog = new QPlainTextEdit(palRepairTab);
    txtRepairLog->setObjectName(QStringLiteral("txtRepairLog"));
    txtRepairLog->setReadOnly(true);
    txtRepairLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtRepairLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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
    FileList->setColumnWidth(0, 350);
    FileList->setColumnWidth(1, 350);
    FileList->setColumnWidth(2, 89);
    FileList->setRootIsDecorated(false);
    FileList->setItemsExpandable(false);
    FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileList->setUniformRowHeights(true);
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
    bg->addLayout(side, 1, 1);
    bg->addWidget(palBatchProgress, 2, 0, 1, 2);
    bg->setRowStretch(1, 1);
    AddBatchExportOption(bg, 3);
    bg->setColumnStretch(0, 1);
    BatchTimer = new QTimer(this);
    BatchTimer->setObjectName(QStringLiteral("BatchTimer"));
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
    btnOptionsSubTab->setChecked(true);
    subRow->addStretch(1);
    og->addLayout(subRow);

    palOptionsSubTab = new TPanel(palOptionsTab, QStringLiteral("palOptionsSubTab"));
    palOptionsSubTab->setFrameShape(QFrame::StyledPanel);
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
    txtBufSize->setRange(1, 65536);
    txtBufSize->setValue(512);
    labBufSize->setBuddy(txtBufSize);
    labBytes = MakeLabel(palAdvOptionsSubTab, "labBytes", QStringLiteral("Bytes"));
    ag->addWidget(labTempDir, 0, 0);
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
    labTitle = MakeLabel(palAboutTab, "labTitle", QString());
    labTitle->setAlignment(Qt::AlignCenter);
    labVersion = MakeLabel(palAboutTab, "labVersion", QString());
    labVersion->setAlignment(Qt::AlignCenter);
    labAboutDetails = MakeLabel(palAboutTab, "labAboutDetails", QString());
    labAboutDetails->setAlignment(Qt::AlignCenter);
    labAboutDetails->setWordWrap(true);
    labAboutDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    about->addWidget(labTitle);
    about->addWidget(labVersion);
    about->addSpacing(16);
    about->addWidget(labAboutDetails);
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
    Timer->setInterval(60000);
    OpenDialog = new QFileDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    SaveDialog = new QFileDialog(this);
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveLogDialog = new TSaveLogDialog(this);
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
    connect(txtSrcFile, &QLineEdit::textChanged, this, [this] { txtSrcFileChange(); });
    connect(txtSrcFile, &TDragEdit::DropFile, this, [this](const QStringList& files) { txtSrcFileDropFile(files); });
    connect(txtDstFile, &QLineEdit::textChanged, this, [this] { txtDstFileChange(); });
    connect(SaveDialog, &QFileDialog::filterSelected, this, [this] { SaveDialogTypeChange(); });
    connect(btnSaveLog, &QPushButton::clicked, this, [this] { btnSaveLogClick(); });
    connect(btnSaveBatchLog, &QPushButton::clicked, this, [this] { btnSaveLogClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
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
    btnRepairTab->setChecked(true);
}

bool TMainWindow::FormCreate(const QStringList& arguments) {
    if (FCreated) return true;
    FCreated = true;
    SetProductTitle(FTexts.AppTitle);
    FHFormWnd = std::make_unique<TEngineBridge>(this);
    resize(955, 545);

    OpenDialog->setNameFilters(FilterToNameFilters(FTexts.OpenFilter));
    SaveDialog->setNameFilters(FilterToNameFilters(FTexts.SaveFilter));

    labProgress->setText(ProgressText(0));
    labBatchProgress->setText(ProgressText(0));
    labConsumedTime->setText(FormatElapsed(kElapsedLabelFormat, 0));
    labBatchConsumedTime->setText(FormatElapsed(kElapsedLabelFormat, 0));

    labVersion->setText(QStringLiteral("Version %1").arg(QStringLiteral(JM_VERSION)));
    labAboutDetails->setText(AboutDetails());

    Timer->stop();
    FInRepair = FIsStopping = FInBatchRepair = FIsBatchStopping = false;
    FCheckSrcFileExists = true;
    FActiveMainTabIndex = 1;
    FActiveSubTabIndex = 1;

    LoadOptions();
    txtSrcFile->SetAcceptFiles(true);

    bool keepRunning = true;
    ProcessCommandLine(arguments, keepRunning);
    return keepRunning;
}

void TMainWindow::ProcessCommandLine(const QStringList& arguments, bool& keepRunning) {
    if (arguments.isEmpty()) return;
    show();
    // E ends the program whatever became of the repair, also when the file
    // could not even be opened.
    const bool endAfterRepair = HasSwitch(arguments, u'E');
    if (endAfterRepair) keepRunning = false;
    QString source;
    for (const QString& a : arguments) {
        if (!IsSwitch(a)) {
            source = a;
            break;
        }
    }
    if (source.isEmpty() || !FileExists(source)) {
        ShowMessage(TMsgKind::Error, FormatText(QStringLiteral("Cannot open file '%s'!"), {source}));
        return;
    }
    txtSrcFile->setText(source);
    // O opens this run's output only; the option the user set stays as it is.
    FOpenOutputOnce = HasSwitch(arguments, u'O');
    FEndAfterRepair = endAfterRepair;
    txtSrcFileChange();
    btnRepairClick();
    FOpenOutputOnce = false;
    FEndAfterRepair = false;
}

void TMainWindow::FormDestroy() {
    if (FDestroyed || !FCreated) return;
    FDestroyed = true;
    FHFormWnd.reset();
    SaveOptions();
}

void TMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TMainWindow::FormShow() {
    if (InstalledByPackageManager()) {
        // The package manager brings the updates of an installed package.
        chkAutoUpdate->setChecked(false);
        chkAutoUpdate->setEnabled(false);
        chkAutoUpdate->setToolTip(QStringLiteral("Updates of this installation come from the package manager."));
    }
    btnRepairTab->setFocus();
    MainTabChange(btnRepairTab);
    QMetaObject::invokeMethod(this, [this] { AfterShow(); }, Qt::QueuedConnection);
}

void TMainWindow::AfterShow() {
    if (chkAutoUpdate->isChecked() && !InstalledByPackageManager()) updates::RunUpdateCheck(this);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    if (FInRepair || FInBatchRepair) {
        // The repair flow is still on the stack below us: stop it and close
        // once it has unwound, never free the window under it.
        if (FInBatchRepair) FIsBatchStopping = true;
        else FIsStopping = true;
        FCloseRequested = true;
        ShowStopping();
        if (!FCloseWhenIdle) {
            FCloseWhenIdle = new QTimer(this);
            FCloseWhenIdle->setInterval(50);
            connect(FCloseWhenIdle, &QTimer::timeout, this, [this] {
                if (FInRepair || FInBatchRepair) return;
                FCloseWhenIdle->stop();
                close();
            });
        }
        FCloseWhenIdle->start();
        event->ignore();
        return;
    }
    FormDestroy();
    event->accept();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FileList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            FileListKeyDown(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainWindow::FormHelp() { OpenProgramHelp(this); }

QString TMainWindow::HelpFileName() const { return ProgramHelpFileName(); }

void TMainWindow::btnHelpClick() { FormHelp(); }

QString TMainWindow::AboutDetails() const {
    QString compiler;
#if defined(__clang__)
    compiler = QStringLiteral("Clang " __clang_version__);
#elif defined(__GNUC__)
    compiler = QStringLiteral("GCC " __VERSION__);
#endif
    QStringList lines;
    if (!FTexts.Formats.isEmpty()) lines << FTexts.Formats;
    lines << QString() << QStringLiteral("Licence: %1").arg(QString::fromUtf8(JM_ABOUT_LICENSE));
    QString build = QStringLiteral("Build: %1, Qt %2 (running on Qt %3)").arg(compiler, QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()));
    if (!QString::fromUtf8(JM_ABOUT_BUILD_TYPE).isEmpty()) build += QStringLiteral(", ") + QString::fromUtf8(JM_ABOUT_BUILD_TYPE);
    lines << build;
    return lines.join(u'\n');
}

void TMainWindow::SetProductTitle(const QString& title) {
    FTexts.AppTitle = title;
    QGuiApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    labTitle->setText(title);
}

void TMainWindow::SetSkin(QWidget* widget, const QString& skin) {
    widget->setProperty("skin", skin);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

TMsgAnswer TMainWindow::ShowMessage(TMsgKind kind, const QString& text, TMsgButtons buttons) {
    return TMessageBox::Show(this, kind, text, buttons);
}

void TMainWindow::AddOptionControl(QWidget* control) {
    control->setParent(palOptionsSubTab);
    FOptionsLayout->insertWidget(FOptionsLayout->count() - 1, control);
}

void TMainWindow::AddAdvOptionControl(QWidget* control) {
    control->setParent(palAdvOptionsSubTab);
    FAdvOptionsLayout->insertWidget(FAdvOptionsLayout->count() - 1, control);
}

// ---------------------------------------------------------------------------
// tabs

void TMainWindow::MainTabChange(QAbstractButton* sender) {
    const int tag = sender->property("tag").toInt();
    if (tag < 1 || tag > 4) return;
    FActiveMainTabIndex = tag;
    for (TPanel* p : {palRepairTab, palBatchRepairTab, palOptionsTab, palAboutTab}) p->hide();
    switch (tag) {
    case 1: palRepairTab->show(); palFooter->show(); break;
    case 2: palBatchRepairTab->show(); palFooter->show(); break;
    case 3:
        palOptionsTab->show();
        SubTabChange(btnAdvOptionsSubTab->isChecked() ? btnAdvOptionsSubTab : btnOptionsSubTab);
        palFooter->show();
        break;
    case 4: palAboutTab->show(); palFooter->hide(); break;
    }
    sender->setChecked(true);
    MainTabChanged(FActiveMainTabIndex);
}

void TMainWindow::SubTabChange(QAbstractButton* sender) {
    const int tag = sender->property("tag").toInt();
    if (tag != 1 && tag != 2) return;
    FActiveSubTabIndex = tag;
    palOptionsSubTab->setVisible(tag == 1);
    palAdvOptionsSubTab->setVisible(tag == 2);
    sender->setChecked(true);
    SubTabChanged(FActiveSubTabIndex);
}

// ---------------------------------------------------------------------------
// default hooks

void TMainWindow::GetRepairOptionsStruct(void*) {}
bool TMainWindow::IsValidDstExt(const QString&) { return true; }
bool TMainWindow::DstFileExists(const QString& dstFile) { return FileExists(dstFile); }
bool TMainWindow::HasEnoughDstSpace(const QString&, const QString&) { return true; }
bool TMainWindow::IsTempDirReady(const QString&) { return true; }
bool TMainWindow::HasEnoughTempSpace(const QString&, const QString&) { return true; }
void TMainWindow::MainTabChanged(int) {}
void TMainWindow::SubTabChanged(int) {}
void TMainWindow::BeginBatchRepair() {}
void TMainWindow::EndBatchRepair() {}
QString TMainWindow::RecoveredSummary() { return {}; }

qint64 TMainWindow::GetFileSize64(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir() ? info.size() : 0;
}

void TMainWindow::EnableInputControls(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{txtSrcFile, btnSrcMore, btnSrcSearch, txtDstFile, btnDstMore,
                                                      btnSaveLog, btnAddFiles, btnSearchFiles, btnRemoveFiles,
                                                      btnRemoveAll, btnSaveBatchLog})
        w->setEnabled(enabled);
}

// ---------------------------------------------------------------------------
// file choosers

void TMainWindow::btnSrcMoreClick() {
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = FilterToNameFilters(FTexts.OpenFilter);
    OpenDialog->setNameFilters(filters);
    if (FSetting) {
        if (!FSetting->OpenDirectory.isEmpty()) OpenDialog->setDirectory(FSetting->OpenDirectory);
        const int index = FSetting->OpenFilterIndex;
        if (index >= 1 && index <= filters.size()) OpenDialog->selectNameFilter(filters[index - 1]);
    }
    if (ExecModal(*OpenDialog) != QDialog::Accepted) return;
    const QString file = OpenDialog->selectedFiles().value(0);
    if (file.isEmpty()) return;
    if (FSetting) {
        FSetting->OpenDirectory = ExtractFilePath(file);
        const qsizetype index = filters.indexOf(OpenDialog->selectedNameFilter());
        if (index >= 0) FSetting->OpenFilterIndex = int(index) + 1;
    }
    txtSrcFile->setText(file);
}

TSearchWindow* TMainWindow::SearchForm() {
    if (!FSearchForm) {
        FSearchForm = new TSearchWindow(FTexts.SearchTexts, this);
        FSearchForm->setObjectName(QStringLiteral("SearchForm"));
    }
    return FSearchForm;
}

void TMainWindow::btnSrcSearchClick() {
    TSearchWindow* search = SearchForm();
    search->SetMultiSelect(false);
    search->Tag = 0;
    ExecModal(*search);
    const QStringList files = search->SelectedFiles();
    if (search->Tag == 1 && !files.isEmpty()) txtSrcFile->setText(files.first());
}

void TMainWindow::btnDstMoreClick() {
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
    if (!txtSrcFile->text().isEmpty()) txtDstFile->setText(GetDefaultDstFile(txtSrcFile->text()));
}

void TMainWindow::txtSrcFileDropFile(const QStringList& files) {
    if (!files.isEmpty()) txtSrcFile->setText(files.first());
}

void TMainWindow::txtDstFileChange() {}

// ---------------------------------------------------------------------------
// progress, time, log

void TMainWindow::SetProgress(int value, QProgressBar* gauge, QLabel* label) {
    if (gauge->value() == value) return;
    gauge->setValue(value);
    // Once stop was asked the label keeps saying so until the run is over.
    label->setText(IsStopRequested() ? kStoppingText : ProgressText(value));
}

QString TMainWindow::ElapsedText(const QString& format, const QDateTime& since) const {
    return FormatElapsed(format, ElapsedDays(since.toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch()));
}

void TMainWindow::TimerTimer() {
    if (FInRepair) labConsumedTime->setText(ElapsedText(kElapsedLabelFormat, FStartTime));
}

void TMainWindow::vsbRepairLogChange() {
    const int position = vsbRepairLog->value();
    QTextCursor cursor = txtRepairLog->textCursor();
    if (position >= vsbRepairLog->maximum()) {
        cursor.movePosition(QTextCursor::End);
    } else {
        const QTextBlock block = txtRepairLog->document()->findBlockByNumber(position);
        if (!block.isValid()) return;
        cursor.setPosition(block.position());
    }
    txtRepairLog->setTextCursor(cursor);
    txtRepairLog->ensureCursorVisible();
}

void TMainWindow::AddLog(const QString& line) {
    FLogLines << line.split(u'\n');
    txtRepairLog->appendPlainText(line);
}

void TMainWindow::AddLogSeparator() {
    if (FLogLines.isEmpty() || FLogLines.last() != kLogSeparator) AddLog(kLogSeparator);
}

void TMainWindow::ClearLog() {
    FLogLines.clear();
    txtRepairLog->clear();
}

QStringList TMainWindow::LogLines() const { return FLogLines; }

void TMainWindow::BuildFullLog(QStringList& list) {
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
    if (includeSysInfo) BuildFullLog(lines);
    else lines = FLogLines;
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toUtf8() + '\n';
    // Written beside the target and renamed over it: a failed save never
    // leaves a half-written log in place of an older one.
    QSaveFile file(fileName);
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!ok && error) *error = file.errorString();
    return ok;
}

QString TMainWindow::ProposedLogFileName() {
    // Beside the output, named after the source: "shop_fixed.mdb" -> "shop_repair.log".
    const QString src = txtSrcFile->text().trimmed();
    const QString base = src.isEmpty() ? QStringLiteral("repair") : QFileInfo(src).completeBaseName() + QStringLiteral("_repair");
    QString folder = txtDstFile->text().trimmed();
    if (!folder.isEmpty() && IsDstSingleFile()) folder = ExtractFilePath(ExpandFileName(folder));
    if (folder.isEmpty() || !DirectoryExists(folder)) folder = src.isEmpty() ? QDir::homePath() : ExtractFilePath(ExpandFileName(src));
    return QDir(folder).filePath(base + QStringLiteral(".log"));
}

void TMainWindow::btnSaveLogClick() {
    const QString proposed = ProposedLogFileName();
    SaveLogDialog->setDirectory(ExtractFilePath(proposed));
    SaveLogDialog->selectFile(ExtractFileName(proposed));
    if (ExecModal(*SaveLogDialog) != QDialog::Accepted) return;
    const QString file = SaveLogDialog->selectedFiles().value(0);
    if (file.isEmpty()) return;
    QString reason;
    if (!SaveLogToFile(file, SaveLogDialog->IncludeSysInfo(), &reason))
        ShowMessage(TMsgKind::Error, QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(file), reason));
}

// ---------------------------------------------------------------------------
// engine messages and the worker

bool TMainWindow::DispatchEngineMessage(std::uint32_t code, const void* data, bool& handled) {
    handled = true;
    switch (code) {
    case jm::kMsgProgress:
        if (data) {
            const int percent = std::min<int>(*static_cast<const std::uint8_t*>(data), 100);
            SetProgress(percent, Gauge, labProgress);
        }
        // An engine on this thread (the direct variant) keeps the window alive here.
        if (!FInEngineCall) QCoreApplication::processEvents();
        return false;
    case jm::kMsgStopQuery:
        return IsStopRequested();
    default:
        HandleEngineMessage(code, data, handled);
        return false;
    }
}

void TMainWindow::DeliverEngineMessages(TEngineWorker& thread) {
    // A notice box shown by a message below would run this again from its
    // own event loop; the outer call keeps the order.
    if (FDeliveringMessages) return;
    FDeliveringMessages = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FDeliveringMessages};
    TEngineMessageQueue& queue = thread.Messages();
    for (;;) {
        const int percent = queue.TakeProgress();
        if (percent >= 0) SetProgress(std::min(percent, 100), Gauge, labProgress);
        queue.TakeAll(FDeliveredBatches);
        if (FDeliveredBatches.empty()) break;
        for (const TEngineMessageBatch& batch : FDeliveredBatches) {
            for (std::size_t i = 0; i < batch.Size(); ++i) {
                bool handled = true;
                DispatchEngineMessage(batch.Code(i), batch.Text(i), handled);
            }
        }
        // Only after the worker has ended does this drain everything; while
        // it runs, one batch a turn keeps the window answering.
        if (!thread.isFinished()) break;
    }
}

void TMainWindow::FinishWorker(TEngineWorker& thread) {
    thread.RequestStop();
    thread.wait();
    DeliverEngineMessages(thread);
}

std::int32_t TMainWindow::WaitForWorker(TEngineWorker& thread) {
    struct EngineCallFlag {
        bool& flag;
        explicit EngineCallFlag(bool& f) : flag(f) { flag = true; }
        ~EngineCallFlag() { flag = false; }
    } inCall(FInEngineCall);
    try {
        QEventLoop loop;
        connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
        // The engine's messages arrive in batches: on a timer, and at once
        // when the queue is full.
        QTimer delivery;
        delivery.setInterval(kEngineDeliveryMs);
        connect(&delivery, &QTimer::timeout, &loop, [this, &thread] { DeliverEngineMessages(thread); });
        connect(&thread, &TEngineWorker::MessagesWaiting, &loop, [this, &thread] { DeliverEngineMessages(thread); },
                Qt::QueuedConnection);
        // Every time the loop wakes up or is about to sleep, a stop request
        // becomes an interruption that the engine reads at its next question.
        auto watchStop = [this, &thread] {
            if (IsStopRequested()) thread.RequestStop();
        };
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
            connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, watchStop);
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, watchStop);
        }
        thread.start();
        delivery.start();
        if (!thread.isFinished()) loop.exec();
    } catch (...) {
        FinishWorker(thread);
        throw;
    }
    // The loop also ends when the application quits; the engine then stops
    // at its next question.
    FinishWorker(thread);
    return thread.IsSuccessful();
}

// ---------------------------------------------------------------------------
// single-file flow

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

// ---------------------------------------------------------------------------

int RunMainWindow(TMainWindow& form) {
    QTimer autoQuit;
    bool ok = false;
    if (const int ms = qEnvironmentVariableIntValue("JM_AUTOQUIT_MS", &ok); ok) {
        // Repeats: an exit that came while no main loop ran is tried again.
        autoQuit.setInterval(ms);
        QObject::connect(&autoQuit, &QTimer::timeout, &form, [&form] {
            if (!form.InEngineCall()) QCoreApplication::exit(0);
        });
        autoQuit.start();
    }
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    if (!form.FormCreate(arguments)) {
        form.close();
        return 0;
    }
    form.show();
    const int status = QApplication::exec();
    form.FormDestroy();  // also when the application quit without closing the window
    return status;
}
