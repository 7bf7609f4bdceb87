// Figures of the search window over a large folder tree: time to the first
// listed file, total time, files per second, and how late the window's event
// loop serves a 10 ms timer while the walk runs.
//
// The machine may be shared, so the window's own CPU time (its thread) is
// printed beside the wall-clock figures, with the load average.
//
// bench_gui_search [files | folder]   (default: a generated tree of 100,000
// files, 100 per folder, under the temporary folder, removed afterwards; a
// number sets how many files the tree gets; a folder is searched as it is)
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTableView>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "frontend/framework/MessageBox.h"
#include "frontend/search/SearchWindow.h"

namespace {

void MakeTree(const QString& root, int files)
{
    const int perFolder = 100;
    for (int d = 0; d * perFolder < files; ++d) {
        const QByteArray dir = QFile::encodeName(root + QStringLiteral("/d%1/e%2").arg(d / 10).arg(d));
        QDir().mkpath(QString::fromLocal8Bit(dir));
        for (int f = 0; f < perFolder && d * perFolder + f < files; ++f) {
            const QByteArray file = dir + "/file" + QByteArray::number(f) + ".mdb";
            const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
}

double ThreadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

struct Latency {
    double mean = 0, p99 = 0, max = 0;
};

Latency Summarise(std::vector<double> lateMs)
{
    Latency l;
    if (lateMs.empty())
        return l;
    std::sort(lateMs.begin(), lateMs.end());
    for (double v : lateMs)
        l.mean += v;
    l.mean /= double(lateMs.size());
    l.p99 = lateMs[std::min(lateMs.size() - 1, size_t(double(lateMs.size()) * 0.99))];
    l.max = lateMs.back();
    return l;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TMessageBox::setAnswerProvider([](TMsgKind, const QString&, TMsgButtons) { return TMsgAnswer::OK; });

    std::printf("load average: %s (%d cores)\n", qPrintable(LoadAverage()), int(sysconf(_SC_NPROCESSORS_ONLN)));
    QTemporaryDir tmp;
    const QString arg = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    bool isCount = false;
    const int count = arg.toInt(&isCount);
    const int files = isCount && count > 0 ? count : 100000;
    QString root = isCount ? QString() : arg;
    if (root.isEmpty()) {
        root = tmp.path() + QStringLiteral("/tree");
        QElapsedTimer make;
        make.start();
        MakeTree(root, files);
        std::printf("tree: %d files made in %lld ms\n", files, static_cast<long long>(make.elapsed()));
    }

    // The walker alone, without a window.
    {
        TFileSearch search;
        TSearchParams params;
        params.Masks = {QStringLiteral("*.mdb")};
        params.Folders = {root};
        qint64 found = 0;
        QObject::connect(&search, &TFileSearch::Found, [&](const QVector<TFileRecord>& f) { found += f.size(); });
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        QObject::connect(&search, &TFileSearch::End, [&] { done = true; });
        search.Search(params);
        while (!done)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const double s = double(clock.nsecsElapsed()) / 1e9;
        std::printf("walker alone: %lld files in %.3f s, %.0f files/s\n", static_cast<long long>(found), s,
                    double(found) / s);
    }

    for (int round = 0; round < 2; ++round) {
        TSearchWindow form(TSearchTexts::Access());
        form.show();
        form.cmbDirectory->setEditText(root);
        QElapsedTimer clock;
        qint64 firstResultNs = -1;
        QObject::connect(form.lf, &TFileSearch::Found, &form, [&] {
            if (firstResultNs < 0)
                firstResultNs = clock.nsecsElapsed();
        });
        std::vector<double> lateMs;
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (form.InSearch())
                lateMs.push_back(std::max(0.0, double(sinceTick.nsecsElapsed()) / 1e6 - 10.0));
            sinceTick.restart();
        });
        // CPU the window's thread spends on each pass of its event loop.
        std::vector<double> passCpuMs;
        clock.start();
        sinceTick.start();
        tick.start();
        const double cpuStart = ThreadCpuMs();
        form.btnSearchClick();
        while (form.InSearch()) {
            const double before = ThreadCpuMs();
            app.processEvents(QEventLoop::WaitForMoreEvents);
            passCpuMs.push_back(ThreadCpuMs() - before);
        }
        const double uiCpu = ThreadCpuMs() - cpuStart;
        const double total = double(clock.nsecsElapsed()) / 1e9;
        const int rows = form.fl->model()->rowCount();
        const Latency l = Summarise(lateMs);
        std::printf("window, run %d: %d files listed; first result after %.1f ms; total %.3f s; %.0f files/s\n"
                    "  event loop during the walk: %zu ticks of 10 ms, late by mean %.1f ms, p99 %.1f ms, max %.1f ms\n",
                    round + 1, rows, double(firstResultNs) / 1e6, total, double(rows) / total, lateMs.size(), l.mean,
                    l.p99, l.max);
        const Latency p = Summarise(passCpuMs);
        std::printf("  window thread CPU: %.0f ms in all; per event-loop pass mean %.2f ms, p99 %.1f ms, max %.1f ms\n",
                    uiCpu, p.mean, p.p99, p.max);
    }
    TMessageBox::setAnswerProvider({});
    return 0;
}
