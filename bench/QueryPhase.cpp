// Collecting and rebuilding saved queries from a copy of MSysQueries
// (CollectQueries: the query list, then one row statement per query), for
// catalogues of 50, 200 and 400 select queries of 12 rows each. Figures:
// queries per second; the time grows with queries x catalogue rows, as every
// query's rows are a statement over the whole copy.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine/query/QueryRecovery.h"
#include "tests/query/queries/QueryCopy.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Copy(int queries) {
    static std::map<int, fs::path> made;
    if (auto it = made.find(queries); it != made.end()) return it->second;
    const fs::path path =
        fs::temp_directory_path() / ("bench-queries-" + std::to_string(::getpid()) + "-" + std::to_string(queries) + ".mdb");
    std::vector<jmtest::QueryRow> rows;
    for (std::int32_t id = 1; id <= queries; ++id) {
        rows.push_back({id, 0, {}, {}, {}, 0});
        rows.push_back({id, 1, {}, {}, {}, 1});
        rows.push_back({id, 3, {}, {}, {}, 2});
        for (const char16_t* t : {u"Orders", u"Customers", u"Order Details"}) rows.push_back({id, 5, t, {}, {}, {}});
        rows.push_back({id, 6, u"Total", {}, u"Sum([Order Details].Price)", 0});
        rows.push_back({id, 6, {}, {}, u"Customers.Name", 0});
        rows.push_back({id, 7, u"Customers", u"Orders", u"Customers.Id = Orders.CustomerId", 1});
        rows.push_back({id, 7, u"Orders", u"Order Details", u"Orders.Id = [Order Details].OrderId", 2});
        rows.push_back({id, 8, {}, {}, u"Orders.Year = 2026", {}});
        rows.push_back({id, 9, {}, {}, u"Customers.Name", 0});
    }
    jmtest::WriteQueryCopy(path, rows);
    return made.emplace(queries, path).first->second;
}

void BM_CollectQueries(benchmark::State& state) {
    const int queries = static_cast<int>(state.range(0));
    const std::u16string path = jm::FromUtf8(Copy(queries).string());
    for (auto _ : state) {
        jm::CQueryInfoArray collected;
        if (jm::CollectQueries(path, jmtest::kCopyTable, collected) != queries) state.SkipWithError("lost queries");
        benchmark::DoNotOptimize(collected.data());
    }
    state.counters["queries/s"] = benchmark::Counter(static_cast<double>(queries) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CollectQueries)->Arg(50)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        for (int n : {50, 200, 400})
            fs::remove(fs::temp_directory_path() / ("bench-queries-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".mdb"), ec);
    }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
