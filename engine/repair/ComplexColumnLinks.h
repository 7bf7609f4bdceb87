// ACE complex columns (attachments, multi-value fields, the version history
// of append-only memos): each keeps its values in a hidden flat table, tied
// to the column by a row of MSysComplexColumns. An ACE output gets them back
// as complex columns with flat tables of their own; otherwise (and for
// kinds the output does not make) the repair writes the flat table as an
// ordinary child table named after its column, whose key column holds the
// number the parent row's column holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jm {

class CMDBFile;
class CSysObject;
class CTableDesc;
class CFieldDesc;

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

// Tells from a flat table's columns what kind of complex column it serves
// (attachment, multi-value of one element type, version history) and sets
// the output field of that column accordingly; false for any other kind,
// the column then left as it was. columnName: the complex column's name.
bool DescribeComplexField(const CTableDesc& flat, const std::u16string& columnName, CFieldDesc& column);

// The empty tables Access 2007 and later keep as the templates of complex
// columns: one "Value" column of a type a multi-value field can have, the
// columns of an attachment, or a version history (the memo column and the
// time of each version). Without their catalogue entry they would come back
// as empty generated tables.
bool IsComplexTypeTemplate(const CTableDesc& table);

// The memos whose earlier texts a version history's flat table holds: its
// memo columns, named as the append-only memos of the parent table.
std::vector<std::u16string> HistoryMemoNames(const CTableDesc& flat);

// Puts the flat table's columns in the order of the output's flat table
// (fieldNames: its key back to the row first, the number of each value
// last, the value columns between) and marks them created; false when one
// of them has no match.
bool ArrangeFlatColumns(CTableDesc& flat, const std::u16string& columnName,
                        const std::vector<std::u16string>& fieldNames);

}  // namespace jm
