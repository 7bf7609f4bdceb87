// Reading back a written database: DatabaseReader::ReadTable over a table of
// 100,000 rows with a memo column (Jet 3 and Jet 4), and one SQL statement
// over it through SQLite. Figures: rows per second and MB of file per second.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/db/SqlQuery.h"
#include "engine/jet/DatabaseReader.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;

// One database per version, written once per process.
const fs::path& Database(int version) {
    static std::map<int, fs::path> made;
    auto it = made.find(version);
    if (it != made.end()) return it->second;
    const fs::path path = fs::temp_directory_path() / ("bench-dbread-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(version) + ".mdb");
    jm::CDaoDatabase db;
    db.Create(jm::FromUtf8(path.string()), jm::dbLangGeneral, version == 3 ? jm::dbVersion30 : jm::dbVersion40);
    jm::CDaoTableDef table(&db);
    table.Create(u"Rows");
    auto field = [&](const char16_t* name, short type, long size) {
        jm::CDaoFieldInfo f;
        f.m_strName = name;
        f.m_nType = type;
        f.m_lSize = size;
        f.m_bAllowZeroLength = true;
        table.CreateField(f);
    };
    field(u"Id", jm::dbLong, 0);
    field(u"Name", jm::dbText, 50);
    field(u"Amount", jm::dbDouble, 0);
    field(u"Notes", jm::dbMemo, 0);
    table.Append();
    jm::CDaoRecordset rows(&db);
    rows.Open(&table);
    for (int i = 0; i < kRows; ++i) {
        rows.AddNew();
        rows.SetFieldValue(0, jm::Variant::FromInt32(i));
        rows.SetFieldValue(1, jm::Variant::FromText(u"row " + jm::FromUtf8(std::to_string(i))));
        rows.SetFieldValue(2, jm::Variant::FromDouble(i * 0.25));
        // Memo values of 20 to 400 characters: inline and in long-value rows.
        rows.SetFieldValue(3, jm::Variant::FromText(std::u16string(20 + i % 381, u'a' + i % 26)));
        rows.Update();
    }
    rows.Close();
    table.Close();
    db.Close();
    return made.emplace(version, path).first->second;
}

void ReadTable(benchmark::State& state) {
    const int version = static_cast<int>(state.range(0));
    const fs::path& path = Database(version);
    std::size_t rows = 0;
    for (auto _ : state) {
        jm::DatabaseReader db(jm::FromUtf8(path.string()));
        jm::RowSet set = db.ReadTable(u"Rows");
        rows = set.rows.size();
        benchmark::DoNotOptimize(set);
    }
    if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("row count differs");
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(fs::file_size(path)) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void SqlOverTable(benchmark::State& state) {
    const int version = static_cast<int>(state.range(0));
    const fs::path& path = Database(version);
    jm::DatabaseReader db(jm::FromUtf8(path.string()));
    for (auto _ : state) {
        jm::RowSet set = jm::RunSql(db, u"SELECT Id, Name FROM Rows WHERE Amount > 100 ORDER BY [Name]");
        benchmark::DoNotOptimize(set);
    }
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(ReadTable)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(SqlOverTable)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld MB\n", usage.ru_maxrss / 1024);
    for (int version : {3, 4}) {
        std::error_code ec;
        fs::remove(fs::temp_directory_path() /
                       ("bench-dbread-" + std::to_string(::getpid()) + "-" + std::to_string(version) + ".mdb"),
                   ec);
    }
    return 0;
}
