// The same repair of a large database through the Access program's window and
// through jetmend-cli: wall and CPU times, and the window's once more after
// its output file dialog has shown the output folder (the window keeps that
// dialog, and a dialog watching a folder re-reads it on every change there). Then how long the window's
// Stop Repair takes to end the engine, clicked at several points of the run,
// and whether any temporary file stays behind.
//
//   bench_gui_window_vs_cli [SIZE_MB [FOLDER [stops]]]   (default 100 MB in the temp folder;
//   "stops" measures only the Stop clicks)
// The database (many small rows, so that the engine sends millions of report
// cells) is made once by the project's own database layer and kept in FOLDER.
#include "apps/jetmend/AccessMainWindow.h"
#include "frontend/framework/MessageBox.h"
#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "tools/GeneratedDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

#include <sys/resource.h>

namespace {

// A run's wall and CPU seconds. CPU time (user + system, every thread) is
// what to compare on a machine that is busy with other work: the window's
// extra cost shows there whatever else runs.
struct RunTimes {
    double wall = -1;
    double cpu = -1;
    double windowThreadCpu = -1;  // of that, the window's own thread
};

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

RunTimes CommandLineTimes(const QString& src, const QString& dst) {
    QFile::remove(dst);
    QProcess cli;
    QElapsedTimer clock;
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    clock.start();
    cli.start(QStringLiteral(JM_BINARY_DIR "/cli/jetmend-cli"), {QStringLiteral("-q"), src, QStringLiteral("-o"), dst});
    if (!cli.waitForFinished(-1) || cli.exitCode() != 0) {
        std::fprintf(stderr, "jetmend-cli failed: %s\n", cli.readAllStandardError().constData());
        return {};
    }
    return {double(clock.nsecsElapsed()) / 1e9, CpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

// The window repairs with its defaults (as jetmend-cli does); the result
// window is dismissed at once.
RunTimes WindowTimes(const QString& src, const QString& dst, bool dialogShowedOutputFolder) {
    QFile::remove(dst);
    TAccessMainWindow window;
    window.FormCreate();
    window.show();
    if (dialogShowedOutputFolder) {
        // The window's own output dialog ("...") shows the output folder for
        // a moment and is cancelled; the window keeps that dialog.
        window.findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->setText(dst);
        SetModalRunner([](QDialog& dialog) {
            dialog.show();
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            dialog.hide();
            return int(QDialog::Rejected);
        });
        window.findChild<QPushButton*>(QStringLiteral("btnDstMore"))->click();
        SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    }
    window.findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(src);
    window.findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->setText(dst);
    QElapsedTimer clock;
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const double threadCpuBefore = CpuSeconds(RUSAGE_THREAD);
    clock.start();
    window.findChild<QPushButton*>(QStringLiteral("btnRepair"))->click();
    const RunTimes times{double(clock.nsecsElapsed()) / 1e9, CpuSeconds(RUSAGE_SELF) - cpuBefore,
                         CpuSeconds(RUSAGE_THREAD) - threadCpuBefore};
    if (!QFileInfo::exists(dst)) {
        std::fprintf(stderr, "the window wrote no output\n");
        return {};
    }
    return times;
}

// Clicks Stop Repair once the progress reaches `percent`; the milliseconds
// from the click until the window's repair has unwound (the engine returned,
// its reports freed), or -1 when the run ended first.
double StopLatencyMs(const QString& src, const QString& dst, int percent, bool& leftovers) {
    QFile::remove(dst);
    TAccessMainWindow window;
    window.FormCreate();
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(src);
    window.findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->setText(dst);
    auto* button = window.findChild<QPushButton*>(QStringLiteral("btnRepair"));
    auto* gauge = window.findChild<QProgressBar*>(QStringLiteral("Gauge"));
    QElapsedTimer sinceStop;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!sinceStop.isValid() && window.InEngineCall() && gauge->value() >= percent) {
            button->click();
            sinceStop.start();
        }
    });
    watch.start();
    button->click();  // returns once the run and everything after it is over
    const double latency = sinceStop.isValid() ? double(sinceStop.nsecsElapsed()) / 1e6 : -1;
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
        try {
            jmtools::WriteOrdersDatabase(src.toStdString(), std::uint64_t(megabytes << 20) / 150);
        } catch (const jm::CException& e) {
            std::fprintf(stderr, "cannot make the database: %s\n", jm::ToUtf8(e.GetErrorMessage()).c_str());
            return 1;
        }
    }
    TMessageBox::setAnswerProvider([](TMsgKind kind, const QString& text, TMsgButtons) {
        if (kind == TMsgKind::Error) std::fprintf(stderr, "%s\n", qPrintable(text));
        return kind == TMsgKind::Confirmation ? TMsgAnswer::Yes : TMsgAnswer::OK;
    });
    SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });

    // Each way several times, in turn, keeping the best figures: on a
    // machine busy with other work a single run says little.
    constexpr int kRounds = 3;
    RunTimes cli, window, afterDialog;
    auto keepBest = [](RunTimes& best, const RunTimes& run) {
        if (run.wall <= 0) return false;
        if (best.wall < 0 || run.wall < best.wall) best.wall = run.wall;
        if (best.cpu < 0 || run.cpu < best.cpu) {
            best.cpu = run.cpu;
            best.windowThreadCpu = run.windowThreadCpu;
        }
        return true;
    };
    const bool stopsOnly = argc > 3 && QString::fromLocal8Bit(argv[3]) == QStringLiteral("stops");
    for (int round = 0; round < (stopsOnly ? 0 : kRounds); ++round) {
        if (!keepBest(cli, CommandLineTimes(src, dst)) || !keepBest(window, WindowTimes(src, dst, false)) ||
            !keepBest(afterDialog, WindowTimes(src, dst, true)))
            return 1;
    }
    std::printf("source                              %.1f MB\n", double(QFileInfo(src).size()) / (1 << 20));
    if (!stopsOnly) {
        std::printf("best of %d runs                     wall              CPU\n", kRounds);
        std::printf("jetmend-cli                         %6.2f s           %6.2f s\n", cli.wall, cli.cpu);
        const auto row = [&](const char* what, const RunTimes& t) {
            std::printf("%-35s %6.2f s (%+5.1f %%) %6.2f s (%+5.1f %%), window thread %.2f s\n", what, t.wall,
                        (t.wall / cli.wall - 1) * 100, t.cpu, (t.cpu / cli.cpu - 1) * 100, t.windowThreadCpu);
        };
        row("window", window);
        row("window, output folder in a dialog", afterDialog);
    }
    // Progress: first scan up to 33 %, second scan to 66 %, tables written
    // to 72 %, the later steps and closing the output after that.
    for (const int percent : {5, 40, 70, 80, 90}) {
        bool leftovers = false;
        const double ms = StopLatencyMs(src, dst, percent, leftovers);
        if (ms < 0) std::printf("stop at %2d %%                        (the run ended first)\n", percent);
        else std::printf("stop at %2d %%                        window idle again %.0f ms after the click%s\n", percent, ms,
                         leftovers ? "; TEMPORARY FILE LEFT" : "");
    }
    return 0;
}
