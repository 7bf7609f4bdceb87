// The Access program's window driven as a user would: real engine, real
// worker thread, message boxes and modal windows answered through the
// framework's seams.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include "apps/jetmend/AccessEngineWorker.h"
#include "apps/jetmend/AccessMainWindow.h"
#include "apps/jetmend/AccessResultWindow.h"
#include "apps/jetmend/ReportModel.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"
#include "tools/GeneratedDatabase.h"
#include "frontend/framework/TextAndPaths.h"
#include "frontend/framework/SaveLogDialog.h"

namespace {

// The window with its protected hooks reachable from the tests.
class TestMainForm : public TAccessMainWindow {
public:
    using TAccessMainWindow::GetDefaultDstFile;
    using TAccessMainWindow::HasEnoughDstSpace;
    using TAccessMainWindow::IsValidDstExt;
};

// One message box as the answer provider saw it.
struct Message {
    TMsgKind kind;
    QString text;
};

// One page of the result window as the user sees it.
struct PreviewPage {
    QString caption;
    QStringList columns;
    // Display texts, one list per model row, in column order.
    QList<QStringList> rows;
};

// JM_CORPUS_DIR in the environment overrides the folder fixed at build time; relative is joined
// under whichever is used.
QString CorpusFile(const QString& relative) {
    const QString dir = qEnvironmentVariableIsSet("JM_CORPUS_DIR") ? qEnvironmentVariable("JM_CORPUS_DIR")
                                                                   : QStringLiteral(JM_CORPUS_DIR);
    return QDir(dir).filePath(relative);
}

// Reads tab i as text: its caption, the header of each column and the display text of every cell.
// A page that is no QTableView gives the caption alone, with no columns or rows.
PreviewPage ReadPage(QTabWidget* tabs, int i) {
    PreviewPage page;
    page.caption = tabs->tabText(i);
    auto* view = qobject_cast<QTableView*>(tabs->widget(i));
    if (!view) return page;
    QAbstractItemModel* model = view->model();
    for (int c = 0; c < model->columnCount(); ++c) page.columns << model->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model->columnCount(); ++c) row << model->data(model->index(r, c)).toString();
        page.rows << row;
    }
    return page;
}

// Each value's text; a value that is not a string becomes an empty string.
QStringList Strings(const QJsonArray& a) {
    QStringList out;
    for (const QJsonValue& v : a) out << v.toString();
    return out;
}

}  // namespace

// Drives a real window. The message box and modal seams are installed once in initTestCase and
// reset before each test by init: FMessages records every box, FAnswers chooses the answers, and
// FOnModal answers modal dialogs. Tests read the window's state after the Repair click returns.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void repairOfCorpusDatabaseShowsEngineReport_data();
    void repairOfCorpusDatabaseShowsEngineReport();
    void accdbFormatChoiceWritesAnAccdb_data();
    void accdbFormatChoiceWritesAnAccdb();
    void engineMessagesBecomeLogLinesReportsAndNotices();
    void optionsRecordFollowsTheControls_data();
    void optionsRecordFollowsTheControls();
    void relationsForceIndexes();
    void outputNameAndExtensionRules_data();
    void outputNameAndExtensionRules();
    void warningsOfTheAccessProgram_data();
    void warningsOfTheAccessProgram();
    void freeSpaceNeedsOnePercentHeadroom();
    void settingsWrittenAtCloseAndReadAtNextStart();
    void saveLogWithAndWithoutSystemInformation();
    void longRepairStaysResponsiveAndStops();
    void stopWhileATableIsWrittenEndsTheRunCleanly();
    void commandLineRepairsAndExits();
    void newRepairRemovesTemporaryFilesOfDeadRunsOnly();

private:
    // Builds a window with FormCreate already called; it is destroyed when the pointer leaves
    // scope.
    std::unique_ptr<TestMainForm> MakeWindow();
    QStringList Log(const TAccessMainWindow& w) const;
    // Sets up a repair in the window's Repair tab.
    void SetFiles(TAccessMainWindow& w, const QString& src, const QString& dst);

    // Settings root for every window in the run; init empties it before each test.
    QTemporaryDir FConfig;
    // Shared by all tests of the run; files written here stay until the test ends.
    QTemporaryDir FWork;
    // Every box shown since the last init, in order.
    QList<Message> FMessages;
    // Answer for a message whose text starts with the key; Yes otherwise.
    QHash<QString, TMsgAnswer> FAnswers;
    // When null, every modal dialog is rejected at once.
    std::function<int(QDialog&)> FOnModal;
};

void MainWindowTest::initTestCase() {
    // Never touch the user's settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
    QVERIFY(FWork.isValid());
    // Records each box. With no matching prefix, Information and Error boxes get OK and all others
    // get Yes, so a repair goes ahead unless a test maps a question to No.
    TMessageBox::setAnswerProvider([this](TMsgKind kind, const QString& text, TMsgButtons) {
        FMessages.append({kind, text});
        for (auto it = FAnswers.cbegin(); it != FAnswers.cend(); ++it)
            if (text.startsWith(it.key())) return it.value();
        return kind == TMsgKind::Information || kind == TMsgKind::Error ? TMsgAnswer::OK : TMsgAnswer::Yes;
    });
    // Every modal dialog runs through FOnModal instead of an event loop waiting for a click, so no
    // test can hang on a dialog.
    SetModalRunner([this](QDialog& dialog) { return FOnModal ? FOnModal(dialog) : int(QDialog::Rejected); });
    // Reports success without opening anything.
    SetUrlOpener([](const QUrl&) { return true; });
}

void MainWindowTest::init() {
    FMessages.clear();
    FAnswers.clear();
    FOnModal = nullptr;
    // Every test starts from the defaults.
    QDir(FConfig.path()).removeRecursively();
    QDir().mkpath(FConfig.path());
}

void MainWindowTest::cleanup() {}

std::unique_ptr<TestMainForm> MainWindowTest::MakeWindow() {
    auto w = std::make_unique<TestMainForm>();
    // FormCreate gets an empty argument here, as when the program starts without a command line.
    w->FormCreate({});
    return w;
}

QStringList MainWindowTest::Log(const TAccessMainWindow& w) const { return w.LogLines(); }

// Typing the source may replace the output name, so the source is set first and the output second.
void MainWindowTest::SetFiles(TAccessMainWindow& w, const QString& src, const QString& dst) {
    w.findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(src);
    w.findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->setText(dst);
}

void MainWindowTest::repairOfCorpusDatabaseShowsEngineReport_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("relations");
    // Each row is a corpus path and whether relationships are recovered.
    QTest::newRow("tables and relationships") << "jet4/indexTestV2003.mdb" << true;
    QTest::newRow("queries") << "jet4/queryTestV2000.mdb" << false;
    QTest::newRow("Jet 3") << "jet3/testV1997.mdb" << false;
}

// A repair from the Repair tab writes the start and end lines, reaches 100 %,
// and shows one page per recovered table holding exactly the engine's cells
// (as the command line reports them for the same file and options).
void MainWindowTest::repairOfCorpusDatabaseShowsEngineReport() {
    QFETCH(QString, source);
    QFETCH(bool, relations);
    const QString src = CorpusFile(source);
    if (!QFileInfo::exists(src)) QSKIP("corpus not present");
    // The command-line program is the reference: it repairs the same file with the same options
    // and writes the report the window should show.
    const QString cli = QStringLiteral(JM_BINARY_DIR "/cli/jetmend-cli");
    if (!QFileInfo::exists(cli)) QSKIP("jetmend-cli not built");

    // For example "indexTestV2003.mdb" gives "indexTestV2003_gui.mdb" in the work folder.
    const QString dst = FWork.filePath(QFileInfo(src).completeBaseName() + QStringLiteral("_gui.mdb"));
    const QString json = FWork.filePath(QStringLiteral("report.json"));
    // The CLI writes its own output to cli.mdb, so it never meets the window's file; -q keeps its
    // console quiet.
    QStringList cliArgs{src, QStringLiteral("-o"), FWork.filePath(QStringLiteral("cli.mdb")), QStringLiteral("-q"),
                        QStringLiteral("--report-json"), json};
    if (relations) cliArgs << QStringLiteral("--relations");
    QCOMPARE(QProcess::execute(cli, cliArgs), 0);
    QFile jsonFile(json);
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    // The report lists the output's tables apart from the relationship and
    // query lists; the window previews both.
    const QJsonObject report = QJsonDocument::fromJson(jsonFile.readAll()).object();
    QJsonArray tables = report.value("tables").toArray();
    // Relationship and query reports are added after the tables, so one loop below sorts all of
    // them into pages.
    for (const QJsonValue& v : report.value("reports").toArray()) tables.append(v);

    auto w = MakeWindow();
    w->findChild<QCheckBox*>(QStringLiteral("chkRecoverRelation"))->setChecked(relations);
    SetFiles(*w, src, dst);

    QList<PreviewPage> tablePages, topPages;
    QString resultCaption, resultMessage;
    // The result window is read while it is open, since it is gone by the time the click returns;
    // any other dialog is rejected.
    FOnModal = [&](QDialog& dialog) {
        auto* form = qobject_cast<TAccessResultWindow*>(&dialog);
        if (!form) return int(QDialog::Rejected);
        resultCaption = form->windowTitle();
        resultMessage = form->findChild<QLabel*>(QStringLiteral("labMsg"))->text();
        for (int i = 0; i < form->TablePageControl->count(); ++i) tablePages << ReadPage(form->TablePageControl, i);
        for (int i = 0; i < form->PageControl->count(); ++i) topPages << ReadPage(form->PageControl, i);
        return int(QDialog::Rejected);
    };
    // The click returns only after the run and its result window have ended, so the lines below
    // read finished state.
    w->findChild<QPushButton*>(QStringLiteral("btnRepair"))->click();

    const QStringList log = Log(*w);
    // More lines than the five header lines and the closing lines together.
    QVERIFY(log.size() > 12);
    QCOMPARE(log.at(0), QStringLiteral("Start repair process ..."));
    QCOMPARE(log.at(1), kLogSeparator);
    QCOMPARE(log.at(2), QStringLiteral("File to be repaired: '%1'; File size: %2 bytes")
                            .arg(ExpandFileName(src), FormatThousands(QFileInfo(src).size())));
    QCOMPARE(log.at(3), QStringLiteral("Output fixed file as: '%1'").arg(dst));
    QCOMPARE(log.at(4), kLogSeparator);
    const QString success = QStringLiteral("Database '%1' has been recovered successfully!").arg(QFileInfo(src).fileName());
    // The closing lines lie around "Repair process completes.": separator, consumed time and
    // separator before it, then separator, the success line and the counts line after it. With end
    // 20 the log holds 24 lines, and the counts line is at 23.
    const qsizetype end = log.indexOf(QStringLiteral("Repair process completes."));
    QVERIFY(end > 6);
    QCOMPARE(log.at(end - 3), kLogSeparator);
    QVERIFY(log.at(end - 2).startsWith(QStringLiteral("Consumed time: ")));
    QCOMPARE(log.at(end - 1), kLogSeparator);
    QCOMPARE(log.at(end + 1), kLogSeparator);
    QCOMPARE(log.at(end + 2), success);
    QCOMPARE(log.size(), end + 4);  // the counts line follows, checked below
    // The engine's catalogue copies write nothing into the log.
    QVERIFY(!log.join('\n').contains(QStringLiteral("TempMSys")));

    QCOMPARE(w->findChild<QProgressBar*>(QStringLiteral("Gauge"))->value(), 100);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("labProgress"))->text(), QStringLiteral("100% completed"));
    QVERIFY(QFileInfo::exists(dst));
    QVERIFY(w->Reports().empty());  // freed once the result window closed

    QCOMPARE(resultCaption, QStringLiteral("Successful!"));

    // Expected pages from the engine's report tables.
    QList<PreviewPage> expectedTables;
    PreviewPage relationsPage, queriesPage;
    bool haveRelations = false, haveQueries = false;
    for (const QJsonValue& v : tables) {
        const QJsonObject t = v.toObject();
        const QString name = t.value("name").toString();
        PreviewPage page;
        page.columns = Strings(t.value("captions").toArray());
        for (const QJsonValue& row : t.value("rows").toArray()) {
            const QStringList cells = Strings(row.toArray());
            if (cells.size() == page.columns.size()) page.rows << cells;
        }
        // The relationship and query reports become top-level pages whose captions end in three
        // spaces.
        if (name == QStringLiteral("ZembrixAccessRepairMSysRelationships")) {
            page.caption = QStringLiteral("Relationships   ");
            relationsPage = page;
            haveRelations = true;
        } else if (name == QStringLiteral("ZembrixAccessRepairMSysQueries")) {
            page.caption = QStringLiteral("Queries   ");
            queriesPage = page;
            haveQueries = true;
        } else if (!name.startsWith(QStringLiteral("TempMSys"))) {
            // Table captions carry four spaces on each side, for example "Orders" becomes "
            // Orders    ".
            page.caption = QStringLiteral("    ") + name + QStringLiteral("    ");
            expectedTables << page;
        }
    }
    QVERIFY(!expectedTables.isEmpty());
    // The success message counts what the report holds.
    qint64 records = 0;
    // Records are counted over the shown table pages only.
    for (const PreviewPage& page : expectedTables) records += page.rows.size();
    // Singular only for exactly one: 1 gives "1 record" and 0 gives "0 records".
    auto amount = [](qint64 n, const char* one, const char* many) {
        return FormatThousands(n) + u' ' + QLatin1String(n == 1 ? one : many);
    };
    // Tables and records are always named; relationships and queries only when their pages have
    // rows.
    QStringList counts{amount(expectedTables.size(), "table", "tables"), amount(records, "record", "records")};
    if (!relationsPage.rows.isEmpty()) counts << amount(relationsPage.rows.size(), "relationship", "relationships");
    if (!queriesPage.rows.isEmpty()) counts << amount(queriesPage.rows.size(), "query", "queries");
    // For example "Recovered: 3 tables, 10 records, 2 relationships."
    const QString recovered = QStringLiteral("Recovered: ") + counts.join(QStringLiteral(", ")) + u'.';
    QCOMPARE(log.last(), recovered);
    // The result window's label is rich text, hence <BR> and <B> rather than newlines.
    QCOMPARE(resultMessage, success + QStringLiteral("<BR>") + recovered +
                                QStringLiteral("<BR><BR><B>Below is the preview of the recovered database:</B>"));
    // Table pages are compared in order, so the window must keep the report's table order.
    QCOMPARE(tablePages.size(), expectedTables.size());
    for (qsizetype i = 0; i < expectedTables.size(); ++i) {
        QCOMPARE(tablePages[i].caption, expectedTables[i].caption);
        QCOMPARE(tablePages[i].columns, expectedTables[i].columns);
        QCOMPARE(tablePages[i].rows, expectedTables[i].rows);
    }
    // The top tabs come in this order: Tables first, then Relationships and Queries when present.
    QStringList topCaptions{QStringLiteral("Tables   ")};
    if (haveRelations) topCaptions << relationsPage.caption;
    if (haveQueries) topCaptions << queriesPage.caption;
    QStringList shown;
    for (const PreviewPage& p : topPages) shown << p.caption;
    QCOMPARE(shown, topCaptions);
    if (haveRelations) {
        QVERIFY(!relationsPage.rows.isEmpty());
        // With relationships present, their page is always the second top tab.
        QCOMPARE(topPages[1].columns, relationsPage.columns);
        QCOMPARE(topPages[1].rows, relationsPage.rows);
    }
    if (haveQueries) {
        QVERIFY(!queriesPage.rows.isEmpty());
        // The queries page is the last top tab whether or not relationships come before it.
        QCOMPARE(topPages.last().rows, queriesPage.rows);
    }
}

void MainWindowTest::accdbFormatChoiceWritesAnAccdb_data() {
    QTest::addColumn<QString>("source");
    // One old-format source and one already in ACE format.
    QTest::newRow("Jet 4 source") << "jet4/indexTestV2003.mdb";
    QTest::newRow("Access 2010 source") << "ace/testV2010.accdb";
}

// With "Microsoft Access 2007 and later format (.accdb)" chosen, a repair
// through the window writes an ACE database under the proposed .accdb name,
// and both independent readers read from it every table and row they read
// from the source.
void MainWindowTest::accdbFormatChoiceWritesAnAccdb() {
    QFETCH(QString, source);
    const QString src = CorpusFile(source);
    if (!QFileInfo::exists(src)) QSKIP("corpus not present");

    auto w = MakeWindow();
    auto* format = w->findChild<QComboBox*>(QStringLiteral("cmbDstFormat"));
    // Index 3 of the list is the ACE choice; the index is used directly below.
    QCOMPARE(format->itemText(3), QStringLiteral("Microsoft Access 2007 and later format (.accdb)"));
    format->setCurrentIndex(3);
    w->findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(src);
    // Typing the source proposes an output beside it, with "_fixed" and the extension of the
    // chosen format.
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->text(),
             StripFileExt(src) + QStringLiteral("_fixed.accdb"));
    // The output goes to the work folder, never beside the corpus file.
    const QString dst = FWork.filePath(QFileInfo(src).completeBaseName() + QStringLiteral("_fixed.accdb"));
    w->findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->setText(dst);
    QString resultCaption;
    // Only the result window's title is kept; every dialog is rejected.
    FOnModal = [&](QDialog& dialog) {
        resultCaption = dialog.windowTitle();
        return int(QDialog::Rejected);
    };
    w->findChild<QPushButton*>(QStringLiteral("btnRepair"))->click();
    QCOMPARE(resultCaption, QStringLiteral("Successful!"));
    const QStringList log = Log(*w);
    // Accepts ACE 12 to 17 with any four-digit year from 2000 on, so the check does not tie itself
    // to one ACE version.
    QVERIFY2(log.indexOf(QRegularExpression(QStringLiteral("^Output database: ACE 1[2-7] \\(Access 20[0-9]{2}\\)\\.$"))) >= 0,
             qPrintable(log.join('\n')));

    // The header of an ACE file: version byte 2 or more at 0x14.
    QFile out(dst);
    QVERIFY(out.open(QIODevice::ReadOnly));
    // 0x15 bytes, so that offset 0x14 is inside what was read.
    const QByteArray head = out.read(0x15);
    QCOMPARE(head.size(), 0x15);
    // Cast to unsigned so that a byte of 0x80 or more is not taken as negative.
    QVERIFY2(static_cast<unsigned char>(head.at(0x14)) >= 2, qPrintable(QString::number(head.at(0x14))));
    out.close();

    const std::filesystem::path original(src.toStdString()), repaired(dst.toStdString());
    // Skipped only after the window, the log and the file header were already checked.
    if (!jmtest::HaveMdbTools()) QSKIP("mdbtools not installed");
    const auto names = jmtest::MdbToolsTableNames(original);
    QVERIFY(names && !names->empty());
    auto repairedNames = jmtest::MdbToolsTableNames(repaired);
    QVERIFY2(repairedNames, "mdb-tables cannot read the output");
    // Table lists are compared sorted, so the order of tables in the file does not matter.
    auto sortedNames = *names;
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(repairedNames->begin(), repairedNames->end());
    QCOMPARE(*repairedNames, sortedNames);
    // Each table is exported from both files, and the rows are normalised before they are
    // compared.
    for (const std::string& table : *names) {
        const auto theirs = jmtest::MdbToolsExport(original, table);
        const auto ours = jmtest::MdbToolsExport(repaired, table);
        QVERIFY(theirs);
        QVERIFY2(ours, ("mdb-export cannot read " + table).c_str());
        const std::string diff = jmtest::DiffRows(jmtest::Normalised(*theirs), jmtest::Normalised(*ours));
        QVERIFY2(diff.empty(), (table + ": " + diff).c_str());
    }

    // The second reader adds its own check; without it only the mdbtools comparison above stands.
    if (!jmtest::HaveMdbReader()) QSKIP("mdb-reader not installed");
    const auto before = jmtest::MdbReaderRead(original);
    const auto after = jmtest::MdbReaderRead(repaired);
    QVERIFY(before);
    QVERIFY2(after, "mdb-reader cannot read the output");
    QCOMPARE(after->tables.size(), before->tables.size());
    // Empty text stays distinct from null, and negative dates are masked before rows are compared.
    const jmtest::NormaliseOptions exact{.emptyAsNull = false, .maskNegativeDates = true};
    // Tables are matched by name, so their order in the output may differ from the source.
    for (const jmtest::TextTable& table : before->tables) {
        const auto found = std::find_if(after->tables.begin(), after->tables.end(),
                                        [&](const jmtest::TextTable& t) { return t.name == table.name; });
        QVERIFY2(found != after->tables.end(), table.name.c_str());
        const std::string diff = jmtest::DiffRows(jmtest::Normalised(table, exact), jmtest::Normalised(*found, exact));
        QVERIFY2(diff.empty(), (table.name + ": " + diff).c_str());
    }
}

// Engine messages as the worker thread takes them: report tables and their
// cells stay with the worker (the window learns only each table's name), the
// rest reaches the window in order.
void MainWindowTest::engineMessagesBecomeLogLinesReportsAndNotices() {
    auto w = MakeWindow();
    // Cleared so the log holds only the lines dispatched below.
    w->ClearLog();
    // Sends the messages from this thread as the engine would and hands what
    // the worker queued to the window; returns the worker's report tables.
    // Codes the window saw, with whether it handled them.
    QStringList seen;
    // Builds a worker for each call, with or without temporary report files, and feeds it the
    // messages from this thread through the engine's callback. It then collects every queued batch
    // and dispatches each message to the window in order. Each code the window saw goes into seen,
    // with "?" when the window did not handle it. The return value is the worker's report tables.
    auto run = [&](bool tempFiles, std::initializer_list<std::pair<std::uint32_t, const char16_t*>> messages) {
        TAccessEngineWorker worker(w.get(), u"src.mdb", u"dst.mdb", tempFiles);
        for (const auto& [code, text] : messages) TEngineWorker::EngineMessageCallback(code, text, worker.CallbackContext());
        std::vector<TEngineMessageBatch> batches;
        worker.Messages().HandOver();
        worker.Messages().TakeAll(batches);
        for (const TEngineMessageBatch& batch : batches) {
            for (std::size_t i = 0; i < batch.Size(); ++i) {
                bool handled = true;
                w->DispatchEngineMessage(batch.Code(i), batch.Text(i), handled);
                // For example "1568" for a handled message and "1535?" for one the window passed
                // over.
                seen << QStringLiteral("%1%2").arg(batch.Code(i)).arg(handled ? "" : "?");
            }
        }
        return worker.TakeReports();
    };
    // Read against the checks below: 1578 starts a report table and 1569 carries its cells, "\r\n"
    // ending the header or a row. The 1568 lines sent while a TempMSys table is current leave no
    // log line.
    const TMDBTableList reports = run(true, {{1569, u"cell before any table"},  // dropped
                                             {1568, u"Analyzing the source file..."},
                                             {1568, u"-"},
                                             {1578, u"TempMSysObjects"},
                                             {1568, u"Recover table 'TempMSysObjects'."},
                                             {1578, u"Orders"},
                                             {1568, u"Recover table 'Orders'."},
                                             {1569, u"Id"},
                                             {1569, u"Name"},
                                             {1569, u"\r\n"},
                                             {1569, u"1"},
                                             {1569, u"\U0001F600 smile"},
                                             {1569, u"2"},
                                             {1578, u"TempMSysQueries"},
                                             {1568, u"Add 3 records."},
                                             {1578, u"Customers"},
                                             {1569, u"Id"},
                                             {1569, u"\r\n"},
                                             {1569, u"\U0001F600"},
                                             {1579, u"Error 5: query refused."},
                                             {1724, u"Please install the database engine."},
                                             {1535, u"/some/source.mdb"}});

    // The window hears of the tables but never of their cells.
    QCOMPARE(seen, (QStringList{"1568", "1568", "1578", "1568", "1578", "1568", "1578", "1568", "1578", "1579", "1724",
                                "1535?"}));
    // "-" became a separator line; of the 1568 texts, only those outside TempMSys tables remain.
    QCOMPARE(Log(*w), (QStringList{QStringLiteral("Analyzing the source file..."), kLogSeparator,
                                   QStringLiteral("Recover table 'Orders'."), kLogSeparator,
                                   QStringLiteral("Error 5: query refused."), kLogSeparator}));
    // Of all the messages, only 1724 turned into a box, and it is an Information one.
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages[0].kind, TMsgKind::Information);
    QCOMPARE(FMessages[0].text, QStringLiteral("Please install the database engine."));

    // One report per 1578, including the TempMSys ones; the previews leave those out later.
    QCOMPARE(reports.size(), size_t(4));
    QCOMPARE(reports[1]->TableName(), QStringLiteral("Orders"));
    // UseTempFile follows the flag the worker was built with.
    QVERIFY(reports[1]->UseTempFile());
    TReportTableModel orders(reports[1].get());
    QCOMPARE(orders.Columns(), (QStringList{"Id", "Name"}));
    QCOMPARE(orders.rowCount(), 1);  // the lone "2" starts a row that never completes
    // A character outside the BMP arrives as a surrogate pair and must come out whole.
    QCOMPARE(orders.CellText(0, 1), QString::fromUtf16(u"\U0001F600 smile"));
    QCOMPARE(TReportTableModel(reports[3].get()).CellText(0, 0), QString::fromUtf16(u"\U0001F600"));

    // Without temporary files the cells stay in memory.
    const TMDBTableList inMemory = run(false, {{1578, u"Customers"}, {1569, u"Id"}, {1569, u"\r\n"}, {1569, u"7"}});
    QCOMPARE(inMemory.size(), size_t(1));
    QVERIFY(!inMemory[0]->UseTempFile());
    QCOMPARE(TReportTableModel(inMemory[0].get()).CellText(0, 0), QStringLiteral("7"));
}

void MainWindowTest::optionsRecordFollowsTheControls_data() {
    // Row values are the five check boxes in the order given, the index in the format list, and
    // the expected record bytes.
    QTest::addColumn<QList<bool>>("checks");  // delTable, delRec, index, relation, queries
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("record");
    // Each record is 26 bytes: six four-byte flags, each all ones or all zero, then two bytes that
    // in these rows hold the format index.
    const QByteArray on(4, '\xff'), off(4, '\0');
    QTest::newRow("defaults") << QList<bool>{true, true, false, false, true} << 0
                              << on + on + on + off + off + on + QByteArray("\0\0", 2);
    QTest::newRow("all off, Jet 3") << QList<bool>{false, false, false, false, false} << 1
                                    << off + off + on + off + off + off + QByteArray("\1\0", 2);
    QTest::newRow("Access 2007 and later") << QList<bool>{true, true, false, false, true} << 3
                                           << on + on + on + off + off + on + QByteArray("\3\0", 2);
    QTest::newRow("relations force indexes, Jet 4") << QList<bool>{true, false, false, true, false} << 2
                                                    << on + off + on + on + on + off + QByteArray("\2\0", 2);
}

void MainWindowTest::optionsRecordFollowsTheControls() {
    QFETCH(QList<bool>, checks);
    QFETCH(int, format);
    QFETCH(QByteArray, record);
    auto w = MakeWindow();
    const char* names[] = {"chkRecoverDelTable", "chkRecoverDelRec", "chkRecoverIndex", "chkRecoverRelation",
                           "chkRecoverQueries"};
    for (int i = 0; i < 5; ++i) w->findChild<QCheckBox*>(QString::fromLatin1(names[i]))->setChecked(checks[i]);
    w->findChild<QComboBox*>(QStringLiteral("cmbDstFormat"))->setCurrentIndex(format);
    // Filled with 0x55 first, so any byte the call leaves unwritten shows as 55 in the comparison.
    QByteArray got(26, '\x55');
    w->GetRepairOptionsStruct(got.data());
    // Compared as spaced hex, so a failure shows which byte differs.
    QCOMPARE(got.toHex(' '), record.toHex(' '));
}

// Checking relationships checks and locks the index box. Unchecking it unlocks the box but leaves
// it checked, and only then can the user clear it.
void MainWindowTest::relationsForceIndexes() {
    auto w = MakeWindow();
    auto* index = w->findChild<QCheckBox*>(QStringLiteral("chkRecoverIndex"));
    auto* relation = w->findChild<QCheckBox*>(QStringLiteral("chkRecoverRelation"));
    QVERIFY(!index->isChecked() && index->isEnabled());
    relation->click();
    QVERIFY(index->isChecked());
    QVERIFY(!index->isEnabled());
    relation->click();
    QVERIFY(index->isChecked());
    QVERIFY(index->isEnabled());
    index->click();
    QVERIFY(!index->isChecked());
}

void MainWindowTest::outputNameAndExtensionRules_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("defaultOutput");
    QTest::addColumn<bool>("validExt");
    QTest::newRow("mdb") << "/data/shop.mdb" << 0 << "/data/shop_fixed.mdb" << true;
    QTest::newRow("upper case") << "/data/x.MDB" << 0 << "/data/x_fixed.MDB" << true;
    QTest::newRow("accdb mixed case") << "/data/x.Accdb" << 0 << "/data/x_fixed.Accdb" << true;
    // An unknown extension is kept in the proposal, yet it is not a valid one.
    QTest::newRow("mdbx") << "/data/x.mdbx" << 0 << "/data/x_fixed.mdbx" << false;
    // The dot in the folder name is not taken as an extension.
    QTest::newRow("no extension") << "/data.d/x" << 0 << "/data.d/x_fixed" << false;
    // A format chosen by hand gives the proposal that format's extension.
    QTest::newRow("accdb, Access 95/97 chosen") << "/data/x.accdb" << 1 << "/data/x_fixed.mdb" << true;
    QTest::newRow("accdb, Access 2000 chosen") << "/data/x.ACCDB" << 2 << "/data/x_fixed.mdb" << true;
    QTest::newRow("mdb, Access 2007 chosen") << "/data/shop.Mdb" << 3 << "/data/shop_fixed.accdb" << true;
    QTest::newRow("accdb, Access 2007 chosen") << "/data/x.accdb" << 3 << "/data/x_fixed.accdb" << true;
    QTest::newRow("mdbx, Access 2007 chosen") << "/data/x.mdbx" << 3 << "/data/x_fixed.mdbx" << false;
}

void MainWindowTest::outputNameAndExtensionRules() {
    QFETCH(QString, path);
    QFETCH(int, format);
    QFETCH(QString, defaultOutput);
    QFETCH(bool, validExt);
    auto w = MakeWindow();
    auto* combo = w->findChild<QComboBox*>(QStringLiteral("cmbDstFormat"));
    auto* dst = w->findChild<QLineEdit*>(QStringLiteral("txtDstFile"));
    combo->setCurrentIndex(format);
    // The proposal depends on the format the combo shows at the time of the call.
    QCOMPARE(w->GetDefaultDstFile(path), defaultOutput);
    QCOMPARE(w->IsValidDstExt(path), validExt);
    // Typing a source proposes the output each time.
    dst->setText(QStringLiteral("/typed.mdb"));
    w->findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(path);
    QCOMPARE(dst->text(), defaultOutput);
    // A proposed name follows a change of format and back; a typed one stays.
    combo->setCurrentIndex(0);
    QCOMPARE(dst->text(), w->GetDefaultDstFile(path));
    combo->setCurrentIndex(format);
    QCOMPARE(dst->text(), defaultOutput);
    dst->setText(QStringLiteral("/typed.mdb"));
    // Picks a format other than the current one, so the change really fires.
    combo->setCurrentIndex(format == 3 ? 2 : 3);
    QCOMPARE(dst->text(), QStringLiteral("/typed.mdb"));
}

void MainWindowTest::warningsOfTheAccessProgram_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("outputExists");
    QTest::addColumn<QStringList>("questions");  // every warning asked, in order; the last one answered No
    QTest::addColumn<bool>("repairRuns");
    QTest::newRow("mdbx asks Warning 2") << "out.mdbx" << false
                                         << QStringList{"Extension of destination file 'out.mdbx' is invalid! Still proceed?"}
                                         << false;
    QTest::newRow("no extension asks Warning 2") << "out" << false
                                                 << QStringList{"Extension of destination file 'out' is invalid! Still proceed?"}
                                                 << false;
    // %1 stands for the temporary folder and is filled in when the test runs.
    QTest::newRow("missing folder asks Warning 4") << "new/folder/out.mdb" << false
                                                   << QStringList{"The path '%1/new/folder' for destination file 'out.mdb' does not exist. Create it?"}
                                                   << false;
    QTest::newRow("existing output asks before it is replaced")
        << "out.MDB" << true << QStringList{"A file named 'out.MDB' already exists. Overwrite it?"} << false;
    // A valid extension and no existing output: no question is asked and the repair runs on the
    // broken source.
    QTest::newRow("accdb asks nothing") << "out.Accdb" << false << QStringList{} << true;
}

// The checks before a repair: only the Access program's warnings, with their
// exact texts; an answer of No aborts with the abort line in the log.
void MainWindowTest::warningsOfTheAccessProgram() {
    QFETCH(QString, output);
    QFETCH(bool, outputExists);
    QFETCH(QStringList, questions);
    QFETCH(bool, repairRuns);
    QTemporaryDir dir;
    // Not a database: the engine ends quickly and recovers nothing.
    const QString src = dir.filePath(QStringLiteral("broken.mdb"));
    QFile f(src);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();
    const QString dst = dir.filePath(output);
    // Created empty, so that the overwrite question is asked.
    if (outputExists) {
        QFile existing(dst);
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }
    for (QString& q : questions)
        if (q.contains(QStringLiteral("%1"))) q = q.arg(dir.path());
    // Every row expects at most one question, so its No is the answer that ends the checks.
    for (const QString& q : questions) FAnswers.insert(q, TMsgAnswer::No);

    auto w = MakeWindow();
    SetFiles(*w, src, dst);
    w->findChild<QPushButton*>(QStringLiteral("btnRepair"))->click();

    // Only Confirmation and Warning boxes count as questions; the failure Error of a run that goes
    // ahead is left out.
    QStringList asked;
    for (const Message& m : FMessages)
        if (m.kind == TMsgKind::Confirmation || m.kind == TMsgKind::Warning) asked << m.text;
    QCOMPARE(asked, questions);
    const QStringList log = Log(*w);
    if (repairRuns) {
        QVERIFY(log.contains(QStringLiteral("Repair process completes.")));
        // A failure is an error, and says why.
        QCOMPARE(FMessages.last().kind, TMsgKind::Error);
        // The failure box has two lines: which file failed, then a reason that must not be blank.
        const QStringList failure = FMessages.last().text.split(u'\n');
        QCOMPARE(failure.size(), 2);
        QCOMPARE(failure[0], QStringLiteral("Fail to repair file '%1'!").arg(src));
        QVERIFY(!failure[1].trimmed().isEmpty());
    } else {
        QCOMPARE(log.last(), QStringLiteral("Abort repairing file 'broken.mdb'."));
        QVERIFY(!log.contains(QStringLiteral("Repair process completes.")));
    }
    // Whether aborted or run, the button shows its start caption again.
    QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("btnRepair"))->text(), QStringLiteral("&Start Repair"));
}

// A source bigger than the room left on the output's drive raises Warning 3;
// the needed room is the source's size plus one hundredth.
void MainWindowTest::freeSpaceNeedsOnePercentHeadroom() {
    // The one percent is whole bytes: 1,000,000 needs 1,010,000, while for 99 the hundredth rounds
    // down to 0 and 99 is enough.
    QCOMPARE(RequiredDstSpace(1'000'000), qint64(1'010'000));
    QCOMPARE(RequiredDstSpace(0), qint64(0));
    QCOMPARE(RequiredDstSpace(99), qint64(99));

    QTemporaryDir dir;
    // A negative value means the free space could not be found.
    const qint64 available = AvailableBytesOn(dir.path());
    if (available < 0) QSKIP("free space of the temporary folder unknown");
    // A sparse source: large to the size check, nothing on the disk.
    const QString src = dir.filePath(QStringLiteral("huge.mdb"));
    QFile f(src);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One byte more than the free space, so the source alone is already too large; as a sparse
    // file it takes no real room.
    if (!f.resize(available + 1)) QSKIP("cannot make a sparse file here");
    f.close();
    const QString dst = dir.filePath(QStringLiteral("out.mdb"));
    auto w = MakeWindow();
    QVERIFY(!w->HasEnoughDstSpace(src, dst));
    const QString warning = QStringLiteral("Free spaces on drive '%1' may not be enough for destination file '%2'! Still proceed?")
                                .arg(ExtractFileDrive(dst), dst);
    FAnswers.insert(warning, TMsgAnswer::No);
    SetFiles(*w, src, dst);
    w->findChild<QPushButton*>(QStringLiteral("btnRepair"))->click();
    // The No to the space warning ends the checks before any other box is shown.
    QCOMPARE(FMessages.size(), 1);
    QCOMPARE(FMessages[0].text, warning);
    QCOMPARE(Log(*w).last(), QStringLiteral("Abort repairing file 'huge.mdb'."));

    // A small source passes.
    const QString small = dir.filePath(QStringLiteral("small.mdb"));
    QFile s(small);
    QVERIFY(s.open(QIODevice::WriteOnly));
    s.write("x");
    s.close();
    // One byte needs one byte of room, which this drive has.
    QVERIFY(w->HasEnoughDstSpace(small, dst));
}

void MainWindowTest::settingsWrittenAtCloseAndReadAtNextStart() {
    QString store;
    {
        auto w = MakeWindow();
        // First start: the defaults.
        QVERIFY(!w->findChild<QCheckBox*>(QStringLiteral("chkOpenFixed"))->isChecked());
        QVERIFY(w->findChild<QCheckBox*>(QStringLiteral("chkRecoverDelTable"))->isChecked());
        QVERIFY(w->findChild<QCheckBox*>(QStringLiteral("chkRecoverDelRec"))->isChecked());
        QVERIFY(!w->findChild<QCheckBox*>(QStringLiteral("chkRecoverIndex"))->isChecked());
        QVERIFY(!w->findChild<QCheckBox*>(QStringLiteral("chkRecoverRelation"))->isChecked());
        QVERIFY(w->findChild<QCheckBox*>(QStringLiteral("chkRecoverQueries"))->isChecked());
        QVERIFY(w->findChild<QCheckBox*>(QStringLiteral("chkBroadMatching"))->isChecked());
        QVERIFY(w->findChild<QCheckBox*>(QStringLiteral("chkUseTempFileInReport"))->isChecked());
        QVERIFY(!w->findChild<QCheckBox*>(QStringLiteral("chkAutoUpdate"))->isChecked());
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("cmbDstFormat"))->currentIndex(), 0);
        QCOMPARE(w->findChild<QSpinBox*>(QStringLiteral("txtBufSize"))->value(), 512);
        QCOMPARE(w->findChild<QSpinBox*>(QStringLiteral("txtBufSize"))->maximum(), 32767);
        // Defaults to the system temporary folder, in native separators.
        QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("txtTempDir"))->text(), QDir::toNativeSeparators(QDir::tempPath()));

        w->findChild<QCheckBox*>(QStringLiteral("chkOpenFixed"))->setChecked(true);
        w->findChild<QCheckBox*>(QStringLiteral("chkRecoverDelRec"))->setChecked(false);
        w->findChild<QCheckBox*>(QStringLiteral("chkRecoverRelation"))->setChecked(true);
        w->findChild<QCheckBox*>(QStringLiteral("chkRecoverQueries"))->setChecked(false);
        w->findChild<QCheckBox*>(QStringLiteral("chkUseTempFileInReport"))->setChecked(false);
        w->findChild<QCheckBox*>(QStringLiteral("chkAutoUpdate"))->setChecked(false);
        w->findChild<QComboBox*>(QStringLiteral("cmbDstFormat"))->setCurrentIndex(3);
        w->findChild<QSpinBox*>(QStringLiteral("txtBufSize"))->setValue(4096);
        w->findChild<QLineEdit*>(QStringLiteral("txtTempDir"))->setText(QStringLiteral("/var/tmp/jm"));
        // Closing the window writes its settings; the scope then destroys it.
        w->close();
    }
    // The store is opened by the test executable's base name, used as both organisation and
    // application; the next line confirms the file lies under FConfig.
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, base, base);
    QVERIFY(QFileInfo(stored.fileName()).absoluteFilePath().startsWith(QFileInfo(FConfig.path()).absoluteFilePath()));
    // Booleans are stored as "1" or "0". RecoverIndex is "1" because relationships are checked,
    // and JetVersion holds the format index 3.
    const QList<std::pair<const char*, QString>> expected{
        {"OpenFixed", "1"},      {"BroadMatching", "1"},   {"RecoverDelTable", "1"}, {"RecoverDelRec", "0"},
        {"RecoverIndex", "1"},   {"RecoverRelation", "1"}, {"RecoverQueries", "0"},  {"JetVersion", "3"},
        {"TempDir", "/var/tmp/jm"}, {"BufSize", "4096"},   {"UseTempFileInReport", "0"}, {"AutoUpdate", "0"}};
    for (const auto& [name, value] : expected)
        QCOMPARE(stored.value(QStringLiteral("Misc/") + QLatin1String(name)).toString(), value);

    {
        // The next start shows the stored format again.
        auto w = MakeWindow();
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("cmbDstFormat"))->currentIndex(), 3);
    }
    // Reloads the file before it is edited, so the edits apply to what the windows last wrote.
    stored.sync();

    // Hand-edited values: an integer 5 is true, a text that is no number keeps the default.
    stored.setValue(QStringLiteral("Misc/RecoverDelRec"), 5);
    stored.setValue(QStringLiteral("Misc/RecoverDelTable"), QStringLiteral("yes"));
    stored.setValue(QStringLiteral("Misc/JetVersion"), 7);
    stored.sync();

    auto w = MakeWindow();
    // Untouched values keep what the first window stored.
    QVERIFY(w->findChild<QCheckBox*>(QStringLiteral("chkOpenFixed"))->isChecked());
    QVERIFY(w->findChild<QCheckBox*>(QStringLiteral("chkRecoverDelRec"))->isChecked());
    QVERIFY(w->findChild<QCheckBox*>(QStringLiteral("chkRecoverDelTable"))->isChecked());
    QVERIFY(w->findChild<QCheckBox*>(QStringLiteral("chkRecoverRelation"))->isChecked());
    // Relationships checked from the store lock the index box at start, as a click would.
    QVERIFY(!w->findChild<QCheckBox*>(QStringLiteral("chkRecoverIndex"))->isEnabled());
    QVERIFY(!w->findChild<QCheckBox*>(QStringLiteral("chkRecoverQueries"))->isChecked());
    QVERIFY(!w->findChild<QCheckBox*>(QStringLiteral("chkUseTempFileInReport"))->isChecked());
    QVERIFY(!w->findChild<QCheckBox*>(QStringLiteral("chkAutoUpdate"))->isChecked());
    // A format outside the list falls back to the automatic choice.
    QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("cmbDstFormat"))->currentIndex(), 0);
    // Buffer size and temporary folder come through unchanged.
    QCOMPARE(w->findChild<QSpinBox*>(QStringLiteral("txtBufSize"))->value(), 4096);
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("txtTempDir"))->text(), QStringLiteral("/var/tmp/jm"));
}

// Save Log: the lines of the log as they are, or the version, system and
// settings blocks first, with LF after every line.
void MainWindowTest::saveLogWithAndWithoutSystemInformation() {
    auto w = MakeWindow();
    w->findChild<QCheckBox*>(QStringLiteral("chkRecoverRelation"))->setChecked(true);
    w->findChild<QComboBox*>(QStringLiteral("cmbDstFormat"))->setCurrentIndex(1);
    w->findChild<QSpinBox*>(QStringLiteral("txtBufSize"))->setValue(1024);
    w->findChild<QLineEdit*>(QStringLiteral("txtTempDir"))->setText(QStringLiteral("/tmp/work dir"));
    // The log is reduced to two known lines; the second has a non-ASCII letter, to check UTF-8 in
    // the file.
    w->ClearLog();
    w->AddLog(QStringLiteral("first line"));
    w->AddLog(QString::fromUtf16(u"second \u00e9 line"));

    // Once without and once with the system block, each time to its own file.
    for (bool sysInfo : {false, true}) {
        const QString file = FWork.filePath(sysInfo ? QStringLiteral("full.log") : QStringLiteral("plain.log"));
        // Captures sysInfo and file by reference; both hold this pass's values when the button is
        // clicked.
        FOnModal = [&](QDialog& dialog) {
            auto* save = qobject_cast<TSaveLogDialog*>(&dialog);
            if (!save) return int(QDialog::Rejected);
            save->SetIncludeSysInfo(sysInfo);
            // Choosing the file and accepting the dialog is what makes the window write.
            save->selectFile(file);
            return int(QDialog::Accepted);
        };
        w->findChild<QPushButton*>(QStringLiteral("btnSaveLog"))->click();
        QFile f(file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
        const QByteArray bytes = f.readAll();
        // Each line ends in LF alone, and no CR appears anywhere.
        QVERIFY(bytes.endsWith("\n") && !bytes.contains('\r'));
        // Dropping the final LF keeps split from adding an empty last element.
        const QStringList lines = QString::fromUtf8(bytes.chopped(1)).split(u'\n');
        if (!sysInfo) {
            QCOMPARE(lines, (QStringList{QStringLiteral("first line"), QString::fromUtf16(u"second \u00e9 line")}));
            continue;
        }
        QCOMPARE(lines.mid(0, 3), (QStringList{kLogSeparator, QStringLiteral("Version, system and setting information:"), kLogSeparator}));
        const qsizetype settings = lines.indexOf(QStringLiteral("Setting Information:"));
        QVERIFY(settings > 3);
        // The options the window has, by the names it shows, without mnemonics or raw numbers.
        QCOMPARE(lines.mid(settings, 14),
                 (QStringList{QStringLiteral("Setting Information:"),
                              QStringLiteral("Open the fixed file when finished: No"),
                              QStringLiteral("Recover deleted tables: Yes"),
                              QStringLiteral("Recover deleted records: Yes"),
                              QStringLiteral("Recover indexes: Yes"),
                              QStringLiteral("Recover relations: Yes"),
                              QStringLiteral("Recover queries: Yes"),
                              QStringLiteral("Use temporary file in report: Yes"),
                              QStringLiteral("Output database format: Microsoft Access 95/97 format"),
                              QStringLiteral("Directory for temporary files: /tmp/work dir"),
                              kLogSeparator, QStringLiteral("End of Setting Information"), kLogSeparator,
                              QString()}));
        // After the settings block: an empty line, then the log framed by separators.
        QCOMPARE(lines.mid(settings + 14),
                 (QStringList{QString(), kLogSeparator, QStringLiteral("Log:"), kLogSeparator,
                              QStringLiteral("first line"), QString::fromUtf16(u"second \u00e9 line"), kLogSeparator}));
    }
}

// A repair of a large file: while the engine works, timers fire and clicks
// are handled; Stop Repair ends it with the abort message.
void MainWindowTest::longRepairStaysResponsiveAndStops() {
    const QString corpus = CorpusFile(QStringLiteral("jet4/testV2003.mdb"));
    if (!QFileInfo::exists(corpus)) QSKIP("corpus not present");
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("large.mdb"));
    QVERIFY(QFile::copy(corpus, src));
    // QFile::copy keeps the source's permissions; owner read and write let the copy be opened for
    // resizing.
    QFile::setPermissions(src, QFile::ReadOwner | QFile::WriteOwner);
    QFile f(src);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(qint64(2) << 30));  // 2 GiB, mostly a hole: far longer to scan than the test needs
    f.close();

    auto w = MakeWindow();
    // Shown, so that the mouse click below goes to a visible button.
    w->show();
    SetFiles(*w, src, dir.filePath(QStringLiteral("large_fixed.mdb")));
    auto* btnRepair = w->findChild<QPushButton*>(QStringLiteral("btnRepair"));
    auto* btnOptionsTab = w->findChild<QPushButton*>(QStringLiteral("btnOptionsTab"));
    auto* gauge = w->findChild<QProgressBar*>(QStringLiteral("Gauge"));

    int ticks = 0;
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTick;
    int progressSeen = -1;
    int tabWhileRunning = 0;
    QString stopCaption;
    QTimer ticker;
    // Every 10 ms; the gap since the last tick is only measured while the window is in a repair.
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (w->InRepair() && sinceTick.isValid()) longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
        sinceTick.start();
        ++ticks;
    });
    ticker.start();
    // Once the engine has reported progress: click a tab, then stop.
    QTimer driver;
    driver.setInterval(20);
    int step = 0;
    // Step 0 waits for progress above 0, clicks the Options tab button and notes the active tab.
    // Step 1 waits for more than 50 ticks, then notes the button's caption and clicks it to stop.
    // Step 2 does nothing more.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!w->InRepair()) return;
        if (step == 0 && gauge->value() > 0) {
            progressSeen = gauge->value();
            QTest::mouseClick(btnOptionsTab, Qt::LeftButton);
            tabWhileRunning = w->GetActiveMainTabIndex();
            step = 1;
        } else if (step == 1 && ticks > 50) {
            stopCaption = btnRepair->text();
            btnRepair->click();  // Stop Repair
            step = 2;
        }
    });
    driver.start();
    // Returns when the run has ended; both timers are stopped at once so they do not fire in later
    // tests.
    btnRepair->click();
    driver.stop();
    ticker.stop();

    // Step 2 proves both the tab click and the stop click happened during the run.
    QCOMPARE(step, 2);
    // A figure for the record, not a limit: how late a 10 ms timer got while the engine worked.
    qInfo("%d ticks of a 10 ms timer during the repair; longest gap %lld ms", ticks, longestGapMs);
    QVERIFY(progressSeen > 0 && progressSeen < 100);
    // Tab 3 is where the Options tab button leads.
    QCOMPARE(tabWhileRunning, 3);
    QVERIFY(ticks > 50);
    QCOMPARE(stopCaption, QStringLiteral("&Stop Repair"));
    QVERIFY(!FMessages.isEmpty());
    QCOMPARE(FMessages.last().kind, TMsgKind::Information);
    QCOMPARE(FMessages.last().text, QStringLiteral("User aborts the repair process."));
    const QStringList log = Log(*w);
    QCOMPARE(log.last(), QStringLiteral("User aborts the repair process."));
    QVERIFY(log.contains(QStringLiteral("Repair process completes.")));
    QCOMPARE(btnRepair->text(), QStringLiteral("&Start Repair"));
    QVERIFY(!w->InRepair());
}

// Stop Repair while the engine writes the rows of a large table: the click is
// taken at once ("Stopping…"), the engine stops inside that table (fewer rows
// than the table has), and neither the output's nor the report's temporary
// files stay behind. How long the stop takes is measured by
// bench_gui_window_vs_cli.
void MainWindowTest::stopWhileATableIsWrittenEndsTheRunCleanly() {
    // Enough rows for the stop to land while Orders is still being written.
    constexpr long kRows = 120000;
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("orders.mdb"));
    jmtools::WriteOrdersDatabase(src.toStdString(), kRows);
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QString reports = dir.filePath(QStringLiteral("reports"));
    QVERIFY(QDir().mkpath(reports));
    // Saved so that it can be put back after the run.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(reports));  // where the report's temporary files go

    auto w = MakeWindow();
    w->show();
    w->findChild<QCheckBox*>(QStringLiteral("chkUseTempFileInReport"))->setChecked(true);
    SetFiles(*w, src, out + QStringLiteral("/orders_fixed.mdb"));
    auto* btnRepair = w->findChild<QPushButton*>(QStringLiteral("btnRepair"));
    QString captionAfterClick;
    QTimer driver;
    // Clicks only during an engine call, only before a stop was asked for, and only once Orders'
    // recovery has begun. The stop check keeps the click from repeating.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!w->InEngineCall() || w->IsStopRequested()) return;
        if (!Log(*w).contains(QStringLiteral("Recover table 'Orders'."))) return;
        btnRepair->click();
        captionAfterClick = btnRepair->text();
    });
    // Polls every millisecond so the click comes soon after Orders starts.
    driver.start(1);
    btnRepair->click();
    driver.stop();
    qputenv("TMPDIR", oldTemp);

    QCOMPARE(captionAfterClick, QString::fromUtf16(u"Stopping\u2026"));
    QCOMPARE(FMessages.last().text, QStringLiteral("User aborts the repair process."));
    QCOMPARE(btnRepair->text(), QStringLiteral("&Start Repair"));
    // A single "Add N records." line, with N below kRows, shows the engine stopped inside Orders.
    const QStringList added = Log(*w).filter(QRegularExpression(QStringLiteral("^Add \\d+ records\\.$")));
    QCOMPARE(added.size(), 1);
    // For example "Add 5000 records." gives 5000.
    const long written = added.first().section(u' ', 1, 1).toLong();
    QVERIFY2(written < kRows, qPrintable(added.first()));
    // Hidden and system files are listed too, so a leftover temporary output would show here.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"orders_fixed.mdb"});
    // The report's files go on a pool thread once the run is over.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCOMPARE(QDir(reports).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// jetmend FILE /O /E: the real program shows its window, repairs, opens the
// output and ends by itself, with no result window waiting for a click.
void MainWindowTest::commandLineRepairsAndExits() {
    const QString program = QStringLiteral(JM_BINARY_DIR "/suite/jetmend/jetmend");
    const QString corpus = CorpusFile(QStringLiteral("jet4/indexTestV2000.mdb"));
    if (!QFileInfo::exists(corpus)) QSKIP("corpus not present");
    QVERIFY(QFileInfo::exists(program));
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("shop.mdb"));
    QVERIFY(QFile::copy(corpus, src));
    // Records what the desktop was asked to open.
    const QString opened = dir.filePath(QStringLiteral("opened.txt"));
    // A script named xdg-open in the temporary folder, placed first on PATH below, so it is found
    // before any other.
    const QString fakeOpen = dir.filePath(QStringLiteral("xdg-open"));
    {
        QFile script(fakeOpen);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Appends its first argument, one per line, to opened.txt.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
    }
    QFile::setPermissions(fakeOpen, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("PATH"), dir.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    const QString dst = dir.filePath(QStringLiteral("shop_fixed.mdb"));
    // /E alone: nothing but the program itself ends it.
    p.setProcessEnvironment(env);
    // No automatic quit is set for this run, so the program has to end by itself after the repair.
    p.start(program, {src, QStringLiteral("/E")});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QFileInfo(dst).size() > 0);
    // Removed so the next check proves the second run wrote the file again.
    QVERIFY(QFile::remove(dst));

    // With /O: the offscreen platform may refuse to open the output and say
    // so in an error box; the automatic quit closes that box.
    env.insert(QStringLiteral("JM_AUTOQUIT_MS"), QStringLiteral("300"));
    p.setProcessEnvironment(env);
    // The lower-case /e is accepted like /E.
    p.start(program, {src, QStringLiteral("/O"), QStringLiteral("/e")});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QFileInfo(dst).size() > 0);
    // The settings were written at the end; O was for this run only.
    QSettings stored(dir.filePath(QStringLiteral("config/jetmend/jetmend.conf")), QSettings::IniFormat);
    // "0" although /O was given: the switch was not saved.
    QCOMPARE(stored.value(QStringLiteral("Misc/OpenFixed")).toString(), QStringLiteral("0"));
    // /O: the output goes to the desktop, either to xdg-open or, on the offscreen
    // platform which cannot open documents, as its refusal naming the file.
    const QString url = QUrl::fromLocalFile(dst).toString();
    QFile openedFile(opened);
    const QString openedText = openedFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(openedFile.readAll()) : QString();
    QVERIFY2(openedText.contains(url) || QString::fromLocal8Bit(p.readAllStandardError()).contains(url),
             qPrintable(openedText));
}

// A killed run leaves its report files in the temporary folder and its output
// under construction beside the output. The next repair removes those whose
// owner (the process id in the name) is dead, and nothing else: not another
// live run's files, not names that prove no owner.
void MainWindowTest::newRepairRemovesTemporaryFilesOfDeadRunsOnly() {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("orders.mdb"));
    // A small source; only the cleanup is of interest here.
    jmtools::WriteOrdersDatabase(src.toStdString(), 200);
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString reports = dir.filePath(QStringLiteral("reports"));
    QVERIFY(QDir().mkpath(out) && QDir().mkpath(reports));
    // A process id above any the system hands out has no live owner; the
    // test runner that started this test is alive.
    const QString dead = QStringLiteral("999999999"), live = QString::number(::getppid());
    // To be removed: report files named AOR plus the dead id, and the hidden output under
    // construction that carries the dead id beside the output.
    const QStringList deadFiles{reports + "/AOR" + dead + "-a1B2c3.tmp", reports + "/AOR" + dead + "-0001.MDB",
                                out + "/.orders_fixed.mdb." + dead + ".a1b2c3"};
    // To be kept: the same names with the live id, AOR names with no number in them, and an
    // unrelated hidden file in the output folder.
    const QStringList keptFiles{reports + "/AOR" + live + "-a1B2c3.tmp", reports + "/AORq1w2e3.tmp",
                                reports + "/AOR.tmp", out + "/.orders_fixed.mdb." + live + ".a1b2c3", out + "/.profile"};
    for (const QString& name : deadFiles + keptFiles) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(reports));
    {
        auto w = MakeWindow();
        w->findChild<QCheckBox*>(QStringLiteral("chkUseTempFileInReport"))->setChecked(true);
        SetFiles(*w, src, out + QStringLiteral("/orders_fixed.mdb"));
        // The cleanup happens as part of this repair.
        w->findChild<QPushButton*>(QStringLiteral("btnRepair"))->click();
        QVERIFY(QFileInfo(out + QStringLiteral("/orders_fixed.mdb")).size() > 0);
    }
    qputenv("TMPDIR", oldTemp);
    for (const QString& name : deadFiles) QVERIFY2(!QFileInfo::exists(name), qPrintable(name));
    for (const QString& name : keptFiles) QVERIFY2(QFileInfo::exists(name), qPrintable(name));
    // The run's own report files went with its report.
    QCOMPARE(QDir(reports).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Creates the application object and runs every slot of MainWindowTest in turn.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
