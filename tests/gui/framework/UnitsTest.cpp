// The framework's pieces without the window: text and path helpers, the
// engine call's argument block, settings values, system information, the
// message window's layout.
#include "frontend/framework/EngineCall.h"
#include "frontend/framework/SystemInfo.h"
#include "frontend/framework/MessageWindow.h"
#include "frontend/framework/MessageBox.h"
#include "frontend/framework/ProgramSettings.h"
#include "frontend/framework/TextAndPaths.h"
#include "frontend/framework/DragEdit.h"
#include "frontend/framework/EngineMessageQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// What the last engine call received, as raw bytes.
std::array<std::uint8_t, sizeof(jm::EngineArgBlock)> gSeenBlock;
// Copies the whole block byte for byte and returns -17, so a test can compare the raw bytes and
// check that RepairEngineCall passes the entry's result through unchanged.
std::int32_t RecordingEntry(const void* block) {
    std::memcpy(gSeenBlock.data(), block, gSeenBlock.size());
    return -17;
}
// Never invoked here; only its address matters, which lands in the block and is compared.
std::int32_t SilentCallback(std::uint32_t, const void*, std::uintptr_t) { return 0; }

// A product's settings with two extra values, read and written after the base class's own; the
// defaults match the field initialisers.
class Setting : public TProgramSettings {
public:
    using TProgramSettings::TProgramSettings;
    QString GetDefaultOpenDirectory() override { return {}; }
    void LoadSetting() override {
        TProgramSettings::LoadSetting();
        OpenFixed = ReadBool(QStringLiteral("OpenFixed"), false);
        BufSize = ReadInteger(QStringLiteral("BufSize"), 512);
    }
    void SaveSetting() override {
        TProgramSettings::SaveSetting();
        WriteBool(QStringLiteral("OpenFixed"), OpenFixed);
        WriteInteger(QStringLiteral("BufSize"), BufSize);
    }
    bool OpenFixed = false;
    int BufSize = 512;
};

}  // namespace

// Covers the framework's helpers without a main window; a few slots still create widgets, so the
// test needs a GUI application object.
class UnitsTest : public QObject {
    Q_OBJECT

private:
    // Private configuration folder, deleted with the test object, so settings tests never touch
    // the user's real files.
    QTemporaryDir FConfig;

private slots:
    // Runs before every other slot: QSettings on this platform follows XDG_CONFIG_HOME into the
    // temporary folder, and a fixed English locale makes thousands separators and texts stable.
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Only the last dot of the last path part counts; '/', '\\' and a drive ':' end the search, so
    // "C:\\x.y\\shop" is unchanged, and "shop." loses only its dot.
    void stripFileExt_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension") << "/data/shop.mdb" << "/data/shop";
        QTest::newRow("last dot only") << "/data/a.b.mdb" << "/data/a.b";
        QTest::newRow("dot in folder") << "/data.d/shop" << "/data.d/shop";
        QTest::newRow("backslash folder") << "C:\\x.y\\shop" << "C:\\x.y\\shop";
        QTest::newRow("drive colon") << "C:shop" << "C:shop";
        QTest::newRow("no extension") << "shop" << "shop";
        QTest::newRow("trailing dot") << "shop." << "shop";
        QTest::newRow("empty") << "" << "";
    }
    void stripFileExt() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(StripFileExt(path), expected);
    }

    // Filters are description|patterns pairs counted from 1; the extension of the pair's first
    // pattern is returned without "*.", so "*.*" gives "*", and index 0 or one past the last pair
    // gives empty.
    void getFilterExt_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        const QString access = QStringLiteral("Microsoft Access databases (*.mdb;*.accdb)|*.mdb;*.accdb|All files (*.*)|*.*");
        QTest::newRow("first pattern of pair 1") << access << 1 << "mdb";
        QTest::newRow("all files") << access << 2 << "*";
        QTest::newRow("past the end") << access << 3 << "";
        QTest::newRow("zero") << access << 0 << "";
        QTest::newRow("log") << "Log files (*.log)|*.log" << 1 << "log";
    }
    void getFilterExt() {
        QFETCH(QString, filter);
        QFETCH(int, index);
        QFETCH(QString, expected);
        QCOMPARE(GetFilterExt(filter, index), expected);
    }

    // Semicolons between patterns become spaces inside the parentheses, and a description without
    // parentheses gets its patterns appended: "DBF files|*.dbf" gives "DBF files (*.dbf)".
    void filterBecomesQtNameFilters() {
        QCOMPARE(FilterToNameFilters(QStringLiteral("Microsoft Access databases (*.mdb;*.accdb)|*.mdb;*.accdb|All files (*.*)|*.*")),
                 (QStringList{"Microsoft Access databases (*.mdb *.accdb)", "All files (*.*)"}));
        QCOMPARE(FilterToNameFilters(QStringLiteral("DBF files|*.dbf")), QStringList{"DBF files (*.dbf)"});
    }

    // Worked spans: 2 h 3 min 59.999 s shows 3 minutes because the label drops seconds, 35 days
    // stay days with no months, and day + 65250 ms splits into 1 min 5 s 250 ms.
    void formatElapsed_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        const qint64 day = 86400000;
        QTest::newRow("label at zero") << kElapsedLabelFormat << qint64(0) << "0 day(s) 0 hour(s) 0 minute(s) ";
        QTest::newRow("label drops seconds") << kElapsedLabelFormat << qint64(2 * 3600000 + 3 * 60000 + 59999)
                                             << "0 day(s) 2 hour(s) 3 minute(s) ";
        QTest::newRow("label past a month") << kElapsedLabelFormat << qint64(35 * day + 3600000) << "35 day(s) 1 hour(s) 0 minute(s) ";
        QTest::newRow("consumed") << kConsumedTimeFormat << qint64(day + 65250)
                                  << "Consumed time: 1 day(s) 0 hour(s) 1 minute(s) 5 second(s) 250 millisecond(s).";
        QTest::newRow("batch") << kBatchConsumedTimeFormat << qint64(7)
                               << "Batch repair consumed time: 0 day(s) 0 hour(s) 0 minute(s) 0 second(s) 7 millisecond(s).";
        // 3723004 ms is 1 h 2 min 3 s 4 ms; every field is zero-padded to its width in the
        // pattern.
        QTest::newRow("padded fields") << QStringLiteral("hh:nn:ss.zzz") << qint64(3723004) << "01:02:03.004";
        QTest::newRow("negative is zero") << kElapsedLabelFormat << qint64(-5000) << "0 day(s) 0 hour(s) 0 minute(s) ";
    }
    void formatElapsed() {
        QFETCH(QString, format);
        QFETCH(qint64, ms);
        QFETCH(QString, expected);
        // ElapsedDays(0, ms) turns the span from 0 to ms into the value FormatElapsed takes; a
        // negative span prints as zero.
        QCOMPARE(FormatElapsed(format, ElapsedDays(0, ms)), expected);
    }

    // A <br> in any letter case becomes a newline and other tags vanish; an unclosed '<' drops the
    // rest of the text, while a lone '>' is kept.
    void htmlToPlainText_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("breaks any case") << "a<BR>b<br>c<Br>" << "a\nb\nc\n";
        QTest::newRow("tags removed") << "Database '<b>x.mdb</b>' <font color=\"red\">ok</font>" << "Database 'x.mdb' ok";
        QTest::newRow("link") << "see <a href=\"http://x\">here</a>." << "see here.";
        QTest::newRow("plain") << "no tags" << "no tags";
        QTest::newRow("unclosed tag") << "a < b" << "a ";
        QTest::newRow("stray closer") << "a > b <i>c</i>" << "a > b c";
    }
    void htmlToPlainText() {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(HtmlToPlainText(html), expected);
    }

    // %s, %d and %u take the listed texts in order, %% gives one %, and a placeholder with no text
    // left becomes empty.
    void textAndNumberFormats() {
        QCOMPARE(FormatText(QStringLiteral("'%s' has %d of %u (%%)"), {"a", "1", "2"}), QStringLiteral("'a' has 1 of 2 (%)"));
        QCOMPARE(FormatText(QStringLiteral("'%s' and '%s'"), {"only"}), QStringLiteral("'only' and ''"));
        QCOMPARE(FormatThousands(1234567), QStringLiteral("1,234,567"));
        QCOMPARE(FormatThousands(999), QStringLiteral("999"));
        QCOMPARE(FormatThousands(-1), QStringLiteral("-1"));
        // FormatThousands follows the default locale, so German groups with dots; the locale is
        // put back so later slots see English.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(FormatThousands(1234567), QStringLiteral("1.234.567"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The temporary folder is removed at the end of the slot, together with the x/y/z chain made
    // inside it.
    void pathHelpers() {
        QTemporaryDir dir;
        QCOMPARE(ExtractFileName(QStringLiteral("/a/b/c.mdb")), QStringLiteral("c.mdb"));
        QCOMPARE(ExtractFilePath(QStringLiteral("/a/b/c.mdb")), QStringLiteral("/a/b"));
        QCOMPARE(ExtractFilePath(QStringLiteral("/c.mdb")), QStringLiteral("/"));
        QCOMPARE(ExpandFileName(QStringLiteral("/a/./b/../c.mdb")), QStringLiteral("/a/c.mdb"));
        QCOMPARE(ExpandFileName(QStringLiteral("rel.mdb")), QDir::current().absoluteFilePath(QStringLiteral("rel.mdb")));
        QCOMPARE(IncludeTrailingPathDelimiter(QStringLiteral("/a")), QStringLiteral("/a/"));
        QCOMPARE(IncludeTrailingPathDelimiter(QStringLiteral("/a/")), QStringLiteral("/a/"));
        // The drive of a path that does not exist yet is that of its nearest existing folder.
        QVERIFY(!ExtractFileDrive(dir.filePath(QStringLiteral("no/such/file"))).isEmpty());
        // A path under missing folders resolves to the drive of the nearest existing folder, here
        // the temporary folder itself.
        QCOMPARE(ExtractFileDrive(dir.filePath(QStringLiteral("no/such/file"))), ExtractFileDrive(dir.path()));
        // FileExists is false for a folder; only DirectoryExists accepts it.
        QVERIFY(!FileExists(dir.path()));
        QVERIFY(DirectoryExists(dir.path()));
        // Creates every missing level in one call.
        QVERIFY(ForceDirectories(dir.filePath(QStringLiteral("x/y/z"))));
        QVERIFY(DirectoryExists(dir.filePath(QStringLiteral("x/y/z"))));
        // Free space is reported even for a path that does not exist yet.
        QVERIFY(AvailableBytesOn(dir.filePath(QStringLiteral("not/yet"))) > 0);
    }

    // The same XOR must hold for the shared byte and for any other byte an engine asks for.
    void engineCallScramblesTheBlock_data() {
        QTest::addColumn<int>("scrambleByte");
        QTest::newRow("shared byte") << int(jm::kArgBlockScrambleByte);
        QTest::newRow("another engine's byte") << 0xC3;
    }
    void engineCallScramblesTheBlock() {
        QFETCH(int, scrambleByte);
        const char16_t src[] = u"/in.mdb";
        const char16_t dst[] = u"/out.mdb";
        // Only the address of the options reaches the block; their content is never compared.
        const std::uint8_t options[26] = {1};
        const jm::EngineMessageCallback callback = &SilentCallback;
        // The fourth argument is 0 and the context 0x1234, so both fields can be found in the
        // recorded bytes.
        const std::int32_t result =
            RepairEngineCall(&RecordingEntry, src, options, 0, dst, callback, 0x1234, std::uint8_t(scrambleByte));
        QCOMPARE(result, -17);  // the entry's result unchanged

        // Field order of the plain block: source, options, the zero argument, output, callback,
        // user data.
        jm::EngineArgBlock expected{reinterpret_cast<std::uintptr_t>(src), reinterpret_cast<std::uintptr_t>(options), 0,
                                    reinterpret_cast<std::uintptr_t>(dst), reinterpret_cast<std::uintptr_t>(callback), 0x1234};
        const auto* plain = reinterpret_cast<const std::uint8_t*>(&expected);
        // Every byte seen by the entry must equal the plain byte XOR the scramble byte.
        for (std::size_t i = 0; i < sizeof expected; ++i)
            QCOMPARE(int(gSeenBlock[i]), int(plain[i] ^ std::uint8_t(scrambleByte)));
    }

    // A fresh store shows the defaults, a save and reload round-trips the values, then odd stored
    // texts test the parsing.
    void settingsValues() {
        const QString name = QStringLiteral("updates-units-settings");
        {
            Setting fresh(name);
            fresh.LoadSetting();
            QCOMPARE(fresh.OpenDirectory, QString());
            QCOMPARE(fresh.OpenFilterIndex, 1);
            QCOMPARE(fresh.SaveFilterIndex, 1);
            QVERIFY(!fresh.AutoUpdate);  // nothing goes to the network unless the user asks
            QVERIFY(!fresh.OpenFixed);
            QCOMPARE(fresh.BufSize, 512);
            fresh.OpenFixed = true;
            fresh.AutoUpdate = true;
            fresh.OpenFilterIndex = 2;
            fresh.OpenDirectory = QStringLiteral("/data");
            fresh.SaveSetting();
            // Confirms the file went to the temporary configuration folder set in initTestCase.
            QVERIFY(fresh.FileName().startsWith(FConfig.path()));
        }
        // Opens the same file directly: organisation and application both carry the store name,
        // the values sit in the Misc group, and booleans are stored as "1".
        QSettings raw(QSettings::NativeFormat, QSettings::UserScope, name, name);
        QCOMPARE(raw.value(QStringLiteral("Misc/OpenFixed")).toString(), QStringLiteral("1"));
        QCOMPARE(raw.value(QStringLiteral("Misc/AutoUpdate")).toString(), QStringLiteral("1"));
        {
            Setting again(name);
            again.LoadSetting();
            QVERIFY(again.OpenFixed);
            QVERIFY(again.AutoUpdate);
            QCOMPARE(again.OpenFilterIndex, 2);
            QCOMPARE(again.OpenDirectory, QStringLiteral("/data"));
        }
        // Booleans: any number other than 0 is true; text that is no number is missing.
        const struct { QVariant stored; bool openFixed; } cases[] = {
            {5, true}, {QStringLiteral("5"), true}, {QStringLiteral("0"), false}, {QStringLiteral("yes"), false},
            {QStringLiteral(" 1 "), true}};
        // Each case also stores a non-number as BufSize, which must fall back to 512; " 1 " is
        // read as 1 and "yes" as false.
        for (const auto& c : cases) {
            raw.setValue(QStringLiteral("Misc/OpenFixed"), c.stored);
            raw.setValue(QStringLiteral("Misc/BufSize"), QStringLiteral("lots"));
            raw.sync();
            Setting s(name);
            s.LoadSetting();
            QVERIFY2(s.OpenFixed == c.openFixed, qPrintable(c.stored.toString()));
            QCOMPARE(s.BufSize, 512);
        }
    }

    // The running test program carries a four-part version starting with JM_VERSION; index 2
    // equals indexes 0 and 1 joined by a dot, 5 repeats 2, 6 is empty, and a program without that
    // version gives empty.
    void versionText() {
        const QString program = QCoreApplication::applicationFilePath();
        const QStringList parts = QStringLiteral(JM_VERSION).split(u'.');
        QCOMPARE(GetFileVersionText(program, 2).split(u'.').mid(0, parts.size()), parts);
        QCOMPARE(GetFileVersionText(program, 2).count(u'.'), 3);
        QCOMPARE(GetFileVersionText(program, 2), GetFileVersionText(program, 0) + u'.' + GetFileVersionText(program, 1));
        QCOMPARE(GetFileVersionText(program, 5), GetFileVersionText(program, 2));
        QCOMPARE(GetFileVersionText(program, 6), QString());
        QCOMPARE(GetFileVersionText(QStringLiteral("/bin/sh"), 2), QString());
    }

    // The block a user sends for help: the facts of the machine and of the
    // files' volumes, never the environment (it can hold tokens).
    void systemInformationBlocks() {
        // A marker in the environment that must never show up in the block.
        qputenv("JM_UNITS_MARKER", "secret-token");
        QStringList list;
        // The source is the root folder and the output sits under folders that do not exist.
        AddSystemInfo(list, {{QStringLiteral("source"), QDir::rootPath()}, {QStringLiteral("output"), QStringLiteral("/no/such/dir/x.mdb")}});
        const QString sep = kLogSeparator;
        QVERIFY(list[0].startsWith(QStringLiteral("Program: ")));
        QVERIFY(list[1].startsWith(QStringLiteral("Version: ")));
        QVERIFY(list.contains(QStringLiteral("Qt version: ") + QString::fromLatin1(qVersion())));
        // The memory line groups megabytes with commas because initTestCase fixed the English
        // locale.
        const QRegularExpression memory(QStringLiteral("^Memory: \\d{1,3}(,\\d{3})* MB in all, \\d{1,3}(,\\d{3})* MB available$"));
        QVERIFY(std::any_of(list.begin(), list.end(), [&](const QString& l) { return memory.match(l).hasMatch(); }));
        // A missing output is shown on the volume of its nearest existing folder.
        QVERIFY(list.filter(QRegularExpression(QStringLiteral("^File system of the source: / \\(\\w+\\), "))).size() == 1);
        QVERIFY(list.filter(QRegularExpression(QStringLiteral("^File system of the output: / \\(\\w+\\), "))).size() == 1);
        QVERIFY(list.filter(QStringLiteral("secret-token")).isEmpty());
        // The block ends with a separator, its closing title and another separator.
        QCOMPARE(list.mid(list.size() - 3), (QStringList{sep, "End of System Information", sep}));
    }

    // A program counts as installed by the package only when dpkg lists its
    // very file; updates are then the package manager's.
    void packageInstallationIsRecognised() {
        // An empty file stands in for the program; a list file names the paths a package
        // installed.
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("jetmend"));
        QFile(program).open(QIODevice::WriteOnly);
        const QString list = dir.filePath(QStringLiteral("dbsuite.list"));
        auto writeList = [&](const QByteArray& text) {
            QFile f(list);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        // The list file does not exist yet.
        QVERIFY(!InstalledByPackageManager(program, list));  // no package at all
        // Similar paths, including one that only adds "x" to the program's path, do not count.
        writeList("/usr\n/usr/bin/jetmend\n" + QFile::encodeName(program) + "x\n");
        QVERIFY(!InstalledByPackageManager(program, list));
        // Only a line equal to the program's own path makes it installed; the "/usr" folder line
        // is ignored.
        writeList("/usr\n" + QFile::encodeName(program) + "\n");
        QVERIFY(InstalledByPackageManager(program, list));
    }

    // A single & is removed, && becomes one &, and a trailing & is dropped.
    void controlCaptionsLoseTheirMnemonics_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("inside") << "Re&cover deleted tables" << "Recover deleted tables";
        QTest::newRow("first") << "&Auto check" << "Auto check";
        QTest::newRow("escaped ampersand") << "Tables && queries" << "Tables & queries";
        QTest::newRow("trailing") << "odd&" << "odd";
    }
    void controlCaptionsLoseTheirMnemonics() {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QCOMPARE(ControlCaption(caption), text);
    }

    // The real box, answered by a timer: closing it is no answer at all, so a
    // question closed with Escape or the title bar never counts as No.
    void messageBoxAnswers_data() {
        QTest::addColumn<int>("how");  // 0 click No, 1 click Yes to All, 2 Escape, 3 close
        QTest::addColumn<int>("answer");
        QTest::newRow("No") << 0 << int(TMsgAnswer::No);
        QTest::newRow("Yes to All") << 1 << int(TMsgAnswer::YesToAll);
        QTest::newRow("Escape") << 2 << int(TMsgAnswer::None);
        QTest::newRow("closed") << 3 << int(TMsgAnswer::None);
    }
    // The box is answered from inside its own modal loop by a zero-delay timer that finds the
    // active modal widget.
    void messageBoxAnswers() {
        QFETCH(int, how);
        QFETCH(int, answer);
        QString seenText;
        int buttons = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seenText = box->text();
            buttons = int(box->buttons().size());
            if (how == 0) box->button(QMessageBox::No)->click();
            else if (how == 1) box->button(QMessageBox::YesToAll)->click();
            else if (how == 2) QTest::keyClick(box, Qt::Key_Escape);
            else box->close();
        });
        // Five buttons are offered, which the timer counts.
        const TMsgAnswer got = TMessageBox::Show(
            nullptr, TMsgKind::Confirmation, QStringLiteral("Go on?"),
            TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel | TMsgButton::YesToAll | TMsgButton::NoToAll);
        QCOMPARE(seenText, QStringLiteral("Go on?"));
        QCOMPARE(buttons, 5);
        QCOMPARE(int(got), answer);
    }

    // DropFile fires once per drop, with local paths only; the https address is left out.
    void dropEditTakesLocalFiles() {
        TDragEdit edit;
        QSignalSpy dropped(&edit, &TDragEdit::DropFile);
        auto drop = [&](const QList<QUrl>& urls) {
            QMimeData mime;
            mime.setUrls(urls);
            // A drop reaches the widget that accepted the drag's entry.
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            // Without this entry event the widget does not take the drop.
            QApplication::sendEvent(&edit, &enter);
            QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&edit, &event);
        };
        const QList<QUrl> files = {QUrl::fromLocalFile(QStringLiteral("/d/one.mdb")), QUrl(QStringLiteral("https://x.invalid/a.mdb")),
                                   QUrl::fromLocalFile(QStringLiteral("/d/two.mdb"))};
        drop(files);
        QCOMPARE(dropped.size(), 0);  // files are refused until the window asks for them
        edit.SetAcceptFiles(true);
        drop(files);
        QCOMPARE(dropped.size(), 1);
        // The first argument of the first emission is the list of local paths.
        QCOMPARE(dropped.first().first().toStringList(), (QStringList{"/d/one.mdb", "/d/two.mdb"}));
    }

    // The engine's thread gathers report cells and pushes log lines: the
    // window gets them in the order they were sent, gathered cells only once
    // handed over, and none lost when the bounded queue makes the thread wait.
    void engineMessagesKeepTheirOrderThroughGathering() {
        // Formats each message as "code:text"; a cell gathered without text comes out as "1:".
        auto texts = [](std::vector<TEngineMessageBatch>& batches) {
            QStringList out;
            for (const TEngineMessageBatch& batch : batches)
                for (std::size_t i = 0; i < batch.Size(); ++i)
                    out << QString::number(batch.Code(i)) + QLatin1Char(':') + QString::fromUtf16(batch.Text(i));
            return out;
        };
        std::vector<TEngineMessageBatch> taken;
        {
            // A Push from the producer moves the cells gathered before it ahead of it, while cells
            // gathered afterwards wait for HandOver.
            TEngineMessageQueue queue;
            std::thread producer([&] {
                queue.SetProducer(std::this_thread::get_id());
                queue.Gather(1, u"c1");
                queue.Gather(1, nullptr);
                queue.Push(2, u"log");
                queue.Gather(1, u"c3");
            });
            producer.join();
            queue.TakeAll(taken);
            // c3 was gathered after the Push, so it is still held back.
            QCOMPARE(texts(taken), (QStringList{"1:c1", "1:", "2:log"}));
            queue.Push(3, u"other thread");  // not the producer: crosses at once
            queue.HandOver();                // the producer has ended: its cells cross
            queue.TakeAll(taken);
            QCOMPARE(texts(taken), (QStringList{"3:other thread", "1:c3"}));
        }
        // A queue built with a bound of 10; the cell count crosses the gather limit three times
        // and leaves 5 cells that only HandOver sends.
        TEngineMessageQueue small(10);
        std::atomic<int> wokenForFull = 0;
        // Raised each time the producer finds the queue full and starts waiting.
        small.SetOnFull([&] { ++wokenForFull; });
        const int cells = 3 * int(TEngineMessageQueue::kGatherLimit) + 5;
        std::thread producer([&] {
            small.SetProducer(std::this_thread::get_id());
            for (int i = 0; i < cells; ++i) small.Gather(1, QString::number(i).toStdU16String().c_str());
            small.HandOver();
        });
        // Nothing is taken until the producer waits on the full queue.
        while (wokenForFull == 0) std::this_thread::yield();
        QStringList received;
        // Repeated TakeAll calls free room so the waiting producer can go on; the loop ends once
        // every cell has arrived.
        while (received.size() < cells) {
            small.TakeAll(taken);
            received << texts(taken);
            std::this_thread::yield();
        }
        producer.join();
        QCOMPARE(received.size(), cells);
        // Every cell arrives exactly once and in the order it was gathered.
        for (int i = 0; i < cells; ++i) QCOMPARE(received[i], QStringLiteral("1:%1").arg(i));
    }

    // Layout rules: the label is 546 pixels wide, Close sits 16 pixels below the label, and the
    // window is 80 pixels taller than label and button together; the report button stays hidden.
    void messageWindowFitsItsText() {
        TMessageWindow form(nullptr, QStringLiteral("Line one<BR>Line two<BR><b>Line three</b> with a "
                                                  "<a href=\"https://example.invalid\">link</a>"));
        form.show();
        const auto* label = form.findChild<QLabel*>(QStringLiteral("labMsg"));
        const auto* close = form.findChild<QPushButton*>(QStringLiteral("btnClose"));
        const auto* report = form.findChild<QPushButton*>(QStringLiteral("btnReport"));
        QVERIFY(label && close && report);
        QCOMPARE(form.windowTitle(), QStringLiteral("Information"));
        QCOMPARE(close->text(), QStringLiteral("&Close"));
        QVERIFY(report->isHidden());
        QCOMPARE(label->width(), 546);
        QCOMPARE(close->y(), label->geometry().bottom() + 1 + 16);
        QCOMPARE(form.height(), label->height() + close->height() + 80);
        QVERIFY(label->height() > label->fontMetrics().height() * 2);  // three lines
    }
};

// Builds the application object the widget slots need and runs the private slots in declaration
// order, initTestCase first.
QTEST_MAIN(UnitsTest)
#include "UnitsTest.moc"
