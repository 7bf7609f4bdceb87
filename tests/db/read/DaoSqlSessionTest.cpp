// SQL recordsets on one opened database share the tables loaded by earlier
// statements; what a statement sees must not depend on what ran before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "tests/support/TestSupport.h"

using jm::CDaoException;
using jm::Variant;

namespace {

// A database with one table Items(Id long, Name text) holding the given names.
void MakeItems(const std::filesystem::path& file, const std::vector<std::u16string>& names) {
    jm::CDaoDatabase db;
    db.Create(file.u16string());
    jm::CDaoTableDef items(&db);
    items.Create(u"Items");
    jm::CDaoFieldInfo id;
    id.m_strName = u"Id";
    id.m_nType = jm::dbLong;
    id.m_lSize = 4;
    items.CreateField(id);
    jm::CDaoFieldInfo name;
    name.m_strName = u"Name";
    name.m_nType = jm::dbText;
    name.m_lSize = 20;
    name.m_bAllowZeroLength = true;
    items.CreateField(name);
    items.Append();
    jm::CDaoRecordset rs(&db);
    rs.Open(&items);
    for (std::size_t i = 0; i < names.size(); ++i) {
        rs.AddNew();
        rs.SetFieldValue(0, Variant::FromInt32(static_cast<std::int32_t>(i + 1)));
        rs.SetFieldValue(1, Variant::FromText(names[i]));
        rs.Update();
    }
    db.Close();
}

std::vector<std::u16string> Names(jm::CDaoDatabase& db, const std::u16string& sql) {
    jm::CDaoRecordset rs(&db);
    rs.OpenSql(sql);
    std::vector<std::u16string> out;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) out.push_back(rs.GetFieldValue(0).AsText());
    return out;
}

}  // namespace

// Repeated statements give the same rows; a statement that would change the
// loaded tables or the connection is refused and leaves them as they were.
TEST(DaoSqlSession, StatementsDoNotChangeWhatLaterOnesSee) {
    jmtest::TempDir dir;
    MakeItems(dir / "a.mdb", {u"b", u"a", u"c"});
    jm::CDaoDatabase db;
    db.Open((dir / "a.mdb").u16string());
    const std::vector<std::u16string> sorted{u"a", u"b", u"c"};
    EXPECT_EQ(Names(db, u"SELECT Name FROM Items ORDER BY Name"), sorted);
    EXPECT_EQ(Names(db, u"SELECT Name FROM [items] ORDER BY Name"), sorted);

    for (const char16_t* refused : {u"DELETE FROM Items", u"DROP TABLE Items", u"INSERT INTO Items VALUES (9, 'z')",
                                    u"UPDATE Items SET Name = 'x'", u"CREATE TEMP TABLE Items (Name TEXT)",
                                    u"CREATE TEMP VIEW Extra AS SELECT 1", u"BEGIN", u"PRAGMA case_sensitive_like = 1",
                                    u"ATTACH ':memory:' AS other"}) {
        jm::CDaoRecordset rs(&db);
        EXPECT_THROW(rs.OpenSql(refused), CDaoException) << jm::ToUtf8(refused);
    }
    EXPECT_EQ(Names(db, u"SELECT Name FROM Items ORDER BY Name"), sorted);
    EXPECT_EQ(Names(db, u"SELECT Name FROM Items WHERE Name LIKE 'B'"), std::vector<std::u16string>{u"b"});
    // An unknown table is still an error after tables were loaded.
    jm::CDaoRecordset rs(&db);
    EXPECT_THROW(rs.OpenSql(u"SELECT * FROM NoSuchTable"), CDaoException);
    db.Close();
}

// Closing drops the loaded tables: the same object opened on another
// database reads that database's rows.
TEST(DaoSqlSession, ReopenReadsTheNewDatabase) {
    jmtest::TempDir dir;
    MakeItems(dir / "a.mdb", {u"a1", u"a2"});
    MakeItems(dir / "b.mdb", {u"b1"});
    jm::CDaoDatabase db;
    db.Open((dir / "a.mdb").u16string());
    EXPECT_EQ(Names(db, u"SELECT Name FROM Items ORDER BY Id"), (std::vector<std::u16string>{u"a1", u"a2"}));
    db.Close();
    jm::CDaoRecordset closed(&db);
    EXPECT_THROW(closed.OpenSql(u"SELECT Name FROM Items"), CDaoException);
    db.Open((dir / "b.mdb").u16string());
    EXPECT_EQ(Names(db, u"SELECT Name FROM Items ORDER BY Id"), std::vector<std::u16string>{u"b1"});
    db.Close();
}
