// Facts of the xBase table formats the engine reads and writes: version
// bytes, header and field descriptor layout, field types and their sizes.
#pragma once

#include "engine/dbf/DbfEngineAbi.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dbf {

// Integers in tables are little-endian; FoxPro memo files are big-endian.
inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t Le32(const std::uint8_t* p) { return abi_detail::Get32(p); }
inline void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) { abi_detail::Put32(p, v); }
inline std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline void PutBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// printf-style formatting of the engine's log lines (8-bit, UTF-8 paths).
template <typename... Args>
std::string Printf(const char* format, Args... args) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::uint8_t kHeaderTerminator = 0x0D;
inline constexpr std::uint8_t kEndOfFile = 0x1A;
inline constexpr std::uint8_t kActiveFlag = 0x20;
inline constexpr std::uint8_t kDeletedFlag = 0x2A;
// Visual FoxPro tables carry a database container back-link after the
// header terminator.
inline constexpr std::size_t kBacklinkSize = 263;
// Field descriptors a table may declare; more than this is damage.
inline constexpr std::size_t kMaxDescriptors = 1024;

// Families that share a record and memo layout.
enum class Family { kDBase3, kDBase4, kFoxBase, kFoxPro, kVisualFoxPro };

enum class MemoStyle {
    kNone,
    kDbt3,  // 512-byte blocks, text ended by 0x1A
    kDbt4,  // blocks open with FF FF 08 00 and a length
    kFpt,   // big-endian block header: type and length
};

Family FamilyOf(SourceFormat format);
const char16_t* FormatName(SourceFormat format);
// The format a version byte announces; kAutoDetect when it names none.
SourceFormat FormatFromVersion(std::uint8_t version);
// Version byte written for a table of this format (with or without memo).
std::uint8_t VersionByteFor(SourceFormat format, bool hasMemo, bool hasVarFields, bool hasAutoIncrement);
MemoStyle MemoStyleFor(SourceFormat format);
bool HasBacklink(SourceFormat format);

// One field descriptor as read from a file.
struct FieldDesc {
    std::array<std::uint8_t, kDescriptorSize> raw{};
    std::string name;        // up to 10 characters
    char type = 'C';
    std::uint32_t length = 0;  // bytes in the record
    std::uint8_t decimals = 0;
    std::uint8_t flags = 0;    // Visual FoxPro field flags
    std::uint32_t offset = 0;  // first byte in the source record (flag byte is 0)
    bool dropped = false;      // not copied into the output
    bool rebuilt = false;      // descriptor damaged: a generic field over its bytes
    bool lengthPending = false;  // rebuilt field whose width the records must tell
    bool memo = false;         // holds a memo block reference

    // The descriptor bytes this field is written with (and reported with).
    std::array<std::uint8_t, kDescriptorSize> Encode(std::uint32_t displacement) const;
};

bool IsKnownType(char type);
// A field's length as its descriptor gives it: character fields wider than
// 255 keep the high byte in the decimals byte (FoxPro, Clipper).
std::uint32_t DescriptorLength(const std::uint8_t* descriptor);
// Whether a field of this type and length holds a memo block reference in
// this family (dBASE's B is a binary memo, Visual FoxPro's an 8-byte double).
bool IsMemoField(char type, std::uint32_t length, Family family);
// A length this type can have; false for a damaged one.
bool IsValidLength(char type, std::uint32_t length, Family family);
// The one length a type has, or 0 when it varies.
std::uint32_t FixedLength(char type, Family family);
// 1 to 10 name bytes ended by NUL: letters, digits, '_' and '-', or any
// letter of the table's code page (bytes 0x80 to 0xFE).
bool IsValidFieldName(const std::uint8_t* name11);
// Types that exist only in Visual FoxPro tables.
bool IsVisualFoxProType(char type, std::uint32_t length);

// Date helpers: "YYYYMMDD" digits naming a real day.
bool IsValidDateText(const std::uint8_t* eight);
bool IsBlankBytes(const std::uint8_t* bytes, std::size_t size);  // spaces, NULs (and '0' for dates)
// Civil date to Julian day number and back (Visual FoxPro datetimes).
std::int64_t JulianDay(int year, int month, int day);
void CivilFromJulian(std::int64_t jd, int& year, int& month, int& day);

// A numeric field's text that readers can parse: blanks around an optional
// sign, digits with one decimal point or comma and an exponent with digits;
// or only blanks, or an overflow of stars.
bool IsReadableNumber(const std::uint8_t* bytes, std::size_t size);
// A date field that holds no date: blanks, NULs or zeros only.
bool IsEmptyDate(const std::uint8_t* bytes, std::size_t size);
// A Visual FoxPro datetime (Julian day, milliseconds) naming a real moment.
bool IsValidDateTime(const std::uint8_t* eight);

// Plausibility of one field's bytes, used to find where records lie. Types
// whose bytes can be anything always pass.
bool IsPlausibleField(const FieldDesc& field, const std::uint8_t* bytes);

// What writing a field into the output changed.
enum class FieldFix { kKept, kBlanked, kDateRepaired };
// Copies a non-memo field into the output record so that readers can read
// it: unreadable numbers and logicals blanked, NULs in numbers as blanks, a
// decimal comma as a point, invalid dates blanked when `repairDate`.
FieldFix CopyFieldForOutput(const FieldDesc& field, const std::uint8_t* in, std::uint8_t* out, bool repairDate);

}  // namespace dbf
