// Rebuilding the SQL text of a saved query from its MSysQueries rows (in the
// temporary copy of the catalogue): one builder per statement kind. Names go
// through QuoteName; expressions are copied as the catalogue holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jm {

class CDaoDatabase;
class CDaoRecordset;

// The rows of one query as a record set, with the absolute position of the
// current row kept alongside (the builders remember rows by position and
// come back to them).
class CQueryRowCursor {
public:
    explicit CQueryRowCursor(CDaoRecordset& rows) : m_rows(rows) {}
    CDaoRecordset& Rows() const { return m_rows; }
    bool IsOpen() const;
    bool IsBOF() const;
    bool IsEOF() const;
    long Position() const { return m_position; }
    void MoveNext();
    void SetPosition(long position);

    // The declared size of each parameter in catalogue order (0: none), as
    // Access keeps it beside the parameter rows; read from the catalogue
    // copy named here on first use, so queries without parameters cost no
    // look-up. Empty when no copy is named or it has no sizes.
    void SetParameterSizeSource(CDaoDatabase* database, std::u16string table, std::int32_t objectId);
    const std::vector<std::int32_t>& ParameterSizes();

    // What the rebuild had to change and the log should tell; empty when nothing.
    std::u16string& Note() { return m_note; }

private:
    CDaoRecordset& m_rows;
    long m_position = 0;
    CDaoDatabase* m_sizeDatabase = nullptr;
    std::u16string m_sizeTable;
    std::int32_t m_sizeObjectId = 0;
    bool m_sizesRead = false;
    std::vector<std::int32_t> m_parameterSizes;
    std::u16string m_note;
};

// Thrown by a builder when the rows describe a statement that no SQL text
// can say with the same meaning (their joins contradict each other, say):
// the query is reported as not recovered rather than written differently.
struct CQueryNotRebuilt {
    std::u16string reason;
};

// Each builder takes the open temporary database, the copy's table name and
// the query's object id, and appends the statement to sql. False when the
// query's rows cannot be read (none, or a database error); a query without
// its key row (append/update target, crosstab PIVOT) gives true and no text.
bool BuildSelectQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql);
bool BuildAppendQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql);
bool BuildUpdateQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql);
bool BuildDeleteQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql);
bool BuildCrosstabQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                        std::u16string& sql);
bool BuildDataDefinitionQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                              std::u16string& sql);
bool BuildPassThroughQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                           std::u16string& sql);
bool BuildUnionQuery(CDaoDatabase& database, const std::u16string& table, std::int32_t objectId, std::u16string& sql);

// The builder of a query type (Flag of the query's Attribute 1 row): 1 and 2
// select / make-table, 3 append, 4 update, 5 delete, 6 crosstab, 7 data
// definition, 8 pass-through, 9 union. Another type leaves sql empty and
// gives true. note (when given) receives what the rebuild changed for the
// log. Throws CQueryNotRebuilt for rows no text can say faithfully.
bool BuildQueryOfType(std::int32_t type, CDaoDatabase& database, const std::u16string& table, std::int32_t objectId,
                      std::u16string& sql, std::u16string* note = nullptr);

// The SELECT statement of the rows from the cursor's current row to the
// end. omitParameters leaves the PARAMETERS clause out (the caller wrote
// it); crosstabColumns takes the row-heading columns (Flag 2) as the column
// list instead of the plain ones (Flag 0). False when the rows are not open
// or there are none.
bool AppendSelectStatement(CQueryRowCursor& rows, bool omitParameters, bool crosstabColumns, std::u16string& sql);

}  // namespace jm
