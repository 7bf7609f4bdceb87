// One fixture per query shape Access stores: the MSysQueries rows as Access
// keeps them, the SQL text rebuilt from them, and the rows the database
// layer stores again for that text, read back with mdbtools. The rows come
// back as the same multiset: what Access keeps is what we keep.
#include <gtest/gtest.h>

#include <map>

#include "engine/core/EngineAbi.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/query/QueryBuilders.h"
#include "engine/query/QueryRecovery.h"
#include "tests/output/OutputTestSupport.h"
#include "tests/query/queries/QueryCopy.h"
#include "tests/query/queries/QueryRowSets.h"
#include "tests/support/TestSupport.h"

using namespace jmtest;
using jm::FromUtf8;
using jm::ToUtf8;

namespace {

// A row of a fixture; lvExtra is the declared size of a Text parameter.
struct ShapeRow {
    QueryRow row;
    std::optional<std::int32_t> lvExtra = std::nullopt;
};

ShapeRow R(int attribute, std::u16string name1 = {}, std::u16string name2 = {}, std::u16string expression = {},
           std::optional<std::int16_t> flag = std::nullopt, std::optional<std::int32_t> lvExtra = std::nullopt) {
    return {{0, attribute, std::move(name1), std::move(name2), std::move(expression), flag}, lvExtra};
}

struct Shape {
    const char* what;
    int type;  // Flag of the Attribute 1 row
    std::vector<ShapeRow> rows;  // the Attribute 0 and 255 rows are added
    std::u16string sql;
};

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"right-deep: a table joined to a join (rows of the inner join first)", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 0), R(5, u"Employees"), R(5, u"Orders"), R(5, u"Order Subtotals"),
          R(6, {}, {}, u"Employees.LastName", 0), R(6, {}, {}, u"[Order Subtotals].Subtotal", 0),
          R(7, u"Orders", u"Order Subtotals", u"Orders.OrderID = [Order Subtotals].OrderID", 1),
          R(7, u"Employees", u"Orders", u"Employees.EmployeeID = Orders.EmployeeID", 1)},
         u"SELECT Employees.LastName, [Order Subtotals].Subtotal FROM Employees INNER JOIN (Orders INNER JOIN "
         u"[Order Subtotals] ON Orders.OrderID = [Order Subtotals].OrderID) ON Employees.EmployeeID = "
         u"Orders.EmployeeID"},
        {"left-deep with LEFT and RIGHT joins", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 0), R(5, u"A"), R(5, u"B"), R(5, u"C"), R(6, {}, {}, u"A.x", 0),
          R(7, u"A", u"B", u"A.k = B.k", 2), R(7, u"B", u"C", u"B.j = C.j", 3)},
         u"SELECT A.x FROM (A LEFT JOIN B ON A.k = B.k) RIGHT JOIN C ON B.j = C.j"},
        {"bushy: two joins joined", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 1), R(5, u"A"), R(5, u"B"), R(5, u"C"), R(5, u"D"),
          R(7, u"A", u"B", u"A.k = B.k", 1), R(7, u"C", u"D", u"C.k = D.k", 1), R(7, u"B", u"C", u"B.j = C.j", 2)},
         u"SELECT * FROM (A INNER JOIN B ON A.k = B.k) LEFT JOIN (C INNER JOIN D ON C.k = D.k) ON B.j = C.j"},
        {"one table joined to several, DISTINCTROW (a report's record source)", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 8), R(6, {}, {}, u"Employees.*", 0),
          R(6, u"Subtotal", {}, u"nz([Inventory Transactions].[UnitPrice])*nz([UnitsOrdered])", 0),
          R(7, u"Employees", u"Purchase Orders", u"[Employees].[EmployeeID]=[Purchase Orders].[EmployeeID]", 3),
          R(7, u"Inventory Transactions", u"Purchase Orders",
            u"[Inventory Transactions].[PurchaseOrderID]=[Purchase Orders].[PurchaseOrderID]", 1),
          R(7, u"Shipping Methods", u"Purchase Orders",
            u"[Shipping Methods].[ShippingMethodID]=[Purchase Orders].[ShippingMethodID]", 3),
          R(7, u"Products", u"Inventory Transactions", u"[Products].[ProductID]=[Inventory Transactions].[ProductID]",
            1),
          R(7, u"Suppliers", u"Purchase Orders", u"[Suppliers].[SupplierID]=[Purchase Orders].[SupplierID]", 1),
          R(5, u"Suppliers"), R(5, u"Products"), R(5, u"Shipping Methods"), R(5, u"Inventory Transactions"),
          R(5, u"Employees"), R(5, u"Purchase Orders"),
          R(8, {}, {}, u"((([Purchase Orders].[PurchaseOrderID])=[forms]![Purchase Orders]![PurchaseOrderID]))")},
         u"SELECT DISTINCTROW Employees.*, nz([Inventory Transactions].[UnitPrice])*nz([UnitsOrdered]) AS Subtotal "
         u"FROM Suppliers INNER JOIN (Products INNER JOIN ([Shipping Methods] RIGHT JOIN ([Inventory Transactions] "
         u"INNER JOIN (Employees RIGHT JOIN [Purchase Orders] ON "
         u"[Employees].[EmployeeID]=[Purchase Orders].[EmployeeID]) ON "
         u"[Inventory Transactions].[PurchaseOrderID]=[Purchase Orders].[PurchaseOrderID]) ON "
         u"[Shipping Methods].[ShippingMethodID]=[Purchase Orders].[ShippingMethodID]) ON "
         u"[Products].[ProductID]=[Inventory Transactions].[ProductID]) ON "
         u"[Suppliers].[SupplierID]=[Purchase Orders].[SupplierID] WHERE "
         u"((([Purchase Orders].[PurchaseOrderID])=[forms]![Purchase Orders]![PurchaseOrderID]))"},
        {"a join on two conditions: one row each, written in reverse", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 2), R(5, u"Table1"), R(5, u"Table2"), R(5, u"Table3"),
          R(6, {}, {}, u"Table1.*", 0), R(6, {}, {}, u"Table2.col1", 0),
          R(7, u"Table1", u"Table3", u"Table1.col1 = Table3.col1", 2),
          R(7, u"Table3", u"Table2", u"Table3.col1 = Table2.col1", 1),
          R(7, u"Table3", u"Table2", u"Table3.col1 = Table2.col2", 1), R(11, {}, {}, u"Table2.col1")},
         u"SELECT DISTINCT Table1.*, Table2.col1 FROM (Table1 LEFT JOIN Table3 ON Table1.col1 = Table3.col1) INNER "
         u"JOIN Table2 ON (Table3.col1 = Table2.col2) AND (Table3.col1 = Table2.col1) ORDER BY Table2.col1"},
        {"tables only in the source list beside a join, in their row order", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 1), R(5, u"T2"), R(5, u"T1"), R(5, u"T3"),
          R(7, u"T1", u"T3", u"T1.k = T3.k", 1), R(8, {}, {}, u"T2.a = T1.a")},
         u"SELECT * FROM T2, T1 INNER JOIN T3 ON T1.k = T3.k WHERE T2.a = T1.a"},
        {"a table joined to itself under an alias", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 1), R(5, u"T"), R(5, u"T", u"T_1"), R(5, u"U"),
          R(7, u"T", u"T_1", u"T.p = T_1.k", 2), R(7, u"T_1", u"U", u"T_1.u = U.k", 1)},
         u"SELECT * FROM (T LEFT JOIN T AS T_1 ON T.p = T_1.k) INNER JOIN U ON T_1.u = U.k"},
        {"DISTINCTROW over every column (option 9), an aliased table and a parameter (a subform's source)", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 9), R(5, u"Inventory Transactions", u"Products"),
          R(2, u"__ProductID", {}, {}, 0), R(8, {}, {}, u"([__ProductID] = ProductID)")},
         u"PARAMETERS __ProductID Value; SELECT DISTINCTROW * FROM [Inventory Transactions] AS Products WHERE "
         u"([__ProductID] = ProductID)"},
        {"a union keeps its ORDER BY: attribute 11 rows after the parts", 9,
         {R(1, {}, {}, {}, 9), R(3, {}, {}, {}, 3), R(5, {}, u"X7YZ_____1", u"SELECT City FROM Customers"),
          R(5, {}, u"X7YZ_____2", u"SELECT City FROM Suppliers"), R(11, {}, {}, u"City"),
          R(11, u"D", {}, u"Country")},
         u"SELECT City FROM Customers UNION SELECT City FROM Suppliers ORDER BY City, Country DESC"},
        {"a union part keeps the line break Access stored before the operator", 9,
         {R(1, {}, {}, {}, 9), R(3, {}, {}, {}, 1),
          R(5, {}, u"X7YZ_____1", u"Select a FROM t\r\nUNION\r\nSelect b FROM u\r\n"),
          R(5, {}, u"X7YZ_____2", u"Select c FROM v")},
         u"Select a FROM t\r\nUNION\r\nSelect b FROM u\r\nUNION ALL Select c FROM v"},
        {"crosstab with a fixed column list: the pivot column carries PIVOT ... IN", 6,
         {R(1, {}, {}, {}, 6), R(5, u"Orders"), R(6, u"Total", {}, u"Sum(Orders.Freight)", 0),
          R(6, {}, {}, u"Orders.ShipCountry", 2),
          R(6, {}, {}, u"\"Qtr \" & DatePart(\"q\",[OrderDate],1,0) In (\"Qtr 1\",\"Qtr 2\",\"Qtr 3\",\"Qtr 4\")", 1),
          R(9, {}, {}, u"Orders.ShipCountry", 2), R(9, {}, {}, u"\"Qtr \" & DatePart(\"q\",[OrderDate],1,0)", 1)},
         u"TRANSFORM Sum(Orders.Freight) AS Total SELECT Orders.ShipCountry FROM Orders GROUP BY Orders.ShipCountry "
         u"PIVOT \"Qtr \" & DatePart(\"q\",[OrderDate],1,0) In (\"Qtr 1\",\"Qtr 2\",\"Qtr 3\",\"Qtr 4\")"},
        {"parameters keep their size, their own brackets and their spaces", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 1), R(2, u"[@firstName]", {}, {}, 10, 50),
          R(2, u"Start Date", {}, {}, 8), R(2, u"User Name", {}, {}, 10), R(2, u"Enter the year:", {}, {}, 3),
          R(2, u"[Forms]![Orders]![Id]", {}, {}, 4), R(2, u"Forms!Orders!Region", {}, {}, 10), R(5, u"Person"),
          R(8, {}, {}, u"FirstName like [@firstName] AND Born > [Start Date]")},
         u"PARAMETERS [@firstName] Text(50), [Start Date] DateTime, [User Name] Text, [Enter the year:] Short, "
         u"[Forms]![Orders]![Id] Long, Forms!Orders!Region Text; SELECT * FROM Person WHERE FirstName like "
         u"[@firstName] AND Born > [Start Date]"},
        {"update whose targets are written [Table].[Column]", 4,
         {R(1, {}, {}, {}, 4), R(3, {}, {}, {}, 0), R(2, u"User Name", {}, {}, 10), R(5, u"Table1"),
          R(6, {}, u"Table1.col1", u"\"foo\"", 0), R(6, {}, u"[Order Details].[Unit Price]", u"[User Name]", 0),
          R(8, {}, {}, u"((([Table1].[col1]) Is Not Null))")},
         u"PARAMETERS [User Name] Text; UPDATE Table1 SET Table1.col1 = \"foo\", [Order Details].[Unit Price] = "
         u"[User Name] WHERE ((([Table1].[col1]) Is Not Null))"},
        {"a query without FROM", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 0), R(6, u"intField", {}, u"12345", 0),
          R(6, u"stringField", {}, u"\"54321\"", 0)},
         u"SELECT 12345 AS intField, \"54321\" AS stringField"},
        {"append of values from parameters", 3,
         {R(1, u"Person", {}, {}, 3), R(2, u"[@FirstName]", {}, {}, 10, 50), R(2, u"[@Gender]", {}, {}, 10, 1),
          R(6, {}, u"FirstName", u"[@FirstName]", -32768), R(6, {}, u"Gender", u"[@Gender]", -32768)},
         u"PARAMETERS [@FirstName] Text(50), [@Gender] Text(1); INSERT INTO Person (FirstName, Gender) VALUES "
         u"([@FirstName], [@Gender])"},
        {"append from a select with a parameter", 3,
         {R(1, u"Archive", {}, {}, 3), R(2, u"Since", {}, {}, 8), R(5, u"Orders"),
          R(6, {}, u"OrderID", u"Orders.OrderID", 0), R(6, {}, u"Ship Date", u"Orders.ShippedDate", 0),
          R(8, {}, {}, u"Orders.ShippedDate >= [Since]")},
         u"PARAMETERS Since DateTime; INSERT INTO Archive (OrderID, [Ship Date]) SELECT Orders.OrderID, "
         u"Orders.ShippedDate FROM Orders WHERE Orders.ShippedDate >= [Since]"},
        {"TOP n PERCENT, subqueries in the columns and WHERE, aliases, quotes inside quotes", 1,
         {R(1, {}, {}, {}, 1), R(3, u"10", {}, {}, 48), R(5, u"Orders", u"O"), R(6, {}, {}, u"O.OrderID", 0),
          R(6, u"Max Freight", {}, u"(SELECT Max(Freight) FROM Orders)", 0),
          R(6, u"Note", {}, u"\"It's \"\"quoted\"\"\"", 0),
          R(8, {}, {}, u"O.Freight > (SELECT Avg(Freight) FROM Orders WHERE ShipCountry = 'UK')"),
          R(11, u"D", {}, u"O.Freight")},
         u"SELECT TOP 10 PERCENT O.OrderID, (SELECT Max(Freight) FROM Orders) AS [Max Freight], "
         u"\"It's \"\"quoted\"\"\" AS [Note] FROM Orders AS O WHERE O.Freight > (SELECT Avg(Freight) FROM Orders "
         u"WHERE ShipCountry = 'UK') ORDER BY O.Freight DESC"},
        {"make-table into an external database from an external database", 2,
         {R(1, u"Archive", u"C:\\old.mdb", {}, 2), R(3, {}, {}, {}, 0), R(4, u"D:\\src.mdb"), R(5, u"Orders"),
          R(6, {}, {}, u"Orders.*", 0)},
         u"SELECT Orders.* INTO Archive IN \"C:\\old.mdb\" FROM Orders IN \"D:\\src.mdb\""},
        {"a source in a database of another type", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 1), R(4, {}, {}, u"dBASE IV;"), R(5, u"Sales")},
         u"SELECT * FROM Sales IN \"\" [dBASE IV;]"},
        {"a subquery as a source, joined", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 1), R(5, {}, u"Big", u"SELECT CustomerID FROM Orders"),
          R(5, u"Customers"), R(7, u"Customers", u"Big", u"Customers.CustomerID = Big.CustomerID", 1)},
         u"SELECT * FROM Customers INNER JOIN (SELECT CustomerID FROM Orders) AS Big ON Customers.CustomerID = "
         u"Big.CustomerID"},
        {"owner access beside DISTINCT: one options row", 1,
         {R(1, {}, {}, {}, 1), R(3, {}, {}, {}, 6), R(5, u"T"), R(6, {}, {}, u"T.a", 0)},
         u"SELECT DISTINCT T.a FROM T WITH OWNERACCESS OPTION"},
    };
    return shapes;
}

constexpr std::int32_t kFirstId = -2147483600;

std::string RowText(const ShapeRow& r) {
    std::string text = std::to_string(r.row.attribute) + "|" + (r.row.flag ? std::to_string(*r.row.flag) : "") + "|" +
                       ToUtf8(r.row.name1) + "|" + ToUtf8(r.row.name2) + "|" + ToUtf8(r.row.expression);
    if (r.row.attribute == 2) text += "|" + (r.lvExtra ? std::to_string(*r.lvExtra) : "");
    return text;
}

TEST(QueryShapes, RowsGiveTheTextAndTheTextGivesTheRowsAgain) {
    if (!HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    TempDir dir;
    std::vector<QueryRow> rows;
    std::map<std::size_t, std::int32_t> sizes;
    for (std::size_t i = 0; i < Shapes().size(); ++i) {
        const std::int32_t id = kFirstId + static_cast<std::int32_t>(i);
        rows.push_back({id, 0, {}, {}, {}, 0});
        rows.push_back({id, 255, {}, {}, {}, std::nullopt});
        for (const ShapeRow& r : Shapes()[i].rows) {
            if (r.lvExtra) sizes[rows.size()] = *r.lvExtra;
            rows.push_back(r.row);
            rows.back().objectId = id;
        }
    }
    WriteQueryCopy(dir / "copy.mdb", rows, sizes);

    const auto outputPath = dir / "out.mdb";
    {
        jm::CDaoDatabase copy;
        copy.Open(FromUtf8((dir / "copy.mdb").string()));
        jm::CDaoDatabase output;
        output.Create(FromUtf8(outputPath.string()), jm::dbLangGeneral, jm::dbVersion40);
        for (std::size_t i = 0; i < Shapes().size(); ++i) {
            const Shape& shape = Shapes()[i];
            std::u16string sql, note;
            ASSERT_TRUE(jm::BuildQueryOfType(shape.type, copy, kCopyTable, kFirstId + static_cast<std::int32_t>(i),
                                             sql, &note))
                << shape.what;
            EXPECT_EQ(ToUtf8(sql), ToUtf8(shape.sql)) << shape.what;
            EXPECT_EQ(ToUtf8(note), "") << shape.what;
            try {
                jm::CDaoQueryDef definition(&output);
                definition.Create(u"shape" + FromUtf8(std::to_string(i)), sql);
                definition.Append();
            } catch (const jm::CDaoException& e) {
                ADD_FAILURE() << shape.what << ": refused: " << ToUtf8(e.Description());
            }
        }
        output.Close();
    }

    const auto stored = MdbToolsQueryRows(outputPath);
    ASSERT_TRUE(stored);
    for (std::size_t i = 0; i < Shapes().size(); ++i) {
        QueryRowSet expected{"0|0|||", "255||||"};
        for (const ShapeRow& r : Shapes()[i].rows) expected.insert(RowText(r));
        const auto mine = stored->find("shape" + std::to_string(i));
        ASSERT_NE(mine, stored->end()) << Shapes()[i].what;
        EXPECT_EQ(mine->second, expected) << Shapes()[i].what;
    }
}

}  // namespace
