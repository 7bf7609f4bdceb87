// The framework window driven through a scripted product: tabs, file boxes,
// command line, the single-file flow with its checks and warnings, the worker
// thread and its stop, settings across two starts, saving the log.
#include "FakeProduct.h"
#include "ModalScript.h"

#include "frontend/framework/SaveLogDialog.h"
#include "frontend/search/FileSearch.h"
#include "frontend/search/SearchWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QSettings>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Separator line compared exactly against lines of the window's log and of the saved log file, so
// the separator the window writes and this text must stay identical.
const QString kSep = QStringLiteral("--------------------------------------------------------");

// Puts every field of the shared fake engine script back to the starting state. It is called from
// init() because the script is global and tests such as the stop tests or the failure test change
// waitForStop, result or sendForeignCodes. By default the engine sends four progress steps without
// delay and result 1, which the success test expects to end as a recovered file.
void ResetScript() {
    fake::EngineScript& s = fake::Script();
    s.progressSteps = 4;
    s.stepSleepMs = 0;
    s.waitForStop = false;
    s.result = 1;
    s.sendForeignCodes = false;
    // Reset to -1 so that the check against the buffer size only passes if the run itself wrote
    // the value.
    s.optionsSeenAtEnd = -1;
    s.stopQuestions = 0;
    s.progressWhileWaiting = false;
    s.ranOnUiThread = false;
    s.burstLines = 0;
    s.burstSent = false;
}

// Returns the file that the native QSettings store for the product's name uses. Because
// initTestCase points XDG_CONFIG_HOME at a temporary folder before any QSettings exists, on
// platforms where that variable decides the location the file lies in that folder.
QString StorePath() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, fake::kStoreName, fake::kStoreName).fileName();
}

// A settings store that keeps the after-show update check quiet.
void WriteQuietStore() {
    // The store is deleted first, so a value that an earlier test saved at close, such as
    // Misc/OpenFixed, cannot reach the next test.
    QFile::remove(StorePath());
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, fake::kStoreName, fake::kStoreName);
    // Stored as the string "0", the same form in which the settings test later reads
    // Misc/AutoUpdate back.
    store.setValue(QStringLiteral("Misc/AutoUpdate"), QStringLiteral("0"));
}

// Builds a form and runs FormCreate with the given command-line arguments. FormCreate's result
// (whether the program keeps running, as the commandLine rows show) is passed back through
// keepRunning when that pointer is non-null. The unique_ptr destroys the form at the end of each
// test.
std::unique_ptr<fake::Form> MakeForm(const QStringList& arguments = {}, bool* keepRunning = nullptr) {
    auto form = std::make_unique<fake::Form>();
    const bool keep = form->FormCreate(arguments);
    if (keepRunning) *keepRunning = keep;
    return form;
}

// Replaces every {dir} placeholder with the test's temporary folder. This lets data rows be
// written before the folder exists: "{dir}/shop.mdb" becomes "<temporary folder>/shop.mdb".
QString Fill(QString text, const QTemporaryDir& dir) {
    return text.replace(QStringLiteral("{dir}"), dir.path());
}

// Creates the file, or truncates an existing one, and resizes it to size bytes. QVERIFY inside
// this void helper returns only from the helper, so a failure is recorded but the calling test
// goes on.
void MakeFile(const QString& path, qint64 size) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size));
}

}  // namespace

// QtTest runs each private slot as one test, with init() before and cleanup() after each test.
// Every test drives a fresh form through the shared fake engine script and the ModalScript, which
// records the message boxes, dialogs and opened URLs that the usage below reads back.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // Lives for the whole test case; its path is used as XDG_CONFIG_HOME.
    QTemporaryDir FConfig;
    // Recreated in init() for every test, so each test starts with a folder that holds only
    // shop.mdb. It is held in a unique_ptr so cleanup() can delete it early.
    std::unique_ptr<QTemporaryDir> FDir;
    QString FSrc;  // {dir}/shop.mdb, 12345 bytes
    QString FDst;  // {dir}/shop_fixed.mdb

private slots:
    // Runs once, before the first test and before any form or QSettings is created.
    void initTestCase() {
        // Before any QSettings exists: never touch the user's real settings.
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
        // The expected texts depend on English number formatting, for example "12,345 bytes" in
        // the success log and "40% completed".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void init() {
        ResetScript();
        WriteQuietStore();
        // A new temporary folder for each test, so outputs, created folders and logs of one test
        // never exist in another.
        FDir = std::make_unique<QTemporaryDir>();
        FSrc = FDir->filePath(QStringLiteral("shop.mdb"));
        FDst = FDir->filePath(QStringLiteral("shop_fixed.mdb"));
        // Exactly 12345 bytes, so the log line "File size: 12,345 bytes" can be compared
        // literally.
        MakeFile(FSrc, 12345);
    }
    // Deleting the QTemporaryDir removes the folder with everything the test wrote into it.
    void cleanup() { FDir.reset(); }

    // The main tab indices follow from the recorded sequence at the end: Repair 1, Batch Repair 2,
    // Options 3, About 4.
    void tabsShowTheirPanelsAndTheDownSubTab() {
        auto form = MakeForm();
        form->btnOptionsTab->click();
        // Options is main tab 3.
        QCOMPARE(form->GetActiveMainTabIndex(), 3);
        QVERIFY(!form->palOptionsTab->isHidden());
        QVERIFY(form->palRepairTab->isHidden());
        QVERIFY(!form->palOptionsSubTab->isHidden());
        QVERIFY(form->palAdvOptionsSubTab->isHidden());

        // The advanced options sub-tab is sub-tab 2.
        form->btnAdvOptionsSubTab->click();
        QCOMPARE(form->GetActiveSubTabIndex(), 2);
        QVERIFY(form->palOptionsSubTab->isHidden());
        QVERIFY(!form->palAdvOptionsSubTab->isHidden());

        // Leaving and coming back shows the sub-tab whose button is down.
        form->btnBatchRepairTab->click();
        // Batch Repair shows its own panel and hides the options panel.
        QVERIFY(!form->palBatchRepairTab->isHidden());
        QVERIFY(form->palOptionsTab->isHidden());
        form->btnOptionsTab->click();
        // Coming back to Options shows the sub-tab whose button is still down, not the first one.
        QVERIFY(!form->palAdvOptionsSubTab->isHidden());
        QVERIFY(form->palOptionsSubTab->isHidden());
        QVERIFY(form->btnAdvOptionsSubTab->isChecked());

        // About hides the footer with the Help button; the others show it.
        form->btnAboutTab->click();
        QVERIFY(!form->palAboutTab->isHidden());
        QVERIFY(form->palFooter->isHidden());
        form->btnRepairTab->click();
        QVERIFY(!form->palFooter->isHidden());
        QVERIFY(form->btnRepairTab->isChecked());

        // Every shown main tab in click order: Options 3, Batch Repair 2, Options 3, About 4,
        // Repair 1.
        QCOMPARE(form->mainTabsSeen, (std::vector<int>{3, 2, 3, 4, 1}));
        // Sub-tabs seen: 1 on the first visit to Options, 2 after the advanced click, and 2 again
        // when Options is shown once more.
        QCOMPARE(form->subTabsSeen, (std::vector<int>{1, 2, 2}));
    }

    // The proposal inserts "_fixed" before the extension of the source, on every source edit, and
    // overwrites whatever the output box holds.
    void sourceBoxProposesTheOutputOnEveryEdit() {
        auto form = MakeForm();
        form->txtSrcFile->setText(QStringLiteral("/data/a.mdb"));
        // "/data/a.mdb" becomes "/data/a_fixed.mdb".
        QCOMPARE(form->txtDstFile->text(), QStringLiteral("/data/a_fixed.mdb"));
        // A hand-typed output is replaced as well at the next source edit.
        form->txtDstFile->setText(QStringLiteral("/elsewhere/mine.mdb"));
        QTest::keyClicks(form->txtSrcFile, QStringLiteral("x"));
        // The typed "x" makes the source "/data/a.mdbx", whose proposal is "/data/a_fixed.mdbx".
        QCOMPARE(form->txtDstFile->text(), QStringLiteral("/data/a_fixed.mdbx"));
        // Emptying the source leaves the output alone.
        form->txtSrcFile->clear();
        QCOMPARE(form->txtDstFile->text(), QStringLiteral("/data/a_fixed.mdbx"));
        // A drop takes the first file.
        form->txtSrcFileDropFile({QStringLiteral("/d/one.mdb"), QStringLiteral("/d/two.mdb")});
        QCOMPARE(form->txtSrcFile->text(), QStringLiteral("/d/one.mdb"));
        QCOMPARE(form->txtDstFile->text(), QStringLiteral("/d/one_fixed.mdb"));
    }

    // Each row gives the arguments, the message box texts expected, how many runs start, whether
    // the output gets opened, and FormCreate's result. The rows show that switches are matched in
    // either case, in any position, with '/' or '-', and that only the first file is taken.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("runs");
        QTest::addColumn<bool>("opensOutput");
        QTest::addColumn<bool>("keepRunning");
        const QString src = QStringLiteral("{dir}/shop.mdb");
        // /E makes FormCreate return false, meaning the program does not keep running after the
        // run.
        QTest::newRow("file /O /E") << QStringList{src, "/O", "/E"} << QStringList{} << 1 << true << false;
        QTest::newRow("lower-case switch first") << QStringList{"/e", src} << QStringList{} << 1 << false << false;
        QTest::newRow("dash switch") << QStringList{"-o", src} << QStringList{} << 1 << true << true;
        QTest::newRow("first file wins") << QStringList{src, "{dir}/other.mdb"} << QStringList{} << 1 << false << true;
        // With no file argument the window still tries to open a file and reports an empty name.
        QTest::newRow("only switches") << QStringList{"/O", "/E"} << QStringList{"Cannot open file ''!"} << 0 << false << false;
        QTest::newRow("missing file, /E")
            << QStringList{"{dir}/missing.mdb", "/E"} << QStringList{"Cannot open file '{dir}/missing.mdb'!"} << 0 << false << false;
        QTest::newRow("missing file")
            << QStringList{"{dir}/missing.mdb"} << QStringList{"Cannot open file '{dir}/missing.mdb'!"} << 0 << false << true;
    }
    // Fills the placeholders, creates the form with the arguments, then checks the messages, runs,
    // opened output and FormCreate's result against the row.
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, messages);
        QFETCH(int, runs);
        QFETCH(bool, opensOutput);
        QFETCH(bool, keepRunning);
        // The arguments and expected messages get the same temporary folder path, so paths in the
        // texts match exactly.
        for (QString& a : arguments) a = Fill(a, *FDir);
        for (QString& m : messages) m = Fill(m, *FDir);
        ModalScript script;
        // Starts out as the opposite of the expected value, so the comparison below only passes if
        // FormCreate wrote it.
        bool keep = !keepRunning;
        auto form = MakeForm(arguments, &keep);
        QCOMPARE(script.texts(), messages);
        QCOMPARE(form->runCount, runs);
        QCOMPARE(keep, keepRunning);
        // The window is shown even when the program will not keep running.
        QVERIFY(form->isVisible());
        // O opens this run's output but is no option of the window: it is never saved.
        QVERIFY(!form->chkOpenFixed->isChecked());
        if (runs) {
            QCOMPARE(form->txtSrcFile->text(), FSrc);
            // Since chkOpenFixed stays unchecked, any opened URL here comes only from the O
            // switch, and it is the proposed output "{dir}/shop_fixed.mdb".
            QCOMPARE(script.opened, opensOutput ? QList<QUrl>{QUrl::fromLocalFile(FDst)} : QList<QUrl>{});
            // E: nobody waits for a result window.
            QCOMPARE(script.dialogs.contains(QStringLiteral("ResultForm")), keepRunning);
        }
    }

    // Rows cover a blank source, a missing file, a folder given as the source, and a blank output.
    // Each must end in one Information box before any run.
    void inputChecksStopBeforeAnything_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message");
        // Whitespace-only text counts as blank; the source must be trimmed before the check.
        QTest::newRow("blank source") << "   " << "{dir}/o.mdb" << "Please select or input the file to be repaired!";
        QTest::newRow("missing source")
            << "{dir}/missing.mdb" << "{dir}/o.mdb" << "'missing.mdb' does not exist! Please select an existing file!";
        QTest::newRow("folder as source") << "{dir}" << "{dir}/o.mdb"
                                          << QStringLiteral("'%1' does not exist! Please select an existing file!");
        QTest::newRow("blank output") << "{dir}/shop.mdb" << "  " << "Please input the fixed file name!";
    }
    // Checks that a failing input check shows its message and leaves the log, the run count and
    // the controls as they were.
    void inputChecksStopBeforeAnything() {
        QFETCH(QString, source);
        QFETCH(QString, output);
        QFETCH(QString, message);
        source = Fill(source, *FDir);
        // For the folder row, %1 becomes the folder's file name, taken with ExtractFileName from
        // the filled path.
        if (message.contains(QStringLiteral("%1"))) message = message.arg(ExtractFileName(source));
        ModalScript script;
        auto form = MakeForm();
        // A line written before the click; if the log were cleared at the start of the run, it
        // would be gone.
        form->AddLog(QStringLiteral("previous run"));
        form->txtSrcFile->setText(source);
        form->txtDstFile->setText(Fill(output, *FDir));
        form->btnRepair->click();
        QCOMPARE(script.texts(), QStringList{message});
        QCOMPARE(script.messages.front().kind, TMsgKind::Information);
        // Zero runs: the input checks come before any engine call.
        QCOMPARE(form->runCount, 0);
        QCOMPARE(form->LogLines(), QStringList{"previous run"});  // not even cleared
        // The source box stays enabled, so no run state was entered.
        QVERIFY(form->txtSrcFile->isEnabled());
    }

    // Each row sets the form's check results (extension validity, dstExists passed on unchanged,
    // free space at the output and for temporary files) plus the scripted answers. It lists which
    // confirmations are expected, by their number in the texts table of the test.
    void warnings_data() {
        QTest::addColumn<bool>("validExt");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("dstExists");
        QTest::addColumn<bool>("enoughDst");
        QTest::addColumn<bool>("enoughTemp");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QList<int>>("asked");  // warning numbers, in order
        QTest::addColumn<bool>("runs");
        const QString plain = QStringLiteral("{dir}/shop_fixed.mdb");
        const QString deep = QStringLiteral("{dir}/new/sub/shop_fixed.mdb");
        // Answers are kept as ints in the data table and turned back into TMsgAnswer when they are
        // queued.
        const int yes = int(TMsgAnswer::Yes), no = int(TMsgAnswer::No);
        // Every check triggers: the questions come in the order extension 2, folder creation 4,
        // overwrite 1, output space 3, temporary space 5, and five Yes answers let the run start.
        QTest::newRow("every warning, Yes") << false << deep << 1 << false << false
                                            << QList<int>{yes, yes, yes, yes, yes} << QList<int>{2, 4, 1, 3, 5} << true;
        // A No answer ends the sequence at once; no later warning is asked.
        QTest::newRow("No at 2") << false << plain << -1 << true << true << QList<int>{no} << QList<int>{2} << false;
        QTest::newRow("No at 4") << true << deep << -1 << true << true << QList<int>{no} << QList<int>{4} << false;
        // The output is the existing source file; with dstExists -1 the overwrite question 1 still
        // comes, because that file exists on disk.
        QTest::newRow("No at 1, real file") << true << "{dir}/shop.mdb" << -1 << true << true << QList<int>{no}
                                            << QList<int>{1} << false;
        QTest::newRow("No at 3") << true << plain << -1 << false << true << QList<int>{no} << QList<int>{3} << false;
        QTest::newRow("No at 5") << true << plain << -1 << true << false << QList<int>{no} << QList<int>{5} << false;
        // A closed box (None) and Cancel both let the run go on; in these rows only No aborts.
        QTest::newRow("closed box goes on") << false << plain << -1 << true << true << QList<int>{int(TMsgAnswer::None)}
                                            << QList<int>{2} << true;
        QTest::newRow("Cancel goes on") << true << plain << -1 << false << true << QList<int>{int(TMsgAnswer::Cancel)}
                                        << QList<int>{3} << true;
    }
    // Sets up the form's check results, clicks Start, and compares the confirmations asked, the
    // run count, the log ends, the folder creation and the idle state afterwards.
    void warnings() {
        QFETCH(bool, validExt);
        QFETCH(QString, output);
        QFETCH(int, dstExists);
        QFETCH(bool, enoughDst);
        QFETCH(bool, enoughTemp);
        QFETCH(QList<int>, answers);
        QFETCH(QList<int>, asked);
        QFETCH(bool, runs);
        output = Fill(output, *FDir);
        // The overwrite, extension and folder questions name only the file name; the output space
        // question names the full path.
        const QString name = ExtractFileName(output);
        // Root of the file system that holds the temporary folder; both space questions name it as
        // the drive.
        const QString drive = QStorageInfo(FDir->path()).rootPath();
        // Index 0 stays empty so that the warning numbers in the asked column index this list
        // directly.
        const QStringList texts = {
            {},
            QStringLiteral("A file named '%1' already exists. Overwrite it?").arg(name),
            QStringLiteral("Extension of destination file '%1' is invalid! Still proceed?").arg(name),
            QStringLiteral("Free spaces on drive '%1' may not be enough for destination file '%2'! Still proceed?")
                .arg(drive, output),
            QStringLiteral("The path '%1' for destination file '%2' does not exist. Create it?")
                .arg(FDir->filePath(QStringLiteral("new/sub")), name),
            QStringLiteral("Free spaces on drive '%1' may not be enough for temporary files! Still proceed?").arg(drive),
        };
        QStringList expected;
        for (int n : asked) expected << texts[n];

        ModalScript script;
        // Answers are queued in order, one for each confirmation box.
        for (int a : answers) script.answers.push_back(TMsgAnswer(a));
        auto form = MakeForm();
        form->validExt = validExt;
        form->dstExists = dstExists;
        form->enoughDstSpace = enoughDst;
        form->enoughTempSpace = enoughTemp;
        // An existing temporary folder, so the temporary folder creation question never joins the
        // warnings.
        form->txtTempDir->setText(FDir->path());
        form->txtSrcFile->setText(FSrc);
        form->txtDstFile->setText(output);
        form->btnRepair->click();

        QStringList questions;
        // Only Confirmation boxes are counted; other message kinds do not belong to the warning
        // sequence.
        for (const ShownMessage& m : script.messages)
            if (m.kind == TMsgKind::Confirmation) questions << m.text;
        QCOMPARE(questions, expected);
        QCOMPARE(form->runCount, runs ? 1 : 0);
        const QStringList log = form->LogLines();
        // The start line comes before the warnings, so it is written even for a run that a warning
        // aborts.
        QCOMPARE(log.first(), QStringLiteral("Start repair process ..."));
        // An aborted run ends its log with a line that names the source file.
        if (!runs) QCOMPARE(log.last(), QStringLiteral("Abort repairing file 'shop.mdb'."));
        else QVERIFY(log.contains(QStringLiteral("Repair process completes.")));
        // A refused folder is not created; an accepted one is.
        if (output == FDir->filePath(QStringLiteral("new/sub/shop_fixed.mdb")))
            QCOMPARE(QFileInfo(FDir->filePath(QStringLiteral("new/sub"))).isDir(), runs);
        // After an abort or a finished run the window is idle again: Start caption, batch button
        // enabled, not in repair.
        QCOMPARE(form->btnRepair->text(), QStringLiteral("&Start Repair"));
        QVERIFY(form->btnRepairFiles->isEnabled());
        QVERIFY(!form->InRepair());
    }

    // Rows: Yes creates the missing temporary folder with its parents and the run starts; No
    // aborts. A folder placed under a regular file cannot be created, which adds an error that
    // also goes to the log.
    void temporaryFolderIsOfferedForCreation_data() {
        QTest::addColumn<QString>("tempDir");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("runs");
        QTest::newRow("Yes creates it") << "{dir}/t/u" << int(TMsgAnswer::Yes)
                                        << QStringList{"Temporary directory '{dir}/t/u' does not exist! Create it now?"} << true;
        QTest::newRow("No aborts") << "{dir}/t/u" << int(TMsgAnswer::No)
                                   << QStringList{"Temporary directory '{dir}/t/u' does not exist! Create it now?"} << false;
        QTest::newRow("cannot create")
            << "{dir}/shop.mdb/u" << int(TMsgAnswer::Yes)
            << QStringList{"Temporary directory '{dir}/shop.mdb/u' does not exist! Create it now?",
                           "Cannot create temporary directory '{dir}/shop.mdb/u'!"}
            << false;
    }
    // Makes the form report the temporary folder as not ready, answers the creation question, and
    // checks the boxes, the run, and whether the folder exists.
    void temporaryFolderIsOfferedForCreation() {
        QFETCH(QString, tempDir);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QFETCH(bool, runs);
        tempDir = Fill(tempDir, *FDir);
        for (QString& m : messages) m = Fill(m, *FDir);
        ModalScript script;
        script.answers.push_back(TMsgAnswer(answer));
        auto form = MakeForm();
        // With tempDirReady false the window asks about the temporary folder before running.
        form->tempDirReady = false;
        form->txtTempDir->setText(tempDir);
        form->txtSrcFile->setText(FSrc);
        form->btnRepair->click();
        QCOMPARE(script.texts(), messages);
        QCOMPARE(form->runCount, runs ? 1 : 0);
        // The folder exists afterwards only in the row that runs.
        QCOMPARE(QFileInfo(tempDir).isDir(), runs);
        // In the failure row the second message also appears as a log line.
        if (messages.size() == 2) QVERIFY(form->LogLines().contains(messages[1]));
    }

    // In the multi-file mode an output ending in '/' is a folder. It is created with all parents,
    // or the run is stopped with one message when a regular file sits in the path.
    void folderOutputIsCreated_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("created with parents") << "{dir}/out/deeper/" << QStringList{};
        QTest::newRow("under a file") << "{dir}/shop.mdb/out/" << QStringList{"Cannot create the directory '{dir}/shop.mdb/out/'!"};
    }
    void folderOutputIsCreated() {
        QFETCH(QString, output);
        QFETCH(QStringList, messages);
        output = Fill(output, *FDir);
        for (QString& m : messages) m = Fill(m, *FDir);
        ModalScript script;
        auto form = MakeForm();
        // singleFile false takes the folder-output path instead of the single-file checks.
        form->singleFile = false;
        form->txtSrcFile->setText(FSrc);
        form->txtDstFile->setText(output);
        form->btnRepair->click();
        QCOMPARE(script.texts(), messages);
        QCOMPARE(form->runCount, messages.isEmpty() ? 1 : 0);
        // The folder exists exactly when no message was shown and one run started.
        QCOMPARE(QFileInfo(output).isDir(), messages.isEmpty());
    }

    // Runs a successful repair with chkOpenFixed checked. It compares the whole log, the finished
    // progress, the result dialog text, the opened output, and the idle button state.
    void successfulRepairWritesTheLogAndShowsTheResult() {
        ModalScript script;
        QString resultText;
        // Accepts every dialog and keeps the message label of the ResultForm so its text can be
        // checked.
        script.onDialog = [&](QDialog& d) {
            if (d.objectName() == QStringLiteral("ResultForm")) resultText = d.findChild<QLabel*>("labMsg")->text();
            return int(QDialog::Accepted);
        };
        auto form = MakeForm();
        // Checked so that a successful run opens the output file.
        form->chkOpenFixed->setChecked(true);
        form->txtSrcFile->setText(FSrc);
        form->btnRepair->click();

        const QStringList log = form->LogLines();
        // Log up to the time line: start, source with its size, the proposed output, the fake
        // engine's read line and its four step lines, each section framed by separators.
        const QStringList head = {
            "Start repair process ...",
            kSep,
            QStringLiteral("File to be repaired: '%1'; File size: 12,345 bytes").arg(FSrc),
            QStringLiteral("Output fixed file as: '%1'").arg(FDst),
            kSep,
            QStringLiteral("Engine reads %1").arg(FSrc),
            "Step 1", "Step 2", "Step 3", "Step 4",
            kSep,
        };
        QCOMPARE(log.mid(0, head.size()), head);
        // The consumed time varies between machines, so only its form is matched. Days, hours and
        // minutes must be 0, while seconds and milliseconds may be any number.
        QVERIFY2(QRegularExpression(QStringLiteral(
                     "^Consumed time: 0 day\\(s\\) 0 hour\\(s\\) 0 minute\\(s\\) \\d+ second\\(s\\) \\d+ millisecond\\(s\\)\\.$"))
                     .match(log.value(head.size()))
                     .hasMatch(),
                 qPrintable(log.value(head.size())));
        // After the time line: completion, then the two-line success message with the source's
        // file name.
        QCOMPARE(log.mid(head.size() + 1),
                 (QStringList{kSep, "Repair process completes.", kSep, "Database 'shop.mdb' has been recovered", "successfully!"}));

        // The gauge ends at 100 and the label agrees.
        QCOMPARE(form->Gauge->value(), 100);
        QCOMPARE(form->labProgress->text(), QStringLiteral("100% completed"));
        QCOMPARE(script.dialogs, QStringList{"ResultForm"});
        QVERIFY(resultText.contains(QStringLiteral("<b>shop.mdb</b>")));
        // A successful run shows no message box; the result dialog is the only dialog.
        QVERIFY(script.messages.empty());
        QCOMPARE(script.opened, QList<QUrl>{QUrl::fromLocalFile(FDst)});
        QCOMPARE(form->btnRepair->text(), QStringLiteral("&Start Repair"));
        // The skin property goes back to startbutton together with the caption.
        QCOMPARE(form->btnRepair->property("skin").toString(), QStringLiteral("startbutton"));
        // The consumed-time timer is stopped at the end of the run.
        QVERIFY(!form->Timer->isActive());
    }

    // Rows: the engine returns 0 and nothing is opened, or the engine succeeds and opening the
    // output fails. Each ends in one Error box.
    void failedOrUnopenableOutputIsReported_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("openSucceeds");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("opens");
        QTest::newRow("engine fails") << 0 << true
                                      << QStringList{"Fail to repair file '{src}'!\nNothing in the file could be recovered."} << 0;
        QTest::newRow("desktop cannot open") << 1 << false << QStringList{"Cannot open the Access database '{dst}'!"} << 1;
    }
    // Makes the fake engine return the row's result and lets the desktop open succeed or fail,
    // then checks the single Error box and the opened count.
    void failedOrUnopenableOutputIsReported() {
        QFETCH(int, result);
        QFETCH(bool, openSucceeds);
        QFETCH(QStringList, messages);
        QFETCH(int, opens);
        // The texts carry {src} and {dst} instead of {dir}, so they are filled here rather than
        // with Fill.
        for (QString& m : messages) m.replace(QStringLiteral("{src}"), FSrc).replace(QStringLiteral("{dst}"), FDst);
        fake::Script().result = result;
        ModalScript script;
        script.openSucceeds = openSucceeds;
        auto form = MakeForm();
        form->chkOpenFixed->setChecked(true);
        form->txtSrcFile->setText(FSrc);
        form->btnRepair->click();
        QCOMPARE(script.texts(), messages);
        QCOMPARE(script.messages.front().kind, TMsgKind::Error);
        QCOMPARE(script.opened.size(), opens);
        // "Repair process completes." is logged even when the engine fails.
        QVERIFY(form->LogLines().contains(QStringLiteral("Repair process completes.")));
        // The two lines of the failure message are also the last two log lines: "Fail to repair
        // ..." and "Nothing in the file could be recovered."
        if (result == 0) QCOMPARE(form->LogLines().mid(form->LogLines().size() - 2), messages.first().split(u'\n'));
    }

    // The engine keeps asking whether to stop; the window must keep running
    // timers and clicks meanwhile, and the Stop click must end the run.
    void stopDuringRepairKeepsTheWindowLive() {
        // The fake engine keeps asking the stop question until the window answers stop, so only
        // the Stop click can end this run.
        fake::Script().waitForStop = true;
        ModalScript script;
        auto form = MakeForm();
        // Buffer size 700 at the start; the engine's end-of-run value must still be 700 after the
        // change to 9 during the run.
        form->txtBufSize->setValue(700);
        form->txtSrcFile->setText(FSrc);

        // The ticker counts every 5 ms while the Start click blocks; at least 10 ticks show that
        // the event loop kept running for roughly 50 ms or more.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(5);
        bool sawRunningState = false;
        bool sawStopping = false;
        // Fires 150 ms into the run, from the event processing that takes place inside the
        // still-running Start click.
        QTimer::singleShot(150, form.get(), [&] {
            // While running: Stop caption and skin, batch button and source box disabled, a timer
            // with a 60000 ms interval, and the time label showing only days, hours and minutes.
            sawRunningState = form->InRepair() && form->InEngineCall() && form->btnRepair->text() == QStringLiteral("&Stop Repair") &&
                              form->btnRepair->property("skin").toString() == QStringLiteral("stopbutton") &&
                              !form->btnRepairFiles->isEnabled() && !form->txtSrcFile->isEnabled() &&
                              form->Timer->isActive() && form->Timer->interval() == 60000 &&
                              form->labConsumedTime->text() == QStringLiteral("0 day(s) 0 hour(s) 0 minute(s) ");
            form->txtBufSize->setValue(9);  // after the start: the run keeps its copy
            form->btnRepair->click();       // Stop
            // The click is taken at once, before the engine has stopped.
            sawStopping = form->btnRepair->text() == kStoppingText && !form->btnRepair->isEnabled() &&
                          form->labProgress->text() == kStoppingText;
        });
        // The click returns only after the run ends, so the single-shot must fire and stop the run
        // from inside it.
        form->btnRepair->click();  // Start; returns when the run is over
        ticker.stop();

        QVERIFY(sawRunningState);
        QVERIFY(sawStopping);
        QVERIFY(form->btnRepair->isEnabled());
        QVERIFY(!form->InEngineCall());
        QCOMPARE(form->runCount, 1);
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        // More than one question shows the engine asked repeatedly while the window stayed live.
        QVERIFY(fake::Script().stopQuestions > 1);
        QCOMPARE(fake::Script().optionsSeenAtEnd.load(), 700);
        // A user stop ends with one message box and the same text as the last log line.
        QCOMPARE(script.texts(), QStringList{"User aborts the repair process."});
        QCOMPARE(form->LogLines().last(), QStringLiteral("User aborts the repair process."));
        QVERIFY(form->LogLines().contains(QStringLiteral("Repair process completes.")));
        // A stopped run opens nothing.
        QVERIFY(script.opened.isEmpty());
        QVERIFY(!form->InRepair());
        // The stop flag is cleared, so the next run does not stop at once.
        QVERIFY(!form->IsStopRequested());
    }

    // The engine never waits for the window: while the window's thread is
    // busy (here: blocked outright, with a file dialog watching the folder the
    // engine writes to), the engine sends all its messages; they then reach
    // the log complete and in order.
    void engineGoesOnWhileTheWindowIsBusy() {
        // 20000 lines, a volume the fake engine sends in one burst while the window's thread is
        // blocked.
        constexpr int kLines = 20000;
        fake::Script().burstLines = kLines;
        ModalScript script;
        auto form = MakeForm();
        // Shown so the file dialog below has a visible parent while it watches the output folder.
        form->show();
        form->txtSrcFile->setText(FSrc);
        // A non-native file dialog on the folder where the engine writes, so the window's thread
        // also has file system changes to handle.
        QFileDialog watcher(form.get(), QString(), FDir->path());
        watcher.setOption(QFileDialog::DontUseNativeDialog);
        watcher.show();
        bool sentWhileBlocked = false;
        // A zero-delay single-shot runs once the Start click enters its event processing, and then
        // blocks the window's thread.
        QTimer::singleShot(0, form.get(), [&] {
            // Blocks the window's thread until the engine has sent everything,
            // or gives up after 20 s (an engine that waits for the window).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Polls every 5 ms until the engine has sent the whole burst, giving up after 20 s.
            while (!fake::Script().burstSent && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sentWhileBlocked = fake::Script().burstSent;
        });
        form->btnRepair->click();
        // False means the engine could not finish sending while the window was blocked.
        QVERIFY(sentWhileBlocked);
        const QStringList log = form->LogLines();
        // The burst follows the start lines, so its first line must sit after index 0.
        const qsizetype first = log.indexOf(QStringLiteral("Burst 0"));
        QVERIFY(first > 0);
        // Every burst line arrives consecutively and in order; none is lost or interleaved.
        for (int i = 0; i < kLines; ++i) QCOMPARE(log[first + i], QStringLiteral("Burst %1").arg(i));
        QVERIFY(log.contains(QStringLiteral("Step 4")));
        QCOMPARE(form->Gauge->value(), 100);
    }

    // Without a worker the engine runs on the UI thread: its progress messages
    // keep the window handling clicks, and the stop question is answered from
    // the stop flag.
    void directVariantStopsOnTheUiThread() {
        // The engine waits for the stop, sends progress while waiting, and also sends codes that
        // are not the window's.
        fake::EngineScript& engine = fake::Script();
        engine.waitForStop = true;
        engine.progressWhileWaiting = true;
        engine.sendForeignCodes = true;
        ModalScript script;
        auto form = MakeForm();
        // direct makes the form call the engine on the UI thread instead of a worker.
        form->direct = true;
        form->txtSrcFile->setText(FSrc);
        // Stop once the engine waits for it (a fixed delay is too short on a busy machine).
        QTimer stopper;
        // Checks every 5 ms; it clicks Stop once "Step 4" is in the log, and the stop-flag check
        // keeps it from clicking a second time.
        QObject::connect(&stopper, &QTimer::timeout, form.get(), [&] {
            if (form->LogLines().contains(QStringLiteral("Step 4")) && !form->IsStopRequested()) form->btnRepair->click();
        });
        stopper.start(5);
        form->btnRepair->click();
        stopper.stop();
        // The fake engine noticed it ran on the UI thread.
        QVERIFY(engine.ranOnUiThread);
        QVERIFY(engine.stopQuestions > 1);
        QCOMPARE(script.texts(), QStringList{"User aborts the repair process."});
        QVERIFY(form->LogLines().contains(QStringLiteral("Step 4")));
        QCOMPARE(form->Gauge->value(), 100);
        // In this variant every code but progress and the stop question is the product's.
        const auto& codes = form->productCodes;
        // In this variant code 1580 reaches productCodes, while 1575 is kept by the window.
        QVERIFY(std::find(codes.begin(), codes.end(), 1580u) != codes.end());
        QVERIFY(std::find(codes.begin(), codes.end(), 1575u) == codes.end());
    }

    void closingDuringRepairStopsThenCloses() {
        // The run waits for a stop, so only the close can end it.
        fake::Script().waitForStop = true;
        ModalScript script;
        auto form = MakeForm();
        form->show();
        form->txtSrcFile->setText(FSrc);
        form->chkOpenFixed->setChecked(true);  // saved only if the window really closes
        QString captionWhileClosing;
        // Closes the window 100 ms into the run and reads the caption right after, before the run
        // has ended.
        QTimer::singleShot(100, form.get(), [&] {
            form->close();
            captionWhileClosing = form->btnRepair->text();
        });
        form->btnRepair->click();
        // The close is taken at once and nothing more asks for a click.
        QCOMPARE(captionWhileClosing, kStoppingText);
        // A close shows no message box at all, not even the abort box that a Stop click shows.
        QVERIFY(script.texts().isEmpty());
        QCOMPARE(form->LogLines().last(), QStringLiteral("User aborts the repair process."));
        // The window hides only after the run has unwound, hence the retrying check.
        QTRY_VERIFY(!form->isVisible());
        // The check box choice was saved as "1", which shows that the close went through after the
        // stop.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, fake::kStoreName, fake::kStoreName);
        QCOMPARE(store.value(QStringLiteral("Misc/OpenFixed")).toString(), QStringLiteral("1"));
    }

    // Makes the run throw and expects the exception text in an Error box with the window back at
    // idle; a later run must still work.
    void anErrorInTheRunRestoresTheIdleWindow() {
        ModalScript script;
        auto form = MakeForm();
        // throwInRun makes the fake form's run throw; its text "engine library missing" becomes
        // the error box.
        form->throwInRun = true;
        form->txtSrcFile->setText(FSrc);
        form->btnRepair->click();
        QCOMPARE(script.texts(), QStringList{"engine library missing"});
        QCOMPARE(script.messages.front().kind, TMsgKind::Error);
        QVERIFY(!form->InRepair());
        // The timer and the Start state are restored after the throw just as after a normal end.
        QVERIFY(!form->Timer->isActive());
        QCOMPARE(form->btnRepair->text(), QStringLiteral("&Start Repair"));
        QVERIFY(form->btnRepairFiles->isEnabled());
        QVERIFY(form->txtSrcFile->isEnabled());
        // And the window can repair again.
        form->throwInRun = false;
        form->btnRepair->click();
        // The run count is 2, so the throwing run was counted as started too.
        QCOMPARE(form->runCount, 2);
        QVERIFY(form->LogLines().contains(QStringLiteral("Repair process completes.")));
    }

    void messagesTheWindowDoesNotTake() {
        // The engine also sends codes that are not the window's. In this threaded variant, 1535
        // must reach productCodes while 1580, 1524 and 1575 must not.
        fake::Script().sendForeignCodes = true;
        ModalScript script;
        auto form = MakeForm();
        form->txtSrcFile->setText(FSrc);
        form->btnRepair->click();
        const auto& codes = form->productCodes;
        QVERIFY(std::find(codes.begin(), codes.end(), 1580u) == codes.end());
        QVERIFY(std::find(codes.begin(), codes.end(), 1535u) != codes.end());
        QVERIFY(std::find(codes.begin(), codes.end(), 1524u) == codes.end());
        QVERIFY(std::find(codes.begin(), codes.end(), 1575u) == codes.end());
        // Text that the fake engine sends with those codes never reaches the log.
        QVERIFY(!form->LogLines().join('\n').contains(QStringLiteral("not for the window")));
    }

    // Calls DispatchEngineMessage directly, without a run, to check how a progress value reaches
    // the gauge and label, including repeats and values above 100.
    void progressChangesOnlyOnANewValue() {
        auto form = MakeForm();
        bool handled = false;
        const std::uint8_t forty = 40;
        // Progress returns false and sets handled; 40 moves the gauge and label to 40.
        QVERIFY(!form->DispatchEngineMessage(1524, &forty, handled));
        QVERIFY(handled);
        QCOMPARE(form->Gauge->value(), 40);
        QCOMPARE(form->labProgress->text(), QStringLiteral("40% completed"));
        // A marker shows whether the label is rewritten: sending the same 40 again leaves it, so
        // the label changes only on a new value.
        form->labProgress->setText(QStringLiteral("marker"));
        form->DispatchEngineMessage(1524, &forty, handled);
        QCOMPARE(form->labProgress->text(), QStringLiteral("marker"));
        const std::uint8_t tooMuch = 250;
        // 250 is limited to 100 on the gauge.
        form->DispatchEngineMessage(1524, &tooMuch, handled);
        QCOMPARE(form->Gauge->value(), 100);
        // The stop question answers from the stop flags.
        QVERIFY(!form->DispatchEngineMessage(1575, nullptr, handled));
    }

    void settingsAreWrittenAtCloseAndReadAtNextStart() {
        // The store is removed so the first start sees the defaults, not the quiet store from
        // init().
        QFile::remove(StorePath());
        ModalScript script;
        // In the Open dialog, chooses the second name filter and the source file; every other
        // dialog is rejected.
        script.onDialog = [&](QDialog& d) {
            auto& dialog = static_cast<QFileDialog&>(d);
            if (d.objectName() == QStringLiteral("OpenDialog")) {
                // The second filter is the one the next start must restore, "All files (*.*)".
                dialog.selectNameFilter(dialog.nameFilters().value(1));
                dialog.selectFile(FSrc);
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        };
        {
            auto form = MakeForm();
            // First start: the defaults.
            QVERIFY(!form->chkOpenFixed->isChecked());
            QCOMPARE(form->txtBufSize->value(), 512);
            // Nothing goes to the network unless the user asks for it.
            QVERIFY(!form->chkAutoUpdate->isChecked());
            form->chkOpenFixed->setChecked(true);
            form->txtBufSize->setValue(2048);
            form->btnSrcMore->click();
            QCOMPARE(form->txtSrcFile->text(), FSrc);
            // Nothing is written while the program runs.
            QVERIFY(!QFile::exists(StorePath()));
            form->close();
        }
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, fake::kStoreName, fake::kStoreName);
        QCOMPARE(store.value(QStringLiteral("Misc/OpenFixed")).toString(), QStringLiteral("1"));
        // The update choice is written at close as well, still "0".
        QCOMPARE(store.value(QStringLiteral("Misc/AutoUpdate")).toString(), QStringLiteral("0"));

        QStringList filtersSeen;
        QStringList dirsSeen;
        // Records the filter and folder each dialog opens with, then rejects it.
        script.onDialog = [&](QDialog& d) {
            auto& dialog = static_cast<QFileDialog&>(d);
            filtersSeen << dialog.selectedNameFilter();
            dirsSeen << dialog.directory().absolutePath();
            return int(QDialog::Rejected);
        };
        // The second start reads what the first one wrote at close.
        auto again = MakeForm();
        QVERIFY(again->chkOpenFixed->isChecked());
        QVERIFY(!again->chkAutoUpdate->isChecked());
        QCOMPARE(again->txtBufSize->value(), 2048);
        again->btnSrcMore->click();
        // The Open dialog opens with the saved filter and in the folder of the last chosen file.
        QCOMPARE(filtersSeen, QStringList{"All files (*.*)"});
        QCOMPARE(dirsSeen, QStringList{FDir->path()});
    }

    void savedLog_data() {
        QTest::addColumn<bool>("withSystemInfo");
        QTest::newRow("log only") << false;
        QTest::newRow("with system information") << true;
    }
    // Saves the log through the save-log dialog, with or without system information, and compares
    // the written file line by line. It also checks that the dialog's default is checked and that
    // the user's choice is kept for the next opening.
    void savedLog() {
        QFETCH(bool, withSystemInfo);
        const QString file = FDir->filePath(QStringLiteral("run.log"));
        ModalScript script;
        bool checkedByDefault = false;
        // Any other dialog is rejected. The save-log dialog reports its default check state, gets
        // the row's choice, and gets the target file.
        script.onDialog = [&](QDialog& d) {
            auto* dialog = qobject_cast<TSaveLogDialog*>(&d);
            if (!dialog) return int(QDialog::Rejected);
            checkedByDefault = dialog->IncludeSysInfo();
            dialog->SetIncludeSysInfo(withSystemInfo);
            dialog->selectFile(file);
            return int(QDialog::Accepted);
        };
        auto form = MakeForm();
        form->AddLog(QStringLiteral("first line"));
        form->AddLog(QStringLiteral("second\nthird"));
        // A 3-byte file already sits at the target, so the save must replace it, not append.
        MakeFile(file, 3);  // an existing file is replaced
        form->btnSaveLog->click();
        QVERIFY(checkedByDefault);
        QCOMPARE(script.dialogs, QStringList{"SaveLogDialog"});

        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        // Line breaks are \n only, with no \r.
        QVERIFY(!bytes.contains('\r'));
        if (!withSystemInfo) {
            // An added entry with an embedded \n becomes two lines, and the file ends with a line
            // break.
            QCOMPARE(bytes, QByteArray("first line\nsecond\nthird\n"));
            return;
        }
        QStringList lines = QString::fromUtf8(bytes).split(u'\n');
        // Splitting on \n leaves an empty last part after the final break.
        lines.removeLast();  // after the final line break
        QCOMPARE(lines.mid(0, 3), (QStringList{kSep, "Version, system and setting information:", kSep}));
        const qsizetype end = lines.indexOf(QStringLiteral("End of System Information"));
        QVERIFY(end > 0);
        // What helps to understand a run, and nothing of the environment.
        const QStringList system = lines.mid(3, end - 4);
        QStringList keys;
        // The key is the text before the first colon.
        for (const QString& line : system) keys << line.section(u':', 0, 0);
        QCOMPARE(keys, (QStringList{"Program", "Version", "Operating system", "Qt version", "CPU", "Memory",
                                    "File system of the source", "File system of the output"}));
        // The fourth system line is the Qt version line and ends with the version of the running
        // Qt library.
        QVERIFY(system[3].endsWith(QString::fromLatin1(qVersion())));
        // No line may show the PATH variable or its value.
        const QString environment = QString::fromLocal8Bit(qgetenv("PATH"));
        for (const QString& line : lines) {
            QVERIFY2(!line.contains(QStringLiteral("PATH=")) && !line.contains(environment), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("Windows")) && !line.contains(QStringLiteral("page file")), qPrintable(line));
        }
        // The system block closes with the separator, the end marker and another separator.
        QCOMPARE(lines.mid(end - 1, 3), (QStringList{kSep, "End of System Information", kSep}));
        // Then come the one setting line, its end marker, two empty lines, and the log section
        // with the three log lines.
        QCOMPARE(lines.mid(end + 2),
                 (QStringList{"Setting Information:", "Op&en the fixed file when finished: No", kSep,
                              "End of Setting Information", kSep, "", "", kSep, "Log:", kSep, "first line", "second",
                              "third", kSep}));
        // The check box keeps the user's choice for the rest of the run.
        script.onDialog = [&](QDialog& d) {
            // Only reads the check box state on the second opening; the cast assumes the save-log
            // dialog is the only dialog shown here.
            checkedByDefault = static_cast<TSaveLogDialog&>(d).IncludeSysInfo();
            return int(QDialog::Rejected);
        };
        form->btnSaveLog->click();
        // The second opening starts with the first opening's choice.
        QCOMPARE(checkedByDefault, withSystemInfo);
    }

    void searchWindowFillsTheSource_data() {
        QTest::addColumn<bool>("added");
        QTest::newRow("Add Selected") << true;
        QTest::newRow("closed") << false;
    }
    // The search window fills the source and its proposed output only when a found file is added;
    // closing it leaves both boxes unchanged.
    void searchWindowFillsTheSource() {
        QFETCH(bool, added);
        ModalScript script;
        bool singleSelection = false;
        // Any other dialog is rejected. The search window's list must allow a single selection;
        // one found record is emitted and selected, and the row then either closes the window or
        // accepts it with Tag 1.
        script.onDialog = [&](QDialog& d) {
            auto* search = qobject_cast<TSearchWindow*>(&d);
            if (!search) return int(QDialog::Rejected);
            singleSelection = search->fl->selectionMode() == QAbstractItemView::SingleSelection;
            TFileRecord found;
            found.Directory = FDir->path();
            found.FileName = QStringLiteral("shop.mdb");
            // Emitted the way the search reports files, so the list holds exactly one row to
            // select.
            emit search->lf->Found({found});
            search->fl->selectRow(0);
            if (!added) return int(QDialog::Rejected);
            // Tag 1 with Accepted is how this row stands for Add Selected.
            search->Tag = 1;
            return int(QDialog::Accepted);
        };
        auto form = MakeForm();
        form->txtSrcFile->setText(QStringLiteral("/before.mdb"));
        form->btnSrcSearch->click();
        QVERIFY(singleSelection);
        QCOMPARE(form->txtSrcFile->text(), added ? FSrc : QStringLiteral("/before.mdb"));
        // When closed, the output still holds the proposal for "/before.mdb".
        QCOMPARE(form->txtDstFile->text(), added ? FDst : QStringLiteral("/before_fixed.mdb"));
    }

    // SaveFilterIndex 1 gives the dialog the default suffix "mdb"; index 2 gives none.
    void outputDialogFollowsTheSavedFilter_data() {
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("databases") << 1 << "mdb";
        QTest::newRow("all files") << 2 << "";
    }
    // Opens the Save dialog with the row's saved filter and checks its suffix, folder and proposed
    // file name. It picks the other filter and a file, then checks that the chosen path and the
    // new filter index are stored.
    void outputDialogFollowsTheSavedFilter() {
        QFETCH(int, filterIndex);
        QFETCH(QString, suffix);
        ModalScript script;
        QString suffixAtOpen;
        const QString chosen = FDir->filePath(QStringLiteral("chosen.mdb"));
        QString folderAtOpen, fileAtOpen;
        script.onDialog = [&](QDialog& d) {
            auto& dialog = static_cast<QFileDialog&>(d);
            suffixAtOpen = dialog.defaultSuffix();
            folderAtOpen = dialog.directory().absolutePath();
            fileAtOpen = dialog.selectedFiles().value(0);
            // nameFilters counts from 0 while SaveFilterIndex counts from 1, so 2 - filterIndex
            // picks the other filter: for saved 1 it is value(1), one-based 2; for saved 2 it is
            // value(0), one-based 1.
            dialog.selectNameFilter(dialog.nameFilters().value(2 - filterIndex));  // the other one
            dialog.selectFile(chosen);
            return int(QDialog::Accepted);
        };
        auto form = MakeForm();
        // Set after creation, so the value the dialog uses is read when the button is clicked.
        form->FSetting->SaveFilterIndex = filterIndex;
        form->txtSrcFile->setText(FSrc);
        form->btnDstMore->click();
        QCOMPARE(script.dialogs, QStringList{"SaveDialog"});
        QCOMPARE(suffixAtOpen, suffix);
        // The dialog opens on the proposed output.
        QCOMPARE(folderAtOpen, FDir->path());
        QCOMPARE(ExtractFileName(fileAtOpen), ExtractFileName(FDst));
        QCOMPARE(form->txtDstFile->text(), chosen);
        // The chosen filter is stored as 3 - filterIndex: 1 becomes 2 and 2 becomes 1.
        QCOMPARE(form->FSetting->SaveFilterIndex, 3 - filterIndex);
    }

    // In the multi-file mode the output button opens a folder dialog, and the chosen folder gets a
    // trailing '/' in the output box.
    void outputFolderChooserAddsTheDelimiter() {
        ModalScript script;
        script.onDialog = [&](QDialog& d) {
            auto& dialog = static_cast<QFileDialog&>(d);
            dialog.selectFile(FDir->path());
            return int(QDialog::Accepted);
        };
        auto form = MakeForm();
        form->singleFile = false;
        form->btnDstMore->click();
        QCOMPARE(script.dialogs, QStringList{"DstFolderDialog"});
        QCOMPARE(form->txtDstFile->text(), FDir->path() + u'/');
    }

    // Scrolling the log moves the caret to the first line shown, or to the very
    // end at the last position.
    void logScrollBarMovesTheCaret() {
        // The log needs a real layout for its scroll range, so the form is shown.
        auto form = MakeForm();
        form->show();
        // 300 lines make the range large enough that position 40 lies inside it.
        for (int i = 0; i < 300; ++i) form->AddLog(QStringLiteral("line %1").arg(i));
        QTRY_VERIFY(form->vsbRepairLog->maximum() > 50);
        const auto caretLine = [&] { return form->txtRepairLog->textCursor().blockNumber(); };
        form->vsbRepairLog->triggerAction(QAbstractSlider::SliderToMinimum);
        QTRY_COMPARE(caretLine(), 0);
        // setSliderPosition moves the slider as a drag does, without a step action.
        form->vsbRepairLog->setSliderPosition(40);  // as a drag does
        QTRY_COMPARE(caretLine(), 40);
        // The caret goes to the start of the first shown line.
        QCOMPARE(form->txtRepairLog->textCursor().positionInBlock(), 0);
        QCOMPARE(form->vsbRepairLog->value(), 40);  // the view stays where the user put it
        form->vsbRepairLog->triggerAction(QAbstractSlider::SliderToMaximum);
        // At the maximum the caret is placed at the very end of the text.
        QTRY_VERIFY(form->txtRepairLog->textCursor().atEnd());
    }

    // Saving to a path whose folders do not exist gives one Error box that names the full path,
    // leaves the log as it was, and creates no file.
    void unwritableLogFileIsReported() {
        const QString file = FDir->filePath(QStringLiteral("no/such/folder/run.log"));
        ModalScript script;
        script.onDialog = [&](QDialog& d) {
            // Typed into the dialog while it shows the temporary folder.
            auto& dialog = static_cast<QFileDialog&>(d);
            // The relative name is resolved against the folder the dialog shows, so the error
            // names the full path under the temporary folder.
            dialog.setDirectory(FDir->path());
            dialog.selectFile(QStringLiteral("no/such/folder/run.log"));
            return int(QDialog::Accepted);
        };
        auto form = MakeForm();
        form->AddLog(QStringLiteral("kept"));
        form->btnSaveLog->click();
        // One Error box, whose text starts with the full path of the file that could not be
        // created.
        QCOMPARE(script.messages.size(), std::size_t(1));
        QCOMPARE(script.messages.front().kind, TMsgKind::Error);
        QVERIFY2(script.messages.front().text.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(file)),
                 qPrintable(script.messages.front().text));
        QCOMPARE(form->LogLines(), QStringList{"kept"});
        // The missing folders are not created.
        QVERIFY(!QFile::exists(file));
    }

    // Help opens "<program path>.html" and shows no box; when opening fails, one box names that
    // path.
    void helpOpensTheHtmlFileBesideTheProgram() {
        ModalScript script;
        auto form = MakeForm();
        // The first click opens the help file and shows no message.
        form->btnHelp->click();
        const QString program = QCoreApplication::applicationFilePath();
        QCOMPARE(script.opened, QList<QUrl>{QUrl::fromLocalFile(program + QStringLiteral(".html"))});
        QVERIFY(script.messages.empty());
        // Without a browser the user is told where the help file is.
        script.openSucceeds = false;
        form->btnHelp->click();
        QCOMPARE(script.messages.size(), std::size_t(1));
        // The message ends with the help file's full path.
        QVERIFY(script.messages.front().text.endsWith(program + QStringLiteral(".html")));
    }

    // Progress starts from zero on every run, also one that a warning ends,
    // and the Stop button turns back before the result shows.
    void everyRunStartsWithItsOwnProgress() {
        // A finished run resets the Stop caption before the result dialog shows. A later run that
        // a warning ends shows 0 progress, not the 100 of the previous run.
        ModalScript script;
        auto form = MakeForm();
        form->txtSrcFile->setText(FSrc);
        QString captionAtResult;
        // Reads the caption at the moment the result dialog shows.
        script.onDialog = [&](QDialog&) {
            captionAtResult = form->btnRepair->text();
            return int(QDialog::Rejected);
        };
        form->btnRepair->click();
        QCOMPARE(form->Gauge->value(), 100);
        QCOMPARE(captionAtResult, QStringLiteral("&Start Repair"));
        // The next run ends at a warning: it shows no progress of the last one.
        MakeFile(FDst, 1);
        // No ends the second run at the overwrite question.
        script.answers = {TMsgAnswer::No};
        form->btnRepair->click();
        QCOMPARE(script.texts().last(), QStringLiteral("A file named '%1' already exists. Overwrite it?").arg(ExtractFileName(FDst)));
        // The gauge and label are reset to 0 at the start of the run, before the warning that ends
        // it.
        QCOMPARE(form->Gauge->value(), 0);
        QCOMPARE(form->labProgress->text(), QStringLiteral("0% completed"));
    }
};

// QTEST_MAIN creates the application object and runs every test slot; the .moc include below is
// needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
