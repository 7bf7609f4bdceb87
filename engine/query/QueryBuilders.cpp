// The statement builders. Every builder reads its query's rows once in
// catalogue order, remembers the positions of the rows each clause needs,
// and then writes the clauses in statement order, going back to those rows.
#include "engine/query/QueryBuilders.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/query/ReservedWords.h"

namespace jm {

// Each state question goes straight to the wrapped recordset. Only the position is kept here,
// because the recordset is never asked for it.
bool CQueryRowCursor::IsOpen() const { return m_rows.IsOpen(); }
bool CQueryRowCursor::IsBOF() const { return m_rows.IsBOF(); }
bool CQueryRowCursor::IsEOF() const { return m_rows.IsEOF(); }

// Moving the recordset and counting together keeps Position() equal to the absolute row index.
// Builders store that index while they scan and hand it back to SetPosition later.
void CQueryRowCursor::MoveNext() {
    m_rows.MoveNext();
    ++m_position;
}

// m_position is kept in step so that a MoveNext after a jump goes on counting from the new place.
// AppendQuery and CrosstabQuery rely on this when they resume a walk from a stored position.
void CQueryRowCursor::SetPosition(long position) {
    m_rows.SetAbsolutePosition(position);
    m_position = position;
}

namespace {

// The rows of one query from Attribute 1 upward, sorted by attribute and then Order, so each
// clause's rows arrive together and in their written order. %s receives the catalogue table and %d
// the object id through RowSql.
constexpr char16_t kRowsFromType[] =
    u"SELECT Attribute, Expression, Flag, Name1, Name2 FROM %s WHERE ObjectId = %d AND Attribute > 0 AND "
    u"Attribute < 255 ORDER BY Attribute, [Order]";
// The same rows without the Attribute 1 row. The update, delete, crosstab and union builders read
// no target or INTO row.
constexpr char16_t kRowsFromParameters[] =
    u"SELECT Attribute, Expression, Flag, Name1, Name2 FROM %s WHERE ObjectId = %d AND Attribute > 1 AND "
    u"Attribute < 255 ORDER BY Attribute, [Order]";
// Only the Attribute 1 row's Expression, which the data-definition builder writes as the whole
// statement.
constexpr char16_t kTypeRowExpression[] = u"SELECT Expression FROM %s WHERE ObjectId = %d AND Attribute = 1";
// Name1 is read as well, because the pass-through builder writes it as the connection string.
constexpr char16_t kTypeRowExpressionAndName[] =
    u"SELECT Expression, Name1 FROM %s WHERE ObjectId = %d AND Attribute = 1";

// One LvExtra per parameter row, in the same Order as the parameter rows. AppendParameters pairs
// the two lists by index.
constexpr char16_t kParameterSizes[] =
    u"SELECT LvExtra FROM %s WHERE ObjectId = %d AND Attribute = 2 ORDER BY [Order]";

// Option bits of the Attribute 3 row; Access combines them (9 is
// DISTINCTROW over every column of the sources).
enum : int {
    kOptionAllColumns = 1,
    kOptionDistinct = 2,
    kOptionOwnerAccess = 4,
    kOptionDistinctRow = 8,
    // A TOP option needs its count. AppendSelectStatement remembers the Attribute 3 row that
    // carries this bit, and that row's Name1 becomes the count.
    kOptionTop = 16,
    kOptionPercent = 32,
};

// One catalogue row as the builders read it: a value of another kind than
// the column's (a null, say) reads as 0 or empty text.
struct CQueryRow {
    // A row whose Attribute is not a Byte keeps 0 here, which no builder's switch or if-chain
    // takes, so the row is skipped.
    std::uint8_t attribute = 0;
    std::int16_t flag = 0;
    std::u16string name1, name2, expression;
};

// Text ends at a zero character: Access leaves one after the statement of
// data-definition and pass-through queries, and a text carried on past it
// would be cut there by every reader of the report and of the output.
std::u16string TextField(const CDaoRecordset& rows, const char16_t* name) {
    // A non-text value, null included, gives empty text.
    const Variant value = rows.GetFieldValue(name);
    if (value.kind() != Variant::Kind::Text) return {};
    const std::u16string& text = value.AsText();
    // find gives npos when there is no zero, and substr(0, npos) keeps the whole text. For
    // example, "CREATE TABLE T" followed by a zero and more characters becomes "CREATE TABLE T".
    return text.substr(0, text.find(u'\0'));
}

// Reads the row under the recordset's current position and does not move it.
CQueryRow ReadRow(const CDaoRecordset& rows) {
    CQueryRow row;
    const Variant attribute = rows.GetFieldValue(u"Attribute");
    if (attribute.kind() == Variant::Kind::Byte) row.attribute = attribute.AsByte();
    const Variant flag = rows.GetFieldValue(u"Flag");
    if (flag.kind() == Variant::Kind::Int16) row.flag = flag.AsInt16();
    row.name1 = TextField(rows, u"Name1");
    row.name2 = TextField(rows, u"Name2");
    row.expression = TextField(rows, u"Expression");
    return row;
}

// This moves the shared cursor, so a builder may only call it after its scanning loop, or must put
// the position back with SetPosition before scanning again.
CQueryRow RowAt(CQueryRowCursor& rows, long position) {
    rows.SetPosition(position);
    return ReadRow(rows.Rows());
}

using CPositionList = std::vector<long>;
// Ordinal, case-sensitive order of UTF-16 code units.
using CPositionMap = std::map<std::u16string, long>;

// Fills a row query with the catalogue table name and the object id.
std::u16string RowSql(const char16_t* format, const std::u16string& table, std::int32_t objectId) {
    return FormatText(format, {std::u16string_view(table), static_cast<long long>(objectId)});
}

// The declared sizes of the query's parameters. Jet 3 catalogues have no
// column for them, so a failing look-up means no sizes.
std::vector<std::int32_t> ReadParameterSizes(CDaoDatabase& database, const std::u16string& table,
                                             std::int32_t objectId) {
    // This opens a recordset of its own, so reading the sizes never moves the cursor a builder is
    // walking.
    std::vector<std::int32_t> sizes;
    try {
        CDaoRecordset rows(&database);
        rows.OpenSql(RowSql(kParameterSizes, table, objectId));
        for (; rows.IsOpen() && !rows.IsEOF(); rows.MoveNext()) {
            const Variant size = rows.GetFieldValue(u"LvExtra");
            // A non-Int32 size, such as a null, is kept as 0 so the indexes stay paired with the
            // parameters; AppendParameters then writes no size.
            sizes.push_back(size.kind() == Variant::Kind::Int32 ? size.AsInt32() : 0);
        }
        rows.Close();
    } catch (const CDaoException&) {
        // On an error even the sizes already read are dropped. A partial list would pair sizes
        // with the wrong parameters.
        sizes.clear();
    }
    return sizes;
}

// Opens the statement's rows and runs body over them; false when they do not
// open, are empty, or a database error interrupts.
template <typename Body>
bool WithRows(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, const char16_t* rowSql,
              std::u16string* note, Body body) {
    // Only CDaoException is caught here, so any other exception from body, such as
    // CQueryNotRebuilt from FromClause, reaches the caller. The note is copied out only when body
    // returns.
    try {
        CDaoRecordset rows(&database);
        rows.OpenSql(RowSql(rowSql, table, objectId));
        // BOF right after opening means no rows, which is reported as false like a failed open.
        if (!rows.IsOpen() || rows.IsBOF()) return false;
        CQueryRowCursor cursor(rows);
        // The parameter sizes are read lazily, and only if the body writes parameters.
        cursor.SetParameterSizeSource(&database, table, objectId);
        const bool result = body(cursor);
        rows.Close();
        if (note) *note = cursor.Note();
        return result;
    } catch (const CDaoException&) {
        return false;
    }
}

// A name as SQL must write it: a name Access kept in brackets as it stands;
// otherwise bracketed when it holds anything but letters, digits and
// underscores (a space, a hyphen, a full stop) or is a reserved word.
std::u16string SqlName(const std::u16string& name) {
    // A name that already stands in brackets, such as "[x]", is returned as it is.
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') return name;
    // Any character above 0x7F counts as plain, so accented letters alone do not force brackets.
    // For example, "Order Details" has a space and becomes "[Order Details]", while "Customers"
    // goes on to QuoteName.
    const bool plain = std::all_of(name.begin(), name.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c > 0x7F;
    });
    if (plain) return QuoteName(name);
    return u"[" + name + u"]";
}

// A column or target written as an expression ([Table].[Column],
// Table.Column) stands as it is; a bare name is bracketed when it needs it.
std::u16string TargetName(const std::u16string& name) {
    // A dot or a bracket means the text is already written as SQL. "Orders.Total" stays as it is,
    // while "Unit Price" becomes "[Unit Price]".
    if (name.find(u'.') != std::u16string::npos || name.find(u'[') != std::u16string::npos) return name;
    return SqlName(name);
}

// Maps a parameter row's Flag to its SQL type word. Codes 13, 14 and any other unlisted code give
// empty text, which leaves the name followed by a bare space.
const char16_t* ParameterTypeName(std::int16_t code) {
    switch (code) {
    case 0: return u"Value";
    case 1: return u"Bit";
    case 2: return u"Byte";
    case 3: return u"Short";
    case 4: return u"Long";
    case 5: return u"Currency";
    case 6: return u"IEEESingle";
    case 7: return u"IEEEDouble";
    case 8: return u"DateTime";
    case 9: return u"Binary";
    case 10: return u"Text";
    case 11: return u"LongBinary";
    case 12: return u"LongText";
    case 15: return u"Guid";
    case 16: return u"Decimal";
    default: return u"";
    }
}

// --- clause writers ---------------------------------------------------------

void AppendParameters(CQueryRowCursor& rows, const CPositionList& parameters, std::u16string& sql) {
    // With no parameter rows nothing is written, and ParameterSizes is never called, so the size
    // look-up is skipped.
    if (parameters.empty()) return;
    sql += u"PARAMETERS ";
    // Sizes are used only when their count matches the parameter count, since the two are paired
    // by index. For example, [A] with flag 10 and [B] with flag 4, with sizes {50, 0}, give
    // "PARAMETERS A Text(50), B Long; ".
    const std::vector<std::int32_t>& sizes = rows.ParameterSizes();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const CQueryRow row = RowAt(rows, parameters[i]);
        if (i > 0) sql += u", ";
        // Access keeps a parameter's name bare ("User Name") unless it was
        // written with brackets that belong to it ("[@id]").
        sql += !row.name1.empty() && row.name1.front() == u'[' ? row.name1 : QuoteName(row.name1);
        sql += u' ';
        sql += ParameterTypeName(row.flag);
        // Text keeps its declared size: Text(50) is not Text.
        if (row.flag == 10 && i < sizes.size() && sizes[i] > 0 && sizes.size() == parameters.size())
            sql += u"(" + FromUtf8(std::to_string(sizes[i])) + u")";
    }
    // The semicolon ends the declaration before the statement that follows it.
    sql += u"; ";
}

// When both the DISTINCT and DISTINCTROW bits are set, DISTINCT wins. Flag 48 (TOP | PERCENT) with
// Name1 "10" gives "SELECT TOP 10 PERCENT". Without a TOP row, only "TOP " is written.
void AppendSelectHead(CQueryRowCursor& rows, int options, long topRow, std::u16string& sql) {
    std::u16string head = u"SELECT";
    if (options & kOptionDistinct) head += u" DISTINCT";
    else if (options & kOptionDistinctRow) head += u" DISTINCTROW";
    if (options & kOptionTop) {
        head += u" TOP ";
        if (topRow >= 0) head += RowAt(rows, topRow).name1;
        if (options & kOptionPercent) head += u" PERCENT";
    }
    sql += head;
}

// The column list; the all-columns option writes * ahead of any column.
void AppendColumnList(CQueryRowCursor& rows, const CPositionList& columns, bool allColumns, std::u16string& sql) {
    // With no column rows, " *" is written whatever the options say. With the all-columns bit and
    // a column a, the result is " *, a".
    if (allColumns || columns.empty()) sql += columns.empty() ? u" *" : u" *,";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const CQueryRow row = RowAt(rows, columns[i]);
        if (i > 0) sql += u',';
        sql += u' ';
        sql += row.expression;
        // Name1 holds the column's alias.
        if (!row.name1.empty()) sql += u" AS " + SqlName(row.name1);
    }
}

// One source as FROM writes it.
std::u16string SourceText(const CQueryRow& row) {
    // A source without Name1 is a subquery whose SQL is in Expression, aliased by Name2, as in
    // "(SELECT ...) AS Q". Otherwise it is a table with an optional alias.
    if (row.name1.empty()) return u"(" + row.expression + u") AS " + SqlName(row.name2);
    std::u16string text = SqlName(row.name1);
    if (!row.name2.empty()) text += u" AS " + SqlName(row.name2);
    return text;
}

// Join rows name a source by its alias when it has one and otherwise by its table name. The tree
// matches them on this key.
std::u16string SourceKey(const CQueryRow& row) { return row.name2.empty() ? row.name1 : row.name2; }


// The FROM clause as a forest: every source a leaf, every join an inner
// node over the two items that hold its operands. Access keeps one row per
// join condition naming one table on each side; taken in catalogue order,
// the rows nest the joins the way the statement wrote them, whatever the
// shape (left-deep, right-deep, bushy).
class CFromTree {
public:
    // A leaf is marked by left == -1 and starts as a top-level item of its own.
    void AddSource(const std::u16string& key, std::u16string text) {
        m_nodes.push_back({key, std::move(text), -1, -1, 0, {}});
        m_top.push_back(static_cast<int>(m_nodes.size()) - 1);
    }

    // False when the row contradicts the joins before it: both operands
    // already in one item but not on the two sides of a join of its kind.
    bool AddJoin(const std::u16string& left, const std::u16string& right, std::int16_t kind,
                 const std::u16string& condition) {
        // The kinds 1 to 3 are the indexes of INNER, LEFT and RIGHT in kJoinWords. A row joining a
        // name to itself, ignoring ASCII case, is refused.
        if (kind < 1 || kind > 3 || SameNameIgnoringAsciiCase(left, right)) return false;
        // A name no source row gave is added as a bare source, so a join can still name it.
        const int leftItem = TopItemHolding(left, true);
        const int rightItem = TopItemHolding(right, true);
        // Both names are already in one item, so the row can only add a condition to that item's
        // top join. Both names must lie on opposite sides of that join and the kind must match.
        if (leftItem == rightItem) {
            Node& join = m_nodes[m_top[leftItem]];
            const bool across = join.left >= 0 && ((Holds(join.left, left) && Holds(join.right, right)) ||
                                                   (Holds(join.left, right) && Holds(join.right, left)));
            if (!across || join.kind != kind) return false;
            join.conditions.push_back(condition);
            return true;
        }
        // The larger index is erased first so the smaller one stays valid. For example, with
        // sources A, B and C, joining A to B gives the items [C, A⋈B]. Joining B to C then builds
        // (A⋈B)⋈C, with the left side taken from the item that holds B.
        const int leftNode = m_top[leftItem], rightNode = m_top[rightItem];
        m_top.erase(m_top.begin() + std::max(leftItem, rightItem));
        m_top.erase(m_top.begin() + std::min(leftItem, rightItem));
        m_nodes.push_back({{}, {}, leftNode, rightNode, kind, {condition}});
        m_top.push_back(static_cast<int>(m_nodes.size()) - 1);
        return true;
    }

    // Items in order: sources no join took, then the joins as they formed.
    std::u16string Text() const {
        // Every item gets a leading space, so the result follows " FROM" directly, and items are
        // separated by commas.
        std::u16string text;
        for (std::size_t i = 0; i < m_top.size(); ++i) {
            if (i > 0) text += u',';
            text += u' ' + NodeText(m_top[i], true);
        }
        return text;
    }

    bool Empty() const { return m_top.empty(); }

private:
    struct Node {
        std::u16string key, text;
        int left, right;
        std::int16_t kind;
        std::vector<std::u16string> conditions;
    };

    // A leaf compares its key ignoring ASCII case, and a join searches both of its sides.
    bool Holds(int node, const std::u16string& name) const {
        const Node& n = m_nodes[node];
        if (n.left < 0) return SameNameIgnoringAsciiCase(n.key, name);
        return Holds(n.left, name) || Holds(n.right, name);
    }

    // The top-level item holding the name; a name no source row gives
    // becomes a source of its own.
    int TopItemHolding(const std::u16string& name, bool create) {
        // Searched from the oldest item. A name found in no item returns -1 only when create is
        // false.
        for (std::size_t i = 0; i < m_top.size(); ++i)
            if (Holds(m_top[i], name)) return static_cast<int>(i);
        if (!create) return -1;
        AddSource(name, SqlName(name));
        return static_cast<int>(m_top.size()) - 1;
    }

    // Top-level joins are written without parentheses and nested ones with them. The example above
    // becomes "(A INNER JOIN B ON c1) INNER JOIN C ON c2". Two conditions c1 and c2 on one join
    // become "(c2) AND (c1)".
    std::u16string NodeText(int node, bool top) const {
        const Node& n = m_nodes[node];
        if (n.left < 0) return n.text;
        // Slot 0 is never used, because AddJoin refuses kind 0.
        static const char16_t* const kJoinWords[] = {u"", u" INNER JOIN ", u" LEFT JOIN ", u" RIGHT JOIN "};
        std::u16string text = top ? u"" : u"(";
        text += NodeText(n.left, false) + kJoinWords[n.kind] + NodeText(n.right, false) + u" ON ";
        // Access lists a join's conditions in the reverse of its rows.
        if (n.conditions.size() == 1) {
            text += n.conditions.front();
        } else {
            for (std::size_t c = n.conditions.size(); c-- > 0;)
                text += u"(" + n.conditions[c] + (c > 0 ? u") AND " : u")");
        }
        if (!top) text += u')';
        return text;
    }

    // Leaves and joins both live here and refer to each other by index, so nodes are only ever
    // appended.
    std::vector<Node> m_nodes;
    std::vector<int> m_top;  // indices into m_nodes, in FROM order
};

// WHERE: the condition row, after any join conditions the FROM clause could not hold.
void AppendWhere(CQueryRowCursor& rows, long whereRow, const std::u16string& joinConditions, std::u16string& sql) {
    // Join conditions moved here by FromClause are already in parentheses. The condition row gets
    // parentheses when it is combined with them, so an OR inside it cannot bind across the AND, as
    // in "(a = b) AND (x OR y)".
    if (whereRow < 0 && joinConditions.empty()) return;
    sql += u" WHERE ";
    if (joinConditions.empty()) sql += RowAt(rows, whereRow).expression;
    else if (whereRow < 0) sql += joinConditions;
    else sql += joinConditions + u" AND (" + RowAt(rows, whereRow).expression + u")";
}

// Each item is an Expression, written with a leading space after " GROUP BY".
void AppendGroupBy(CQueryRowCursor& rows, const CPositionList& items, std::u16string& sql) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) sql += u',';
        sql += u' ' + RowAt(rows, items[i]).expression;
    }
}

// Name1 "D" or "d" marks a descending item. Any other value sorts ascending, with no keyword
// written.
void AppendOrderBy(CQueryRowCursor& rows, const CPositionList& items, std::u16string& sql) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CQueryRow row = RowAt(rows, items[i]);
        if (i > 0) sql += u',';
        sql += u' ' + row.expression;
        if (row.name1 == u"D" || row.name1 == u"d") sql += u" DESC";
    }
}

// Name2 is the target and Expression the new value, for example "[Unit Price] = [Unit Price]*1.1".
void AppendSetList(CQueryRowCursor& rows, const CPositionList& items, std::u16string& sql) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CQueryRow row = RowAt(rows, items[i]);
        if (i > 0) sql += u", ";
        sql += TargetName(row.name2) + u" = " + row.expression;
    }
}

// The two lists are built in parallel and stay in the same order. Targets x and y with values 1
// and 2 give " (x, y) VALUES (1, 2)".
void AppendInsertValues(CQueryRowCursor& rows, const CPositionList& values, std::u16string& sql) {
    if (values.empty()) return;
    std::u16string columns, expressions;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const CQueryRow row = RowAt(rows, values[i]);
        if (i > 0) columns += u", ", expressions += u", ";
        columns += TargetName(row.name2);
        expressions += row.expression;
    }
    sql += u" (" + columns + u") VALUES (" + expressions + u")";
}

// The list is written only when some target row has a Name2. The opening parenthesis goes after
// the first space, so " x, y" becomes " (x, y)".
void AppendInsertColumns(CQueryRowCursor& rows, const CPositionList& targets, std::u16string& sql) {
    std::u16string text;
    bool anyName = false;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const CQueryRow row = RowAt(rows, targets[i]);
        if (i > 0) text += u',';
        text += u' ';
        if (!row.name2.empty()) {
            text += TargetName(row.name2);
            anyName = true;
        }
    }
    if (!anyName) return;
    text.insert(1, 1, u'(');
    text += u')';
    sql += text;
}

// The union's two parts. A part keeps the line break Access stored at its
// end, which then stands in for the space before the operator.
void AppendUnionParts(CQueryRowCursor& rows, const CPositionList& members, const std::u16string& op,
                      std::u16string& sql) {
    // A space is added before the operator only when the part before it does not already end in
    // whitespace. A part ending in a line break is followed straight by "UNION ".
    for (std::size_t i = 0; i < members.size(); ++i) {
        const CQueryRow row = RowAt(rows, members[i]);
        if (i > 0) {
            const char16_t last = sql.empty() ? u' ' : sql.back();
            if (last != u' ' && last != u'\n' && last != u'\r' && last != u'\t') sql += u' ';
            sql += op + u' ';
        }
        sql += row.expression;
    }
}

// The FROM clause (with its leading " FROM") from the source and join rows.
// Join rows that contradict each other (damage) leave the sources listed
// plainly with the join conditions added to WHERE; that says the same only
// for inner joins, so rows with an outer join among them cannot be rebuilt.
std::u16string FromClause(CQueryRowCursor& rows, const CPositionList& sources, const CPositionList& joins,
                          std::u16string& extraWhere) {
    // Each join row is tried in catalogue order. After the first refusal the rest are only
    // collected, because the fallback needs every one of them.
    CFromTree tree;
    for (long position : sources) {
        const CQueryRow row = RowAt(rows, position);
        tree.AddSource(SourceKey(row), SourceText(row));
    }
    bool consistent = true;
    std::vector<CQueryRow> joinRows;
    for (long position : joins) {
        joinRows.push_back(RowAt(rows, position));
        const CQueryRow& row = joinRows.back();
        if (consistent) consistent = tree.AddJoin(row.name1, row.name2, row.flag, row.expression);
    }
    // An unknown kind or any outer join cannot be rebuilt. Moving an outer join's condition into
    // WHERE would change its result, so an exception with the reason is thrown instead.
    if (!consistent) {
        for (const CQueryRow& row : joinRows)
            if (row.flag < 1 || row.flag > 3)
                throw CQueryNotRebuilt{u"a join row has the unknown join kind " + FromUtf8(std::to_string(row.flag))};
        if (std::any_of(joinRows.begin(), joinRows.end(), [](const CQueryRow& row) { return row.flag != 1; }))
            throw CQueryNotRebuilt{u"its join rows contradict each other and include an outer join"};
        // The sources are listed again in a fresh tree. The joins already formed in the first tree
        // are dropped.
        CFromTree plain;
        for (long position : sources) {
            const CQueryRow row = RowAt(rows, position);
            plain.AddSource(SourceKey(row), SourceText(row));
        }
        for (const CQueryRow& row : joinRows) {
            if (!extraWhere.empty()) extraWhere += u" AND ";
            extraWhere += u"(" + row.expression + u")";
        }
        // The note travels on the cursor, and WithRows hands it to the caller.
        rows.Note() = u"its join rows contradict each other; the tables are listed plainly and the join conditions "
                      u"moved to WHERE";
        tree = std::move(plain);
    }
    // With no sources the statement gets no FROM at all.
    if (tree.Empty()) return {};
    return u" FROM" + tree.Text();
}

}  // namespace

// A new source discards any sizes already read, so they are read again on next use.
void CQueryRowCursor::SetParameterSizeSource(CDaoDatabase* database, std::u16string table, std::int32_t objectId) {
    m_sizeDatabase = database;
    m_sizeTable = std::move(table);
    m_sizeObjectId = objectId;
    m_sizesRead = false;
    m_parameterSizes.clear();
}

// The sizes are read at most once per source, and a failed read is not retried. Without a database
// they stay empty.
const std::vector<std::int32_t>& CQueryRowCursor::ParameterSizes() {
    if (!m_sizesRead && m_sizeDatabase)
        m_parameterSizes = ReadParameterSizes(*m_sizeDatabase, m_sizeTable, m_sizeObjectId);
    m_sizesRead = true;
    return m_parameterSizes;
}

// --- the SELECT composer ----------------------------------------------------

bool AppendSelectStatement(CQueryRowCursor& rows, bool omitParameters, bool crosstabColumns, std::u16string& sql) {
    // The walk starts at the cursor's current position, not at the first row. AppendQuery uses
    // this to begin just after its target row.
    if (!rows.IsOpen() || rows.IsBOF()) return false;

    long intoRow = -1, topRow = -1, inRow = -1, whereRow = -1, havingRow = -1;
    int options = 0;
    CPositionList parameters, columns, sources, joins, groupBy, orderBy;

    for (; !rows.IsEOF(); rows.MoveNext()) {
        const CQueryRow row = ReadRow(rows.Rows());
        const long position = rows.Position();
        // Each row is only remembered by position here. The clauses are written afterwards in
        // statement order by going back to these rows.
        switch (row.attribute) {
        case 1:
            // An Attribute 1 row with flag 2 is the INTO target, with the table in Name1 and the
            // database in Name2.
            if (row.flag == 2) intoRow = position;
            break;
        case 2:
            if (!omitParameters) parameters.push_back(position);
            break;
        case 3:
            // The options of several Attribute 3 rows are OR-ed together.
            options |= row.flag;
            if (row.flag & kOptionTop) topRow = position;
            break;
        case 4: inRow = position; break;
        case 5: sources.push_back(position); break;
        case 6:
            // Normally the flag-0 column rows are taken. In crosstab mode only flag-2 rows are
            // taken, and flag-0 rows go after TRANSFORM instead.
            if (row.flag == (crosstabColumns ? 2 : 0)) columns.push_back(position);
            break;
        case 7: joins.push_back(position); break;
        case 8: whereRow = position; break;
        case 9:
            // Grouping takes flag 0 or 2 rows normally, and only flag 2 rows in crosstab mode.
            if (crosstabColumns ? row.flag == 2 : (row.flag == 0 || row.flag == 2)) groupBy.push_back(position);
            break;
        case 10: havingRow = position; break;
        case 11: orderBy.push_back(position); break;
        default: break;
        }
    }

    // The writes follow statement order: PARAMETERS, head, columns, INTO, FROM, IN, WHERE, GROUP
    // BY, HAVING, ORDER BY and OWNERACCESS.
    if (!omitParameters) AppendParameters(rows, parameters, sql);
    AppendSelectHead(rows, options, topRow, sql);
    AppendColumnList(rows, columns, (options & kOptionAllColumns) != 0, sql);
    if (intoRow >= 0) {
        const CQueryRow into = RowAt(rows, intoRow);
        sql += u" INTO " + SqlName(into.name1);
        if (!into.name2.empty()) sql += u" IN \"" + into.name2 + u"\"";
    }
    std::u16string joinConditions;
    sql += FromClause(rows, sources, joins, joinConditions);
    if (inRow >= 0) {
        const CQueryRow in = RowAt(rows, inRow);
        // The source database comes from Name1 in quotes, followed by the Expression in brackets
        // when there is one.
        sql += u" IN \"" + in.name1 + u"\"";
        if (!in.expression.empty()) sql += u" [" + in.expression + u"]";
    }
    AppendWhere(rows, whereRow, joinConditions, sql);
    if (!groupBy.empty()) {
        sql += u" GROUP BY";
        AppendGroupBy(rows, groupBy, sql);
    }
    if (havingRow >= 0) sql += u" HAVING " + RowAt(rows, havingRow).expression + u" ";
    if (!orderBy.empty()) {
        sql += u" ORDER BY";
        AppendOrderBy(rows, orderBy, sql);
    }
    if (options & kOptionOwnerAccess) sql += u" WITH OWNERACCESS OPTION";
    return true;
}

// --- the builders -------------------------------------------------------------

namespace {

// This builder serves query types 1 and 2. The INTO clause comes only from the rows themselves.
bool SelectQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql,
                 std::u16string* note) {
    return WithRows(database, table, objectId, kRowsFromType, note,
                    [&](CQueryRowCursor& rows) { return AppendSelectStatement(rows, false, false, sql); });
}

bool AppendQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql,
                 std::u16string* note) {
    // The scan stops at the first attribute above 6, so it only classifies the rows and the later
    // clauses are left to AppendSelectStatement.
    return WithRows(database, table, objectId, kRowsFromType, note, [&](CQueryRowCursor& rows) {
        long targetRow = -1, statementStart = -1;
        bool valuesForm = true;
        CPositionList parameters, values, targetColumns;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const CQueryRow row = ReadRow(rows.Rows());
            if (row.attribute > 6) break;
            const long position = rows.Position();
            // The target row's position + 1 is where the SELECT part of an INSERT … SELECT begins.
            if (row.attribute == 1 && row.flag == 3) {
                targetRow = position;
                statementStart = position + 1;
            } else if (row.attribute == 2) {
                parameters.push_back(position);
            } else if (row.attribute == 6 && row.flag == -32768) {
                values.push_back(position);
            } else if (row.attribute == 6 && row.flag == 0) {
                targetColumns.push_back(position);
                valuesForm = false;
            } else if (row.attribute == 5) {
                valuesForm = false;
            }
        }
        // Without a target row, nothing is written and the build still counts as done.
        if (targetRow < 0) return true;
        AppendParameters(rows, parameters, sql);
        const CQueryRow target = RowAt(rows, targetRow);
        sql += u"INSERT INTO " + SqlName(target.name1);
        if (valuesForm) {
            AppendInsertValues(rows, values, sql);
            return true;
        }
        AppendInsertColumns(rows, targetColumns, sql);
        if (!target.name2.empty()) sql += u" IN \"" + target.name2 + u"\"";
        // The walk resumes after the target row with parameters left out, because they were
        // already written before INSERT.
        rows.SetPosition(statementStart);
        sql += u' ';
        return AppendSelectStatement(rows, true, false, sql);
    });
}

bool UpdateQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql,
                 std::u16string* note) {
    // Without sources, nothing is written. substr(5) drops the " FROM" of the clause, so " FROM T"
    // becomes "UPDATE T SET ".
    return WithRows(database, table, objectId, kRowsFromParameters, note, [&](CQueryRowCursor& rows) {
        long whereRow = -1;
        CPositionList parameters, assignments, sources, joins;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const CQueryRow row = ReadRow(rows.Rows());
            const long position = rows.Position();
            if (row.attribute == 2) parameters.push_back(position);
            else if (row.attribute == 5) sources.push_back(position);
            else if (row.attribute == 6 && row.flag == 0) assignments.push_back(position);
            else if (row.attribute == 7) joins.push_back(position);
            else if (row.attribute == 8) whereRow = position;
        }
        if (sources.empty()) return true;
        AppendParameters(rows, parameters, sql);
        std::u16string joinConditions;
        const std::u16string from = FromClause(rows, sources, joins, joinConditions);
        sql += u"UPDATE" + from.substr(5) + u" SET ";
        AppendSetList(rows, assignments, sql);
        AppendWhere(rows, whereRow, joinConditions, sql);
        return true;
    });
}

bool DeleteQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql,
                 std::u16string* note) {
    // The flag-0 column rows become the DELETE list, such as "DELETE T.*". With none,
    // AppendColumnList writes " *", giving "DELETE * FROM T".
    return WithRows(database, table, objectId, kRowsFromParameters, note, [&](CQueryRowCursor& rows) {
        long whereRow = -1;
        CPositionList parameters, columns, sources, joins;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const CQueryRow row = ReadRow(rows.Rows());
            const long position = rows.Position();
            if (row.attribute == 2) parameters.push_back(position);
            else if (row.attribute == 5) sources.push_back(position);
            else if (row.attribute == 6 && row.flag == 0) columns.push_back(position);
            else if (row.attribute == 7) joins.push_back(position);
            else if (row.attribute == 8) whereRow = position;
        }
        AppendParameters(rows, parameters, sql);
        sql += u"DELETE";
        AppendColumnList(rows, columns, false, sql);
        std::u16string joinConditions;
        sql += FromClause(rows, sources, joins, joinConditions);
        AppendWhere(rows, whereRow, joinConditions, sql);
        return true;
    });
}

bool CrosstabQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql,
                   std::u16string* note) {
    // This scan only finds the pivot row (flag 1) and the TRANSFORM values (flag 0), and stops at
    // the first attribute above 6. Without a pivot row nothing is written.
    return WithRows(database, table, objectId, kRowsFromParameters, note, [&](CQueryRowCursor& rows) {
        long pivotRow = -1;
        CPositionList parameters, values;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const CQueryRow row = ReadRow(rows.Rows());
            if (row.attribute > 6) break;
            const long position = rows.Position();
            if (row.attribute == 2) parameters.push_back(position);
            else if (row.attribute == 6 && row.flag == 1) pivotRow = position;
            else if (row.attribute == 6 && row.flag == 0) values.push_back(position);
        }
        if (pivotRow < 0) return true;
        AppendParameters(rows, parameters, sql);
        sql += u"TRANSFORM";
        AppendColumnList(rows, values, false, sql);
        // Every row is walked again from position 0 in crosstab mode, with parameters left out
        // because they were already written.
        rows.SetPosition(0);
        sql += u' ';
        const bool result = AppendSelectStatement(rows, true, true, sql);
        // The pivot row's expression carries a fixed column list (In (...)) when there is one.
        sql += u" PIVOT " + RowAt(rows, pivotRow).expression;
        return result;
    });
}

bool DataDefinitionQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                         std::u16string& sql, std::u16string* note) {
    return WithRows(database, table, objectId, kTypeRowExpression, note, [&](CQueryRowCursor& rows) {
        // The whole statement is the type row's Expression, cut at any zero character.
        sql += TextField(rows.Rows(), u"Expression");
        return true;
    });
}

bool PassThroughQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql, std::u16string* note) {
    return WithRows(database, table, objectId, kTypeRowExpressionAndName, note, [&](CQueryRowCursor& rows) {
        sql += TextField(rows.Rows(), u"Expression");
        // The connection string from Name1 follows the statement, in quotes.
        sql += u"; ConnectStr = \"" + TextField(rows.Rows(), u"Name1") + u"\"";
        return true;
    });
}

// The union's parts, then the sort of the whole union (its Attribute 11
// rows come after the parts).
bool UnionQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql,
                std::u16string* note) {
    // Each Attribute 5 row's Expression holds one part's complete SQL.
    return WithRows(database, table, objectId, kRowsFromParameters, note, [&](CQueryRowCursor& rows) {
        std::u16string op = u"UNION";
        bool ownerAccess = false;
        CPositionList parameters, members, orderBy;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const CQueryRow row = ReadRow(rows.Rows());
            const long position = rows.Position();
            if (row.attribute == 2) parameters.push_back(position);
            else if (row.attribute == 3) {
                // Bit 2 of the Attribute 3 flag keeps UNION and its absence gives UNION ALL.
                // Without an Attribute 3 row the operator stays UNION.
                op = (row.flag & 2) ? u"UNION" : u"UNION ALL";
                ownerAccess = (row.flag & kOptionOwnerAccess) != 0;
            }
            else if (row.attribute == 5) members.push_back(position);
            else if (row.attribute == 11) orderBy.push_back(position);
        }
        AppendParameters(rows, parameters, sql);
        AppendUnionParts(rows, members, op, sql);
        if (!orderBy.empty()) {
            sql += u" ORDER BY";
            AppendOrderBy(rows, orderBy, sql);
        }
        if (ownerAccess) sql += u" WITH OWNERACCESS OPTION";
        return true;
    });
}

}  // namespace

// The public builders give no note, so a FROM clause that fell back to plain listing is not
// reported through them.
bool BuildSelectQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql) {
    return SelectQuery(database, table, objectId, sql, nullptr);
}
bool BuildAppendQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql) {
    return AppendQuery(database, table, objectId, sql, nullptr);
}
bool BuildUpdateQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql) {
    return UpdateQuery(database, table, objectId, sql, nullptr);
}
bool BuildDeleteQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql) {
    return DeleteQuery(database, table, objectId, sql, nullptr);
}
bool BuildCrosstabQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                        std::u16string& sql) {
    return CrosstabQuery(database, table, objectId, sql, nullptr);
}
bool BuildDataDefinitionQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                              std::u16string& sql) {
    return DataDefinitionQuery(database, table, objectId, sql, nullptr);
}
bool BuildPassThroughQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                           std::u16string& sql) {
    return PassThroughQuery(database, table, objectId, sql, nullptr);
}
bool BuildUnionQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                     std::u16string& sql) {
    return UnionQuery(database, table, objectId, sql, nullptr);
}

// Types 1 and 2 share the SELECT builder. An unknown type returns true with sql unchanged.
bool BuildQueryOfType(std::int32_t type, CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql, std::u16string* note) {
    switch (type) {
    case 1:
    case 2: return SelectQuery(database, table, objectId, sql, note);
    case 3: return AppendQuery(database, table, objectId, sql, note);
    case 4: return UpdateQuery(database, table, objectId, sql, note);
    case 5: return DeleteQuery(database, table, objectId, sql, note);
    case 6: return CrosstabQuery(database, table, objectId, sql, note);
    case 7: return DataDefinitionQuery(database, table, objectId, sql, note);
    case 8: return PassThroughQuery(database, table, objectId, sql, note);
    case 9: return UnionQuery(database, table, objectId, sql, note);
    default: return true;
    }
}

}  // namespace jm
