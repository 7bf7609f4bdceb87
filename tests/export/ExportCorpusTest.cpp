// Every corpus database repaired by jetmend-cli with --export sqlite, and
// exported to CSV from the repaired file: the sqlite3 tool finds the export
// sound, and every table's rows (read back from SQLite and through Python's
// csv module) equal what mdbtools reads from the repaired database. The DBF
// corpus goes the same way through dbfmend-cli, compared with dbfread.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <filesystem>
#include <map>
#include <string>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/export/DbfTableReader.h"
#include "engine/export/ExportRun.h"
#include "engine/jet/DatabaseReader.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/JsonValue.h"
#include "tests/support/TestSupport.h"

using namespace jmtest;
namespace fs = std::filesystem;

namespace {

// Builds the test's parameter name from the corpus folder and file stem, turning every character
// that is not a letter or digit into an underscore, because gtest accepts only those in a name:
// "jet4/My-db.mdb" gives "jet4_My_db".
std::string Name(const fs::path& file) {
    std::string name = file.parent_path().filename().string() + "_" + file.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// A SQLite table's rows as text cells: integers and reals as numbers,
// blobs as hex, so that the common normalisation applies.
TextTable SqliteTable(const fs::path& file, const std::string& table) {
    TextTable out;
    out.name = table;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // SQLite quotes an identifier in double quotes and doubles any quote inside it, so a table a"b
    // becomes "a""b". The closing quote is added when the SELECT is built below.
    std::string quoted = "\"";
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    sqlite3_stmt* stmt = nullptr;
    // When the statement cannot be prepared, the table comes back with its name but no columns or
    // rows, and the row comparison then reports the difference.
    if (sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted + "\"").c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        // Column names are taken from the statement itself, so their order is the one SELECT *
        // returns.
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) out.columns.push_back(sqlite3_column_name(stmt, c));
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Row row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // Forty bytes hold a %.17g double as well as the two hex digits of one blob byte.
                char number[40];
                switch (sqlite3_column_type(stmt, c)) {
                    case SQLITE_NULL: row.emplace_back(std::nullopt); break;
                    case SQLITE_INTEGER:
                        row.emplace_back(std::to_string(sqlite3_column_int64(stmt, c)));
                        break;
                    case SQLITE_FLOAT:
                        // Seventeen significant digits are enough for a double to read back
                        // unchanged. For example, a single 0.1 widened to double prints as
                        // 0.10000000149011612.
                        std::snprintf(number, sizeof number, "%.17g", sqlite3_column_double(stmt, c));
                        row.emplace_back(number);
                        break;
                    case SQLITE_BLOB: {
                        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
                        std::string hex;
                        // Each byte becomes two lowercase hex digits, so the bytes 00 FF give
                        // "00ff".
                        for (int i = 0; i < sqlite3_column_bytes(stmt, c); ++i) {
                            std::snprintf(number, sizeof number, "%02x", bytes[i]);
                            hex += number;
                        }
                        row.emplace_back(hex);
                        break;
                    }
                    // This branch takes text. Its length comes from sqlite3_column_bytes, read
                    // after the text, so a cell holding a zero byte is not cut short.
                    default:
                        row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                     static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
                }
            }
            out.rows.push_back(std::move(row));
        }
    }
    // The handle is finalised and closed even when preparing failed. Finalising a null statement
    // does nothing, and an open that fails still leaves a handle to close.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// Asks the sqlite3 command-line tool, not the library, for the table names, one per output line.
// access_queries is excluded because it holds the export's queries and is not one of the
// database's tables.
std::vector<std::string> SqliteTableNames(const fs::path& file) {
    auto result = RunCommand("sqlite3 -bail " + ShellQuote(file.string()) +
                             " \"SELECT name FROM sqlite_master WHERE type='table' AND name <> 'access_queries'\"");
    std::vector<std::string> names;
    std::size_t start = 0;
    // Only text ending in a newline becomes a name. The tool ends each row with one, so every name
    // is caught.
    for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
        names.push_back(result.out.substr(start, end - start));
    return names;
}

// Debian's python3-dbfread lives with the system interpreter, which another
// python3 earlier on the PATH may hide.
const std::string& Python() {
    // The static is set once, on first use. /usr/bin/python3 is tried before the PATH one. If
    // neither can import dbfread, plain "python3" is still returned, because the CSV reader below
    // runs under the same interpreter and does not need dbfread.
    static const std::string python = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"})
            if (RunCommand(std::string(candidate) + " -c 'import dbfread' 2>/dev/null").exitCode == 0)
                return std::string(candidate);
        return std::string("python3");
    }();
    return python;
}

// Runs the CSV reading script on the export folder. It expects JSON of the form
// {"tables":[{"name","columns","rows"}]} and returns one entry per table name, with a later table
// of the same name replacing an earlier one.
std::map<std::string, TextTable> CsvTables(const fs::path& folder) {
    std::map<std::string, TextTable> tables;
    auto result = RunCommand(Python() + " " + ShellQuote(CSV_READ_SCRIPT) + " " + ShellQuote(folder.string()));
    // A failed script gives an empty map, so the table-count check in the test fails instead of
    // parsing broken output.
    if (result.exitCode != 0) return tables;
    const JsonValue json = ParseJson(result.out);
    for (const auto& t : json["tables"].items) {
        TextTable table;
        table.name = t["name"].text;
        for (const auto& c : t["columns"].items) table.columns.push_back(c.text);
        for (const auto& r : t["rows"].items) {
            Row row;
            // The csv module reads a null and an empty text alike.
            for (const auto& cell : r.items) row.emplace_back(cell.text.empty() ? Cell() : Cell(cell.text));
            table.rows.push_back(std::move(row));
        }
        tables[table.name] = std::move(table);
    }
    return tables;
}

// A date "YYYY-MM-DD hh:mm:ss.fff" to the nearest whole second, as mdb-export
// prints it.
std::string DateToNearestSecond(const std::string& cell) {
    // Only the first 19 characters, "YYYY-MM-DD hh:mm:ss", are parsed. The zeroed tm leaves the
    // other fields at zero.
    std::tm parts{};
    std::istringstream in(cell.substr(0, 19));
    in >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
    // Text that is not a date of this shape loses its fraction and is kept otherwise.
    if (in.fail()) return cell.substr(0, 19);
    // Half a second exactly is left as it is: the stored day fraction behind
    // ".500" may lie on either side of it.
    const std::string fraction = (cell.size() > 20 ? cell.substr(20) : "") + "000";
    const bool roundUp = std::stoi(fraction.substr(0, 3)) > 500;
    // timegm treats the parts as UTC, so no time zone or daylight shift enters. Adding the second
    // lets the carry run through: 23:59:59.900 becomes 00:00:00 of the next day.
    const std::time_t seconds = timegm(&parts) + (roundUp ? 1 : 0);
    std::tm rounded{};
    gmtime_r(&seconds, &rounded);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &rounded);
    return text;
}

// What mdb-export cannot show, brought to the same on our side: a Binary
// (not OLE) value ends at its first zero byte (null when that is the first),
// a date shows to the nearest second, an extended date/time is null, and a
// character outside the Basic Multilingual Plane shows as "??".
void MaskLikeMdbExport(TextTable& table, const jm::CTableDesc& def) {
    // Each column's type is found by matching its UTF-8 name against the table definition, and the
    // last match wins. A column with no match keeps type 0 and is left untouched.
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        int type = 0;
        for (const auto& field : def.m_columns)
            if (jm::ToUtf8(field->m_name) == table.columns[c]) type = field->m_type;
        for (auto& row : table.rows) {
            // Null cells and rows too short to reach this column are skipped.
            if (c >= row.size() || !row[c]) continue;
            std::string& cell = *row[c];
            if (type == jm::dbBinary) {
                // Only pairs starting at even offsets are read, so a zero byte is found on a byte
                // boundary and never across two bytes. "41004200" is cut to "41".
                for (std::size_t at = 0; at + 1 < cell.size(); at += 2)
                    if (cell[at] == '0' && cell[at + 1] == '0') {
                        cell.resize(at);
                        break;
                    }
                // When the first byte is zero, nothing is left and the cell becomes null.
                if (cell.empty()) row[c].reset();
            } else if (type == jm::dbDate && cell.size() > 19 && cell[19] == '.') {
                cell = DateToNearestSecond(cell);
            } else if (type == jm::dbExtendedDateTime) {
                row[c].reset();
            } else if (type == jm::dbText || type == jm::dbMemo) {
                std::string shown;
                for (std::size_t at = 0; at < cell.size(); ++at) {
                    // A four-byte UTF-8 sequence is one character past U+FFFF.
                    if ((static_cast<unsigned char>(cell[at]) & 0xF8) == 0xF0 && at + 3 < cell.size()) {
                        shown += "??";
                        at += 3;
                    } else {
                        shown += cell[at];
                    }
                }
                cell = std::move(shown);
            }
        }
    }
}

// Calculated columns out of both tables: mdb-export prints the stored
// result with the wrapper Access keeps around it, which an export unwraps.
void DropCalculatedColumns(TextTable& table, const jm::CTableDesc& def) {
    // Walks from the last column to the first, so erasing a column does not shift the indexes
    // still to be visited. kinds is kept in step with columns when it has an entry there.
    for (std::size_t c = table.columns.size(); c-- > 0;) {
        bool calculated = false;
        for (const auto& field : def.m_columns)
            if (jm::ToUtf8(field->m_name) == table.columns[c]) calculated = field->m_calculated != 0;
        if (!calculated) continue;
        table.columns.erase(table.columns.begin() + static_cast<std::ptrdiff_t>(c));
        if (c < table.kinds.size()) table.kinds.erase(table.kinds.begin() + static_cast<std::ptrdiff_t>(c));
        for (auto& row : table.rows)
            if (c < row.size()) row.erase(row.begin() + static_cast<std::ptrdiff_t>(c));
    }
}

// Each test instance receives one corpus database path.
class AccessExport : public ::testing::TestWithParam<fs::path> {};

TEST_P(AccessExport, SqliteAndCsvHoldWhatMdbtoolsReadsFromTheRepairedDatabase) {
    if (!HaveMdbTools()) GTEST_SKIP() << "mdbtools not installed";
    if (RunCommand("sqlite3 -version >/dev/null 2>&1").exitCode != 0) GTEST_SKIP() << "sqlite3 not installed";
    const fs::path source = GetParam();
    TempDir dir;
    // An Access 2007 and later source is repaired into its own format.
    const fs::path repaired = dir / (source.extension() == ".accdb" ? "repaired.accdb" : "repaired.mdb");
    // The log goes to /dev/null and stderr is discarded. Only stdout and the exit code are
    // inspected.
    const auto run = RunCommand(std::string(JETMEND_CLI) + " " + ShellQuote(source.string()) + " -o " +
                                ShellQuote(repaired.string()) + " --relations --export sqlite --log /dev/null 2>/dev/null");
    // Only the program's own word skips: a crash under the sanitizers also exits 1.
    if (run.exitCode == 1 && run.out.find("Nothing could be recovered") != std::string::npos)
        GTEST_SKIP() << "nothing recovered";
    ASSERT_EQ(run.exitCode, 0);
    // The SQLite export is expected beside the repair, named after the repaired file's stem.
    const fs::path sqlite = dir / "repaired.sqlite";
    ASSERT_TRUE(fs::is_regular_file(sqlite));

    // integrity_check prints "ok" on a sound file, and foreign_key_check prints nothing when no
    // row breaks a key. The whole output must therefore be exactly "ok\n".
    const auto pragmas = RunCommand("sqlite3 -bail " + ShellQuote(sqlite.string()) +
                                    " 'PRAGMA integrity_check' 'PRAGMA foreign_key_check'");
    EXPECT_EQ(pragmas.exitCode, 0);
    EXPECT_EQ(pragmas.out, "ok\n");

    const fs::path csv = dir / "repaired_csv";
    // The CSV export is made through the library from the repaired file, not by the command line.
    ASSERT_NO_THROW(jm::ExportAccessDatabase(repaired, jm::ExportFormat::Csv, csv));
    auto csvTables = CsvTables(csv);

    // Both name lists are sorted before comparing, because the two tools need not list tables in
    // the same order. The CSV side is checked only by count here and by name lookup below.
    const auto names = MdbToolsTableNames(repaired);
    ASSERT_TRUE(names);
    auto sqliteNames = SqliteTableNames(sqlite);
    std::vector<std::string> expectedNames = *names;
    std::sort(expectedNames.begin(), expectedNames.end());
    std::sort(sqliteNames.begin(), sqliteNames.end());
    EXPECT_EQ(sqliteNames, expectedNames);
    EXPECT_EQ(csvTables.size(), names->size());

    // The repaired database's own table definitions supply the column types and the calculated
    // flags used on both sides.
    const jm::DatabaseReader reader(jm::FromUtf8(repaired.string()));
    for (const auto& name : *names) {
        SCOPED_TRACE(name);
        auto raw = MdbToolsExport(repaired, name);
        ASSERT_TRUE(raw);
        const jm::CTableDesc def = reader.TableDef(jm::FromUtf8(name));
        // Calculated columns are dropped from the mdbtools read before it is normalised. The
        // SQLite and CSV reads then go through the same three steps, so one reference serves both.
        DropCalculatedColumns(*raw, def);
        const TextTable theirs = Normalised(*raw);
        TextTable ours = SqliteTable(sqlite, name);
        DropCalculatedColumns(ours, def);
        AdoptKinds(ours, *raw);
        MaskLikeMdbExport(ours, def);
        EXPECT_EQ(DiffRows(theirs, Normalised(ours)), "") << "SQLite";
        auto fromCsv = csvTables.find(name);
        // A table missing from the CSV export stops this instance, since its rows cannot be
        // compared.
        ASSERT_NE(fromCsv, csvTables.end());
        DropCalculatedColumns(fromCsv->second, def);
        AdoptKinds(fromCsv->second, *raw);
        MaskLikeMdbExport(fromCsv->second, def);
        EXPECT_EQ(DiffRows(theirs, Normalised(fromCsv->second)), "") << "CSV";
    }
}

// Only the jet3, jet4 and wild folders of the main corpus are taken, along with every file of the
// ACE corpus.
std::vector<fs::path> AccessCorpus() {
    std::vector<fs::path> files;
    for (const auto& file : CorpusFiles()) {
        const std::string folder = file.parent_path().filename().string();
        if (folder == "jet3" || folder == "jet4" || folder == "wild") files.push_back(file);
    }
    for (const auto& file : AceCorpusFiles()) files.push_back(file);
    return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, AccessExport, ::testing::ValuesIn(AccessCorpus()),
                         [](const auto& info) { return Name(info.param); });
// Lets an empty corpus pass without gtest reporting the suite as never instantiated.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AccessExport);

class DbfExport : public ::testing::TestWithParam<fs::path> {};

TEST_P(DbfExport, SqliteAndCsvHoldWhatDbfreadReadsFromTheRepairedTable) {
    // The check uses the interpreter Python() chose, the same one that runs the comparison script.
    if (RunCommand(Python() + " -c 'import dbfread' 2>/dev/null").exitCode != 0) GTEST_SKIP() << "dbfread not installed";
    TempDir dir;
    // The repaired table keeps the source's extension exactly, whatever its case.
    const fs::path repaired = dir / ("repaired" + GetParam().extension().string());
    const auto run = RunCommand(std::string(DBFMEND_CLI) + " " + ShellQuote(GetParam().string()) + " -o " +
                                ShellQuote(repaired.string()) + " --export sqlite --log /dev/null 2>/dev/null");
    // The same skip rule as for Access: only the program's own message counts, not exit code 1
    // alone.
    if (run.exitCode == 1 && run.out.find("Nothing could be recovered") != std::string::npos)
        GTEST_SKIP() << "nothing recovered";
    ASSERT_EQ(run.exitCode, 0);
    const fs::path sqlite = dir / "repaired.sqlite";
    ASSERT_TRUE(fs::is_regular_file(sqlite));
    const fs::path csv = dir / "repaired_csv";
    ASSERT_NO_THROW(jm::ExportDbfTable(repaired, jm::ExportFormat::Csv, csv));
    // The repaired table's code page is passed on as a Python codec name, so 1252 becomes
    // "cp1252".
    const unsigned codePage = jm::DbfTableReader(repaired).CodePage();
    const auto compare = RunCommand(Python() + " " + ShellQuote(DBF_COMPARE_SCRIPT) + " " + ShellQuote(repaired.string()) +
                                    " " + ShellQuote(sqlite.string()) + " " + ShellQuote(csv.string()) + " cp" +
                                    std::to_string(codePage));
    EXPECT_EQ(compare.exitCode, 0);
    // The script must exit 0 and print nothing but a single newline.
    EXPECT_EQ(compare.out, "\n");
}

std::vector<fs::path> DbfCorpus() {
    std::vector<fs::path> files;
    const auto dir = CorpusDir();
    // A missing corpus or dbf folder yields no cases, which the allowance below accepts.
    if (!dir || !fs::is_directory(*dir / "dbf")) return files;
    for (const auto& entry : fs::directory_iterator(*dir / "dbf")) {
        std::string ext = entry.path().extension().string();
        // The extension is lowercased, so ".DBF" files are included too.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".dbf") files.push_back(entry.path());
    }
    // directory_iterator gives no fixed order, so sorting keeps the test names and their order
    // stable between runs.
    std::sort(files.begin(), files.end());
    return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, DbfExport, ::testing::ValuesIn(DbfCorpus()),
                         [](const auto& info) { return Name(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DbfExport);

}  // namespace
