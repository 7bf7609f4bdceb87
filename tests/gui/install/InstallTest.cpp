// The installed suite: layout, symlinks, desktop entries, that each
// installed program starts on its own (offscreen) and quits when
// JM_AUTOQUIT_MS asks it to, and that the launcher pointed at the installed
// folder starts both repair programs. With CI set and as root, the same for
// the Debian package installed by dpkg.
#if JM_HAVE_LAUNCHER
#include "apps/dbsuite/LauncherWindow.h"
#include "frontend/framework/MessageBox.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

#include <filesystem>

namespace {

// Build tree handed to cmake --install and, as the folder of CPackConfig.cmake, to cpack.
const QString kBinaryDir = QStringLiteral(JM_BINARY_DIR);

// The comma-separated program list fixed at build time; empty pieces are dropped, so a trailing
// comma adds no empty name.
QStringList InstalledPrograms() {
    return QString::fromUtf8(JM_INSTALLED_PROGRAMS).split(u',', Qt::SkipEmptyParts);
}

// Where each program lies below <prefix>/lib/dbsuite.
QString ProgramPath(const QString& name) {
    // For example "dbsuite" stays "dbsuite" and "jetmend" becomes "jetmend/jetmend": the launcher
    // sits at the top of lib/dbsuite and each other program in a folder of its own name.
    return name == QLatin1String("dbsuite") ? name : name + u'/' + name;
}

// Outcome of one child process. The defaults, finished false and exitCode -1, are what a process
// that never started returns; output then holds Qt's start error instead of the child's text.
struct RunResult {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Starts the program, gives it 30 s to start and then timeoutMs to end, and kills it when that
// runs out. stdout and stderr are merged and read in one piece after the end, so output keeps the
// order the child wrote in. exitCode is -1 when the child crashed or was killed, so a check for 0
// fails in both cases.
RunResult Run(const QString& program, const QStringList& args, int timeoutMs,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    RunResult result;
    // A program that cannot start returns at once with finished false and exitCode -1, so callers
    // need no separate check for a missing binary.
    if (!process.waitForStarted(30000)) {
        result.output = process.errorString();
        return result;
    }
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        // Kill and then wait, so that the exit status and the remaining output are read from a
        // stopped process. A killed child ends with CrashExit, which the line below turns into -1.
        process.kill();
        process.waitForFinished(5000);
    }
    // exitCode() means nothing after a crash, so a crash is reported as -1 rather than a number
    // that might be 0.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// A program's settings store under XDG_CONFIG_HOME, with the update check
// off so that no start reaches for the network.
QString SettingsFile(const QString& configHome, const QString& name) {
    // For example configHome "/t/config" and name "jetmend" give "/t/config/jetmend/jetmend.conf".
    return configHome + u'/' + name + u'/' + name + QStringLiteral(".conf");
}
// Creates the folder and replaces any earlier store with the single Misc group. Returns false when
// the file cannot be opened or nothing was written. The seeded text holds no TempDir key, which
// the launcher test depends on.
bool SeedSettings(const QString& configHome, const QString& name) {
    QDir().mkpath(configHome + u'/' + name);
    QFile file(SettingsFile(configHome, name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("[Misc]\nAutoUpdate=0\n") > 0;
}

// False when the file is missing. Otherwise a plain substring search of the raw bytes, so a key
// name is found whatever its value.
bool SettingsFileHas(const QString& configHome, const QString& name, const QByteArray& text) {
    QFile file(SettingsFile(configHome, name));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

// Starts one installed program the way a desktop would, with settings in a
// fresh folder, and expects it to quit by itself with status 0.
void ExpectStartsAndQuits(const QString& program) {
    // The folder lives until this function returns, which is after the child has ended or been
    // killed, so the child never loses its home while it runs.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString configHome = home.filePath(QStringLiteral("config"));
    // The store is named after the last part of the path, for example ".../bin/jetmend" gives
    // "jetmend". The bin/ links carry the program's own name, so the name fits whether the program
    // is started through a link or directly.
    QVERIFY(SeedSettings(configHome, QFileInfo(program).fileName()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("JM_AUTOQUIT_MS"), QStringLiteral("1500"));
    // 120 s for start and automatic quit together, well above the 1.5 s the program is asked to
    // stay up.
    const RunResult run = Run(program, {}, 120000, env);
    // A failed QVERIFY returns only from this helper; callers must check
    // QTest::currentTestFailed() before they go on.
    QVERIFY2(run.finished, qPrintable(program + QStringLiteral(" did not quit by itself (JM_AUTOQUIT_MS): ") +
                                      run.output));
    QVERIFY2(run.exitCode == 0,
             qPrintable(program + QStringLiteral(" exited with %1: ").arg(run.exitCode) + run.output));
}

// Checks an installed tree below prefix. For each program it expects an executable under
// lib/dbsuite, a relative bin/ link that resolves to it, a desktop entry with matching Exec and
// Icon lines, and a scalable icon. It then checks the tree as a whole. A failed check returns from
// here only, so callers test currentTestFailed().
void CheckLayout(const QString& prefix, const QStringList& programs) {
    const QDir root(prefix);
    for (const QString& name : programs) {
        const QFileInfo program(root.filePath(QStringLiteral("lib/dbsuite/") + ProgramPath(name)));
        QVERIFY2(program.isFile() && program.isExecutable(), qPrintable(program.filePath()));
        const QFileInfo link(root.filePath(QStringLiteral("bin/") + name));
        QVERIFY2(link.isSymLink(), qPrintable(link.filePath() + QStringLiteral(" is not a symlink")));
        // Relative, so that the package's files work under any prefix.
        QCOMPARE(link.symLinkTarget(), program.canonicalFilePath());
        // symLinkTarget() above gives the resolved absolute path; read_symlink gives the text
        // stored in the link, which is the only place a relative link can be seen.
        std::error_code error;
        const auto stored = std::filesystem::read_symlink(link.filePath().toStdString(), error);
        QVERIFY2(!error && stored.is_relative(), qPrintable(QString::fromStdString(stored.string())));
        const QString desktop = root.filePath(QStringLiteral("share/applications/") + name + QStringLiteral(".desktop"));
        QFile entry(desktop);
        QVERIFY2(entry.open(QIODevice::ReadOnly), qPrintable(desktop));
        const QString text = QString::fromUtf8(entry.readAll());
        // The leading newline makes the key start a line of its own. "Exec=jetmend" also matches
        // "Exec=jetmend %f".
        QVERIFY(text.contains(QStringLiteral("\nExec=") + name));
        QVERIFY(text.contains(QStringLiteral("\nIcon=") + name));
        QVERIFY(QFileInfo::exists(
            root.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/") + name + QStringLiteral(".svg"))));
    }
    // The engine libraries sit beside the launcher, one folder above the
    // repair programs; no development symlink.
    for (const char* lib : {"libjetmend.so.1", "libdbfmend.so.1"}) {
        const QString path = root.filePath(QStringLiteral("lib/dbsuite/") + QLatin1String(lib));
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }
    // Only the unversioned link of the first engine library is checked for absence.
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("lib/dbsuite/libjetmend.so"))));
    // A manual page for every command, and the package's copyright file.
    for (const char* page : {"jetmend", "dbfmend", "dbsuite", "jetmend-cli", "dbfmend-cli"}) {
        const QString path = root.filePath(QStringLiteral("share/man/man1/%1.1.gz").arg(QLatin1String(page)));
        // size() of a missing file is 0, so the one check covers both presence and emptiness.
        QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
    }
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("share/doc/dbsuite/copyright"))).size() > 0);
}

}  // namespace

// Installs the build once into a temporary prefix. The cmake result is kept in FInstall rather
// than checked in initTestCase, so a failed install fails only the tests that use the tree, and
// suiteHasThreePrograms still runs.
class InstallTest : public QObject {
    Q_OBJECT

    QTemporaryDir FPrefix;
    // Outcome of cmake --install; each test that needs the tree checks it first.
    RunResult FInstall;

private slots:
    void initTestCase() {
        QVERIFY(FPrefix.isValid());
        // Ten minutes for the install step.
        FInstall = Run(QStringLiteral(JM_CMAKE_COMMAND),
                       {QStringLiteral("--install"), kBinaryDir, QStringLiteral("--prefix"), FPrefix.path()}, 600000);
    }

    // Only checks that the three are listed; further programs would pass.
    void suiteHasThreePrograms() {
        const QStringList programs = InstalledPrograms();
        for (const char* name : {"dbsuite", "jetmend", "dbfmend"})
            QVERIFY2(programs.contains(QLatin1String(name)), name);
    }

    void installedTreeStartsEveryProgram() {
        QVERIFY2(FInstall.finished && FInstall.exitCode == 0, qPrintable(FInstall.output));
        const QStringList programs = InstalledPrograms();
        CheckLayout(FPrefix.path(), programs);
        // CheckLayout's failed checks returned only from CheckLayout; without this the programs of
        // a broken tree would still be started.
        if (QTest::currentTestFailed()) return;
        // Through the bin/ symlinks, as a user's PATH finds them.
        for (const QString& name : programs) {
            // Through bin/, so a broken link fails here even though the lib/ file passed
            // CheckLayout.
            ExpectStartsAndQuits(FPrefix.filePath(QStringLiteral("bin/") + name));
            if (QTest::currentTestFailed()) return;
        }
    }

    void launcherStartsTheInstalledPrograms() {
#if !JM_HAVE_LAUNCHER
        QSKIP("the launcher is not built");
#else
        QVERIFY2(FInstall.finished && FInstall.exitCode == 0, qPrintable(FInstall.output));
        // The started programs inherit this process's environment: settings
        // in the test's folder, and an end of their own after 1.5 s. They
        // write their settings when they end; that is the sign they ran.
        const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        // Seeding overwrites any earlier store with text that has no TempDir, so TempDir can
        // appear in the checks below only after a program started by this test wrote its settings.
        for (const char* name : {"jetmend", "dbfmend"}) QVERIFY(SeedSettings(configHome, QLatin1String(name)));
        // Set in this process's own environment, because the launcher's children inherit it from
        // here.
        qputenv("JM_AUTOQUIT_MS", "1500");
        QStringList messages;
        // Every message box is answered OK and its text kept; any box at all fails the test at the
        // QCOMPARE below.
        TMessageBox::setAnswerProvider([&](TMsgKind, const QString& text, TMsgButtons) {
            messages << text;
            return TMsgAnswer::OK;
        });
        {
            // The launcher lives in its own scope, so it is gone before the environment is reset
            // and the answer provider removed.
            TLauncherWindow launcher;
            launcher.FormCreate();
            // Aims the launcher at the installed tree rather than the build tree.
            launcher.SetProgramFolder(FPrefix.filePath(QStringLiteral("lib/dbsuite")));
            launcher.findChild<QPushButton*>(QStringLiteral("btnAccessRepair"))->click();
            launcher.findChild<QPushButton*>(QStringLiteral("btnDBFRepair"))->click();
            launcher.FormDestroy();
        }
        // Unset again so that processes started later in this run do not quit by themselves.
        qunsetenv("JM_AUTOQUIT_MS");
        TMessageBox::setAnswerProvider({});
        QCOMPARE(messages, QStringList());
        // Polled for up to 120 s, since the programs run apart from this process and finish at
        // their own time.
        QTRY_VERIFY_WITH_TIMEOUT(SettingsFileHas(configHome, QStringLiteral("jetmend"), "TempDir"), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(SettingsFileHas(configHome, QStringLiteral("dbfmend"), "TempDir"), 120000);
#endif
    }

    void debianPackageInstallsAndStarts() {
        // dpkg -i and apt need root, and the package is installed on this machine's /usr.
        if (qEnvironmentVariableIsEmpty("CI") || ::geteuid() != 0)
            QSKIP("the package is built and installed only in CI as root");
        if (JM_SANITIZED_BUILD)
            QSKIP("the package is made from the plain build, not the sanitizer one");
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg")).isEmpty())
            QSKIP("no dpkg");
        QTemporaryDir out;
        QVERIFY(out.isValid());
        // Twenty minutes, since packing may rebuild before it installs.
        const RunResult pack = Run(QStringLiteral(JM_CPACK_COMMAND),
                                   {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                    kBinaryDir + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"), out.path()},
                                   1200000);
        QVERIFY2(pack.finished && pack.exitCode == 0, qPrintable(pack.output));
        // Exactly one package must match; a leftover from an earlier run would make the count 2.
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("dbsuite_*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());

        // dpkg-deb -f prints the named control field of the package.
        const RunResult depends = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")}, 60000);
        QVERIFY2(depends.exitCode == 0, qPrintable(depends.output));
        for (const char* package : {"libqt6widgets6", "libqt6network6", "libsqlite3-0", "qt6-qpa-plugins"})
            QVERIFY2(depends.output.contains(QLatin1String(package)), qPrintable(depends.output));
        const RunResult maintainer = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Maintainer")}, 60000);
        // The Maintainer field must name an address with '@' and not one on localhost.
        QVERIFY2(maintainer.output.contains(u'@') && !maintainer.output.contains(QStringLiteral("localhost")),
                 qPrintable(maintainer.output));

        QProcessEnvironment apt = QProcessEnvironment::systemEnvironment();
        // Keeps dpkg and apt from stopping to ask questions.
        apt.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
        const RunResult dpkg = Run(QStringLiteral("dpkg"), {QStringLiteral("-i"), deb}, 600000, apt);
        // dpkg leaves missing dependencies to apt.
        if (dpkg.exitCode != 0) {
            const RunResult fix = Run(QStringLiteral("apt-get"),
                                      {QStringLiteral("-f"), QStringLiteral("install"), QStringLiteral("-y"),
                                       QStringLiteral("-q")},
                                      1200000, apt);
            QVERIFY2(fix.exitCode == 0, qPrintable(dpkg.output + fix.output));
        }
        // Its destructor removes the package on every return from here on, including the early
        // returns of a failed QVERIFY.
        struct Remove {
            QProcessEnvironment env;
            ~Remove() { Run(QStringLiteral("dpkg"), {QStringLiteral("-r"), QStringLiteral("dbsuite")}, 600000, env); }
        } remove{apt};
        const RunResult status =
            Run(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), QStringLiteral("dbsuite")}, 60000);
        // dpkg-query prints the three words of the package state; only "install ok installed"
        // counts as installed.
        QCOMPARE(status.output.trimmed(), QStringLiteral("install ok installed"));
        // The package puts the same layout under /usr, so the prefix check runs unchanged.
        CheckLayout(QStringLiteral("/usr"), InstalledPrograms());
        if (QTest::currentTestFailed()) return;
        for (const QString& name : InstalledPrograms()) {
            ExpectStartsAndQuits(QStringLiteral("/usr/bin/") + name);
            if (QTest::currentTestFailed()) return;
        }
    }
};

int main(int argc, char** argv) {
    // Packing runs the project's install step, which may first bring the
    // build up to date: far beyond Qt Test's five minutes per function.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) qputenv("QTEST_FUNCTION_TIMEOUT", "1700000");
    // Only if the caller chose no platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of this process and of the programs it starts stay here.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.filePath(QStringLiteral("config")).toLocal8Bit());
    // Built after the environment is set, so the application already sees these values.
    QApplication app(argc, argv);
    InstallTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "InstallTest.moc"
