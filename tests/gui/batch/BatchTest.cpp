// The batch repair tab driven through a steerable product window: the run
// with its per-row status, log lines and summary, stop, progress, the five
// questions with their to-all answers, and the list's add / search / remove.
#include "BatchForm.h"

#include "frontend/framework/MessageBox.h"
#include "frontend/search/SearchWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTableView>
#include <QTreeView>

#include <deque>
#include <memory>
#include <vector>

using batchtest::Form;
using batchtest::Outcome;

namespace {

// Separator the log writes between sections; every expected-log builder below uses it.
const QString kSep = QStringLiteral("--------------------------------------------------------");
// The five buttons each batch question offers, checked on every confirmation in
// toAllAnswersPerWarning.
const TMsgButtons kBatchButtons =
    TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel | TMsgButton::NoToAll | TMsgButton::YesToAll;

// One recorded message box: its kind, its text and the buttons it offered.
struct Shown {
    TMsgKind kind;
    QString text;
    TMsgButtons buttons;
};

// Answers every message box from a queue (then Yes / OK) and every other
// modal window through onDialog (default: rejected); records both.
class Prompts {
public:
    // Installs three process-wide hooks that capture this, so a Prompts must outlive every window
    // call that can show a box. The destructor clears them, and copying is deleted so no second
    // object shares them.
    Prompts() {
        TMessageBox::setAnswerProvider([this](TMsgKind kind, const QString& text, TMsgButtons buttons) {
            shown.push_back({kind, text, buttons});
            // With the queue empty, confirmations get Yes and all other boxes get OK. A queued
            // answer goes to whatever box comes next, the summary included.
            if (answers.empty()) return kind == TMsgKind::Confirmation ? TMsgAnswer::Yes : TMsgAnswer::OK;
            const TMsgAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
        // With no onDialog set, every modal window is rejected at once.
        SetModalRunner([this](QDialog& dialog) { return onDialog ? onDialog(dialog) : int(QDialog::Rejected); });
        // Opened URLs are only recorded and reported as opened; fiveFilesOneFailsOneStopped checks
        // that none was.
        SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    ~Prompts() {
        TMessageBox::setAnswerProvider({});
        SetModalRunner({});
        SetUrlOpener({});
    }
    Prompts(const Prompts&) = delete;
    Prompts& operator=(const Prompts&) = delete;

    QStringList texts() const {
        QStringList list;
        for (const Shown& s : shown) list << s.text;
        return list;
    }

    // Taken front first, one per message box of any kind.
    std::deque<TMsgAnswer> answers;
    std::vector<Shown> shown;
    // Given each modal window that is not a message box; returns that window's result code.
    std::function<int(QDialog&)> onDialog;
    QList<QUrl> opened;
};

// FormCreate runs the window's startup, which here loads the test Setting through LoadOptions,
// before any test touches the window.
std::unique_ptr<Form> MakeForm() {
    auto form = std::make_unique<Form>();
    form->FormCreate({});
    return form;
}

void MakeFile(const QString& path, qint64 size) {
    QFile f(path);
    // A failed QVERIFY2 returns from MakeFile only, so the calling test goes on and fails later.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    // resize fills the file with zero bytes. The size appears in the log, e.g. 1001 as "1,001".
    QVERIFY(f.resize(size));
}

// Expected log lines; an entry that starts with '~' is a pattern for a line
// whose figures depend on the clock.
void CompareLog(const QStringList& actual, const QStringList& expected) {
    // Lines are compared up to the shorter length first, so the first differing line is reported;
    // only then are the counts compared.
    for (qsizetype i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        const QString& e = expected[i];
        // The pattern must match the whole line. For example, the Consumed-time pattern matches
        // "Consumed time: 0 day(s) 0 hour(s) 0 minute(s) 3 second(s) 120 millisecond(s).".
        const bool ok = e.startsWith(u'~') ? QRegularExpression(QRegularExpression::anchoredPattern(e.mid(1))).match(actual[i]).hasMatch()
                                          : actual[i] == e;
        if (!ok) QFAIL(qPrintable(QStringLiteral("log line %1: got \"%2\", expected \"%3\"").arg(i).arg(actual[i], e)));
    }
    QCOMPARE(actual.size(), expected.size());
}

QStringList BatchHead(int count) {
    // The five lines that open a batch, ending in an empty line.
    return {QStringLiteral("Start batch repair process ..."), kSep,
            QStringLiteral("Total file(s) to be repaired: %1.").arg(count), kSep, QString()};
}

// hoursMinutes: the batch's elapsed hours and minutes as the line shows them.
QStringList BatchTail(int successes, const QString& hoursMinutes = QStringLiteral("0 hour(s) 0 minute(s)")) {
    // hoursMinutes is escaped so its parentheses match literally; only the seconds and
    // milliseconds may vary.
    return {kSep,
            QStringLiteral("~Batch repair consumed time: 0 day\\(s\\) %1 \\d+ second\\(s\\) \\d+ millisecond\\(s\\)\\.")
                .arg(QRegularExpression::escape(hoursMinutes)),
            kSep,
            QStringLiteral("Batch repair process completes."),
            kSep,
            QStringLiteral("%1 file(s) repaired successfully.").arg(successes)};
}

// The lines one repaired file leaves in the log; result: its final message as plain lines.
QStringList FileBlock(const QString& src, const QString& dst, const QString& size, const QStringList& result) {
    // Assumes each file finishes in under a minute, and that size carries the US grouping set in
    // initTestCase.
    QStringList lines{QStringLiteral("Start repair process ..."),
                      kSep,
                      QStringLiteral("File to be repaired: '%1'; File size: %2 bytes").arg(src, size),
                      QStringLiteral("Output fixed file as: '%1'").arg(dst),
                      kSep,
                      kSep,
                      QStringLiteral("~Consumed time: 0 day\\(s\\) 0 hour\\(s\\) 0 minute\\(s\\) \\d+ second\\(s\\) \\d+ millisecond\\(s\\)\\."),
                      kSep,
                      QStringLiteral("Repair process completes."),
                      kSep};
    // The result lines are followed by a separator and an empty line, as after every file.
    lines << result << kSep << QString();
    return lines;
}

QStringList Marked(const QString& verb, const QString& name) {
    // The block left for a row skipped or aborted at a question. It names the bare file name, e.g.
    // "Abort repairing file 'h1.mdb'.".
    return {kSep, QStringLiteral("%1 repairing file '%2'.").arg(verb, name), kSep, QString()};
}

// Root of the file system holding path, which the free-space questions name as the drive.
QString DriveOf(const QString& path) { return QStorageInfo(path).rootPath(); }

}  // namespace

class BatchTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FConfig;
    // init replaces FDir before each test function and each data row; the replaced QTemporaryDir
    // removes its folder.
    std::unique_ptr<QTemporaryDir> FDir;

    QString Path(const QString& name) const { return FDir->filePath(name); }
    // Sources a.mdb, b.mdb, ... of 1000, 1001, ... bytes, added to the list.
    void AddSources(Form& form, const QStringList& names) {
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Sizes follow the index: a.mdb has 1000 bytes and b.mdb 1001, which the "1,000" and
            // "1,001" in the expected file blocks rely on.
            MakeFile(Path(names[i]), 1000 + i);
            form.AddFileToList(Path(names[i]));
        }
    }

private slots:
    // Same isolation as the other batch test: settings go under a scratch XDG_CONFIG_HOME, and a
    // fixed US English locale gives the "1,000" size text.
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
    }

    // Five files: the second fails, the fourth is stopped by the user while it
    // runs, the fifth is never started.
    void fiveFilesOneFailsOneStopped() {
        Prompts prompts;
        auto form = MakeForm();
        form->txtTempDir->setText(FDir->path());
        form->chkOpenFixed->setChecked(true);  // a batch never opens its outputs
        AddSources(*form, {"a.mdb", "b.mdb", "c.mdb", "d.mdb", "e.mdb"});
        // d's RunRepair clicks the button itself and processes events until the stop request
        // arrives.
        form->outcomeFor = {{"b.mdb", Outcome::Fail}, {"d.mdb", Outcome::WaitForStop}};

        bool checkedRunningState = false;
        // Runs inside RunRepair, so these checks see the window in the middle of the batch.
        form->duringRun = [&](const QString& name) {
            if (name != QStringLiteral("d.mdb")) return;
            checkedRunningState = true;
            QVERIFY(form->InBatchRepair());
            QCOMPARE(form->btnRepairFiles->text(), QStringLiteral("&Stop Repair"));
            QCOMPARE(form->btnRepairFiles->property("skin").toString(), QStringLiteral("stopbutton"));
            QVERIFY(!form->btnRepair->isEnabled());
            for (QPushButton* b : {form->btnAddFiles, form->btnSearchFiles, form->btnRemoveFiles, form->btnRemoveAll,
                                   form->btnSaveBatchLog})
                QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
            QVERIFY(form->BatchTimer->isActive());
            // Three of five rows are done when d starts: 3 * 100 / 5 = 60.
            QCOMPARE(form->labBatchProgress->text(), QStringLiteral("60% completed"));
            // d still reads "Not Repaired" while it runs; a row's status changes only when it
            // ends.
            QCOMPARE(form->Statuses(), QStringList({"Successful", "Failed", "Successful", "Not Repaired", "Not Repaired"}));
            // The Delete key, with or without Shift, leaves the list alone.
            form->FileList->topLevelItem(4)->setSelected(true);
            QTest::keyClick(form->FileList, Qt::Key_Delete);
            QTest::keyClick(form->FileList, Qt::Key_Delete, Qt::ShiftModifier);
            QCOMPARE(form->Rows(), 5);
            // The timer's label counts from the start of the batch.
            form->FBatchStartTime = QDateTime::currentDateTime().addSecs(-(2 * 3600 + 5 * 60 + 7));
            form->BatchTimerTimer();
            // 7507 s back from now reads as 2 hours 5 minutes. The label leaves out seconds, hence
            // the trailing space.
            QCOMPARE(form->labBatchConsumedTime->text(), QStringLiteral("0 day(s) 2 hour(s) 5 minute(s) "));
        };

        form->Start();

        QVERIFY(checkedRunningState);
        // e never reaches RunRepair.
        QCOMPARE(form->runs, QStringList({"a.mdb", "b.mdb", "c.mdb", "d.mdb"}));
        QCOMPARE(form->Statuses(), QStringList({"Successful", "Failed", "Successful", "Aborted", "Not Repaired"}));
        // One Begin and one End, and no result window during a batch.
        QCOMPARE(form->calls, QStringList({"BeginBatchRepair", "EndBatchRepair"}));
        QCOMPARE(prompts.texts(), QStringList{"2 file(s) repaired successfully."});
        QCOMPARE(prompts.shown[0].kind, TMsgKind::Information);
        QVERIFY(prompts.opened.isEmpty());

        auto ok = [&](const QString& n, const QString& size) {
            const QString src = Path(n), dst = Path(QString(n).replace(".mdb", "_fixed.mdb"));
            // The success message's <BR> becomes a line break and its <b> tags are dropped. So
            // "File 'x' repaired.<BR>Saved as <b>'y'</b>" is logged as two plain lines.
            return FileBlock(src, dst, size, {QStringLiteral("File '%1' repaired.").arg(src), QStringLiteral("Saved as '%1'").arg(dst)});
        };
        QStringList expected = BatchHead(5);
        expected << ok("a.mdb", "1,000")
                 << FileBlock(Path("b.mdb"), Path("b_fixed.mdb"), "1,001", {QStringLiteral("Fail to repair file '%1'!").arg(Path("b.mdb")), QStringLiteral("Nothing in the file could be recovered.")})
                 << ok("c.mdb", "1,002")
                 << FileBlock(Path("d.mdb"), Path("d_fixed.mdb"), "1,003", {"User aborts the repair process."})
                 << BatchTail(2, QStringLiteral("2 hour(s) 5 minute(s)"));
        CompareLog(form->LogLines(), expected);

        // Back to idle: gauge full, buttons and timer as before the run.
        QCOMPARE(form->BatchGauge->value(), 100);
        QCOMPARE(form->labBatchProgress->text(), QStringLiteral("100% completed"));
        QVERIFY(!form->InBatchRepair());
        QVERIFY(!form->InRepair());
        QVERIFY(!form->IsStopRequested());
        QCOMPARE(form->btnRepairFiles->text(), QStringLiteral("&Start Repair"));
        QCOMPARE(form->btnRepairFiles->property("skin").toString(), QStringLiteral("startbutton"));
        QVERIFY(form->btnRepair->isEnabled());
        QVERIFY(form->btnAddFiles->isEnabled());
        QVERIFY(form->btnRemoveAll->isEnabled());
        QVERIFY(!form->BatchTimer->isActive());
        const QString shownTime = form->labBatchConsumedTime->text();
        // Three days back would change the label if the idle handler still updated it.
        form->FBatchStartTime = QDateTime::currentDateTime().addDays(-3);
        form->BatchTimerTimer();  // idle: the label keeps the batch's last figure
        QCOMPARE(form->labBatchConsumedTime->text(), shownTime);

        // A second run starts every row afresh and clears the log.
        form->outcomeFor.clear();
        form->runs.clear();
        QStringList statusesAtFirstRow;
        // Records the statuses as the first repair starts, showing that every row was reset before
        // any file ran.
        form->duringRun = [&](const QString& name) {
            if (name == QStringLiteral("a.mdb")) statusesAtFirstRow = form->Statuses();
        };
        form->Start();  // overwriting the outputs of a and c is answered Yes
        QCOMPARE(statusesAtFirstRow, QStringList(5, "Not Repaired"));
        QCOMPARE(form->Statuses(), QStringList(5, "Successful"));
        // The log now starts with the new batch's head, so the first run's lines are gone.
        QCOMPARE(form->LogLines().first(), QStringLiteral("Start batch repair process ..."));
        QCOMPARE(form->LogLines().last(), QStringLiteral("5 file(s) repaired successfully."));
    }

    // An engine stopped by the user returns success when it kept something;
    // the row still reads "Aborted" and the summary does not count it.
    void stoppedRepairThatKeptSomething() {
        Prompts prompts;
        auto form = MakeForm();
        AddSources(*form, {"n1.mdb", "n2.mdb", "n3.mdb"});
        // This outcome makes RunRepair return true after the stop.
        form->outcomeFor["n2.mdb"] = Outcome::StopWithResult;

        // Start returns only after the batch has ended, so the checks below see its final state.
        form->Start();

        QCOMPARE(form->Statuses(), QStringList({"Successful", "Aborted", "Not Repaired"}));
        QCOMPARE(form->runs, QStringList({"n1.mdb", "n2.mdb"}));
        // n2's true result is not counted, so the summary says 1.
        QCOMPARE(prompts.texts(), QStringList{"1 file(s) repaired successfully."});
        QStringList expected = BatchHead(3);
        expected << FileBlock(Path("n1.mdb"), Path("n1_fixed.mdb"), "1,000",
                              {QStringLiteral("File '%1' repaired.").arg(Path("n1.mdb")),
                               QStringLiteral("Saved as '%1'").arg(Path("n1_fixed.mdb"))})
                 << FileBlock(Path("n2.mdb"), Path("n2_fixed.mdb"), "1,001", {"User aborts the repair process."})
                 << BatchTail(1);
        CompareLog(form->LogLines(), expected);
    }

    // The gauge after row i of n shows the truncation of (i + 1) * 100 / n.
    void progressAfterEachRow() {
        Prompts prompts;
        auto form = MakeForm();
        AddSources(*form, {"p.mdb", "q.mdb", "r.mdb"});
        QStringList seen;
        form->duringRun = [&](const QString&) { seen << form->labBatchProgress->text(); };
        form->BatchGauge->setValue(100);  // left over from an earlier run
        form->Start();
        // Read as each row starts: 0, then 100 / 3 truncated to 33, then 200 / 3 truncated to 66.
        // The leftover 100 was reset at the start.
        QCOMPARE(seen, QStringList({"0% completed", "33% completed", "66% completed"}));
        QCOMPARE(form->BatchGauge->value(), 100);
    }

    // Two files raise one warning, a third file another one. The first answer
    // decides; later questions of the same warning are answered Yes.
    void toAllAnswersPerWarning_data() {
        QTest::addColumn<int>("warning");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<int>>("asked");  // rows whose question is shown, in order
        QTest::addColumn<QStringList>("statuses");
        const QStringList allDone(3, "Successful");
        for (int w = 1; w <= 5; ++w) {
            const QByteArray n = QByteArray::number(w);
            // Yes and a closed box (None) both let every row go ahead, with each row asked on its
            // own.
            QTest::newRow("W" + n + " Yes") << w << int(TMsgAnswer::Yes) << QList<int>{0, 1, 2} << allDone;
            QTest::newRow("W" + n + " closed") << w << int(TMsgAnswer::None) << QList<int>{0, 1, 2} << allDone;
            // No skips only row 0. Row 1's same warning is asked again and gets the default Yes.
            QTest::newRow("W" + n + " No") << w << int(TMsgAnswer::No) << QList<int>{0, 1, 2}
                                           << QStringList{"Skipped", "Successful", "Successful"};
            // Yes to All answers row 1's warning silently. Row 2 raises the other warning, so it
            // is still asked.
            QTest::newRow("W" + n + " Yes to All") << w << int(TMsgAnswer::YesToAll) << QList<int>{0, 2} << allDone;
            // No to All silently skips row 1 too. Row 2's other warning is asked and gets the
            // default Yes.
            QTest::newRow("W" + n + " No to All") << w << int(TMsgAnswer::NoToAll) << QList<int>{0, 2}
                                                  << QStringList{"Skipped", "Skipped", "Successful"};
        }
    }
    void toAllAnswersPerWarning() {
        QFETCH(int, warning);
        QFETCH(int, answer);
        QFETCH(QList<int>, asked);
        QFETCH(QStringList, statuses);

        Prompts prompts;
        auto form = MakeForm();
        const QString tempDir = Path("temp");
        QVERIFY(QDir().mkpath(tempDir));
        form->txtTempDir->setText(tempDir);
        const QStringList names{"f1.mdb", "f2.mdb", "f3.mdb"};
        // Maps 1 to 2, 2 to 3, and so on up to 5 to 1, so the third row always raises a warning
        // different from the first two.
        const int other = warning % 5 + 1;
        QStringList questions;  // the text each row's warning asks
        for (int row = 0; row < 3; ++row) {
            const QString& name = names[row];
            const QString base = QString(name).chopped(4);
            const int w = row < 2 ? warning : other;
            QString dst = Path(base + "_fixed.mdb");
            // Each case sets up the condition for warning w and the text expected for it: 1 an
            // existing output, 2 an extension the form rejects, 3 too little output space, 4 a
            // missing output folder, 5 too little temporary space.
            switch (w) {
            case 1:
                // An existing 10-byte output raises the overwrite question.
                MakeFile(dst, 10);
                questions << QStringLiteral("A file named '%1' already exists. Overwrite it?").arg(base + "_fixed.mdb");
                break;
            case 2:
                dst = Path(base + "_fixed.txt");
                questions << QStringLiteral("Extension of destination file '%1' is invalid! Still proceed?").arg(base + "_fixed.txt");
                break;
            case 3:
                form->lowDstSpace << name;
                // This question shows the drive and the full output path, while the others show
                // only the file name.
                questions << QStringLiteral("Free spaces on drive '%1' may not be enough for destination file '%2'! Still proceed?")
                                 .arg(DriveOf(FDir->path()), dst);
                break;
            case 4:
                // Two folder levels are missing; the question names the folder and the file name
                // separately.
                dst = Path("missing_" + base + "/sub/" + base + "_fixed.mdb");
                questions << QStringLiteral("The path '%1' for destination file '%2' does not exist. Create it?")
                                 .arg(Path("missing_" + base + "/sub"), base + "_fixed.mdb");
                break;
            case 5:
                form->lowTempSpace << name;
                questions << QStringLiteral("Free spaces on drive '%1' may not be enough for temporary files! Still proceed?")
                                 .arg(DriveOf(tempDir));
                break;
            }
            // Set before AddSources, because GetDefaultDstFile is consulted when the row is added.
            form->dstFor[name] = dst;
        }
        AddSources(*form, names);
        // Only the first question is answered from the queue; every later one gets the default
        // Yes.
        prompts.answers = {TMsgAnswer(answer)};

        form->Start();

        QStringList expectedTexts;
        for (int row : asked) expectedTexts << questions[row];
        const int successes = int(statuses.count("Successful"));
        expectedTexts << QStringLiteral("%1 file(s) repaired successfully.").arg(successes);
        QCOMPARE(prompts.texts(), expectedTexts);
        // Every box but the last, the summary, is a confirmation with the five batch buttons.
        for (std::size_t i = 0; i + 1 < prompts.shown.size(); ++i) {
            QCOMPARE(prompts.shown[i].kind, TMsgKind::Confirmation);
            QCOMPARE(prompts.shown[i].buttons, kBatchButtons);
        }
        QCOMPARE(form->Statuses(), statuses);
        // A skipped row is logged as such and never reaches the repair.
        for (int row = 0; row < 3; ++row) {
            const bool skipped = statuses[row] == "Skipped";
            // A skipped row never reaches RunRepair and logs "Skip repairing file" with its bare
            // name.
            QCOMPARE(form->runs.contains(names[row]), !skipped);
            QCOMPARE(form->LogLines().contains(QStringLiteral("Skip repairing file '%1'.").arg(names[row])), skipped);
            // A missing output folder exists exactly when its row went ahead.
            if (warning == 4 && row < 2)
                QCOMPARE(QDir(Path("missing_f" + QString::number(row + 1) + "/sub")).exists(), !skipped);
        }
    }

    // No to All at Warning 3 answers every later Warning 3, and only that one.
    void noToAllAtWarning3StillAsksTheOthers() {
        Prompts prompts;
        auto form = MakeForm();
        form->txtTempDir->setText(FDir->path());
        // g2 and g4 also lack output space, but each first raises its own question (extension,
        // missing path), answered Yes by default. Their output-space check then takes the earlier
        // No to All and skips them without asking. g3 is asked only about overwriting and
        // temporary space, both Yes, so it alone runs.
        form->lowDstSpace = {"g1.mdb", "g2.mdb", "g4.mdb"};
        form->lowTempSpace = {"g3.mdb"};
        form->dstFor["g2.mdb"] = Path("g2_fixed.bak");
        MakeFile(Path("g3_fixed.mdb"), 1);
        form->dstFor["g4.mdb"] = Path("new/g4_fixed.mdb");
        AddSources(*form, {"g1.mdb", "g2.mdb", "g3.mdb", "g4.mdb"});
        prompts.answers = {TMsgAnswer::NoToAll};

        form->Start();

        const QString drive = DriveOf(FDir->path());
        QCOMPARE(prompts.texts(),
                 QStringList({QStringLiteral("Free spaces on drive '%1' may not be enough for destination file '%2'! Still proceed?")
                                  .arg(drive, Path("g1_fixed.mdb")),
                              "Extension of destination file 'g2_fixed.bak' is invalid! Still proceed?",
                              "A file named 'g3_fixed.mdb' already exists. Overwrite it?",
                              QStringLiteral("Free spaces on drive '%1' may not be enough for temporary files! Still proceed?").arg(drive),
                              QStringLiteral("The path '%1' for destination file 'g4_fixed.mdb' does not exist. Create it?")
                                  .arg(Path("new")),
                              "1 file(s) repaired successfully."}));
        QCOMPARE(form->Statuses(), QStringList({"Skipped", "Skipped", "Successful", "Skipped"}));
        QCOMPARE(form->runs, QStringList{"g3.mdb"});
    }

    // Cancel at any question ends the batch: that row "Aborted", later rows untouched.
    void cancelEndsTheBatch_data() {
        QTest::addColumn<int>("cancelRow");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("first file") << 0 << QStringList{"Aborted", "Not Repaired", "Not Repaired"};
        QTest::newRow("second file") << 1 << QStringList{"Successful", "Aborted", "Not Repaired"};
    }
    void cancelEndsTheBatch() {
        QFETCH(int, cancelRow);
        QFETCH(QStringList, statuses);
        Prompts prompts;
        auto form = MakeForm();
        const QStringList names{"h1.mdb", "h2.mdb", "h3.mdb"};
        // The cancel row gets an invalid extension, so its question is the one Cancel answers.
        form->dstFor[names[cancelRow]] = Path("odd.txt");
        form->dstFor[names[2]] = Path("odd3.txt");  // would ask, but is never reached
        AddSources(*form, names);
        prompts.answers = {TMsgAnswer::Cancel};

        form->Start();

        QCOMPARE(form->Statuses(), statuses);
        // Only the rows before the cancelled one were repaired.
        QCOMPARE(form->runs.size(), cancelRow);
        // The gauge ends full even when the batch is cancelled at its first row.
        QCOMPARE(form->BatchGauge->value(), 100);
        QCOMPARE(prompts.texts(),
                 QStringList({"Extension of destination file 'odd.txt' is invalid! Still proceed?",
                              QStringLiteral("%1 file(s) repaired successfully.").arg(cancelRow)}));
        QStringList expected = BatchHead(3);
        if (cancelRow == 1)
            expected << FileBlock(Path("h1.mdb"), Path("h1_fixed.mdb"), "1,000",
                                  {QStringLiteral("File '%1' repaired.").arg(Path("h1.mdb")),
                                   QStringLiteral("Saved as '%1'").arg(Path("h1_fixed.mdb"))});
        // After any finished row's block come the Abort marker and a tail counting cancelRow
        // successes.
        expected << Marked("Abort", names[cancelRow]) << BatchTail(cancelRow);
        CompareLog(form->LogLines(), expected);
        QVERIFY(!form->InBatchRepair());
    }

    // A missing output folder that cannot be made skips its row after an error.
    void outputFolderThatCannotBeCreated() {
        Prompts prompts;
        auto form = MakeForm();
        MakeFile(Path("plain"), 1);  // a file where a folder would have to be
        // A folder cannot be made beneath a file, so creating plain/sub fails.
        form->dstFor["k1.mdb"] = Path("plain/sub/k1_fixed.mdb");
        AddSources(*form, {"k1.mdb", "k2.mdb"});

        form->Start();

        // The question takes the default Yes; then come the error and the summary.
        QCOMPARE(prompts.texts(),
                 QStringList({QStringLiteral("The path '%1' for destination file 'k1_fixed.mdb' does not exist. Create it?")
                                  .arg(Path("plain/sub")),
                              QStringLiteral("Cannot create the directory '%1'!").arg(Path("plain/sub")),
                              "1 file(s) repaired successfully."}));
        QCOMPARE(prompts.shown[1].kind, TMsgKind::Error);
        // The failure skips only k1; k2 still runs.
        QCOMPARE(form->Statuses(), QStringList({"Skipped", "Successful"}));
        QVERIFY(form->LogLines().contains("Skip repairing file 'k1.mdb'."));
    }

    // A product whose output is a folder: the folder is made without asking,
    // and a folder that cannot be made skips the row without a message.
    void folderOutputs() {
        Prompts prompts;
        auto form = MakeForm();
        // With a folder output, RunRepair writes the source's file name inside dst.
        form->singleFile = false;
        MakeFile(Path("plain"), 1);
        form->dstFor["m1.mdb"] = Path("out/m1/");
        // plain is a file, so this folder cannot be made and the row is skipped silently.
        form->dstFor["m2.mdb"] = Path("plain/m2/");
        AddSources(*form, {"m1.mdb", "m2.mdb"});

        form->Start();

        QCOMPARE(prompts.texts(), QStringList{"1 file(s) repaired successfully."});
        QCOMPARE(form->Statuses(), QStringList({"Successful", "Skipped"}));
        // The folder made without asking holds the output, named after its source.
        QVERIFY(QFile::exists(Path("out/m1/m1.mdb")));
    }

    // A temporary folder that is not ready is offered for creation; refused,
    // the batch does not start.
    void temporaryFolderNotReady() {
        Prompts prompts;
        auto form = MakeForm();
        // The hook stays false, so the question is asked again on the second Start.
        form->tempReady = false;
        const QString temp = Path("tmp/work");
        form->txtTempDir->setText(temp);
        AddSources(*form, {"t1.mdb"});
        prompts.answers = {TMsgAnswer::No};

        form->Start();

        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("Temporary directory '%1' does not exist! Create it now?").arg(temp)});
        // Only the abort line is logged; the batch head is never written.
        QCOMPARE(form->LogLines(), QStringList{"Batch repair process aborts."});
        QVERIFY(form->runs.isEmpty());
        // BeginBatchRepair is never reached.
        QVERIFY(form->calls.isEmpty());
        QCOMPARE(form->Statuses(), QStringList{"Not Repaired"});

        prompts.shown.clear();
        form->Start();  // Yes this time: the folder is made and the batch runs
        QVERIFY(QDir(temp).exists());
        QCOMPARE(form->Statuses(), QStringList{"Successful"});
    }

    void emptyList() {
        Prompts prompts;
        auto form = MakeForm();
        // The empty-list check comes before the log would be cleared, so this line survives.
        form->AddLog("earlier line");
        form->Start();
        // An empty list only shows this notice; no batch starts, and the button keeps its start
        // caption.
        QCOMPARE(prompts.texts(), QStringList{"Please add files to the list first!"});
        QCOMPARE(prompts.shown[0].kind, TMsgKind::Information);
        QCOMPARE(form->LogLines(), QStringList{"earlier line"});
        QVERIFY(form->calls.isEmpty());
        QCOMPARE(form->btnRepairFiles->text(), QStringLiteral("&Start Repair"));
    }

    // An error out of a repair ends the batch but leaves the window usable.
    void errorDuringARepair() {
        Prompts prompts;
        auto form = MakeForm();
        AddSources(*form, {"x1.mdb", "x2.mdb", "x3.mdb"});
        // RunRepair throws for x2.
        form->outcomeFor["x2.mdb"] = Outcome::Throw;

        form->Start();

        // The row that threw reads "Failed", and x3 never starts.
        QCOMPARE(form->Statuses(), QStringList({"Successful", "Failed", "Not Repaired"}));
        // The exception's text is shown as an error, and no summary box follows.
        QCOMPARE(prompts.texts(), QStringList{"The disk holding the output went away."});
        QCOMPARE(prompts.shown[0].kind, TMsgKind::Error);
        // The log ends with a separator, not the summary line.
        QCOMPARE(form->LogLines().last(), kSep);
        QVERIFY(form->LogLines().contains("Batch repair process completes."));
        QVERIFY(!form->InRepair());
        QVERIFY(!form->InBatchRepair());
        // End still follows Begin after the throw.
        QCOMPARE(form->calls, QStringList({"BeginBatchRepair", "EndBatchRepair"}));
        QCOMPARE(form->btnRepairFiles->text(), QStringLiteral("&Start Repair"));
        QVERIFY(form->btnRepair->isEnabled());
        QVERIFY(form->btnAddFiles->isEnabled());

        form->outcomeFor.clear();
        form->Start();  // overwriting x1's output is answered Yes
        QCOMPARE(form->Statuses(), QStringList(3, "Successful"));
    }

    // Two rows with one output: "Yes to All" given for a file that existed
    // before the batch does not let the second row overwrite what the first
    // row has just written without asking.
    void outputWrittenEarlierInTheRunIsAskedAgain() {
        Prompts prompts;
        auto form = MakeForm();
        MakeFile(Path("s_fixed.mdb"), 1);
        MakeFile(Path("u_fixed.mdb"), 1);
        AddSources(*form, {"s.mdb", "s.accdb", "u.mdb"});  // s.mdb and s.accdb both give s_fixed.mdb
        // Yes to All covers s_fixed.mdb, which existed before the run. The second row's output,
        // written moments earlier, is asked about again and answered No. u.mdb's existing output
        // is then overwritten silently under the Yes to All.
        prompts.answers = {TMsgAnswer::YesToAll, TMsgAnswer::No};

        form->Start();

        QCOMPARE(prompts.texts(), QStringList({"A file named 's_fixed.mdb' already exists. Overwrite it?",
                                               "A file named 's_fixed.mdb' already exists. Overwrite it?",
                                               "2 file(s) repaired successfully."}));
        QCOMPARE(form->Statuses(), QStringList({"Successful", "Skipped", "Successful"}));
    }

    // "A&dd Files": several files at once, the filter index kept in the
    // settings, a file already listed (in any letter case) refused.
    void addFiles() {
        Prompts prompts;
        auto form = MakeForm();
        MakeFile(Path("one.mdb"), 1);
        MakeFile(Path("two.accdb"), 1);
        // The stored 1-based index 2 shows as filters[1] selected when the dialog opens.
        form->FSetting->OpenFilterIndex = 2;
        const QFileDialog::FileMode modeBefore = form->OpenDialog->fileMode();
        QFileDialog::FileMode modeSeen = modeBefore;
        QString filterSeen;
        QStringList filters;
        prompts.onDialog = [&](QDialog& d) {
            auto& dialog = static_cast<QFileDialog&>(d);
            modeSeen = dialog.fileMode();
            filterSeen = dialog.selectedNameFilter();
            filters = dialog.nameFilters();
            dialog.setDirectory(FDir->path());
            // Choosing the first filter is stored as index 1 once the dialog is accepted.
            dialog.selectNameFilter(dialog.nameFilters().first());
            dialog.selectFile("\"one.mdb\" \"two.accdb\"");
            return int(QDialog::Accepted);
        };

        form->btnAddFiles->click();

        QCOMPARE(modeSeen, QFileDialog::ExistingFiles);
        QCOMPARE(filters.size(), 2);
        QCOMPARE(filterSeen, filters[1]);
        // The dialog's mode is restored after the call.
        QCOMPARE(form->OpenDialog->fileMode(), modeBefore);  // several files for that call only
        QCOMPARE(form->FSetting->OpenFilterIndex, 1);
        QCOMPARE(form->Rows(), 2);
        QCOMPARE(form->FileList->topLevelItem(0)->text(0), Path("one.mdb"));
        QCOMPARE(form->FileList->topLevelItem(0)->text(1), Path("one_fixed.mdb"));
        QCOMPARE(form->FileList->topLevelItem(1)->text(0), Path("two.accdb"));
        // The default output drops any extension and adds _fixed.mdb, so an .accdb source also
        // gets an .mdb output.
        QCOMPARE(form->FileList->topLevelItem(1)->text(1), Path("two_fixed.mdb"));
        QCOMPARE(form->Statuses(), QStringList(2, "Not Repaired"));
        QVERIFY(prompts.shown.empty());

        // The duplicate check ignores letter case.
        form->AddFileToList(Path("ONE.MDB"));
        QCOMPARE(form->Rows(), 2);
        // The refusal is an error box.
        QCOMPARE(prompts.texts(), QStringList{"File already exists in the list!"});
        QCOMPARE(prompts.shown[0].kind, TMsgKind::Error);

        // A cancelled dialog adds nothing and keeps the stored filter.
        prompts.onDialog = [](QDialog& d) {
            static_cast<QFileDialog&>(d).selectNameFilter(static_cast<QFileDialog&>(d).nameFilters().last());
            return int(QDialog::Rejected);
        };
        form->btnAddFiles->click();
        QCOMPARE(form->Rows(), 2);
        // Because the dialog was cancelled, the last filter chosen in it is not stored.
        QCOMPARE(form->FSetting->OpenFilterIndex, 1);
    }

    // "S&earch Files": the search window in multiple selection; every
    // selected found file is added in list order.
    void searchFiles() {
        Prompts prompts;
        auto form = MakeForm();
        QVERIFY(QDir().mkpath(Path("tree/deep")));
        MakeFile(Path("tree/r1.mdb"), 1);
        MakeFile(Path("tree/deep/r2.mdb"), 1);
        MakeFile(Path("tree/deep/r3.accdb"), 1);
        MakeFile(Path("tree/notes.txt"), 1);
        form->AddFileToList(Path("tree/deep/R2.mdb"));  // already listed: refused when found again

        QStringList offered;
        bool multi = false;
        prompts.onDialog = [&](QDialog& d) {
            auto* search = qobject_cast<TSearchWindow*>(&d);
            if (!search) return int(QDialog::Rejected);
            multi = search->fl->selectionMode() == QAbstractItemView::ExtendedSelection;
            search->cmbDirectory->setEditText(Path("tree"));
            search->RecurseSubDirs->setChecked(true);
            // Starts the search, then waits up to 20 s for it to end; on timeout the window counts
            // as rejected.
            search->btnSearchClick();
            if (!QTest::qWaitFor([&] { return !search->InSearch(); }, 20000)) return int(QDialog::Rejected);
            search->fl->selectAll();
            offered = search->SelectedFiles();
            search->Tag = 1;
            return int(QDialog::Accepted);
        };

        form->btnSearchFiles->click();

        QVERIFY(multi);
        // Sorted because the search's order is not fixed; the rows are checked below in the
        // offered order.
        QStringList sorted = offered;
        sorted.sort();
        QCOMPARE(sorted, QStringList({Path("tree/deep/r2.mdb"), Path("tree/deep/r3.accdb"), Path("tree/r1.mdb")}));
        // R2.mdb keeps its place as first listed. The found r2.mdb is refused as the same file in
        // another case, and the others follow in offered order.
        QStringList expectedRows{Path("tree/deep/R2.mdb")};
        for (const QString& f : offered)
            if (f != Path("tree/deep/r2.mdb")) expectedRows << f;
        QStringList rows;
        for (int i = 0; i < form->Rows(); ++i) rows << form->FileList->topLevelItem(i)->text(0);
        QCOMPARE(rows, expectedRows);
        // The search window reports its own end first.
        QCOMPARE(prompts.texts().filter("File already exists in the list!").size(), 1);
        QCOMPARE(prompts.texts().last(), QStringLiteral("File already exists in the list!"));

        // Closed without "&Add Selected": nothing is added.
        prompts.onDialog = [](QDialog& d) {
            if (auto* search = qobject_cast<TSearchWindow*>(&d)) search->fl->selectAll();
            return int(QDialog::Rejected);
        };
        form->btnSearchFiles->click();
        // Rejected, the selection adds nothing and the three rows stay.
        QCOMPARE(form->Rows(), 3);
    }

    void removeRows() {
        Prompts prompts;
        auto form = MakeForm();
        AddSources(*form, {"v0.mdb", "v1.mdb", "v2.mdb", "v3.mdb", "v4.mdb"});
        auto rows = [&] {
            QStringList list;
            for (int i = 0; i < form->Rows(); ++i) list << ExtractFileName(form->FileList->topLevelItem(i)->text(0));
            return list;
        };
        form->FileList->topLevelItem(1)->setSelected(true);
        form->FileList->topLevelItem(3)->setSelected(true);
        // Removes every selected row, here v1 and v3.
        form->btnRemoveFiles->click();
        QCOMPARE(rows(), QStringList({"v0.mdb", "v2.mdb", "v4.mdb"}));

        form->FileList->topLevelItem(0)->setSelected(true);
        form->FileList->topLevelItem(2)->setSelected(true);
        // Delete removes the selected rows, v0 and v4, leaving v2.
        QTest::keyClick(form->FileList, Qt::Key_Delete);
        QCOMPARE(rows(), QStringList{"v2.mdb"});

        form->AddFileToList(Path("v0.mdb"));
        // With Shift, Delete leaves neither of the two rows, though none was selected here.
        QTest::keyClick(form->FileList, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(form->Rows(), 0);

        AddSources(*form, {"w0.mdb", "w1.mdb"});
        form->btnRemoveAll->click();
        QCOMPARE(form->Rows(), 0);
        // No removal asks for confirmation.
        QVERIFY(prompts.shown.empty());
    }
};

QTEST_MAIN(BatchTest)
#include "BatchTest.moc"
