// The launcher: its window, starting the two programs from the folders
// beside it, the message when one is missing, help, settings and the update
// box.
#include "LocalHttpServer.h"

#include "apps/dbsuite/LauncherWindow.h"
#include "frontend/framework/MessageBox.h"
#include "frontend/framework/Panel.h"
#include "frontend/update/UpdateCheckWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kCannotRun =
    QStringLiteral("Cannot run file '%1', please make sure it is installed on your computer!");

// A stand-in program: writes its argument count and working folder to a
// marker file named after itself, one line per start.
void WriteStandIn(const QString& folder, const QString& relativePath, const QString& markerDir)
{
    // relativePath such as "jetmend/jetmend" is joined to folder, and its parent folder is created
    // first, so a program can sit in its own subfolder.
    const QString path = QDir(folder).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho \"$# $PWD\" >> '" + QFile::encodeName(markerDir) + "/" +
               QFile::encodeName(QFileInfo(path).fileName()) + ".started'\n");
    file.close();
    // The owner-execute bit lets the launcher run the script. The "mode" row of missingProgram
    // removes exactly this bit.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Returns an empty list while the file does not exist yet, so QTRY_COMPARE can keep polling until
// a started program writes it. Blank lines are dropped.
QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

template <typename T>
T* Find(QWidget& window, const char* name)
{
    // findChild searches every descendant by objectName. A missing control aborts the whole run
    // through qFatal, so callers can use the pointer without a null check.
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

}  // namespace

// Qt Test runs initTestCase once, then init before each slot. The recorded messages, URLs and
// update count are therefore per test, and the settings store starts empty each time.
class DbSuiteTest : public QObject {
    Q_OBJECT

    QTemporaryDir configDir;
    // Each message box that would have appeared, stored as "kind|text" by the answer provider
    // installed in initTestCase.
    QStringList messages;
    // URLs the window asked to open, recorded instead of being opened.
    QList<QUrl> opened;
    // Number of modal dialogs that were update-check windows.
    int updateChecks = 0;

    // FormCreate must run after construction, before any control is looked up or read. Every test
    // builds its window this way.
    std::unique_ptr<TLauncherWindow> NewWindow()
    {
        auto window = std::make_unique<TLauncherWindow>();
        window->FormCreate();
        return window;
    }

    QSettings Store()
    {
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, base, base);
    }

    void ClearStore()
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(),
                        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        // clear plus sync writes the empty store out before the next window reads it, so that
        // window sees only defaults.
        store.clear();
        store.sync();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(configDir.isValid());
        // Set before any settings are touched, so nothing the tests write reaches the real user
        // configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir.path()));
        // Answers every box with OK without showing it, and records kind and text for comparison.
        TMessageBox::setAnswerProvider([this](TMsgKind kind, const QString& text, TMsgButtons) {
            messages << QStringLiteral("%1|%2").arg(int(kind)).arg(text);
            return TMsgAnswer::OK;
        });
        SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        SetModalRunner([this](QDialog& dialog) {
            if (qobject_cast<updates::TUpdateCheckWindow*>(&dialog))
                ++updateChecks;
            // The dialog still runs after being counted, so the update window's own flow is
            // exercised.
            return dialog.exec();
        });
    }

    void cleanupTestCase()
    {
        // Empty functions remove the hooks so they do not outlive this object.
        TMessageBox::setAnswerProvider({});
        SetUrlOpener({});
        SetModalRunner({});
    }

    void init()
    {
        messages.clear();
        opened.clear();
        updateChecks = 0;
        ClearStore();
        // No update server unless a test starts one.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(),
                        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        // Written after the clear, so windows built in a test do not contact an update server.
        // settingsAndUpdateBoxSurviveARestart overrides this with "1".
        store.setValue("Misc/AutoUpdate", "0");
    }

    void windowShowsOnlyTheLauncherParts()
    {
        auto window = NewWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->windowTitle(), QStringLiteral("Zembrix Database Recovery"));
        QCOMPARE(window->size(), QSize(887, 500));

        auto* repairTab = Find<QPushButton>(*window, "btnRepairTab");
        QCOMPARE(repairTab->text(), QStringLiteral("&Repair Tools"));
        QCOMPARE(repairTab->toolTip(), QStringLiteral("Run Different Repair Tools"));
        // The batch-repair tab of the shared framework must be hidden in the launcher.
        QVERIFY(Find<QPushButton>(*window, "btnBatchRepairTab")->isHidden());

        const struct {
            const char* name;
            QString text;
        } buttons[] = {
            {"btnAccessRepair",
             "Zembrix Access Repair\n\nRepair and recover corrupt Microsoft Access databases(.MDB and .ACCDB)."},
            {"btnDBFRepair",
             "Zembrix DBF Repair\n\nRepair corrupt dBASE, FoxBASE and FoxPro databases(.DBF, .DBT and .FPT)."},
        };
        for (const auto& b : buttons) {
            auto* button = Find<QPushButton>(*window, b.name);
            QCOMPARE(button->text(), b.text);
            QVERIFY(button->isVisible());
            QCOMPARE(button->iconSize(), QSize(48, 48));
            // The icon must produce a real pixmap at the 48×48 size the button uses.
            QVERIFY(!button->icon().pixmap(48, 48).isNull());
        }
        auto* help = Find<QPushButton>(*window, "btnHelpButton");
        QVERIFY(help->text().startsWith("Help Topics\n\n"));
        QVERIFY(help->isVisible());

        // The framework's repair controls, the footer and the progress stay hidden.
        for (const char* name : {"txtSrcFile", "txtDstFile", "btnRepair", "txtRepairLog", "btnSaveLog"})
            QVERIFY2(!Find<QWidget>(*window, name)->isVisible(), name);
        // Ends on the repair tab again. Footer and progress are checked after every switch, not
        // just once.
        for (QPushButton* tab : {Find<QPushButton>(*window, "btnOptionsTab"), Find<QPushButton>(*window, "btnAboutTab"),
                                 repairTab}) {
            tab->click();
            QVERIFY(!Find<TPanel>(*window, "palFooter")->isVisible());
            QVERIFY(!Find<TPanel>(*window, "palProgress")->isVisible());
        }
        Find<QPushButton>(*window, "btnOptionsTab")->click();
        QVERIFY(Find<QCheckBox>(*window, "chkAutoUpdate1")->isVisible());
        QCOMPARE(Find<QCheckBox>(*window, "chkAutoUpdate1")->text(), QStringLiteral("&Auto check and apply product updates"));
        QVERIFY(!Find<QCheckBox>(*window, "chkOpenFixed")->isVisible());
        // The launcher repairs nothing: no temporary folder, no buffer, no
        // Advanced Options page to hold them.
        QVERIFY(!Find<QPushButton>(*window, "btnAdvOptionsSubTab")->isVisible());
        QVERIFY(!Find<QLineEdit>(*window, "txtTempDir")->isVisible());
        QVERIFY(!Find<QSpinBox>(*window, "txtBufSize")->isVisible());
        // chkAutoUpdate is hidden here, yet the settings test shows it follows chkAutoUpdate1.
        QVERIFY(!Find<QCheckBox>(*window, "chkAutoUpdate")->isVisible());
        window->close();
    }

    void buttonsStartTheProgramsBesideIt()
    {
        QTemporaryDir suite;
        QTemporaryDir markers;
        WriteStandIn(suite.path(), "jetmend/jetmend", markers.path());
        WriteStandIn(suite.path(), "dbfmend/dbfmend", markers.path());
        auto window = NewWindow();
        // Replaces the default folder, the executable's own folder, before any button is clicked.
        window->SetProgramFolder(suite.path());

        Find<QPushButton>(*window, "btnAccessRepair")->click();
        // A second click must start a second process rather than reuse the running one, giving two
        // marker lines.
        Find<QPushButton>(*window, "btnAccessRepair")->click();  // several copies may run
        Find<QPushButton>(*window, "btnDBFRepair")->click();
        // Polling is needed because the processes start and write asynchronously.
        QTRY_COMPARE(ReadLines(markers.path() + "/jetmend.started").size(), 2);
        QTRY_COMPARE(ReadLines(markers.path() + "/dbfmend.started").size(), 1);
        // No arguments, and the launcher's working folder.
        const QString expected = "0 " + QDir::currentPath();
        QCOMPARE(ReadLines(markers.path() + "/jetmend.started"), QStringList({expected, expected}));
        QCOMPARE(ReadLines(markers.path() + "/dbfmend.started"), QStringList{expected});
        QVERIFY(messages.isEmpty());
        window->close();
    }

    // Three kinds of damage to the dbfmend file: its folder removed, its execute bit cleared, or a
    // directory of the same name in its place. Each must give the same message.
    void missingProgram_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("folder deleted") << "folder";
        QTest::newRow("not executable") << "mode";
        QTest::newRow("folder in its place") << "dir";
    }
    void missingProgram()
    {
        QFETCH(QString, damage);
        QTemporaryDir suite;
        QTemporaryDir markers;
        WriteStandIn(suite.path(), "jetmend/jetmend", markers.path());
        WriteStandIn(suite.path(), "dbfmend/dbfmend", markers.path());
        const QString program = suite.path() + "/dbfmend/dbfmend";
        if (damage == "folder") {
            QVERIFY(QDir(suite.path() + "/dbfmend").removeRecursively());
        } else if (damage == "mode") {
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
        } else {
            QVERIFY(QFile::remove(program));
            QVERIFY(QDir().mkpath(program));
        }
        auto window = NewWindow();
        window->SetProgramFolder(suite.path());
        window->show();
        Find<QPushButton>(*window, "btnDBFRepair")->click();
        // Exactly one Error-kind box naming the bare file "dbfmend", and the window stays open.
        QCOMPARE(messages, QStringList{QStringLiteral("%1|%2").arg(int(TMsgKind::Error)).arg(kCannotRun.arg("dbfmend"))});
        QVERIFY(window->isVisible());
        // The other program still starts.
        Find<QPushButton>(*window, "btnAccessRepair")->click();
        QTRY_COMPARE(ReadLines(markers.path() + "/jetmend.started").size(), 1);
        // Still one message: starting the intact program adds none.
        QCOMPARE(messages.size(), 1);
        window->close();
    }

    void programsAreLookedForInTheLaunchersFolder()
    {
        auto window = NewWindow();
        // Without SetProgramFolder the window looks in the test executable's folder, which has no
        // jetmend subfolder.
        QCOMPARE(window->ProgramFolder(), QCoreApplication::applicationDirPath());
        // No jetmend/ beside the test program: the message names the file.
        Find<QPushButton>(*window, "btnAccessRepair")->click();
        QCOMPARE(messages, QStringList{QStringLiteral("%1|%2").arg(int(TMsgKind::Error)).arg(kCannotRun.arg("jetmend"))});
        window->close();
    }

    void helpButtonOpensTheHelpFile()
    {
        auto window = NewWindow();
        Find<QPushButton>(*window, "btnHelpButton")->click();
        const QFileInfo program(QCoreApplication::applicationFilePath());
        // The help file is <base name>.html beside the executable, e.g. /x/DbSuiteTest becomes
        // /x/DbSuiteTest.html. It is passed through the URL opener as a local-file URL.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(program.absolutePath() + "/" + program.completeBaseName() + ".html")});
        window->close();
    }

    void settingsAndUpdateBoxSurviveARestart()
    {
        // Cleared so every value not set below comes from defaults, such as the system temp folder
        // and 512.
        ClearStore();  // first start: the defaults
        LocalHttpServer server;
        QVERIFY(server.Listen());
        // Serves update information at /info.inf, and the window is pointed there through
        // Misc/UpdateURL.
        server.SetBody("/info.inf", "[update]\r\nnewversion=0.1\r\n");
        {
            QSettings store = Store();
            store.setValue("Misc/UpdateURL", server.Url("/info.inf").toString());
            store.setValue("Misc/AutoUpdate", "1");  // the user has turned the updates on
        }

        auto first = NewWindow();
        auto* update1 = Find<QCheckBox>(*first, "chkAutoUpdate1");
        QVERIFY(update1->isChecked());
        // The hidden chkAutoUpdate carries the same state as the visible chkAutoUpdate1.
        QVERIFY(Find<QCheckBox>(*first, "chkAutoUpdate")->isChecked());
        QCOMPARE(Find<QLineEdit>(*first, "txtTempDir")->text(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QCOMPARE(Find<QSpinBox>(*first, "txtBufSize")->value(), 512);
        first->show();
        // Showing a window with updates on fetches the info exactly once and opens one update
        // window through the modal runner.
        QTRY_COMPARE(server.RequestCount("/info.inf"), 1);
        QTRY_COMPARE(updateChecks, 1);

        update1->setChecked(false);
        // Unchecking the visible box also unchecks the hidden one.
        QVERIFY(!Find<QCheckBox>(*first, "chkAutoUpdate")->isChecked());
        Find<QLineEdit>(*first, "txtTempDir")->setText("/var/tmp/suite");
        Find<QSpinBox>(*first, "txtBufSize")->setValue(2048);
        // Closing must succeed and saves the settings. reset destroys the window before the store
        // is read back.
        QVERIFY(first->close());
        first.reset();
        QCOMPARE(Store().value("Misc/AutoUpdate").toString(), QStringLiteral("0"));

        auto second = NewWindow();
        QVERIFY(!Find<QCheckBox>(*second, "chkAutoUpdate1")->isChecked());
        QVERIFY(!Find<QCheckBox>(*second, "chkAutoUpdate")->isChecked());
        QCOMPARE(Find<QLineEdit>(*second, "txtTempDir")->text(), QStringLiteral("/var/tmp/suite"));
        QCOMPARE(Find<QSpinBox>(*second, "txtBufSize")->value(), 2048);
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        // After the wait, unchanged counts show that with AutoUpdate saved as "0" the second start
        // neither requests the info nor opens an update box.
        QTest::qWait(300);  // the after-show step has run by now
        QCOMPARE(updateChecks, 1);
        QCOMPARE(server.RequestCount("/info.inf"), 1);
        second->close();
    }

    void buttonsStartTheBuiltPrograms()
    {
        // JM_BINARY_DIR is a compile-time path. The test skips rather than fails when either
        // program was not built there.
        const QString suite = QStringLiteral(JM_BINARY_DIR "/suite");
        for (const QString& program : {TLauncherWindow::kAccessRepairPath, TLauncherWindow::kDBFRepairPath})
            if (!QFileInfo(QDir(suite).filePath(program)).isExecutable())
                QSKIP(qPrintable(program + " is not built"));
        // Each program saves its settings when it ends: that shows it ran.
        const QString config = configDir.path() + "/real";
        // Set before the clicks so the started programs inherit it, then restored so later tests
        // use configDir again.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // Present only around the two clicks, so only these child programs see the 500 ms value
        // and end by themselves.
        qputenv("JM_AUTOQUIT_MS", "500");
        auto window = NewWindow();
        window->SetProgramFolder(suite);
        Find<QPushButton>(*window, "btnAccessRepair")->click();
        Find<QPushButton>(*window, "btnDBFRepair")->click();
        qunsetenv("JM_AUTOQUIT_MS");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir.path()));
        QVERIFY(messages.isEmpty());
        // A settings file under <config>/<name>/<name>.conf proves each program ran and ended. Up
        // to 60 s is allowed for each.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(config + "/jetmend/jetmend.conf"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(config + "/dbfmend/dbfmend.conf"), 60000);
        window->close();
    }

    void builtProgramStartsAndEnds()
    {
        const QString launcher = QStringLiteral(JM_BINARY_DIR "/suite/dbsuite");
        QVERIFY(QFileInfo(launcher).isExecutable());
        QVERIFY(QFileInfo::exists(QStringLiteral(JM_BINARY_DIR "/suite/dbsuite.html")));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the launcher run without a display. Its settings go to a
        // separate folder under configDir.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("JM_AUTOQUIT_MS", "300");
        env.insert("XDG_CONFIG_HOME", configDir.path() + "/process");
        process.setProcessEnvironment(env);
        process.start(launcher, QStringList());
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // The launcher must end on its own with a normal exit and code 0.
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_MAIN(DbSuiteTest)
#include "DbSuiteTest.moc"
