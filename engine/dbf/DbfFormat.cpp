/*
 * Holds the format rules shared by reading, inference and output. Source formats map to families,
 * and the family chooses display names, header version bytes, memo file styles and fixed field
 * widths. FieldDesc::Encode and DescriptorLength agree on keeping a character field's high length
 * byte in the decimals slot. Byte-level tests decide whether a damaged value is readable, from the
 * strict IsReadableNumber to the looser IsPlausibleField. CopyFieldForOutput applies these tests
 * to normalize each field copied into a rebuilt record and reports what it changed.
 */
#include "engine/dbf/DbfFormat.h"

#include <algorithm>
#include <cstring>

namespace dbf {

// Auto-detect and dBASE III both fall through to the dBASE III family.
Family FamilyOf(SourceFormat format) {
    switch (format) {
        case SourceFormat::kDBase4:
        case SourceFormat::kDBase5: return Family::kDBase4;
        case SourceFormat::kFoxBase: return Family::kFoxBase;
        case SourceFormat::kFoxPro20:
        case SourceFormat::kFoxPro25:
        case SourceFormat::kFoxPro26: return Family::kFoxPro;
        case SourceFormat::kVisualFoxPro: return Family::kVisualFoxPro;
        case SourceFormat::kAutoDetect:
        case SourceFormat::kDBase3: break;
    }
    return Family::kDBase3;
}

const char16_t* FormatName(SourceFormat format) {
    switch (format) {
        case SourceFormat::kAutoDetect: return u"Auto Detect";
        case SourceFormat::kDBase3: return u"dBASE III";
        case SourceFormat::kDBase4: return u"dBASE IV";
        case SourceFormat::kDBase5: return u"dBASE 5";
        case SourceFormat::kFoxBase: return u"FoxBase";
        case SourceFormat::kFoxPro20: return u"FoxPro 2.0";
        case SourceFormat::kFoxPro25: return u"FoxPro 2.5";
        case SourceFormat::kFoxPro26: return u"FoxPro 2.6";
        case SourceFormat::kVisualFoxPro: return u"Visual FoxPro";
    }
    return u"";
}

// Any byte not listed maps to auto-detect.
SourceFormat FormatFromVersion(std::uint8_t version) {
    switch (version) {
        case 0x02:
        case 0xFB: return SourceFormat::kFoxBase;
        case 0x03:
        case 0x83: return SourceFormat::kDBase3;
        case 0x43:
        case 0x63:
        case 0x8B:
        case 0xCB: return SourceFormat::kDBase4;
        case 0xF5: return SourceFormat::kFoxPro26;
        case 0x30:
        case 0x31:
        case 0x32: return SourceFormat::kVisualFoxPro;
        default: return SourceFormat::kAutoDetect;
    }
}

std::uint8_t VersionByteFor(SourceFormat format, bool hasMemo, bool hasVarFields, bool hasAutoIncrement) {
    switch (FamilyOf(format)) {
        // In Visual FoxPro, variable fields take precedence over autoincrement; the other families
        // choose only by whether there is a memo.
        case Family::kVisualFoxPro: return hasVarFields ? 0x32 : hasAutoIncrement ? 0x31 : 0x30;
        case Family::kFoxPro: return hasMemo ? 0xF5 : 0x03;
        case Family::kDBase4: return hasMemo ? 0x8B : 0x03;
        case Family::kDBase3:
        case Family::kFoxBase: break;
    }
    return hasMemo ? 0x83 : 0x03;
}

MemoStyle MemoStyleFor(SourceFormat format) {
    switch (FamilyOf(format)) {
        case Family::kVisualFoxPro:
        case Family::kFoxPro: return MemoStyle::kFpt;
        case Family::kDBase4: return MemoStyle::kDbt4;
        case Family::kDBase3:
        case Family::kFoxBase: break;
    }
    return MemoStyle::kDbt3;
}

bool HasBacklink(SourceFormat format) { return format == SourceFormat::kVisualFoxPro; }

std::array<std::uint8_t, kDescriptorSize> FieldDesc::Encode(std::uint32_t displacement) const {
    // The array is zero-filled, so a name shorter than 10 bytes is NUL-terminated and the unset
    // bytes are 0.
    std::array<std::uint8_t, kDescriptorSize> out{};
    std::memcpy(out.data(), name.data(), std::min<std::size_t>(name.size(), 10));
    out[kFdType] = static_cast<std::uint8_t>(type);
    PutLe32(out.data() + kFdDisplacement, displacement);
    out[kFdLength] = static_cast<std::uint8_t>(length);
    // A character field keeps its high length byte here: length 300 stores 44 in the length byte
    // and 1 in this one.
    out[kFdDecimals] = type == 'C' ? static_cast<std::uint8_t>(length >> 8) : decimals;
    out[kFdFlags] = flags;
    // Visual FoxPro keeps the autoincrement counter and step after the flags.
    if (flags & 0x08) std::memcpy(out.data() + 19, raw.data() + 19, 5);
    return out;
}

bool IsKnownType(char type) {
    switch (type) {
        case 'C': case 'N': case 'F': case 'D': case 'L': case 'M': case 'G': case 'P': case 'B':
        case 'I': case 'Y': case 'T': case '0': case 'V': case 'Q': case 'W': return true;
        default: return false;
    }
}

std::uint32_t DescriptorLength(const std::uint8_t* d) {
    const std::uint32_t low = d[kFdLength];
    const char type = static_cast<char>(d[kFdType]);
    // Reverses Encode for C in either case; every other type has a one-byte length.
    return type == 'C' || type == 'c' ? low | std::uint32_t(d[kFdDecimals]) << 8 : low;
}

bool IsMemoField(char type, std::uint32_t length, Family family) {
    switch (type) {
        case 'M':
        case 'G':
        case 'P':
        case 'W': return true;
        // Outside Visual FoxPro, a ten-byte B field is a memo reference.
        case 'B': return family != Family::kVisualFoxPro && length == 10;
        default: return false;
    }
}

// 0 means the type has no fixed width.
std::uint32_t FixedLength(char type, Family family) {
    const bool vfp = family == Family::kVisualFoxPro;
    switch (type) {
        case 'D': return 8;
        case 'L': return 1;
        case 'I': return 4;
        case 'Y':
        case 'T': return 8;
        case 'W': return 4;
        case 'M':
        case 'G':
        case 'P': return vfp ? 4 : 10;
        case 'B': return vfp ? 8 : 10;
        default: return 0;
    }
}

bool IsValidLength(char type, std::uint32_t length, Family family) {
    switch (type) {
        case 'C': return length >= 1 && length <= 65534;
        case 'N':
        case 'F': return length >= 1 && length <= 255;
        case '0':
        case 'V':
        case 'Q': return length >= 1 && length <= 254;
        case 'M':
        case 'G':
        // Memo-type widths of 4 or 10 are accepted in any family.
        case 'P': return length == 10 || length == 4;
        case 'B': return length == 10 || length == 8;
        default: return length == FixedLength(type, family);
    }
}

bool IsValidFieldName(const std::uint8_t* name11) {
    std::size_t n = 0;
    // The name ends at the first NUL. Eleven bytes without a NUL give n = 11 and fail the length
    // check.
    while (n < 11 && name11[n] != 0) {
        const std::uint8_t c = name11[n];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || (c >= 0x80 && c != 0xFF);
        if (!ok) return false;
        ++n;
    }
    return n >= 1 && n <= 10;
}

bool IsVisualFoxProType(char type, std::uint32_t length) {
    switch (type) {
        case 'I': case 'Y': case 'T': case '0': case 'V': case 'Q': case 'W': return true;
        case 'B': return length == 8;
        case 'M': case 'G': case 'P': return length == 4;
        default: return false;
    }
}

// Integer Julian day number of a Gregorian date. For 2000-01-01 this gives 307 + 2481635 + 1699 -
// 67 + 16 - 32045 = 2451545.
std::int64_t JulianDay(int year, int month, int day) {
    const int a = (14 - month) / 12;
    const std::int64_t y = std::int64_t(year) + 4800 - a;
    const int m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// Inverse of JulianDay: 2451545 gives back 2000-01-01.
void CivilFromJulian(std::int64_t jd, int& year, int& month, int& day) {
    const std::int64_t a = jd + 32044;
    const std::int64_t b = (4 * a + 3) / 146097;
    const std::int64_t c = a - 146097 * b / 4;
    const std::int64_t d = (4 * c + 3) / 1461;
    const std::int64_t e = c - 1461 * d / 4;
    const std::int64_t m = (5 * e + 2) / 153;
    day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    month = static_cast<int>(m + 3 - 12 * (m / 10));
    year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

// Needs eight ASCII digits in YYYYMMDD form and a real day of the month. 19000229 fails because
// 1900 is divisible by 100 but not by 400.
bool IsValidDateText(const std::uint8_t* t) {
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v[i] = t[i] - '0';
    }
    const int year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const int month = v[4] * 10 + v[5];
    const int day = v[6] * 10 + v[7];
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Accepts leading blanks, one optional sign, digits with at most one dot or comma, and an exponent
// only after a digit with its own sign, then only blanks, NULs or asterisks. " -1.5e+3" passes,
// while "1e" and "1 2" fail.
bool IsReadableNumber(const std::uint8_t* in, std::size_t size) {
    bool digit = false, dot = false, exp = false, expDigit = false, sign = true;
    std::size_t i = 0;
    while (i < size && (in[i] == ' ' || in[i] == 0)) ++i;
    // A fully blank field counts as readable, meaning empty.
    if (i == size) return true;
    if (in[i] == '*') {
        for (; i < size; ++i)
            if (in[i] != '*' && in[i] != ' ') return false;
        return true;  // an overflowed value: readers take it as empty
    }
    for (; i < size; ++i) {
        const std::uint8_t c = in[i];
        if (c >= '0' && c <= '9') {
            (exp ? expDigit : digit) = true;
            sign = false;
        } else if ((c == '-' || c == '+') && sign) {
            sign = false;
        } else if ((c == '.' || c == ',') && !dot && !exp) {
            dot = true;
            sign = false;
        } else if ((c == 'e' || c == 'E') && digit && !exp) {
            exp = true;
            sign = true;
        } else if (c == ' ' || c == 0 || c == '*') {
            break;
        } else {
            return false;
        }
    }
    for (; i < size; ++i)
        if (in[i] != ' ' && in[i] != 0 && in[i] != '*') return false;
    // A digit is required, and an exponent needs at least one digit of its own.
    return digit && (!exp || expDigit);
}

bool IsEmptyDate(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != ' ' && bytes[i] != 0 && bytes[i] != '0') return false;
    return true;
}

bool IsValidDateTime(const std::uint8_t* eight) {
    const std::uint32_t day = Le32(eight), ms = Le32(eight + 4);
    // The day must lie between 0001-01-01 and 9999-12-31, and the milliseconds must be under one
    // day (86,400,000).
    return day >= JulianDay(1, 1, 1) && day <= JulianDay(9999, 12, 31) && ms < 86400000u;
}

FieldFix CopyFieldForOutput(const FieldDesc& f, const std::uint8_t* in, std::uint8_t* out, bool repairDate) {
    // Copies first, then normalizes; the result tells the caller what was changed.
    std::memcpy(out, in, f.length);
    switch (f.type) {
        case 'N':
        case 'F':
            if (!IsReadableNumber(in, f.length)) {
                std::memset(out, ' ', f.length);
                return FieldFix::kBlanked;
            }
            // NUL padding becomes spaces and a decimal comma becomes a dot, which IsReadableNumber
            // already allowed.
            for (std::uint32_t k = 0; k < f.length; ++k) {
                if (out[k] == 0) out[k] = ' ';
                if (out[k] == ',') out[k] = '.';
            }
            return FieldFix::kKept;
        case 'D':
            if (IsEmptyDate(in, f.length)) {
                // An empty date is normalized to blanks but reported as kept.
                std::memset(out, ' ', f.length);
            } else if (repairDate && (f.length != 8 || !IsValidDateText(in))) {
                std::memset(out, ' ', f.length);
                return FieldFix::kDateRepaired;
            }
            return FieldFix::kKept;
        case 'T': {
            // All-zero bytes are an empty date-time and are never counted as repaired.
            const bool empty = f.length == 8 && Le32(in) == 0 && Le32(in + 4) == 0;
            if (repairDate && f.length == 8 && !empty && !IsValidDateTime(in)) {
                std::memset(out, 0, f.length);
                return FieldFix::kDateRepaired;
            }
            return FieldFix::kKept;
        }
        case 'L': {
            const std::uint8_t c = in[0];
            // Valid letters, ? and space are kept. NUL becomes a blank but still counts as kept;
            // any other byte is blanked and reported.
            if (c != 0 && std::strchr("TtFfYyNn? ", c)) return FieldFix::kKept;
            out[0] = ' ';
            return c == 0 ? FieldFix::kKept : FieldFix::kBlanked;
        }
        default: return FieldFix::kKept;
    }
}

bool IsBlankBytes(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != ' ' && bytes[i] != 0) return false;
    return true;
}

namespace {

// Checks only the character set, not the order, so it is looser than IsReadableNumber.
bool IsNumberText(const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = b[i];
        if (!((c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '-' || c == '+' || c == '*' || c == 'e' ||
              c == 'E' || c == ',' || c == 0))
            return false;
    }
    return true;
}

bool IsDigitsOrBlank(const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!((b[i] >= '0' && b[i] <= '9') || b[i] == ' ' || b[i] == 0)) return false;
    return true;
}

}  // namespace

// A quick plausibility test of a value's bytes. Ten-byte references must be digits or blanks; any
// other width passes.
bool IsPlausibleField(const FieldDesc& field, const std::uint8_t* bytes) {
    switch (field.type) {
        case 'N':
        case 'F': return IsNumberText(bytes, field.length);
        case 'D': return IsDigitsOrBlank(bytes, field.length);
        case 'L': {
            const std::uint8_t c = bytes[0];
            return std::strchr("TtFfYyNn? ", c) != nullptr || c == 0;
        }
        case 'M':
        case 'G':
        case 'P':
        case 'B':
            return field.length == 10 ? IsDigitsOrBlank(bytes, field.length) : true;
        default: return true;
    }
}

}  // namespace dbf
