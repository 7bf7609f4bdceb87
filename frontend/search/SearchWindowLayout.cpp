// The search window's controls: criteria, advanced options, progress,
// the list of found files and the button row, and their placing.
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

// Builds the controls from top to bottom into one vertical layout; the bottom button row alone is
// placed by hand. Each object name equals its member name, so style sheets can address the
// controls. FormCreate, called last, sets the first state.
TSearchWindow::TSearchWindow(const TSearchTexts& texts, QWidget* parent) : TSuiteDialog(parent), FTexts(texts)
{
    setObjectName(QStringLiteral("SearchWindow"));
    setWindowTitle(QStringLiteral("Search"));

    auto* root = new QVBoxLayout(this);
    labBanner = new QLabel(this);
    labBanner->setObjectName(QStringLiteral("labBanner"));
    // Only the banner is bold; the other labels keep the window font.
    QFont bannerFont = labBanner->font();
    bannerFont.setBold(true);
    labBanner->setFont(bannerFont);
    root->addWidget(labBanner);

    // Column 0 holds the labels, column 1 the two boxes, column 2 the browse button, and column 3
    // the search button with the advanced-options row.
    auto* top = new QGridLayout;
    top->setHorizontalSpacing(9);
    auto* labFileName = new QLabel(QStringLiteral("File &name:"), this);
    cmbFileName = new QComboBox(this);
    cmbFileName->setObjectName(QStringLiteral("cmbFileName"));
    // The buddy makes the label's mnemonic move focus to the box.
    labFileName->setBuddy(cmbFileName);
    auto* labDirectory = new QLabel(QStringLiteral("&Look in:"), this);
    cmbDirectory = new QComboBox(this);
    cmbDirectory->setObjectName(QStringLiteral("cmbDirectory"));
    // Editable so a folder, or several separated by ";", can be typed. With NoInsert, Enter does
    // not add the typed text as an item, and the list keeps only the local-disks item.
    cmbDirectory->setEditable(true);
    cmbDirectory->setInsertPolicy(QComboBox::NoInsert);
    labDirectory->setBuddy(cmbDirectory);
    btnSelectDir = new QPushButton(QStringLiteral("..."), this);
    btnSelectDir->setObjectName(QStringLiteral("btnSelectDir"));
    btnSelectDir->setFixedWidth(30);
    RecurseSubDirs = new QCheckBox(QStringLiteral("Search Su&bfolders"), this);
    RecurseSubDirs->setObjectName(QStringLiteral("RecurseSubDirs"));
    RecurseSubDirs->setChecked(true);
    btnSearch = new QPushButton(QStringLiteral("&Start Search"), this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    // Enter in the mask or folder box starts the search rather than the
    // first button a dialog would pick (the folder browser).
    btnSearch->setDefault(true);
    auto* labAdvOptions = new QLabel(QStringLiteral("Advanced options"), this);
    btnAdvOptions = new QPushButton(QStringLiteral("&+"), this);
    btnAdvOptions->setObjectName(QStringLiteral("btnAdvOptions"));
    btnAdvOptions->setFixedWidth(30);
    top->addWidget(labFileName, 0, 0);
    top->addWidget(cmbFileName, 0, 1);
    top->addWidget(btnSearch, 0, 3);
    top->addWidget(labDirectory, 1, 0);
    top->addWidget(cmbDirectory, 1, 1);
    top->addWidget(btnSelectDir, 1, 2);
    top->addWidget(RecurseSubDirs, 2, 1);
    auto* advRow = new QHBoxLayout;
    advRow->setSpacing(8);
    advRow->addWidget(labAdvOptions);
    advRow->addWidget(btnAdvOptions);
    advRow->addStretch();
    top->addLayout(advRow, 2, 3);
    // Only column 1 stretches, so the two boxes take all the extra width.
    top->setColumnStretch(1, 1);
    root->addLayout(top);

    // Created at full height here; FormCreate then collapses it to height 0.
    palAdvOptions = new QWidget(this);
    palAdvOptions->setObjectName(QStringLiteral("palAdvOptions"));
    auto* adv = new QHBoxLayout(palAdvOptions);
    adv->setContentsMargins(0, 0, 0, 0);
    // Range 0 to max. The window is the first parent; adding a box to a group's layout moves it
    // into that group.
    auto spin = [this](const char* name, int max) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(0, max);
        return s;
    };
    auto check = [this](const char* name, const char* caption) {
        auto* c = new QCheckBox(QString::fromLatin1(caption), this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    gbFileSize = new QGroupBox(QStringLiteral("File Size"), palAdvOptions);
    gbFileSize->setObjectName(QStringLiteral("gbFileSize"));
    // A checkable group box starts unchecked, so its criterion is off until the user checks it.
    gbFileSize->setCheckable(true);
    gbFileSize->setChecked(false);
    {
        auto* g = new QGridLayout(gbFileSize);
        chkFileMinSize = check("chkFileMinSize", "A&t least");
        // KB. btnSearchClick multiplies this by 1024 in 64 bits.
        txtMinSize = spin("txtMinSize", 1073741824);
        chkFileMaxSize = check("chkFileMaxSize", "At &most");
        txtMaxSize = spin("txtMaxSize", 1073741824);
        g->addWidget(chkFileMinSize, 0, 0);
        g->addWidget(txtMinSize, 0, 1);
        g->addWidget(new QLabel(QStringLiteral("KB"), gbFileSize), 0, 2);
        g->addWidget(chkFileMaxSize, 1, 0);
        g->addWidget(txtMaxSize, 1, 1);
        g->addWidget(new QLabel(QStringLiteral("KB"), gbFileSize), 1, 2);
    }
    gbFileAttr = new QGroupBox(QStringLiteral("File Attributes"), palAdvOptions);
    gbFileAttr->setObjectName(QStringLiteral("gbFileAttr"));
    gbFileAttr->setCheckable(true);
    gbFileAttr->setChecked(false);
    {
        auto* g = new QGridLayout(gbFileAttr);
        chkFileReadOnlyAttr = check("chkFileReadOnlyAttr", "Re&ad only");
        chkFileHiddenAttr = check("chkFileHiddenAttr", "Hidde&n");
        chkFileSystemAttr = check("chkFileSystemAttr", "S&ystem");
        chkFileArchiveAttr = check("chkFileArchiveAttr", "Archi&ve");
        g->addWidget(chkFileReadOnlyAttr, 0, 0);
        g->addWidget(chkFileHiddenAttr, 0, 1);
        g->addWidget(chkFileSystemAttr, 1, 0);
        g->addWidget(chkFileArchiveAttr, 1, 1);
    }
    gbFileTime = new QGroupBox(QStringLiteral("File Time"), palAdvOptions);
    gbFileTime->setObjectName(QStringLiteral("gbFileTime"));
    gbFileTime->setCheckable(true);
    gbFileTime->setChecked(false);
    {
        auto* g = new QGridLayout(gbFileTime);
        chkFileCreatedTime = check("chkFileCreatedTime", "C&reated in");
        // Days back from the search start, 0 to 999.
        txtCreatedDays = spin("txtCreatedDays", 999);
        chkFileLastAccessedTime = check("chkFileLastAccessedTime", "&Last Accessed in");
        txtLastAccessedDays = spin("txtLastAccessedDays", 999);
        chkFileModifiedTime = check("chkFileModifiedTime", "Mo&dified in");
        txtModifiedDays = spin("txtModifiedDays", 999);
        int row = 0;
        // One row per time criterion: check box, day count, then "days".
        for (auto [c, s] : {std::pair{chkFileCreatedTime, txtCreatedDays},
                            std::pair{chkFileLastAccessedTime, txtLastAccessedDays},
                            std::pair{chkFileModifiedTime, txtModifiedDays}}) {
            g->addWidget(c, row, 0);
            g->addWidget(s, row, 1);
            g->addWidget(new QLabel(QStringLiteral("days"), gbFileTime), row, 2);
            ++row;
        }
    }
    adv->addWidget(gbFileSize);
    adv->addWidget(gbFileAttr);
    adv->addWidget(gbFileTime);
    root->addWidget(palAdvOptions);

    auto* status = new QHBoxLayout;
    labProgress = new QLabel(this);
    labProgress->setObjectName(QStringLiteral("labProgress"));
    labDir = new QLabel(this);
    labDir->setObjectName(QStringLiteral("labDir"));
    labDir->setMinimumWidth(100);
    // Horizontally ignored, so a long folder name never widens the window; the label takes the
    // row's spare width (stretch 1) and clips its text.
    labDir->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labConsumedTime = new QLabel(this);
    labConsumedTime->setObjectName(QStringLiteral("labConsumedTime"));
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setTextVisible(false);
    Gauge->setFixedWidth(120);
    // The idle range; btnSearchClick switches to 0 to 0 while a search runs.
    Gauge->setRange(0, 1);
    status->addWidget(labProgress);
    status->addWidget(labDir, 1);
    status->addWidget(labConsumedTime);
    status->addWidget(Gauge);
    root->addLayout(status);

    FModel = new TFoundFileModel(this);
    // A report-style list: a table with whole-row selection and one fixed row
    // height, which stays quick with hundreds of thousands of rows.
    fl = new QTableView(this);
    fl->setObjectName(QStringLiteral("fl"));
    fl->setModel(FModel);
    fl->setShowGrid(false);
    fl->setWordWrap(false);
    fl->verticalHeader()->hide();
    // A fixed height from the font means the view need not measure each row.
    fl->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fl->verticalHeader()->setDefaultSectionSize(fl->fontMetrics().height() + 4);
    fl->horizontalHeader()->setHighlightSections(false);
    fl->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fl->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fl->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single selection until SetMultiSelect says otherwise.
    fl->setSelectionMode(QAbstractItemView::SingleSelection);
    const int widths[] = {129, 200, 65, 112, 112, 112};
    // Each column is at least as wide as its own header asks for.
    for (int i = 0; i < 6; ++i)
        fl->setColumnWidth(i, std::max(widths[i], fl->horizontalHeader()->sectionSizeHint(i)));
    root->addWidget(fl, 1);

    // Bottom row, outside the layout: its buttons keep the places of the
    // window definition at the design width and follow the right edge when
    // the window grows, so "&Add Selected" can take the place the mode gives it.
    palButtons = new QWidget(this);
    palButtons->setObjectName(QStringLiteral("palButtons"));
    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), palButtons);
        b->setObjectName(QString::fromLatin1(name));
        // Without a layout the buttons keep the size given here.
        b->resize(kButtonWidth, kButtonHeight);
        return b;
    };
    btnHelp = button("btnHelp", "&Help");
    btnAddSelected = button("btnAddSelected", "&Add Selected");
    btnSelectAll = button("btnSelectAll", "&Select All");
    btnUnselectAll = button("btnUnselectAll", "&Unselect All");
    btnClose = button("btnClose", "&Close");
    const QMargins m = root->contentsMargins();
    // The bottom margin of the root layout reserves the button row's height, so the list ends
    // above the hand-placed row.
    root->setContentsMargins(m.left(), m.top(), m.right(), kButtonRowHeight);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // 60000 ms: the elapsed-time label is refreshed once a minute.
    Timer->setInterval(60000);
    // A child of the window, so it is destroyed with it, and its destructor cancels a running
    // search.
    lf = new TFileSearch(this);
    lf->setObjectName(QStringLiteral("lf"));

    connect(btnAdvOptions, &QPushButton::clicked, this, &TSearchWindow::btnAdvOptionsClick);
    connect(btnSelectDir, &QPushButton::clicked, this, &TSearchWindow::btnSelectDirClick);
    connect(btnSearch, &QPushButton::clicked, this, &TSearchWindow::btnSearchClick);
    connect(btnSelectAll, &QPushButton::clicked, this, &TSearchWindow::btnSelectAllClick);
    connect(btnUnselectAll, &QPushButton::clicked, this, &TSearchWindow::btnUnselectAllClick);
    connect(btnAddSelected, &QPushButton::clicked, this, &TSearchWindow::btnAddSelectedClick);
    connect(btnClose, &QPushButton::clicked, this, &TSearchWindow::btnCloseClick);
    connect(btnHelp, &QPushButton::clicked, this, &TSearchWindow::btnHelpClick);
    connect(Timer, &QTimer::timeout, this, &TSearchWindow::TimerTimer);
    // Toggling a group or any of its check boxes re-applies the enabled state of the advanced
    // controls.
    for (QGroupBox* g : {gbFileSize, gbFileAttr, gbFileTime})
        connect(g, &QGroupBox::toggled, this, &TSearchWindow::SetAdvOptControls);
    for (QCheckBox* c : {chkFileMinSize, chkFileMaxSize, chkFileReadOnlyAttr, chkFileHiddenAttr, chkFileSystemAttr,
                         chkFileArchiveAttr, chkFileCreatedTime, chkFileLastAccessedTime, chkFileModifiedTime})
        connect(c, &QCheckBox::toggled, this, &TSearchWindow::SetAdvOptControls);

    // Last, because it uses every control created above.
    FormCreate();
}

TSearchWindow::~TSearchWindow() = default;

void TSearchWindow::SetMultiSelect(bool isMultiSelect)
{
    // ExtendedSelection allows Shift and Ctrl selection of many rows; Select All and Unselect All
    // are shown only in that mode.
    fl->setSelectionMode(isMultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    btnSelectAll->setVisible(isMultiSelect);
    btnUnselectAll->setVisible(isMultiSelect);
    // In single mode "&Add Selected" takes x 527, the place of the hidden Unselect All next to
    // Close; in multi mode it moves to 307, left of Select All at 417.
    FAddSelectedX = isMultiSelect ? 307 : 527;
    PlaceButtons();
}

void TSearchWindow::PlaceButtons()
{
    // The row covers the full width at the bottom, in the space the root layout's bottom margin
    // leaves free.
    palButtons->setGeometry(0, height() - kButtonRowHeight, width(), kButtonRowHeight);
    // A window 100 px wider than the design width puts Close at 737 instead of 637, while Help
    // stays at 8 on the left.
    const int shift = width() - kDesignWidth;
    // Centres the buttons vertically in the row.
    const int y = (kButtonRowHeight - kButtonHeight) / 2;
    btnHelp->move(8, y);
    btnAddSelected->move(FAddSelectedX + shift, y);
    btnSelectAll->move(417 + shift, y);
    btnUnselectAll->move(527 + shift, y);
    btnClose->move(637 + shift, y);
}

void TSearchWindow::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, then the row is placed for the new width and height.
    TSuiteDialog::resizeEvent(event);
    PlaceButtons();
}
