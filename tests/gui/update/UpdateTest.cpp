// The update check against a local HTTP server: versions, the offer, the
// what's-new text, the verified installer download, abort and launch.
#include "LocalHttpServer.h"

#include "frontend/framework/MessageBox.h"
#include "frontend/update/UpdateCheckWindow.h"
#include "frontend/update/DownloadWindow.h"
#include "frontend/update/NewVersionWindow.h"
#include "frontend/update/WebUpdate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sys/stat.h>

using namespace updates;

namespace {

// Paths on the local server that Publish fills in; the installer's .deb suffix also shows up in
// the saved names File0.deb, File1.deb and so on.
const QString kInfoPath = QStringLiteral("/update/test/test.inf");
const QString kWhatsNewPath = QStringLiteral("/update/test/whatsnew.txt");
const QString kInstallerPath = QStringLiteral("/update/test/setup.deb");
// The answer provider matches these texts exactly, so they must equal the texts the update code
// shows, word for word.
const QString kDownloadFailed = QStringLiteral("Error: Download failed!");
const QString kInstallQuestion =
    QStringLiteral("Download completed successfully. Would you like to install the latest version now?");
const QString kAbortQuestion = QStringLiteral("Would you like to abort the download process?");

QString Sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Deterministic bytes: byte i is seed + (i*7) % 23, so seeds 'a' and 'k' give different contents
// and hashes at the same size. Example: for i = 4, 28 % 23 = 5, so seed 'a' gives 'f'.
QByteArray Installer(int size, char seed = 'a')
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + (i * 7) % 23);
    return data;
}

// Hidden and system entries are listed too, so a leftover temporary file of any kind makes the
// emptiness checks fail.
QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

// Runs the real update windows with the modal runner and the message-box answer provider replaced.
// The offer window is answered from the script, and the download window is run under a sampler.
// Results are collected in the fields below, and init resets them before each test.
class UpdateTest : public QObject {
    Q_OBJECT

    // What the windows showed and what the answers were.
    struct Script {
        // Decides whether the new-version window returns Accepted, which leads on to the download.
        bool acceptOffer = false;
        TMsgAnswer installAnswer = TMsgAnswer::Yes;
        // Decides how RunDownloadForm asks to abort, if at all, once a non-zero byte count is
        // shown.
        enum class Abort { Never, Button, Escape } abortBy = Abort::Never;
        // The reply given to the abort question; No lets the download run on.
        TMsgAnswer abortAnswer = TMsgAnswer::Yes;
        // What the installer starter returns, that is, whether the launch counts as a success.
        bool starterResult = true;
    };
    Script script;
    QStringList messages;  // "<kind>|<text>"
    int offers = 0;
    QString offerPrompt;
    QString upgradePrompt;
    QString whatsNew;
    QStringList progressTexts;
    // Paths handed to the installer starter, and the bytes read back from the last of them.
    QStringList started;
    QByteArray startedContent;
    int terminated = 0;

    // Recreated in init, so each test gets a fresh port, route table and request log.
    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<QTemporaryDir> tempDir;
    // Lives for the whole test case; initTestCase points XDG_CONFIG_HOME at it, so the QSettings
    // written here go into this directory.
    QTemporaryDir configDir;

    void Expect(TMsgKind kind, const QString& text)
    {
        // Messages are stored as "<kind as int>|<text>", so kind and text are matched together; on
        // failure the whole log is printed.
        QVERIFY2(messages.contains(QStringLiteral("%1|%2").arg(int(kind)).arg(text)), qPrintable(messages.join(u'\n')));
    }

    // A null QString leaves that key out entirely, while an empty one writes "key=" with no value;
    // the "empty" row of noOffer relies on that difference.
    QByteArray Info(const QString& version, const QString& installer, const QString& sha, const QString& whatsNewFile)
    {
        QByteArray text = "[update]\r\n";
        if (!version.isNull())
            text += "newversion=" + version.toUtf8() + "\r\n";
        if (!installer.isNull())
            text += "file=" + installer.toUtf8() + "\r\n";
        if (!sha.isNull())
            text += "sha256=" + sha.toUtf8() + "\r\n";
        text += "[whatsnew]\r\n";
        if (!whatsNewFile.isNull())
            text += "file=" + whatsNewFile.toUtf8() + "\r\n";
        return text;
    }

    // Publishes a release with an installer of the given contents.
    void Publish(const QString& version, const QByteArray& installer, LocalHttpServer::Route route = {})
    {
        // The route's pacing fields are kept and only the body is replaced; the sha256 in the info
        // file is computed from these same bytes, so verification succeeds.
        route.body = installer;
        server->SetRoute(kInstallerPath, route);
        server->SetBody(kWhatsNewPath, "Faster repairs.\nFewer crashes.\n");
        server->SetBody(kInfoPath, Info(version, server->Url(kInstallerPath).toString(), Sha256Hex(installer),
                                         server->Url(kWhatsNewPath).toString()));
    }

    void RunCheck(std::uint64_t currentVersion = ParseVersion(QStringLiteral("2.7.0.0")))
    {
        TUpdateCheckWindow form(nullptr);
        TWebUpdate* update = form.WebUpdate();
        update->SetInfoUrl(server->Url(kInfoPath));
        update->SetCurrentVersion(currentVersion);
        // Instead of launching anything, records the path and reads the file back, so tests can
        // compare it with what the server sent.
        update->SetInstallerStarter([this](const QString& file) {
            started << file;
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                startedContent = f.readAll();
            return script.starterResult;
        });
        // Counts requests to terminate instead of ending the test process.
        update->SetTerminator([this] { ++terminated; });
        // ExecModal goes through the runner set in initTestCase, so the offer and download windows
        // get the scripted handling.
        ExecModal(form);
    }

    // Polls the message label every 2 ms while the dialog runs and keeps only texts that changed.
    // Once a count other than "0" appears, it performs the scripted abort exactly once. A last
    // sample on finished catches the final text, for example "327,680 bytes downloaded".
    int RunDownloadForm(TDownloadWindow& form)
    {
        QTimer sampler;
        bool abortClicked = false;
        const auto sample = [&] {
            const QString text = form.labMsg->text();
            if (progressTexts.isEmpty() || progressTexts.last() != text)
                progressTexts << text;
            // The comma in the character class allows digit grouping from the English locale set
            // in initTestCase.
            static const QRegularExpression count(QStringLiteral("<B>([0-9,]+) bytes downloaded</B>"));
            const auto m = count.match(text);
            if (script.abortBy != Script::Abort::Never && !abortClicked && m.hasMatch() &&
                m.captured(1) != QLatin1String("0")) {
                abortClicked = true;
                if (script.abortBy == Script::Abort::Button)
                    form.btnAbort->click();
                else
                    QTest::keyClick(&form, Qt::Key_Escape);
            }
        };
        // Sampled once before exec, so the first "0 bytes downloaded" text is recorded.
        sample();
        connect(&sampler, &QTimer::timeout, &form, sample);
        connect(&form, &QDialog::finished, &form, sample);
        sampler.start(2);
        // The sampler lives only until exec returns and this function leaves its scope.
        return form.exec();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(configDir.isValid());
        // Set before any QSettings use, so defaultInfoUrlComesFromTheSetting reads and writes
        // inside configDir.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir.path()));
        // Fixes digit grouping to commas for the checks on the progress text.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TMessageBox::setAnswerProvider([this](TMsgKind kind, const QString& text, TMsgButtons buttons) {
            messages << QStringLiteral("%1|%2").arg(int(kind)).arg(text);
            if (text == kInstallQuestion) {
                // The install question must offer exactly Yes and No; any other button set is
                // answered with None.
                if (buttons != (TMsgButton::Yes | TMsgButton::No))
                    return TMsgAnswer::None;
                return script.installAnswer;
            }
            if (text == kAbortQuestion)
                return script.abortAnswer;
            // Every other box, such as an error, is simply acknowledged.
            return TMsgAnswer::OK;
        });
        SetModalRunner([this](QDialog& dialog) -> int {
            // The offer window is never shown on screen: its texts are captured and the scripted
            // answer is returned.
            if (auto* offer = qobject_cast<TNewVersionWindow*>(&dialog)) {
                ++offers;
                offerPrompt = offer->labNewVersionPrompt->text();
                upgradePrompt = offer->labUpgradePrompt->text();
                whatsNew = offer->txtWhatsNew->toPlainText();
                return script.acceptOffer ? QDialog::Accepted : QDialog::Rejected;
            }
            if (auto* download = qobject_cast<TDownloadWindow*>(&dialog))
                return RunDownloadForm(*download);
            // Other dialogs, such as the check window itself, run for real.
            return dialog.exec();
        });
    }

    void cleanupTestCase()
    {
        // Empty hooks put back normal behaviour for anything that runs after this test case.
        TMessageBox::setAnswerProvider({});
        SetModalRunner({});
    }

    void init()
    {
        script = Script{};
        messages.clear();
        offers = 0;
        offerPrompt.clear();
        upgradePrompt.clear();
        whatsNew.clear();
        progressTexts.clear();
        started.clear();
        startedContent.clear();
        terminated = 0;
        // A new server for each test drops the routes and counts left by the previous one.
        server = std::make_unique<LocalHttpServer>();
        QVERIFY(server->Listen());
        tempDir = std::make_unique<QTemporaryDir>();
        QVERIFY(tempDir->isValid());
        // Temporary file names are taken from TMPDIR, so each test's downloads land in its own
        // empty directory, which FilesIn can inspect.
        qputenv("TMPDIR", QFile::encodeName(tempDir->path()));
    }

    void cleanup()
    {
        // TMPDIR points into tempDir, so it is cleared before that directory is deleted.
        qunsetenv("TMPDIR");
        tempDir.reset();
        server.reset();
    }

    // ---- pieces ------------------------------------------------------------

    void parseVersion_data()
    {
        // Each row gives a text, a second text expected to parse the same, and the packed value
        // with 16 bits per part, highest part first. Example: 70000 keeps only its low 16 bits,
        // 70000 − 65536 = 4464 = 0x1170, hence "1.4464"; "-1" likewise becomes 65535.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("same");
        QTest::addColumn<quint64>("value");
        QTest::newRow("dots") << "2.7.1.0" << "2,7,1,0" << quint64(0x0002000700010000);
        QTest::newRow("two parts") << "3.1" << "3.1.0.0" << quint64(0x0003000100000000);
        QTest::newRow("part above 65535") << "1.70000" << "1.4464" << quint64(0x0001117000000000);
        QTest::newRow("blanks before parts") << " 4, 5 ,6" << "4.0.6" << quint64(0x0004000000060000);
        QTest::newRow("more than four parts") << "1.2.3.4.5" << "1.2.3.4" << quint64(0x0001000200030004);
        QTest::newRow("not a number") << "beta" << "0" << quint64(0);
        QTest::newRow("empty part") << "1..3" << "1.0.3" << quint64(0x0001000000030000);
        // A part too large to convert counts as 0, not as its low bits.
        QTest::newRow("too large for an integer") << "99999999999.1" << "0.1" << quint64(0x0000000100000000);
        QTest::newRow("negative") << "-1" << "65535" << quint64(0xFFFF000000000000);
    }
    void parseVersion()
    {
        QFETCH(QString, text);
        QFETCH(QString, same);
        QFETCH(quint64, value);
        QCOMPARE(ParseVersion(text), value);
        QCOMPARE(ParseVersion(same), value);
    }

    void safeAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("safe");
        QTest::newRow("https") << "https://update.zembrix.example/update/x/x.inf" << true;
        // Plain http is expected to pass only for numeric loopback addresses, not for the name
        // localhost.
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/x.inf" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:8080/x.inf" << true;
        QTest::newRow("http other loopback") << "http://127.1.2.3/x.inf" << true;
        QTest::newRow("http by name") << "http://localhost/x.inf" << false;
        QTest::newRow("http remote") << "http://192.0.2.1/x.inf" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/x.inf" << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        // An address carrying user info is refused even over https.
        QTest::newRow("credentials") << "https://user:pw@update.zembrix.example/x.inf" << false;
        QTest::newRow("relative") << "/update/x/x.inf" << false;
    }
    void safeAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, safe);
        QCOMPARE(IsSafeUpdateAddress(QUrl(url)), safe);
    }

    void iniFileReadsLikeTheProfileFunctions()
    {
        // The text opens with a UTF-8 byte order mark and mixes CRLF and LF endings. Sections and
        // keys match regardless of case, values are trimmed and unquoted, the first of two equal
        // keys wins, and a line without "=" is skipped.
        const TIniFile ini = TIniFile::FromText("\xEF\xBB\xBF; comment\r\n"
                                                "[Update]\r\n"
                                                "NewVersion = 2,7,1,0 \r\n"
                                                "file=\"https://h.example/a b.deb\"\r\n"
                                                "file=https://h.example/second.deb\r\n"
                                                "noequals\r\n"
                                                "[whatsnew]\n"
                                                "file=\n");
        QCOMPARE(ini.ReadString("update", "newversion"), QStringLiteral("2,7,1,0"));
        QCOMPARE(ini.ReadString("UPDATE", "File"), QStringLiteral("https://h.example/a b.deb"));
        // An empty value reads back as a null QString, the same as a missing key.
        QCOMPARE(ini.ReadString("whatsnew", "file"), QString());
        QCOMPARE(ini.ReadString("update", "sha256"), QString());
        QCOMPARE(ini.ReadString("missing", "file"), QString());
    }

    void freeTempFileNameSkipsTakenNames()
    {
        // A folder name with "%" signs, as a user may have.
        const QString dir = tempDir->path() + "/50%2 off%1";
        QVERIFY(QDir().mkpath(dir));
        // The "%2" and "%1" in the folder name check that the directory path is used literally.
        qputenv("TMPDIR", QFile::encodeName(dir));
        QFile taken(dir + "/File0.deb");
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        // A planted link must neither be followed nor reused.
        QVERIFY(QFile::link(dir + "/elsewhere", dir + "/File1.deb"));

        // File0.deb is a regular file and File1.deb a dangling link, so the first free name is
        // File2.deb.
        const QString name = MakeFreeTempFileName(".deb");
        QCOMPARE(QFileInfo(name).fileName(), QStringLiteral("File2.deb"));
        QCOMPARE(QFileInfo(name).absolutePath(), QFileInfo(dir).canonicalFilePath());
        QVERIFY(!QFile::exists(dir + "/elsewhere"));
        // The file is actually created, with owner-only read and write permissions (0600), not
        // merely named.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(name).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // The File2.deb just created now counts as taken, so the next call yields File3.deb.
        QCOMPARE(QFileInfo(MakeFreeTempFileName(".deb")).fileName(), QStringLiteral("File3.deb"));
    }

    void defaultInfoUrlComesFromTheSetting()
    {
        // The program's base name serves as both organization and application, so these settings
        // go where the update code reads them.
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, base, base);
        // Removed first so the default https address shows; without the setting the path is
        // /update/<name>/<name>.inf.
        settings.remove("Misc/UpdateURL");
        settings.sync();
        QCOMPARE(DefaultUpdateInfoUrl("dbsuite").path(), QStringLiteral("/update/dbsuite/dbsuite.inf"));
        QCOMPARE(DefaultUpdateInfoUrl("dbsuite").scheme(), QStringLiteral("https"));
        QCOMPARE(DefaultUpdateInfoUrl().path(), QStringLiteral("/update/%1/%1.inf").arg(base));

        settings.setValue("Misc/UpdateURL", server->Url(kInfoPath).toString());
        settings.sync();
        QCOMPARE(DefaultUpdateInfoUrl("dbsuite"), server->Url(kInfoPath));

        // The whole check then runs against that address.
        Publish("9.0", Installer(100));
        // RunUpdateCheck is given no address, so the single info request shows that the setting
        // was used.
        RunUpdateCheck(nullptr, "dbsuite");
        QCOMPARE(server->RequestCount(kInfoPath), 1);
        QCOMPARE(offers, 1);
        settings.remove("Misc/UpdateURL");
    }

    void helpKeyOpensTheHelpFile()
    {
        QList<QUrl> opened;
        // Replaces the browser launch, so the F1 presses only record the address.
        SetUrlOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        TUpdateCheckWindow check(nullptr);
        TNewVersionWindow offer(nullptr, "3.0");
        TDownloadWindow download(nullptr, server->Url(kInstallerPath), tempDir->path() + "/x");
        for (QDialog* window : std::initializer_list<QDialog*>{&check, &offer, &download})
            QTest::keyClick(window, Qt::Key_F1);
        SetUrlOpener({});
        const QFileInfo program(QCoreApplication::applicationFilePath());
        // The help file is the program's name with .html, in the program's own folder.
        const QUrl help = QUrl::fromLocalFile(program.absolutePath() + "/" + program.completeBaseName() + ".html");
        QCOMPARE(opened, QList<QUrl>({help, help, help}));
    }

    // ---- the check ---------------------------------------------------------

    void unreachableInformationShowsNothing()
    {
        RunCheck();  // no route: 404
        QCOMPARE(server->RequestCount(kInfoPath), 1);
        QCOMPARE(offers, 0);
        // A failed fetch of the info file is silent: no message box at all.
        QVERIFY(messages.isEmpty());
        QVERIFY2(FilesIn(tempDir->path()).isEmpty(), qPrintable(FilesIn(tempDir->path()).join(' ')));
    }

    void temporaryFileThatCannotBeCreated()
    {
        Publish("3.0", Installer(10));
        // The folder does not exist, so the temporary file cannot be made, and this happens before
        // any request is sent.
        qputenv("TMPDIR", QFile::encodeName(tempDir->path() + "/missing/folder"));
        RunCheck();
        // The system's reason reaches the error box; nothing was fetched.
        QCOMPARE(messages.size(), 1);
        // Only the kind is checked; the text is the system's reason and varies, so it need only
        // carry text after the "<kind>|" prefix.
        QVERIFY2(messages[0].startsWith(QStringLiteral("%1|").arg(int(TMsgKind::Error))) && messages[0].size() > 2,
                 qPrintable(messages[0]));
        QCOMPARE(server->Requests().size(), 0);
        QCOMPARE(offers, 0);
    }

    void oversizedInformationIsRefused()
    {
        QByteArray info = Info("9.0", QString(), QString(), QString());
        // Padding with kMaxTextBytes semicolons pushes the file past the limit however short the
        // real part is, and the check must then stop without an offer.
        info += QByteArray(TWebUpdate::kMaxTextBytes, ';');
        server->SetBody(kInfoPath, info);
        RunCheck();
        QCOMPARE(server->RequestCount(kInfoPath), 1);
        QCOMPARE(offers, 0);
        QVERIFY(FilesIn(tempDir->path()).isEmpty());
    }

    void informationIsFetchedFresh()
    {
        Publish("2.7", Installer(10));
        RunCheck();
        QCOMPARE(server->Requests().size(), 1);
        // The info request must carry both no-cache headers.
        QCOMPARE(server->Requests()[0].headers.value("cache-control"), QByteArray("no-cache"));
        QCOMPARE(server->Requests()[0].headers.value("pragma"), QByteArray("no-cache"));
    }

    void noOffer_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<quint64>("current");
        const quint64 current = ParseVersion("2.7.0.0");
        QTest::newRow("equal") << "2.7.0.0" << current;
        QTest::newRow("equal with commas") << "2,7,0,0" << current;
        QTest::newRow("two parts equal") << "2.7" << current;
        QTest::newRow("older") << "2.6.9.9" << current;
        // 65543 keeps its low 16 bits, 65543 − 65536 = 7, so it compares as 2.7 and equals the
        // running version.
        QTest::newRow("part masked to equal") << "2.65543" << current;
        QTest::newRow("empty") << "" << current;
        QTest::newRow("unparsable") << "new" << current;
        // A running version of 0 gives no offer, even for a newer release.
        QTest::newRow("running program without version") << "9.9" << quint64(0);
    }
    void noOffer()
    {
        QFETCH(QString, offered);
        QFETCH(quint64, current);
        Publish(offered, Installer(10));
        RunCheck(current);
        QCOMPARE(offers, 0);
        QVERIFY(messages.isEmpty());
        // Without an offer, the what's-new file is not fetched either.
        QCOMPARE(server->RequestCount(kWhatsNewPath), 0);
        QVERIFY(FilesIn(tempDir->path()).isEmpty());
    }

    void offerShowsTheVersionAndWhatsNew_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("shown");
        QTest::newRow("commas") << "2,7,1,0" << "2.7.1.0";
        QTest::newRow("two parts") << "3.0" << "3.0";
        // The version shown is the offered text with commas turned into dots, not the masked
        // parsed value, so 65537 stays as it is.
        QTest::newRow("part above 65535") << "2.7.65537" << "2.7.65537";
        // Markup in the version is escaped before it goes into the rich-text label.
        QTest::newRow("markup stays text") << "3.0 <b>x</b>" << "3.0 &lt;b&gt;x&lt;/b&gt;";
    }
    void offerShowsTheVersionAndWhatsNew()
    {
        QFETCH(QString, offered);
        QFETCH(QString, shown);
        Publish(offered, Installer(10));
        script.acceptOffer = false;
        RunCheck();
        QCOMPARE(offers, 1);
        QCOMPARE(offerPrompt,
                 QStringLiteral("<B>A new version(%1) is available. Please find the what's new information below:</B>")
                     .arg(shown));
        QCOMPARE(upgradePrompt, QStringLiteral("<B>Would you like to upgrade to the latest version?</B>"));
        QCOMPARE(whatsNew, QStringLiteral("Faster repairs.\nFewer crashes.\n"));
        // No ends the update silently; the temporary files are gone.
        QCOMPARE(server->RequestCount(kInstallerPath), 0);
        QVERIFY(messages.isEmpty());
        QVERIFY(FilesIn(tempDir->path()).isEmpty());
    }

    void missingWhatsNew_data()
    {
        QTest::addColumn<bool>("keyPresent");
        QTest::newRow("no key") << false;
        QTest::newRow("not on the server") << true;
    }
    void missingWhatsNew()
    {
        QFETCH(bool, keyPresent);
        // In both cases the offer still appears, with the fallback text.
        server->SetBody(kInfoPath, Info("3.0", QString(), QString(),
                                        keyPresent ? server->Url("/nothing.txt").toString() : QString()));
        RunCheck();
        QCOMPARE(offers, 1);
        QCOMPARE(whatsNew, QStringLiteral("Sorry but no what's new information available!"));
        QVERIFY(FilesIn(tempDir->path()).isEmpty());
    }

    // ---- the installer -----------------------------------------------------

    void verifiedInstallerIsDownloadedAndStarted()
    {
        const QByteArray installer = Installer(320 * 1024);
        // 320 KiB in ten 32 KiB chunks, 15 ms apart, which is slow enough for the sampler to see
        // counts between 0 and 327,680.
        Publish("3.0", installer, LocalHttpServer::Route{.chunkSize = 32 * 1024, .chunkDelayMs = 15});
        script.acceptOffer = true;
        RunCheck();

        // started is compared with the resolved path of the temporary folder.
        const QString target = QFileInfo(tempDir->path()).canonicalFilePath() + "/File0.deb";
        QCOMPARE(started, QStringList{target});
        QCOMPARE(startedContent, installer);
        // A successful launch asks the program to quit exactly once.
        QCOMPARE(terminated, 1);
        QCOMPARE(messages, QStringList{QStringLiteral("%1|%2").arg(int(TMsgKind::Information)).arg(kInstallQuestion)});
        QVERIFY(QFile::exists(target));  // the installer is kept

        // The window showed the running count with thousands separators.
        const QString prefix = QStringLiteral("Download file from %1 ...<BR><BR><B>").arg(server->Url(kInstallerPath).toString());
        QVERIFY(!progressTexts.isEmpty());
        for (const QString& text : progressTexts)
            QVERIFY2(text.startsWith(prefix) && text.endsWith(" bytes downloaded</B>"), qPrintable(text));
        QCOMPARE(progressTexts.first(), prefix + "0 bytes downloaded</B>");
        QCOMPARE(progressTexts.last(), prefix + "327,680 bytes downloaded</B>");
        // ... and counts in between while the data came in.
        QVERIFY2(progressTexts.size() > 2, qPrintable(progressTexts.join('\n')));
    }

    void nextDownloadTakesTheNextFreeName()
    {
        Publish("3.0", Installer(1000, 'a'));
        script.acceptOffer = true;
        RunCheck();
        QCOMPARE(started.size(), 1);
        // A new release of the same address: fetched again, saved beside.
        const QByteArray second = Installer(1000, 'k');
        Publish("3.1", second);
        RunCheck();
        QCOMPARE(started.size(), 2);
        QCOMPARE(QFileInfo(started[1]).fileName(), QStringLiteral("File1.deb"));
        QCOMPARE(startedContent, second);
        QCOMPARE(server->RequestCount(kInstallerPath), 2);
    }

    void installQuestionAnsweredNo()
    {
        Publish("3.0", Installer(1000));
        script.acceptOffer = true;
        script.installAnswer = TMsgAnswer::No;
        RunCheck();
        QVERIFY(started.isEmpty());
        QCOMPARE(terminated, 0);
        QCOMPARE(messages.size(), 1);
        // Declining the install keeps the verified download where it is.
        QCOMPARE(FilesIn(tempDir->path()), QStringList{"File0.deb"});
    }

    void installerThatCannotBeStarted()
    {
        Publish("3.0", Installer(1000));
        script.acceptOffer = true;
        script.starterResult = false;
        RunCheck();
        QCOMPARE(started.size(), 1);
        QCOMPARE(terminated, 0);
        Expect(TMsgKind::Error, "Error: Cannot launch the installer!");
    }

    void abortQuestion_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::addColumn<bool>("escape");
        QTest::newRow("yes aborts") << true << false;
        QTest::newRow("no goes on") << false << false;
        QTest::newRow("escape asks too") << true << true;
    }
    void abortQuestion()
    {
        QFETCH(bool, abort);
        QFETCH(bool, escape);
        const QByteArray installer = Installer(400 * 1024);
        // 8 KiB chunks every 20 ms spread 400 KiB over 50 timeouts, about a second, which leaves
        // time to abort in the middle of the transfer.
        Publish("3.0", installer, LocalHttpServer::Route{.chunkSize = 8 * 1024, .chunkDelayMs = 20});
        script.acceptOffer = true;
        // Button clicks Abort, and Escape presses the key on the dialog; both must lead to the
        // same question.
        script.abortBy = escape ? Script::Abort::Escape : Script::Abort::Button;
        script.abortAnswer = abort ? TMsgAnswer::Yes : TMsgAnswer::No;
        RunCheck();
        Expect(TMsgKind::Information, kAbortQuestion);
        if (abort) {
            Expect(TMsgKind::Error, kDownloadFailed);
            QVERIFY(started.isEmpty());
            // An aborted download leaves no partial file behind.
            QVERIFY(FilesIn(tempDir->path()).isEmpty());
            // Stopped at once, not after the whole file.
            QVERIFY(server->BytesSent(kInstallerPath) < installer.size());
        } else {
            QCOMPARE(startedContent, installer);
            QVERIFY(!messages.contains(QStringLiteral("%1|%2").arg(int(TMsgKind::Error)).arg(kDownloadFailed)));
        }
    }

    void unverifiedInstallerIsNeverStarted_data()
    {
        QTest::addColumn<QString>("sha");
        QTest::addColumn<bool>("fetched");
        // With a hash of other data the installer is fetched and then rejected; a missing or
        // malformed hash stops the process before any request for it.
        QTest::newRow("mismatch") << Sha256Hex("something else") << true;
        QTest::newRow("missing") << QString() << false;
        QTest::newRow("malformed") << "abc123" << false;
    }
    void unverifiedInstallerIsNeverStarted()
    {
        QFETCH(QString, sha);
        QFETCH(bool, fetched);
        server->SetBody(kInstallerPath, Installer(5000));
        server->SetBody(kInfoPath, Info("3.0", server->Url(kInstallerPath).toString(), sha, QString()));
        script.acceptOffer = true;
        RunCheck();
        QCOMPARE(messages, QStringList{QStringLiteral("%1|%2").arg(int(TMsgKind::Error)).arg(kDownloadFailed)});
        QVERIFY(started.isEmpty());
        QCOMPARE(server->RequestCount(kInstallerPath), fetched ? 1 : 0);
        QVERIFY(FilesIn(tempDir->path()).isEmpty());
    }

    void unsafeInstallerAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("redirect");
        QTest::newRow("missing") << QString() << QByteArray();
        QTest::newRow("plain http to a remote host") << "http://192.0.2.1/setup.deb" << QByteArray();
        // The first hop is local and allowed, but the 302 points to plain http on a remote host,
        // which must be refused.
        QTest::newRow("redirect to plain http") << "/update/test/moved.deb" << QByteArray("http://192.0.2.1/setup.deb");
        // No route is set, so the server answers 404.
        QTest::newRow("server error") << "/update/test/none.deb" << QByteArray();
    }
    void unsafeInstallerAddress()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, redirect);
        const QByteArray installer = Installer(100);
        if (!redirect.isEmpty())
            server->SetRoute(address, LocalHttpServer::Route{.status = 302, .location = redirect});
        // A relative address is taken from the information file's server.
        server->SetBody(kInfoPath, Info("3.0", address, Sha256Hex(installer), QString()));
        script.acceptOffer = true;
        RunCheck();
        QCOMPARE(messages, QStringList{QStringLiteral("%1|%2").arg(int(TMsgKind::Error)).arg(kDownloadFailed)});
        QVERIFY(started.isEmpty());
        QVERIFY(FilesIn(tempDir->path()).isEmpty());
    }

    void closingEndsAHangingCheck()
    {
        // The head is sent but the body never follows, so the info request stays open until Close
        // is clicked after 200 ms.
        server->SetRoute(kInfoPath, LocalHttpServer::Route{.body = "[update]\r\nnewversion=9.0\r\n", .hangAfterHeaders = true});
        TUpdateCheckWindow form(nullptr);
        form.WebUpdate()->SetInfoUrl(server->Url(kInfoPath));
        QTimer::singleShot(200, form.btnClose, &QPushButton::click);
        form.exec();
        QCOMPARE(server->RequestCount(kInfoPath), 1);
        QCOMPARE(offers, 0);
        QVERIFY(messages.isEmpty());
        // Closing ends the check with no offer, no message and no leftover file.
        QVERIFY(FilesIn(tempDir->path()).isEmpty());
    }
};

QTEST_MAIN(UpdateTest)
#include "UpdateTest.moc"
