// Decoding of one row's bytes into column values, for both Jet versions.
// The concrete readers' slots (TransferRow, RowFitsTableDef, CountVarColumns,
// BinaryToVariant) call these free functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Variant.h"
#include "engine/jet/TableDesc.h"

namespace jm {

class CMDBFile;
class CRowSink;

// Decodes every column of the table from the row, hands the values to the
// sink (when there is one) and reports each value's text as a report cell
// through the reader's repairer. True when the row had its minimum structure
// and the record was stored.
bool TransferRowJ3(CMDBFile& reader, const CTableDesc& table, const std::vector<std::uint8_t>& row, CRowSink* sink);
bool TransferRowJ4(CMDBFile& reader, const CTableDesc& table, const std::vector<std::uint8_t>& row, CRowSink* sink);

// True when every present column of the row lies where the definition puts it.
bool RowFitsTableDefJ3(const CTableDesc& table, const std::vector<std::uint8_t>& row);
bool RowFitsTableDefJ4(const CTableDesc& table, const std::vector<std::uint8_t>& row);

// The number of variable columns the row itself declares; false when the row
// is too short for its own column count and null mask (Jet 4: or when its
// offset table does not add up).
bool CountVarColumnsJ3(const std::vector<std::uint8_t>& row, unsigned& count);
bool CountVarColumnsJ4(const std::vector<std::uint8_t>& row, unsigned& count);

// The column's bytes (as cut from the row) as a value; false for a type that
// has no value kind. Memo and OLE columns follow their long-value reference.
bool ColumnToVariant(CMDBFile& reader, const CFieldDesc& column, const std::uint8_t* bytes, std::size_t size,
                     Variant& out);

// The 17 stored bytes of a decimal column as a decimal of the column's scale.
Decimal DecodeDecimal(const std::uint8_t* bytes, unsigned scale);

// The result a calculated column's bytes hold (empty when they are too short).
std::vector<std::uint8_t> UnwrapCalculatedValue(const std::uint8_t* bytes, std::size_t size);
// A calculated decimal result (each value with a scale of its own).
std::optional<Decimal> DecodeCalculatedDecimal(const std::uint8_t* data, std::size_t size);
// An extended date/time value (Access 2019) as "YYYY-MM-DD hh:mm:ss.fffffff";
// nullopt when the bytes are not one.
std::optional<std::u16string> ExtendedDateTimeToText(const std::uint8_t* bytes, std::size_t size);

// Byte array of the bytes, cut to maxLength when maxLength is not 0 and smaller.
// Body of the readers' BinaryToVariant slot.
bool BinaryToVariant(const std::uint8_t* bytes, std::size_t size, std::size_t maxLength, Variant& out);

// Report text of a decoded value: "OLE Data" for a non-null OLE object, the
// empty text for null, otherwise the value's standard text.
std::u16string ValueToText(const Variant& value, const CFieldDesc& column);

// The bytes [start, start + length) of base, clipped to the first
// dataAreaSize bytes; empty when start is outside or length is 0.
std::vector<std::uint8_t> ExtractBytes(std::size_t length, std::size_t start, const std::uint8_t* base,
                                       std::size_t dataAreaSize);

// Variable area of a Jet 3 row: count of variable columns, jump table size,
// and where the variable data ends (offset from the row's first byte).
struct J3VarArea {
    unsigned count = 0;
    unsigned jumpSize = 0;
    unsigned endOfData = 0;
};

// data = row + 1, size = row length - 1 - null mask size. Finds the jump table
// size for which the end-of-data offset meets the variable area's own bytes.
bool ParseJ3VarArea(const std::uint8_t* data, std::size_t size, J3VarArea& out);

// Full offset of variable column k (k = area.count for end of data) from its
// low byte, restored through the jump table of the parsed area.
unsigned J3VarOffset(const std::uint8_t* data, std::size_t size, const J3VarArea& area, unsigned k);

}  // namespace jm
