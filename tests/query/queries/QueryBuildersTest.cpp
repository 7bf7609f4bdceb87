// The statement builders over a small catalogue copy: whole SQL texts, one
// query per case, every statement kind and the clause rules that decide
// spacing, order and bracketing.
#include <gtest/gtest.h>

#include <map>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/query/QueryBuilders.h"
#include "engine/query/QueryRecovery.h"
#include "tests/query/queries/QueryCopy.h"
#include "tests/support/TestSupport.h"

using namespace jmtest;
using jm::FromUtf8;
using jm::ToUtf8;

namespace {

struct BuilderCase {
    const char* what;
    int type;  // Flag of the Attribute 1 row
    std::vector<QueryRow> rows;  // object id filled in per case
    std::u16string expected;
    // Why the text cannot go through the database layer and back; null when it can.
    const char* notStored = nullptr;
};

constexpr char kNotJetSql[] = "the rows give a text that is no valid statement";

// Rows of one query; the Attribute 0 row (the query itself) is added.
QueryRow R(int attribute, std::u16string name1 = {}, std::u16string name2 = {}, std::u16string expression = {},
           std::optional<std::int16_t> flag = std::nullopt) {
    return {0, attribute, std::move(name1), std::move(name2), std::move(expression), flag};
}

const std::vector<BuilderCase>& Cases() {
    static const std::vector<BuilderCase> cases = {
        {"one source",
         1, {R(1, {}, {}, {}, 1), R(5, u"Table1")}, u"SELECT * FROM Table1"},
        {"WHERE",
         1, {R(1, {}, {}, {}, 1), R(5, u"Table1"), R(8, {}, {}, u"x > 1")}, u"SELECT * FROM Table1 WHERE x > 1"},
        {"query without a type row is a select query",
         1, {R(5, u"T"), R(6, {}, {}, u"T.a", 0)}, u"SELECT T.a FROM T"},
        {"sources in row order; aliases and reserved words bracketed",
         1, {R(1, {}, {}, {}, 1), R(5, u"b"), R(5, u"Order Details", u"od"), R(5, u"A"), R(5, u"order", u"Select"),
             R(6, {}, {}, u"A.x", 0), R(6, {}, {}, u"Sum(b.y)", 0), R(6, u"Total Sum", {}, u"A.z", 0)},
         u"SELECT A.x, Sum(b.y), A.z AS [Total Sum] FROM b, [Order Details] AS od, A, [order] AS [Select]"},
        {"names holding other characters than letters, digits and underscores are bracketed",
         1, {R(1, {}, {}, {}, 1), R(5, u"Sales-2024"), R(5, u"Q1.Data"), R(6, u"Net%", {}, u"1", 0)},
         u"SELECT 1 AS [Net%] FROM [Sales-2024], [Q1.Data]"},
        {"a table joined to itself under an alias keeps both",
         1, {R(1, {}, {}, {}, 1), R(5, u"T"), R(5, u"T", u"T_1"), R(5, u"U"), R(7, u"T", u"T_1", u"T.p = T_1.k", 2),
             R(7, u"T_1", u"U", u"T_1.u = U.k", 1)},
         u"SELECT * FROM (T LEFT JOIN T AS T_1 ON T.p = T_1.k) INNER JOIN U ON T_1.u = U.k"},
        {"join rows with the same operands and kind make one join on all their conditions, in reverse",
         1, {R(1, {}, {}, {}, 1), R(5, u"A"), R(5, u"B"), R(5, u"C"), R(7, u"A", u"B", u"A.x = B.x", 1),
             R(7, u"A", u"B", u"A.y = B.y", 1), R(7, u"A", u"B", u"A.w = B.w", 1), R(7, u"B", u"C", u"B.z = C.z", 2)},
         u"SELECT * FROM (A INNER JOIN B ON (A.w = B.w) AND (A.y = B.y) AND (A.x = B.x)) LEFT JOIN C ON B.z = C.z"},
        {"a join removes only the sources named by its operands",
         1, {R(1, {}, {}, {}, 1), R(5, u"T1"), R(5, u"T2"), R(5, u"T3"), R(7, u"T1", u"T2", u"T1.k = T2.k", 1)},
         u"SELECT * FROM T3, T1 INNER JOIN T2 ON T1.k = T2.k"},
        {"three joins nest from the left",
         1, {R(1, {}, {}, {}, 1), R(5, u"A"), R(5, u"B"), R(5, u"C"), R(5, u"D"), R(7, u"A", u"B", u"c1", 1),
             R(7, u"B", u"C", u"c2", 2), R(7, u"C", u"D", u"c3", 1)},
         u"SELECT * FROM ((A INNER JOIN B ON c1) LEFT JOIN C ON c2) INNER JOIN D ON c3"},
        {"a later join onto the right-hand table nests the earlier join on the right",
         1, {R(1, {}, {}, {}, 1), R(5, u"A"), R(5, u"B"), R(5, u"C"), R(7, u"B", u"C", u"c1", 3),
             R(7, u"A", u"C", u"c2", 1)},
         u"SELECT * FROM A INNER JOIN (B RIGHT JOIN C ON c1) ON c2"},
        {"join operands are matched without regard to case",
         1, {R(1, {}, {}, {}, 1), R(5, u"Orders"), R(5, u"Customers"), R(7, u"customers", u"ORDERS", u"c1", 1)},
         u"SELECT * FROM Customers INNER JOIN Orders ON c1"},
        {"a subquery source joined",
         1, {R(1, {}, {}, {}, 1), R(5, {}, u"sq", u"SELECT x FROM y"), R(5, u"T"), R(7, u"sq", u"T", u"c1", 1)},
         u"SELECT * FROM (SELECT x FROM y) AS sq INNER JOIN T ON c1"},
        {"a subquery source outside joins",
         1, {R(1, {}, {}, {}, 1), R(5, {}, u"Last Year", u"SELECT x FROM y"), R(5, u"T")},
         u"SELECT * FROM (SELECT x FROM y) AS [Last Year], T"},
        {"every column and more columns: the * first",
         1, {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 1), R(5, u"T"), R(6, u"Twice", {}, u"T.a*2", 0)},
         u"SELECT *, T.a*2 AS Twice FROM T"},
        {"TOP n",
         1, {R(1, {}, {}, {}, 1), R(3, u"5", {}, {}, 16), R(5, u"T")}, u"SELECT TOP 5 * FROM T"},
        {"DISTINCT TOP n PERCENT",
         1, {R(1, {}, {}, {}, 1), R(3, u"10", {}, {}, 50), R(5, u"T")}, u"SELECT DISTINCT TOP 10 PERCENT * FROM T"},
        {"DISTINCTROW TOP n PERCENT and owner access",
         1, {R(1, {}, {}, {}, 1), R(3, u"25", {}, {}, 60), R(5, u"T")},
         u"SELECT DISTINCTROW TOP 25 PERCENT * FROM T WITH OWNERACCESS OPTION"},
        {"DISTINCTROW; ORDER BY marks descending only for a single D or d",
         1, {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 8), R(5, u"T"), R(11, u"D", {}, u"a"), R(11, u"d", {}, u"b"),
             R(11, u"DESC", {}, u"c"), R(11, u"desc", {}, u"e"), R(11, {}, {}, u"f")},
         u"SELECT DISTINCTROW * FROM T ORDER BY a DESC, b DESC, c, e, f"},
        {"parameters: names bracketed when they need it, type names, none for codes 13 and 14",
         1, {R(1, {}, {}, {}, 1), R(2, u"Start Date", {}, {}, 8), R(2, u"[n]", {}, {}, 4), R(2, u"p13", {}, {}, 13),
             R(2, u"p14", {}, {}, 14), R(2, u"g", {}, {}, 15), R(2, u"t", {}, {}, 10), R(5, u"T")},
         u"PARAMETERS [Start Date] DateTime, [n] Long, p13 , p14 , g Guid, t Text; SELECT * FROM T",
         kNotJetSql},
        {"make-table into another database, source from another database",
         2, {R(1, u"New Table", u"C:\\x.mdb", {}, 2), R(4, u"D:\\y.mdb"), R(5, u"T"), R(6, {}, {}, u"T.a", 0)},
         u"SELECT T.a INTO [New Table] IN \"C:\\x.mdb\" FROM T IN \"D:\\y.mdb\""},
        {"GROUP BY takes Flag 0 and 2 only; HAVING keeps a trailing space",
         1, {R(1, {}, {}, {}, 1), R(5, u"T"), R(6, u"n", {}, u"Count(*)", 0), R(6, {}, {}, u"T.g", 0),
             R(9, {}, {}, u"T.g", 0), R(9, {}, {}, u"T.h", 2), R(9, {}, {}, u"T.i", 1), R(10, {}, {}, u"Count(*) > 1")},
         u"SELECT Count(*) AS n, T.g FROM T GROUP BY T.g, T.h HAVING Count(*) > 1 "},
        {"append with VALUES",
         3, {R(1, u"T", {}, {}, 3), R(6, {}, u"a", u"1", -32768), R(6, {}, u"Order", u"'x'", -32768)},
         u"INSERT INTO T (a, [Order]) VALUES (1, 'x')"},
        {"append from a select, with parameters once and a target database",
         3, {R(1, u"Target", u"C:\\t.mdb", {}, 3), R(2, u"p", {}, {}, 4), R(5, u"S"),
             R(6, {}, u"a", u"S.a", 0), R(6, {}, u"b c", u"S.b", 0), R(8, {}, {}, u"S.a > p")},
         u"PARAMETERS p Long; INSERT INTO Target (a, [b c]) IN \"C:\\t.mdb\" SELECT S.a, S.b FROM S WHERE S.a > p"},
        {"append with one target column of one character",
         3, {R(1, u"T", {}, {}, 3), R(5, u"S"), R(6, {}, u"a", u"S.a", 0)}, u"INSERT INTO T (a) SELECT S.a FROM S"},
        {"append without a target row has no text",
         3, {R(3, {}, {}, {}, 0), R(5, u"S"), R(6, {}, u"a", u"S.a", 0)}, u""},
        {"update",
         4, {R(1, {}, {}, {}, 4), R(2, u"User Name", {}, {}, 10), R(5, u"Table"),
             R(6, {}, u"Table.col1", u"\"foo\"", 0), R(6, {}, u"Desc", u"[User Name]", 0), R(6, {}, u"x", u"1", 2),
             R(8, {}, {}, u"Table.col1 Is Null")},
         u"PARAMETERS [User Name] Text; UPDATE [Table] SET Table.col1 = \"foo\", [Desc] = [User Name] WHERE "
         u"Table.col1 Is Null"},
        {"update of a join",
         4, {R(1, {}, {}, {}, 4), R(5, u"Orders"), R(5, u"Customers"),
             R(6, {}, u"Orders.Region", u"Customers.Region", 0),
             R(7, u"Customers", u"Orders", u"Customers.ID = Orders.CustomerID", 1)},
         u"UPDATE Customers INNER JOIN Orders ON Customers.ID = Orders.CustomerID SET Orders.Region = "
         u"Customers.Region"},
        {"update without a target row has no text",
         4, {R(1, {}, {}, {}, 4), R(6, {}, u"a", u"1", 0)}, u""},
        {"delete with columns, a join and a condition",
         5, {R(1, {}, {}, {}, 5), R(3, {}, {}, {}, 0), R(5, u"T"), R(5, u"A"), R(6, {}, {}, u"T.*", 0),
             R(7, u"A", u"T", u"A.k = T.k", 1), R(8, {}, {}, u"T.k > 1")},
         u"DELETE T.* FROM A INNER JOIN T ON A.k = T.k WHERE T.k > 1"},
        {"delete of everything", 5, {R(1, {}, {}, {}, 5), R(5, u"T")}, u"DELETE * FROM T"},
        {"crosstab",
         6, {R(1, {}, {}, {}, 6), R(5, u"t"), R(6, {}, {}, u"Sum(v)", 0), R(6, {}, {}, u"r", 2), R(6, {}, {}, u"c", 1),
             R(9, {}, {}, u"r", 2), R(9, {}, {}, u"c", 1)},
         u"TRANSFORM Sum(v) SELECT r FROM t GROUP BY r PIVOT c"},
        {"crosstab with parameters and an aliased value",
         6, {R(1, {}, {}, {}, 6), R(2, u"Year", {}, {}, 3), R(5, u"t"), R(6, u"Total", {}, u"Sum(v)", 0),
             R(6, {}, {}, u"r", 2), R(6, {}, {}, u"c", 1), R(8, {}, {}, u"t.y = [Year]"), R(9, {}, {}, u"r", 2)},
         u"PARAMETERS [Year] Short; TRANSFORM Sum(v) AS Total SELECT r FROM t WHERE t.y = [Year] GROUP BY r PIVOT c"},
        {"crosstab without a PIVOT row has no text",
         6, {R(1, {}, {}, {}, 6), R(5, u"t"), R(6, {}, {}, u"Sum(v)", 0)}, u""},
        {"data definition", 7, {R(1, {}, {}, u"CREATE TABLE T5 (a CHAR, b CHAR);", 7)},
         u"CREATE TABLE T5 (a CHAR, b CHAR);"},
        {"pass-through", 8, {R(1, u"ODBC;DSN=x", {}, u"SELECT * FROM remote", 8)},
         u"SELECT * FROM remote; ConnectStr = \"ODBC;DSN=x\""},
        {"a zero character ends a text", 8,
         {R(1, u"ODBC;", {}, std::u16string(u"DROP TABLE x;\0 left over", 24), 8)},
         u"DROP TABLE x;; ConnectStr = \"ODBC;\""},
        {"union", 9, {R(1, {}, {}, {}, 9), R(5, {}, u"a", u"SELECT a FROM t"), R(5, {}, u"b", u"SELECT b FROM u")},
         u"SELECT a FROM t UNION SELECT b FROM u"},
        {"union all, one PARAMETERS clause",
         9, {R(1, {}, {}, {}, 9), R(2, u"p", {}, {}, 4), R(2, u"q", {}, {}, 7), R(3, {}, {}, {}, 1),
             R(5, {}, u"a", u"SELECT a FROM t WHERE a = p"), R(5, {}, u"b", u"SELECT b FROM u WHERE b = q")},
         u"PARAMETERS p Long, q IEEEDouble; SELECT a FROM t WHERE a = p UNION ALL SELECT b FROM u WHERE b = q"},
        {"UNION then UNION ALL: the left part holds the earlier members",
         9, {R(1, {}, {}, {}, 9), R(3, {}, {}, {}, 1), R(5, {}, u"a", u"SELECT a FROM t UNION SELECT b FROM u"),
             R(5, {}, u"b", u"SELECT c FROM v")},
         u"SELECT a FROM t UNION SELECT b FROM u UNION ALL SELECT c FROM v"},
        {"UNION ALL then UNION",
         9, {R(1, {}, {}, {}, 9), R(3, {}, {}, {}, 3), R(5, {}, u"a", u"SELECT a FROM t UNION ALL SELECT b FROM u"),
             R(5, {}, u"b", u"SELECT c FROM v")},
         u"SELECT a FROM t UNION ALL SELECT b FROM u UNION SELECT c FROM v"},
        {"source database before WHERE",
         1, {R(1, {}, {}, {}, 1), R(4, u"D:\\y.mdb"), R(5, u"T"), R(8, {}, {}, u"T.a = 1")},
         u"SELECT * FROM T IN \"D:\\y.mdb\" WHERE T.a = 1"},
        {"append from a select with owner access",
         3, {R(1, u"T", {}, {}, 3), R(3, {}, {}, {}, 4), R(5, u"S"), R(6, {}, {}, u"S.a", 0)},
         u"INSERT INTO T SELECT S.a FROM S WITH OWNERACCESS OPTION"},
    };
    return cases;
}

constexpr std::int32_t kFirstId = -2147483640;  // ids as Access numbers queries

// One copy holding every case's query (and its Attribute 0 and 255 rows).
class BuilderCopy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        std::vector<QueryRow> rows;
        for (std::size_t i = 0; i < Cases().size(); ++i) {
            const std::int32_t id = kFirstId + static_cast<std::int32_t>(i);
            rows.push_back({id, 0, {}, {}, {}, 0});
            rows.push_back({id, 255, {}, {}, {}, std::nullopt});
            for (QueryRow row : Cases()[i].rows) {
                row.objectId = id;
                rows.push_back(row);
            }
        }
        WriteQueryCopy(Path(), rows);
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    static std::filesystem::path Path() { return *s_dir / "copy.mdb"; }

    static std::unique_ptr<TempDir> s_dir;
};
std::unique_ptr<TempDir> BuilderCopy::s_dir;

TEST_F(BuilderCopy, EveryStatementKindComesOutAsWholeText) {
    jm::CDaoDatabase database;
    database.Open(FromUtf8(Path().string()));
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        const BuilderCase& c = Cases()[i];
        std::u16string sql;
        EXPECT_TRUE(jm::BuildQueryOfType(c.type, database, kCopyTable, kFirstId + static_cast<std::int32_t>(i), sql))
            << c.what;
        EXPECT_EQ(ToUtf8(sql), ToUtf8(c.expected)) << c.what;
    }
}

TEST_F(BuilderCopy, QueryListGivesEveryQueryWithItsType) {
    jm::CQueryInfoArray queries;
    ASSERT_EQ(jm::CollectQueries(FromUtf8(Path().string()), kCopyTable, queries),
              static_cast<std::int32_t>(Cases().size()));
    std::map<std::int32_t, std::u16string> byId;
    for (const auto& q : queries) byId[q.m_nObjectId] = q.m_strSql;
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        // The list takes the type from the Attribute 1 row (1 without one);
        // a case whose builder was chosen otherwise is not the list's concern.
        int listType = 1;
        for (const auto& row : Cases()[i].rows)
            if (row.attribute == 1) listType = row.flag.value_or(0);
        if (listType != Cases()[i].type) continue;
        EXPECT_EQ(ToUtf8(byId[kFirstId + static_cast<std::int32_t>(i)]), ToUtf8(Cases()[i].expected))
            << Cases()[i].what;
    }
}

TEST_F(BuilderCopy, BuildersFailWithoutRows) {
    jm::CDaoDatabase database;
    database.Open(FromUtf8(Path().string()));
    const std::int32_t unknown = 12345;
    for (int type = 1; type <= 9; ++type) {
        std::u16string sql;
        EXPECT_FALSE(jm::BuildQueryOfType(type, database, kCopyTable, unknown, sql)) << "type " << type;
    }
    std::u16string sql;
    EXPECT_FALSE(jm::BuildSelectQuery(database, u"NoSuchTable", kFirstId, sql));
    EXPECT_TRUE(jm::BuildQueryOfType(0, database, kCopyTable, unknown, sql));
    EXPECT_TRUE(sql.empty());
}

// Rows -> text -> rows stored by the database layer -> text gives the same
// text again, for every case with a text.
TEST_F(BuilderCopy, RebuiltTextsSurviveBeingStoredAndRebuilt) {
    TempDir out;
    const auto outputPath = out / "out.mdb";
    std::map<std::u16string, std::u16string> stored;  // name -> text
    {
        jm::CDaoDatabase output;
        output.Create(FromUtf8(outputPath.string()), jm::dbLangGeneral, jm::dbVersion40);
        for (std::size_t i = 0; i < Cases().size(); ++i) {
            const std::u16string text = Cases()[i].expected;
            if (text.empty() || Cases()[i].notStored) continue;
            const std::u16string name = u"q" + FromUtf8(std::to_string(i));
            jm::CDaoQueryDef definition(&output);
            try {
                definition.Create(name, text);
                definition.Append();
                stored[name] = text;
            } catch (const jm::CDaoException& e) {
                ADD_FAILURE() << Cases()[i].what << ": refused: " << ToUtf8(e.Description());
            }
        }
        output.Close();
    }
    auto again = StoredQueryTexts(outputPath);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), stored.size());
    for (const auto& [name, text] : stored) EXPECT_EQ(ToUtf8((*again)[name]), ToUtf8(text)) << ToUtf8(name);
}

TEST(QueryCollection, OneUnreadableQueryLosesThemAll) {
    TempDir dir;
    // The second query has only its Attribute 0 row: it counts as a select
    // query whose rows cannot be read.
    WriteQueryCopy(dir / "copy.mdb", {{1, 0, {}, {}, {}, 0}, {1, 1, {}, {}, {}, 1}, {1, 5, u"T", {}, {}, {}},
                                      {2, 0, {}, {}, {}, 0}});
    jm::CQueryInfoArray queries;
    jm::CQueryInfo leftOver;
    leftOver.m_nObjectId = 7;
    leftOver.m_strSql = u"left over";
    queries.push_back(leftOver);
    EXPECT_EQ(jm::CollectQueries(FromUtf8((dir / "copy.mdb").string()), kCopyTable, queries), 0);
    EXPECT_TRUE(queries.empty());
    EXPECT_EQ(jm::CollectQueries(FromUtf8((dir / "missing.mdb").string()), kCopyTable, queries), 0);
}

}  // namespace
