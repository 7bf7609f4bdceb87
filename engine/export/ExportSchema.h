// What an export writes: tables with their columns, keys and indexes, the
// relationships between them and the saved queries, independent of the
// format the data came from and the format it goes to.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace jm {

// How a column's values are written.
enum class ValueType {
    Integer,   // Byte, Integer, Long, BigInt; DBF numbers without decimals
    Real,      // Single, Double; DBF binary doubles
    Decimal,   // Currency, Decimal, DBF numbers with decimals: the exact value as text
    Boolean,   // Yes/No: 1 or 0
    DateTime,  // ISO 8601 text
    Date,      // ISO 8601 date without time (DBF D fields)
    Text,      // Text, Memo, GUID
    Binary,    // Binary, OLE objects, binary memos
};

struct ExportColumn {
    std::u16string name;
    ValueType type = ValueType::Text;
    std::string sourceType;  // the type's name in the source format, e.g. "Long", "Currency", "N"
    unsigned length = 0;     // declared size in the source (characters, bytes or digits); 0 when none
    unsigned decimals = 0;   // DBF numbers
};

struct ExportIndexColumn {
    std::size_t column = 0;  // position in ExportTable::columns
    bool descending = false;
};

struct ExportIndex {
    std::u16string name;
    std::vector<ExportIndexColumn> columns;
    bool primary = false;
    bool unique = false;
};

// A relationship whose rows must exist in the referenced table.
struct ExportForeignKey {
    std::u16string name;
    std::vector<std::u16string> columns;  // of the referencing table
    std::u16string referencedTable;
    std::vector<std::u16string> referencedColumns;
    bool cascadeUpdate = false;
    bool cascadeDelete = false;
};

struct ExportTable {
    std::u16string name;
    std::vector<ExportColumn> columns;
    std::vector<ExportIndex> indexes;
    std::vector<ExportForeignKey> foreignKeys;
};

struct ExportQuery {
    std::u16string name;
    std::u16string sql;  // as the source keeps it
};

}  // namespace jm
