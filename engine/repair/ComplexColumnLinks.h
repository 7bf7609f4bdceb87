// ACE complex columns (attachments, multi-value fields): each keeps its
// values in a hidden flat table, tied to the column by a row of
// MSysComplexColumns. The repair writes such a flat table as an ordinary
// child table named after its column, whose key column holds the number
// the parent row's column holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jm {

class CMDBFile;
class CSysObject;

struct CComplexColumnLink {
    std::u16string columnName;
    std::int32_t complexId = 0;
    std::uint32_t tableId = 0;      // the TDEF page of the table that shows the column
    std::uint32_t flatTableId = 0;  // the TDEF page of the flat table
};

// The rows of MSysComplexColumns (its definition at offset) that survive,
// read through a temporary copy; empty when none.
std::vector<CComplexColumnLink> ReadComplexColumnLinks(CMDBFile& reader, const CSysObject& object,
                                                       std::uint64_t offset);

}  // namespace jm
