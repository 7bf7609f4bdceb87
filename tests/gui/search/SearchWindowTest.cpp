// The search window over generated folder trees: every filter kind, the
// local-drives item, de-duplication, cancel and close rules, unreadable
// folders, symbolic-link loops and a tree of 100,000 files.
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "frontend/framework/MessageBox.h"
#include "frontend/search/SearchWindow.h"

namespace {

// Answers the window's message boxes and remembers their texts.
class BoxAnswerer {
public:
    // Installs a provider into TMessageBox for as long as this object lives. Confirmation boxes
    // get m_confirmation and every other kind gets OK. Each text is appended to texts in the order
    // the boxes appear.
    explicit BoxAnswerer(TMsgAnswer confirmation = TMsgAnswer::Yes) : m_confirmation(confirmation)
    {
        // The lambda captures this, so a copy of the answerer would still feed the original's
        // texts; that is why copying is deleted below.
        TMessageBox::setAnswerProvider([this](TMsgKind kind, const QString& text, TMsgButtons) {
            texts.append(text);
            return kind == TMsgKind::Confirmation ? m_confirmation : TMsgAnswer::OK;
        });
    }
    // Puts an empty provider back so no later box reaches a destroyed answerer; each test's
    // answerer therefore covers exactly its own scope.
    ~BoxAnswerer() { TMessageBox::setAnswerProvider({}); }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;
    // Changes the answer for later confirmations only; closeRules answers No first and then Yes on
    // the same window.
    void setAnswer(TMsgAnswer confirmation) { m_confirmation = confirmation; }
    // Texts of all boxes shown so far; tests compare it with the expected messages or check that
    // it stayed empty.
    QStringList texts;

private:
    TMsgAnswer m_confirmation;
};

// Creates the parent folders, then the file through the POSIX calls so that size and mode are
// exact. A size above zero is reached with ftruncate, giving a file of that many zero bytes; for
// example ro.mdb gets 5120 bytes and mode 0444.
void WriteFile(const QString& path, qint64 size, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // O_TRUNC empties an existing file first, so the size always comes from ftruncate alone.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, mode);
    // Inside this void helper a failed QVERIFY2 returns from the helper; the test is still marked
    // as failed.
    QVERIFY2(fd >= 0, qPrintable(path));
    // A size of zero leaves the file empty, as c.accdb must be for the "max=0" row.
    if (size > 0)
        QCOMPARE(::ftruncate(fd, size), 0);
    ::close(fd);
    // chmod runs after creation because the mode given to open is reduced by the umask and is
    // ignored for a file that already exists.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Moves access and modification time back by daysAgo days of 86400 seconds. For example, 10 days
// gives now minus 864000 seconds, which puts old.mdb outside "m=5" and "a=5" but inside "m=11".
void SetTimes(const QString& path, int daysAgo)
{
    const time_t t = ::time(nullptr) - time_t(daysAgo) * 86400;
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    const timespec times[2] = {{t, 0}, {t, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Names of the listed files relative to root, sorted.
QStringList Listed(const TSearchWindow& form, const QString& root)
{
    // Column 1 holds the folder and column 0 the file name. Joined and made relative to root, a
    // row with folder root/sub/inner and name x1.mdb becomes "sub/inner/x1.mdb".
    QStringList out;
    const QAbstractItemModel* model = form.fl->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString dir = model->index(row, 1).data().toString();
        const QString name = model->index(row, 0).data().toString();
        out.append(QDir(root).relativeFilePath(dir + QLatin1Char('/') + name));
    }
    // Sorting makes the comparison independent of the order in which the window lists the rows.
    out.sort();
    return out;
}

// Runs one search to its end.
void RunSearch(TSearchWindow& form, const QString& folders)
{
    // Typing the folders as edit text, rather than choosing an item, makes the window treat them
    // as folder names.
    form.cmbDirectory->setEditText(folders);
    form.btnSearchClick();
    // The click must start a search at once. Callers that expect the click to be refused, such as
    // a size check, call btnSearchClick themselves instead of this helper.
    QVERIFY(form.InSearch());
    // Processes events for up to 120000 ms (two minutes) until the search reports that it has
    // ended; the big tree needs this much room.
    QTRY_VERIFY_WITH_TIMEOUT(!form.InSearch(), 120000);
}

// Builds folders × filesPerFolder empty files. Folder d goes to d(d/10)/e(d in four digits), so
// with 1000 folders there are 100 top folders of 10 each; for example, d=123 gives d12/e0123.
void MakeBigTree(const QString& root, int folders, int filesPerFolder)
{
    for (int d = 0; d < folders; ++d) {
        // encodeName yields the local 8-bit bytes that the raw open call needs.
        const QByteArray dir = QFile::encodeName(root + QStringLiteral("/d%1/e%2").arg(d / 10).arg(d, 4, 10, QLatin1Char('0')));
        QDir().mkpath(QString::fromLocal8Bit(dir));
        for (int f = 0; f < filesPerFolder; ++f) {
            // Odd numbers get .mdb and even numbers get .txt, so half of each folder matches
            // "*.mdb": 50 of 100, or 50,000 in the big tree.
            const QByteArray file = dir + "/f" + QByteArray::number(f) + (f % 2 ? ".mdb" : ".txt");
            // No size is set and a failed open is silently passed over, unlike in WriteFile.
            const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
}

// Starts from the standard texts and replaces the filter list. The string alternates a label and
// its masks separated by '|', with masks inside one entry separated by ';'. That gives four combo
// items, and the indexes 0 to 3 used by the tests depend on this order.
TSearchTexts TestTexts()
{
    TSearchTexts t = TSearchTexts::Access();
    t.Filter = QStringLiteral(
        "Microsoft Access databases (*.mdb;*.accdb)|*.mdb;*.accdb|Text (*.txt)|*.txt|One letter (?.mdb)|?.mdb|All (*.*)|*.*");
    return t;
}

}  // namespace

// QTest runs the private slots in the order they are declared, and each *_data slot feeds rows to
// the test of the same name.
class SearchWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesMask_data();
    void matchesMask();
    void fixedDrives_data();
    void fixedDrives();
    void creation();
    void folderChoice();
    void filters_data();
    void filters();
    void enterStartsSearch();
    void inconsistentSizeLimits();
    void overlappingFoldersAndDuplicates();
    void unreadableFolder();
    void symlinkLoops();
    void cancelStopsAtOnce();
    void walkerCatchesUpInBoundedBatches();
    void closeRules();
    void acceptSelection();
    void refusedCloseDoesNotAccept();
    void selectionModes();
    void localDrivesItem();
    void help();
    void destroyedWhileSearching();
    void largeTreeKeepsWindowResponsive();

private:
    // Every tree of the tests lives under this folder, which is removed with its contents when the
    // test object is destroyed.
    QTemporaryDir m_tmp;
    QString m_tree;  // the small tree of the filter cases
    // The big tree holds 1000 folders of 100 files each, half of them .mdb; the cancel, close,
    // batch and large-tree tests all share it.
    QString m_big;   // 100,000 files
};

// Runs once before all other slots and builds the small tree and the big tree; building the big
// one makes this the slowest step.
void SearchWindowTest::initTestCase()
{
    // Test mode makes QStandardPaths return test-only locations for the rest of the run.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_tmp.isValid());
    // Readable by the unprivileged user of the unreadable-folder case.
    QCOMPARE(::chmod(QFile::encodeName(m_tmp.path()).constData(), 0755), 0);
    // File sizes are picked so that the size rows split the tree: 1024 bytes count as 1 KB and
    // 2048 as 2 KB, and so on.
    m_tree = m_tmp.path() + QStringLiteral("/tree");
    WriteFile(m_tree + "/a.mdb", 1024);
    WriteFile(m_tree + "/b.MDB", 3072);
    WriteFile(m_tree + "/c.accdb", 0);
    WriteFile(m_tree + "/notes.txt", 10);
    // Its name starts with a dot; it is the file the hidden-attribute row expects.
    WriteFile(m_tree + "/.hidden.mdb", 2048);
    // Mode 0444 makes it the read-only file. At 5120 bytes it is also the only file that reaches a
    // 5 KB minimum.
    WriteFile(m_tree + "/ro.mdb", 5120, 0444);
    WriteFile(m_tree + "/old.mdb", 4096);
    // At 1500 bytes it is above 1 KB and below 2 KB, so it drops out of both "max=1" and "min=2".
    WriteFile(m_tree + "/sys.mdb", 1500);
    WriteFile(m_tree + "/sub/deep.mdb", 1024);
    WriteFile(m_tree + "/sub/inner/x1.mdb", 2048);
    SetTimes(m_tree + "/old.mdb", 10);
    // Without the superuser, every file keeps the same owner and the system-attribute row is
    // skipped in filters().
    if (::geteuid() == 0) {
        // Only sys.mdb stays owned by the superuser.
        for (const char* f : {"a.mdb", "b.MDB", "c.accdb", "notes.txt", ".hidden.mdb", "ro.mdb", "old.mdb",
                              "sub/deep.mdb", "sub/inner/x1.mdb"})
            QCOMPARE(::chown(QFile::encodeName(m_tree + "/" + f).constData(), 65534, 65534), 0);
    }
    m_big = m_tmp.path() + QStringLiteral("/big");
    // 1000 × 100 gives the 100,000 files.
    MakeBigTree(m_big, 1000, 100);
}

void SearchWindowTest::matchesMask_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("match");
    // Columns: file name, mask, and whether MatchesMask should accept the pair.
    QTest::newRow("extension") << "db1.mdb" << "*.mdb" << true;
    QTest::newRow("case differs") << "DB1.MdB" << "*.mdb" << true;
    QTest::newRow("other extension") << "db1.mdbx" << "*.mdb" << false;
    // "*.*" accepts a name without any dot, so it stands for every file.
    QTest::newRow("star-dot-star without dot") << "README" << "*.*" << true;
    QTest::newRow("question mark one char") << "a.mdb" << "?.mdb" << true;
    QTest::newRow("question mark not two") << "ab.mdb" << "?.mdb" << false;
    // "?" must consume exactly one character, and ".mdb" leaves none for it.
    QTest::newRow("question mark not zero") << ".mdb" << "?.mdb" << false;
    // The first "*" must not stop at the first ".mdb". The match is "a.b" + ".mdb" + "" + ".mdb",
    // which needs backtracking.
    QTest::newRow("stars backtrack") << "a.b.mdb.mdb" << "*.mdb*.mdb" << true;
    // "rep" + "ort-20" + "20.dbf" matches, with the star taking the middle.
    QTest::newRow("star middle") << "report-2020.dbf" << "rep*20.dbf" << true;
    // Case is ignored beyond ASCII too: Ä against ä.
    QTest::newRow("non-ASCII case") << QString::fromUtf8("ÄRZTE.MDB") << QString::fromUtf8("ärzte.mdb") << true;
    QTest::newRow("exact") << "x.mdb" << "y.mdb" << false;
}

void SearchWindowTest::matchesMask()
{
    QFETCH(QString, name);
    QFETCH(QString, mask);
    QFETCH(bool, match);
    QCOMPARE(MatchesMask(name, mask), match);
}

void SearchWindowTest::fixedDrives_data()
{
    // TMountInfo fields in order: mount point, source, file-system type, and a read-only flag. The
    // expected string lists the kept mount points, each followed by ';'.
    QTest::addColumn<QList<TMountInfo>>("mounts");
    QTest::addColumn<QString>("drives");
    // The result is sorted by mount point, so "/" comes before "/boot/efi" and then "/home".
    QTest::newRow("disks sorted by mount point")
        << QList<TMountInfo>{{"/home", "/dev/sda2", "ext4", false}, {"/", "/dev/sda1", "ext4", false},
                             {"/boot/efi", "/dev/sda3", "vfat", false}}
        << "/;/boot/efi;/home;";
    // Of seven mounts only the btrfs root stays: network shares, tmpfs, proc and the read-only
    // media mounts are dropped.
    QTest::newRow("network, memory, pseudo and media left out")
        << QList<TMountInfo>{{"/", "/dev/nvme0n1p2", "btrfs", false}, {"/net", "server:/export", "nfs4", false},
                             {"/smb", "//nas/share", "cifs", false}, {"/tmp", "tmpfs", "tmpfs", false},
                             {"/proc", "proc", "proc", false}, {"/media/cd", "/dev/sr0", "iso9660", true},
                             {"/snap/core/1", "/dev/loop3", "squashfs", true}}
        << "/;";
    // One device mounted at two places yields both mount points, still sorted.
    QTest::newRow("one disk at two places")
        << QList<TMountInfo>{{"/srv/data", "/dev/vdb", "xfs", false}, {"/mnt/b", "/dev/vdb", "xfs", false}}
        << "/mnt/b;/srv/data;";
    // The read-only flag alone does not drop a disk mount.
    QTest::newRow("read-only disk kept")
        << QList<TMountInfo>{{"/", "/dev/sda1", "ext4", true}} << "/;";
    QTest::newRow("container root kept") << QList<TMountInfo>{{"/", "overlay", "overlay", false}} << "/;";
    // With nothing left the result is empty, without a trailing ';'.
    QTest::newRow("no drives") << QList<TMountInfo>{{"/proc", "proc", "proc", false}} << "";
}

void SearchWindowTest::fixedDrives()
{
    QFETCH(QList<TMountInfo>, mounts);
    QFETCH(QString, drives);
    QCOMPARE(FixedDrivesFrom(mounts), drives);
}

void SearchWindowTest::creation()
{
    // Checks the default captions and controls of a window built from the standard texts.
    TSearchWindow access(TSearchTexts::Access());
    QCOMPARE(access.labBanner->text(), QStringLiteral("Search for source Access databases to be repaired "));
    QCOMPARE(access.cmbFileName->currentText(), QStringLiteral("Microsoft Access databases (*.mdb;*.accdb)"));
    // The drives item shows the drive list joined with ", " instead of the raw ';' list, so its
    // text holds no ';', as the next check requires.
    QCOMPARE(access.cmbDirectory->currentText(),
             QStringLiteral("Local disks (%1)").arg(SplitSearchList(access.HardDrives()).join(QStringLiteral(", "))));
    QVERIFY(!access.cmbDirectory->currentText().contains(u';'));
    QCOMPARE(access.cmbDirectory->toolTip(), QStringLiteral("Select or input the folder where to search files"));
    QCOMPARE(access.labProgress->text(), QStringLiteral("0 file(s) found"));
    QCOMPARE(access.labConsumedTime->text(), QStringLiteral("0 day(s) 0 hour(s) 0 minute(s) "));
    QCOMPARE(access.btnSearch->text(), QStringLiteral("&Start Search"));
    QCOMPARE(access.btnSearch->property("skin").toString(), QStringLiteral("startbutton"));
    QVERIFY(access.RecurseSubDirs->isChecked());
    // The advanced options panel starts collapsed, with a height of 0.
    QCOMPARE(access.palAdvOptions->height(), 0);
    // Every listed drive is a mounted folder, each followed by ";".
    QVERIFY(access.HardDrives().isEmpty() || access.HardDrives().endsWith(QLatin1Char(';')));
    // Each drive on this machine's list must be an existing folder.
    for (const QString& drive : SplitSearchList(access.HardDrives()))
        QVERIFY2(QFileInfo(drive).isDir(), qPrintable(drive));

    // For the second set of texts, currentData holds the masks of the chosen item while
    // currentText shows its label.
    TSearchWindow dbf(TSearchTexts::Dbf());
    QCOMPARE(dbf.labBanner->text(), QStringLiteral("Search for DBF database files to be repaired "));
    QCOMPARE(dbf.cmbFileName->currentData().toString(), QStringLiteral("*.dbf"));
    QCOMPARE(dbf.btnSelectDir->toolTip(), QStringLiteral("Browse and select the folder where file is searched"));

    // The advanced options open and close, and a group's check governs its
    // controls; the window grows downwards and never moves.
    const int h = access.height();
    // The position is fixed before toggling so it can be compared afterwards. Opening adds 131 to
    // both the panel and the window height, and the caption changes from "&+" to "&-".
    access.move(40, 30);
    const QPoint at = access.pos();
    access.btnAdvOptionsClick();
    QCOMPARE(access.palAdvOptions->height(), 131);
    QCOMPARE(access.height(), h + 131);
    QCOMPARE(access.pos(), at);
    QCOMPARE(access.btnAdvOptions->text(), QStringLiteral("&-"));
    // Enabling works on two levels: the group check enables the limit checkboxes, and each limit
    // checkbox enables its own spin box.
    QVERIFY(!access.chkFileMinSize->isEnabled());
    access.gbFileSize->setChecked(true);
    QVERIFY(access.chkFileMinSize->isEnabled());
    QVERIFY(!access.txtMinSize->isEnabled());
    access.chkFileMinSize->setChecked(true);
    QVERIFY(access.txtMinSize->isEnabled());
    // Closing the panel gives back the exact earlier height at the same position.
    access.btnAdvOptionsClick();
    QCOMPARE(access.palAdvOptions->height(), 0);
    QCOMPARE(access.height(), h);
    QCOMPARE(access.pos(), at);
    QCOMPARE(access.btnAdvOptions->text(), QStringLiteral("&+"));
}

void SearchWindowTest::folderChoice()
{
    TSearchWindow form(TestTexts());
    form.cmbDirectory->setEditText(m_tree + "/sub");
    QString title, startDir, name;
    // The runner replaces showing the dialog modally. It receives the dialog, records its title,
    // start folder and object name, and simulates choosing sub/inner; the cast relies on
    // btnSelectDirClick passing a QFileDialog.
    SetModalRunner([&](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        title = dialog.windowTitle();
        startDir = dialog.directory().absolutePath();
        name = dialog.objectName();
        dialog.selectFile(m_tree + "/sub/inner");
        return int(QDialog::Accepted);
    });
    form.btnSelectDirClick();
    QCOMPARE(title, QStringLiteral("Select Directory:"));
    QCOMPARE(name, QStringLiteral("SelectDirDialog"));
    // The dialog starts in the folder that is typed in the combo.
    QCOMPARE(startDir, m_tree + "/sub");
    // An index of -1 shows the chosen folder went in as edit text, not as a new combo item.
    QCOMPARE(form.cmbDirectory->currentIndex(), -1);
    QCOMPARE(form.cmbDirectory->currentText(), m_tree + "/sub/inner");
    // Cancelled: the text stays.
    SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    form.btnSelectDirClick();
    // An empty runner brings back normal modal dialogs for later tests.
    SetModalRunner({});
    QCOMPARE(form.cmbDirectory->currentText(), m_tree + "/sub/inner");
}

void SearchWindowTest::filters_data()
{
    // filter index: 0 Access masks, 1 *.txt, 2 ?.mdb, 3 *.*
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("recurse");
    // The attribute letters need no "=": any option without one is taken as an attribute.
    QTest::addColumn<QString>("options");  // size: min=KB max=KB; attributes: R H S A; time: c= a= m= days; "off:" prefix = group unchecked
    QTest::addColumn<QStringList>("expected");
    // The nine files matched by "*.mdb;*.accdb": notes.txt is left out, and b.MDB is in because
    // matching ignores case.
    const QStringList allAccess = {".hidden.mdb", "a.mdb", "b.MDB", "c.accdb", "old.mdb", "ro.mdb",
                                   "sub/deep.mdb", "sub/inner/x1.mdb", "sys.mdb"};
    QTest::newRow("masks, recursive") << 0 << true << "" << allAccess;
    // Without subfolders, sub/deep.mdb and sub/inner/x1.mdb drop out.
    QTest::newRow("no subfolders") << 0 << false << ""
                                   << QStringList{".hidden.mdb", "a.mdb", "b.MDB", "c.accdb", "old.mdb", "ro.mdb", "sys.mdb"};
    QTest::newRow("other filter") << 1 << true << "" << QStringList{"notes.txt"};
    // "?.mdb" keeps only the one-letter names: a.mdb and b.MDB.
    QTest::newRow("one-letter mask") << 2 << true << "" << QStringList{"a.mdb", "b.MDB"};
    // "*.*" without recursion and with a 5 KB minimum: only ro.mdb, at 5120 bytes, is large
    // enough.
    QTest::newRow("every file") << 3 << false << "min=5"
                                << QStringList{"ro.mdb"};
    // At least 2048 bytes: .hidden 2048, b 3072, old 4096, ro 5120 and x1 2048; sys.mdb at 1500 is
    // out.
    QTest::newRow("at least 2 KB") << 0 << true << "min=2"
                                   << QStringList{".hidden.mdb", "b.MDB", "old.mdb", "ro.mdb", "sub/inner/x1.mdb"};
    // At most 1024 bytes: a 1024, c 0 and deep 1024.
    QTest::newRow("at most 1 KB") << 0 << true << "max=1" << QStringList{"a.mdb", "c.accdb", "sub/deep.mdb"};
    // The upper limit of 4096 bytes drops ro.mdb at 5120.
    QTest::newRow("between 2 and 4 KB") << 0 << true << "min=2 max=4"
                                        << QStringList{".hidden.mdb", "b.MDB", "old.mdb", "sub/inner/x1.mdb"};
    // Equal limits keep only files of exactly 1024 bytes.
    QTest::newRow("exactly 1 KB") << 0 << true << "min=1 max=1" << QStringList{"a.mdb", "sub/deep.mdb"};
    // A 0 KB maximum keeps only the zero-byte c.accdb.
    QTest::newRow("at most 0 KB means empty files") << 0 << true << "max=0" << QStringList{"c.accdb"};
    // The limit is set but its group stays unchecked, so it has no effect.
    QTest::newRow("size group unchecked") << 0 << true << "off:min=2" << allAccess;
    QTest::newRow("read only") << 0 << true << "R" << QStringList{"ro.mdb"};
    QTest::newRow("hidden") << 0 << true << "H" << QStringList{".hidden.mdb"};
    QTest::newRow("system") << 0 << true << "S" << QStringList{"sys.mdb"};
    // The archive attribute holds for every file in the tree, so nothing is filtered out.
    QTest::newRow("archive") << 0 << true << "A" << allAccess;
    // Checked attributes must all hold at once, and no file is both read-only and hidden.
    QTest::newRow("hidden and read only") << 0 << true << "R H" << QStringList{};
    QTest::newRow("attribute group unchecked") << 0 << true << "off:R" << allAccess;
    // old.mdb, aged 10 days, falls outside 5 days; with 11 days it is back in.
    QTest::newRow("modified in 5 days") << 0 << true << "m=5"
                                        << QStringList{".hidden.mdb", "a.mdb", "b.MDB", "c.accdb", "ro.mdb",
                                                       "sub/deep.mdb", "sub/inner/x1.mdb", "sys.mdb"};
    QTest::newRow("modified in 11 days") << 0 << true << "m=11" << allAccess;
    // SetTimes also moved the access time of old.mdb, so it is left out here as well.
    QTest::newRow("accessed in 5 days") << 0 << true << "a=5"
                                        << QStringList{".hidden.mdb", "a.mdb", "b.MDB", "c.accdb", "ro.mdb",
                                                       "sub/deep.mdb", "sub/inner/x1.mdb", "sys.mdb"};
    // All files were made when initTestCase ran, so all are within one day.
    QTest::newRow("created in 1 day") << 0 << true << "c=1" << allAccess;
    QTest::newRow("time group unchecked") << 0 << true << "off:m=5" << allAccess;
}

void SearchWindowTest::filters()
{
    QFETCH(int, filter);
    QFETCH(bool, recurse);
    QFETCH(QString, options);
    QFETCH(QStringList, expected);
    // Only a superuser run gives sys.mdb a different owner from the other files, so the "S" row
    // has nothing to tell apart otherwise.
    if (options.contains(QLatin1Char('S')) && ::geteuid() != 0)
        QSKIP("files owned by the superuser need a superuser to make them");

    TSearchWindow form(TestTexts());
    BoxAnswerer boxes;
    form.cmbFileName->setCurrentIndex(filter);
    form.RecurseSubDirs->setChecked(recurse);
    // An "off:" prefix is cut with mid(4); the rest splits on spaces into "key=value" options or
    // single letters, whose value reads as 0.
    const bool groupOn = !options.startsWith(QLatin1String("off:"));
    for (const QString& opt : options.mid(groupOn ? 0 : 4).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = opt.section(QLatin1Char('='), 0, 0);
        const int value = opt.section(QLatin1Char('='), 1, 1).toInt();
        if (key == QLatin1String("min") || key == QLatin1String("max")) {
            // Each option sets its group's check to groupOn, so the "off:" rows configure the
            // controls but leave the group inactive.
            form.gbFileSize->setChecked(groupOn);
            (key == QLatin1String("min") ? form.chkFileMinSize : form.chkFileMaxSize)->setChecked(true);
            (key == QLatin1String("min") ? form.txtMinSize : form.txtMaxSize)->setValue(value);
        } else if (key == QLatin1String("c") || key == QLatin1String("a") || key == QLatin1String("m")) {
            form.gbFileTime->setChecked(groupOn);
            QCheckBox* c = key == QLatin1String("c") ? form.chkFileCreatedTime
                         : key == QLatin1String("a") ? form.chkFileLastAccessedTime : form.chkFileModifiedTime;
            QSpinBox* s = key == QLatin1String("c") ? form.txtCreatedDays
                        : key == QLatin1String("a") ? form.txtLastAccessedDays : form.txtModifiedDays;
            c->setChecked(true);
            s->setValue(value);
        } else {
            // Any key other than the size and time keys is an attribute: R, H and S pick their
            // boxes, and every other letter picks the archive box.
            form.gbFileAttr->setChecked(groupOn);
            QCheckBox* c = key == QLatin1String("R") ? form.chkFileReadOnlyAttr
                         : key == QLatin1String("H") ? form.chkFileHiddenAttr
                         : key == QLatin1String("S") ? form.chkFileSystemAttr : form.chkFileArchiveAttr;
            c->setChecked(true);
        }
    }
    RunSearch(form, m_tree);
    QCOMPARE(Listed(form, m_tree), expected);
    // The end is told in the window; no box waits for a click.
    QTRY_COMPARE(form.labProgress->text(), QStringLiteral("Search is completed. %1 file(s) found.").arg(expected.size()));
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(form.btnSearch->text(), QStringLiteral("&Start Search"));
    // The current-folder label is cleared once the walk is over.
    QVERIFY(form.labDir->text().isEmpty());
}

void SearchWindowTest::enterStartsSearch()
{
    TSearchWindow form(TestTexts());
    BoxAnswerer boxes;
    // Any dialog fails the test, so Return in the combo must start the search rather than open the
    // folder chooser.
    SetModalRunner([](QDialog&) {
        QTest::qFail("no dialog expected", __FILE__, __LINE__);
        return int(QDialog::Rejected);
    });
    // The window is shown and exposed first so the key press reaches the focused combo.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.cmbDirectory->setEditText(m_tree);
    form.cmbDirectory->setFocus();
    QTest::keyClick(form.cmbDirectory, Qt::Key_Return);
    SetModalRunner({});
    QTRY_VERIFY(!form.InSearch());
    // Nine rows: the default filter with recursion over the small tree, the same as allAccess.
    QCOMPARE(form.fl->model()->rowCount(), 9);
}

void SearchWindowTest::inconsistentSizeLimits()
{
    TSearchWindow form(TestTexts());
    BoxAnswerer boxes;
    form.gbFileSize->setChecked(true);
    form.chkFileMinSize->setChecked(true);
    form.chkFileMaxSize->setChecked(true);
    // A minimum of 5 KB above a maximum of 4 KB must refuse to start and explain why in one box.
    form.txtMinSize->setValue(5);
    form.txtMaxSize->setValue(4);
    form.cmbDirectory->setEditText(m_tree);
    form.btnSearchClick();
    QVERIFY(!form.InSearch());
    QCOMPARE(boxes.texts, QStringList{QStringLiteral(
        "For file size, at least value must be less than or equal to at most value! Please correct the values!")});
    // Equal limits are consistent.
    form.txtMaxSize->setValue(5);
    // With both limits at 5 KB, only ro.mdb, at 5120 bytes, is listed.
    RunSearch(form, m_tree);
    QCOMPARE(Listed(form, m_tree), QStringList{"ro.mdb"});
}

void SearchWindowTest::overlappingFoldersAndDuplicates()
{
    TSearchWindow form(TestTexts());
    BoxAnswerer boxes;
    // Two folders in one text, one inside the other: each file once.
    RunSearch(form, m_tree + "/sub/inner; " + m_tree + "/sub;" + m_tmp.path() + "/missing");
    QCOMPARE(Listed(form, m_tree), (QStringList{"sub/deep.mdb", "sub/inner/x1.mdb"}));
    // A relative folder is listed as the absolute one.
    const QString cwd = QDir::currentPath();
    // The relative folder resolves against the current folder. RunSearch waits for the end of the
    // walk before the current folder is restored for later tests.
    QDir::setCurrent(m_tree);
    RunSearch(form, "sub/inner/../inner");
    QDir::setCurrent(cwd);
    QCOMPARE(form.fl->model()->rowCount(), 1);
    QCOMPARE(form.fl->model()->index(0, 1).data().toString(), m_tree + "/sub/inner");

    // The same file reported again, in other letter case, is listed once; two
    // files whose names differ only in case are both listed.
    form.ClearSearchResults();
    // A record with a nonzero inode gets device 7; inode 0 also gets device 0, leaving the record
    // with no file identity.
    auto rec = [](const char* dir, const char* name, quint64 inode) {
        TFileRecord r;
        r.Directory = QString::fromLatin1(dir);
        r.FileName = QString::fromLatin1(name);
        r.Device = inode ? 7 : 0;
        r.Inode = inode;
        return r;
    };
    // Emitted as if by the walker. Sales.mdb and sales.MDB share device 7 and inode 11, so they
    // count once; a.mdb and A.mdb have inodes 12 and 13, so both count; n.mdb has no inode and
    // counts too, which gives 4.
    emit form.lf->Found({rec("/data", "Sales.mdb", 11), rec("/DATA", "sales.MDB", 11), rec("/data", "a.mdb", 12),
                         rec("/data", "A.mdb", 13), rec("/x", "n.mdb", 0)});
    QCOMPARE(form.labProgress->text(), QStringLiteral("4 file(s) found"));
    // /X/N.MDB, with no inode, matches /x/n.mdb by path ignoring case. "/data/" with inode 11 was
    // seen already. Only b.mdb is new, which gives 5.
    emit form.lf->Found({rec("/X", "N.MDB", 0), rec("/data/", "sales.mdb", 11), rec("/data", "b.mdb", 14)});
    QCOMPARE(form.fl->model()->rowCount(), 5);
    QCOMPARE(form.labProgress->text(), QStringLiteral("5 file(s) found"));
    // The first spelling seen stays in the list, and new rows go at the end.
    QCOMPARE(form.fl->model()->index(0, 1).data().toString(), QStringLiteral("/data"));
    QCOMPARE(form.fl->model()->index(4, 0).data().toString(), QStringLiteral("b.mdb"));
}

void SearchWindowTest::unreadableFolder()
{
    const QString root = m_tmp.path() + "/locked";
    WriteFile(root + "/a/one.mdb", 1);
    WriteFile(root + "/b/secret/two.mdb", 1);
    WriteFile(root + "/c/three.mdb", 1);
    // Mode 0 on b makes its contents unreadable to anyone but the superuser.
    QCOMPARE(::chmod(QFile::encodeName(root + "/b").constData(), 0), 0);
    // The superuser reads every folder; the walk then runs as an ordinary
    // user for file access (the thread it starts inherits that).
    struct FsUser {
        // Changes only the file-system user, and only when running as the superuser; the
        // destructor restores uid 0 when the scope ends.
        const bool changed = ::geteuid() == 0;
        FsUser() { if (changed) ::setfsuid(65534); }
        ~FsUser() { if (changed) ::setfsuid(0); }
    };
    TSearchWindow form(TestTexts());
    BoxAnswerer boxes;
    {
        FsUser unprivileged;
        RunSearch(form, root);
    }
    ::chmod(QFile::encodeName(root + "/b").constData(), 0755);
    QCOMPARE(Listed(form, root), (QStringList{"a/one.mdb", "c/three.mdb"}));
    // The unreadable branch is passed over, and the search still completes with the two readable
    // files.
    QCOMPARE(form.labProgress->text(), QStringLiteral("Search is completed. 2 file(s) found."));
}

void SearchWindowTest::symlinkLoops()
{
    const QString root = m_tmp.path() + "/links";
    WriteFile(root + "/a/f1.mdb", 1);
    WriteFile(root + "/c/f2.mdb", 1);
    // With these links, a file reached through b or through a/up would be f1.mdb again.
    QVERIFY(QFile::link(root, root + "/a/up"));          // a/up -> the root: a loop
    QVERIFY(QFile::link(root + "/a", root + "/b"));      // b -> a: the same folder again
    QVERIFY(QFile::link(root + "/c/f2.mdb", root + "/c/alias.mdb"));
    QVERIFY(QFile::link(root + "/nowhere.mdb", root + "/dangling.mdb"));
    QVERIFY(QFile::link(root + "/c", root + "/c/self"));  // a folder linking to itself
    TSearchWindow form(TestTexts());
    BoxAnswerer boxes;
    RunSearch(form, root);
    // f1.mdb appears once, the file link is listed under its own name next to its target, and the
    // dangling link is left out. RunSearch returning at all shows the loops end.
    QCOMPARE(Listed(form, root), (QStringList{"a/f1.mdb", "c/alias.mdb", "c/f2.mdb"}));
}

void SearchWindowTest::cancelStopsAtOnce()
{
    TSearchWindow form(TestTexts());
    BoxAnswerer boxes;
    // Filter 3 ("*.*") over the big tree gives a long walk that can be interrupted.
    form.cmbFileName->setCurrentIndex(3);
    QSignalSpy canceled(form.lf, &TFileSearch::Canceled);
    QSignalSpy finished(form.lf, &TFileSearch::Finished);
    int rowsAtCancel = -1;
    // Stop as soon as the first results arrive, while the walk is far from done.
    connect(form.lf, &TFileSearch::Found, &form, [&] {
        if (rowsAtCancel < 0) {
            rowsAtCancel = form.fl->model()->rowCount();
            form.btnSearchClick();
            // The cancel is complete when the click returns.
            QVERIFY(!form.InSearch());
            QCOMPARE(canceled.count(), 1);
        }
    });
    form.cmbDirectory->setEditText(m_big);
    form.btnSearchClick();
    // Waits up to 60000 ms for the first batch to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(rowsAtCancel >= 0, 60000);
    QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Search is cancelled by the user!")});
    QCOMPARE(form.btnSearch->text(), QStringLiteral("&Start Search"));
    QCOMPARE(form.btnSearch->property("skin").toString(), QStringLiteral("startbutton"));
    // Nothing of the cancelled walk arrives later.
    QTest::qWait(300);
    QCOMPARE(form.fl->model()->rowCount(), rowsAtCancel);
    QCOMPARE(finished.count(), 0);
    // The cancel came before the whole 100,000 were listed.
    QVERIFY(rowsAtCancel < 100000);

    // A new search starts at once and lists its own files only.
    RunSearch(form, m_tree);
    // The new search replaces the old rows: ten files, the nine .mdb and .accdb files plus
    // notes.txt.
    QCOMPARE(form.fl->model()->rowCount(), 10);
}

void SearchWindowTest::walkerCatchesUpInBoundedBatches()
{
    // The window thread is busy while the walk runs ahead; afterwards the
    // results arrive in bounded batches, all of them, and only then Finished.
    TFileSearch search;
    TSearchParams params;
    params.Folders = {m_big};
    params.Masks = {QStringLiteral("*.mdb")};
    QStringList events;
    int files = 0;
    int largest = 0;
    QString previous;
    bool ordered = true;
    // Counts the files and tracks the largest batch. It checks that paths rise strictly across all
    // batches, which means sorted and never repeated, and folds consecutive Found signals into one
    // event.
    connect(&search, &TFileSearch::Found, this, [&](const QVector<TFileRecord>& batch) {
        files += batch.size();
        largest = std::max(largest, int(batch.size()));
        for (const TFileRecord& r : batch) {
            const QString path = r.Path();
            ordered = ordered && (previous.isEmpty() || QString::compare(previous, path) < 0);
            previous = path;
        }
        if (events.isEmpty() || events.last() != QLatin1String("Found"))
            events.append(QStringLiteral("Found"));
    });
    connect(&search, &TFileSearch::Finished, this, [&] { events.append(QStringLiteral("Finished")); });
    connect(&search, &TFileSearch::End, this, [&] { events.append(QStringLiteral("End")); });
    search.Search(params);
    // Blocks the test thread without processing events, so the walk's reports wait until
    // QTRY_VERIFY starts pumping events.
    QThread::msleep(1500);
    QTRY_VERIFY_WITH_TIMEOUT(!search.IsRunning(), 120000);
    QCOMPARE(files, 50000);  // the odd-numbered half of each folder
    // Even after that backlog, no batch holds more than 1000 records.
    QVERIFY(largest <= 1000);
    QVERIFY(ordered);
    // All Found signals come before the one Finished, and End comes last.
    QCOMPARE(events, (QStringList{"Found", "Finished", "End"}));
}

void SearchWindowTest::closeRules()
{
    TSearchWindow form(TestTexts());
    // Confirmations are answered No until setAnswer changes it.
    BoxAnswerer boxes(TMsgAnswer::No);
    form.cmbFileName->setCurrentIndex(3);
    form.show();
    form.cmbDirectory->setEditText(m_big);
    form.btnSearchClick();
    QVERIFY(form.InSearch());
    // While it runs: stop caption and skin, the minute timer, the busy gauge.
    QCOMPARE(form.btnSearch->text(), QStringLiteral("&Stop Search"));
    QCOMPARE(form.btnSearch->property("skin").toString(), QStringLiteral("stopbutton"));
    // A timer of 60000 ms updates the elapsed time each minute, and a gauge maximum of 0 is the
    // busy setting checked here.
    QVERIFY(form.Timer->isActive());
    QCOMPARE(form.Timer->interval(), 60000);
    QCOMPARE(form.Gauge->maximum(), 0);
    // Called directly instead of waiting a minute; less than a minute has passed, so it still
    // shows 0 minutes.
    form.TimerTimer();
    QCOMPARE(form.labConsumedTime->text(), QStringLiteral("0 day(s) 0 hour(s) 0 minute(s) "));
    // No: the window and the search stay.
    form.close();
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Cancel the current search and close the search window?")});
    QVERIFY(form.isVisible());
    QVERIFY(form.InSearch());
    // Yes: the search ends without the cancel message and the window closes.
    boxes.setAnswer(TMsgAnswer::Yes);
    boxes.texts.clear();
    // With Yes, the only box is the question itself. The "cancelled by the user" message does not
    // follow, Tag stays 0, the timer stops and the gauge leaves its busy setting.
    form.btnCloseClick();
    QTRY_VERIFY(!form.isVisible());
    QVERIFY(!form.InSearch());
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Cancel the current search and close the search window?")});
    QCOMPARE(form.Tag, 0);
    QVERIFY(!form.Timer->isActive());
    QVERIFY(form.Gauge->maximum() != 0);
    // The timer only writes while a search runs.
    form.labConsumedTime->setText(QStringLiteral("kept"));
    form.TimerTimer();
    QCOMPARE(form.labConsumedTime->text(), QStringLiteral("kept"));

    // Reopened, it still shows the results of the cancelled search and its count.
    const int rows = form.fl->model()->rowCount();
    form.show();
    QCOMPARE(form.fl->model()->rowCount(), rows);
    QCOMPARE(form.labProgress->text(), QStringLiteral("%1 file(s) found").arg(rows));
    QCOMPARE(form.cmbFileName->currentIndex(), 3);
    // Without a search the window closes without a question.
    boxes.texts.clear();
    form.btnCloseClick();
    QTRY_VERIFY(!form.isVisible());
    QVERIFY(boxes.texts.isEmpty());
}

void SearchWindowTest::acceptSelection()
{
    TSearchWindow form(TestTexts());
    BoxAnswerer boxes;
    form.SetMultiSelect(true);
    RunSearch(form, m_tree);
    QTRY_VERIFY(!form.InSearch());

    // Nothing selected: an error and the window stays.
    form.Tag = 0;
    // exec() runs its own event loop, so these callbacks run inside it. The first Add Selected has
    // nothing selected and must fail; 50 ms later, rows 3 and 1 are selected and the second Add
    // Selected accepts.
    QTimer::singleShot(0, &form, [&] {
        form.btnUnselectAllClick();
        form.btnAddSelectedClick();
        QTimer::singleShot(50, &form, [&] {
            QVERIFY(form.isVisible());
            // Rows 1 and 3 (list order), selected in reverse order.
            auto* sel = form.fl->selectionModel();
            sel->select(form.fl->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            sel->select(form.fl->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            form.btnAddSelectedClick();
        });
    });
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Please select the file(s) to be repaired from the search results!")});
    // Accepting sets Tag to 1.
    QCOMPARE(form.Tag, 1);
    const QAbstractItemModel* m = form.fl->model();
    // The selected files come in list order, row 1 before row 3, whatever order they were selected
    // in; each is folder + "/" + name.
    QCOMPARE(form.SelectedFiles(),
             (QStringList{m->index(1, 1).data().toString() + "/" + m->index(1, 0).data().toString(),
                          m->index(3, 1).data().toString() + "/" + m->index(3, 0).data().toString()}));
    QVERIFY(form.SelectedFiles().first().startsWith(m_tree + "/"));

    // Select All takes every row; closing with Close leaves the caller's Tag.
    form.btnSelectAllClick();
    QCOMPARE(form.SelectedFiles().size(), m->rowCount());
    form.Tag = 0;
    // Close during exec() rejects, and Tag is left as the caller set it.
    QTimer::singleShot(0, &form, [&] { form.btnCloseClick(); });
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QCOMPARE(form.Tag, 0);
}

void SearchWindowTest::refusedCloseDoesNotAccept()
{
    // "&Add Selected" during a search asks to cancel it; answered No, the
    // window stays and must not count as accepted when closed later.
    TSearchWindow form(TestTexts());
    BoxAnswerer boxes(TMsgAnswer::No);
    form.cmbFileName->setCurrentIndex(3);
    form.show();
    form.cmbDirectory->setEditText(m_big);
    form.btnSearchClick();
    // Waits for the first rows and selects row 0 while the walk still runs.
    QTRY_VERIFY(form.fl->model()->rowCount() > 0);
    form.fl->selectionModel()->select(form.fl->model()->index(0, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.Tag = 0;
    // Add Selected during a search asks whether to cancel; answered No, nothing is accepted.
    form.btnAddSelectedClick();
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY(form.isVisible());
    QCOMPARE(form.Tag, 0);
    // Stops the search with the same button before closing; the dialog result is Rejected.
    form.btnSearchClick();  // stop
    QVERIFY(!form.InSearch());
    form.btnCloseClick();
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(form.Tag, 0);
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

void SearchWindowTest::selectionModes()
{
    TSearchWindow form(TestTexts());
    form.show();
    // Single selection hides the two select buttons and puts Add Selected at x 527;
    // multi-selection shows them and moves it to x 307.
    form.SetMultiSelect(false);
    QVERIFY(form.btnSelectAll->isHidden());
    QVERIFY(form.btnUnselectAll->isHidden());
    QCOMPARE(form.btnAddSelected->x(), 527);
    QCOMPARE(form.fl->selectionMode(), QAbstractItemView::SingleSelection);
    form.SetMultiSelect(true);
    QVERIFY(form.btnSelectAll->isVisible());
    QVERIFY(form.btnUnselectAll->isVisible());
    QCOMPARE(form.btnAddSelected->x(), 307);
    QCOMPARE(form.fl->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The buttons follow the right edge and stay inside the window.
    for (int width : {749, 900}) {
        form.resize(width, 470);
        QCOMPARE(form.btnClose->x(), 637 + width - 749);
        QCOMPARE(form.btnAddSelected->x(), 307 + width - 749);
        // The right edge of Close must stay within the window's width.
        QVERIFY(form.btnClose->mapTo(&form, QPoint(form.btnClose->width(), 0)).x() <= form.width());
        QVERIFY(form.btnClose->isVisible());
    }
}

void SearchWindowTest::localDrivesItem()
{
    TSearchWindow form(TestTexts());
    BoxAnswerer boxes;
    // Only the exact text of the item stands for the drives; anything else is
    // a folder name, here one that does not exist.
    form.cmbDirectory->setEditText(form.cmbDirectory->itemText(0) + " ");
    // The item text with a trailing space is a folder that does not exist, so the search completes
    // with 0 files.
    form.btnSearchClick();
    QTRY_VERIFY(!form.InSearch());
    QCOMPARE(form.labProgress->text(), QStringLiteral("Search is completed. 0 file(s) found."));

    form.labProgress->clear();
    // Choosing item 0 searches the drive list.
    form.cmbDirectory->setCurrentIndex(0);
    const QStringList drives = SplitSearchList(form.HardDrives());
    form.btnSearchClick();
    // An empty drive list ends the search at once with 0 files.
    if (drives.isEmpty()) {
        // No drives: nothing is searched.
        QTRY_VERIFY(!form.InSearch());
        QCOMPARE(form.labProgress->text(), QStringLiteral("Search is completed. 0 file(s) found."));
        return;
    }
    QSignalSpy folders(form.lf, &TFileSearch::DirChange);
    // Waits until a folder is reported or the search ends; the first folder reported must lie
    // under the first drive.
    QTRY_VERIFY(!folders.isEmpty() || !form.InSearch());
    QVERIFY(!folders.isEmpty());
    QVERIFY(folders.first().first().toString().startsWith(drives.first()));
    // Whole drives can take long, so a running search is stopped here.
    if (form.InSearch())
        form.btnSearchClick();
    QVERIFY(!form.InSearch());
}

void SearchWindowTest::help()
{
    TSearchWindow form(TestTexts());
    QList<QUrl> opened;
    // Records URLs instead of opening them; the button and F1 must both open the same local help
    // file.
    SetUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    form.btnHelpClick();
    QTest::keyClick(&form, Qt::Key_F1);
    SetUrlOpener({});
    const QUrl help = QUrl::fromLocalFile(ProgramHelpFileName());
    QCOMPARE(opened, (QList<QUrl>{help, help}));
    QVERIFY(help.toLocalFile().endsWith(".html"));
}

void SearchWindowTest::destroyedWhileSearching()
{
    // The window may go away with a walk in full swing: its thread is stopped
    // and nothing reaches the destroyed window.
    BoxAnswerer boxes;
    // Filter 3 over the big tree, so the walk is still busy when the window is destroyed.
    auto form = std::make_unique<TSearchWindow>(TestTexts());
    form->cmbFileName->setCurrentIndex(3);
    form->cmbDirectory->setEditText(m_big);
    form->btnSearchClick();
    QTRY_VERIFY(form->fl->model()->rowCount() > 0);
    QVERIFY(form->InSearch());
    // Destroys the window during the walk. The 100 ms wait delivers any pending events, and no box
    // may appear, such as a cancel message.
    form.reset();
    QTest::qWait(100);
    QVERIFY(boxes.texts.isEmpty());
}

void SearchWindowTest::largeTreeKeepsWindowResponsive()
{
    // 100,000 files in 1,000 folders: the window's timers keep firing and the
    // list fills while the walk is still running.
    TSearchWindow form(TestTexts());
    BoxAnswerer boxes;
    form.cmbFileName->setCurrentIndex(3);
    form.show();
    int ticksDuringWalk = 0;
    int firstRowsSeen = 0;  // rows at the first tick that saw any
    QString folderShown;
    QTimer tick;
    // Ticks every 5 ms but counts only while a search runs. The first tick that sees rows fixes
    // firstRowsSeen, and the first tick that sees a folder label fixes folderShown.
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, &form, [&] {
        if (!form.InSearch())
            return;
        ++ticksDuringWalk;
        if (firstRowsSeen == 0)
            firstRowsSeen = form.fl->model()->rowCount();
        if (folderShown.isEmpty())
            folderShown = form.labDir->text();
    });
    tick.start();
    QElapsedTimer clock;
    clock.start();
    RunSearch(form, m_big);
    const qint64 ms = clock.elapsed();
    // "*.*" lists all 100,000 files, .txt and .mdb alike.
    QCOMPARE(form.fl->model()->rowCount(), 100000);
    // At least two ticks during the walk show the window's event loop kept running.
    QVERIFY2(ticksDuringWalk >= 2, qPrintable(QString::number(ticksDuringWalk)));
    QVERIFY(firstRowsSeen > 0);
    // Rows were shown before the walk ended.
    QVERIFY(firstRowsSeen < 100000);
    // The folder label reads "Search in " followed by a path under the big tree.
    QVERIFY2(folderShown.startsWith("Search in " + m_big), qPrintable(folderShown));
    // Timing is printed for information only; no time limit is checked.
    qInfo("100,000 files: %lld ms, %d timer ticks during the walk, first rows shown: %d", ms,
          ticksDuringWalk, firstRowsSeen);
}

// QTEST_MAIN supplies main, builds the application object and runs all private slots; the moc
// include is needed because the Q_OBJECT class sits in this .cpp file.
QTEST_MAIN(SearchWindowTest)
#include "SearchWindowTest.moc"
