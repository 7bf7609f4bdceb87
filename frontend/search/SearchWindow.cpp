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

namespace {

constexpr int kAdvOptionsHeight = 131;
constexpr int kMaxNameWidth = 400;  // widest a name or folder column grows to fit its texts
constexpr int kDesignWidth = 749;  // client width the control places are given for
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
constexpr int kButtonRowHeight = 41;

bool Say(QWidget* parent, TMsgKind kind, const QString& text)
{
    return TMessageBox::Show(parent, kind, text) == TMsgAnswer::Yes;
}

QString ElapsedText(double days)
{
    return FormatElapsed(kElapsedLabelFormat, days);
}

void SetSkin(QPushButton* button, const char* skin)
{
    button->setProperty("skin", QString::fromLatin1(skin));
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void EnableControlTree(QWidget* control, bool enabled)
{
    control->setEnabled(enabled);
    for (QWidget* child : control->findChildren<QWidget*>())
        child->setEnabled(enabled);
}

}  // namespace

// The found files, shown as the list view's rows.
class TFoundFileModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const captions[] = {"Name", "Directory", "Size(bytes)", "Created", "Last Accessed",
                                               "Last Modified"};
        if (orientation != Qt::Horizontal || section < 0 || section >= 6)
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromLatin1(captions[section]);
        if (role == Qt::TextAlignmentRole && section == 2)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const TFileRecord& r = m_rows[index.row()];
        if (role == Qt::TextAlignmentRole && index.column() == 2)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        const QLocale locale = QLocale::system();
        switch (index.column()) {
        case 0: return r.FileName;
        case 1: return r.Directory;
        case 2: return QString::number(r.FileSize);
        case 3: return locale.toString(r.CreateDate, QLocale::ShortFormat);
        case 4: return locale.toString(r.LastAccess, QLocale::ShortFormat);
        case 5: return locale.toString(r.LastModified, QLocale::ShortFormat);
        }
        return {};
    }

    const TFileRecord& at(int row) const { return m_rows[row]; }

    // Adds the files not listed yet. A path already listed, compared without
    // regard to case, is the same file unless both records know their file
    // identity and it differs: on Linux "a.mdb" and "A.mdb" are two files.
    void Add(const QVector<TFileRecord>& files)
    {
        std::vector<TFileRecord> fresh;
        auto row = [&](size_t i) -> const TFileRecord& { return i < m_rows.size() ? m_rows[i] : fresh[i - m_rows.size()]; };
        for (const TFileRecord& f : files) {
            const QString key = f.Path().toCaseFolded();
            const size_t hash = qHash(key);
            bool listed = false;
            for (auto [it, end] = m_index.equal_range(hash); it != end && !listed; ++it) {
                const TFileRecord& old = row(it->second);
                if (old.Path().toCaseFolded() != key)
                    continue;
                const bool identityKnown = old.Inode != 0 && f.Inode != 0;
                listed = !identityKnown || (old.Device == f.Device && old.Inode == f.Inode) || old.Path() == f.Path();
            }
            if (listed)
                continue;
            m_index.emplace(hash, m_rows.size() + fresh.size());
            fresh.push_back(f);
        }
        if (fresh.empty())
            return;
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + fresh.size() - 1));
        std::move(fresh.begin(), fresh.end(), std::back_inserter(m_rows));
        endInsertRows();
    }

    void Clear()
    {
        beginResetModel();
        m_rows.clear();
        m_index.clear();
        endResetModel();
    }

private:
    // Neither container moves what it holds as it grows, so adding to a long
    // list costs the same as adding to a short one.
    std::deque<TFileRecord> m_rows;
    std::unordered_multimap<size_t, size_t> m_index;  // hash of the case-folded path -> row
};

TSearchTexts TSearchTexts::Access()
{
    return {QStringLiteral("Search for source Access databases to be repaired"),
            QStringLiteral("Microsoft Access databases (*.mdb;*.accdb)|*.mdb;*.accdb"),
            QStringLiteral("Select or input the folder where to search files"),
            QStringLiteral("Browse and select the folder where to search files")};
}

TSearchTexts TSearchTexts::Dbf()
{
    return {QStringLiteral("Search for DBF database files to be repaired"), QStringLiteral("DBF files (*.dbf)|*.dbf"),
            QStringLiteral("Select or input the folder where file is searched"),
            QStringLiteral("Browse and select the folder where file is searched")};
}

QString FixedDrivesFrom(const QList<TMountInfo>& mounts)
{
    static const QSet<QString> excluded = {
        // network
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("ncpfs"), QStringLiteral("afs"), QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("9p"), QStringLiteral("davfs"), QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.gvfsd-fuse"),
        // memory and pseudo
        QStringLiteral("tmpfs"), QStringLiteral("devtmpfs"), QStringLiteral("ramfs"), QStringLiteral("proc"),
        QStringLiteral("sysfs"), QStringLiteral("devpts"), QStringLiteral("cgroup"), QStringLiteral("cgroup2"),
        QStringLiteral("debugfs"), QStringLiteral("tracefs"), QStringLiteral("securityfs"), QStringLiteral("pstore"),
        QStringLiteral("bpf"), QStringLiteral("autofs"), QStringLiteral("mqueue"), QStringLiteral("hugetlbfs"),
        QStringLiteral("configfs"), QStringLiteral("fusectl"), QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"), QStringLiteral("nsfs"),
        // read-only media and packed images
        QStringLiteral("iso9660"), QStringLiteral("udf"), QStringLiteral("squashfs"), QStringLiteral("erofs"),
    };
    QList<TMountInfo> kept;
    QList<TMountInfo> sorted = mounts;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TMountInfo& a, const TMountInfo& b) { return a.Root < b.Root; });
    for (const TMountInfo& m : sorted) {
        const QString fs = m.FileSystem.toLower();
        if (m.Root.isEmpty() || excluded.contains(fs) || m.Device.contains(QLatin1String(":/"))
            || m.Device.startsWith(QLatin1String("//")))
            continue;
        // A read-only mount of a disk is still a drive; only media types are left out above.
        // The root of a container is an overlay of local disks: keep it.
        if (!m.Device.startsWith(QLatin1Char('/')) && fs != QLatin1String("overlay") && fs != QLatin1String("zfs")
            && fs != QLatin1String("btrfs"))
            continue;
        kept.append(m);
    }
    QString out;
    for (const TMountInfo& m : kept)
        out += m.Root + QLatin1Char(';');
    return out;
}

QString GetFixedDrives()
{
    QList<TMountInfo> mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid())
            continue;
        // A single file mounted over another (containers do it for /etc/hosts) is no drive.
        if (!QFileInfo(volume.rootPath()).isDir())
            continue;
        mounts.append({volume.rootPath(), QString::fromLocal8Bit(volume.device()),
                       QString::fromLatin1(volume.fileSystemType()), volume.isReadOnly()});
    }
    return FixedDrivesFrom(mounts);
}

TSearchWindow::TSearchWindow(const TSearchTexts& texts, QWidget* parent) : TSuiteDialog(parent), FTexts(texts)
{
    setObjectName(QStringLiteral("SearchForm"));
    setWindowTitle(QStringLiteral("Search"));

    auto* root = new QVBoxLayout(this);
    labBanner = new QLabel(this);
    labBanner->setObjectName(QStringLiteral("labBanner"));
    QFont bannerFont = labBanner->font();
    bannerFont.setBold(true);
    labBanner->setFont(bannerFont);
    root->addWidget(labBanner);

    auto* top = new QGridLayout;
    top->setHorizontalSpacing(9);
    auto* labFileName = new QLabel(QStringLiteral("File &name:"), this);
    cmbFileName = new QComboBox(this);
    cmbFileName->setObjectName(QStringLiteral("cmbFileName"));
    labFileName->setBuddy(cmbFileName);
    auto* labDirectory = new QLabel(QStringLiteral("&Look in:"), this);
    cmbDirectory = new QComboBox(this);
    cmbDirectory->setObjectName(QStringLiteral("cmbDirectory"));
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
    top->setColumnStretch(1, 1);
    root->addLayout(top);

    palAdvOptions = new QWidget(this);
    palAdvOptions->setObjectName(QStringLiteral("palAdvOptions"));
    auto* adv = new QHBoxLayout(palAdvOptions);
    adv->setContentsMargins(0, 0, 0, 0);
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
    gbFileSize->setCheckable(true);
    gbFileSize->setChecked(false);
    {
        auto* g = new QGridLayout(gbFileSize);
        chkFileMinSize = check("chkFileMinSize", "A&t least");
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
        txtCreatedDays = spin("txtCreatedDays", 999);
        chkFileLastAccessedTime = check("chkFileLastAccessedTime", "&Last Accessed in");
        txtLastAccessedDays = spin("txtLastAccessedDays", 999);
        chkFileModifiedTime = check("chkFileModifiedTime", "Mo&dified in");
        txtModifiedDays = spin("txtModifiedDays", 999);
        int row = 0;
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
    labDir->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labConsumedTime = new QLabel(this);
    labConsumedTime->setObjectName(QStringLiteral("labConsumedTime"));
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setTextVisible(false);
    Gauge->setFixedWidth(120);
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
    fl->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fl->verticalHeader()->setDefaultSectionSize(fl->fontMetrics().height() + 4);
    fl->horizontalHeader()->setHighlightSections(false);
    fl->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fl->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fl->setSelectionBehavior(QAbstractItemView::SelectRows);
    fl->setSelectionMode(QAbstractItemView::SingleSelection);
    const int widths[] = {129, 200, 65, 112, 112, 112};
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
        b->resize(kButtonWidth, kButtonHeight);
        return b;
    };
    btnHelp = button("btnHelp", "&Help");
    btnAddSelected = button("btnAddSelected", "&Add Selected");
    btnSelectAll = button("btnSelectAll", "&Select All");
    btnUnselectAll = button("btnUnselectAll", "&Unselect All");
    btnClose = button("btnClose", "&Close");
    const QMargins m = root->contentsMargins();
    root->setContentsMargins(m.left(), m.top(), m.right(), kButtonRowHeight);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(60000);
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
    for (QGroupBox* g : {gbFileSize, gbFileAttr, gbFileTime})
        connect(g, &QGroupBox::toggled, this, &TSearchWindow::SetAdvOptControls);
    for (QCheckBox* c : {chkFileMinSize, chkFileMaxSize, chkFileReadOnlyAttr, chkFileHiddenAttr, chkFileSystemAttr,
                         chkFileArchiveAttr, chkFileCreatedTime, chkFileLastAccessedTime, chkFileModifiedTime})
        connect(c, &QCheckBox::toggled, this, &TSearchWindow::SetAdvOptControls);

    FormCreate();
}

TSearchWindow::~TSearchWindow() = default;

void TSearchWindow::FormCreate()
{
    resize(kDesignWidth, 470);
    setMinimumSize(741, 462);
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    labBanner->setText(FTexts.Banner + QLatin1Char(' '));

    connect(lf, &TFileSearch::Found, this, &TSearchWindow::lfFound);
    connect(lf, &TFileSearch::DirChange, this, &TSearchWindow::lfDirChange);
    connect(lf, &TFileSearch::Finished, this, &TSearchWindow::lfFinished);
    connect(lf, &TFileSearch::Canceled, this, &TSearchWindow::lfCancel);
    connect(lf, &TFileSearch::End, this, &TSearchWindow::lfEnd);
    const QStringList parts = FTexts.Filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        cmbFileName->addItem(parts[i], parts[i + 1]);
    cmbFileName->setCurrentIndex(0);

    FHardDrives = GetFixedDrives();
    cmbDirectory->addItem(LocalDrivesItem());
    cmbDirectory->setCurrentIndex(0);

    SetMultiSelect(false);
    palAdvOptions->setFixedHeight(0);
    palAdvOptions->setEnabled(false);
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

QString TSearchWindow::LocalDrivesItem() const
{
    return QStringLiteral("Local disks (%1)").arg(SplitSearchList(FHardDrives).join(QStringLiteral(", ")));
}

void TSearchWindow::SetSkins(const QString& styleSheet)
{
    if (this->styleSheet().isEmpty())
        setStyleSheet(styleSheet);
}

void TSearchWindow::SetMultiSelect(bool isMultiSelect)
{
    fl->setSelectionMode(isMultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    btnSelectAll->setVisible(isMultiSelect);
    btnUnselectAll->setVisible(isMultiSelect);
    FAddSelectedX = isMultiSelect ? 307 : 527;
    PlaceButtons();
}

void TSearchWindow::PlaceButtons()
{
    palButtons->setGeometry(0, height() - kButtonRowHeight, width(), kButtonRowHeight);
    const int shift = width() - kDesignWidth;
    const int y = (kButtonRowHeight - kButtonHeight) / 2;
    btnHelp->move(8, y);
    btnAddSelected->move(FAddSelectedX + shift, y);
    btnSelectAll->move(417 + shift, y);
    btnUnselectAll->move(527 + shift, y);
    btnClose->move(637 + shift, y);
}

void TSearchWindow::resizeEvent(QResizeEvent* event)
{
    TSuiteDialog::resizeEvent(event);
    PlaceButtons();
}

void TSearchWindow::ClearSearchResults()
{
    FModel->Clear();
    labProgress->setText(QStringLiteral("%1 file(s) found").arg(0));
    labDir->clear();
    labConsumedTime->setText(ElapsedText(0));
}

QStringList TSearchWindow::SelectedFiles() const
{
    QModelIndexList rows = fl->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList files;
    for (const QModelIndex& index : rows)
        files.append(FModel->at(index.row()).Path());
    return files;
}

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

void TSearchWindow::btnAdvOptionsClick()
{
    const QRect screenArea = screen() ? screen()->geometry() : QRect(0, 0, 1920, 1080);
    if (palAdvOptions->maximumHeight() != 0) {
        palAdvOptions->setEnabled(false);
        palAdvOptions->setFixedHeight(0);
        setMinimumHeight(minimumHeight() - kAdvOptionsHeight);
        resize(width(), height() - kAdvOptionsHeight);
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
        SetAdvOptControls();
    }
}

void TSearchWindow::btnSelectDirClick()
{
    const QString text = cmbDirectory->currentText();
    const QString start = QFileInfo(text).isDir() ? text : QString();
    QFileDialog dialog(this, QStringLiteral("Select Directory:"), start);
    dialog.setObjectName(QStringLiteral("SelectDirDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().first();
    cmbDirectory->setCurrentIndex(-1);
    cmbDirectory->setEditText(chosen);
}

void TSearchWindow::btnSearchClick()
{
    if (FInSearch) {
        FPromptOnCancel = true;
        lf->Cancel();
        return;
    }
    TSearchParams params;
    params.Masks = SplitSearchList(cmbFileName->currentData().toString());
    const QString folders = cmbDirectory->currentText();
    params.Folders = SplitSearchList(folders == LocalDrivesItem() ? FHardDrives : folders);
    params.RecurseSubDirs = RecurseSubDirs->isChecked();
    if (gbFileSize->isChecked()) {
        const qint64 atLeast = qint64(txtMinSize->value()) * 1024;
        const qint64 atMost = qint64(txtMaxSize->value()) * 1024;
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
    ClearSearchResults();
    FStartTime = now;
    Timer->start();
    FPromptOnCancel = true;
    FInSearch = true;
    Gauge->setRange(0, 0);
    lf->Search(params);
}

void TSearchWindow::lfFound(const QVector<TFileRecord>& files)
{
    FModel->Add(files);
    labProgress->setText(QStringLiteral("%1 file(s) found").arg(FModel->rowCount()));
}

void TSearchWindow::lfDirChange(const QString& folder)
{
    labDir->setText(QStringLiteral("Search in ") + folder);
}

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
        fl->resizeColumnToContents(column);
        fl->setColumnWidth(column, std::min(fl->columnWidth(column), kMaxNameWidth));
    }
}

void TSearchWindow::lfCancel()
{
    ResetSearchControls();
    if (FPromptOnCancel)
        Say(this, TMsgKind::Information, QStringLiteral("Search is cancelled by the user!"));
}

void TSearchWindow::lfEnd()
{
    ResetSearchControls();
}

void TSearchWindow::TimerTimer()
{
    if (FInSearch)
        labConsumedTime->setText(ElapsedText(ElapsedDays(FStartTime.toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch())));
}

void TSearchWindow::btnSelectAllClick()
{
    fl->selectAll();
    fl->setFocus();
}

void TSearchWindow::btnUnselectAllClick()
{
    fl->clearSelection();
}

void TSearchWindow::btnAddSelectedClick()
{
    if (!fl->selectionModel()->hasSelection()) {
        Say(this, TMsgKind::Error, QStringLiteral("Please select the file(s) to be repaired from the search results!"));
        return;
    }
    FPendingAccept = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TSearchWindow::btnCloseClick()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TSearchWindow::btnHelpClick()
{
    FormHelp();
}

bool TSearchWindow::AllowClose()
{
    if (!FInSearch)
        return true;
    if (!Say(this, TMsgKind::Confirmation, QStringLiteral("Cancel the current search and close the search window?")))
        return false;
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
    if (std::exchange(FPendingAccept, false))
        Tag = 1;
    done(Tag == 1 ? QDialog::Accepted : QDialog::Rejected);
}

void TSearchWindow::closeEvent(QCloseEvent* event)
{
    if (!isVisible()) {
        event->accept();
        return;
    }
    CloseWindow();
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

void TSearchWindow::reject()
{
    CloseWindow();
}
