// Figures for the report tables of the Access program: time to add N cells,
// peak memory, and time of random reads, in memory and in temporary-file
// mode. Each mode runs in a child process so its peak memory is its own.
//   bench_gui_report_table [cells]   (default 10 000 000)
#include "apps/jetmend/ReportTable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Run(bool tempFile, long long cells) {
    const long before = PeakRssKiB();
    auto start = std::chrono::steady_clock::now();
    TReportTable table(QStringLiteral("Bench"), tempFile);
    // Cells like a report's values: short numbers and texts.
    for (long long i = 0; i < cells; ++i)
        table.Add(i % 3 == 0 ? QString::number(i) : QStringLiteral("Customer %1").arg(i % 100000));
    const double addSeconds = Seconds(start);
    const long after = PeakRssKiB();

    std::mt19937_64 rng(42);
    constexpr int kReads = 200000;
    start = std::chrono::steady_clock::now();
    std::size_t chars = 0;
    for (int i = 0; i < kReads; ++i) chars += static_cast<std::size_t>(table.Get(static_cast<qsizetype>(rng() % cells)).size());
    const double readSeconds = Seconds(start);

    std::printf("%-9s cells=%lld add=%.2fs (%.0f cells/s) peak-rss-growth=%.1f MiB (%.1f bytes/cell) "
                "index=%.1f MiB random-read=%.2f us/cell (%zu chars)\n",
                tempFile ? "tempfile" : "memory", cells, addSeconds, cells / addSeconds, (after - before) / 1024.0,
                (after - before) * 1024.0 / static_cast<double>(cells), table.IndexMemoryBytes() / 1048576.0,
                readSeconds * 1e6 / kReads, chars);
}

}  // namespace

int main(int argc, char** argv) {
    const long long cells = argc > 1 ? std::atoll(argv[1]) : 10'000'000LL;
    for (bool tempFile : {true, false}) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            Run(tempFile, cells);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    return 0;
}
