// The operations of the database layer: refusals, safe file handling,
// relationships, saved queries, reading back through recordsets, and
// databases with many tables or rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/DatabaseReader.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using jm::CDaoException;
using jm::Variant;

int VersionOption(int version) { return version == 3 ? jm::dbVersion30 : jm::dbVersion40; }

jm::CDaoFieldInfo FieldInfo(const std::u16string& name, short type, long size = 0, long attributes = 0) {
    jm::CDaoFieldInfo f;
    f.m_strName = name;
    f.m_nType = type;
    f.m_lSize = size;
    f.m_lAttributes = attributes;
    f.m_bAllowZeroLength = type == jm::dbText || type == jm::dbMemo;
    return f;
}

jm::CDaoIndexInfo IndexInfo(const std::u16string& name, std::vector<std::u16string> fields, bool primary,
                            bool unique) {
    jm::CDaoIndexInfo i;
    i.m_strName = name;
    for (auto& f : fields) i.m_fields.push_back({f, false});
    i.m_bPrimary = primary;
    i.m_bUnique = unique;
    return i;
}

// Parent(Id long PK, Name text 20 unique) with ids 1..3; Child(Id, ParentId long, Note text).
void MakeParentChild(jm::CDaoDatabase& db, const std::vector<int>& childParents) {
    jm::CDaoTableDef parent(&db);
    parent.Create(u"Parent");
    parent.CreateField(FieldInfo(u"Id", jm::dbLong, 4));
    parent.CreateField(FieldInfo(u"Name", jm::dbText, 20));
    parent.CreateIndex(IndexInfo(u"PrimaryKey", {u"Id"}, true, true));
    parent.CreateIndex(IndexInfo(u"Name", {u"Name"}, false, true));
    parent.Append();
    jm::CDaoRecordset rs(&db);
    rs.Open(&parent);
    for (int i = 1; i <= 3; ++i) {
        rs.AddNew();
        rs.SetFieldValue(0, Variant::FromInt32(i));
        rs.SetFieldValue(1, Variant::FromText(u"P" + jm::FromUtf8(std::to_string(i))));
        rs.Update();
    }
    jm::CDaoTableDef child(&db);
    child.Create(u"Child");
    child.CreateField(FieldInfo(u"Id", jm::dbLong, 4, jm::dbAutoIncrField));
    child.CreateField(FieldInfo(u"ParentId", jm::dbLong, 4));
    child.CreateField(FieldInfo(u"Note", jm::dbText, 50));
    child.Append();
    jm::CDaoRecordset cs(&db);
    cs.Open(&child);
    for (int p : childParents) {
        cs.AddNew();
        cs.SetFieldValue(1, p == 0 ? Variant() : Variant::FromInt32(p));
        cs.SetFieldValue(2, Variant::FromText(u"child"));
        cs.Update();
    }
}

class DaoByVersion : public ::testing::TestWithParam<int> {};

TEST_P(DaoByVersion, RefusesWhatTheEngineRefuses) {
    struct Case {
        const char* what;
        std::function<void(jm::CDaoDatabase&)> act;
    };
    auto tableDef = [](jm::CDaoDatabase& db, const char16_t* name) {
        auto def = std::make_unique<jm::CDaoTableDef>(&db);
        def->Create(name);
        return def;
    };
    const std::vector<Case> cases = {
        {"duplicate table name", [&](auto& db) {
             auto d = tableDef(db, u"parent");  // names compare without case
             d->CreateField(FieldInfo(u"X", jm::dbLong));
             d->Append();
         }},
        {"table name of a system table", [&](auto& db) {
             auto d = tableDef(db, u"MSysObjects");
             d->CreateField(FieldInfo(u"X", jm::dbLong));
             d->Append();
         }},
        {"invalid table name", [&](auto& db) { tableDef(db, u"a.b"); }},
        {"table without fields", [&](auto& db) { tableDef(db, u"Empty")->Append(); }},
        {"duplicate field name", [&](auto& db) {
             auto d = tableDef(db, u"T");
             d->CreateField(FieldInfo(u"A", jm::dbLong));
             d->CreateField(FieldInfo(u"a", jm::dbText, 10));
         }},
        {"unknown field type", [&](auto& db) { tableDef(db, u"T")->CreateField(FieldInfo(u"A", 13)); }},
        {"decimal field type", [&](auto& db) { tableDef(db, u"T")->CreateField(FieldInfo(u"A", 20)); }},
        {"text size 0", [&](auto& db) { tableDef(db, u"T")->CreateField(FieldInfo(u"A", jm::dbText, 0)); }},
        {"text size 256", [&](auto& db) { tableDef(db, u"T")->CreateField(FieldInfo(u"A", jm::dbText, 256)); }},
        {"binary size 300", [&](auto& db) { tableDef(db, u"T")->CreateField(FieldInfo(u"A", jm::dbBinary, 300)); }},
        {"auto-increment on a text field",
         [&](auto& db) { tableDef(db, u"T")->CreateField(FieldInfo(u"A", jm::dbText, 10, jm::dbAutoIncrField)); }},
        {"index on a missing field", [&](auto& db) {
             auto d = tableDef(db, u"T");
             d->CreateField(FieldInfo(u"A", jm::dbLong));
             d->CreateIndex(IndexInfo(u"I", {u"B"}, false, false));
         }},
        {"index on a memo field", [&](auto& db) {
             auto d = tableDef(db, u"T");
             d->CreateField(FieldInfo(u"A", jm::dbMemo));
             d->CreateIndex(IndexInfo(u"I", {u"A"}, false, false));
         }},
        {"second primary key", [&](auto& db) {
             auto d = tableDef(db, u"T");
             d->CreateField(FieldInfo(u"A", jm::dbLong));
             d->CreateIndex(IndexInfo(u"P1", {u"A"}, true, true));
             d->CreateIndex(IndexInfo(u"P2", {u"A"}, true, true));
         }},
        {"duplicate index name", [&](auto& db) {
             auto d = tableDef(db, u"T");
             d->CreateField(FieldInfo(u"A", jm::dbLong));
             d->CreateIndex(IndexInfo(u"I", {u"A"}, false, false));
             d->CreateIndex(IndexInfo(u"i", {u"A"}, false, true));
         }},
        {"index of 11 fields", [&](auto& db) {
             auto d = tableDef(db, u"T");
             std::vector<std::u16string> names;
             for (int i = 0; i < 11; ++i) {
                 names.push_back(u"F" + jm::FromUtf8(std::to_string(i)));
                 d->CreateField(FieldInfo(names.back(), jm::dbLong));
             }
             d->CreateIndex(IndexInfo(u"I", names, false, false));
         }},
        {"relation to a missing table",
         [&](auto& db) { db.CreateRelation(u"R", u"Nope", u"Child", 0, {{u"Id", u"ParentId"}}); }},
        {"relation on a missing field",
         [&](auto& db) { db.CreateRelation(u"R", u"Parent", u"Child", 0, {{u"Id", u"Nope"}}); }},
        {"relation name in use", [&](auto& db) {
             db.CreateRelation(u"R", u"Parent", u"Child", jm::dbRelationDontEnforce, {{u"Id", u"ParentId"}});
             db.CreateRelation(u"r", u"Parent", u"Child", jm::dbRelationDontEnforce, {{u"Id", u"ParentId"}});
         }},
        {"enforced relation without a unique index on the referenced field",
         [&](auto& db) { db.CreateRelation(u"R", u"Child", u"Parent", 0, {{u"ParentId", u"Id"}}); }},
        {"enforced relation over rows without a parent",
         [&](auto& db) { db.CreateRelation(u"R", u"Parent", u"Child", 0, {{u"Id", u"ParentId"}}); }},
        {"relation between fields of different types",
         [&](auto& db) { db.CreateRelation(u"R", u"Parent", u"Child", 0, {{u"Id", u"Note"}}); }},
        {"query name in use", [&](auto& db) {
             jm::CDaoQueryDef q(&db);
             q.Create(u"Parent", u"SELECT * FROM Child");
         }},
        {"query that cannot be stored", [&](auto& db) {
             jm::CDaoQueryDef q(&db);
             q.Create(u"Q", u"EXECUTE Something");
         }},
    };
    for (const auto& c : cases) {
        jmtest::TempDir dir;
        jm::CDaoDatabase db;
        db.Create((dir / "r.mdb").u16string(), jm::dbLangGeneral, VersionOption(GetParam()));
        MakeParentChild(db, {1, 2, 0, 7});  // parent 7 does not exist
        try {
            c.act(db);
            ADD_FAILURE() << "accepted: " << c.what;
        } catch (const CDaoException& e) {
            EXPECT_FALSE(e.Description().empty()) << c.what;
        }
        // The database stays usable and readable after a refusal.
        db.Close();
        if (jmtest::HaveMdbTools()) {
            auto names = jmtest::MdbToolsTableNames(dir / "r.mdb");
            ASSERT_TRUE(names) << c.what;
            EXPECT_EQ(*names, (std::vector<std::string>{"Parent", "Child"})) << c.what;
        }
    }
}

TEST_P(DaoByVersion, RefusedValuesLeaveTheRestOfTheRowAndDuplicateKeysRefuseTheRow) {
    jmtest::TempDir dir;
    const fs::path file = dir / "v.mdb";
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(GetParam()));
        MakeParentChild(db, {});
        jm::CDaoRecordset rs(&db);
        rs.OpenTable(u"Parent");
        struct ValueCase {
            int field;
            Variant value;
        };
        const std::vector<ValueCase> refused = {
            {1, Variant::FromText(u"this text is longer than twenty")},
            {0, Variant::FromDouble(3e10)},
            {0, Variant::FromText(u"not a number")},
            {1, Variant::FromBytes(std::vector<std::uint8_t>(50, 0x41))},
        };
        for (const auto& c : refused) {
            rs.AddNew();
            rs.SetFieldValue(0, Variant::FromInt32(10 + c.field));
            EXPECT_THROW(rs.SetFieldValue(c.field, c.value), CDaoException);
        }
        // The last row: Id 11 stays, the refused Name is left null.
        rs.Update();
        rs.AddNew();
        rs.SetFieldValue(0, Variant::FromInt32(11));  // duplicate primary key
        rs.SetFieldValue(1, Variant::FromText(u"other"));
        EXPECT_THROW(rs.Update(), CDaoException);
        rs.AddNew();
        rs.SetFieldValue(0, Variant::FromInt32(12));
        rs.SetFieldValue(1, Variant::FromText(u"p1"));  // unique Name, case-insensitively "P1"
        EXPECT_THROW(rs.Update(), CDaoException);
        rs.AddNew();
        rs.SetFieldValue(1, Variant::FromText(u"no key"));  // primary key field null
        EXPECT_THROW(rs.Update(), CDaoException);
        EXPECT_EQ(rs.GetRecordCount(), 4);
        db.Close();
    }
    jm::DatabaseReader reader(file.u16string());
    auto set = reader.ReadTable(u"Parent");
    ASSERT_EQ(set.rows.size(), 4u);
    bool found = false;
    for (const auto& row : set.rows) {
        if (row[0] == Variant::FromInt32(11)) {
            found = true;
            EXPECT_TRUE(row[1].IsNull());
        }
    }
    EXPECT_TRUE(found);
}

TEST_P(DaoByVersion, FileAppearsOnlyWhenClosedAndAbandonedWritesLeaveNothing) {
    jmtest::TempDir dir;
    const fs::path file = dir / "safe.mdb";
    auto filesIn = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        return names;
    };
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(GetParam()));
        MakeParentChild(db, {1});
        EXPECT_FALSE(fs::exists(file));  // still under its temporary name
        EXPECT_EQ(filesIn().size(), 1u);
    }  // destroyed without Close: abandoned
    EXPECT_TRUE(filesIn().empty());

    jm::CDaoDatabase db;
    db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(GetParam()));
    MakeParentChild(db, {1});
    jm::ShutdownDatabaseEngine();  // closes what is open, keeping what was stored
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(filesIn(), std::vector<std::string>{"safe.mdb"});
    // A new database over an existing file replaces it only when closed.
    const auto firstSize = fs::file_size(file);
    db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(GetParam()));
    EXPECT_EQ(fs::file_size(file), firstSize);
    db.Close();
    EXPECT_LT(fs::file_size(file), firstSize);  // no tables in the new one
    EXPECT_TRUE(jm::DatabaseReader(file.u16string()).TableNames().empty());
    jm::CDaoDatabase other;
    // File-system refusals are output-file errors, told apart from the engine's own.
    EXPECT_THROW(other.Create(dir.path().u16string()), jm::COutputFileError);  // a folder
    EXPECT_THROW(other.Create((dir / "missing" / "x.mdb").u16string()), jm::COutputFileError);
    EXPECT_THROW(other.Create((dir / "x.mdb").u16string(), jm::dbLangGeneral, 17), CDaoException);
    EXPECT_EQ(filesIn(), std::vector<std::string>{"safe.mdb"});
}

TEST_P(DaoByVersion, RelationshipsAndSavedQueriesAreInTheCatalogue) {
    jmtest::TempDir dir;
    const fs::path file = dir / "rel.mdb";
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(GetParam()));
        MakeParentChild(db, {1, 3, 0, 3});
        db.CreateRelation(u"ParentChild", u"Parent", u"Child", jm::dbRelationUpdateCascade, {{u"Id", u"ParentId"}});
        db.CreateRelation(u"Loose", u"Child", u"Parent", jm::dbRelationDontEnforce, {{u"Note", u"Name"}});
        jm::CDaoQueryDef q(&db);
        q.Create(u"Children", u"SELECT DISTINCT Child.Note, Child.ParentId AS P FROM Child WHERE Child.ParentId > 1 "
                              u"ORDER BY Child.ParentId DESC;");
        q.Append();
        q.Close();
        jm::CDaoQueryDef joined(&db);
        joined.Create(u"Joined", u"SELECT Parent.Name, C2.Note FROM (Parent LEFT JOIN Child ON Parent.Id = Child.ParentId) "
                                 u"INNER JOIN Child AS C2 ON Child.Id = C2.Id;");
        joined.Append();
        const std::vector<std::pair<std::u16string, std::u16string>> kinds = {
            {u"Purge", u"DELETE Child.* FROM Child WHERE Child.ParentId Is Null;"},
            {u"Rename", u"UPDATE Child SET Child.Note = 'x', [Id] = [Id] + 1 WHERE Child.Id > 2;"},
            {u"CopyParents", u"SELECT Parent.* INTO [Parent Copy] FROM Parent;"},
            {u"Both", u" SELECT Id FROM Parent UNION ALL SELECT Id FROM Child"},
            {u"Adopt", u"INSERT INTO Child ( ParentId, [Note] ) SELECT Parent.Id, Parent.Name FROM Parent;"},
            {u"AddOne", u"INSERT INTO Parent (Id, Name) VALUES (9, 'new')"},
            {u"MakeExtra", u"CREATE TABLE Extra (Id LONG);"},
            {u"Remote", u"SELECT * FROM orders; ConnectStr = \"ODBC;DSN=shop\""},
            {u"Pivot", u"TRANSFORM Count(Child.Id) AS Children SELECT Child.Note FROM Child GROUP BY Child.Note "
                       u"PIVOT Child.ParentId;"},
            {u"Since", u"PARAMETERS [Lowest] Long, [Label] Text ( 255 ); SELECT * FROM Child WHERE Child.Id >= [Lowest];"},
        };
        for (const auto& [name, sql] : kinds) {
            jm::CDaoQueryDef kind(&db);
            kind.Create(name, sql);
            kind.Append();
        }
        // Rows added after the relationship are indexed like the rest and
        // need their parent.
        jm::CDaoRecordset cs(&db);
        cs.OpenTable(u"Child");
        cs.AddNew();
        cs.SetFieldValue(1, Variant::FromInt32(2));
        cs.Update();
        cs.AddNew();
        cs.SetFieldValue(1, Variant::FromInt32(4));
        EXPECT_THROW(cs.Update(), CDaoException);
        cs.AddNew();  // no parent named: allowed
        cs.Update();
        EXPECT_EQ(cs.GetRecordCount(), 6);
        db.Close();
    }
    jm::DatabaseReader reader(file.u16string());
    auto rel = reader.ReadTable(u"MSysRelationships");
    ASSERT_EQ(rel.rows.size(), 2u);
    std::vector<std::string> seen;
    for (const auto& row : rel.rows) {
        std::string line;
        for (const auto& v : row) line += jm::ToUtf8(jm::VariantToText(v)) + "|";
        seen.push_back(line);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Loose|2|1|0|Parent|Name|Child|Note|",
                                              "ParentChild|256|1|0|Child|ParentId|Parent|Id|"}));
    auto objects = reader.ReadTable(u"MSysObjects");
    int relations = 0;
    std::map<std::u16string, std::int32_t> queryFlags;
    for (const auto& row : objects.rows) {
        if (row[3] == Variant::FromInt16(8)) ++relations;
        if (row[3] == Variant::FromInt16(5)) queryFlags[row[2].AsText()] = row[7].AsInt32();
    }
    EXPECT_EQ(relations, 2);
    EXPECT_EQ(queryFlags, (std::map<std::u16string, std::int32_t>{
                              {u"Children", 0}, {u"Joined", 0}, {u"Purge", 32}, {u"Rename", 48}, {u"CopyParents", 80},
                              {u"Both", 128}, {u"Since", 0}, {u"Adopt", 64}, {u"AddOne", 64}, {u"Pivot", 16}, {u"MakeExtra", 96}, {u"Remote", 112}}));
    // Rows of the query kinds: type row, parameters, assignments, make-table target.
    std::multiset<std::string> rowsSeen;
    for (const auto& row : reader.ReadTable(u"MSysQueries").rows) {
        std::string line = std::to_string(row[1].AsByte());
        for (int c : {3, 4, 5, 6}) line += "|" + jm::ToUtf8(jm::VariantToText(row[c]));
        rowsSeen.insert(line);
    }
    for (const char* expected : {"1||||5", "1||||4", "1|Parent Copy|||2", "2|Lowest|||4", "2|Label|||10",
                                 "6||Child.Note|'x'|0", "6||[Id]|[Id] + 1|0", "8|||Child.ParentId Is Null|",
                                 "6|||Child.*|0", "5||X7YZ_____1|SELECT Id FROM Parent|",
                                 "5||X7YZ_____2|SELECT Id FROM Child|", "3||||1", "1|Child|||3", "6||ParentId|Parent.Id|0", "6||Note|Parent.Name|0",
                                 "1|Parent|||3", "1|||CREATE TABLE Extra (Id LONG);|7", "1|ODBC;DSN=shop||SELECT * FROM orders|8", "1||||6", "6|Children||Count(Child.Id)|0", "6|||Child.Note|2",
                                 "9|||Child.Note|2", "9|||Child.ParentId|1", "6|||Child.ParentId|1", "6||Id|9|-32768", "6||Name|'new'|-32768", "5|Parent Copy|||"})
        EXPECT_EQ(rowsSeen.count(expected), expected == std::string("5|Parent Copy|||") ? 0u
                                            : expected == std::string("3||||1")        ? 2u  // UNION ALL; SELECT *
                                                                                       : 1u)
            << expected;
    // The joins of the second query, innermost first, with their kinds.
    std::vector<std::string> joins;
    for (const auto& row : reader.ReadTable(u"MSysQueries").rows) {
        if (row[1] != Variant::FromByte(7)) continue;
        joins.push_back(jm::ToUtf8(row[3].AsText() + u"|" + row[4].AsText() + u"|" + row[5].AsText() + u"|") +
                        std::to_string(row[6].AsInt16()));
    }
    EXPECT_EQ(joins, (std::vector<std::string>{"Parent|Child|Parent.Id = Child.ParentId|2", "Child|C2|Child.Id = C2.Id|1"}));
    auto def = reader.TableDef(u"Child");
    bool fk = false;
    for (const auto& index : def.m_indexes) fk = fk || (index && index->m_name == u"ParentChild");
    EXPECT_TRUE(fk) << "foreign-key index on the referencing side";
    if (jmtest::HaveMdbTools()) {
        auto listed = jmtest::RunCommand("mdb-queries -L " + jmtest::ShellQuote(file.string()));
        EXPECT_NE(listed.out.find("Children"), std::string::npos);
        auto sql = jmtest::RunCommand("mdb-queries " + jmtest::ShellQuote(file.string()) + " Children");
        EXPECT_NE(sql.out.find("SELECT DISTINCT Child.Note,Child.ParentId FROM [Child] WHERE Child.ParentId > 1 "
                               "ORDER BY Child.ParentId DESC"),
                  std::string::npos)
            << sql.out;
        EXPECT_NE(listed.out.find("Joined"), std::string::npos);  // mdbtools shows no joins, Access's or ours
        auto exported = jmtest::MdbToolsExport(file, "MSysRelationships");
        ASSERT_TRUE(exported);
        EXPECT_EQ(exported->rows.size(), 2u);
    }
}

TEST_P(DaoByVersion, OpenedDatabasesReadThroughTableAndSqlRecordsets) {
    jmtest::TempDir dir;
    const fs::path file = dir / "read.mdb";
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(GetParam()));
        MakeParentChild(db, {3, 1, 2});
        db.Close();
    }
    jm::CDaoDatabase db;
    db.Open(file.u16string(), true, true);
    EXPECT_EQ(db.GetJetVersion(), GetParam());
    EXPECT_EQ(db.GetTableNames(), (std::vector<std::u16string>{u"Parent", u"Child"}));
    jm::CDaoRecordset rs(&db);
    rs.OpenTable(u"parent");
    EXPECT_FALSE(rs.CanUpdate());
    std::vector<std::u16string> names;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) names.push_back(rs.GetFieldValue(u"NAME").AsText());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"P1", u"P2", u"P3"}));
    EXPECT_THROW(rs.AddNew(), CDaoException);
    rs.Close();
    rs.OpenSql(u"SELECT ParentId FROM Child WHERE ParentId > 1 ORDER BY ParentId");
    ASSERT_EQ(rs.GetRecordCount(), 2);
    rs.SetAbsolutePosition(1);
    EXPECT_EQ(jm::VariantToInt32(rs.GetFieldValue(0)), 3);
    EXPECT_THROW(rs.OpenTable(u"Nope"), CDaoException);
    db.Close();
}

TEST_P(DaoByVersion, TwoHundredTablesAreListed) {
    jmtest::TempDir dir;
    const fs::path file = dir / "many.mdb";
    std::vector<std::string> expected;
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(GetParam()));
        for (int t = 0; t < 200; ++t) {
            expected.push_back("Table" + std::to_string(t));
            jm::CDaoTableDef def(&db);
            def.Create(jm::FromUtf8(expected.back()));
            def.CreateField(FieldInfo(u"Id", jm::dbLong, 4, jm::dbAutoIncrField));
            def.CreateField(FieldInfo(u"Name", jm::dbText, 40));
            def.CreateIndex(IndexInfo(u"PrimaryKey", {u"Id"}, true, true));
            def.Append();
            jm::CDaoRecordset rs(&db);
            rs.Open(&def);
            for (int r = 0; r <= t % 5; ++r) {
                rs.AddNew();
                rs.SetFieldValue(1, Variant::FromText(jm::FromUtf8(expected.back())));
                rs.Update();
            }
        }
        db.Close();
    }
    jm::DatabaseReader reader(file.u16string());
    std::vector<std::string> ours;
    for (const auto& n : reader.TableNames()) ours.push_back(jm::ToUtf8(n));
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(reader.ReadTable(u"Table199").rows.size(), 5u);
    if (jmtest::HaveMdbTools()) {
        auto names = jmtest::MdbToolsTableNames(file);
        ASSERT_TRUE(names);
        EXPECT_EQ(*names, expected);
    }
    if (jmtest::HaveMdbReader()) {
        auto read = jmtest::MdbReaderRead(file);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->tables.size(), 200u);
        EXPECT_EQ(read->tables[4].rows.size(), 5u);
    }
}

TEST_P(DaoByVersion, HundredThousandRowsOverManyPages) {
    jmtest::TempDir dir;
    const fs::path file = dir / "big.mdb";
    const int rows = 100000;
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(GetParam()));
        jm::CDaoTableDef def(&db);
        def.Create(u"Big");
        def.CreateField(FieldInfo(u"Id", jm::dbLong, 4, jm::dbAutoIncrField));
        def.CreateField(FieldInfo(u"Name", jm::dbText, 30));
        def.CreateField(FieldInfo(u"Amount", jm::dbCurrency, 8));
        def.CreateField(FieldInfo(u"Notes", jm::dbMemo));
        def.CreateIndex(IndexInfo(u"PrimaryKey", {u"Id"}, true, true));
        def.CreateIndex(IndexInfo(u"Name", {u"Name"}, false, false));
        def.Append();
        jm::CDaoRecordset rs(&db);
        rs.Open(&def);
        for (int i = 0; i < rows; ++i) {
            rs.AddNew();
            rs.SetFieldValue(1, Variant::FromText(u"name " + jm::FromUtf8(std::to_string(i % 977))));
            rs.SetFieldValue(2, Variant::FromCurrency(static_cast<std::int64_t>(i) * 12345 - 50000000));
            if (i % 3) rs.SetFieldValue(3, Variant::FromText(std::u16string(i % 150, u'm')));
            rs.Update();
        }
        db.Close();
    }
    // The global usage map (page 1, first row) leaves no page of a file this
    // long looking free: a reference map without bitmap pages.
    const auto bytes = jmtest::ReadFileBytes(file);
    const std::size_t ps = GetParam() == 3 ? 2048 : 4096;
    ASSERT_GT(bytes.size(), 2 * ps);
    const std::size_t firstRow = bytes[ps + (GetParam() == 3 ? 10 : 14)] | (bytes[ps + (GetParam() == 3 ? 11 : 15)] << 8);
    EXPECT_EQ(bytes[ps + firstRow], 0x01);
    for (std::size_t i = 1; i < (GetParam() == 3 ? 133u : 69u); ++i) EXPECT_EQ(bytes[ps + firstRow + i], 0) << i;
    jm::DatabaseReader reader(file.u16string());
    auto set = reader.ReadTable(u"Big");
    ASSERT_EQ(set.rows.size(), static_cast<std::size_t>(rows));
    long long sumIds = 0;
    for (const auto& row : set.rows) sumIds += row[0].AsInt32();
    EXPECT_EQ(sumIds, static_cast<long long>(rows) * (rows + 1) / 2);
    const auto& last = set.rows.back();
    EXPECT_EQ(last[2], Variant::FromCurrency(static_cast<std::int64_t>(rows - 1) * 12345 - 50000000));
    if (jmtest::HaveMdbTools()) {
        auto count = jmtest::RunCommand("mdb-export " + jmtest::ShellQuote(file.string()) + " Big | wc -l");
        EXPECT_EQ(std::stol(count.out), rows + 1);
    }
    if (jmtest::HaveMdbReader()) {
        auto read = jmtest::MdbReaderRead(file, "Big");
        ASSERT_TRUE(read);
        ASSERT_EQ(read->tables.size(), 1u);
        EXPECT_EQ(read->tables[0].rows.size(), static_cast<std::size_t>(rows));
    }
}

TEST_P(DaoByVersion, FieldPropertiesAreKeptForTheTable) {
    if (!jmtest::HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    jmtest::TempDir dir;
    const fs::path file = dir / "props.mdb";
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(GetParam()));
        jm::CDaoTableDef def(&db);
        def.Create(u"Props");
        def.CreateField(FieldInfo(u"Key", jm::dbGUID, 16, jm::dbSystemField));
        auto guid = FieldInfo(u"Key2", jm::dbGUID, 16);
        guid.m_strDefaultValue = u"GenGUID()";
        def.CreateField(guid);
        auto required = FieldInfo(u"Must", jm::dbLong, 4);
        required.m_bRequired = true;
        def.CreateField(required);
        def.CreateField(FieldInfo(u"Words", jm::dbText, 10));
        def.CreateField(FieldInfo(u"Plain", jm::dbDouble, 8));
        def.Append();
        jm::CDaoRecordset rs(&db);
        rs.Open(&def);
        rs.AddNew();
        EXPECT_THROW(rs.Update(), CDaoException);  // Must is required
        rs.SetFieldValue(2, Variant::FromInt32(5));
        rs.Update();
        db.Close();
    }
    auto props = jmtest::RunCommand("mdb-prop " + jmtest::ShellQuote(file.string()) + " Props").out;
    auto section = [&](const std::string& column) {
        auto at = props.find("name: " + column + "\n");
        if (at == std::string::npos) return std::string();
        auto end = props.find("name: ", at + 6);
        return props.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    EXPECT_NE(section("Key2").find("DefaultValue: GenGUID()"), std::string::npos) << props;
    EXPECT_NE(section("Must").find("Required: yes"), std::string::npos) << props;
    EXPECT_NE(section("Words").find("AllowZeroLength: yes"), std::string::npos) << props;
    EXPECT_EQ(section("Plain"), "") << props;
    // Generated GUIDs for both GUID fields of the stored row.
    jm::DatabaseReader reader(file.u16string());
    auto set = reader.ReadTable(u"Props");
    ASSERT_EQ(set.rows.size(), 1u);
    EXPECT_FALSE(set.rows[0][0].IsNull());
    EXPECT_FALSE(set.rows[0][1].IsNull());
    EXPECT_NE(set.rows[0][0], set.rows[0][1]);
}

INSTANTIATE_TEST_SUITE_P(Jet, DaoByVersion, ::testing::Values(3, 4),
                         [](const auto& info) { return "Jet" + std::to_string(info.param); });

}  // namespace
