// The statement builders. Every builder reads its query's rows once in
// catalogue order, remembers the positions of the rows each clause needs,
// and then writes the clauses in statement order, going back to those rows.
#include "engine/query/QueryBuilders.h"

#include <algorithm>
#include <map>
#include <vector>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/query/ReservedWords.h"

namespace jm {

bool CQueryRowCursor::IsOpen() const { return m_rows.IsOpen(); }
bool CQueryRowCursor::IsBOF() const { return m_rows.IsBOF(); }
bool CQueryRowCursor::IsEOF() const { return m_rows.IsEOF(); }

void CQueryRowCursor::MoveNext() {
    m_rows.MoveNext();
    ++m_position;
}

void CQueryRowCursor::SetPosition(long position) {
    m_rows.SetAbsolutePosition(position);
    m_position = position;
}

namespace {

constexpr char16_t kRowsFromType[] =
    u"SELECT Attribute, Expression, Flag, Name1, Name2 FROM %s WHERE ObjectId = %d AND Attribute > 0 AND "
    u"Attribute < 255 ORDER BY Attribute, [Order]";
constexpr char16_t kRowsFromParameters[] =
    u"SELECT Attribute, Expression, Flag, Name1, Name2 FROM %s WHERE ObjectId = %d AND Attribute > 1 AND "
    u"Attribute < 255 ORDER BY Attribute, [Order]";
constexpr char16_t kTypeRowExpression[] = u"SELECT Expression FROM %s WHERE ObjectId = %d AND Attribute = 1";
constexpr char16_t kTypeRowExpressionAndName[] =
    u"SELECT Expression, Name1 FROM %s WHERE ObjectId = %d AND Attribute = 1";

// Query option codes of the Attribute 3 row.
enum : int {
    kOptionDistinct = 2,
    kOptionOwnerAccess = 4,
    kOptionDistinctRow = 8,
    kOptionTop = 16,
    kOptionPercent = 32,
};

// One catalogue row as the builders read it: a value of another kind than
// the column's (a null, say) reads as 0 or empty text.
struct CQueryRow {
    std::uint8_t attribute = 0;
    std::int16_t flag = 0;
    std::u16string name1, name2, expression;
};

// Text ends at a zero character: Access leaves one after the statement of
// data-definition and pass-through queries, and a text carried on past it
// would be cut there by every reader of the report and of the output.
std::u16string TextField(const CDaoRecordset& rows, const char16_t* name) {
    const Variant value = rows.GetFieldValue(name);
    if (value.kind() != Variant::Kind::Text) return {};
    const std::u16string& text = value.AsText();
    return text.substr(0, text.find(u'\0'));
}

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

CQueryRow RowAt(CQueryRowCursor& rows, long position) {
    rows.SetPosition(position);
    return ReadRow(rows.Rows());
}

using CPositionList = std::vector<long>;
// Ordinal, case-sensitive order of UTF-16 code units.
using CPositionMap = std::map<std::u16string, long>;

std::u16string RowSql(const char16_t* format, const std::u16string& table, std::int32_t objectId) {
    return FormatText(format, {std::u16string_view(table), static_cast<long long>(objectId)});
}

// Opens the statement's rows and runs body over them; false when they do not
// open, are empty, or a database error interrupts.
template <typename Body>
bool WithRows(CDaoDatabase& database, const std::u16string& rowSql, Body body) {
    try {
        CDaoRecordset rows(&database);
        rows.OpenSql(rowSql);
        if (!rows.IsOpen() || rows.IsBOF()) return false;
        CQueryRowCursor cursor(rows);
        const bool result = body(cursor);
        rows.Close();
        return result;
    } catch (const CDaoException&) {
        return false;
    }
}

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
    case 10: return u"Text ( 255 )";
    case 11: return u"LongBinary";
    case 12: return u"LongText";
    case 15: return u"Guid";
    case 16: return u"Decimal";
    default: return u"";
    }
}

// --- clause writers ---------------------------------------------------------

void AppendParameters(CQueryRowCursor& rows, const CPositionList& parameters, std::u16string& sql) {
    if (parameters.empty()) return;
    sql += u"PARAMETERS ";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const CQueryRow row = RowAt(rows, parameters[i]);
        if (i > 0) sql += u", ";
        // Access keeps parameter names without brackets; one with a space or
        // a keyword needs them like any name. A name stored with brackets
        // keeps its own.
        sql += !row.name1.empty() && row.name1.front() == u'[' ? row.name1 : QuoteName(row.name1);
        sql += u' ';
        sql += ParameterTypeName(row.flag);
    }
    sql += u"; ";
}

void AppendSelectHead(CQueryRowCursor& rows, int optionCode, long topRow, std::u16string& sql) {
    std::u16string head = u"SELECT";
    if (optionCode & kOptionDistinct) head += u" DISTINCT";
    else if (optionCode & kOptionDistinctRow) head += u" DISTINCTROW";
    if (optionCode & kOptionTop) {
        head += u" TOP ";
        if (topRow >= 0) head += RowAt(rows, topRow).name1;
        if (optionCode & kOptionPercent) head += u" PERCENT";
    }
    sql += head;
}

void AppendColumnList(CQueryRowCursor& rows, const CPositionList& columns, std::u16string& sql) {
    if (columns.empty()) {
        sql += u" *";
        return;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const CQueryRow row = RowAt(rows, columns[i]);
        if (i > 0) sql += u',';
        sql += u' ';
        sql += row.expression;
        if (!row.name1.empty()) sql += u" AS " + QuoteName(row.name1);
    }
}

void AppendSources(CQueryRowCursor& rows, const CPositionMap& sources, std::u16string& sql) {
    bool first = true;
    for (const auto& [key, position] : sources) {
        const CQueryRow row = RowAt(rows, position);
        if (!first) sql += u',';
        first = false;
        if (!row.name1.empty()) {
            sql += u' ' + QuoteName(row.name1);
            if (!row.name2.empty()) sql += u" AS " + QuoteName(row.name2);
        } else {
            sql += u" (" + row.expression + u") AS " + QuoteName(row.name2);
        }
    }
}

// A join operand: a subquery source, or a table under an alias, is written
// out at its first use only; later uses name the alias.
std::u16string ExpandJoinSource(CQueryRowCursor& rows, const std::u16string& name, CPositionMap& subqueries,
                                CPositionMap& aliased) {
    if (const auto it = subqueries.find(name); it != subqueries.end()) {
        const CQueryRow row = RowAt(rows, it->second);
        subqueries.erase(it);
        return u"(" + row.expression + u") AS " + QuoteName(row.name2);
    }
    if (const auto it = aliased.find(name); it != aliased.end()) {
        const CQueryRow row = RowAt(rows, it->second);
        aliased.erase(it);
        return QuoteName(row.name1) + u" AS " + QuoteName(row.name2);
    }
    return QuoteName(name);
}

// Access keeps a join on several conditions as one row per condition, all
// with the same operands and kind: they make one join whose conditions are
// joined by AND, or the second table would be joined twice.
struct CJoin {
    std::u16string left, right;
    std::int16_t kind = 0;
    std::vector<std::u16string> conditions;
};

std::vector<CJoin> MergeJoinRows(CQueryRowCursor& rows, const CPositionList& joinRows) {
    std::vector<CJoin> joins;
    for (long position : joinRows) {
        CQueryRow row = RowAt(rows, position);
        auto same = std::find_if(joins.begin(), joins.end(), [&](const CJoin& j) {
            return j.left == row.name1 && j.right == row.name2 && j.kind == row.flag;
        });
        if (same == joins.end()) {
            joins.push_back({std::move(row.name1), std::move(row.name2), row.flag, {}});
            same = joins.end() - 1;
        }
        same->conditions.push_back(std::move(row.expression));
    }
    return joins;
}

void AppendJoins(CQueryRowCursor& rows, const CPositionList& joinRows, CPositionMap& subqueries, CPositionMap& aliased,
                 bool haveSources, std::u16string& sql) {
    const std::vector<CJoin> joins = MergeJoinRows(rows, joinRows);
    const std::size_t n = joins.size();
    if (n > 0 && haveSources) sql += u',';
    sql += u' ';
    if (n > 1) sql.append(n - 1, u'(');
    if (n > 0) sql += ExpandJoinSource(rows, joins[0].left, subqueries, aliased);
    for (std::size_t i = 0; i < n; ++i) {
        const CJoin& join = joins[i];
        switch (join.kind) {
        case 1: sql += u" INNER JOIN "; break;
        case 2: sql += u" LEFT JOIN "; break;
        case 3: sql += u" RIGHT JOIN "; break;
        default: break;
        }
        sql += ExpandJoinSource(rows, join.right, subqueries, aliased);
        if (join.conditions.size() == 1) {
            sql += u" ON " + join.conditions[0];
        } else {
            sql += u" ON ";
            for (std::size_t c = 0; c < join.conditions.size(); ++c)
                sql += (c > 0 ? u" AND (" : u"(") + join.conditions[c] + u")";
        }
        if (i + 1 < n) sql += u')';
    }
}

void AppendWhere(CQueryRowCursor& rows, long whereRow, std::u16string& sql) {
    if (whereRow < 0) return;
    sql += u" WHERE " + RowAt(rows, whereRow).expression;
}

void AppendGroupBy(CQueryRowCursor& rows, const CPositionList& items, std::u16string& sql) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) sql += u',';
        sql += u' ' + RowAt(rows, items[i]).expression;
    }
}

void AppendOrderBy(CQueryRowCursor& rows, const CPositionList& items, std::u16string& sql) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CQueryRow row = RowAt(rows, items[i]);
        if (i > 0) sql += u',';
        sql += u' ' + row.expression;
        if (row.name1 == u"D" || row.name1 == u"d") sql += u" DESC";
    }
}

void AppendSetList(CQueryRowCursor& rows, const CPositionList& items, std::u16string& sql) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CQueryRow row = RowAt(rows, items[i]);
        if (i > 0) sql += u", ";
        sql += QuoteName(row.name2) + u" = " + row.expression;
    }
}

void AppendInsertValues(CQueryRowCursor& rows, const CPositionList& values, std::u16string& sql) {
    if (values.empty()) return;
    std::u16string columns, expressions;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const CQueryRow row = RowAt(rows, values[i]);
        if (i > 0) columns += u", ", expressions += u", ";
        columns += QuoteName(row.name2);
        expressions += row.expression;
    }
    sql += u" (" + columns + u") VALUES (" + expressions + u")";
}

void AppendInsertColumns(CQueryRowCursor& rows, const CPositionList& targets, std::u16string& sql) {
    std::u16string text;
    bool anyName = false;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const CQueryRow row = RowAt(rows, targets[i]);
        if (i > 0) text += u',';
        text += u' ';
        if (!row.name2.empty()) {
            text += QuoteName(row.name2);
            anyName = true;
        }
    }
    if (!anyName || text.size() <= 2) return;
    text.insert(1, 1, u'(');
    text += u')';
    sql += text;
}

void AppendUnionParts(CQueryRowCursor& rows, const CPositionList& members, const std::u16string& op,
                      std::u16string& sql) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        const CQueryRow row = RowAt(rows, members[i]);
        if (i > 0) sql += u' ' + op;
        sql += u' ' + row.expression;
    }
}

}  // namespace

// --- the SELECT composer ----------------------------------------------------

bool AppendSelectStatement(CQueryRowCursor& rows, bool omitParameters, bool crosstabColumns, std::u16string& sql) {
    if (!rows.IsOpen() || rows.IsBOF()) return false;

    long intoRow = -1, topRow = -1, inRow = -1, whereRow = -1, havingRow = -1;
    int optionCode = 0;
    bool ownerAccess = false;
    CPositionList parameters, columns, joins, groupBy, orderBy;
    CPositionMap sources, subqueries, aliased;

    for (; !rows.IsEOF(); rows.MoveNext()) {
        const CQueryRow row = ReadRow(rows.Rows());
        const long position = rows.Position();
        switch (row.attribute) {
        case 1:
            if (row.flag == 2) intoRow = position;
            break;
        case 2:
            if (!omitParameters) parameters.push_back(position);
            break;
        case 3:
            switch (row.flag) {
            case kOptionDistinct:
            case kOptionDistinctRow: optionCode = row.flag; break;
            case kOptionOwnerAccess: ownerAccess = true; break;
            case 16:
            case 18:
            case 24:
            case 48:
            case 50:
            case 56:
                topRow = position;
                optionCode = row.flag;
                break;
            default: break;
            }
            break;
        case 4: inRow = position; break;
        case 5:
            if (!row.name1.empty() && !row.name2.empty()) {
                // Joins name an aliased table by its alias, and the same
                // table may be a source again under its own name.
                sources[row.name2] = position;
                aliased[row.name2] = position;
            } else if (!row.name1.empty()) {
                sources[row.name1] = position;
            } else {
                subqueries[row.name2] = position;
                sources[row.name2] = position;
            }
            break;
        case 6:
            if (row.flag == (crosstabColumns ? 2 : 0)) columns.push_back(position);
            break;
        case 7:
            joins.push_back(position);
            sources.erase(row.name1);
            sources.erase(row.name2);
            break;
        case 8: whereRow = position; break;
        case 9:
            if (row.flag == 0 || row.flag == 2) groupBy.push_back(position);
            break;
        case 10: havingRow = position; break;
        case 11: orderBy.push_back(position); break;
        default: break;
        }
    }

    if (!omitParameters) AppendParameters(rows, parameters, sql);
    AppendSelectHead(rows, optionCode, topRow, sql);
    AppendColumnList(rows, columns, sql);
    if (intoRow >= 0) {
        const CQueryRow into = RowAt(rows, intoRow);
        sql += u" INTO " + QuoteName(into.name1);
        if (!into.name2.empty()) sql += u" IN \"" + into.name2 + u"\"";
    }
    sql += u" FROM";
    AppendSources(rows, sources, sql);
    AppendJoins(rows, joins, subqueries, aliased, !sources.empty(), sql);
    if (inRow >= 0) sql += u" IN \"" + RowAt(rows, inRow).name1 + u"\"";
    AppendWhere(rows, whereRow, sql);
    if (!groupBy.empty()) {
        sql += u" GROUP BY";
        AppendGroupBy(rows, groupBy, sql);
    }
    if (havingRow >= 0) sql += u" HAVING " + RowAt(rows, havingRow).expression + u" ";
    if (!orderBy.empty()) {
        sql += u" ORDER BY";
        AppendOrderBy(rows, orderBy, sql);
    }
    if (ownerAccess) sql += u" WITH OWNERACCESS OPTION";
    return true;
}

// --- the builders -------------------------------------------------------------

bool BuildSelectQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql) {
    return WithRows(database, RowSql(kRowsFromType, table, objectId),
                    [&](CQueryRowCursor& rows) { return AppendSelectStatement(rows, false, false, sql); });
}

bool BuildAppendQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql) {
    return WithRows(database, RowSql(kRowsFromType, table, objectId), [&](CQueryRowCursor& rows) {
        long targetRow = -1, statementStart = -1;
        bool valuesForm = true;
        CPositionList parameters, values, targetColumns;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const CQueryRow row = ReadRow(rows.Rows());
            if (row.attribute > 6) break;
            const long position = rows.Position();
            if (row.attribute == 1 && row.flag == 3) {
                targetRow = position;
                statementStart = position + 1;
            } else if (row.attribute == 2) {
                parameters.push_back(position);
            } else if (row.attribute == 6 && row.flag == -32768) {
                values.push_back(position);
                valuesForm = true;
            } else if (row.attribute == 6 && row.flag == 0) {
                targetColumns.push_back(position);
                valuesForm = false;
            }
        }
        if (targetRow < 0) return true;
        AppendParameters(rows, parameters, sql);
        const CQueryRow target = RowAt(rows, targetRow);
        sql += u"INSERT INTO " + QuoteName(target.name1);
        if (valuesForm) {
            AppendInsertValues(rows, values, sql);
            return true;
        }
        AppendInsertColumns(rows, targetColumns, sql);
        if (!target.name2.empty()) sql += u" IN \"" + target.name2 + u"\"";
        rows.SetPosition(statementStart);
        sql += u' ';
        return AppendSelectStatement(rows, true, false, sql);
    });
}

bool BuildUpdateQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql) {
    return WithRows(database, RowSql(kRowsFromParameters, table, objectId), [&](CQueryRowCursor& rows) {
        long targetRow = -1, whereRow = -1;
        CPositionList parameters, assignments;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const CQueryRow row = ReadRow(rows.Rows());
            const long position = rows.Position();
            if (row.attribute == 2) parameters.push_back(position);
            else if (row.attribute == 5 && !row.name1.empty()) targetRow = position;
            else if (row.attribute == 6 && row.flag == 0) assignments.push_back(position);
            else if (row.attribute == 8) whereRow = position;
        }
        if (targetRow < 0) return true;
        AppendParameters(rows, parameters, sql);
        sql += u"UPDATE " + QuoteName(RowAt(rows, targetRow).name1) + u" SET ";
        AppendSetList(rows, assignments, sql);
        AppendWhere(rows, whereRow, sql);
        return true;
    });
}

bool BuildDeleteQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql) {
    return WithRows(database, RowSql(kRowsFromParameters, table, objectId), [&](CQueryRowCursor& rows) {
        long whereRow = -1;
        CPositionList parameters, columns;
        CPositionMap sources;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const CQueryRow row = ReadRow(rows.Rows());
            const long position = rows.Position();
            if (row.attribute == 2) parameters.push_back(position);
            else if (row.attribute == 5 && !row.name1.empty()) sources[row.name1] = position;
            else if (row.attribute == 6 && row.flag == 0) columns.push_back(position);
            else if (row.attribute == 8) whereRow = position;
        }
        AppendParameters(rows, parameters, sql);
        sql += u"DELETE";
        AppendColumnList(rows, columns, sql);
        sql += u" FROM";
        AppendSources(rows, sources, sql);
        AppendWhere(rows, whereRow, sql);
        return true;
    });
}

bool BuildCrosstabQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                        std::u16string& sql) {
    return WithRows(database, RowSql(kRowsFromParameters, table, objectId), [&](CQueryRowCursor& rows) {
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
        sql += u"TRANSFORM ";
        AppendColumnList(rows, values, sql);
        rows.SetPosition(0);
        sql += u' ';
        const bool result = AppendSelectStatement(rows, true, true, sql);
        sql += u" PIVOT " + RowAt(rows, pivotRow).expression;
        return result;
    });
}

bool BuildDataDefinitionQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                              std::u16string& sql) {
    return WithRows(database, RowSql(kTypeRowExpression, table, objectId), [&](CQueryRowCursor& rows) {
        sql += TextField(rows.Rows(), u"Expression");
        return true;
    });
}

bool BuildPassThroughQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                           std::u16string& sql) {
    return WithRows(database, RowSql(kTypeRowExpressionAndName, table, objectId), [&](CQueryRowCursor& rows) {
        sql += TextField(rows.Rows(), u"Expression");
        sql += u"; ConnectStr = \"" + TextField(rows.Rows(), u"Name1") + u"\"";
        return true;
    });
}

bool BuildUnionQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                     std::u16string& sql) {
    return WithRows(database, RowSql(kRowsFromParameters, table, objectId), [&](CQueryRowCursor& rows) {
        std::u16string op = u"UNION";
        CPositionList parameters, members;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const CQueryRow row = ReadRow(rows.Rows());
            const long position = rows.Position();
            if (row.attribute == 2) parameters.push_back(position);
            else if (row.attribute == 3 && row.flag == 1) op = u"UNION ALL";
            else if (row.attribute == 3 && row.flag == 3) op = u"UNION";
            else if (row.attribute == 5) members.push_back(position);
        }
        AppendParameters(rows, parameters, sql);
        AppendUnionParts(rows, members, op, sql);
        return true;
    });
}

bool BuildQueryOfType(std::int32_t type, CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql) {
    switch (type) {
    case 1:
    case 2: return BuildSelectQuery(database, table, objectId, sql);
    case 3: return BuildAppendQuery(database, table, objectId, sql);
    case 4: return BuildUpdateQuery(database, table, objectId, sql);
    case 5: return BuildDeleteQuery(database, table, objectId, sql);
    case 6: return BuildCrosstabQuery(database, table, objectId, sql);
    case 7: return BuildDataDefinitionQuery(database, table, objectId, sql);
    case 8: return BuildPassThroughQuery(database, table, objectId, sql);
    case 9: return BuildUnionQuery(database, table, objectId, sql);
    default: return true;
    }
}

}  // namespace jm
