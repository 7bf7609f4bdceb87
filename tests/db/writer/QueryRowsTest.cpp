// Saved queries with an owner-access option, an external database, mixed
// union operators or subquery sources: the MSysQueries rows they are stored
// as, read back from the written file, and the forms refused with a reason.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/DatabaseReader.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

namespace {

using jm::Variant;

// One saved query: a description used in failure messages, its SQL, and the rows in RowText form
// that must and must not appear among its MSysQueries rows.
struct StoredCase {
    const char* what;
    std::u16string sql;
    // Rows that must be there, as "Attribute|Name1|Name2|Expression|Flag".
    std::vector<std::string> rows;
    // Rows that must not be there.
    std::vector<std::string> absent = {};
};

// The list is built once on first call; case i is stored as query "q" followed by i, and both
// tests look it up by that index.
const std::vector<StoredCase>& StoredCases() {
    static const std::vector<StoredCase> cases = {
        {"owner access beside DISTINCT: one options row holds both",
         u"SELECT DISTINCT T.a FROM T WITH OWNERACCESS OPTION;",
         {"3||||6", "5|T|||", "6|||T.a|0"},
         {"3||||2", "3||||4"}},
        {"owner access alone, in lower case",
         u"select T.a from T with owneraccess option",
         {"3||||4", "6|||T.a|0"}},
        {"a text that only mentions the option keeps it in its condition",
         u"SELECT T.a FROM T WHERE T.b = 'WITH OWNERACCESS OPTION'",
         {"8|||T.b = 'WITH OWNERACCESS OPTION'|"},
         {"3||||4"}},
        {"source database, before the WHERE clause",
         u"SELECT T.a FROM T IN \"C:\\data\\other.mdb\" WHERE T.a > 1",
         {"4|C:\\data\\other.mdb|||", "5|T|||", "8|||T.a > 1|"}},
        {"source database after a join, in single quotes",
         u"SELECT A.x FROM A INNER JOIN B ON A.k = B.k IN 'D:\\y.mdb'",
         {"4|D:\\y.mdb|||", "7|A|B|A.k = B.k|1"}},
        {"an IN list in a join condition is no database",
         u"SELECT A.x FROM A INNER JOIN B ON A.k IN (1, 2)",
         {"7|A|B|A.k IN (1, 2)|1"}},
        {"make-table into another database from another one",
         u"SELECT T.a INTO [New T] IN \"C:\\x.mdb\" FROM T IN \"D:\\y.mdb\"",
         {"1|New T|C:\\x.mdb||2", "4|D:\\y.mdb|||"}},
        {"append into another database with owner access",
         u"INSERT INTO Target IN \"C:\\t.mdb\" SELECT S.a FROM S WITH OWNERACCESS OPTION",
         {"1|Target|C:\\t.mdb||3", "3||||4"}},
        {"UNION then UNION ALL: two parts, the earlier members together",
         u"SELECT a FROM t UNION SELECT b FROM u UNION ALL SELECT c FROM v",
         {"3||||1", "5||X7YZ_____1|SELECT a FROM t UNION SELECT b FROM u|", "5||X7YZ_____2|SELECT c FROM v|"},
         {"3||||3"}},
        {"UNION ALL then UNION",
         u"SELECT a FROM t UNION ALL SELECT b FROM u UNION SELECT c FROM v",
         {"3||||3", "5||X7YZ_____1|SELECT a FROM t UNION ALL SELECT b FROM u|", "5||X7YZ_____2|SELECT c FROM v|"}},
        {"mixed operators over several lines, as Access writes them",
         u"Select a FROM t\nwhere t.x = \"foo\"\nUNION\nSelect b FROM u\n UNION ALL Select c FROM v\nwhere v.y > 1",
         {"3||||1", "5||X7YZ_____1|Select a FROM t\nwhere t.x = \"foo\"\nUNION\nSelect b FROM u\n|",
          "5||X7YZ_____2|Select c FROM v\nwhere v.y > 1|"}},
        {"a subquery source with its alias",
         u"SELECT * FROM (SELECT x FROM y WHERE y.z = 1) AS [Last Year], T",
         {"5||Last Year|SELECT x FROM y WHERE y.z = 1|", "5|T|||"}},
        {"a subquery joined, then named again by its alias",
         u"SELECT * FROM ((SELECT x FROM y) AS sq INNER JOIN T ON c1) LEFT JOIN sq ON c2",
         {"5||sq|SELECT x FROM y|", "5|T|||", "7|sq|T|c1|1", "7|T|sq|c2|2"},
         {"5|sq|||"}},
    };
    return cases;
}

// Renders a MSysQueries row as its Attribute (column 1) followed by columns 3 to 6, each joined
// with "|". Null columns print as whatever VariantToText gives, so a name-only row reads like
// "5|T|||".
std::string RowText(const std::vector<Variant>& row) {
    std::string line = std::to_string(row[1].AsByte());
    for (int c : {3, 4, 5, 6}) line += "|" + jm::ToUtf8(jm::VariantToText(row[c]));
    return line;
}

TEST(SavedQueryRows, FormsAreStoredAsTheirRows) {
    jmtest::TempDir dir;
    const auto file = dir / "forms.mdb";
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, jm::dbVersion40);
        // A refused case adds a failure and the loop goes on, so the other queries are still
        // stored and checked.
        for (std::size_t i = 0; i < StoredCases().size(); ++i) {
            jm::CDaoQueryDef q(&db);
            try {
                q.Create(u"q" + jm::FromUtf8(std::to_string(i)), StoredCases()[i].sql);
                q.Append();
            } catch (const jm::CDaoException& e) {
                ADD_FAILURE() << StoredCases()[i].what << ": refused: " << jm::ToUtf8(e.Description());
            }
        }
        db.Close();
    }
    jm::DatabaseReader reader(file.u16string());
    std::map<std::u16string, std::int32_t> ids;
    // Only catalogue rows whose column 3 equals 5 are taken as queries, mapping query name to its
    // object Id.
    for (const auto& row : reader.ReadTable(u"MSysObjects").rows)
        if (row[3] == Variant::FromInt16(5)) ids[row[2].AsText()] = row[0].AsInt32();
    std::map<std::int32_t, std::multiset<std::string>> rows;
    // Rows are grouped by their object Id in column 0; a multiset keeps duplicated rows so they
    // can be detected.
    for (const auto& row : reader.ReadTable(u"MSysQueries").rows) rows[row[0].AsInt32()].insert(RowText(row));
    for (std::size_t i = 0; i < StoredCases().size(); ++i) {
        const auto& c = StoredCases()[i];
        const auto id = ids.find(u"q" + jm::FromUtf8(std::to_string(i)));
        ASSERT_NE(id, ids.end()) << c.what;
        const auto& mine = rows[id->second];
        // A count of exactly 1 means a row written twice also fails.
        for (const auto& expected : c.rows) EXPECT_EQ(mine.count(expected), 1u) << c.what << ": " << expected;
        for (const auto& unexpected : c.absent) EXPECT_EQ(mine.count(unexpected), 0u) << c.what << ": " << unexpected;
    }
    // With mdbtools installed, the export must yield as many rows as our reader found, and
    // mdb-queries must print each query without error.
    if (jmtest::HaveMdbTools()) {
        auto exported = jmtest::MdbToolsExport(file, "MSysQueries");
        ASSERT_TRUE(exported);
        std::size_t count = 0;
        for (const auto& [id, set] : rows) count += set.size();
        EXPECT_EQ(exported->rows.size(), count) << "mdbtools reads every stored row";
        for (std::size_t i = 0; i < StoredCases().size(); ++i) {
            const auto printed = jmtest::RunCommand("mdb-queries " + jmtest::ShellQuote(file.string()) + " q" +
                                                    std::to_string(i));
            EXPECT_EQ(printed.exitCode, 0) << StoredCases()[i].what;
            EXPECT_FALSE(printed.out.empty()) << StoredCases()[i].what;
        }
    }
}

// Each form must be refused with an exception whose description contains the given phrase.
TEST(SavedQueryRows, RefusedFormsSayWhy) {
    const struct {
        std::u16string sql;
        std::string reason;
    } cases[] = {
        {u"SELECT * FROM (SELECT x FROM y), T", "needs an alias"},
        {u"SELECT * FROM (SELECT x FROM y) INNER JOIN T ON c1", "needs an alias"},
        {u"SELECT * FROM (SELECT x FROM y) junk AS z", "not understood"},
    };
    jmtest::TempDir dir;
    // One database serves every case and the name "refused" is reused, which works only while no
    // case is appended.
    jm::CDaoDatabase db;
    db.Create((dir / "refused.mdb").u16string(), jm::dbLangGeneral, jm::dbVersion40);
    for (const auto& c : cases) {
        jm::CDaoQueryDef q(&db);
        try {
            q.Create(u"refused", c.sql);
            q.Append();
            ADD_FAILURE() << jm::ToUtf8(c.sql) << ": stored";
        } catch (const jm::CDaoException& e) {
            EXPECT_NE(jm::ToUtf8(e.Description()).find(c.reason), std::string::npos)
                << jm::ToUtf8(c.sql) << ": " << jm::ToUtf8(e.Description());
        }
    }
    db.Close();
}

}  // namespace
