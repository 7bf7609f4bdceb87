// What the catalogue MSysObjects says of one object, and where the temporary
// copies of the system tables that later phases read were put.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/jet/CalculatedColumns.h"

namespace jm {

// One object of the catalogue MSysObjects.
class CSysObject {
public:
    std::u16string m_name;
    int m_type = 0;         // Type & 0x7F; 1 = table
    std::int64_t m_id = 0;  // sign-extended Id; for a table bits 0-23 are its definition page
    std::uint32_t m_flags = 0;  // 0 when the catalogue has no Flags column
    // A table's calculated columns by name, from its properties (LvProp).
    std::map<std::u16string, CCalculatedColumn> m_calculatedColumns;
    // Tables the database engine or Access keep for themselves: those the
    // catalogue marks system or hidden (the attachment data "f_..._Data"
    // too), and those named as one of their own whatever their flags say.
    // An "MSys" name alone is not enough: Access shows MSysCompactError, the
    // errors of a compaction, as a user table.
    bool IsSystemTable() const { return (m_flags & kSystemFlags) != 0 || IsReservedSystemName(m_name); }
    static constexpr std::uint32_t kSystemFlags = 0x80000002;

    // The names of the tables Jet, ACE and Access make for themselves.
    static bool IsReservedSystemName(const std::u16string& name);
};

using CSysObjArray = std::vector<std::unique_ptr<CSysObject>>;

// Temporary copy of one system table: its database file and table name there.
struct CMSysTable {
    std::u16string m_path, m_tableName;
};

// Catalogue name ("MSysRelationships", "MSysQueries") -> its temporary copy.
using CMSysTableMap = std::map<std::u16string, CMSysTable>;

}  // namespace jm
