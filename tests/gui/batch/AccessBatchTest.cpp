// A batch run of the Access program's real window over corpus databases and
// one file that holds no database: the real engine on the worker thread, the
// statuses, the log and the outputs, read back with mdbtools when present.
#include "apps/jetmend/AccessMainWindow.h"
#include "frontend/framework/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// Re-exports protected members of the window with using-declarations, so the tests can reach the
// file list, both gauges, the repair button and AddFileToList. It adds no behaviour.
class BatchMainForm : public TAccessMainWindow {
public:
    using TAccessMainWindow::AddFileToList;
    using TAccessMainWindow::BatchGauge;
    using TAccessMainWindow::FileList;
    using TAccessMainWindow::Gauge;
    using TAccessMainWindow::btnRepairFiles;
};

// Each row's status without the counts that follow "Successful: ".
QStringList Statuses(const BatchMainForm& form) {
    QStringList list;
    // Column 2 holds the status. Cutting at the first colon turns "Successful: 2 tables, 1,024
    // records" into "Successful" and leaves "Failed" whole.
    for (int i = 0; i < form.FileList->topLevelItemCount(); ++i)
        list << form.FileList->topLevelItem(i)->text(2).section(u':', 0, 0);
    return list;
}

QString CorpusFile(const QString& relative) {
    // JM_CORPUS_DIR in the environment overrides the folder built in at compile time.
    const QString dir = qEnvironmentVariableIsSet("JM_CORPUS_DIR") ? qEnvironmentVariable("JM_CORPUS_DIR")
                                                                   : QStringLiteral(JM_CORPUS_DIR);
    return QDir(dir).filePath(relative);
}

// The user tables mdbtools lists in a database, sorted.
QStringList MdbTables(const QString& file) {
    QProcess p;
    // The -1 option makes mdb-tables print one table name per line, which the split on newlines
    // below relies on.
    p.start(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), file});
    // A timeout of 60 seconds or a nonzero exit gives a one-entry list starting with '<', which
    // the caller rejects by that first character.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {QStringLiteral("<mdb-tables failed>")};
    QStringList names = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Sorting lets the source's and the output's lists be compared whatever order mdb-tables
    // prints them in.
    names.sort();
    return names;
}

}  // namespace

class AccessBatchTest : public QObject {
    Q_OBJECT

private:
    // Scratch folder used as XDG_CONFIG_HOME for the whole run, so settings the window loads or
    // saves stay out of the user's own configuration.
    QTemporaryDir FConfig;

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
        // A fixed US English locale gives numbers in statuses and log lines comma grouping, as the
        // [\d,]+ pattern below expects.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void batchOfCorpusFiles() {
        const QStringList corpus{CorpusFile("jet3/testV1997.mdb"), CorpusFile("jet4/delTestV2000.mdb")};
        for (const QString& f : corpus)
            if (!QFile::exists(f)) QSKIP("corpus not present");

        // Outputs go beside the sources, so the sources are copies in a scratch folder.
        QTemporaryDir work;
        QStringList sources;
        for (const QString& f : corpus) {
            sources << work.filePath(QFileInfo(f).fileName());
            QVERIFY(QFile::copy(f, sources.last()));
        }
        // The third source is 64 KiB of zero bytes. It holds no database and so must end as
        // "Failed".
        sources << work.filePath("blank.mdb");
        {
            QFile blank(sources.last());
            QVERIFY(blank.open(QIODevice::WriteOnly));
            QVERIFY(blank.write(QByteArray(65536, '\0')) == 65536);
        }

        QList<QPair<TMsgKind, QString>> shown;
        QStringList dialogs;
        // Every message box is recorded and answered Yes if it is a confirmation, OK otherwise.
        // Every other modal window is recorded by object name and rejected.
        TMessageBox::setAnswerProvider([&](TMsgKind kind, const QString& text, TMsgButtons) {
            shown.append({kind, text});
            return kind == TMsgKind::Confirmation ? TMsgAnswer::Yes : TMsgAnswer::OK;
        });
        SetModalRunner([&](QDialog& d) {
            dialogs << d.objectName();
            return int(QDialog::Rejected);
        });

        {
            BatchMainForm form;
            form.FormCreate({});
            for (const QString& s : sources) form.AddFileToList(s);
            // The checks right after this click rely on it returning only once the whole batch has
            // ended.
            form.btnRepairFiles->click();

            QCOMPARE(Statuses(form), QStringList({"Successful", "Successful", "Failed"}));
            // The list counts what each repair recovered, as its success message does.
            for (int i = 0; i < 2; ++i) {
                const QString status = form.FileList->topLevelItem(i)->text(2);
                QVERIFY2(QRegularExpression(QStringLiteral("^Successful: \\d+ tables?, [\\d,]+ records?")).match(status).hasMatch(),
                         qPrintable(status));
                // mid(12) drops "Successful: " (ten letters, a colon and a space). So a status
                // "Successful: 3 tables, 1,200 records" needs the log line "Recovered: 3 tables,
                // 1,200 records.".
                QVERIFY2(form.LogLines().contains(QStringLiteral("Recovered: ") + status.mid(12) + u'.'), qPrintable(status));
            }
            QCOMPARE(form.BatchGauge->value(), 100);
            QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs.join(", ")));  // no result window in a batch
            // Only the closing summary is shown; the failed file adds log lines but no message
            // box.
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].first, TMsgKind::Information);
            QCOMPARE(shown[0].second, QStringLiteral("2 file(s) repaired successfully."));

            const QStringList log = form.LogLines();
            QCOMPARE(log.first(), QStringLiteral("Start batch repair process ..."));
            QVERIFY(log.contains("Total file(s) to be repaired: 3."));
            QVERIFY(log.contains("Database 'testV1997.mdb' has been recovered successfully!"));
            QVERIFY(log.contains("Database 'delTestV2000.mdb' has been recovered successfully!"));
            // Failures name the full path, while successes name only the file name.
            QVERIFY(log.contains(QStringLiteral("Fail to repair file '%1'!").arg(sources[2])));
            // Each of the three files logs its own completion, the failed one included.
            QCOMPARE(log.count("Repair process completes."), 3);
            QCOMPARE(log.last(), QStringLiteral("2 file(s) repaired successfully."));
            for (int i = 0; i < 3; ++i)
                QVERIFY(log.contains(QStringLiteral("Output fixed file as: '%1'").arg(form.FileList->topLevelItem(i)->text(1))));
            form.close();
        }
        // Hooks are cleared only after the form's scope has closed, because the lambdas capture
        // locals of this function.
        TMessageBox::setAnswerProvider({});
        SetModalRunner({});

        // Each output holds the tables of its source.
        for (int i = 0; i < 2; ++i) {
            // An output is the source's folder plus its complete base name and _fixed.mdb. For
            // example, work/testV1997.mdb gives work/testV1997_fixed.mdb.
            const QString out = QFileInfo(sources[i]).path() + "/" + QFileInfo(sources[i]).completeBaseName() + "_fixed.mdb";
            QVERIFY2(QFile::exists(out), qPrintable(out));
            // Without mdbtools, only the outputs' existence is checked.
            if (QStandardPaths::findExecutable(QStringLiteral("mdb-tables")).isEmpty()) continue;
            const QStringList tables = MdbTables(sources[i]);
            // Stops two failed listings, both "<mdb-tables failed>", from comparing equal.
            QVERIFY(!tables.isEmpty() && !tables.first().startsWith(u'<'));
            QCOMPARE(MdbTables(out), tables);
        }
    }

    // "&Stop Repair" pressed while the engine works on the second of three
    // files: the engine stops at its next question, the third file never starts.
    void stopDuringTheSecondFile() {
        const QStringList corpus{CorpusFile("jet3/testV1997.mdb"), CorpusFile("jet4/testV2000.mdb"),
                                 CorpusFile("jet4/delTestV2000.mdb")};
        for (const QString& f : corpus)
            if (!QFile::exists(f)) QSKIP("corpus not present");
        QTemporaryDir work;
        QStringList sources;
        for (const QString& f : corpus) {
            sources << work.filePath(QFileInfo(f).fileName());
            QVERIFY(QFile::copy(f, sources.last()));
        }
        QStringList texts;
        TMessageBox::setAnswerProvider([&](TMsgKind kind, const QString& text, TMsgButtons) {
            texts << text;
            return kind == TMsgKind::Confirmation ? TMsgAnswer::Yes : TMsgAnswer::OK;
        });
        SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });

        BatchMainForm form;
        form.FormCreate({});
        for (const QString& s : sources) form.AddFileToList(s);
        bool pressed = false;
        // The first progress of the second file; the engine waits while it is handled.
        connect(form.Gauge, &QProgressBar::valueChanged, &form, [&] {
            // Fires once, and only after row 0 reads Successful, that is, during the second file.
            // The same button then stops the batch, because a running batch shows it as "&Stop
            // Repair".
            if (pressed || !form.FileList->topLevelItem(0)->text(2).startsWith(QStringLiteral("Successful"))) return;
            pressed = true;
            form.btnRepairFiles->click();
        });
        form.btnRepairFiles->click();

        // False here means the gauge never moved after the first file finished, so no stop was
        // exercised.
        QVERIFY(pressed);
        QCOMPARE(Statuses(form), QStringList({"Successful", "Aborted", "Not Repaired"}));
        // Only the summary appears; the abort itself shows no message box.
        QCOMPARE(texts, QStringList{"1 file(s) repaired successfully."});
        QVERIFY(form.LogLines().contains("User aborts the repair process."));
        // The first file and the aborted second file each log completion; the third never starts.
        QCOMPARE(form.LogLines().count("Repair process completes."), 2);
        QVERIFY(!form.IsEngineRunning());
        QVERIFY(!form.InBatchRepair());
        TMessageBox::setAnswerProvider({});
        SetModalRunner({});
        form.close();
    }
};

// QTEST_MAIN supplies main for this Q_OBJECT class. The .moc include is needed because the class
// is declared in this .cpp file.
QTEST_MAIN(AccessBatchTest)
#include "AccessBatchTest.moc"
