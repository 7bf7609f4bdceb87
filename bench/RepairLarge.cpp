// Complete repair of a large database with memo and OLE columns: MB/s and
// peak memory of the repair, against the time mdb-export takes to dump the
// same (intact) file.
//
//   bench_RepairLarge [SIZE_MB [FOLDER]]     (default 512 MB in the temp folder;
//                                             JM_BENCH_MB also sets the size)
// The database is made once by the project's own database layer and kept in
// FOLDER for later runs; the repair runs in a child process so that its peak
// resident size is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "engine/core/Exceptions.h"
#include "engine/core/Options.h"
#include "engine/core/Repairer.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"

namespace fs = std::filesystem;
using namespace jm;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double g_childCpuSeconds = 0;  // user + system time of the last child

// Runs fn in a child; its exit status and peak resident size (KB).
int InChild(const std::function<int()>& fn, long& peakKb) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    peakKb = usage.ru_maxrss;
    g_childCpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Rows of text, number, date, memo (0.1-6 KB) and OLE (0.5-8 KB) until the
// values alone reach the wanted size.
int MakeDatabase(const fs::path& path, std::uint64_t bytes) {
    try {
        CDaoDatabase db;
        db.Create(FromUtf8(path.string()), dbLangGeneral, dbVersion40);
        CDaoTableDef table(&db);
        table.Create(u"Big");
        auto field = [&](const char16_t* name, short type, long size, long attributes = 0) {
            CDaoFieldInfo info;
            info.m_strName = name;
            info.m_nType = type;
            info.m_lSize = size;
            info.m_lAttributes = attributes;
            info.m_bAllowZeroLength = type == dbText || type == dbMemo;
            table.CreateField(info);
        };
        field(u"Id", dbLong, 4, dbAutoIncrField);
        field(u"Name", dbText, 100);
        field(u"Amount", dbDouble, 8);
        field(u"Stamp", dbDate, 8);
        field(u"Note", dbMemo, 0);
        field(u"Blob", dbLongBinary, 0);
        table.Append();
        CDaoRecordset rs(&db);
        rs.Open(&table);
        std::mt19937_64 random(42);
        std::uint64_t written = 0;
        for (std::uint64_t row = 0; written < bytes; ++row) {
            const std::size_t noteLength = 100 + random() % 6000;
            const std::size_t blobLength = 500 + random() % 7700;
            std::u16string note(noteLength, u' ');
            for (std::size_t i = 0; i < noteLength; ++i) note[i] = static_cast<char16_t>(u'a' + (random() % 26));
            std::vector<std::uint8_t> blob(blobLength);
            for (auto& b : blob) b = static_cast<std::uint8_t>(random());
            rs.AddNew();
            rs.SetFieldValue(1, Variant::FromText(u"row " + FromUtf8(std::to_string(row))));
            rs.SetFieldValue(2, Variant::FromDouble(static_cast<double>(row) * 1.25));
            rs.SetFieldValue(3, Variant::FromDate(36526.0 + static_cast<double>(row % 10000) / 7.0));
            rs.SetFieldValue(4, Variant::FromText(std::move(note)));
            rs.SetFieldValue(5, Variant::FromBytes(std::move(blob)));
            rs.Update();
            written += noteLength + blobLength + 40;
        }
        rs.Close();
        table.Close();
        db.Close();
        return 0;
    } catch (const CException& e) {
        std::fprintf(stderr, "cannot make the database: %s\n", ToUtf8(e.GetErrorMessage()).c_str());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t megabytes = 512;
    if (const char* env = std::getenv("JM_BENCH_MB")) megabytes = std::strtoull(env, nullptr, 10);
    if (argc > 1) megabytes = std::strtoull(argv[1], nullptr, 10);
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path source = folder / ("jm-bench-large-" + std::to_string(megabytes) + ".mdb");
    const fs::path output = folder / "jm-bench-large-repaired.mdb";

    long peakKb = 0;
    if (!fs::exists(source)) {
        std::printf("making %s (%llu MB of values)...\n", source.c_str(), static_cast<unsigned long long>(megabytes));
        const auto start = std::chrono::steady_clock::now();
        if (InChild([&] { return MakeDatabase(source, megabytes << 20); }, peakKb) != 0) return 1;
        std::printf("made in %.1f s (peak RSS %.1f MB)\n", Seconds(start), peakKb / 1024.0);
    }
    const double sizeMb = static_cast<double>(fs::file_size(source)) / (1 << 20);

    fs::remove(output);
    auto start = std::chrono::steady_clock::now();
    const int recovered = InChild(
        [&] {
            CRepairer repairer;
            std::uint8_t record[kOptionsRecordSize];
            COptions::StoreRecord(record, true, false, true, false, false, true, 2);
            return repairer.Repair(record, FromUtf8(source.string()), FromUtf8(output.string()));
        },
        peakKb);
    const double repairSeconds = Seconds(start);
    const double repairCpu = g_childCpuSeconds;
    const double outputMb = fs::exists(output) ? static_cast<double>(fs::file_size(output)) / (1 << 20) : 0.0;

    start = std::chrono::steady_clock::now();
    const std::string command = "mdb-export '" + source.string() + "' Big > /dev/null";
    const int exportStatus = std::system(command.c_str());
    const double exportSeconds = Seconds(start);

    std::printf("source            %.1f MB\n", sizeMb);
    std::printf("repair            %.2f s  %.1f MB/s  (CPU %.2f s)  peak RSS %.1f MB  (recovered %d, output %.1f MB)\n",
                repairSeconds, sizeMb / repairSeconds, repairCpu, peakKb / 1024.0, recovered, outputMb);
    if (exportStatus == 0)
        std::printf("mdb-export        %.2f s  %.1f MB/s\n", exportSeconds, sizeMb / exportSeconds);
    else
        std::printf("mdb-export        failed (status %d)\n", exportStatus);
    fs::remove(output);
    return recovered == 1 ? 0 : 1;
}
