// The export from the Access program's window: "Export…" in the result
// window of a successful repair opens the Export window, which writes the
// SQLite database or CSV folder off the window's thread with its progress;
// the batch tab's option exports every repaired file beside its output.
#include "apps/jetmend/AccessMainWindow.h"
#include "apps/jetmend/AccessResultWindow.h"
#include "frontend/framework/MessageBox.h"
#include "frontend/framework/ExportDialog.h"

#include <sqlite3.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTreeWidget>

namespace {

class ExportMainForm : public TAccessMainWindow {
public:
    using TAccessMainWindow::AddFileToList;
    using TAccessMainWindow::FileList;
    using TAccessMainWindow::btnRepairFiles;
};

QString CorpusFile(const QString& relative) {
    const QString dir = qEnvironmentVariableIsSet("JM_CORPUS_DIR") ? qEnvironmentVariable("JM_CORPUS_DIR")
                                                                   : QStringLiteral(JM_CORPUS_DIR);
    return QDir(dir).filePath(relative);
}

// Rows of a table in a SQLite file; -1 when it cannot be read.
int SqliteRows(const QString& file, const char* table) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = std::string("SELECT count(*) FROM \"") + table + "\"";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            rows = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace

class ExportGuiTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FConfig;

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void cleanup() {
        TMessageBox::setAnswerProvider({});
        SetModalRunner({});
    }

    // The result window offers "Export…"; the Export window proposes a
    // target beside the repaired file for each format, writes it with its
    // progress reaching 100 % and says what it wrote.
    void resultWindowExportsTheRepairedDatabase() {
        const QString source = CorpusFile(QStringLiteral("jet4/testV2003.mdb"));
        if (!QFile::exists(source)) QSKIP("corpus not present");
        QTemporaryDir work;
        const QString repaired = work.filePath(QStringLiteral("repaired.mdb"));

        QString exportButton, sqliteTarget, csvTarget, status;
        int progressAtEnd = -1;
        bool sawResultWindow = false;
        TMessageBox::setAnswerProvider([](TMsgKind, const QString&, TMsgButtons) { return TMsgAnswer::Yes; });
        SetModalRunner([&](QDialog& dialog) {
            if (auto* form = qobject_cast<TAccessResultWindow*>(&dialog)) {
                sawResultWindow = true;
                form->show();
                auto* button = form->findChild<QPushButton*>(QStringLiteral("btnExport"));
                if (!button) return int(QDialog::Rejected);
                exportButton = button->text();
                button->click();  // the Export window runs through this runner too
                form->hide();
            } else if (auto* exporter = qobject_cast<TExportDialog*>(&dialog)) {
                exporter->rbCsv->setChecked(true);
                csvTarget = exporter->Target();
                exporter->rbSqlite->setChecked(true);
                sqliteTarget = exporter->Target();
                QSignalSpy finished(exporter, &TExportDialog::finished);
                exporter->btnExport->click();
                if (!exporter->IsRunning() && finished.isEmpty()) return int(QDialog::Rejected);
                if (finished.isEmpty() && !finished.wait(120000)) return int(QDialog::Rejected);
                progressAtEnd = exporter->Progress->value();
                status = exporter->labStatus->text();
            }
            return int(QDialog::Rejected);
        });

        ExportMainForm form;
        form.FormCreate({});
        form.findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(source);
        form.findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->setText(repaired);
        form.findChild<QPushButton*>(QStringLiteral("btnRepair"))->click();

        QVERIFY(sawResultWindow);
        QCOMPARE(exportButton, QStringLiteral("Export…"));
        QCOMPARE(sqliteTarget, work.filePath(QStringLiteral("repaired.sqlite")));
        QCOMPARE(csvTarget, work.filePath(QStringLiteral("repaired_csv")));
        QCOMPARE(progressAtEnd, 100);
        QVERIFY2(status.startsWith(QStringLiteral("Exported ")), qPrintable(status));
        QVERIFY(status.contains(sqliteTarget));
        QVERIFY(SqliteRows(sqliteTarget, "Table1") > 0);
        form.close();
    }

    // Closing the Export window while it runs stops the export: nothing is
    // left where it was going, and the window says why.
    void closingTheExportWindowStopsIt() {
        const QString source = CorpusFile(QStringLiteral("jet4/testV2003.mdb"));
        if (!QFile::exists(source)) QSKIP("corpus not present");
        QTemporaryDir work;
        TExportDialog dialog(nullptr, source, [](jm::ExportFormat format, const std::filesystem::path& target,
                                                 const jm::ExportProgressFn& progress) {
            // Asks to go on until the window answers stop.
            jm::ExportProgress p{u"Table1", 0, 1, 0, 1};
            while (progress(p)) QThread::msleep(5);
            return jm::ExportAccessDatabase(CorpusFile(QStringLiteral("jet4/testV2003.mdb")).toStdString(), format,
                                            target, [](const jm::ExportProgress&) { return false; });
        });
        dialog.txtTarget->setText(work.filePath(QStringLiteral("stopped.sqlite")));
        QSignalSpy finished(&dialog, &TExportDialog::finished);
        dialog.btnExport->click();
        QVERIFY(dialog.IsRunning());
        QCOMPARE(dialog.btnClose->text(), QStringLiteral("&Stop"));
        dialog.btnClose->click();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(dialog.labStatus->text().contains(QStringLiteral("stopped")));
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // With the batch option on, every repaired file also gets its export
    // (here a CSV folder) beside its output, and the log names it; a file
    // that could not be repaired gets none.
    void batchOptionExportsEveryRepairedFile() {
        const QString corpus = CorpusFile(QStringLiteral("jet3/testV1997.mdb"));
        if (!QFile::exists(corpus)) QSKIP("corpus not present");
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("one.mdb"));
        QVERIFY(QFile::copy(corpus, source));
        const QString blank = work.filePath(QStringLiteral("blank.mdb"));
        {
            QFile file(blank);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QByteArray(65536, '\0')) == 65536);
        }
        TMessageBox::setAnswerProvider([](TMsgKind kind, const QString&, TMsgButtons) {
            return kind == TMsgKind::Confirmation ? TMsgAnswer::Yes : TMsgAnswer::OK;
        });
        SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });

        ExportMainForm form;
        form.FormCreate({});
        auto* option = form.findChild<QCheckBox*>(QStringLiteral("chkBatchExport"));
        auto* format = form.findChild<QComboBox*>(QStringLiteral("cmbBatchExportFormat"));
        QVERIFY(option && format);
        QVERIFY(!format->isEnabled());
        option->setChecked(true);
        QVERIFY(format->isEnabled());
        format->setCurrentIndex(1);  // a CSV folder
        form.AddFileToList(source);
        form.AddFileToList(blank);
        form.btnRepairFiles->click();

        const QString folder = work.filePath(QStringLiteral("one_fixed_csv"));
        QVERIFY(QFile::exists(folder + QStringLiteral("/schema.json")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/Table1.csv")));
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("blank_fixed_csv"))));
        const QStringList log = form.LogLines();
        bool logged = false;
        for (const QString& line : log) logged = logged || (line.startsWith("Exported ") && line.endsWith("'" + folder + "'."));
        QVERIFY2(logged, qPrintable(log.join('\n')));
        form.close();
    }
};

QTEST_MAIN(ExportGuiTest)
#include "ExportGuiTest.moc"
