// Access 2007+ (.accdb) files repaired whole: by default into an .accdb that
// both independent readers open with every table and value of the original,
// and on request into a Jet 4 .mdb that still holds every value.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "engine/core/Options.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "tests/output/OutputTestSupport.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

using namespace jmtest;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> AceFiles() { return AceCorpusFiles(); }

struct Repaired {
    int result = 0;
    std::vector<std::u16string> log, errors;
};

Repaired Repair(const fs::path& source, const fs::path& output, std::uint16_t format) {
    RecordingRepairer repairer;
    std::uint8_t record[jm::kOptionsRecordSize];
    // Deleted rows stay out: the originals are compared as mdbtools shows them.
    jm::COptions::StoreRecord(record, false, false, true, false, false, true, format);
    Repaired run;
    run.result = repairer.Repair(record, jm::FromUtf8(source.string()), jm::FromUtf8(output.string()));
    run.log = repairer.Texts(jm::kMsgLogLine);
    run.errors = repairer.Texts(jm::kMsgErrorText);
    return run;
}

// Rows of every user table of the original as mdbtools shows them, among
// them MSysCompactError, which Access leaves behind after a compaction and
// shows as a user table.
std::map<std::string, TextTable> OriginalTables(const fs::path& file) {
    std::map<std::string, TextTable> tables;
    const auto names = MdbToolsTableNames(file);
    if (!names) return tables;
    for (const auto& name : *names)
        if (auto table = MdbToolsExport(file, name)) tables[name] = Normalised(*table);
    return tables;
}

// Names of the columns the independent readers cannot show, in the
// definitions that fit their first page: calculated columns (extra flags
// 0xC0; neither reader unwraps the stored result) and the opaque types 70
// and 71 (shown empty; the repair keeps their bytes), and for mdbtools also
// the extended date/time (type 20), which mdb-reader shows. They are left
// out of the comparison with that reader; the row decoder's tests check them.
// An .accdb output keeps calculated columns with their wrapped results, so
// the readers show them as they show the original's; only those whose
// results are long values (text of stored length 0) stay out, since the
// readers show the long value's reference, which names its page.
struct HiddenColumns {
    std::set<std::string> fromBoth, fromMdbTools;
};
HiddenColumns ColumnsReadersCannotShow(const fs::path& file, bool calculatedKept) {
    HiddenColumns hidden;
    const auto bytes = ReadFileBytes(file);
    constexpr std::size_t ps = 4096;
    auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(bytes[at] | (bytes[at + 1] << 8)); };
    for (std::size_t page = 0; page + ps <= bytes.size(); page += ps) {
        if (bytes[page] != 2 || bytes[page + 1] != 1) continue;
        const std::size_t columns = u16(page + 45), indexes = u16(page + 51);
        std::size_t block = page + 63 + 12 * indexes, name = block + 25 * columns;
        std::vector<int> kind;  // 0 shown, 1 hidden from both, 2 from mdbtools
        for (std::size_t c = 0; c < columns && name < page + ps; ++c, block += 25) {
            const bool calculated = (bytes[block + 16] & 0xC0) == 0xC0;
            const bool longResults = bytes[block] == 10 && u16(block + 23) == 0;
            const bool both = (calculated && (!calculatedKept || longResults)) || bytes[block] == 70 || bytes[block] == 71;
            kind.push_back(both ? 1 : bytes[block] == 20 ? 2 : 0);
        }
        for (std::size_t c = 0; c < kind.size(); ++c) {
            if (name + 2 > page + ps) break;
            const std::size_t length = u16(name);
            if (name + 2 + length > page + ps) break;
            std::u16string text;
            for (std::size_t i = 0; i + 1 < length; i += 2) text.push_back(static_cast<char16_t>(u16(name + 2 + i)));
            if (kind[c] == 1) hidden.fromBoth.insert(jm::ToUtf8(text));
            if (kind[c] == 2) hidden.fromMdbTools.insert(jm::ToUtf8(text));
            name += 2 + length;
        }
    }
    return hidden;
}

void DropColumns(TextTable& table, const std::set<std::string>& names) {
    for (std::size_t c = table.columns.size(); c-- > 0;) {
        if (!names.count(table.columns[c])) continue;
        table.columns.erase(table.columns.begin() + static_cast<long>(c));
        table.kinds.erase(table.kinds.begin() + static_cast<long>(c));
        for (auto& row : table.rows)
            if (c < row.size()) row.erase(row.begin() + static_cast<long>(c));
    }
}

bool Ready() { return !AceFiles().empty() && HaveMdbTools() && HaveMdbReader(); }

std::string HeaderName(const fs::path& file) {
    const auto bytes = ReadFileBytes(file);
    if (bytes.size() < 0x20) return {};
    return std::string(bytes.begin() + 4, bytes.begin() + 19) + " " + std::to_string(bytes[0x14]);
}

// Compares the output's tables with the original's: every original table by
// its name, each with the same rows; returns the number of rows exact.
std::size_t CompareTables(const fs::path& original, const fs::path& output, bool sameTypes, std::size_t& total) {
    std::size_t exact = 0;
    const HiddenColumns hidden = ColumnsReadersCannotShow(original, sameTypes);
    for (auto& [name, expected] : OriginalTables(original)) {
        DropColumns(expected, hidden.fromBoth);
        DropColumns(expected, hidden.fromMdbTools);
        SCOPED_TRACE(original.filename().string() + ": " + name);
        total += expected.rows.size();
        auto raw = MdbToolsExport(output, name);
        if (!raw) {
            ADD_FAILURE() << "table missing from the output";
            continue;
        }
        // A changed type (Jet 4 output) is compared in the original's kinds.
        if (!sameTypes) AdoptKinds(*raw, expected);
        TextTable actual = Normalised(*raw);
        DropColumns(actual, hidden.fromBoth);
        DropColumns(actual, hidden.fromMdbTools);
        const std::string diff = DiffRows(expected, actual);
        EXPECT_EQ(diff, "");
        if (diff.empty()) exact += expected.rows.size();
    }
    return exact;
}

std::vector<std::string> ComplexNotShown(const MdbReaderDatabase& database, const std::string& table) {
    const auto found = database.complexNotShown.find(table);
    return found == database.complexNotShown.end() ? std::vector<std::string>{} : found->second;
}

TEST(AceCorpus, DefaultRepairWritesAnAccdbWithEveryTableAndValue) {
    if (!Ready()) GTEST_SKIP() << "ACE corpus, mdbtools or mdb-reader missing";
    TempDir dir;
    std::size_t exact = 0, total = 0;
    for (const auto& source : AceFiles()) {
        SCOPED_TRACE(source.filename().string());
        const fs::path output = dir / (source.stem().string() + "_fixed.accdb");
        const Repaired run = Repair(source, output, jm::kOutputFormatAuto);
        ASSERT_EQ(run.result, 1) << (run.errors.empty() ? "" : jm::ToUtf8(run.errors.front()));
        EXPECT_EQ(HeaderName(output), HeaderName(source));
        EXPECT_NE(std::find_if(run.log.begin(), run.log.end(),
                               [](const std::u16string& line) { return line.find(u"Source database: ACE") == 0; }),
                  run.log.end());
        const auto ours = MdbReaderRead(output);
        ASSERT_TRUE(ours) << "mdb-reader cannot read the output";
        exact += CompareTables(source, output, true, total);
        // What mdb-reader shows of the original comes back the same:
        // extended dates, large numbers, decimals, attachments (file name,
        // type and data). It decodes no other complex column, in Access's
        // files neither; those are compared below through their flat
        // tables. It reads no table of an original with types it does not
        // know (unsupportedFieldsTest).
        const auto theirs = MdbReaderRead(source);
        if (!theirs) continue;
        const HiddenColumns hidden = ColumnsReadersCannotShow(source, true);
        const auto userTables = MdbToolsTableNames(source);
        ASSERT_TRUE(userTables);
        for (const auto& table : theirs->tables) {
            if (std::find(userTables->begin(), userTables->end(), table.name) == userTables->end()) continue;
            SCOPED_TRACE("mdb-reader: " + table.name);
            auto found = std::find_if(ours->tables.begin(), ours->tables.end(),
                                      [&](const TextTable& t) { return t.name == table.name; });
            ASSERT_NE(found, ours->tables.end());
            const auto original = ComplexNotShown(*theirs, table.name);
            const std::set<std::string> notShown(original.begin(), original.end());
            for (const auto& column : ComplexNotShown(*ours, table.name))
                EXPECT_TRUE(notShown.count(column)) << column << ": shown in the original, not in the output";
            TextTable expected = Normalised(table), actual = Normalised(*found);
            for (auto* t : {&expected, &actual}) {
                DropColumns(*t, hidden.fromBoth);
                DropColumns(*t, notShown);
            }
            EXPECT_EQ(DiffRows(expected, actual), "");
        }
    }
    std::cout << "[ ace corpus, .accdb output ] rows exact through mdbtools: " << exact << " of " << total << "\n";
}

// One column of a system table read through mdb-reader, by row.
std::vector<std::string> SystemColumn(const TextTable& table, const std::string& column) {
    std::vector<std::string> values;
    const auto at = std::find(table.columns.begin(), table.columns.end(), column) - table.columns.begin();
    for (const auto& row : table.rows)
        values.push_back(static_cast<std::size_t>(at) < row.size() ? row[at].value_or("") : "");
    return values;
}

// The values of a complex column as "key:value[:value..]" through
// mdb-reader: its flat table found as readers find it (the row of
// MSysComplexColumns naming the column and its table, the flat table's id in
// MSysObjects), then the key column "_<column>" and the value columns
// ("Value" by default). Empty when the link is not found.
std::multiset<std::string> MultiValues(const fs::path& file, const std::string& table, const std::string& column,
                                       const std::vector<std::string>& valueColumns = {"Value"}) {
    std::multiset<std::string> values;
    const auto links = MdbReaderRead(file, "MSysComplexColumns");
    const auto objects = MdbReaderRead(file, "MSysObjects");
    if (!links || !objects || links->tables.empty() || objects->tables.empty()) return values;
    std::map<std::string, std::string> nameOfId;
    const auto ids = SystemColumn(objects->tables[0], "Id"), names = SystemColumn(objects->tables[0], "Name");
    for (std::size_t i = 0; i < ids.size(); ++i) nameOfId[ids[i]] = names[i];
    const TextTable& l = links->tables[0];
    const auto columns = SystemColumn(l, "ColumnName"), tables = SystemColumn(l, "ConceptualTableID"),
               flats = SystemColumn(l, "FlatTableID");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] != column || nameOfId[tables[i]] != table) continue;
        const auto flat = MdbReaderRead(file, nameOfId[flats[i]]);
        if (!flat || flat->tables.empty()) return values;
        const auto keys = SystemColumn(flat->tables[0], "_" + column);
        std::vector<std::vector<std::string>> items;
        for (const auto& name : valueColumns) items.push_back(SystemColumn(flat->tables[0], name));
        for (std::size_t k = 0; k < keys.size(); ++k) {
            std::string value = keys[k];
            for (const auto& item : items) value += ":" + item[k];
            values.insert(value);
        }
    }
    return values;
}

// The flat table of a version history through mdbtools: Access names it
// "f_" + 32 digits + "_VersionHistory_..." cut to 64 characters.
std::optional<TextTable> HistoryRows(const fs::path& file) {
    const auto all = MdbToolsTableNames(file, true);
    if (!all) return std::nullopt;
    for (const auto& name : *all)
        if (name.rfind("f_", 0) == 0 && name.size() == 64 && name.find("_VersionHistory_") == 34)
            if (auto rows = MdbToolsExport(file, name)) return Normalised(*rows);
    return std::nullopt;
}

// Attachment, multi-value and version-history columns of an .accdb come back
// as complex columns of the output, their values in flat tables of their
// own: mdb-reader sees the same columns as complex, the same attachments
// (compared above) and, through the flat tables, the same values per row key
// (the keys compared above through mdbtools). The history's memo is
// append-only again, and no child table stands in for any of them.
TEST(AceCorpus, ComplexColumnsStayComplexWithTheirValues) {
    if (!Ready()) GTEST_SKIP() << "ACE corpus, mdbtools or mdb-reader missing";
    TempDir dir;
    int compared = 0;
    for (const auto& source : AceFiles()) {
        if (source.filename().string().rfind("complexDataTest", 0) != 0) continue;
        SCOPED_TRACE(source.filename().string());
        const fs::path output = dir / (source.stem().string() + "_fixed.accdb");
        const Repaired run = Repair(source, output, jm::kOutputFormatAuto);
        ASSERT_EQ(run.result, 1);
        const auto read = MdbReaderRead(output, "Table1");
        ASSERT_TRUE(read && read->tables.size() == 1);
        const TextTable& table = read->tables[0];
        // Complex to mdb-reader: the attachments decode, the multi-value
        // column is one it does not decode.
        const auto attachments = SystemColumn(table, "attach-data");
        EXPECT_EQ(std::count_if(attachments.begin(), attachments.end(),
                                [](const std::string& cell) { return cell.rfind("[{\"name\":", 0) == 0; }),
                  2);
        const std::string history = "VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880";
        EXPECT_EQ(read->complexNotShown.at("Table1"), (std::vector<std::string>{history, "multi-value-data"}));
        const auto expected = MultiValues(source, "Table1", "multi-value-data");
        EXPECT_EQ(expected.size(), 6u);
        EXPECT_EQ(MultiValues(output, "Table1", "multi-value-data"), expected);
        const std::vector<std::string> texts{"append-memo-data", "Modified_F9B5E312-4155-4c59-9AAE-391C1B295827"};
        const auto versions = MultiValues(source, "Table1", history, texts);
        EXPECT_EQ(versions.size(), 5u);
        EXPECT_EQ(MultiValues(output, "Table1", history, texts), versions);
        const auto theirs = HistoryRows(source), ours = HistoryRows(output);
        ASSERT_TRUE(theirs && ours);
        EXPECT_EQ(ours->columns, theirs->columns);
        EXPECT_EQ(DiffRows(*theirs, *ours), "");
        EXPECT_EQ(MdbToolsTableNames(output), MdbToolsTableNames(source));
        const auto properties = RunCommand("mdb-prop " + ShellQuote(output.string()) + " Table1");
        ASSERT_EQ(properties.exitCode, 0);
        const std::size_t memoAt = properties.out.find("name: append-memo-data");
        ASSERT_NE(memoAt, std::string::npos) << properties.out;
        const std::size_t nextAt = properties.out.find("name: ", memoAt + 1);
        EXPECT_LT(properties.out.find("AppendOnly: yes", memoAt), nextAt) << properties.out;
        EXPECT_EQ(std::find_if(run.log.begin(), run.log.end(),
                               [](const std::u16string& line) { return line.find(u"values are in table") != std::u16string::npos; }),
                  run.log.end());
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no complexDataTest file in the ACE corpus";
}

// A version history keeping two append-only memos (a file of our writer):
// the .accdb output keeps it with both memos append-only and every earlier
// text under its memo's name; a Jet 4 output gives it a child table.
TEST(AceCorpus, VersionHistoryOfTwoMemosKeepsBothMemos) {
    if (!HaveMdbTools() || !HaveMdbReader()) GTEST_SKIP() << "mdbtools or mdb-reader missing";
    TempDir dir;
    const fs::path source = dir / "history.accdb";
    const std::u16string history = u"VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880";
    {
        jm::CDaoDatabase db;
        db.Create(jm::FromUtf8(source.string()), jm::dbLangGeneral, jm::dbVersion120);
        jm::CDaoTableDef def(&db);
        def.Create(u"Notes");
        for (const auto& [name, type, appendOnly] : std::vector<std::tuple<std::u16string, short, bool>>{
                 {u"Id", jm::dbLong, false}, {history, jm::dbVersionHistory, false}, {u"Plan", jm::dbMemo, true},
                 {u"Plain", jm::dbMemo, false}, {u"Review", jm::dbMemo, true}}) {
            jm::CDaoFieldInfo f;
            f.m_strName = name;
            f.m_nType = type;
            f.m_bAppendOnly = appendOnly;
            def.CreateField(f);
        }
        def.Append();
        jm::CDaoRecordset rs(&db);
        rs.OpenTable(u"Notes");
        for (int id : {1, 2}) {
            rs.AddNew();
            rs.SetFieldValue(0, jm::Variant::FromInt32(id));
            for (int c : {2, 3, 4}) rs.SetFieldValue(c, jm::Variant::FromText(u"now " + jm::FromUtf8(std::to_string(id))));
            rs.Update();
        }
        rs.Close();
        rs.OpenTable(db.GetComplexValueTableName(u"Notes", history));
        for (const auto& [key, plan, review] : std::vector<std::tuple<int, const char16_t*, const char16_t*>>{
                 {1, u"plan a", nullptr}, {1, nullptr, u"review a"}, {2, u"plan b", u"review b"}}) {
            rs.AddNew();
            rs.SetFieldValue(u"_" + history, jm::Variant::FromInt32(key));
            if (plan) rs.SetFieldValue(u"Plan", jm::Variant::FromText(plan));
            if (review) rs.SetFieldValue(u"Review", jm::Variant::FromText(review));
            rs.SetFieldValue(u"Modified_F9B5E312-4155-4c59-9AAE-391C1B295827", jm::Variant::FromDate(40000.0 + key));
            rs.Update();
        }
        rs.Close();
        def.Close();
        db.Close();
    }
    const std::vector<std::string> texts{"Plan", "Review", "Modified_F9B5E312-4155-4c59-9AAE-391C1B295827"};
    const auto versions = MultiValues(source, "Notes", jm::ToUtf8(history), texts);
    ASSERT_EQ(versions.size(), 3u);

    const fs::path output = dir / "history_fixed.accdb";
    const Repaired run = Repair(source, output, jm::kOutputFormatAuto);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(MultiValues(output, "Notes", jm::ToUtf8(history), texts), versions);
    EXPECT_EQ(MdbToolsTableNames(output), std::vector<std::string>{"Notes"});
    const auto properties = RunCommand("mdb-prop " + ShellQuote(output.string()) + " Notes");
    ASSERT_EQ(properties.exitCode, 0);
    for (const std::string memo : {"Plan", "Plain", "Review"}) {
        const std::size_t at = properties.out.find("name: " + memo + "\n");
        ASSERT_NE(at, std::string::npos) << memo << " in " << properties.out;
        const bool appendOnly = properties.out.find("AppendOnly: yes", at) < properties.out.find("name: ", at + 1);
        EXPECT_EQ(appendOnly, memo != "Plain") << memo << " in " << properties.out;
    }
    std::size_t total = 0;
    EXPECT_EQ(CompareTables(source, output, true, total), 2u);

    const fs::path jet4 = dir / "history_fixed.mdb";
    ASSERT_EQ(Repair(source, jet4, jm::kOutputFormatJet4).result, 1);
    const auto child = MdbToolsExport(jet4, "Notes_" + jm::ToUtf8(history));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->rows.size(), 3u);
}

TEST(AceCorpus, Jet4OutputKeepsEveryValue) {
    if (!Ready()) GTEST_SKIP() << "ACE corpus, mdbtools or mdb-reader missing";
    TempDir dir;
    std::size_t exact = 0, total = 0;
    for (const auto& source : AceFiles()) {
        SCOPED_TRACE(source.filename().string());
        const fs::path output = dir / (source.stem().string() + "_fixed.mdb");
        const Repaired run = Repair(source, output, jm::kOutputFormatJet4);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(HeaderName(output), "Standard Jet DB 1");
        ASSERT_TRUE(MdbReaderRead(output)) << "mdb-reader cannot read the output";
        exact += CompareTables(source, output, false, total);
        // Complex values go into child tables, and the log says where.
        if (source.filename().string().rfind("complexDataTest", 0) == 0) {
            const auto tables = MdbToolsTableNames(output);
            ASSERT_TRUE(tables);
            for (const char* child : {"Table1_attach-data", "Table1_multi-value-data",
                                      "Table1_VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880"}) {
                EXPECT_NE(std::find(tables->begin(), tables->end(), child), tables->end()) << child;
                EXPECT_NE(std::find_if(run.log.begin(), run.log.end(),
                                       [&](const std::u16string& line) {
                                           return line.find(u"values are in table '" + jm::FromUtf8(child) + u"'") !=
                                                  std::u16string::npos;
                                       }),
                          run.log.end())
                    << child;
            }
        }
    }
    std::cout << "[ ace corpus, .mdb output ] rows exact through mdbtools: " << exact << " of " << total << "\n";
}

// A protected source: encrypted ACE pages end the run with a plain account
// and leave no output; the Jet 4 database password (a mask in the header)
// does not keep the rows from being read.
TEST(AceCorpus, ProtectedSourcesAreNamedInPlainWords) {
    const auto corpus = CorpusDir();
    if (!corpus || !fs::exists(*corpus / "ace" / "testV2010.accdb") || !fs::exists(*corpus / "jet4" / "testV2003.mdb"))
        GTEST_SKIP() << "corpus missing";
    TempDir dir;
    // The header from 0x18 is an XOR mask, so flipping a stored bit flips
    // the plain one: a database key at 0x3E, a password character at 0x42.
    auto copyWithFlippedByte = [&](const fs::path& from, const std::string& name, std::size_t at) {
        auto bytes = ReadFileBytes(from);
        bytes[at] ^= 0x01;
        const fs::path to = dir / name;
        WriteFileBytes(to, bytes);
        return to;
    };
    const fs::path encrypted = copyWithFlippedByte(*corpus / "ace" / "testV2010.accdb", "locked.accdb", 0x3E);
    const auto before = ReadFileBytes(encrypted);
    const Repaired locked = Repair(encrypted, dir / "locked_fixed.accdb", jm::kOutputFormatAuto);
    EXPECT_EQ(locked.result, 0);
    ASSERT_EQ(locked.errors.size(), 1u);
    const std::string error = jm::ToUtf8(locked.errors[0]);
    for (const char* words : {"encrypted with a password", "cannot be read without the password", "left unchanged"})
        EXPECT_NE(error.find(words), std::string::npos) << words << " in: " << error;
    EXPECT_FALSE(fs::exists(dir / "locked_fixed.accdb"));
    EXPECT_EQ(ReadFileBytes(encrypted), before);

    const fs::path password = copyWithFlippedByte(*corpus / "jet4" / "testV2003.mdb", "password.mdb", 0x42);
    const Repaired opened = Repair(password, dir / "password_fixed.mdb", jm::kOutputFormatAuto);
    EXPECT_EQ(opened.result, 1);
    EXPECT_TRUE(opened.errors.empty());
    EXPECT_NE(std::find_if(opened.log.begin(), opened.log.end(),
                           [](const std::u16string& line) { return line.find(u"database password") != std::u16string::npos; }),
              opened.log.end());
    auto tables = MdbToolsTableNames(dir / "password_fixed.mdb");
    ASSERT_TRUE(tables);
    EXPECT_FALSE(tables->empty());
}

// A table that became a link to an ODBC source left its old definition
// behind on the page the link's catalogue entry names: without stale data it
// stays out, instead of coming back as an empty generated table.
TEST(AceCorpus, DefinitionLeftBehindByALinkedTableStaysOut) {
    const auto corpus = CorpusDir();
    if (!corpus || !fs::exists(*corpus / "ace" / "odbcLinkerTestV2007.accdb") || !HaveMdbTools())
        GTEST_SKIP() << "corpus or mdbtools missing";
    TempDir dir;
    const fs::path source = *corpus / "ace" / "odbcLinkerTestV2007.accdb";
    const Repaired run = Repair(source, dir / "out.accdb", jm::kOutputFormatAuto);
    ASSERT_EQ(run.result, 1);
    const auto ours = MdbToolsTableNames(dir / "out.accdb");
    const auto theirs = MdbToolsTableNames(source);
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(*ours, *theirs);
}

// With the catalogue's rows lost, every table comes back under a generated
// name, but Access's own tables stay out: the empty templates of complex
// columns and MSysComplexColumns are known by their columns.
TEST(AceCorpus, AccessOwnTablesStayOutWhenTheCatalogueIsLost) {
    const auto corpus = CorpusDir();
    if (!corpus || !fs::exists(*corpus / "ace" / "indexTestV2007.accdb") || !HaveMdbTools())
        GTEST_SKIP() << "corpus or mdbtools missing";
    TempDir dir;
    const fs::path damaged = dir / "damaged.accdb";
    fs::copy_file(*corpus / "ace" / "indexTestV2007.accdb", damaged);
    {
        // Zero the catalogue's data pages: data pages (type 1) owned by the
        // definition at page 2.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        constexpr std::size_t kPage = 4096;
        std::vector<char> page(kPage);
        std::size_t zeroed = 0;
        for (std::size_t at = 0; file.seekg(static_cast<std::streamoff>(at)) && file.read(page.data(), kPage); at += kPage) {
            const auto owner = static_cast<std::uint8_t>(page[4]) | static_cast<std::uint8_t>(page[5]) << 8 |
                               static_cast<std::uint8_t>(page[6]) << 16 | static_cast<std::uint8_t>(page[7]) << 24;
            if (page[0] != 1 || page[1] != 1 || owner != 2) continue;
            const std::vector<char> zeros(kPage, 0);
            file.seekp(static_cast<std::streamoff>(at));
            file.write(zeros.data(), kPage);
            ++zeroed;
        }
        ASSERT_GT(zeroed, 0u);
    }
    const Repaired run = Repair(damaged, dir / "out.accdb", jm::kOutputFormatAuto);
    ASSERT_EQ(run.result, 1);
    const auto names = MdbToolsTableNames(dir / "out.accdb");
    ASSERT_TRUE(names);
    auto sortedColumns = [](std::vector<std::string> columns) {
        std::sort(columns.begin(), columns.end());
        return columns;
    };
    const std::vector<std::vector<std::string>> accessOwn = {
        {"ColumnName", "ComplexID", "ComplexTypeObjectID", "ConceptualTableID", "FlatTableID"},
        {"FileData", "FileFlags", "FileName", "FileTimeStamp", "FileType", "FileURL", "MSysResources_Data", "_Data"}};
    std::multiset<std::pair<std::vector<std::string>, std::size_t>> found;
    for (const auto& name : *names) {
        const auto table = MdbToolsExport(dir / "out.accdb", name);
        ASSERT_TRUE(table) << name;
        EXPECT_FALSE(table->rows.empty()) << name << " is an empty table the user never had";
        const auto columns = sortedColumns(table->columns);
        EXPECT_EQ(std::count(accessOwn.begin(), accessOwn.end(), columns), 0) << name << " is Access's own";
        found.insert({columns, table->rows.size()});
    }
    // The user's tables come back under generated names with all their rows.
    for (const auto& [name, table] : OriginalTables(*corpus / "ace" / "indexTestV2007.accdb"))
        EXPECT_EQ(found.count({sortedColumns(table.columns), table.rows.size()}), 1u) << name;
}

}  // namespace
