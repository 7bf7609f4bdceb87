// Complete repair of a large database against mdb-export of all its tables.
//
//   bench_RepairLarge [SIZE_MB [FOLDER [ROUNDS [FORMAT]]]]
//       default 1024 MB of values in the temp folder, 2 rounds, FORMAT jet4
//       (an .mdb), ace (an Access 2007 .accdb, repaired into one) or both,
//       which ends with the ACE throughput as a share of the Jet 4 one
//       (JM_BENCH_MB also sets the size; JM_BENCH_ONE_THREAD=1 repairs on one
//       thread)
//
// The database (customers, orders, documents with memo text and OLE
// attachments, pictures) is made once by the project's own database layer
// and kept in FOLDER for later runs. Each round repairs it (A) and then
// exports every table with mdb-export (B), so both see the same state of the
// machine: A B A B. Each runs in a child process, so its CPU time and peak
// resident size are its own. Then both page scans alone, and the time from
// a stop request to the engine's return at several moments of a repair.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/EngineAbi.h"
#include "engine/core/Exceptions.h"
#include "engine/core/FileEx.h"
#include "engine/core/Options.h"
#include "engine/core/UString.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/repair/BothPageScans.h"
#include "engine/repair/Repairer.h"
#include "tools/GeneratedDatabase.h"

namespace fs = std::filesystem;
using namespace jm;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct ChildFigures {
    int status = -1;
    double wall = 0, cpu = 0;
    double peakMb = 0;
};

// Runs fn in a child process: its exit status, wall and CPU seconds, peak
// resident size.
ChildFigures InChild(const std::function<int()>& fn) {
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    ChildFigures f;
    f.wall = Seconds(start);
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    f.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    f.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return f;
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> TableNames(const fs::path& source) {
    std::vector<std::string> names;
    FILE* pipe = ::popen(("mdb-tables -1 " + Quote(source.string())).c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        if (!name.empty()) names.push_back(name);
    }
    ::pclose(pipe);
    return names;
}

void StoreOptions(std::uint8_t* record) {
    // The command line's defaults: deleted tables and rows, orphan pages,
    // queries; no indexes or relations; the output's format follows the
    // source's.
    COptions::StoreRecord(record, true, true, true, false, false, true, kOutputFormatAuto);
}

int Repair(const fs::path& source, const fs::path& output, EngineMessageCallback callback = nullptr,
           std::uintptr_t user = 0) {
    CRepairer repairer(callback, user);
    // JM_BENCH_ONE_THREAD=1: rows written on the decoding thread, for comparison.
    const char* oneThread = std::getenv("JM_BENCH_ONE_THREAD");
    repairer.m_bSecondThread = !(oneThread && *oneThread == '1');
    std::uint8_t record[kOptionsRecordSize];
    StoreOptions(record);
    return repairer.Repair(record, FromUtf8(source.string()), FromUtf8(output.string()));
}

// What a front-end does with the messages at the least: keeps count of
// them and answers the stop question no.
std::int32_t CountingListener(std::uint32_t, const void*, std::uintptr_t user) {
    ++*reinterpret_cast<std::uint64_t*>(user);
    return 0;
}

// Both readers' scans of the file as a repair runs them (side by side, each
// on a handle of its own), with a listener that answers no.
int ScanBoth(const fs::path& source) {
    CRepairer repairer([](std::uint32_t, const void*, std::uintptr_t) -> std::int32_t { return 0; }, 0);
    CFileEx file3, file4;
    file3.Open(FromUtf8(source.string()));
    file4.Open(FromUtf8(source.string()));
    CMDBJ3File jet3(&repairer, &file3);
    CMDBJ4File jet4(&repairer, &file4);
    ScanWithBothReaders(repairer, jet3, jet4, true);
    return jet4.Pages().PageCount() > 0 ? 0 : 1;
}

// A repair whose caller asks it to stop after delay seconds; the child exits
// with the milliseconds from that request to the engine's return (255 at
// most), or 254 when the run had ended before the request.
int StoppedRepair(const fs::path& source, const fs::path& output, double delay) {
    static std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    Clock::time_point requested;
    std::thread timer([&] {
        const auto until = Clock::now() + std::chrono::duration<double>(delay);
        while (!finished && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (finished) return;
        requested = Clock::now();
        stop = true;
    });
    Repair(source, output, [](std::uint32_t code, const void*, std::uintptr_t) -> std::int32_t {
        return code == kMsgStopQuery && stop ? 1 : 0;
    });
    const auto returned = Clock::now();
    finished = true;
    timer.join();
    if (!stop) return 254;
    const double ms = std::chrono::duration<double, std::milli>(returned - requested).count();
    return static_cast<int>(std::min(ms, 253.0));
}

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

// One format's case: makes the database when FOLDER lacks it, then the
// repair against mdb-export, the scans and the stop requests. Returns the
// best repair's MiB/s (0 when a repair recovered nothing).
double RunCase(const fs::path& folder, std::uint64_t megabytes, int rounds, bool ace) {
    const std::string extension = ace ? ".accdb" : ".mdb";
    const fs::path source = folder / ("jm-bench-large-" + std::to_string(megabytes) + extension);
    const fs::path output = folder / ("jm-bench-large-repaired" + extension);
    std::printf("== %s\n", ace ? "ACE 12 (.accdb)" : "Jet 4 (.mdb)");

    if (!fs::exists(source)) {
        std::printf("making %s (%llu MB of values)...\n", source.c_str(), static_cast<unsigned long long>(megabytes));
        const ChildFigures made = InChild([&] {
            try {
                const auto info =
                    jmtools::WriteGeneratedDatabase(source, megabytes << 20, 42, ace ? dbVersion120 : dbVersion40);
                std::printf("%d tables, %llu rows\n", info.tables, static_cast<unsigned long long>(info.rows));
                return 0;
            } catch (const CException& e) {
                std::fprintf(stderr, "cannot make the database: %s\n", ToUtf8(e.GetErrorMessage()).c_str());
                return 1;
            }
        });
        if (made.status != 0) return 0;
        std::printf("made in %.1f s (peak RSS %.1f MB)\n", made.wall, made.peakMb);
    }
    const double sizeMib = static_cast<double>(fs::file_size(source)) / (1 << 20);
    const std::vector<std::string> tables = TableNames(source);
    std::printf("source %.1f MiB, %zu tables; load average %.2f\n", sizeMib, tables.size(), LoadAverage());

    bool allRecovered = true;
    std::vector<double> repairWall, exportWall, repairCpu, exportCpu;
    for (int round = 1; round <= rounds; ++round) {
        fs::remove(output);
        const ChildFigures a = InChild([&] {
            std::uint64_t messages = 0;
            return Repair(source, output, &CountingListener, reinterpret_cast<std::uintptr_t>(&messages)) == 1 ? 0 : 1;
        });
        const double outputMib = fs::exists(output) ? static_cast<double>(fs::file_size(output)) / (1 << 20) : 0.0;
        allRecovered = allRecovered && a.status == 0;
        std::printf("round %d  repair      %6.2f s wall  %6.2f s CPU  %6.1f MiB/s  peak RSS %5.1f MB  output %.1f MiB%s"
                    "  (load %.2f)\n",
                    round, a.wall, a.cpu, sizeMib / a.wall, a.peakMb, outputMib, a.status == 0 ? "" : "  NOTHING RECOVERED",
                    LoadAverage());
        fs::remove(output);
        repairWall.push_back(a.wall);
        repairCpu.push_back(a.cpu);

        const ChildFigures b = InChild([&] {
            int failures = 0;
            for (const std::string& table : tables)
                failures += std::system(("mdb-export " + Quote(source.string()) + " " + Quote(table) + " > /dev/null")
                                            .c_str()) != 0;
            return failures;
        });
        std::printf("round %d  mdb-export  %6.2f s wall  %6.2f s CPU  %6.1f MiB/s  peak RSS %5.1f MB%s  (load %.2f)\n",
                    round, b.wall, b.cpu, sizeMib / b.wall, b.peakMb, b.status == 0 ? "" : "  FAILED", LoadAverage());
        exportWall.push_back(b.wall);
        exportCpu.push_back(b.cpu);
    }
    const double bestRepair = *std::min_element(repairWall.begin(), repairWall.end());
    const double bestExport = *std::min_element(exportWall.begin(), exportWall.end());
    const double leastRepairCpu = *std::min_element(repairCpu.begin(), repairCpu.end());
    const double leastExportCpu = *std::min_element(exportCpu.begin(), exportCpu.end());
    std::printf("best     repair %.2f s (%.1f MiB/s), mdb-export %.2f s: repair / export = %.2f wall, %.2f CPU\n",
                bestRepair, sizeMib / bestRepair, bestExport, bestRepair / bestExport, leastRepairCpu / leastExportCpu);

    const ChildFigures scans = InChild([&] { return ScanBoth(source); });
    std::printf("scans    both   %6.2f s wall  %6.2f s CPU  the file through both: %.2f GiB/s wall, %.2f GiB/s CPU\n",
                scans.wall, scans.cpu, sizeMib / 1024 / scans.wall, sizeMib / 1024 / scans.cpu);

    // Stop requests at a tenth, half and nine tenths of the best repair.
    for (double share : {0.1, 0.5, 0.9}) {
        const ChildFigures s = InChild([&] { return StoppedRepair(source, output, share * bestRepair); });
        fs::remove(output);
        if (s.status == 254) std::printf("stop at %2.0f %%  the run ended before the request\n", share * 100);
        else std::printf("stop at %2.0f %%  %3d ms from the request to the return%s\n", share * 100, s.status,
                         s.status >= 253 ? " or more" : "");
    }
    return allRecovered ? sizeMib / bestRepair : 0;
}

int main(int argc, char** argv) {
    std::uint64_t megabytes = 1024;
    if (const char* env = std::getenv("JM_BENCH_MB")) megabytes = std::strtoull(env, nullptr, 10);
    if (argc > 1) megabytes = std::strtoull(argv[1], nullptr, 10);
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    const std::string format = argc > 4 ? argv[4] : "jet4";
    if (format != "jet4" && format != "ace" && format != "both") {
        std::fprintf(stderr, "FORMAT is jet4, ace or both\n");
        return 2;
    }
    double jet4 = -1, ace = -1;
    if (format != "ace") jet4 = RunCase(folder, megabytes, rounds, false);
    if (format != "jet4") ace = RunCase(folder, megabytes, rounds, true);
    if (jet4 > 0 && ace > 0)
        std::printf("ACE / Jet 4 repair throughput: %.1f / %.1f MiB/s = %.2f\n", ace, jet4, ace / jet4);
    return jet4 == 0 || ace == 0 ? 1 : 0;
}
