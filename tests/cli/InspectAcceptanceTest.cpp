// What --inspect decodes from a real database equals what mdbtools reads:
// for every user table of the catalogue, the live rows of its definition's
// page group, as a multiset.
#include "tests/cli/CliSupport.h"
#include "tests/support/IndependentReaders.h"

#include "engine/core/UString.h"
#include "engine/core/Variant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>

using namespace clitest;
namespace fs = std::filesystem;

namespace {

// "M/D/YYYY h:mm:ss AM/PM", date only or time only -> "YYYY-MM-DD HH:MM:SS".
std::optional<std::string> ReportDateToIso(const std::string& text) {
    unsigned month = 12, day = 30, hour = 0, minute = 0, second = 0;
    long year = 1899;
    char half[3] = {};
    int used = 0;
    std::string rest = text;
    unsigned m = 0, d = 0;
    long y = 0;
    if (std::sscanf(rest.c_str(), "%u/%u/%ld%n", &m, &d, &y, &used) == 3) {
        month = m;
        day = d;
        year = y;
        rest = rest.substr(static_cast<std::size_t>(used));
        if (!rest.empty() && rest[0] == ' ') rest = rest.substr(1);
    }
    if (!rest.empty()) {
        if (std::sscanf(rest.c_str(), "%u:%u:%u %2s", &hour, &minute, &second, half) != 4) return std::nullopt;
        const std::string h = half;
        if (h == "AM" && hour == 12) hour = 0;
        else if (h == "PM" && hour != 12) hour += 12;
    }
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04ld-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
    return std::string(buffer);
}

std::vector<std::uint8_t> HexToBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A binary value's report text is its bytes read as UTF-16.
std::string BinaryReportText(const std::string& hex) {
    return jm::ToUtf8(jm::VariantToText(jm::Variant::FromBytes(HexToBytes(hex))));
}

// mdb-export prints a binary value only up to its first zero byte: our
// report text of one, cut the same way (null when nothing is left).
jmtest::Cell BinaryAsMdbExportShowsIt(const std::string& reportText) {
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (const char16_t c : jm::FromUtf8(reportText)) {
        for (const unsigned b : {static_cast<unsigned>(c & 0xFF), static_cast<unsigned>(c >> 8)}) {
            if (b == 0) return hex.empty() ? jmtest::Cell() : jmtest::Cell(BinaryReportText(hex));
            hex += kDigits[b >> 4];
            hex += kDigits[b & 0xF];
        }
    }
    return hex.empty() ? jmtest::Cell() : jmtest::Cell(BinaryReportText(hex));
}

// True when theirs equals ours except that theirs shows '?' where ours has
// a character outside the printable range of an 8-bit code page.
bool QuestionMarksCover(const std::string& theirs, const std::string& ours) {
    const std::u16string a = jm::FromUtf8(theirs), b = jm::FromUtf8(ours);
    if (a.size() != b.size() || a == b) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(a[i] == u'?' && (b[i] < 0x20 || (b[i] >= 0x7F && b[i] < 0xA0)))) return false;
    return true;
}

// Tables of the real-world corpus whose file keeps rows on pages the table
// has freed (found by reading its usage maps): TestData.mdb of linq2db.
bool KeepsRowsOnFreedPages(const std::filesystem::path& file, const std::string& table) {
    static const std::set<std::string> kTables{"InheritanceParent", "AllTypes", "TestMerge1", "TestMerge2"};
    return file.filename() == "linq2db__linq2db__TestData.mdb" && kTables.count(table) > 0;
}

}  // namespace

TEST(InspectAcceptance, LiveRowsOfEveryUserTableMatchMdbExport) {
    const auto files = jmtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!jmtest::HaveMdbTools()) GTEST_SKIP() << "mdbtools not installed";
    jmtest::TempDir dir;
    std::size_t tablesCompared = 0, rowsCompared = 0;
    std::set<std::string> skippedColumns;
    std::size_t undefinedBytes = 0;
    std::size_t rowsOnFreedPages = 0;

    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string jsonPath = (dir / "inspect.json").string();
        const auto result = RunCli({"--inspect", file.string(), "--json", jsonPath});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const JsonValue json = ReadJsonFile(jsonPath);
        const unsigned long long pageSize = json["version"].Int() == 3 ? 2048 : 4096;
        const auto& definitions = json["definitions"].items;
        auto definitionAt = [&](unsigned long long offset) -> const JsonValue* {
            for (const auto& d : definitions)
                if (d["offset"].UInt() == offset) return &d;
            return nullptr;
        };

        // The user tables, from the catalogue as inspect decodes it.
        const JsonValue* catalogue = definitionAt(2 * pageSize);
        ASSERT_NE(catalogue, nullptr);
        const auto positions = CatalogueColumns(*catalogue);
        ASSERT_TRUE(positions.has_value());
        std::vector<std::pair<std::string, unsigned long long>> userTables;
        for (const auto& row : (*catalogue)["rows"].items) {
            const std::string name = row.items.at(positions->name).text;
            const long long type = std::strtoll(row.items.at(positions->type).text.c_str(), nullptr, 10) & 0x7F;
            if (type != 1 || name.rfind("MSys", 0) == 0) continue;
            const auto id = static_cast<unsigned long long>(
                std::strtoll(row.items.at(positions->id).text.c_str(), nullptr, 10));
            userTables.emplace_back(name, (id & 0xFFFFFF) * pageSize);
        }

        // Every table mdbtools lists is among them (mdbtools also hides
        // tables whose catalogue flags mark them as the system's).
        const auto toolNames = jmtest::MdbToolsTableNames(file);
        ASSERT_TRUE(toolNames.has_value());
        std::set<std::string> ours;
        for (const auto& [name, offset] : userTables) ours.insert(name);
        for (const auto& name : *toolNames) EXPECT_TRUE(ours.count(name)) << name << " missing from the catalogue";

        for (const auto& [name, offset] : userTables) {
            SCOPED_TRACE(name);
            const JsonValue* definition = definitionAt(offset);
            ASSERT_NE(definition, nullptr) << "no definition found at " << offset;
            auto exported = jmtest::MdbToolsExport(file, name);
            ASSERT_TRUE(exported.has_value());

            // Our side: report texts brought to the raw form mdb-export prints.
            jmtest::TextTable mine;
            mine.name = name;
            const auto& columns = (*definition)["columns"].items;
            std::vector<bool> keep;
            for (const auto& column : columns) {
                const int type = static_cast<int>(column["type"].Int());
                // Types above decimal (16) are not in these Jet files.
                keep.push_back(type <= 16);
                if (type > 16) {
                    skippedColumns.insert(file.filename().string() + ":" + name + "." + column["name"].text);
                    continue;
                }
                mine.columns.push_back(column["name"].text);
                // Binary and OLE values are compared in their report form.
                mine.kinds.push_back(type == 9 || type == 11 ? jmtest::ValueKind::Text : jmtest::KindOfJetType(type));
            }
            for (const auto& row : (*definition)["rows"].items) {
                jmtest::Row cells;
                for (std::size_t i = 0; i < row.items.size(); ++i) {
                    if (!keep.at(i)) continue;
                    const std::string& text = row.items[i].text;
                    const jmtest::ValueKind kind = jmtest::KindOfJetType(static_cast<int>(columns[i]["type"].Int()));
                    jmtest::Cell cell;
                    if (kind == jmtest::ValueKind::Boolean) cell = text == "True" ? "1" : "0";
                    else if (text.empty()) cell = std::nullopt;
                    else if (kind == jmtest::ValueKind::DateTime) cell = ReportDateToIso(text).value_or(text);
                    else if (columns[i]["type"].Int() == 9) cell = BinaryAsMdbExportShowsIt(text);
                    else cell = text;
                    cells.push_back(cell);
                }
                mine.rows.push_back(cells);
            }

            // Their side, in our column order: binary as its report text, OLE
            // as "OLE Data"; columns of later types left out.
            jmtest::TextTable expected;
            expected.name = name;
            expected.columns = mine.columns;
            expected.kinds = mine.kinds;
            std::vector<std::size_t> from;  // exported column of each of ours
            std::vector<int> types;         // Jet type of each of ours
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (!keep[i]) continue;
                types.push_back(static_cast<int>(columns[i]["type"].Int()));
                std::size_t found = exported->columns.size();
                for (std::size_t c = 0; c < exported->columns.size(); ++c)
                    if (exported->columns[c] == columns[i]["name"].text) found = c;
                ASSERT_LT(found, exported->columns.size()) << "mdb-export has no column " << columns[i]["name"].text;
                from.push_back(found);
            }
            for (std::size_t c = 0; c < exported->columns.size(); ++c) {
                if (std::find(from.begin(), from.end(), c) == from.end()) {
                    EXPECT_EQ(exported->kinds[c], jmtest::ValueKind::Decimal)
                        << "column " << exported->columns[c] << " not decoded";
                }
            }
            for (const auto& row : exported->rows) {
                jmtest::Row cells;
                for (std::size_t k = 0; k < from.size(); ++k) {
                    jmtest::Cell cell = row.at(from[k]);
                    if (cell && types[k] == 9) cell = BinaryAsMdbExportShowsIt(BinaryReportText(*cell));
                    else if (cell && types[k] == 11) cell = "OLE Data";
                    cells.push_back(cell);
                }
                expected.rows.push_back(cells);
            }
            const jmtest::TextTable theirs = jmtest::Normalised(expected);
            const jmtest::TextTable read = jmtest::Normalised(mine);

            // Multiset comparison. mdb-export prints '?' for a Jet 3 text byte
            // the code page leaves undefined, which the engine keeps as a
            // control character: rows left over only by such characters pair
            // up and are counted apart.
            std::multiset<jmtest::Row> unmatched(theirs.rows.begin(), theirs.rows.end());
            std::vector<jmtest::Row> extra;
            for (const auto& row : read.rows) {
                auto it = unmatched.find(row);
                if (it != unmatched.end()) unmatched.erase(it);
                else extra.push_back(row);
            }
            const bool jet3 = json["version"].Int() == 3;
            for (auto e = extra.begin(); e != extra.end();) {
                auto pair = std::find_if(unmatched.begin(), unmatched.end(), [&](const jmtest::Row& t) {
                    for (std::size_t k = 0; k < t.size(); ++k) {
                        if (t[k] == (*e)[k]) continue;
                        const bool text = types[k] == 10 || types[k] == 12;
                        if (!jet3 || !text || !t[k] || !(*e)[k] || !QuestionMarksCover(*t[k], *(*e)[k])) return false;
                    }
                    return true;
                });
                if (pair == unmatched.end()) {
                    ++e;
                    continue;
                }
                unmatched.erase(pair);
                e = extra.erase(e);
                ++undefinedBytes;
            }
            // Rows on pages the table has freed (the page still names it as
            // owner, its usage map no longer lists the page) are listed by
            // inspect, which reads every page; mdbtools follows the map.
            if (KeepsRowsOnFreedPages(file, name)) {
                EXPECT_TRUE(unmatched.empty()) << jmtest::DiffRows(theirs, read);
                rowsOnFreedPages += extra.size();
            } else if (!unmatched.empty() || !extra.empty()) {
                EXPECT_EQ(jmtest::DiffRows(theirs, read), "");
            }
            ++tablesCompared;
            rowsCompared += expected.rows.size();
        }
    }
    std::cout << "[ inspect vs mdb-export ] " << files.size() << " databases, " << tablesCompared << " user tables, "
              << rowsCompared << " rows compared";
    if (!skippedColumns.empty()) std::cout << "; columns of later types left out: " << skippedColumns.size();
    if (undefinedBytes) std::cout << "; rows whose Jet 3 text holds a byte undefined in the code page: " << undefinedBytes;
    if (rowsOnFreedPages) std::cout << "; rows on freed pages: " << rowsOnFreedPages;
    std::cout << std::endl;
    EXPECT_GT(tablesCompared, 0u);
}
