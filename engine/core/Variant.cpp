/*
 * Turns variant values into text and 32-bit integers, and parses and rescales exact decimals.
 * VariantToText dispatches on the kind to FloatText, CurrencyText, DateToText and DecimalToText.
 * DateToText splits the day count into a date and a time, and uses CivilFromDays and AppendNumber
 * for the parts. The decimal functions work on the 128-bit digit count alone and keep it below
 * 10^38. VariantToInt32 sends every fractional kind through one rounding and range check.
 */
#include "engine/core/Variant.h"

#include "engine/core/UString.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace jm {

namespace {

std::u16string Ascii(const char* s) {
    std::u16string out;
    while (*s) out += static_cast<char16_t>(static_cast<unsigned char>(*s++));
    return out;
}

// The general format with the given number of significant digits drops trailing zeros and switches
// to exponent form as %G does: 1e20 with 15 digits gives "1E+20".
std::u16string FloatText(double value, int digits) {
    if (std::isnan(value)) return u"NaN";
    if (std::isinf(value)) return value < 0 ? u"-Infinity" : u"Infinity";
    // As printf's "%.*G" writes it; to_chars does so without the locale and
    // several times faster, and a report cell of every number passes here.
    char buf[64];
    const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    std::u16string text;
    text.reserve(static_cast<std::size_t>(written.ptr - buf));
    for (const char* c = buf; c != written.ptr; ++c) text += static_cast<char16_t>(*c == 'e' ? 'E' : *c);
    return text;
}

// Units are ten-thousandths: 123400 gives whole 12 and fraction "3400", which is trimmed to
// "12.34"; a zero fraction prints just "12".
std::u16string CurrencyText(std::int64_t units) {
    bool negative = units < 0;
    // Negating in unsigned arithmetic keeps the most negative amount representable.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(units)
                                            : static_cast<unsigned long long>(units);
    char buf[48];
    unsigned long long whole = magnitude / 10000, frac = magnitude % 10000;
    if (frac == 0) {
        std::snprintf(buf, sizeof buf, "%s%llu", negative ? "-" : "", whole);
    } else {
        char fracText[8];
        std::snprintf(fracText, sizeof fracText, "%04llu", frac);
        for (int i = 3; i > 0 && fracText[i] == '0'; --i) fracText[i] = '\0';
        std::snprintf(buf, sizeof buf, "%s%llu.%s", negative ? "-" : "", whole, fracText);
    }
    return Ascii(buf);
}

}  // namespace

// Day 0 is 1970-01-01. Days are counted from 0000-03-01, so that each 400-year era is 146097 days
// and the leap day ends the year. Months count from March, and January and February move to the
// next year. For 0: doe 135080, yoe 369, doy 306 and mp 10 give month 1, day 1 and year 1969 + 1.
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}


namespace {

// Decimal digits of v (at least minDigits of them, zeros in front) added to out.
void AppendNumber(std::u16string& out, long long v, int minDigits = 1) {
    // Digits are gathered in reverse, and minDigits pads with leading zeros, so 5 with 2 gives
    // "05".
    if (v < 0) {
        out += u'-';
        v = -v;
    }
    char16_t digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v > 0 || n < minDigits);
    while (n > 0) out += digits[--n];
}

}  // namespace

std::u16string DateToText(double days) {
    // Non-finite values and values beyond 3e6 days in magnitude are shown as plain numbers.
    if (!std::isfinite(days) || std::fabs(days) > 3e6) return FloatText(days, 15);
    // OLE dates: the integer part counts days (negative before 1899-12-30),
    // the fraction is always the time of day as a positive magnitude.
    double whole = std::trunc(days);
    double frac = std::fabs(days - whole);
    // The fraction is a magnitude: -1.25 has whole -1 and 0.25 of a day, which gives 21600
    // seconds, or 6:00:00 AM on day -1.
    long long totalSeconds = std::llround(frac * 86400.0);
    long long dayNumber = static_cast<long long>(whole);
    // Rounding can reach a whole day, as 0.999999 does; the value then moves to the next day away
    // from zero.
    if (totalSeconds >= 86400) {
        totalSeconds -= 86400;
        dayNumber += days < 0 ? -1 : 1;
    }
    // Formatted by hand: a report cell of every date of every row passes here.
    std::u16string out;
    bool hasDate = dayNumber != 0;
    bool hasTime = totalSeconds != 0;
    // At day 0 with no time neither part prints here, so the branch below gives "12:00:00 AM".
    if (hasDate || !hasTime) {
        if (hasDate) {
            long long y;
            unsigned m, d;
            CivilFromDays(dayNumber - 25569, y, m, d);  // 25569 = days from 1899-12-30 to 1970-01-01
            AppendNumber(out, m);
            out += u'/';
            AppendNumber(out, d);
            out += u'/';
            AppendNumber(out, y);
        }
    }
    if (hasTime || !hasDate) {
        long long h = totalSeconds / 3600, mi = (totalSeconds / 60) % 60, s = totalSeconds % 60;
        // Hours 0 and 12 show as 12, and hour 13 shows as 1 PM.
        long long h12 = h % 12 == 0 ? 12 : h % 12;
        if (!out.empty()) out += u' ';
        AppendNumber(out, h12);
        out += u':';
        AppendNumber(out, mi, 2);
        out += u':';
        AppendNumber(out, s, 2);
        out += h < 12 ? u" AM" : u" PM";
    }
    return out;
}

// Bytes print in the order 3..0, 5..4, 7..6, then 8..15 as stored; the 40-byte buffer holds the 38
// characters and the terminator.
std::u16string GuidToText(const std::uint8_t b[16]) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return Ascii(buf);
}

std::u16string VariantToText(const Variant& value) {
    switch (value.kind()) {
    case Variant::Kind::Null:
    case Variant::Kind::Empty: return {};
    case Variant::Kind::Bool: return value.AsBool() ? u"True" : u"False";
    case Variant::Kind::Byte: return FormatText(u"%u", {static_cast<unsigned long long>(value.AsByte())});
    case Variant::Kind::Int16: return FormatText(u"%d", {static_cast<long long>(value.AsInt16())});
    case Variant::Kind::Int32: return FormatText(u"%d", {static_cast<long long>(value.AsInt32())});
    case Variant::Kind::Currency: return CurrencyText(value.AsCurrencyUnits());
    case Variant::Kind::Single: return FloatText(value.AsSingle(), 7);
    case Variant::Kind::Double: return FloatText(value.AsDouble(), 15);
    case Variant::Kind::Date: return DateToText(value.AsDateDays());
    case Variant::Kind::Text: return value.AsText();
    case Variant::Kind::Bytes: {
        // Byte arrays convert as their bytes read as UTF-16 text, like the
        // platform conversion does.
        const auto& bytes = value.AsBytes();
        std::u16string out;
        // Units are formed low byte first; an odd last byte becomes a unit with a zero high byte.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            out += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (bytes.size() % 2) out += static_cast<char16_t>(bytes.back());
        return out;
    }
    case Variant::Kind::Decimal: return DecimalToText(value.AsDecimal());
    case Variant::Kind::Int64: return FormatText(u"%d", {static_cast<long long>(value.AsInt64())});
    }
    return {};
}

// The digits are padded to at least scale + 1 so the whole part is never empty: 5 at scale 3
// becomes "0005", splits into "0" and "005", and shows as "0.005".
std::u16string DecimalToText(const Decimal& value) {
    std::string digits;
    unsigned __int128 rest = value.digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
        rest /= 10;
    } while (rest != 0);
    if (digits.size() <= value.scale) digits.insert(0, value.scale + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - value.scale);
    std::string fraction = digits.substr(digits.size() - value.scale);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // A zero value gets no minus sign even when negative is set.
    std::string text = (value.negative && value.digits != 0 ? "-" : "") + whole;
    if (!fraction.empty()) text += "." + fraction;
    return Ascii(text.c_str());
}

// Only spaces are trimmed, and one sign and one point are accepted: "-12.3400" gives digits
// 123400, scale 4, negative.
std::optional<Decimal> DecimalFromText(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    Decimal out;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        out.negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    bool point = false;
    unsigned count = 0;
    for (char16_t c : text) {
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        // Leading zeros count toward the 38 digits, which keeps digits below 10^38 and inside 128
        // bits.
        if (c < u'0' || c > u'9' || ++count > 38) return std::nullopt;
        out.digits = out.digits * 10 + static_cast<unsigned>(c - u'0');
        if (point) ++out.scale;
    }
    // Text with no digit, such as "", "-" or ".", is refused.
    if (count == 0) return std::nullopt;
    return out;
}

std::optional<Decimal> Rescale(const Decimal& value, unsigned scale) {
    // 10^38 is the largest power of ten below 2^128.
    constexpr unsigned kMaxDigits = 38;
    if (scale > kMaxDigits) return std::nullopt;
    Decimal out = value;
    out.scale = static_cast<std::uint8_t>(scale);
    unsigned __int128 limit = 1;
    for (unsigned i = 0; i < kMaxDigits; ++i) limit *= 10;
    for (unsigned s = value.scale; s < scale; ++s) {
        // Refusing from 10^37 up keeps the product below 10^38.
        if (out.digits >= limit / 10) return std::nullopt;
        out.digits *= 10;
    }
    // One digit is dropped per step, and only the last one dropped decides rounding: 1.235 (1235,
    // scale 3) brought to scale 2 gives 124, which is 1.24.
    for (unsigned s = value.scale; s > scale; --s) {
        const unsigned lastDigit = static_cast<unsigned>(out.digits % 10);
        out.digits /= 10;
        if (s == scale + 1 && lastDigit >= 5) ++out.digits;
    }
    return out;
}

}  // namespace jm

namespace jm {

std::optional<std::int32_t> VariantToInt32(const Variant& value) {
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4; infinities, NaN and results
    // outside int32 give nullopt.
    auto fromDouble = [](double d) -> std::optional<std::int32_t> {
        if (!std::isfinite(d)) return std::nullopt;
        double r = std::nearbyint(d);  // default rounding mode: half to even
        if (r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
        return static_cast<std::int32_t>(r);
    };
    switch (value.kind()) {
    // True converts to -1, with all bits set.
    case Variant::Kind::Bool: return value.AsBool() ? -1 : 0;
    case Variant::Kind::Byte: return value.AsByte();
    case Variant::Kind::Int16: return value.AsInt16();
    case Variant::Kind::Int32: return value.AsInt32();
    // Units are divided by 10000 first: 25000 units is 2.5, which gives 2.
    case Variant::Kind::Currency: return fromDouble(static_cast<double>(value.AsCurrencyUnits()) / 10000.0);
    case Variant::Kind::Single: return fromDouble(value.AsSingle());
    case Variant::Kind::Double: return fromDouble(value.AsDouble());
    // A date converts as its day count, so its time of day only affects rounding.
    case Variant::Kind::Date: return fromDouble(value.AsDateDays());
    case Variant::Kind::Int64: {
        const std::int64_t v = value.AsInt64();
        if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    case Variant::Kind::Decimal: {
        // A decimal goes through its text and strtod to a double, then rounds like the floating
        // kinds.
        const std::u16string text = DecimalToText(value.AsDecimal());
        std::string ascii(text.begin(), text.end());
        return fromDouble(std::strtod(ascii.c_str(), nullptr));
    }
    case Variant::Kind::Text: {
        std::string ascii;
        for (char16_t c : value.AsText()) {
            if (c > 0x7F) return std::nullopt;
            ascii += static_cast<char>(c);
        }
        char* end = nullptr;
        // Only spaces may follow the number, so "12 " gives 12 while "12a" and "" are refused.
        double d = std::strtod(ascii.c_str(), &end);
        while (end && *end == ' ') ++end;
        if (ascii.empty() || end == ascii.c_str() || (end && *end)) return std::nullopt;
        return fromDouble(d);
    }
    // Null, Empty and Bytes are not convertible.
    default: return std::nullopt;
    }
}

}  // namespace jm
