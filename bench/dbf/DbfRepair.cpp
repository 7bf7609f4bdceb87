// Repair throughput of the DBF engine: bytes of source table processed per
// second for an intact table, one with damaged stretches between records,
// and one whose every record carries a memo value.
#include "engine/dbf/DbfRepair.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Table {
    fs::path dir;
    fs::path source;
    std::uint64_t bytes = 0;
    ~Table() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void Put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A dBASE III table: NAME C30, AMOUNT N12.2, BORN D, ACTIVE L, NOTES M.
// `garbageEvery` > 0 puts 7 stray bytes after every that many records.
std::unique_ptr<Table> MakeTable(std::size_t records, std::size_t garbageEvery, bool memos) {
    auto table = std::make_unique<Table>();
    table->dir = fs::temp_directory_path() / ("dbfbench-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(records) + "-" + std::to_string(garbageEvery) +
                                              (memos ? "m" : ""));
    fs::create_directories(table->dir);
    table->source = table->dir / "src.dbf";
    struct Field {
        const char* name;
        char type;
        unsigned length, decimals;
    } fields[] = {{"NAME", 'C', 30, 0}, {"AMOUNT", 'N', 12, 2}, {"BORN", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0},
                  {"NOTES", 'M', 10, 0}};
    const unsigned headerSize = 32 + 32 * 5 + 1, recordLength = 1 + 30 + 12 + 8 + 1 + 10;
    std::vector<std::uint8_t> out(headerSize, 0);
    out[0] = 0x83;
    Put32(out, 4, static_cast<std::uint32_t>(records));
    Put16(out, 8, headerSize);
    Put16(out, 10, recordLength);
    for (int i = 0; i < 5; ++i) {
        std::memcpy(&out[32 + 32 * i], fields[i].name, std::strlen(fields[i].name));
        out[32 + 32 * i + 11] = static_cast<std::uint8_t>(fields[i].type);
        out[32 + 32 * i + 16] = static_cast<std::uint8_t>(fields[i].length);
        out[32 + 32 * i + 17] = static_cast<std::uint8_t>(fields[i].decimals);
    }
    out[32 + 32 * 5] = 0x0D;
    std::vector<std::uint8_t> memo(512, 0);
    char buffer[128];
    for (std::size_t r = 0; r < records; ++r) {
        std::string block = "          ";
        if (memos) {
            const std::size_t number = memo.size() / 512;
            std::snprintf(buffer, sizeof buffer, "%10zu", number);
            block = buffer;
            std::string text = "Memo text of record " + std::to_string(r) + std::string(200, 'm');
            memo.insert(memo.end(), text.begin(), text.end());
            memo.push_back(0x1A);
            memo.push_back(0x1A);
            memo.resize((memo.size() + 511) / 512 * 512, 0);
        }
        std::snprintf(buffer, sizeof buffer, " %-30s%12.2f%04d%02d%02d%c%s", ("Customer " + std::to_string(r)).c_str(),
                      r * 1.25, 1950 + int(r % 70), 1 + int(r % 12), 1 + int(r % 28), r % 2 ? 'T' : 'F', block.c_str());
        out.insert(out.end(), buffer, buffer + recordLength);
        if (garbageEvery && r % garbageEvery == garbageEvery - 1)
            for (int k = 0; k < 7; ++k) out.push_back(static_cast<std::uint8_t>(0xE0 + k));
    }
    out.push_back(0x1A);
    std::ofstream(table->source, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
    if (memos) {
        Put32(memo, 0, static_cast<std::uint32_t>(memo.size() / 512));
        std::ofstream(table->dir / "src.dbt", std::ios::binary)
            .write(reinterpret_cast<const char*>(memo.data()), memo.size());
    }
    table->bytes = out.size() + (memos ? memo.size() : 0);
    return table;
}

void Run(benchmark::State& state, std::size_t garbageEvery, bool memos) {
    const auto records = static_cast<std::size_t>(state.range(0));
    const auto table = MakeTable(records, garbageEvery, memos);
    dbf::RepairSummary summary;
    for (auto _ : state) {
        const auto result = dbf::RepairTable(table->source, table->dir / "out.dbf", dbf::Options{}, nullptr, 0, &summary);
        if (result != 1 || summary.recovered != records) state.SkipWithError("not every record was recovered");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table->bytes));
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_IntactTable(benchmark::State& state) { Run(state, 0, false); }
void BM_DamagedStretches(benchmark::State& state) { Run(state, 100, false); }
void BM_MemoOnEveryRecord(benchmark::State& state) { Run(state, 0, true); }

BENCHMARK(BM_IntactTable)->Arg(10000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DamagedStretches)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoOnEveryRecord)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
