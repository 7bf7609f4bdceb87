#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <sstream>

#include "engine/core/UString.h"
#include "engine/jet/TableDesc.h"
#include "tests/jet/reader/ReaderFixture.h"
#include "tests/support/IndependentReaders.h"

using namespace jm;
using namespace jrtest;

namespace {

struct CatalogueTable {
    std::string name;
    std::uint32_t page;
};

// User tables of the catalogue as mdbtools reads it: type 1, not "MSys...".
std::vector<CatalogueTable> UserTables(const std::filesystem::path& file) {
    std::vector<CatalogueTable> out;
    auto objects = jmtest::MdbToolsExport(file, "MSysObjects");
    if (!objects) return out;
    auto column = [&](const char* name) {
        return std::find(objects->columns.begin(), objects->columns.end(), name) - objects->columns.begin();
    };
    const auto id = column("Id"), name = column("Name"), type = column("Type");
    for (const auto& row : objects->rows) {
        if (!row[id] || !row[name] || !row[type] || *row[type] != "1" || row[name]->rfind("MSys", 0) == 0) continue;
        out.push_back({*row[name], static_cast<std::uint32_t>(std::stoll(*row[id]) & 0xFFFFFF)});
    }
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Primary key columns by table (lower case) as mdb-schema prints them; a
// table it lists without a key maps to "". Tables it does not list (hidden
// ones) and keys it prints without columns (it cannot place them) are absent.
std::map<std::string, std::string> PrimaryKeys(const std::filesystem::path& file) {
    std::map<std::string, std::string> out;
    const std::regex created(R"re(CREATE TABLE (IF NOT EXISTS )?"([^"]*)")re");
    const auto schema = jmtest::RunCommand("mdb-schema --indexes " + jmtest::ShellQuote(file.string()) +
                                           " postgres 2>/dev/null");
    const std::regex line(R"re(ALTER TABLE "([^"]*)" ADD CONSTRAINT "[^"]*" PRIMARY KEY \((.*)\);)re");
    std::istringstream in(schema.out);
    std::string text;
    std::smatch m;
    while (std::getline(in, text)) {
        if (std::regex_search(text, m, created)) out[Lower(m[2])] = "";
        if (std::regex_search(text, m, line)) {
            if (m[2].length() == 0) out.erase(Lower(m[1]));
            else out[Lower(m[1])] = Lower(m[2]);
        }
    }
    return out;
}

// Our primary key in the same form: "a", "b" of the first primary index.
std::string OurPrimaryKey(const CTableDesc& table) {
    for (const auto& index : table.m_indexes) {
        if (!index->m_primary) continue;
        std::string out;
        for (const auto& entry : index->m_columns) {
            if (entry.columnNumber == 0xFFFF) continue;
            for (const auto& c : table.m_columns) {
                if (c->m_columnNumber == entry.columnNumber) out += (out.empty() ? "\"" : ", \"") + Lower(ToUtf8(c->m_name)) + "\"";
            }
        }
        return out;
    }
    return {};
}

TEST(CorpusTest, BothReadersScanTheRightVersionWinsAndUserDefinitionsParseAsMdbtoolsReadsThem) {
    const auto files = jmtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!jmtest::HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    std::size_t tables = 0, columns = 0, keysCompared = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = jmtest::ReadFileBytes(path);
        ASSERT_GT(bytes.size(), 0x14u);
        const int expectedVersion = bytes[0x14] == 0 ? 3 : 4;
        Source src(path);
        const auto n3 = src.j3->ScanPages(0);
        const auto n4 = src.j4->ScanPages(33);
        CMDBFile* chosen = SelectReader(src.j3.get(), src.j4.get());
        ASSERT_EQ(chosen->JetVersion(), expectedVersion) << n3 << " Jet 3 pages, " << n4 << " Jet 4 pages";
        // The catalogue's own definition is the system table at page 2.
        EXPECT_EQ(chosen->GetTableDefType(chosen->PageOffset(2)), 'S');

        const auto keys = PrimaryKeys(path);
        for (const auto& t : UserTables(path)) {
            SCOPED_TRACE(t.name);
            const std::uint64_t offset = chosen->PageOffset(t.page);
            EXPECT_NE(chosen->Pages().FindTableDef(offset), nullptr) << "the scan missed the definition";
            CTableDesc table;
            ASSERT_TRUE(chosen->ReadTableDef(offset, table));
            auto theirs = jmtest::MdbToolsExport(path, t.name);
            ASSERT_TRUE(theirs.has_value());
            std::vector<std::string> ours;
            for (const auto& c : table.m_columns) ours.push_back(ToUtf8(c->m_name));
            EXPECT_EQ(ours, theirs->columns);
            if (ours.size() == theirs->columns.size()) {
                for (std::size_t i = 0; i < ours.size(); ++i) {
                    EXPECT_EQ(jmtest::KindName(jmtest::KindOfJetType(table.m_columns[i]->m_type)),
                              std::string(jmtest::KindName(theirs->kinds[i])))
                        << ours[i];
                }
            }
            if (const auto key = keys.find(Lower(t.name)); key != keys.end()) {
                EXPECT_EQ(OurPrimaryKey(table), key->second) << "primary key";
                ++keysCompared;
            }
            ++tables;
            columns += ours.size();
        }
    }
    std::printf("compared %zu user table definitions (%zu columns, %zu primary keys) in %zu files\n", tables, columns,
                keysCompared, files.size());
    EXPECT_GT(tables, 0u);
}

}  // namespace
