// Relationships rebuilt from a copy of MSysRelationships made with the
// database layer: which rows become relationships, what is reported, and
// what the output database then holds.
#include "engine/output/RelationRecovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/EngineTexts.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/ObjectNames.h"
#include "tests/output/OutputTestSupport.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

using namespace jm;
using namespace jmtest;
namespace fs = std::filesystem;

namespace {

// One row of the copy; a null pointer is a null value.
struct CopyRow {
    const char16_t* name;
    std::optional<std::int32_t> grbit;
    const char16_t* object;            // foreign table
    const char16_t* column;            // its field
    const char16_t* referencedObject;  // primary table
    const char16_t* referencedColumn;  // its field
};

CDaoFieldInfo Field(const std::u16string& name, short type, long size) {
    CDaoFieldInfo f;
    f.m_strName = name;
    f.m_nType = type;
    f.m_lSize = size;
    f.m_bAllowZeroLength = type == dbText;
    return f;
}

CDaoIndexInfo PrimaryKey(std::initializer_list<const char16_t*> fields) {
    CDaoIndexInfo index;
    index.m_strName = u"PrimaryKey";
    for (const char16_t* f : fields) index.m_fields.push_back({f, false});
    index.m_bPrimary = index.m_bUnique = true;
    return index;
}

Variant TextOrNull(const char16_t* text) { return text ? Variant::FromText(text) : Variant(); }

// The temporary copy as the table step makes it: the six kept columns.
void MakeCopy(const fs::path& path, const std::vector<CopyRow>& rows) {
    CDaoDatabase db;
    db.Create(FromUtf8(path.string()));
    CDaoTableDef def(&db);
    def.Create(u"TempMSysRelationships");
    def.CreateField(Field(u"szRelationship", dbText, 255));
    def.CreateField(Field(u"grbit", dbLong, 4));
    def.CreateField(Field(u"szObject", dbText, 255));
    def.CreateField(Field(u"szColumn", dbText, 255));
    def.CreateField(Field(u"szReferencedObject", dbText, 255));
    def.CreateField(Field(u"szReferencedColumn", dbText, 255));
    def.Append();
    CDaoRecordset rs(&db);
    rs.Open(&def);
    for (const CopyRow& row : rows) {
        rs.AddNew();
        rs.SetFieldValue(u"szRelationship", TextOrNull(row.name));
        rs.SetFieldValue(u"grbit", row.grbit ? Variant::FromInt32(*row.grbit) : Variant());
        rs.SetFieldValue(u"szObject", TextOrNull(row.object));
        rs.SetFieldValue(u"szColumn", TextOrNull(row.column));
        rs.SetFieldValue(u"szReferencedObject", TextOrNull(row.referencedObject));
        rs.SetFieldValue(u"szReferencedColumn", TextOrNull(row.referencedColumn));
        rs.Update();
    }
    db.Close();
}

// Customers(Id PK, Name), Regions(Region, Code; both the key), Orders
// referencing both.
void MakeTables(CDaoDatabase& out) {
    CDaoTableDef customers(&out);
    customers.Create(u"Customers");
    customers.CreateField(Field(u"Id", dbLong, 4));
    customers.CreateField(Field(u"Name", dbText, 50));
    customers.CreateIndex(PrimaryKey({u"Id"}));
    customers.Append();
    CDaoTableDef regions(&out);
    regions.Create(u"Regions");
    regions.CreateField(Field(u"Region", dbLong, 4));
    regions.CreateField(Field(u"Code", dbLong, 4));
    regions.CreateIndex(PrimaryKey({u"Region", u"Code"}));
    regions.Append();
    CDaoTableDef orders(&out);
    orders.Create(u"Orders");
    orders.CreateField(Field(u"Id", dbLong, 4));
    orders.CreateField(Field(u"CustomerId", dbLong, 4));
    orders.CreateField(Field(u"Region", dbLong, 4));
    orders.CreateField(Field(u"Code", dbLong, 4));
    orders.Append();
}

struct Outcome {
    std::int32_t created = 0;
    std::vector<std::u16string> reportTables, cells, logLines;
    std::optional<TextTable> stored;  // the output's MSysRelationships (mdbtools present)
};

Outcome RunRows(const std::vector<CopyRow>& rows) {
    TempDir dir;
    MakeCopy(dir / "copy.mdb", rows);
    CMSysTableMap tables{{u"MSysRelationships", {FromUtf8((dir / "copy.mdb").string()), u"TempMSysRelationships"}}};
    RecordingRepairer repairer;
    Outcome outcome;
    {
        CDaoDatabase out;
        out.Create(FromUtf8((dir / "out.mdb").string()));
        MakeTables(out);
        outcome.created = RecoverRelations(repairer, tables, &out);
        out.Close();
    }
    outcome.reportTables = repairer.Texts(kMsgReportTable);
    outcome.cells = repairer.Texts(kMsgReportCell);
    outcome.logLines = repairer.Texts(kMsgLogLine);
    if (HaveMdbTools()) outcome.stored = MdbToolsExport(dir / "out.mdb", "MSysRelationships");
    return outcome;
}

const std::vector<std::u16string> kHeader{u"Relation Name", u"Primary Table", u"Field in Primary Table",
                                          u"Foreign Table", u"Field in Foreign Table", u"\r\n"};

// The output's MSysRelationships rows as
// "szRelationship|grbit|ccolumn|icolumn|szObject|szColumn|szReferencedObject|szReferencedColumn".
std::vector<std::string> StoredRows(const TextTable& table) {
    std::vector<std::string> rows;
    for (const Row& row : table.rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].value_or("<null>");
        rows.push_back(line);
    }
    return rows;
}

struct SkipCase {
    const char* what;
    CopyRow row;
    bool created;
};

const SkipCase kSkipCases[] = {
    {"complete row", {u"CustomersOrders", 4096, u"Orders", u"CustomerId", u"Customers", u"Id"}, true},
    {"no grbit: attributes 0", {u"CustomersOrders", std::nullopt, u"Orders", u"CustomerId", u"Customers", u"Id"}, true},
    {"empty primary table", {u"CustomersOrders", 0, u"Orders", u"CustomerId", u"", u"Id"}, false},
    {"null primary table", {u"CustomersOrders", 0, u"Orders", u"CustomerId", nullptr, u"Id"}, false},
    {"empty foreign table", {u"CustomersOrders", 0, u"", u"CustomerId", u"Customers", u"Id"}, false},
    {"empty primary field", {u"CustomersOrders", 0, u"Orders", u"CustomerId", u"Customers", u""}, false},
    {"null foreign field", {u"CustomersOrders", 0, u"Orders", nullptr, u"Customers", u"Id"}, false},
    {"foreign table not recovered", {u"CustomersLost", 0, u"Lost", u"CustomerId", u"Customers", u"Id"}, false},
    {"primary field missing", {u"CustomersOrders", 0, u"Orders", u"CustomerId", u"Customers", u"Nr"}, false},
    {"enforced without a unique index", {u"OrdersCustomers", 0, u"Customers", u"Id", u"Orders", u"CustomerId"}, false},
    {"not enforced, no index needed", {u"OrdersCustomers", 2, u"Customers", u"Id", u"Orders", u"CustomerId"}, true},
};

TEST(RelationRecoveryTest, RowsBecomeRelationshipsOrAreSkippedSilently) {
    for (const SkipCase& c : kSkipCases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = RunRows({c.row});
        EXPECT_EQ(outcome.created, c.created ? 1 : 0);
        // The report table comes even when nothing is usable.
        EXPECT_EQ(outcome.reportTables, std::vector<std::u16string>{kRelationReportTable});
        std::vector<std::u16string> cells = kHeader;
        std::vector<std::u16string> log;
        if (c.created) {
            cells.insert(cells.end(),
                         {c.row.name, c.row.referencedObject, c.row.referencedColumn, c.row.object, c.row.column});
            log = {u"-", FormatText(LoadEngineText(kTextRecoverRelation), {std::u16string_view(c.row.name)})};
        }
        EXPECT_EQ(outcome.cells, cells);
        EXPECT_EQ(outcome.logLines, log);
        if (!outcome.stored) continue;
        const std::string expected =
            c.created ? ToUtf8(c.row.name) + "|" + std::to_string(c.row.grbit.value_or(0)) + "|1|0|" +
                            ToUtf8(c.row.object) + "|" + ToUtf8(c.row.column) + "|" + ToUtf8(c.row.referencedObject) +
                            "|" + ToUtf8(c.row.referencedColumn)
                      : "";
        const auto stored = StoredRows(*outcome.stored);
        EXPECT_EQ(stored, c.created ? std::vector<std::string>{expected} : std::vector<std::string>{});
    }
}

TEST(RelationRecoveryTest, UnusableNamesTakeGeneratedNumbersEvenOnSkippedRows) {
    // The counter is process-wide: learn where it stands by taking one number.
    const std::u16string taken = NextGeneratedName(kTextRecoveredRelation);
    const std::u16string prefix = u"Recovered_Relation";
    ASSERT_EQ(taken.substr(0, prefix.size()), prefix);
    const unsigned long next = std::stoul(ToUtf8(taken.substr(prefix.size())));
    const Outcome outcome = RunRows({
        {u"", 0, u"", u"CustomerId", u"Customers", u"Id"},                  // skipped, number next + 1
        {u"Bad.Name", 0, u"Orders", u"CustomerId", u"Customers", u"Id"},    // created, number next + 2
        {nullptr, 2, u"Orders", u"Region", u"Regions", u"Region"},          // created, number next + 3
    });
    ASSERT_EQ(outcome.created, 2);
    const auto name = [&](unsigned long n) { return prefix + FromUtf8(std::to_string(n)); };
    ASSERT_EQ(outcome.cells.size(), kHeader.size() + 10);
    EXPECT_EQ(outcome.cells[kHeader.size()], name(next + 2));
    EXPECT_EQ(outcome.cells[kHeader.size() + 5], name(next + 3));
}

TEST(RelationRecoveryTest, SecondRelationshipUnderATakenNameIsSkipped) {
    const Outcome outcome = RunRows({
        {u"Link", 0, u"Orders", u"CustomerId", u"Customers", u"Id"},
        {u"link", 2, u"Orders", u"Region", u"Regions", u"Region"},
    });
    EXPECT_EQ(outcome.created, 1);
    EXPECT_EQ(outcome.logLines.size(), 2u);
    if (outcome.stored) {
        EXPECT_EQ(outcome.stored->rows.size(), 1u);
    }
}

TEST(RelationRecoveryTest, RowsOfOneRelationshipMakeOneWithEveryFieldPair) {
    // Access writes a relationship on a two-column key as two rows; alone,
    // neither column has the unique index an enforced relationship needs.
    const Outcome outcome = RunRows({
        {u"RegionsOrders", 256, u"Orders", u"Region", u"Regions", u"Region"},
        {u"RegionsOrders", 256, u"Orders", u"Code", u"Regions", u"Code"},
        {u"CustomersOrders", 0, u"Orders", u"CustomerId", u"Customers", u"Id"},
    });
    EXPECT_EQ(outcome.created, 2);
    std::vector<std::u16string> cells = kHeader;
    cells.insert(cells.end(), {u"RegionsOrders", u"Regions", u"Region", u"Orders", u"Region",   //
                               u"RegionsOrders", u"Regions", u"Code", u"Orders", u"Code",       //
                               u"CustomersOrders", u"Customers", u"Id", u"Orders", u"CustomerId"});
    EXPECT_EQ(outcome.cells, cells);
    EXPECT_EQ(outcome.logLines.size(), 4u);
    if (outcome.stored) {
        EXPECT_EQ(StoredRows(*outcome.stored),
                  (std::vector<std::string>{"RegionsOrders|256|2|0|Orders|Region|Regions|Region",
                                            "RegionsOrders|256|2|1|Orders|Code|Regions|Code",
                                            "CustomersOrders|0|1|0|Orders|CustomerId|Customers|Id"}));
    }
}

TEST(RelationRecoveryTest, WithoutAReadableCopyNothingIsSent) {
    TempDir dir;
    CDaoDatabase out;
    out.Create(FromUtf8((dir / "out.mdb").string()));
    MakeTables(out);
    const CMSysTableMap noCopy;
    const CMSysTableMap missingFile{{u"MSysRelationships", {FromUtf8((dir / "gone.mdb").string()), u"TempMSysRelationships"}}};
    MakeCopy(dir / "copy.mdb", {{u"CustomersOrders", 0, u"Orders", u"CustomerId", u"Customers", u"Id"}});
    const CMSysTableMap missingTable{{u"MSysRelationships", {FromUtf8((dir / "copy.mdb").string()), u"Elsewhere"}}};
    const CMSysTableMap otherEntry{{u"MSysQueries", {FromUtf8((dir / "copy.mdb").string()), u"TempMSysRelationships"}}};
    for (const CMSysTableMap* tables : {&noCopy, &missingFile, &missingTable, &otherEntry}) {
        RecordingRepairer repairer;
        EXPECT_EQ(RecoverRelations(repairer, *tables, &out), 0);
        EXPECT_TRUE(repairer.messages.empty());
    }
    out.Close();
}

}  // namespace
