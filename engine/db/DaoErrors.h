// Descriptions of the refusals of the database engine layer, worded as the
// Access database engine words them, and the name rules it applies.
#pragma once

#include <string>
#include <algorithm>
#include <string_view>

namespace jm::db {

inline constexpr char16_t kErrFieldTooSmall[] =
    u"The field is too small to accept the amount of data you attempted to add. "
    u"Try inserting or pasting less data.";
inline constexpr char16_t kErrDuplicateKey[] =
    u"The changes you requested to the table were not successful because they would create duplicate values "
    u"in the index, primary key, or relationship.";
inline constexpr char16_t kErrConversion[] = u"Data type conversion error.";
inline constexpr char16_t kErrNumericOverflow[] = u"Numeric field overflow.";
inline constexpr char16_t kErrRecordTooLarge[] = u"Record is too large.";
inline constexpr char16_t kErrInvalidFieldType[] = u"Invalid field data type.";
inline constexpr char16_t kErrInvalidSize[] = u"Invalid field size.";
inline constexpr char16_t kErrNotUpdatable[] = u"Operation is not supported for this type of object.";
inline constexpr char16_t kErrNoCurrentRecord[] = u"No current record.";
inline constexpr char16_t kErrUpdateWithoutAddNew[] = u"Update or CancelUpdate without AddNew or Edit.";
inline constexpr char16_t kErrNoSuchField[] = u"Item not found in this collection.";
inline constexpr char16_t kErrClosed[] = u"Object is closed or invalid.";

std::u16string RequiredFieldText(const std::u16string& field);
std::u16string ZeroLengthText(const std::u16string& field);
std::u16string AlreadyExistsText(const std::u16string& name);  // "Object 'x' already exists."
std::u16string NotFoundText(const std::u16string& name);       // "Item not found in this collection." + name
std::u16string InvalidNameText(const std::u16string& name);

// Jet compares object names without regard to case (ASCII and Latin-1 letters).
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
int CompareNoCase(std::u16string_view a, std::u16string_view b);
// The name as EqualNoCase sees it: names equal to it fold to the same text.
std::u16string FoldedName(std::u16string_view name);
// Names Jet accepts for tables, fields, indexes, relations and queries:
// 1..64 characters, no leading space, none of . ! ` [ ] and no control characters.
bool IsValidJetName(std::u16string_view name);

}  // namespace jm::db
