// The same repair of a large database through the Access program's window and
// through jetmend-cli: both wall times, and the window's once more after a
// file dialog has shown the output folder (a dialog keeps watching the folder
// it has shown while the engine writes there). Then how long the window's
// Stop Repair takes to end the engine, clicked at several points of the run,
// and whether any temporary file stays behind.
//
//   bench_gui_window_vs_cli [SIZE_MB [FOLDER]]   (default 100 MB in the temp folder)
// The database (many small rows, so that the engine sends millions of report
// cells) is made once by the project's own database layer and kept in FOLDER.
#include "apps/jetmend/MainFrm.h"
#include "frontend/framework/DOZOMsgBox.h"
#include "tests/gui/jetmend/OrdersDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

namespace {

double CommandLineSeconds(const QString& src, const QString& dst) {
    QFile::remove(dst);
    QProcess cli;
    QElapsedTimer clock;
    clock.start();
    cli.start(QStringLiteral(JM_BINARY_DIR "/cli/jetmend-cli"), {QStringLiteral("-q"), src, QStringLiteral("-o"), dst});
    if (!cli.waitForFinished(-1) || cli.exitCode() != 0) {
        std::fprintf(stderr, "jetmend-cli failed: %s\n", cli.readAllStandardError().constData());
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

// The window repairs with its defaults (as jetmend-cli does); the result
// window is dismissed at once.
double WindowSeconds(const QString& src, const QString& dst, bool dialogShowedOutputFolder) {
    QFile::remove(dst);
    TMainForm window;
    window.FormCreate();
    window.show();
    std::unique_ptr<QFileDialog> dialog;
    if (dialogShowedOutputFolder) {
        // A dialog that has shown the folder and is only hidden again.
        dialog = std::make_unique<QFileDialog>(&window);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(QFileInfo(dst).absolutePath());
        dialog->show();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        dialog->hide();
    }
    window.findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(src);
    window.findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->setText(dst);
    QElapsedTimer clock;
    clock.start();
    window.findChild<QPushButton*>(QStringLiteral("btnRepair"))->click();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!QFileInfo::exists(dst)) {
        std::fprintf(stderr, "the window wrote no output\n");
        return -1;
    }
    return seconds;
}

// Clicks Stop Repair once the progress reaches `percent`; the milliseconds
// from the click until the engine has returned, or -1 when the run ended first.
double StopLatencyMs(const QString& src, const QString& dst, int percent, bool& leftovers) {
    QFile::remove(dst);
    TMainForm window;
    window.FormCreate();
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(src);
    window.findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->setText(dst);
    auto* button = window.findChild<QPushButton*>(QStringLiteral("btnRepair"));
    auto* gauge = window.findChild<QProgressBar*>(QStringLiteral("Gauge"));
    QElapsedTimer sinceStop;
    double latency = -1;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!sinceStop.isValid()) {
            if (window.InEngineCall() && gauge->value() >= percent) {
                button->click();
                sinceStop.start();
            }
        } else if (latency < 0 && !window.InEngineCall()) {
            latency = double(sinceStop.nsecsElapsed()) / 1e6;
        }
    });
    watch.start();
    button->click();
    if (sinceStop.isValid() && latency < 0) latency = double(sinceStop.nsecsElapsed()) / 1e6;
    const QDir folder(QFileInfo(dst).absolutePath());
    leftovers = !folder.entryList({QStringLiteral(".*.*")}, QDir::Files | QDir::Hidden).isEmpty();
    return latency;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));  // never the user's settings
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 100;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    const QString src = QDir(folder).filePath(QStringLiteral("jm-bench-window-%1.mdb").arg(megabytes));
    QTemporaryDir out;
    const QString dst = QDir(out.path()).filePath(QStringLiteral("repaired.mdb"));

    if (!QFileInfo::exists(src)) {
        std::printf("making %s...\n", qPrintable(src));
        // About 150 bytes a row.
        if (!MakeOrdersDatabase(src, long((megabytes << 20) / 150))) return 1;
    }
    GSFRMessageBox::setAnswerProvider([](TMsgKind kind, const QString& text, TMsgButtons) {
        if (kind == TMsgKind::Error) std::fprintf(stderr, "%s\n", qPrintable(text));
        return kind == TMsgKind::Confirmation ? TMsgAnswer::Yes : TMsgAnswer::OK;
    });
    GSFRSetModalRunner([](QDialog&) { return int(QDialog::Rejected); });

    const double cli = CommandLineSeconds(src, dst);
    const double window = WindowSeconds(src, dst, false);
    const double afterDialog = WindowSeconds(src, dst, true);
    if (cli <= 0 || window <= 0 || afterDialog <= 0) return 1;
    std::printf("source                              %.1f MB\n", double(QFileInfo(src).size()) / (1 << 20));
    std::printf("jetmend-cli                         %.2f s\n", cli);
    std::printf("window                              %.2f s  (%+.1f %%)\n", window, (window / cli - 1) * 100);
    std::printf("window, output folder in a dialog   %.2f s  (%+.1f %%)\n", afterDialog, (afterDialog / cli - 1) * 100);
    for (const int percent : {5, 40, 70, 80, 90}) {
        bool leftovers = false;
        const double ms = StopLatencyMs(src, dst, percent, leftovers);
        if (ms < 0) std::printf("stop at %2d %%                        (the run ended first)\n", percent);
        else std::printf("stop at %2d %%                        engine ended %.0f ms after the click%s\n", percent, ms,
                         leftovers ? "; TEMPORARY FILE LEFT" : "");
    }
    return 0;
}
