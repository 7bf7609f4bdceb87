// Calculated columns of Access 2007 and later: how their definition is
// read from a column block, and their expressions from the property blob
// (MSysObjects.LvProp) of their table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace jm {

class CFieldDesc;

// Bytes Access adds around every stored result: a 20-byte head (the result's
// length at offset 16) and 3 bytes after it.
inline constexpr std::size_t kCalculatedWrapSize = 23;

// What the property blob says of one calculated column.
struct CCalculatedColumn {
    std::u16string expression;
    std::uint8_t resultType = 0;  // Jet type code of the stored results; 0 when not given
};

// A calculated column's type and length from its block: a text column's
// stored length counts the wrap too, and a text column of length 0 holds its
// results as long values (a memo).
void DescribeCalculatedColumn(CFieldDesc& column, unsigned storedLength);

// The columns of a property blob ("MR2" chunks) that carry an Expression,
// by column name; empty when the blob is damaged or has none.
std::map<std::u16string, CCalculatedColumn> ReadCalculatedColumns(const std::uint8_t* blob, std::size_t size);

}  // namespace jm
