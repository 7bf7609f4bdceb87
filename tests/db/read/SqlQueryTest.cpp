// The engine's own SELECT statements through SQLite over real databases;
// expected rows are computed from mdb-export's copy of the same tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/db/SqlQuery.h"
#include "engine/jet/DatabaseReader.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using jm::Variant;
using jmtest::Cell;
using jmtest::ValueKind;

namespace {

std::u16string U(const std::string& s) { return jm::FromUtf8(s); }

std::vector<fs::path> QueryFiles() {
    std::vector<fs::path> files;
    for (const auto& f : jmtest::CorpusFiles())
        if (f.filename().string().starts_with("queryTest")) files.push_back(f);
    return files;
}

// mdb-export's MSysQueries, normalised, columns by name.
struct CatalogRows {
    jmtest::TextTable table;
    std::size_t Column(const std::string& name) const {
        auto it = std::find(table.columns.begin(), table.columns.end(), name);
        return static_cast<std::size_t>(it - table.columns.begin());
    }
};

CatalogRows ExportQueries(const fs::path& file) {
    auto exported = jmtest::MdbToolsExport(file, "MSysQueries");
    EXPECT_TRUE(exported);
    return {exported ? jmtest::Normalised(*exported) : jmtest::TextTable{}};
}

long ToLong(const Cell& c) { return c ? std::stol(*c) : 0; }

TEST(RunSql, QueryCatalogueListingWithLeftJoinIIfIsNull) {
    auto files = QueryFiles();
    if (files.empty() || !jmtest::HaveMdbTools()) GTEST_SKIP() << "no query corpus or mdbtools";
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        CatalogRows q = ExportQueries(file);
        const std::size_t id = q.Column("ObjectId"), attr = q.Column("Attribute"), flag = q.Column("Flag");
        // The join done by hand: every start row with the flag of each
        // type row of the same query, 1 when there is none or it is null.
        jmtest::TextTable expected{"listing", {"ObjectId", "Flag"}, {ValueKind::Integer, ValueKind::Integer}, {}};
        for (const auto& start : q.table.rows) {
            if (ToLong(start[attr]) != 0) continue;
            bool matched = false;
            for (const auto& type : q.table.rows) {
                if (type[id] != start[id] || ToLong(type[attr]) != 1) continue;
                matched = true;
                expected.rows.push_back({start[id], type[flag] ? type[flag] : Cell("1")});
            }
            if (!matched) expected.rows.push_back({start[id], Cell("1")});
        }
        ASSERT_FALSE(expected.rows.empty());

        jm::DatabaseReader db(jm::FromUtf8(file.string()));
        jm::RowSet result = jm::RunSql(
            db, u"SELECT msql.ObjectId, IIf(IsNull(msqr.Flag), 1, msqr.Flag) AS Flag FROM MSysQueries as msql "
                u"LEFT JOIN MSysQueries as msqr ON (msql.ObjectId = msqr.ObjectId AND msql.Attribute = 0 AND "
                u"msqr.Attribute = 1);");
        ASSERT_EQ(result.columns, (std::vector<std::u16string>{u"ObjectId", u"Flag"}));
        for (const auto& row : result.rows) {
            // The query phase takes both only as 32-bit integers.
            EXPECT_EQ(row[0].kind(), Variant::Kind::Int32);
            EXPECT_EQ(row[1].kind(), Variant::Kind::Int32);
        }
        // LEFT JOIN keeps every row; only the start rows are listed by the
        // engine's later filtering, so compare those.
        jmtest::TextTable ours = jmtest::TableFromValues("listing", {"ObjectId", "Flag"},
                                                         {ValueKind::Integer, ValueKind::Integer}, result.rows);
        std::size_t startRows = 0;
        for (const auto& r : q.table.rows) startRows += ToLong(r[attr]) == 0;
        ASSERT_GE(ours.rows.size(), startRows);
        // Every non-start row of the catalogue appears once with flag 1.
        jmtest::TextTable withOthers = expected;
        for (const auto& r : q.table.rows)
            if (ToLong(r[attr]) != 0) withOthers.rows.push_back({r[id], Cell("1")});
        EXPECT_EQ(jmtest::DiffRows(withOthers, ours), "");
    }
}

TEST(RunSql, QueryRowsWithWhereAndOrderByBracketedOrder) {
    auto files = QueryFiles();
    if (files.empty() || !jmtest::HaveMdbTools()) GTEST_SKIP() << "no query corpus or mdbtools";
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        CatalogRows q = ExportQueries(file);
        const std::size_t id = q.Column("ObjectId"), attr = q.Column("Attribute");
        std::vector<long> ids;
        for (const auto& r : q.table.rows)
            if (std::find(ids.begin(), ids.end(), ToLong(r[id])) == ids.end()) ids.push_back(ToLong(r[id]));

        jm::DatabaseReader db(jm::FromUtf8(file.string()));
        // mdb-export prints a binary value that starts with a zero byte as
        // null, so the Order bytes come from mdb-reader's reading (checked
        // equal to ours in the independent readers' tests) through ours.
        jm::RowSet catalogue = db.ReadTable(u"MSysQueries");
        auto at = [&](const char16_t* name) {
            return std::find(catalogue.columns.begin(), catalogue.columns.end(), name) - catalogue.columns.begin();
        };
        const auto ourId = at(u"ObjectId"), ourAttr = at(u"Attribute"), ourOrder = at(u"Order");
        jm::SqlSession session(db);
        for (long objectId : ids) {
            // The statement of data-definition and pass-through queries.
            jm::RowSet typeRows = session.Run(U("SELECT Expression, Name1 FROM MSysQueries WHERE ObjectId = " +
                                                std::to_string(objectId) + " AND Attribute = 1"));
            jmtest::TextTable typeExpected{"type", {"Expression", "Name1"}, {ValueKind::Text, ValueKind::Text}, {}};
            for (const auto& r : q.table.rows)
                if (ToLong(r[id]) == objectId && ToLong(r[attr]) == 1)
                    typeExpected.rows.push_back({r[q.Column("Expression")], r[q.Column("Name1")]});
            EXPECT_EQ(jmtest::DiffRows(typeExpected, jmtest::TableFromValues("type", typeExpected.columns,
                                                                             typeExpected.kinds, typeRows.rows)),
                      "");
            for (long lowest : {0L, 1L}) {
                const std::string where = "WHERE ObjectId = " + std::to_string(objectId) + " AND Attribute > " +
                                          std::to_string(lowest) + " AND Attribute < 255";
                jm::RowSet result = session.Run(U("SELECT Attribute, Expression, Flag, Name1, Name2 FROM MSysQueries " +
                                                  where + " ORDER BY Attribute, [Order]"));
                ASSERT_EQ(result.types, (std::vector<int>{2, 12, 3, 10, 10}));
                jmtest::TextTable expected{"rows", {"Attribute", "Expression", "Flag", "Name1", "Name2"}, {}, {}};
                for (const auto& r : q.table.rows) {
                    const long a = ToLong(r[attr]);
                    if (ToLong(r[id]) != objectId || a <= lowest || a >= 255) continue;
                    jmtest::Row row;
                    for (const auto& c : expected.columns) row.push_back(r[q.Column(c)]);
                    expected.rows.push_back(row);
                }
                std::vector<std::pair<long, std::string>> keys;
                for (const auto& r : catalogue.rows) {
                    const long a = r[ourAttr].AsByte();
                    if (r[ourId].AsInt32() != objectId || a <= lowest || a >= 255) continue;
                    keys.emplace_back(a, jmtest::NormaliseVariant(r[ourOrder], ValueKind::Binary).value_or(""));
                }
                std::vector<std::string> columns = expected.columns;
                std::vector<ValueKind> kinds{ValueKind::Integer, ValueKind::Text, ValueKind::Integer, ValueKind::Text,
                                             ValueKind::Text};
                expected.kinds = kinds;
                EXPECT_EQ(jmtest::DiffRows(expected, jmtest::TableFromValues("rows", columns, kinds, result.rows)), "")
                    << where;
                // Ordered by Attribute, then by the big-endian Order bytes.
                std::sort(keys.begin(), keys.end());
                jm::RowSet ordered = session.Run(U("SELECT Attribute, [Order] FROM MSysQueries " + where +
                                                   " ORDER BY Attribute, [Order]"));
                ASSERT_EQ(ordered.rows.size(), keys.size());
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    EXPECT_EQ(jmtest::NormaliseVariant(ordered.rows[i][0], ValueKind::Integer),
                              Cell(std::to_string(keys[i].first)));
                    Cell orderText = jmtest::NormaliseVariant(ordered.rows[i][1], ValueKind::Binary);
                    EXPECT_EQ(orderText.value_or(""), keys[i].second);
                }
            }
        }
    }
}

// Kinds of result values, Jet's case-blind text comparison, the registered
// functions and the refusals, on one small real table (testV2000 Table1).
TEST(RunSql, ValueKindsTextComparisonAndRefusals) {
    auto dir = jmtest::CorpusDir();
    if (!dir) GTEST_SKIP() << "no corpus";
    jm::DatabaseReader db(jm::FromUtf8((*dir / "jet4/testV2000.mdb").string()));
    jm::RowSet table = db.ReadTable(u"Table1");
    ASSERT_EQ(table.columns, (std::vector<std::u16string>{u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I"}));
    jm::SqlSession session(db);

    // Every column comes back as the value the reader gives, of the same kind.
    jm::RowSet all = session.Run(u"SELECT * FROM [Table1] ORDER BY E DESC");
    ASSERT_EQ(all.rows.size(), table.rows.size());
    auto sorted = table.rows;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a[4].AsInt32() > b[4].AsInt32(); });
    EXPECT_EQ(all.rows, sorted);
    EXPECT_EQ(all.types, table.types);

    struct Case {
        const char16_t* sql;
        std::vector<std::vector<Variant>> rows;
    } cases[] = {
        {u"SELECT A FROM Table1 WHERE A = 'ABCDEFG'", {{Variant::FromText(u"abcdefg")}}},
        {u"SELECT B FROM table1 WHERE A = 'a'", {{Variant::FromText(u"b")}}},
        {u"SELECT IIf(IsNull(A), 1, 2) AS X, IsNull(NULL) AS Y FROM Table1 WHERE C = 0",
         {{Variant::FromInt32(2), Variant::FromInt32(1)}}},
        {u"SELECT COUNT(*) FROM Table1", {{Variant::FromInt32(static_cast<std::int32_t>(table.rows.size()))}}},
        {u"SELECT A FROM Table1 WHERE I = True ORDER BY A", {{Variant::FromText(u"abcdefg")}}},
    };
    for (const auto& c : cases) EXPECT_EQ(session.Run(c.sql).rows, c.rows) << jm::ToUtf8(c.sql);

    for (const char16_t* bad : {u"SELECT * FROM NoSuchTable", u"SELEC A FROM Table1", u"DELETE FROM Table1", u""}) {
        EXPECT_THROW(session.Run(bad), jm::CDaoException) << jm::ToUtf8(bad);
    }
    // A refused statement leaves the session usable.
    EXPECT_EQ(session.Run(u"SELECT COUNT(*) FROM Table1").rows.size(), 1u);
}

// Every column type the layer writes comes back from a statement as the same
// value the reader gives: currency (to the 4th decimal, below 4.5e11) and
// single survive SQLite's doubles, binary values keep a leading zero byte.
TEST(RunSql, EveryColumnTypeRoundTrips) {
    jmtest::TempDir tmp;
    struct Column {
        const char16_t* name;
        short type;
        long size;
        jm::Variant value;
    };
    const Column columns[] = {
        {u"Yes", jm::dbBoolean, 0, Variant::FromBool(true)},
        {u"Tiny", jm::dbByte, 0, Variant::FromByte(255)},
        {u"Small", jm::dbInteger, 0, Variant::FromInt16(-32768)},
        {u"Big", jm::dbLong, 0, Variant::FromInt32(2147483647)},
        {u"Money", jm::dbCurrency, 0, Variant::FromCurrency(-4499999999999999LL)},
        {u"Float", jm::dbSingle, 0, Variant::FromSingle(3.1415927f)},
        {u"Real", jm::dbDouble, 0, Variant::FromDouble(-1.0e-300)},
        {u"When", jm::dbDate, 0, Variant::FromDate(-657434.75)},
        {u"Bytes", jm::dbBinary, 16, Variant::FromBytes({0x00, 0xFF, 0x10})},
        {u"Words", jm::dbText, 100, Variant::FromText(u"\u00e9t\u00e9 \u20ac")},
        {u"Blob", jm::dbLongBinary, 0, Variant::FromBytes(std::vector<std::uint8_t>(5000, 0xA5))},
        {u"Notes", jm::dbMemo, 0, Variant::FromText(std::u16string(3000, u'n'))},
        {u"Guid", jm::dbGUID, 0, Variant::FromText(u"{01234567-89AB-CDEF-0123-456789ABCDEF}")},
    };
    for (int version : {jm::dbVersion30, jm::dbVersion40}) {
        SCOPED_TRACE(version);
        const fs::path file = tmp / ("types" + std::to_string(version) + ".mdb");
        {
            jm::CDaoDatabase db;
            db.Create(jm::FromUtf8(file.string()), jm::dbLangGeneral, version);
            jm::CDaoTableDef def(&db);
            def.Create(u"Types");
            for (const auto& c : columns) {
                jm::CDaoFieldInfo field;
                field.m_strName = c.name;
                field.m_nType = c.type;
                field.m_lSize = c.size;
                def.CreateField(field);
            }
            def.Append();
            jm::CDaoRecordset rows(&db);
            rows.Open(&def);
            for (int copy = 0; copy < 2; ++copy) {
                rows.AddNew();
                for (int i = 0; i < static_cast<int>(std::size(columns)); ++i)
                    if (copy == 0) rows.SetFieldValue(i, columns[i].value);
                rows.Update();
            }
            rows.Close();
            def.Close();
            db.Close();
        }
        jm::DatabaseReader db(jm::FromUtf8(file.string()));
        jm::RowSet table = db.ReadTable(u"Types");
        ASSERT_EQ(table.rows.size(), 2u);
        jm::RowSet selected = jm::RunSql(db, u"SELECT * FROM Types ORDER BY [Big] DESC");
        EXPECT_EQ(selected.types, table.types);
        ASSERT_EQ(selected.rows.size(), 2u);
        for (std::size_t i = 0; i < std::size(columns); ++i) {
            EXPECT_EQ(selected.rows[0][i], table.rows[table.rows[0][3].IsNull() ? 1 : 0][i]) << jm::ToUtf8(columns[i].name);
            EXPECT_EQ(selected.rows[0][i], columns[i].value) << jm::ToUtf8(columns[i].name);
        }
        // The second row: booleans are never null, everything else is.
        for (std::size_t i = 0; i < std::size(columns); ++i)
            EXPECT_EQ(selected.rows[1][i].IsNull(), columns[i].type != jm::dbBoolean) << jm::ToUtf8(columns[i].name);
    }
}

}  // namespace
