// Whole repairs of real databases, intact and damaged in the ways a disk or a
// careless copy damages them, checked with the independent readers: every
// user table comes back with its rows, every output opens, the source stays
// as it was and no temporary database is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "engine/core/Options.h"
#include "engine/core/UString.h"
#include "tests/output/CorpusLayout.h"
#include "tests/output/OutputTestSupport.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

using namespace jmtest;
namespace fs = std::filesystem;

namespace {

// --- one original table and what came back of it -------------------------

// The five bytes Windows-1252 leaves undefined come back as the control
// characters U+0081, U+008D, U+008F, U+0090, U+009D (as the platform's own
// conversion gives them); mdb-export prints "?" for them.
void FoldUndefinedCp1252(TextTable& table) {
    for (auto& row : table.rows) {
        for (auto& cell : row) {
            if (!cell) continue;
            std::string out;
            for (std::size_t i = 0; i < cell->size(); ++i) {
                const unsigned char c = static_cast<unsigned char>((*cell)[i]);
                const unsigned char next = i + 1 < cell->size() ? static_cast<unsigned char>((*cell)[i + 1]) : 0;
                if (c == 0xC2 && (next == 0x81 || next == 0x8D || next == 0x8F || next == 0x90 || next == 0x9D)) {
                    out += '?';
                    ++i;
                } else {
                    out += static_cast<char>(c);
                }
            }
            *cell = out;
        }
    }
}

struct OriginalTable {
    TextTable rows;  // normalised
    std::uint32_t definitionPage = 0;
    bool jet3 = false;  // 8-bit text in the source
};

std::map<std::string, OriginalTable> ReadOriginal(const fs::path& file) {
    std::map<std::string, OriginalTable> out;
    const auto pages = DefinitionPages(file);
    const bool jet3 = LayoutOf(ReadFileBytes(file)).jet3;
    auto names = MdbToolsTableNames(file);
    if (!names) return out;
    for (const auto& name : *names) {
        auto table = MdbToolsExport(file, name);
        if (!table) continue;
        OriginalTable original;
        original.rows = Normalised(*table);
        if (auto page = pages.find(name); page != pages.end()) original.definitionPage = page->second;
        original.jet3 = jet3;
        out[name] = std::move(original);
    }
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Rows of `actual` with the columns of `expected` (by name, any case), as
// texts; nullopt when a column is missing.
std::optional<std::multiset<std::string>> RowKeys(const TextTable& expected, const TextTable& actual) {
    std::vector<std::size_t> positions;
    for (const auto& column : expected.columns) {
        auto it = std::find_if(actual.columns.begin(), actual.columns.end(),
                               [&](const std::string& c) { return Lower(c) == Lower(column); });
        if (it == actual.columns.end()) return std::nullopt;
        positions.push_back(static_cast<std::size_t>(it - actual.columns.begin()));
    }
    std::multiset<std::string> keys;
    for (const auto& row : actual.rows) {
        Row reordered;
        for (std::size_t p : positions) reordered.push_back(p < row.size() ? row[p] : Cell());
        keys.insert(RowToText(reordered));
    }
    return keys;
}

std::size_t CommonRows(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    std::vector<std::string> common;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
    return common.size();
}

struct Recovered {
    std::size_t rows = 0;
    bool underOwnName = false;
};

// How many of the original's rows the output holds: in the table of the same
// name, else in the best table of another name that has the same columns.
Recovered Measure(const OriginalTable& original, const std::string& name, const fs::path& output,
                  const std::vector<std::string>& outputNames, std::map<std::string, TextTable>& cache) {
    const auto expected = RowKeys(original.rows, original.rows);
    Recovered best;
    auto tableOf = [&](const std::string& outName) -> const TextTable* {
        auto it = cache.find(outName);
        if (it == cache.end()) {
            auto raw = MdbToolsExport(output, outName);
            if (!raw) return nullptr;
            it = cache.emplace(outName, TextTable{}).first;
            it->second = *raw;
        }
        return &it->second;
    };
    for (const auto& outName : outputNames) {
        const TextTable* raw = tableOf(outName);
        if (!raw) continue;
        TextTable adopted = *raw;
        if (original.jet3) FoldUndefinedCp1252(adopted);
        AdoptKinds(adopted, original.rows);
        const auto keys = RowKeys(original.rows, Normalised(adopted));
        if (!keys) continue;
        const std::size_t common = CommonRows(*expected, *keys);
        const bool own = outName == name;
        if (own) return {common, true};
        if (common > best.rows) best = {common, false};
    }
    return best;
}

// --- running a repair ------------------------------------------------------

struct SourceState {
    Bytes bytes;
    struct timespec mtime {};
};
SourceState StateOf(const fs::path& file) {
    SourceState state;
    state.bytes = ReadFileBytes(file);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) state.mtime = st.st_mtim;
    return state;
}

std::set<fs::path> TempDatabaseFiles() {
    std::set<fs::path> found;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().rfind("AOR", 0) == 0) found.insert(entry.path());
    return found;
}

struct RunResult {
    int result = 0;
    std::vector<std::u16string> errors;
};

RunResult Repair(const fs::path& source, const fs::path& output, bool deletedRecords, bool indexes = false) {
    RecordingRepairer repairer;
    std::uint8_t record[jm::kOptionsRecordSize];
    jm::COptions::StoreRecord(record, true, deletedRecords, true, indexes, false, true, 0);
    RunResult run;
    run.result = repairer.Repair(record, jm::FromUtf8(source.string()), jm::FromUtf8(output.string()));
    run.errors = repairer.Texts(jm::kMsgErrorText);
    return run;
}

bool Ready() { return CorpusDir() && HaveMdbTools(); }

// --- intact files -----------------------------------------------------------

TEST(RepairCorpus, IntactFilesComeBackWithEveryTableAndRow) {
    if (!Ready()) GTEST_SKIP() << "corpus or mdbtools missing";
    PrivateTempFolder temporary;
    std::size_t tables = 0, rows = 0;
    for (const auto& file : jmtest::CorpusFiles()) {
        SCOPED_TRACE(file.filename().string());
        const auto original = ReadOriginal(file);
        const auto before = StateOf(file);
        const auto temps = TempDatabaseFiles();
        struct Settings {
            bool deletedRecords, indexes;
            const char* what;
        };
        for (const Settings settings : {Settings{false, false, "deleted records left out"},
                                        Settings{true, false, "deleted records recovered"},
                                        Settings{false, true, "indexes recovered"}}) {
            SCOPED_TRACE(settings.what);
            const bool deletedRecords = settings.deletedRecords;
            TempDir dir;
            const fs::path output = dir / "out.mdb";
            const RunResult run = Repair(file, output, deletedRecords, settings.indexes);
            EXPECT_TRUE(run.errors.empty()) << jm::ToUtf8(run.errors.front());
            if (original.empty()) continue;
            EXPECT_EQ(run.result, 1);
            ASSERT_TRUE(fs::exists(output));
            auto names = MdbToolsTableNames(output);
            ASSERT_TRUE(names) << "mdbtools cannot read the output";
            // An MSys name comes back only where the original shows it as a
            // user table (MSysCompactError).
            for (const auto& name : *names) {
                if (name.rfind("MSys", 0) != 0) continue;
                EXPECT_EQ(original.count(name), 1u) << "system table recovered: " << name;
            }
            // Without stale data nothing but the original's own tables comes
            // back: no dropped table, no hidden system table, no leftovers.
            if (!deletedRecords) {
                for (const auto& name : *names) EXPECT_EQ(original.count(name), 1u) << "table not in the original: " << name;
            }
            for (const auto& [name, table] : original) {
                SCOPED_TRACE(name);
                ASSERT_NE(std::find(names->begin(), names->end(), name), names->end()) << "table missing";
                auto raw = MdbToolsExport(output, name);
                ASSERT_TRUE(raw);
                if (table.jet3) FoldUndefinedCp1252(*raw);
                AdoptKinds(*raw, table.rows);
                const TextTable got = Normalised(*raw);
                if (!deletedRecords) {
                    EXPECT_EQ(DiffRows(table.rows, got), "");
                    if (!settings.indexes) {
                        ++tables;
                        rows += table.rows.rows.size();
                    }
                } else {
                    const auto expected = RowKeys(table.rows, table.rows);
                    const auto keys = RowKeys(table.rows, got);
                    ASSERT_TRUE(keys);
                    EXPECT_EQ(CommonRows(*expected, *keys), table.rows.rows.size()) << "an original row is missing";
                }
            }
            if (HaveMdbReader()) {
                EXPECT_TRUE(MdbReaderRead(output)) << "mdb-reader cannot open the output";
            }
        }
        const auto after = StateOf(file);
        EXPECT_TRUE(before.bytes == after.bytes);
        EXPECT_EQ(before.mtime.tv_sec, after.mtime.tv_sec);
        EXPECT_EQ(before.mtime.tv_nsec, after.mtime.tv_nsec);
        EXPECT_EQ(TempDatabaseFiles(), temps) << "a temporary database was left behind";
    }
    std::cout << "compared " << tables << " tables, " << rows << " rows\n";
}

// --- damaged copies ----------------------------------------------------------

struct Damage {
    const char* name;
    // Damages the copy; answers which tables' rows must all come back (the
    // floor), given the original tables.
    std::function<void(Bytes&, const Layout&, const std::map<std::string, OriginalTable>&,
                       std::map<std::string, std::size_t>& floor)>
        apply;
};

void FullFloor(const std::map<std::string, OriginalTable>& original, std::map<std::string, std::size_t>& floor) {
    for (const auto& [name, table] : original) floor[name] = table.rows.rows.size();
}

const std::vector<Damage>& Damages() {
    static const std::vector<Damage> damages{
        {"page 0 zeroed",
         [](Bytes& b, const Layout& l, const auto& original, auto& floor) {
             ZeroPage(b, l, 0);
             FullFloor(original, floor);
         }},
        {"catalogue definition (page 2) zeroed",
         [](Bytes& b, const Layout& l, const auto& original, auto& floor) {
             ZeroPage(b, l, 2);
             FullFloor(original, floor);
         }},
        {"catalogue data pages zeroed",
         [](Bytes& b, const Layout& l, const auto& original, auto& floor) {
             for (const auto& page : DataPages(b, l))
                 if (page.owner == 2) ZeroPage(b, l, page.page);
             FullFloor(original, floor);
         }},
        {"one user table's definition zeroed",
         [](Bytes& b, const Layout& l, const auto& original, auto& floor) {
             // The table with the most rows loses its definition; the others lose nothing.
             const std::string* victim = nullptr;
             for (const auto& [name, table] : original)
                 if (table.definitionPage && (!victim || table.rows.rows.size() > original.at(*victim).rows.rows.size()))
                     victim = &name;
             if (victim) ZeroPage(b, l, original.at(*victim).definitionPage);
             FullFloor(original, floor);
             if (victim) floor.erase(*victim);
         }},
        {"5% of row pages zeroed",
         [](Bytes& b, const Layout& l, const auto& original, auto& floor) {
             std::map<std::uint32_t, std::string> byDefinition;
             for (const auto& [name, table] : original) byDefinition[table.definitionPage] = name;
             std::vector<DataPage> rowPages;
             for (const auto& page : DataPages(b, l))
                 if (byDefinition.count(page.owner)) rowPages.push_back(page);
             FullFloor(original, floor);
             std::mt19937 random(20261213);
             std::shuffle(rowPages.begin(), rowPages.end(), random);
             const std::size_t count = (rowPages.size() + 19) / 20;
             for (std::size_t i = 0; i < count; ++i) {
                 ZeroPage(b, l, rowPages[i].page);
                 auto& f = floor[byDefinition[rowPages[i].owner]];
                 f -= std::min<std::size_t>(f, rowPages[i].rows);
             }
         }},
        {"owner of each table's first row page damaged",
         [](Bytes& b, const Layout& l, const auto& original, auto& floor) {
             // The owner field names a page far beyond the file; the table's
             // usage map still lists the page as its own.
             std::set<std::uint32_t> definitions;
             for (const auto& [name, table] : original)
                 if (table.definitionPage) definitions.insert(table.definitionPage);
             for (const auto& page : DataPages(b, l)) {
                 if (!definitions.erase(page.owner)) continue;
                 b[page.page * l.pageSize + 6] ^= 0x10;
             }
             FullFloor(original, floor);
         }},
        {"1000 bytes prepended",
         [](Bytes& b, const Layout&, const auto& original, auto& floor) {
             b.insert(b.begin(), 1000, 0x5A);
             FullFloor(original, floor);
         }},
        {"truncated at 70%", [](Bytes& b, const Layout&, const auto&, auto&) { b.resize(b.size() * 7 / 10); }},
        {"200 random bit flips",
         [](Bytes& b, const Layout&, const auto&, auto&) {
             std::mt19937_64 random(4);
             for (int i = 0; i < 200; ++i) {
                 const std::size_t bit = random() % (b.size() * 8);
                 b[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
             }
         }},
    };
    return damages;
}

TEST(RepairCorpus, DamagedCopiesRecoverWhatSurvived) {
    if (!Ready()) GTEST_SKIP() << "corpus or mdbtools missing";
    PrivateTempFolder temporary;
    struct Tally {
        std::size_t original = 0, recovered = 0, files = 0, outputsOpened = 0;
    };
    std::map<std::string, Tally> tally;
    auto files = jmtest::CorpusFiles();
#ifdef JM_SANITIZED
    // Every damage of every real-world file takes most of an hour under the
    // sanitizers; the Access-made files run the same code paths.
    std::erase_if(files, [](const fs::path& file) { return file.parent_path().filename() == "wild"; });
#endif
    for (const auto& file : files) {
        const auto original = ReadOriginal(file);
        if (original.empty()) continue;
        const Bytes intact = ReadFileBytes(file);
        const Layout layout = LayoutOf(intact);
        for (const Damage& damage : Damages()) {
            SCOPED_TRACE(file.filename().string() + ": " + damage.name);
            TempDir dir;
            Bytes bytes = intact;
            std::map<std::string, std::size_t> floor;
            damage.apply(bytes, layout, original, floor);
            const fs::path source = dir / ("damaged" + file.extension().string());
            const fs::path output = dir / ("out" + file.extension().string());
            WriteFileBytes(source, bytes);
            const auto before = StateOf(source);
            const auto temps = TempDatabaseFiles();
            Repair(source, output, false);
            const auto after = StateOf(source);
            EXPECT_TRUE(before.bytes == after.bytes);
            EXPECT_EQ(before.mtime.tv_nsec, after.mtime.tv_nsec);
            EXPECT_EQ(TempDatabaseFiles(), temps) << "a temporary database was left behind";

            Tally& t = tally[damage.name];
            ++t.files;
            for (const auto& [name, table] : original) t.original += table.rows.rows.size();
            if (!fs::exists(output)) {
                for (const auto& [name, need] : floor) EXPECT_EQ(need, 0u) << name << ": no output at all";
                continue;
            }
            auto names = MdbToolsTableNames(output);
            EXPECT_TRUE(names) << "mdbtools cannot read the output";
            if (HaveMdbReader()) {
                EXPECT_TRUE(MdbReaderRead(output)) << "mdb-reader cannot open the output";
            }
            if (!names) continue;
            ++t.outputsOpened;
            std::map<std::string, TextTable> cache;
            for (const auto& [name, table] : original) {
                const Recovered got = Measure(table, name, output, *names, cache);
                t.recovered += got.rows;
                if (auto need = floor.find(name); need != floor.end()) {
                    EXPECT_GE(got.rows, need->second) << name << ": rows lost although their pages survived";
                }
            }
        }
    }
    std::cout << "\n| damage | files | outputs opened | original rows | recovered rows | recovered % |\n"
              << "|---|---:|---:|---:|---:|---:|\n";
    for (const Damage& damage : Damages()) {
        const Tally& t = tally[damage.name];
        std::cout << "| " << damage.name << " | " << t.files << " | " << t.outputsOpened << " | " << t.original << " | "
                  << t.recovered << " | " << std::fixed << std::setprecision(1)
                  << (t.original ? 100.0 * double(t.recovered) / double(t.original) : 0.0) << " |\n";
    }
}

}  // namespace
