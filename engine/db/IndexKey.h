// Key bytes of Jet index entries. An index entry stores, per index column,
// a flag byte (value present / null, ascending / descending) followed by the
// column value in an order-preserving form, so that entries sort as plain
// byte strings. Text uses the "General" sort order: the Access 97 table for
// Jet 3 and the "General (legacy)" table for Jet 4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Variant.h"

namespace jm {

// One column of an index as the key encoder needs it.
struct IndexKeyColumn {
    std::uint16_t type = 0;    // Jet column type code (dbBoolean ... dbGUID, see Dao.h)
    bool descending = false;
};

// Appends the key bytes of one column value. The value may be null (any
// column but Boolean, which Jet never stores as null: a null Boolean is
// keyed as false). Accepted value kinds per column type:
//   1 Boolean: Bool (numbers: non-zero = true)
//   2 Byte, 3 Integer, 4 Long: any integer kind or Bool, must fit the type
//   5 Currency: Currency (or any integer kind, in whole units)
//   6 Single, 7 Double: Single / Double / integer kinds
//   8 Date: Date or Double (days since 30 December 1899)
//   9 Binary: Bytes; 15 GUID: 16 Bytes as stored in the row, or the braced text form
//   10 Text, 12 Memo: Text (keyed on its first 255 characters)
// Throws CDaoException for a column type that cannot be indexed (OLE) or
// a value of the wrong kind. jetVersion is 3 or 4.
void AppendColumnKey(std::vector<std::uint8_t>& key, int jetVersion, const IndexKeyColumn& column,
                     const Variant& value, unsigned codePage = 1252);

// The whole key of one row: the column keys concatenated in index-column
// order. columns.size() == values.size(), 1..10 columns. codePage: the Jet 3
// database's code page (see MakeTextKey).
std::vector<std::uint8_t> MakeIndexKey(int jetVersion, const std::vector<IndexKeyColumn>& columns,
                                       const std::vector<Variant>& values, unsigned codePage = 1252);

// Text key alone (without the column flag byte), as used inside MakeIndexKey.
// Jet 3 keys describe the text as stored in the database's code page
// (codePage; Jet 4 ignores it), byte by byte through the General table.
// For Windows-1252: U+0000..U+00FF stand for the byte of the same value
// (U+0080..U+009F for the bytes the code page leaves undefined), the
// characters 1252 holds at 0x80..0x9F for those bytes, and anything else for
// the '?' it is stored as. Other code pages convert the text the same way
// the row does, a character it cannot take becoming '?'.
std::vector<std::uint8_t> MakeTextKey(int jetVersion, const std::u16string& text, bool descending,
                                      unsigned codePage = 1252);

// False when the text holds characters whose Jet 4 sort codes this build
// does not carry (it carries U+0000..U+0348: Latin-1, Latin Extended-A and
// -B, IPA, spacing modifiers, combining marks; Greek, Cyrillic up to
// U+04C4, Greek Extended, general punctuation, super- and subscripts, currency signs,
// U+2100..U+2122 and the surrogate ranges). Such characters get a stable stand-in code, so keys stay
// unique and ordered, but Access would order that text differently.
bool TextKeyIsExact(int jetVersion, const std::u16string& text);

// True when every value is null: an ignore-nulls index leaves such rows out,
// and a unique index accepts any number of them.
bool AllKeyValuesNull(const std::vector<Variant>& values);
// True when any value is null: a unique index accepts duplicates of such keys
// (Jet only enforces uniqueness on complete keys).
bool AnyKeyValueNull(const std::vector<Variant>& values);

}  // namespace jm
