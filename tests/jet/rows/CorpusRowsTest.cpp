// Rows of real Access files decoded through the readers, compared with what
// mdbtools prints for the same tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "RowFixture.h"
#include "engine/core/UString.h"
#include "engine/jet/MdbFile.h"
#include "tests/jet/reader/ReaderFixture.h"
#include "tests/support/IndependentReaders.h"

using namespace jm;
using namespace jmrows;

namespace {

// A user table's name together with the page of its definition, taken from the catalogue's Id.
struct UserTable {
    std::string name;
    std::uint32_t page;
};

// Every column of the definition takes values.
void CreateAll(CTableDesc& table) {
    // Marks every column for output, so ReadRows produces a value for each column.
    for (auto& c : table.m_columns) c->m_created = 1;
}

// Live rows of the definition at `offset`, one Variant per column.
std::vector<std::vector<Variant>> LiveRows(CMDBFile& reader, std::uint64_t offset, CTableDesc& table) {
    CaptureSink sink;
    // Rows are read only from the page group found at the definition offset; with no group the
    // result is empty. Clearing m_excluded makes the group readable.
    if (CDataPageArray* group = reader.Pages().FindPageGroup(offset)) {
        group->m_excluded = 0;
        reader.ReadRows(table, group, &sink);
    }
    std::vector<std::vector<Variant>> rows;
    for (const auto& record : sink.stored) {
        std::vector<Variant> row(table.m_columns.size());
        // Columns that have no captured value keep a default Variant. Using at() throws if a
        // captured index lies beyond the column count.
        for (const auto& [i, value] : record.values) row.at(i) = value;
        rows.push_back(std::move(row));
    }
    return rows;
}

// User tables as our own decoding of the catalogue (page 2) lists them.
std::vector<UserTable> CatalogueTables(CMDBFile& reader) {
    std::vector<UserTable> out;
    CTableDesc catalogue;
    const std::uint64_t offset = reader.PageOffset(2);
    // An unreadable catalogue definition gives an empty list, not a failure.
    if (!reader.ReadTableDef(offset, catalogue)) return out;
    CreateAll(catalogue);
    int id = -1, name = -1, type = -1;
    for (std::size_t i = 0; i < catalogue.m_columns.size(); ++i) {
        const auto& n = catalogue.m_columns[i]->m_name;
        if (n == u"Id") id = static_cast<int>(i);
        if (n == u"Name") name = static_cast<int>(i);
        if (n == u"Type") type = static_cast<int>(i);
    }
    // All three of Id, Name and Type must be found by exact name, otherwise no tables are listed.
    if (id < 0 || name < 0 || type < 0) return out;
    for (const auto& row : LiveRows(reader, offset, catalogue)) {
        const Variant &vId = row[id], &vName = row[name], &vType = row[type];
        // Rows with an unexpected value kind in any of the three columns are skipped.
        if (vId.kind() != Variant::Kind::Int32 || vName.kind() != Variant::Kind::Text ||
            vType.kind() != Variant::Kind::Int16)
            continue;
        // A row is kept only when the low seven bits of Type equal 1 and Name does not start with
        // "MSys".
        if ((vType.AsInt16() & 0x7F) != 1 || vName.AsText().rfind(u"MSys", 0) == 0) continue;
        // Only the low 24 bits of Id are used as the definition's page.
        out.push_back({ToUtf8(vName.AsText()), static_cast<std::uint32_t>(vId.AsInt32()) & 0xFFFFFF});
    }
    return out;
}

// mdbtools cannot convert a Jet 3 byte that has no character in the code
// page and prints "?" for it; we keep it as the C1 control of that value.
Variant AsMdbToolsShowsIt(const Variant& value) {
    if (value.kind() != Variant::Kind::Text) return value;
    std::u16string text = value.AsText();
    for (auto& c : text) {
        // Every code unit from U+0080 to U+009F becomes U+FFFD; other text passes unchanged and
        // non-text values are returned as they are.
        if (c >= 0x80 && c <= 0x9F) c = 0xFFFD;
    }
    return Variant::FromText(std::move(text));
}

}  // namespace

TEST(CorpusRows, LiveRowsEqualMdbExport) {
    const auto files = jmtest::CorpusFiles();
    // The test is skipped, not failed, when no corpus files or mdbtools are available.
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!jmtest::HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    std::size_t tables = 0, rows = 0, cells = 0;
    std::map<std::string, std::size_t> nonNullByKind;  // memo, OLE, text ... values compared
    std::size_t skippedColumns = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const jmtest::HeaderFormat format = jmtest::HeaderFormatOf(path);
        ASSERT_NE(format, jmtest::HeaderFormat::Unknown);
        const int version = format == jmtest::HeaderFormat::Jet3 ? 3 : 4;
        jrtest::Source src(path);
        // Deleted-record recovery is turned off so that only live rows are compared, matching what
        // the export shows.
        src.repairer.m_options.m_bRecoverDelRec = 0;
        CMDBFile& reader = src.Reader(version);
        // The pages are scanned once per file before the catalogue or any table is read.
        reader.ScanPages(0);

        // Our catalogue lists the tables mdbtools lists.
        const auto listed = CatalogueTables(reader);
        std::set<std::string> ourNames, theirNames;
        for (const auto& t : listed) ourNames.insert(t.name);
        if (auto names = jmtest::MdbToolsTableNames(path)) theirNames.insert(names->begin(), names->end());
        // The check goes one way only: every table mdbtools lists must be in our list, while extra
        // tables on our side pass.
        for (const auto& n : theirNames) EXPECT_TRUE(ourNames.count(n)) << "catalogue misses " << n;

        // The catalogue itself holds the longest long values (chains).
        std::vector<UserTable> compared = listed;
        // The catalogue's own definition sits on page 2, which is the same page CatalogueTables
        // reads.
        compared.push_back({"MSysObjects", 2});
        for (const auto& t : compared) {
            SCOPED_TRACE(t.name);
            const std::uint64_t offset = reader.PageOffset(t.page);
            CTableDesc table;
            ASSERT_TRUE(reader.ReadTableDef(offset, table));
            CreateAll(table);
            const auto values = LiveRows(reader, offset, table);
            auto theirs = jmtest::MdbToolsExport(path, t.name);
            ASSERT_TRUE(theirs.has_value());

            // Types 17 to 23 (not in Jet files) decode to the empty kind; leave them out.
            std::vector<std::string> columns;
            std::vector<jmtest::ValueKind> kinds;
            std::vector<std::size_t> kept;
            for (std::size_t i = 0; i < table.m_columns.size(); ++i) {
                const auto type = table.m_columns[i]->m_type;
                // Skipped columns are counted for the summary line and left out of both sides of
                // the comparison.
                if (type >= 17 && type <= 23) {
                    ++skippedColumns;
                    continue;
                }
                kept.push_back(i);
                columns.push_back(ToUtf8(table.m_columns[i]->m_name));
                kinds.push_back(jmtest::KindOfJetType(type));
            }
            std::vector<std::vector<Variant>> ours;
            for (const auto& row : values) {
                std::vector<Variant> r;
                for (std::size_t i : kept) {
                    // The Jet 3 mapping is applied only to the compared copy; the kind counts
                    // below look at the raw value.
                    r.push_back(version == 3 ? AsMdbToolsShowsIt(row[i]) : row[i]);
                    if (!row[i].IsNull()) {
                        const auto type = table.m_columns[i]->m_type;
                        // Counting uses type 12 for memo, 11 for OLE and 10 for text; every other
                        // type is counted as other.
                        ++nonNullByKind[type == 12 ? "memo" : type == 11 ? "OLE" : type == 10 ? "text" : "other"];
                    }
                }
                ours.push_back(std::move(r));
            }
            jmtest::TextTable expected = *theirs;
            // Same columns on their side.
            jmtest::TextTable projected{expected.name, columns, kinds, {}};
            for (const auto& row : expected.rows) {
                jmtest::Row r;
                for (const auto& c : columns) {
                    auto at = std::find(expected.columns.begin(), expected.columns.end(), c);
                    r.push_back(at == expected.columns.end() ? jmtest::Cell("<missing column>")
                                                             : row[static_cast<std::size_t>(at - expected.columns.begin())]);
                }
                projected.rows.push_back(std::move(r));
            }
            // DiffRows returns an empty string when both normalised tables are equal.
            EXPECT_EQ(jmtest::DiffRows(jmtest::Normalised(projected), jmtest::TableFromValues(t.name, columns, kinds, ours)),
                      "");
            ++tables;
            rows += ours.size();
            cells += ours.size() * columns.size();
        }
    }
    std::printf("compared %zu tables, %zu rows, %zu cells; non-null memo %zu, OLE %zu, text %zu, other %zu; "
                "%zu columns of later types left out\n",
                tables, rows, cells, nonNullByKind["memo"], nonNullByKind["OLE"], nonNullByKind["text"],
                nonNullByKind["other"], skippedColumns);
    EXPECT_GT(tables, 0u);
    // The run must contain at least one non-null memo value and one non-null OLE value; a corpus
    // that passes without long values fails here.
    EXPECT_GT(nonNullByKind["memo"], 0u);
    EXPECT_GT(nonNullByKind["OLE"], 0u);
}
