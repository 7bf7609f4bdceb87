// Throughput of row decoding: rows of ten columns (numbers, a date, a
// boolean, texts and an inline memo) decoded by both readers into a sink
// that keeps nothing, and Jet 3 / Jet 4 text decoding alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"
#include "engine/jet/TextDecode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class NullSink : public jm::CRowSink {
public:
    void BeginRecord() override {}
    void SetValue(std::size_t, const jm::Variant& value) override { benchmark::DoNotOptimize(&value); }
    void StoreRecord() override {}
};

jm::CTableDesc MakeTable() {
    jm::CTableDesc t;
    auto add = [&](std::uint16_t number, std::uint16_t type, std::uint16_t length, bool fixed, std::uint16_t place) {
        auto c = std::make_unique<jm::CFieldDesc>();
        c->m_created = 1;
        c->m_columnNumber = number;
        c->m_type = type;
        c->m_length = length;
        c->m_fixed = fixed ? 1 : 0;
        (fixed ? c->m_fixedOffset : c->m_varIndex) = place;
        t.m_columns.push_back(std::move(c));
    };
    add(0, 4, 4, true, 0);     // Long
    add(1, 7, 8, true, 4);     // Double
    add(2, 8, 8, true, 12);    // Date
    add(3, 1, 1, true, 0);     // Boolean
    add(4, 3, 2, true, 20);    // Integer
    add(5, 10, 50, false, 0);  // Text
    add(6, 10, 50, false, 1);
    add(7, 10, 50, false, 2);
    add(8, 12, 0, false, 3);   // Memo, inline
    add(9, 5, 8, true, 22);    // Currency
    return t;
}

// Row of the table above; texts 8-bit (Jet 3) or compressed (Jet 4).
Bytes MakeRow(int version) {
    Bytes row;
    auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) row.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(10, version == 3 ? 1 : 2);
    const std::size_t start = row.size();
    put(123456, 4);
    put(0x400921FB54442D18ULL, 8);
    put(0x40E2000000000000ULL, 8);
    put(42, 2);
    put(1234567, 8);
    std::vector<Bytes> texts;
    for (const char* s : {"Customer name here", "Some street 12", "Springfield"}) {
        Bytes t;
        if (version == 4) t = {0xFF, 0xFE};
        t.insert(t.end(), s, s + std::char_traits<char>::length(s));
        texts.push_back(t);
    }
    Bytes memo = {0x20, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    if (version == 4) memo.insert(memo.end(), {0xFF, 0xFE});
    const std::string body = "A memo of thirty bytes or so.";
    memo.insert(memo.end(), body.begin(), body.end());
    memo[0] = static_cast<std::uint8_t>(memo.size() - 12);
    texts.push_back(memo);
    std::vector<unsigned> offsets;
    for (const auto& t : texts) {
        offsets.push_back(static_cast<unsigned>(row.size()));
        row.insert(row.end(), t.begin(), t.end());
    }
    const unsigned eod = static_cast<unsigned>(row.size());
    (void)start;
    if (version == 3) {
        row.push_back(static_cast<std::uint8_t>(eod));
        for (unsigned k = static_cast<unsigned>(offsets.size()); k-- > 0;) row.push_back(static_cast<std::uint8_t>(offsets[k]));
        row.push_back(static_cast<std::uint8_t>(offsets.size()));
    } else {
        put(eod, 2);
        for (unsigned k = static_cast<unsigned>(offsets.size()); k-- > 0;) put(offsets[k], 2);
        put(offsets.size(), 2);
    }
    put(0x3FF, 2);  // null mask: all ten present
    return row;
}

void TransferRows(benchmark::State& state, int version) {
    std::unique_ptr<jm::CMDBFile> reader;
    if (version == 3) reader = std::make_unique<jm::CMDBJ3File>(nullptr, nullptr);
    else reader = std::make_unique<jm::CMDBJ4File>(nullptr, nullptr);
    const jm::CTableDesc table = MakeTable();
    const Bytes row = MakeRow(version);
    NullSink sink;
    if (!reader->TransferRow(table, row, &sink)) state.SkipWithError("row not decoded");
    for (auto _ : state) benchmark::DoNotOptimize(reader->TransferRow(table, row, &sink));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(row.size()));
}

void BM_TransferRowJet3(benchmark::State& state) { TransferRows(state, 3); }
void BM_TransferRowJet4(benchmark::State& state) { TransferRows(state, 4); }

void BM_DecodeTextJet3(benchmark::State& state) {
    const std::string s = "Caf\xE9 au lait, 12 rue de la Paix";
    const Bytes b(s.begin(), s.end());
    for (auto _ : state) benchmark::DoNotOptimize(jm::DecodeTextJ3(b.data(), b.size(), 0, 1252));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}

// A double-byte code page goes through iconv for every value.
void BM_DecodeTextJet3Cp932(benchmark::State& state) {
    const std::string s = "Cafe au lait, 12 rue de la Paix \x82\xa0";
    const Bytes b(s.begin(), s.end());
    for (auto _ : state) benchmark::DoNotOptimize(jm::DecodeTextJ3(b.data(), b.size(), 0, 932));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}

void BM_DecodeTextJet4Compressed(benchmark::State& state) {
    const std::string s = "Cafe au lait, 12 rue de la Paix";
    Bytes b = {0xFF, 0xFE};
    b.insert(b.end(), s.begin(), s.end());
    for (auto _ : state) benchmark::DoNotOptimize(jm::DecodeTextJ4(b.data(), b.size(), 0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}

BENCHMARK(BM_TransferRowJet3);
BENCHMARK(BM_TransferRowJet4);
BENCHMARK(BM_DecodeTextJet3);
BENCHMARK(BM_DecodeTextJet3Cp932);
BENCHMARK(BM_DecodeTextJet4Compressed);

}  // namespace

BENCHMARK_MAIN();
