/*
 * Turns stored values into the text both export formats write: OLE dates into ISO date-times,
 * scaled integers into exact decimals, doubles and floats into their shortest round-trip text, and
 * byte blobs into hex. The functions are independent, except that WidenedSingle reuses the float
 * form of ShortestText.
 */
#include "engine/export/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/Variant.h"

namespace jm {

namespace {
constexpr long long kMillisecondsPerDay = 86'400'000;
constexpr long long kDaysFrom1899To1970 = 25'569;
}  // namespace

std::string IsoDateTime(double days) {
    if (!std::isfinite(days) || std::fabs(days) > 2'958'466.0) return {};
    // The whole part counts days either side of the epoch; the time of day
    // is the fraction's magnitude even for negative values.
    double whole = std::trunc(days);
    long long milliseconds = std::llround(std::fabs(days - whole) * kMillisecondsPerDay);
    // Rounding can carry a full day: 1.9999999999 gives 86399999.99 ms, which rounds to 86400000,
    // so the time becomes 0 and the day moves one further from zero, to 2.
    if (milliseconds >= kMillisecondsPerDay) {
        milliseconds -= kMillisecondsPerDay;
        whole += days < 0 ? -1 : 1;
    }
    long long year = 0;
    unsigned month = 0, day = 0;
    // The day count is shifted by kDaysFrom1899To1970 before CivilFromDays splits it into year,
    // month and day.
    CivilFromDays(static_cast<long long>(whole) - kDaysFrom1899To1970, year, month, day);
    const long long seconds = milliseconds / 1000;
    char text[40];
    int n = std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld", year, month, day, seconds / 3600,
                          seconds / 60 % 60, seconds % 60);
    if (milliseconds % 1000 != 0) n += std::snprintf(text + n, sizeof text - n, ".%03lld", milliseconds % 1000);
    return std::string(text, static_cast<std::size_t>(n));
}

std::string ScaledDecimal(std::int64_t units, int scale) {
    const bool negative = units < 0;
    // Magnitude as unsigned so that the smallest int64 has one too.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::string digits = std::to_string(magnitude);
    // Pads so that at least one digit stays before the point: (-5, 4) gives "00005", split into
    // "0" and "0005", then "-0.0005". With scale 0 all digits stay whole.
    if (static_cast<int>(digits.size()) <= scale) digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    std::string text = digits.substr(0, digits.size() - static_cast<std::size_t>(scale));
    std::string fraction = digits.substr(digits.size() - static_cast<std::size_t>(scale));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return negative && text != "0" ? "-" + text : text;
}

std::string ShortestText(double value) {
    char text[32];
    // to_chars with no format or precision writes the shortest form that reads back exactly.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string ShortestText(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

double WidenedSingle(float value) {
    if (!std::isfinite(value)) return value;
    return std::strtod(ShortestText(value).c_str(), nullptr);
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // High nibble first: 0xA7 becomes "a7".
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return text;
}

}  // namespace jm
