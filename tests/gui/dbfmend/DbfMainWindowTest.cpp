// The DBF program's main window: its options and their record, the split
// spins, settings across a restart, Warning 1, the engine's messages, the
// options put back after a run, stopping, and the result window listing
// the records of a real repair.
#include "apps/dbfmend/DbfMainWindow.h"
#include "apps/dbfmend/DbfResultWindow.h"
#include "frontend/framework/MessageBox.h"
#include "frontend/framework/TextAndPaths.h"
#include "tests/gui/dbfmend/DbfFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>

using namespace dbftest;

namespace {

// One message box as the answer provider saw it: its kind and text. Tests read `g_messages` in
// order, checking either the first entry or `back()`, the most recent.
struct Message {
    TMsgKind kind;
    QString text;
};

// Every message box the window would show, answered by `answer`.
std::vector<Message> g_messages;
// Given the box's text, picks the answer. `init` resets it to null before each test, so every box
// is answered Yes unless a test sets it. `existingOutputRaisesWarning1` answers No only to the
// text that starts "A file named".
std::function<TMsgAnswer(const QString&)> g_answer;

// A stand-in for the engine's first entry: unscrambles the block and hands
// it to the test's function.
std::function<std::int32_t(const jm::EngineArgBlock&)> g_fakeEngine;
// Counts entries into `FakeRepair`. A test that expects the window to stop before the engine, as
// after a refused overwrite, checks that this is still 0.
int g_fakeCalls = 0;

// Copies the bytes into a local block and applies `ScrambleArgBlock` to that copy, so the caller's
// buffer is left as it was. It returns the test's function result. With no function set it returns
// 0, which the window takes as a failed run.
std::int32_t FakeRepair(const void* scrambled) {
    jm::EngineArgBlock block;
    std::memcpy(&block, scrambled, sizeof(block));
    jm::ScrambleArgBlock(&block);
    ++g_fakeCalls;
    return g_fakeEngine ? g_fakeEngine(block) : 0;
}

// Calls the window's callback, stored in the block, with the block's `userData`, as an engine
// would. It returns the window's reply; for `kMsgStopQuery` a nonzero reply means stop (see
// `stopButtonAnswersTheEnginesQuestion`).
std::int32_t Send(const jm::EngineArgBlock& block, std::uint32_t code, const void* data) {
    auto callback = reinterpret_cast<jm::EngineMessageCallback>(block.callback);
    return callback(code, data, block.userData);
}

// An engine whose `Repair` entry is `FakeRepair`. It is the default for `NewWindow`; the tests
// that repair a file for real pass `TDBFEngine()` instead.
TDBFEngine FakeEngine() {
    TDBFEngine engine;
    engine.Repair = &FakeRepair;
    return engine;
}

// Looks a control up by object name among the window's descendants. `qFatal` ends the whole run
// when the name is missing, so a renamed control fails at once instead of dereferencing null.
template <typename T>
T* Child(QWidget& window, const char* name) {
    T* child = window.findChild<T*>(QLatin1String(name));
    if (child == nullptr) qFatal("no control %s", name);
    return child;
}

// Builds one 32-byte field descriptor in the same places `MakeTable` uses: the name at offset 0,
// the type at 11 and the length at 16. The zero-initialised array supplies the name's padding and
// leaves decimals at 0.
std::array<std::uint8_t, 32> Descriptor(const char* name, char type, std::uint8_t length) {
    std::array<std::uint8_t, 32> d{};
    std::memcpy(d.data(), name, std::strlen(name));
    d[11] = static_cast<std::uint8_t>(type);
    d[16] = length;
    return d;
}

// The batch flow's entry points, reached from a test.
class TBatchWindow : public TDbfMainWindow {
public:
    using TDbfMainWindow::TDbfMainWindow;
    using TMainWindow::AddFileToList;
    using TMainWindow::btnRepairFilesClick;
    using TDbfMainWindow::ExportRepairedFile;
};

// Splits the log into lines and looks for an exact whole-line match, so a longer line that merely
// contains `line` does not count.
bool LogHas(QWidget& window, const QString& line) {
    return Child<QPlainTextEdit>(window, "txtRepairLog")->toPlainText().split(u'\n').contains(line);
}

// A small dBASE III table with a memo column and its .DBT next to it.
const std::vector<Field> kTableFields = {
    {"NAME", 'C', 10}, {"PRICE", 'N', 7, 2}, {"SOLD", 'D', 8}, {"OK", 'L', 1}, {"NOTES", 'M', 10}};

// Writes the memo file first, because the table needs its block numbers. "first note" plus two
// 0x1A bytes is 12 bytes, which fills one 512-byte block (block 1), so "second note" gets block 2.
// Returns an empty string if either write fails, which the tests check with `isEmpty`.
QString WriteSampleTable(const QTemporaryDir& dir) {
    std::vector<int> blocks;
    if (!WriteFile(dir.filePath(QStringLiteral("shop.dbt")), MakeDbt({"first note", "second note"}, &blocks)))
        return {};
    const QString path = dir.filePath(QStringLiteral("shop.dbf"));
    // Each value fills its field width exactly, so nothing is padded or cut: 10 (NAME) + 7 (PRICE)
    // + 8 (SOLD) + 1 (OK) + 10 (NOTES) = 36 bytes, one less than the 37-byte record. The third
    // record's memo reference is block 0, which names no text.
    const QByteArray table = MakeTable(kTableFields, {"apple     " + QByteArray("  12.50") + "20240517T" + MemoRef(blocks[0]),
                                                      "pear      " + QByteArray("   3.25") + "20231231F" + MemoRef(blocks[1]),
                                                      "plum      " + QByteArray("   0.99") + "20220101T" + MemoRef(0)},
                                       0x83);
    return WriteFile(path, table) ? path : QString();
}

}  // namespace

// Each test builds a fresh window. The settings folder named by `XDG_CONFIG_HOME` is wiped before
// every test, so saved options never carry over from one test to the next.
class DbfMainWindowTest : public QObject {
    Q_OBJECT

    QString FConfigDir;

    // `FormCreate` has to run before any control is read;
    // `settingsSurviveARestartButTheFormatListDoesNot` shows that it restores what an earlier
    // `FormDestroy` saved. The engine is passed by value into the window.
    std::unique_ptr<TDbfMainWindow> NewWindow(const TDBFEngine& engine = FakeEngine()) {
        auto window = std::make_unique<TDbfMainWindow>(nullptr, engine);
        window->FormCreate({});
        return window;
    }

private slots:
    // Sends every message box to the recorder instead of showing it, answering with `g_answer` or
    // else Yes. The URL opener reports success without opening anything. Both stay in place for
    // the whole run, so a test that swaps the opener must put it back.
    void initTestCase() {
        FConfigDir = qEnvironmentVariable("XDG_CONFIG_HOME");
        TMessageBox::setAnswerProvider([](TMsgKind kind, const QString& text, TMsgButtons) {
            g_messages.push_back({kind, text});
            return g_answer ? g_answer(text) : TMsgAnswer::Yes;
        });
        SetUrlOpener([](const QUrl&) { return true; });
    }

    // Removes and recreates the settings folder so each test starts from default options. The
    // modal runner rejects every dialog at once, so a result window never blocks a test that does
    // not inspect it.
    void init() {
        QDir(FConfigDir).removeRecursively();
        QDir().mkpath(FConfigDir);
        g_messages.clear();
        g_answer = nullptr;
        g_fakeEngine = nullptr;
        g_fakeCalls = 0;
        SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    }

    // Captions are compared with their `&` mnemonics and any trailing blank, exactly as shown. The
    // memo box's caption ends in a space.
    void optionCaptionsAndDefaults() {
        auto window = NewWindow();
        const struct {
            const char* name;
            const char* caption;
            bool checked;
        } boxes[] = {
            {"chkOpenFixed", "Op&en the fixed file when finished", false},
            {"chkRecoverDeleted", "Recover &deleted records", true},
            {"chkRepairDate", "Repair incorrect da&te fields", true},
            {"chkSplitTable", "Split table when there are more than", true},
            {"chkSplitFile", "Split file when it is larger than", false},
            {"chkReadSrcMemoFile", "Read source DBT/FPT file for the memo or binary data fields ", true},
            {"chkIgnoreAllZeroSrcMemoFile", "Ignore source DBT/FPT file filled with all zeros", true},
        };
        for (const auto& box : boxes) {
            QCheckBox* check = Child<QCheckBox>(*window, box.name);
            QCOMPARE(check->text(), QString::fromUtf8(box.caption));
            QVERIFY2(check->isChecked() == box.checked, box.name);
        }
        QCOMPARE(Child<QSpinBox>(*window, "txtMaxFieldCount")->value(), 255);
        QCOMPARE(Child<QSpinBox>(*window, "txtMaxFileSize")->value(), 1024);
        QCOMPARE(Child<QLabel>(*window, "labFields")->text(), QStringLiteral("Fields"));
        QCOMPARE(Child<QLabel>(*window, "labMB")->text(), QStringLiteral("MB"));
        QCOMPARE(Child<QLabel>(*window, "labSrcFormat")->text(), QStringLiteral("Format:"));
        QCOMPARE(Child<QLabel>(*window, "labSrcFileFormatBatch")->text(), QStringLiteral("Source File Format:"));
        QCOMPARE(Child<QLabel>(*window, "labSelSrcFile")->text(), QStringLiteral("Select &DBF file to be repaired:"));
        // Both format lists hold the same nine entries and both start on "Auto Detect". Only the
        // index of the chosen entry reaches the engine; see `optionsRecordFromTheControls`.
        for (const char* name : {"cmbSrcFormat", "cmbSrcFormatBatch"}) {
            QComboBox* combo = Child<QComboBox>(*window, name);
            QStringList items;
            for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
            QCOMPARE(items, (QStringList{"Auto Detect", "dBASE III", "dBASE IV", "dBASE 5", "FoxBase", "FoxPro 2.0",
                                         "FoxPro 2.5", "FoxPro 2.6", "Visual FoxPro"}));
            QCOMPARE(combo->currentIndex(), 0);
        }
        QCOMPARE(window->windowTitle(), QStringLiteral("Zembrix DBF Repair"));
        const struct {
            const char* name;
            const char* hint;
        } hints[] = {
            {"btnRepairTab", "Repair a single DBF file"},
            {"btnBatchRepairTab", "Repair a batch of DBF files"},
            {"txtSrcFile", "Set DBF file to be repaired"},
            {"btnSrcMore", "Browse and select DBF file to be repaired"},
            {"btnSrcSearch", "Search DBF file to be repaired on local computer"},
            {"txtDstFile", "Set fixed DBF file name"},
            {"btnDstMore", "Browse and select fixed DBF file"},
            {"btnAddFiles", "Add one or multiple DBF files to list"},
            {"btnSearchFiles", "Search and add one or multiple DBF files to list"},
            {"btnRemoveFiles", "Remove selected files from list"},
            {"btnRemoveAll", "Remove all files in list"},
        };
        for (const auto& h : hints) QCOMPARE(Child<QWidget>(*window, h.name)->toolTip(), QString::fromUtf8(h.hint));
        // The filter string alternates description and pattern, separated by `|`. Both file
        // dialogs must end up with the same converted list.
        const QStringList filters = FilterToNameFilters(QStringLiteral("DBF files (*.dbf)|*.dbf|All files (*.*)|*.*"));
        QCOMPARE(Child<QFileDialog>(*window, "OpenDialog")->nameFilters(), filters);
        QCOMPARE(Child<QFileDialog>(*window, "SaveDialog")->nameFilters(), filters);

        // The search window opened from the source box speaks of DBF files.
        QTest::mouseClick(Child<QPushButton>(*window, "btnSrcSearch"), Qt::LeftButton);
        // The search window's banner is found as a descendant of the main window after the click.
        // Its text keeps a trailing space.
        QCOMPARE(Child<QLabel>(*window, "labBanner")->text(),
                 QStringLiteral("Search for DBF database files to be repaired "));
    }

    // Each spin box is enabled only while its check box is ticked. Disabling a spin box keeps its
    // value: 40 stays 40 after the split-table box is cleared.
    void splitSpinsAreEnabledOnlyWithTheirBoxes() {
        auto window = NewWindow();
        QCheckBox* splitTable = Child<QCheckBox>(*window, "chkSplitTable");
        QSpinBox* fieldCount = Child<QSpinBox>(*window, "txtMaxFieldCount");
        QCheckBox* splitFile = Child<QCheckBox>(*window, "chkSplitFile");
        QSpinBox* fileSize = Child<QSpinBox>(*window, "txtMaxFileSize");
        QVERIFY(fieldCount->isEnabled());
        QVERIFY(!fileSize->isEnabled());
        fieldCount->setValue(40);
        splitTable->click();
        QVERIFY(!fieldCount->isEnabled());
        QCOMPARE(fieldCount->value(), 40);
        splitFile->click();
        QVERIFY(fileSize->isEnabled());
        splitTable->click();
        QVERIFY(fieldCount->isEnabled());
        splitFile->click();
        QVERIFY(!fileSize->isEnabled());
    }

    // Every flag takes four bytes, 0xFF each when set and 0 when clear. The field count is 16-bit
    // little-endian: 300 = 0x012C, stored as 2C 01. The file size is 32-bit: 4466 = 0x1172, stored
    // as 72 11 00 00. The format is the single byte 8, the combo's index. The offsets are 0, 4, 8,
    // 12, 14, 18, 22, 23 and 27, giving 31 bytes in all.
    void optionsRecordFromTheControls() {
        auto window = NewWindow();
        Child<QCheckBox>(*window, "chkRecoverDeleted")->setChecked(false);
        Child<QCheckBox>(*window, "chkSplitTable")->setChecked(false);  // value still passed
        Child<QSpinBox>(*window, "txtMaxFieldCount")->setValue(300);
        Child<QCheckBox>(*window, "chkSplitFile")->setChecked(true);
        Child<QSpinBox>(*window, "txtMaxFileSize")->setValue(4466);
        Child<QComboBox>(*window, "cmbSrcFormat")->setCurrentIndex(8);
        Child<QCheckBox>(*window, "chkIgnoreAllZeroSrcMemoFile")->setChecked(false);
        std::uint8_t record[dbf::kOptionsRecordSize];
        // Filling the buffer with 0x55 first means any byte the window fails to write shows up as
        // 0x55 against the expected record.
        std::memset(record, 0x55, sizeof(record));
        window->GetRepairOptionsStruct(record);
        const std::uint8_t expected[dbf::kOptionsRecordSize] = {
            0x00, 0x00, 0x00, 0x00,  // recover deleted
            0xFF, 0xFF, 0xFF, 0xFF,  // repair dates
            0x00, 0x00, 0x00, 0x00,  // split table
            0x2C, 0x01,              // 300 fields
            0xFF, 0xFF, 0xFF, 0xFF,  // split file
            0x72, 0x11, 0x00, 0x00,  // 4466 MB
            0x08,                    // Visual FoxPro
            0xFF, 0xFF, 0xFF, 0xFF,  // read memo file
            0x00, 0x00, 0x00, 0x00,  // ignore all-zero memo file
        };
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(record), sizeof(record)),
                 QByteArray(reinterpret_cast<const char*>(expected), sizeof(expected)));

        // 65536 fields does not fit the 16-bit slot: the largest that does.
        Child<QSpinBox>(*window, "txtMaxFieldCount")->setValue(65536);
        // 65535 is the largest 16-bit value, stored little-endian as FF FF.
        window->GetRepairOptionsStruct(record);
        QCOMPARE(record[12], std::uint8_t{0xFF});
        QCOMPARE(record[13], std::uint8_t{0xFF});
    }

    // The first window saves its options through `FormDestroy`. The second window reads them back
    // from the same settings folder, because `init` runs only once per test. The restored boxes
    // also set their spin boxes' enabled state, while both format lists go back to "Auto Detect".
    void settingsSurviveARestartButTheFormatListDoesNot() {
        {
            auto window = NewWindow();
            Child<QCheckBox>(*window, "chkOpenFixed")->setChecked(true);
            Child<QCheckBox>(*window, "chkRecoverDeleted")->setChecked(false);
            Child<QCheckBox>(*window, "chkRepairDate")->setChecked(false);
            Child<QCheckBox>(*window, "chkSplitTable")->setChecked(false);
            Child<QSpinBox>(*window, "txtMaxFieldCount")->setValue(12);
            Child<QCheckBox>(*window, "chkSplitFile")->setChecked(true);
            Child<QSpinBox>(*window, "txtMaxFileSize")->setValue(3);
            Child<QCheckBox>(*window, "chkReadSrcMemoFile")->setChecked(false);
            Child<QCheckBox>(*window, "chkIgnoreAllZeroSrcMemoFile")->setChecked(false);
            Child<QComboBox>(*window, "cmbSrcFormat")->setCurrentIndex(4);
            Child<QComboBox>(*window, "cmbSrcFormatBatch")->setCurrentIndex(2);
            window->FormDestroy();
        }
        auto window = NewWindow();
        QVERIFY(Child<QCheckBox>(*window, "chkOpenFixed")->isChecked());
        QVERIFY(!Child<QCheckBox>(*window, "chkRecoverDeleted")->isChecked());
        QVERIFY(!Child<QCheckBox>(*window, "chkRepairDate")->isChecked());
        QVERIFY(!Child<QCheckBox>(*window, "chkSplitTable")->isChecked());
        QCOMPARE(Child<QSpinBox>(*window, "txtMaxFieldCount")->value(), 12);
        QVERIFY(!Child<QSpinBox>(*window, "txtMaxFieldCount")->isEnabled());
        QVERIFY(Child<QCheckBox>(*window, "chkSplitFile")->isChecked());
        QCOMPARE(Child<QSpinBox>(*window, "txtMaxFileSize")->value(), 3);
        QVERIFY(Child<QSpinBox>(*window, "txtMaxFileSize")->isEnabled());
        QVERIFY(!Child<QCheckBox>(*window, "chkReadSrcMemoFile")->isChecked());
        QVERIFY(!Child<QCheckBox>(*window, "chkIgnoreAllZeroSrcMemoFile")->isChecked());
        QCOMPARE(Child<QComboBox>(*window, "cmbSrcFormat")->currentIndex(), 0);
        QCOMPARE(Child<QComboBox>(*window, "cmbSrcFormatBatch")->currentIndex(), 0);
    }

    // "_fixed" goes before the last dot of the file name only. A dot in a folder name is ignored,
    // and a name with no dot simply gets the suffix at the end.
    void defaultOutputName_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        QTest::newRow("extension kept") << QStringLiteral("/data/Orders.DBF") << QStringLiteral("/data/Orders_fixed.DBF");
        QTest::newRow("last dot only") << QStringLiteral("/d/a.b.dbf") << QStringLiteral("/d/a.b_fixed.dbf");
        QTest::newRow("no extension, dotted folder") << QStringLiteral("/d.x/table") << QStringLiteral("/d.x/table_fixed");
    }
    void defaultOutputName() {
        QFETCH(QString, source);
        QFETCH(QString, output);
        auto window = NewWindow();
        // Setting the source text is enough: the destination box fills in at once, with no button
        // press.
        Child<QLineEdit>(*window, "txtSrcFile")->setText(source);
        QCOMPARE(Child<QLineEdit>(*window, "txtDstFile")->text(), output);
    }

    // The settings block is found by its heading because the log lines before it vary. A cleared
    // split option is logged as a plain "No". A set one adds its value, for example "Yes (64 MB)".
    void settingsBlockOfTheLog() {
        auto window = NewWindow();
        Child<QCheckBox>(*window, "chkSplitTable")->setChecked(false);
        Child<QCheckBox>(*window, "chkSplitFile")->setChecked(true);
        Child<QSpinBox>(*window, "txtMaxFileSize")->setValue(64);
        Child<QLineEdit>(*window, "txtTempDir")->setText(QStringLiteral("/var/tmp"));
        QStringList full;
        window->BuildFullLog(full);
        const qsizetype at = full.indexOf(QStringLiteral("Setting Information:"));
        QVERIFY(at >= 0);
        const QStringList expected = {
            QStringLiteral("Setting Information:"),
            QStringLiteral("Open the fixed file when finished: No"),
            QStringLiteral("Recover deleted records: Yes"),
            QStringLiteral("Repair incorrect date fields: Yes"),
            QStringLiteral("Split table when there are more than: No"),
            QStringLiteral("Split file when it is larger than: Yes (64 MB)"),
            QStringLiteral("Read source DBT/FPT file for the memo or binary data fields: Yes"),
            QStringLiteral("Ignore source DBT/FPT file filled with all zeros: Yes"),
            QStringLiteral("Format: Auto Detect"),
            QStringLiteral("Directory for temporary files: /var/tmp"),
            kLogSeparator,
            QStringLiteral("End of Setting Information"),
            kLogSeparator,
        };
        QCOMPARE(full.mid(at, expected.size()), expected);
    }

    // Answering No to the overwrite question stops before the engine is entered (`g_fakeCalls`
    // stays 0). The log then names the source by file name only, and no record reader is left
    // behind.
    void existingOutputRaisesWarning1() {
        QTemporaryDir dir;
        const QString source = WriteSampleTable(dir);
        QVERIFY(!source.isEmpty());
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("shop_fixed.dbf")), "old"));
        auto window = NewWindow();
        Child<QLineEdit>(*window, "txtSrcFile")->setText(source);
        QCOMPARE(Child<QLineEdit>(*window, "txtDstFile")->text(), dir.filePath(QStringLiteral("shop_fixed.dbf")));
        g_answer = [](const QString& text) { return text.startsWith(u"A file named") ? TMsgAnswer::No : TMsgAnswer::Yes; };
        Child<QPushButton>(*window, "btnRepair")->click();
        QCOMPARE(g_messages.size(), std::size_t{1});
        QCOMPARE(g_messages[0].text, QStringLiteral("A file named 'shop_fixed.dbf' already exists. Overwrite it?"));
        QCOMPARE(g_fakeCalls, 0);
        QVERIFY(LogHas(*window, QStringLiteral("Abort repairing file 'shop.dbf'.")));
        QVERIFY(window->RecordReader() == nullptr);
    }

    // The options record is taken once, at the start of the run. Byte 14 is the first byte of the
    // split-file flag and byte 18 the low byte of the file size, 20. Changes the user makes during
    // the run are undone afterwards. The same run feeds every message kind through the window's
    // callback.
    void engineMessagesAndSplitOptionsPutBackAfterTheRun() {
        QTemporaryDir dir;
        const QString source = WriteSampleTable(dir);
        auto window = NewWindow();
        QCheckBox* splitFile = Child<QCheckBox>(*window, "chkSplitFile");
        QSpinBox* fileSize = Child<QSpinBox>(*window, "txtMaxFileSize");
        splitFile->setChecked(true);
        fileSize->setValue(20);
        Child<QLineEdit>(*window, "txtSrcFile")->setText(source);

        QByteArray received;
        QString receivedSource;
        TDbfRecordReader* readerDuringRun = nullptr;
        g_fakeEngine = [&](const jm::EngineArgBlock& block) {
            received = QByteArray(reinterpret_cast<const char*>(block.options), dbf::kOptionsRecordSize);
            // The source path arrives as a zero-terminated UTF-16 string, which `fromUtf16` reads
            // up to its terminator.
            receivedSource = QString::fromUtf16(reinterpret_cast<const char16_t*>(block.sourcePath));
            // The user changes the options while the engine runs.
            splitFile->setChecked(false);
            fileSize->setValue(99);
            const std::uint8_t percent = 40;
            // Progress is sent as a pointer to a single byte holding the percentage.
            Send(block, dbf::kMsgProgress, &percent);
            // A log line of just "-" comes out as a `kLogSeparator` line, checked below.
            Send(block, dbf::kMsgLogLine, u"-");
            Send(block, dbf::kMsgLogLine, u"Table header rebuilt.");
            // A framed text is written between two separator lines.
            Send(block, dbf::kMsgFramedLog, u"Framed text");
            Send(block, dbf::kMsgInfoBox, u"A notice");
            const auto name = Descriptor("NAME", 'C', 10);
            const auto price = Descriptor("PRICE", 'N', 7);
            Send(block, dbf::kMsgFieldDescriptor, name.data());
            Send(block, dbf::kMsgFieldDescriptor, price.data());
            std::uint8_t info[dbf::kRecordInfoSize];
            dbf::EncodeRecordInfo({161, 0}, info);
            Send(block, dbf::kMsgRecordInfo, info);
            // 1600 is not one of the window's codes; the window must ignore it and log nothing.
            Send(block, 1600, u"unknown code");
            readerDuringRun = window->RecordReader();
            // A return of 1 is taken as success, which is why the result window opens even though
            // no records were listed.
            return 1;
        };
        TDbfResultWindow* shown = nullptr;
        int shownRows = -1, shownColumns = -1;
        // Records the result window's table size while it is open, since the window is rejected
        // and gone once this returns.
        SetModalRunner([&](QDialog& dialog) {
            shown = qobject_cast<TDbfResultWindow*>(&dialog);
            if (shown) {
                auto* list = shown->findChild<QTableView*>(QStringLiteral("ReportList"));
                shownRows = list->model()->rowCount();
                shownColumns = list->model()->columnCount();
            }
            return int(QDialog::Rejected);
        });
        Child<QPushButton>(*window, "btnRepair")->click();

        QCOMPARE(g_fakeCalls, 1);
        QCOMPARE(receivedSource, source);
        // The engine got the options as they were at the start.
        QCOMPARE(static_cast<std::uint8_t>(received[14]), std::uint8_t{0xFF});
        QCOMPARE(static_cast<std::uint8_t>(received[18]), std::uint8_t{20});
        // ... and the window has them back.
        QVERIFY(splitFile->isChecked());
        QCOMPARE(fileSize->value(), 20);
        QVERIFY(fileSize->isEnabled());

        const QStringList log = Child<QPlainTextEdit>(*window, "txtRepairLog")->toPlainText().split(u'\n');
        const qsizetype at = log.indexOf(QStringLiteral("Table header rebuilt."));
        QVERIFY(at > 0);
        QCOMPARE(log[at - 1], kLogSeparator);
        QCOMPARE(log.mid(at + 1, 3), (QStringList{kLogSeparator, QStringLiteral("Framed text"), kLogSeparator}));
        QVERIFY(!log.contains(QStringLiteral("unknown code")));
        QVERIFY(log.contains(QStringLiteral("0 records of file 'shop.dbf' have been recovered.")));
        QCOMPARE(g_messages.size(), std::size_t{1});
        QCOMPARE(g_messages[0].kind, TMsgKind::Information);
        QCOMPARE(g_messages[0].text, QStringLiteral("A notice"));

        // A success with no records still shows the window: the two fields'
        // columns after "Record No.", no rows.
        QVERIFY(readerDuringRun != nullptr);
        QVERIFY(shown != nullptr);
        // Three columns: "Record No." followed by the two fields the engine described, NAME and
        // PRICE.
        QCOMPARE(shownColumns, 3);
        QCOMPARE(shownRows, 0);
        QVERIFY(window->RecordReader() == nullptr);
    }

    // With "Open the fixed file" ticked, a successful run hands the output's URL to the opener.
    // When the opener returns false, the window shows an Error box naming the full output path.
    void outputThatCannotBeOpenedIsReported() {
        QTemporaryDir dir;
        const QString source = WriteSampleTable(dir);
        auto window = NewWindow();
        Child<QCheckBox>(*window, "chkOpenFixed")->setChecked(true);
        Child<QLineEdit>(*window, "txtSrcFile")->setText(source);
        g_fakeEngine = [](const jm::EngineArgBlock&) { return 1; };
        QUrl opened;
        SetUrlOpener([&](const QUrl& url) {
            opened = url;
            return false;
        });
        Child<QPushButton>(*window, "btnRepair")->click();
        // Puts back the always-succeeding opener, because `init` does not reset it and later tests
        // would otherwise see failures.
        SetUrlOpener([](const QUrl&) { return true; });
        const QString output = dir.filePath(QStringLiteral("shop_fixed.dbf"));
        QCOMPARE(opened.toLocalFile(), output);
        QCOMPARE(g_messages.back().kind, TMsgKind::Error);
        QCOMPARE(g_messages.back().text, QStringLiteral("Cannot open the fixed database '%1'!").arg(output));
    }

    // The engine asks whether to stop after every progress message. The click at 30% turns the
    // window's answer to yes. Asking at 0 through 30 makes 31 questions, after which the engine
    // returns 0 and the window reports that the user aborted.
    void stopButtonAnswersTheEnginesQuestion() {
        QTemporaryDir dir;
        const QString source = WriteSampleTable(dir);
        auto window = NewWindow();
        Child<QLineEdit>(*window, "txtSrcFile")->setText(source);
        QPushButton* button = Child<QPushButton>(*window, "btnRepair");
        int questions = 0;
        QString captionWhileRunning;
        g_fakeEngine = [&](const jm::EngineArgBlock& block) {
            for (std::uint8_t percent = 0; percent < 100; ++percent) {
                Send(block, dbf::kMsgProgress, &percent);
                if (percent == 30) {
                    captionWhileRunning = button->text();
                    button->click();  // the user presses Stop
                }
                ++questions;
                // A nonzero reply means stop; returning 0 reports the run as failed.
                if (Send(block, dbf::kMsgStopQuery, nullptr) != 0) return 0;
            }
            return 1;
        };
        button->click();
        QCOMPARE(captionWhileRunning, QStringLiteral("&Stop Repair"));
        QCOMPARE(questions, 31);
        QCOMPARE(g_fakeCalls, 1);
        QCOMPARE(g_messages.back().text, QStringLiteral("User aborts the repair process."));
        QCOMPARE(button->text(), QStringLiteral("&Start Repair"));
    }

    void batchUsesItsOwnFormatListAndAReaderPerFile() {
        QTemporaryDir dir;
        const QString first = WriteSampleTable(dir);
        const QString second = dir.filePath(QStringLiteral("other.dbf"));
        QVERIFY(QFile::copy(first, second));
        // `TBatchWindow` exposes the batch members as public so the test can add files and start
        // the batch directly.
        TBatchWindow window(nullptr, FakeEngine());
        window.FormCreate({});
        Child<QComboBox>(window, "cmbSrcFormat")->setCurrentIndex(1);
        Child<QComboBox>(window, "cmbSrcFormatBatch")->setCurrentIndex(6);
        window.AddFileToList(first);
        window.AddFileToList(second);
        std::vector<int> formats;
        std::vector<TDbfRecordReader*> readers;
        g_fakeEngine = [&](const jm::EngineArgBlock& block) {
            // The batch run sends the batch tab's format (index 6) for every file, whatever the
            // Repair tab's list says.
            formats.push_back(reinterpret_cast<const std::uint8_t*>(block.options)[dbf::kOptSourceFormat]);
            readers.push_back(window.RecordReader());
            return 1;
        };
        window.btnRepairFilesClick();
        QCOMPARE(formats, (std::vector<int>{6, 6}));
        QCOMPARE(readers.size(), std::size_t{2});
        QVERIFY(readers[0] != nullptr && readers[1] != nullptr);
        // Each file got a reader of its own while it was repaired, and none is left once the batch
        // ends.
        QVERIFY(window.RecordReader() == nullptr);
        // The single-file flow still takes the Repair tab's list.
        std::uint8_t record[dbf::kOptionsRecordSize];
        window.GetRepairOptionsStruct(record);
        QCOMPARE(int(record[dbf::kOptSourceFormat]), 1);
    }

    void realRepairListsTheRecords_data() {
        QTest::addColumn<bool>("readMemo");
        QTest::newRow("memo file read") << true;
        QTest::newRow("memo file not read") << false;
    }
    void realRepairListsTheRecords() {
        QFETCH(bool, readMemo);
        QTemporaryDir dir;
        const QString source = WriteSampleTable(dir);
        QVERIFY(!source.isEmpty());
        // `TDBFEngine()` replaces `FakeEngine`, so the repair really runs on the sample table and
        // writes shop_fixed.dbf.
        auto window = NewWindow(TDBFEngine());
        Child<QCheckBox>(*window, "chkReadSrcMemoFile")->setChecked(readMemo);
        Child<QLineEdit>(*window, "txtSrcFile")->setText(source);

        QString title, label;
        QStringList headers;
        QList<QStringList> rows;
        bool memoOpen = false;
        QString untrimmedName;
        int priceAlignment = 0;
        double nameRoom = 0;
        SetModalRunner([&](QDialog& dialog) {
            auto* form = qobject_cast<TDbfResultWindow*>(&dialog);
            if (!form) return int(QDialog::Rejected);
            title = form->windowTitle();
            label = form->findChild<QLabel*>(QStringLiteral("labMsg"))->text();
            // Read while the window is still open: the reader has the memo file open exactly when
            // "Read source DBT/FPT" was ticked.
            memoOpen = form->RecordReader()->HasMemoFile();
            auto* list = form->findChild<QTableView*>(QStringLiteral("ReportList"));
            QAbstractItemModel* model = list->model();
            for (int c = 0; c < model->columnCount(); ++c) headers << model->headerData(c, Qt::Horizontal).toString();
            for (int r = 0; r < model->rowCount(); ++r) {
                QStringList row;
                // Cells are trimmed here. `untrimmedName` below checks that the window already
                // strips the padding blanks.
                for (int c = 0; c < model->columnCount(); ++c) row << form->ReportListData(r, c).trimmed();
                rows << row;
            }
            // Texts without the blanks that pad them; numbers to the right;
            // NAME (10 characters wide) has room for 10 characters although
            // its first values are shorter.
            untrimmedName = form->ReportListData(0, 1);
            priceAlignment = model->data(model->index(0, 2), Qt::TextAlignmentRole).toInt();
            // The column width divided by the width of one '0' gives the room in characters. It
            // must be at least 10, NAME's field length, even though "apple" and "plum" are
            // shorter.
            nameRoom = double(list->columnWidth(1)) / list->fontMetrics().horizontalAdvance(QLatin1Char('0'));
            return int(QDialog::Rejected);
        });
        Child<QPushButton>(*window, "btnRepair")->click();

        // If the output is missing, the failure shows the last message box's text as the likely
        // reason.
        QVERIFY2(QFileInfo::exists(dir.filePath(QStringLiteral("shop_fixed.dbf"))), qPrintable(g_messages.empty() ? QString() : g_messages.back().text));
        QCOMPARE(title, QStringLiteral("Successful!"));
        // The label is rich text: `<BR>` breaks the line and `<B>` makes the second sentence bold.
        QCOMPARE(label, QStringLiteral("3 records of file 'shop.dbf' have been recovered."
                                       "<BR><BR><B>Below are the recoverable records in the database:</B>"));
        QCOMPARE(headers, (QStringList{"Record No.", "NAME", "PRICE", "SOLD", "OK", "NOTES"}));
        QCOMPARE(memoOpen, readMemo);
        QCOMPARE(rows.size(), 3);
        // Dates and logicals as the Access program's preview shows them.
        QCOMPARE(rows[0].mid(0, 5), (QStringList{"1", "apple", "12.50", "5/17/2024", "True"}));
        QCOMPARE(rows[1].mid(0, 5), (QStringList{"2", "pear", "3.25", "12/31/2023", "False"}));
        QCOMPARE(rows[2].mid(0, 2), (QStringList{"3", "plum"}));
        QCOMPARE(untrimmedName, QStringLiteral("apple"));
        QVERIFY(priceAlignment & Qt::AlignRight);
        QVERIFY2(nameRoom >= 10, qPrintable(QString::number(nameRoom)));
        // With the memo file not read, the NOTES column is empty even though the record holds
        // block number 1.
        QCOMPARE(rows[0][5], readMemo ? QStringLiteral("first note") : QString());
        QCOMPARE(rows[1][5], readMemo ? QStringLiteral("second note") : QString());
        // The reader and its files are gone once the window has closed.
        QVERIFY(window->RecordReader() == nullptr);
        QVERIFY(LogHas(*window, QStringLiteral("3 records of file 'shop.dbf' have been recovered.")));
    }

    // A repair that splits the table into several: the export (the result
    // window's and the batch tab's) holds every one of them.
    void exportOfASplitRepairHoldsEveryTable() {
        QTemporaryDir dir;
        const QString source = WriteSampleTable(dir);
        QVERIFY(!source.isEmpty());
        TBatchWindow window(nullptr, TDBFEngine());
        window.FormCreate({});
        // A limit of two fields per table splits the five fields into three tables, so
        // shop_fixed_3.dbf must exist. Each table holds all three records, which gives the 9
        // exported rows.
        Child<QCheckBox>(window, "chkSplitTable")->setChecked(true);
        Child<QSpinBox>(window, "txtMaxFieldCount")->setValue(2);
        Child<QLineEdit>(window, "txtSrcFile")->setText(source);
        Child<QPushButton>(window, "btnRepair")->click();
        const QString output = dir.filePath(QStringLiteral("shop_fixed.dbf"));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("shop_fixed_3.dbf"))));

        const QString csv = dir.filePath(QStringLiteral("shop_csv"));
        const jm::ExportSummary summary =
            window.ExportRepairedFile(output, jm::ExportFormat::Csv, csv, [](const jm::ExportProgress&) { return true; });
        QCOMPARE(summary.tables, std::size_t{3});
        QCOMPARE(summary.rows, std::uint64_t{9});
        QCOMPARE(QDir(csv).entryList(QDir::Files, QDir::Name),
                 (QStringList{"schema.json", "shop_fixed.csv", "shop_fixed_2.csv", "shop_fixed_3.csv"}));
    }
};

// The temporary folder lives until `main` returns, covering the whole run. Its "config" subfolder
// is not created here; `init` creates it before each test.
int main(int argc, char** argv) {
    // Settings go to a folder of the test's own, before anything reads them.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication app(argc, argv);
    DbfMainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DbfMainWindowTest.moc"
