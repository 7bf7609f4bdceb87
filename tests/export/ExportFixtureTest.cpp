// A small database written by our database layer with the names and values
// that break careless exports: quotes and SQL in names, a name SQLite keeps
// for itself, exact currency, dates before 1899, text with separators and
// line breaks, binary bytes, a relationship the rows keep and one they
// break, a query SQLite can run and one it cannot.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/export/ExportRun.h"
#include "tests/support/JsonValue.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using jm::Variant;
using jmtest::RunCommand;
using jmtest::ShellQuote;

// The name holds double quotes, a semicolon, SQL and a comment marker. The tests expect it
// unchanged as a SQLite table, and with its quotes turned into underscores as a CSV file name.
const std::u16string kOddTable = u"Odd \"name\"; DROP TABLE Parent; --";

jm::CDaoFieldInfo Field(const std::u16string& name, short type, long size = 0) {
    jm::CDaoFieldInfo f;
    f.m_strName = name;
    f.m_nType = type;
    f.m_lSize = size;
    // Zero-length values are allowed only for text and memo fields. Size defaults to 0 for the
    // memo and binary fields, which are given none.
    f.m_bAllowZeroLength = type == jm::dbText || type == jm::dbMemo;
    return f;
}

jm::CDaoIndexInfo PrimaryKey(const std::u16string& column) {
    jm::CDaoIndexInfo i;
    i.m_strName = u"PrimaryKey";
    i.m_fields.push_back({column, false});
    // The index is marked both primary and unique.
    i.m_bPrimary = i.m_bUnique = true;
    return i;
}

// Values are set by position. A row shorter than the table leaves the remaining fields unset, so
// {FromInt32(2)} fills only Id.
void AddRows(jm::CDaoDatabase& db, const std::u16string& table, const std::vector<std::vector<Variant>>& rows) {
    jm::CDaoRecordset rs(&db);
    rs.OpenTable(table);
    for (const auto& row : rows) {
        rs.AddNew();
        for (std::size_t c = 0; c < row.size(); ++c) rs.SetFieldValue(static_cast<int>(c), row[c]);
        rs.Update();
    }
    rs.Close();
}

void MakeTable(jm::CDaoDatabase& db, const std::u16string& name, const std::vector<jm::CDaoFieldInfo>& fields,
               bool primaryKeyOnFirst) {
    jm::CDaoTableDef def(&db);
    def.Create(name);
    for (const auto& f : fields) def.CreateField(f);
    // The key always goes on the first field in the list.
    if (primaryKeyOnFirst) def.CreateIndex(PrimaryKey(fields.front().m_strName));
    // The definition is appended only after all fields and the index are on it.
    def.Append();
}

fs::path MakeFixture(const fs::path& folder) {
    const fs::path path = folder / "fixture.mdb";
    jm::CDaoDatabase db;
    db.Create(jm::FromUtf8(path.string()), jm::dbLangGeneral, jm::dbVersion40);
    MakeTable(db, kOddTable,
              {Field(u"Id", jm::dbLong, 4), Field(u"Price", jm::dbCurrency, 8), Field(u"When", jm::dbDate, 8),
               Field(u"Ratio", jm::dbSingle, 4), Field(u"Flag", jm::dbBoolean, 1), Field(u"Note", jm::dbMemo),
               Field(u"Raw", jm::dbLongBinary), Field(u"Label", jm::dbText, 50), Field(u"a\"b", jm::dbText, 10)},
              true);
    // Currency -5 is expected back as -0.0005, so the value is counted in ten-thousandths. Date
    // -1.25 lies one day before 1899-12-30, plus a quarter day: 1899-12-29 06:00:00. Label is
    // null, and the second row sets only Id.
    AddRows(db, kOddTable,
            {{Variant::FromInt32(1), Variant::FromCurrency(-5), Variant::FromDate(-1.25), Variant::FromSingle(0.1f),
              Variant::FromBool(true), Variant::FromText(u"a,b \"q\"\r\nline"), Variant::FromBytes({0x00, 0xFF}),
              Variant(), Variant::FromText(u"x")},
             {Variant::FromInt32(2)}});
    // sqlite_stat1 is a name SQLite keeps for itself. The SQLite test expects it as _sqlite_stat1.
    MakeTable(db, u"sqlite_stat1", {Field(u"v", jm::dbLong, 4)}, false);
    AddRows(db, u"sqlite_stat1", {{Variant::FromInt32(7)}});
    MakeTable(db, u"Parent", {Field(u"Id", jm::dbLong, 4), Field(u"Name", jm::dbText, 20)}, true);
    // Parent's second row has a null Name, so the Names query finds only "Pat", and the Nz query
    // would have a null to default.
    AddRows(db, u"Parent", {{Variant::FromInt32(1), Variant::FromText(u"Pat")}, {Variant::FromInt32(2), Variant()}});
    for (const char16_t* child : {u"Child", u"Orphan"})
        MakeTable(db, child, {Field(u"Id", jm::dbLong, 4), Field(u"ParentId", jm::dbLong, 4)}, true);
    // Both Child rows point at a Parent that exists, so the cascading relationship can become a
    // SQLite foreign key.
    AddRows(db, u"Child", {{Variant::FromInt32(1), Variant::FromInt32(1)}, {Variant::FromInt32(2), Variant::FromInt32(2)}});
    db.CreateRelation(u"ParentChild", u"Parent", u"Child", jm::dbRelationDeleteCascade, {{u"Id", u"ParentId"}});
    // A repair can lose a parent row while its relationship stays: written
    // straight into the catalogue, as the database layer refuses it.
    AddRows(db, u"Orphan", {{Variant::FromInt32(1), Variant::FromInt32(99)}});
    {
        // The catalogue row names one column pair, Orphan.ParentId to Parent.Id, under the
        // relationship ParentOrphan.
        jm::CDaoRecordset rs(&db);
        rs.OpenTable(u"MSysRelationships");
        rs.AddNew();
        rs.SetFieldValue(u"ccolumn", Variant::FromInt32(1));
        rs.SetFieldValue(u"grbit", Variant::FromInt32(0));
        rs.SetFieldValue(u"icolumn", Variant::FromInt32(0));
        rs.SetFieldValue(u"szColumn", Variant::FromText(u"ParentId"));
        rs.SetFieldValue(u"szObject", Variant::FromText(u"Orphan"));
        rs.SetFieldValue(u"szReferencedColumn", Variant::FromText(u"Id"));
        rs.SetFieldValue(u"szReferencedObject", Variant::FromText(u"Parent"));
        rs.SetFieldValue(u"szRelationship", Variant::FromText(u"ParentOrphan"));
        rs.Update();
        rs.Close();
    }
    // Names uses DISTINCTROW, Like and "P*", yet the SQLite test expects it as a working view.
    // Defaulted calls Nz, which SQLite lacks, so the export keeps it in access_queries with a
    // note.
    for (const auto& [name, sql] : {std::pair{u"Names", u"SELECT DISTINCTROW [Name] FROM [Parent] WHERE [Name] Like \"P*\";"},
                                    std::pair{u"Defaulted", u"SELECT Nz([Name], 'none') AS N FROM [Parent];"}}) {
        jm::CDaoQueryDef query(&db);
        query.Create(name, sql);
        query.Append();
    }
    // The database is closed before any test reads the file.
    db.Close();
    return path;
}

// The rows of a statement, each cell as typeof:value.
std::vector<std::string> Query(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> rows;
    // A statement that fails to prepare yields its error message as the only entry. stmt stays
    // null, so the loop is skipped.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) rows.push_back(sqlite3_errmsg(db));
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const int type = sqlite3_column_type(stmt, c);  // before reading the value converts it
            // A blob is shown only by its size, as "blob2".
            const char* text = type == SQLITE_BLOB ? nullptr : reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            std::string value = type == SQLITE_BLOB
                                    ? "blob" + std::to_string(sqlite3_column_bytes(stmt, c))
                                    : text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)))
                                           : "NULL";
            // The names are indexed by SQLite's type codes: 1 integer, 2 float, 3 text, 4 blob, 5
            // null.
            const char* types[] = {"", "int", "real", "text", "blob", "null"};
            row += (c ? "|" : "") + std::string(types[type]) + ":" + value;
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Lists only the top level of the folder, as a set, so entry order does not matter.
std::set<std::string> FolderEntries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class ExportFixture : public ::testing::Test {
protected:
    // Each test gets a fresh database in its own temporary folder. A failure to write it ends
    // SetUp with a fatal failure, and gtest then skips the test body.
    void SetUp() override {
        try {
            database = MakeFixture(dir.path());
        } catch (const jm::CDaoException& e) {
            FAIL() << "the fixture cannot be written: " << jm::ToUtf8(e.Description());
        }
    }
    jmtest::TempDir dir;
    fs::path database;
};

TEST_F(ExportFixture, SqliteKeepsNamesValuesKeysAndQueries) {
    const fs::path out = dir / "out.sqlite";
    const jm::ExportSummary summary = jm::ExportAccessDatabase(database, jm::ExportFormat::Sqlite, out);
    // The five tables are the odd-named one, sqlite_stat1, Parent, Child and Orphan. Their rows
    // add up as 2 + 1 + 2 + 2 + 1 = 8.
    EXPECT_EQ(summary.tables, 5u);
    EXPECT_EQ(summary.rows, 8u);

    // The Names query appears as a view. Defaulted does not appear, and access_queries is added as
    // a table.
    EXPECT_EQ(Query(out, "SELECT name FROM sqlite_master WHERE type IN ('table','view') ORDER BY name"),
              (std::vector<std::string>{"text:Child", "text:Names", "text:Odd \"name\"; DROP TABLE Parent; --",
                                        "text:Orphan", "text:Parent", "text:_sqlite_stat1", "text:access_queries"}));
    // Price comes back as the text "-0.0005", keeping the exact decimal. The date comes back as
    // text. Flag reads 0, not null, in the second row, where it was never set.
    EXPECT_EQ(Query(out, "SELECT * FROM \"Odd \"\"name\"\"; DROP TABLE Parent; --\" ORDER BY Id"),
              (std::vector<std::string>{
                  "int:1|text:-0.0005|text:1899-12-29 06:00:00|real:0.1|int:1|text:a,b \"q\"\r\nline|blob:blob2|null:NULL|text:x",
                  "int:2|null:NULL|null:NULL|null:NULL|int:0|null:NULL|null:NULL|null:NULL|null:NULL"}));
    // hex() shows both blob bytes, the leading zero included.
    EXPECT_EQ(Query(out, "SELECT hex(Raw) FROM \"Odd \"\"name\"\"; DROP TABLE Parent; --\" WHERE Id = 1"),
              std::vector<std::string>{"text:00FF"});
    EXPECT_EQ(Query(out, "SELECT name, pk FROM pragma_table_info('Parent')"),
              (std::vector<std::string>{"text:Id|int:1", "text:Name|int:0"}));

    // The relationship the rows keep is a foreign key; the broken one is left out, with a note.
    EXPECT_EQ(Query(out, "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('Child')"),
              std::vector<std::string>{"text:Parent|text:ParentId|text:Id|text:CASCADE"});
    EXPECT_TRUE(Query(out, "SELECT * FROM pragma_foreign_key_list('Orphan')").empty());
    EXPECT_TRUE(Query(out, "PRAGMA foreign_key_check").empty());
    bool noted = false;
    // Only one note has to mention the dropped relationship by name.
    for (const auto& note : summary.notes) noted = noted || note.find("ParentOrphan") != std::string::npos;
    EXPECT_TRUE(noted);

    // The translated view runs in SQLite. The row with a null Name does not match, which leaves
    // "Pat".
    EXPECT_EQ(Query(out, "SELECT * FROM Names"), std::vector<std::string>{"text:Pat"});
    const auto kept = Query(out, "SELECT name, note FROM access_queries");
    ASSERT_EQ(kept.size(), 1u);
    // The note must start with the error SQLite gives for Nz.
    EXPECT_EQ(kept[0].rfind("text:Defaulted|text:SQLite: no such function: Nz", 0), 0u) << kept[0];
}

TEST_F(ExportFixture, CsvIsRfc4180WithASchema) {
    const fs::path out = dir / "out";
    jm::ExportAccessDatabase(database, jm::ExportFormat::Csv, out);
    std::ifstream schemaFile(out / "schema.json");
    std::stringstream schemaText;
    schemaText << schemaFile.rdbuf();
    const jmtest::JsonValue schema = jmtest::ParseJson(schemaText.str());
    // Tables are expected in the order the fixture creates them, which makes the first the
    // odd-named one and the fourth Child, whose relationship holds.
    const auto& odd = schema["tables"].items.at(0);
    EXPECT_EQ(odd["name"].text, jm::ToUtf8(kOddTable));
    // The quotes in the table name become underscores in the file name. The spaces, semicolon and
    // dashes stay.
    EXPECT_EQ(odd["file"].text, "Odd _name_; DROP TABLE Parent; --.csv");
    EXPECT_EQ(odd["columns"].items.at(1)["type"].text, "decimal");
    EXPECT_EQ(odd["columns"].items.at(1)["source_type"].text, "Currency");
    EXPECT_EQ(schema["tables"].items.at(3)["foreign_keys"].items.at(0)["references"].text, "Parent");
    EXPECT_EQ(schema["queries"].items.size(), 2u);

    // Binary mode keeps the CRLF line ends for the comparison.
    std::ifstream csv(out / odd["file"].text, std::ios::binary);
    std::stringstream text;
    text << csv.rdbuf();
    // The header doubles the quote in a"b. Note is quoted because it holds a comma, quotes and a
    // line break. The blob appears as lowercase hex and nulls as empty fields. Every record, the
    // last one included, ends in CRLF.
    EXPECT_EQ(text.str(),
              "Id,Price,When,Ratio,Flag,Note,Raw,Label,\"a\"\"b\"\r\n"
              "1,-0.0005,1899-12-29 06:00:00,0.1,1,\"a,b \"\"q\"\"\r\nline\",00ff,,x\r\n"
              "2,,,,0,,,,\r\n");
}

TEST_F(ExportFixture, AStoppedExportNamesTheTableAndLeavesNothing) {
    for (const auto format : {jm::ExportFormat::Sqlite, jm::ExportFormat::Csv}) {
        const fs::path out = dir / "out";
        // Returning false on reaching Child stops the export there, after earlier tables have been
        // written.
        auto stopAtChild = [](const jm::ExportProgress& p) { return p.table != u"Child"; };
        try {
            jm::ExportAccessDatabase(database, format, out, stopAtChild);
            ADD_FAILURE() << "the export went through";
        } catch (const jm::ExportError& e) {
            EXPECT_NE(std::string(e.what()).find("\"Child\""), std::string::npos) << e.what();
        }
        // Neither a partial SQLite file nor a CSV folder may remain. The same output path is
        // reused for both formats.
        EXPECT_EQ(FolderEntries(dir.path()), std::set<std::string>{"fixture.mdb"});
    }
}

TEST_F(ExportFixture, CommandLineExportsBesideOrInsteadOfTheRepair) {
    const std::string cli = std::string(JETMEND_CLI) + " " + ShellQuote(database.string()) + " -q ";
    // Without -o, the repair is written as fixture_fixed.mdb and the CSV folder is named after it.
    EXPECT_EQ(RunCommand(cli + "--export csv").exitCode, 0);
    EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"fixture.mdb", "fixture_fixed.mdb", "fixture_fixed_csv"}));
    EXPECT_TRUE(fs::is_regular_file(dir / "fixture_fixed_csv" / "schema.json"));

    const fs::path only = dir / "only.sqlite";
    // With --export-only and -o, only the SQLite file is added. No further repair appears, and the
    // earlier one is still listed.
    EXPECT_EQ(RunCommand(cli + "--export sqlite --export-only -o " + ShellQuote(only.string())).exitCode, 0);
    EXPECT_EQ(FolderEntries(dir.path()),
              (std::set<std::string>{"fixture.mdb", "fixture_fixed.mdb", "fixture_fixed_csv", "only.sqlite"}));
    EXPECT_EQ(Query(only, "SELECT count(*) FROM Parent"), std::vector<std::string>{"int:2"});

    // Each of these is refused with exit code 2: --export-only without --export, an unknown
    // format, and an output path that is the source database itself.
    for (const std::string& bad : {std::string("--export-only"), std::string("--export xml"),
                                   "--export sqlite --export-only -o " + ShellQuote(database.string())})
        EXPECT_EQ(RunCommand(cli + bad + " 2>/dev/null").exitCode, 2) << bad;
}

// A dBASE III table of five character fields A..E and three records.
fs::path MakeFiveFieldTable(const fs::path& folder) {
    constexpr std::uint8_t kFields = 5, kWidth = 4;
    // The header is 32 + 32 * 5 + 1 = 193 bytes, and each record is 1 + 5 * 4 = 21 bytes.
    constexpr std::uint16_t kHeader = 32 + 32 * kFields + 1, kRecord = 1 + kFields * kWidth;
    std::vector<unsigned char> bytes(kHeader, 0);
    bytes[0] = 0x03;
    bytes[4] = 3;
    // The header length is stored low byte first, so 193 gives 0xC1 then 0x00.
    bytes[8] = kHeader & 0xFF, bytes[9] = kHeader >> 8;
    bytes[10] = kRecord;
    // Each field descriptor takes 32 bytes from offset 32, with the name at +0, the type letter at
    // +11 and the width at +16.
    for (std::uint8_t f = 0; f < kFields; ++f) {
        bytes[32 + 32 * f] = static_cast<unsigned char>('A' + f);
        bytes[32 + 32 * f + 11] = 'C';
        bytes[32 + 32 * f + 16] = kWidth;
    }
    bytes[kHeader - 1] = 0x0D;
    // Each record starts with a space byte. Record r holds, in field f, the letter 'a' + f and the
    // digit r padded to four, so field C of record 1 is "c1  ".
    for (int r = 0; r < 3; ++r) {
        bytes.push_back(' ');
        for (std::uint8_t f = 0; f < kFields; ++f)
            for (char c : {char('a' + f), char('0' + r), ' ', ' '}) bytes.push_back(static_cast<unsigned char>(c));
    }
    bytes.push_back(0x1A);
    const fs::path table = folder / "wide.dbf";
    jmtest::WriteFileBytes(table, bytes);
    return table;
}

// A repair that splits its table keeps every part in the export, and an
// export in place of the repair leaves no part of the repair behind.
TEST(DbfSplitExport, EveryTableOfASplitRepairIsExported) {
    jmtest::TempDir dir;
    const fs::path source = MakeFiveFieldTable(dir.path());
    // --max-fields 2 splits the five fields into three tables: A and B, C and D, then E alone.
    const std::string cli = std::string(DBFMEND_CLI) + " " + ShellQuote(source.string()) + " -q --max-fields 2 ";
    ASSERT_EQ(RunCommand(cli + "--export sqlite").exitCode, 0);
    const fs::path beside = dir / "wide_fixed.sqlite";
    EXPECT_EQ(Query(beside, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"text:wide_fixed", "text:wide_fixed_2", "text:wide_fixed_3"}));
    // The cells come back without the padding spaces, "e0" rather than "e0  ".
    EXPECT_EQ(Query(beside, "SELECT * FROM wide_fixed_3"),
              (std::vector<std::string>{"text:e0", "text:e1", "text:e2"}));

    const fs::path only = dir / "only.sqlite";
    ASSERT_EQ(RunCommand(cli + "--export sqlite --export-only -o " + ShellQuote(only.string())).exitCode, 0);
    // With --export-only, the tables are named after the source stem "wide", not after the output
    // file.
    EXPECT_EQ(Query(only, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"text:wide", "text:wide_2", "text:wide_3"}));
    EXPECT_EQ(Query(only, "SELECT * FROM wide_2"),
              (std::vector<std::string>{"text:c0|text:d0", "text:c1|text:d1", "text:c2|text:d2"}));
    // The export-only run adds only only.sqlite. The three repaired parts from the first run
    // remain.
    std::set<std::string> expected{"wide.dbf", "only.sqlite", "wide_fixed.sqlite"};
    for (const char* part : {"wide_fixed.dbf", "wide_fixed_2.dbf", "wide_fixed_3.dbf"}) expected.insert(part);
    EXPECT_EQ(FolderEntries(dir.path()), expected);
}

}  // namespace
