// Text forms of values that both export formats share: ISO 8601 dates,
// exact decimals, shortest round-trip numbers and hexadecimal bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jm {

// An OLE date (days since 30 December 1899, the time of day as the
// fraction's magnitude) as "YYYY-MM-DD HH:MM:SS", with ".fff" when the
// nearest millisecond is not a whole second. Empty when the value is no
// date (NaN, or beyond year 9999).
std::string IsoDateTime(double days);

// A scaled integer as exact decimal text without trailing zeros:
// (1234500, 4) gives "123.45", (-5, 4) gives "-0.0005".
std::string ScaledDecimal(std::int64_t units, int scale);

// The shortest decimal text that reads back as the same number.
std::string ShortestText(double value);
std::string ShortestText(float value);

// A float widened to the double its shortest text names (0.1f gives 0.1,
// not 0.100000001490116...), so that a REAL column shows what was typed.
double WidenedSingle(float value);

// Lower-case hexadecimal digits, two per byte.
std::string HexText(const std::vector<std::uint8_t>& bytes);

}  // namespace jm
