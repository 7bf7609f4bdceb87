// Throughput of the page scan of both readers on a large file, next to one
// sequential read() of the same file.
//
//   bench_ScanPages [SIZE_MB] [FILE] [silent]
//
// SIZE_MB (default 256, or JM_BENCH_SIZE_MB) is the size of the file built
// from real database pages (JM_CORPUS_DIR, default ../shared/corpus next to
// the sources) mixed with random bytes; FILE (default a temporary file,
// removed afterwards) is where it is written; "silent" leaves out the runs
// with a listener. Reads run on a warm page cache:
// the file is read once before anything is timed.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/FileEx.h"
#include "engine/core/UString.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/repair/BothPageScans.h"
#include "engine/repair/Repairer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Wall time and CPU time of this process (the machine may be shared, so
// both are printed).
struct Timing {
    double wall = 0, cpu = 0;
};

double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

class Stopwatch {
public:
    Stopwatch() : m_wall(Clock::now()), m_cpu(CpuNow()) {}
    Timing Elapsed() const {
        return {std::chrono::duration<double>(Clock::now() - m_wall).count(), CpuNow() - m_cpu};
    }

private:
    Clock::time_point m_wall;
    double m_cpu;
};

namespace {

std::vector<char> CorpusBytes() {
    fs::path dir = fs::path(__FILE__).parent_path() / ".." / ".." / "shared" / "corpus";
    if (const char* env = std::getenv("JM_CORPUS_DIR"); env && *env) dir = env;
    std::vector<char> all;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return all;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".mdb") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// Every megabyte: a quarter of real pages (the corpus, cycled), the rest random.
void BuildFile(const fs::path& path, std::uint64_t size) {
    const std::vector<char> corpus = CorpusBytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 20);
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::size_t corpusAt = 0;
    for (std::uint64_t written = 0; written < size; written += chunk.size()) {
        std::size_t i = 0;
        if (!corpus.empty()) {
            for (; i < chunk.size() / 4; ++i) {
                chunk[i] = corpus[corpusAt];
                corpusAt = (corpusAt + 1) % corpus.size();
            }
        }
        for (; i + 8 <= chunk.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(&chunk[i], &state, 8);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), size - written)));
    }
}

Timing ReadWhole(const fs::path& path) {
    const Stopwatch watch;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(n);
    ::close(fd);
    (void)total;
    return watch.Elapsed();
}

std::int32_t CountingCallback(std::uint32_t code, const void*, std::uintptr_t user) {
    if (code == jm::kMsgStopQuery) ++*reinterpret_cast<std::uint64_t*>(user);
    return 0;
}

struct ScanResult {
    Timing time;
    std::int32_t pages;
};

template <class Reader>
ScanResult TimeScan(const fs::path& path, jm::CRepairer& repairer, int base) {
    jm::CFileEx file;
    file.Open(jm::FromUtf8(path.string()));
    Reader reader(&repairer, &file);
    const Stopwatch watch;
    const std::int32_t pages = reader.ScanPages(base);
    return {watch.Elapsed(), pages};
}

// Both scans as a repair runs them: side by side, each reader on a handle of
// its own.
Timing TimeBothScans(const fs::path& path, jm::CRepairer& repairer) {
    jm::CFileEx file3, file4;
    file3.Open(jm::FromUtf8(path.string()));
    file4.Open(jm::FromUtf8(path.string()));
    jm::CMDBJ3File jet3(&repairer, &file3);
    jm::CMDBJ4File jet4(&repairer, &file4);
    const Stopwatch watch;
    jm::ScanWithBothReaders(repairer, jet3, jet4, true);
    return watch.Elapsed();
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t sizeMb = 256;
    if (const char* env = std::getenv("JM_BENCH_SIZE_MB"); env && *env) sizeMb = std::strtoull(env, nullptr, 10);
    if (argc > 1) sizeMb = std::strtoull(argv[1], nullptr, 10);
    const bool keep = argc > 2 && std::string(argv[2]) != "-";
    const fs::path path = keep ? fs::path(argv[2]) : fs::temp_directory_path() / ("jm-scan-bench-" + std::to_string(::getpid()) + ".bin");
    const std::uint64_t size = sizeMb << 20;

    std::printf("building %llu MB file %s\n", static_cast<unsigned long long>(sizeMb), path.c_str());
    BuildFile(path, size);
    ReadWhole(path);  // warm the page cache
    const Timing read = ReadWhole(path);
    auto line = [&](const char* what, const Timing& t, const char* extra) {
        std::printf("%-26s %8.3f s wall %8.3f s cpu  %8.1f MB/s (cpu)  %s\n", what, t.wall, t.cpu,
                    static_cast<double>(sizeMb) / t.cpu, extra);
    };
    line("sequential read():", read, "");
    auto scans = [&](jm::CRepairer& repairer, const char* label) {
        const ScanResult s3 = TimeScan<jm::CMDBJ3File>(path, repairer, 0);
        const ScanResult s4 = TimeScan<jm::CMDBJ4File>(path, repairer, 33);
        const std::string p3 = std::to_string(s3.pages) + " pages", p4 = std::to_string(s4.pages) + " pages";
        line((std::string("Jet 3 scan, ") + label).c_str(), s3.time, p3.c_str());
        line((std::string("Jet 4 scan, ") + label).c_str(), s4.time, p4.c_str());
        std::printf("%-26s %8.2f x wall %8.2f x cpu\n", "both scans / read:", (s3.time.wall + s4.time.wall) / read.wall,
                    (s3.time.cpu + s4.time.cpu) / read.cpu);
        const Timing both = TimeBothScans(path, repairer);
        std::printf("%-26s %8.3f s wall %8.3f s cpu  %8.1f MB/s (wall)\n",
                    (std::string("both side by side, ") + label).c_str(), both.wall, both.cpu,
                    static_cast<double>(sizeMb) / both.wall);
    };
    jm::CRepairer silent;
    scans(silent, "no listener:");
    if (!(argc > 3 && std::string(argv[3]) == "silent")) {
        // With a callback every offset asks the stop question.
        std::uint64_t questions = 0;
        jm::CRepairer talking(&CountingCallback, reinterpret_cast<std::uintptr_t>(&questions));
        scans(talking, "listener:");
        std::printf("%-26s %llu\n", "stop questions answered:", static_cast<unsigned long long>(questions));
    }
    std::printf("%-26s %8ld KB\n", "peak RSS:", PeakRssKb());

    if (!keep) fs::remove(path);
    return 0;
}
