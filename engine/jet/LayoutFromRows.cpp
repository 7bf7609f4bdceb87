#include "engine/jet/LayoutFromRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "engine/jet/JetRecords.h"
#include "engine/jet/RowDecoder.h"

namespace jm {

namespace {

constexpr std::size_t kEvidenceRows = 256;

// What one row says about its layout.
struct RowShape {
    unsigned columns = 0;
    std::size_t maskPos = 0;
    std::size_t dataStart = 0;
    std::size_t fixedSize = 0;
    std::vector<std::pair<std::size_t, std::size_t>> vars;  // [start, end) from the row's first byte
};

bool ShapeOf(const std::vector<std::uint8_t>& row, bool jet4, RowShape& shape) {
    shape.dataStart = jet4 ? 2 : 1;
    if (row.size() < shape.dataStart) return false;
    shape.columns = jet4 ? LoadU16(row.data()) : row[0];
    const std::size_t mask = (shape.columns + 7) / 8;
    if (shape.columns == 0 || row.size() < shape.dataStart + mask) return false;
    shape.maskPos = row.size() - mask;
    shape.vars.clear();
    if (jet4) {
        const std::size_t m = shape.maskPos;
        shape.fixedSize = m - 2;
        if (m < 4) return true;
        const unsigned count = LoadU16(row.data() + m - 2);
        if (m < 4 + 2 * std::size_t{count}) return true;
        const std::size_t eodPos = m - 4 - 2 * std::size_t{count};
        if (LoadU16(row.data() + eodPos) != eodPos) return true;
        for (unsigned k = 0; k < count; ++k) {
            const std::size_t start = LoadU16(row.data() + m - 4 - 2 * k);
            const std::size_t end = LoadU16(row.data() + m - 6 - 2 * k);
            if (start < 2 || end < start || end > eodPos) return false;
            shape.vars.push_back({start, end});
        }
        shape.fixedSize = (count > 0 ? shape.vars[0].first : eodPos) - 2;
        return true;
    }
    const std::size_t size = shape.maskPos - 1;
    shape.fixedSize = size;
    J3VarArea area;
    if (size == 0 || !ParseJ3VarArea(row.data() + 1, size, area)) return true;
    for (unsigned k = 0; k < area.count; ++k) {
        const std::size_t start = J3VarOffset(row.data() + 1, size, area, k);
        const std::size_t end = J3VarOffset(row.data() + 1, size, area, k + 1);
        if (start < 1 || end < start || end > area.endOfData) return false;
        shape.vars.push_back({start, end});
    }
    shape.fixedSize = (area.count > 0 ? shape.vars[0].first : area.endOfData) - 1;
    return true;
}

bool Bit(const std::vector<std::uint8_t>& row, const RowShape& shape, unsigned column) {
    return (row[shape.maskPos + column / 8] >> (column % 8)) & 1;
}

// A long-value reference (memo, OLE): 4 bytes of length and flags, then a
// row pointer and 4 bytes; inline data (flag 0x80) follows it.
bool LooksLikeLongValue(const std::uint8_t* p, std::size_t size) {
    if (size < 12) return false;
    const std::uint32_t head = LoadU32(p);
    const std::uint32_t length = head & 0x3FFFFFFF;
    switch (head >> 24 & 0xC0) {
    case 0x80: return size == 12 + length;
    case 0x40:
    case 0x00: return size == 12 && length > 0;
    default: return false;
    }
}

// Jet 4 and ACE text is UTF-16, two bytes a character, or compressed
// behind the marker FF FE; other bytes of odd length are binary.
bool LooksLikeJet4Text(const std::uint8_t* p, std::size_t size) {
    return size % 2 == 0 || (size >= 2 && p[0] == 0xFF && p[1] == 0xFE);
}

double AsDouble(const std::uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether 8 bytes can be one value: a double of everyday size (dates,
// amounts, measurements) or a currency amount; the halves of two
// neighbouring values read as one are neither.
bool PlausibleEightBytes(const std::uint8_t* p) {
    const double d = AsDouble(p);
    if (std::isfinite(d) && (d == 0 || (std::fabs(d) > 1e-12 && std::fabs(d) < 1e15))) return true;
    std::int64_t i;
    std::memcpy(&i, p, 8);
    return i % 100 == 0 && i > -1000000000000000000 && i < 1000000000000000000;
}

// Jet 4 and ACE fixed columns wider than any Jet 3 type: a decimal (a sign
// byte and 128 bits of digits, of which Access uses 96) and Access 2019's
// extended date/time (42 bytes of ASCII digits).
constexpr std::size_t kDecimalSize = 17, kExtendedDateSize = 42;
constexpr std::uint8_t kDecimalPrecision = 28;  // the most Access allows; the scale is not in the row

bool PlausibleDecimal(const std::uint8_t* p) {
    return (p[0] & 0x7F) == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0;
}

// Whether present bytes of this size can be a value of the type that size
// stands for; only the sizes whose values have a telling form are checked.
bool PlausibleFixedValue(std::size_t size, const std::uint8_t* p) {
    switch (size) {
    case 8: return PlausibleEightBytes(p);
    case kDecimalSize: return PlausibleDecimal(p);
    case kExtendedDateSize: return ExtendedDateTimeToText(p, size).has_value();
    default: return true;
    }
}

// The type of a fixed column of this size, judged by its present values.
std::uint16_t FixedType(std::size_t size, const std::vector<const std::uint8_t*>& values) {
    switch (size) {
    case kDecimalSize: return 16;       // Decimal
    case kExtendedDateSize: return 20;  // extended Date/Time
    case 1: return 2;   // Byte
    case 2: return 3;   // Integer
    case 16: return 15;  // GUID
    case 4: {
        // A Single's bit pattern read as a Long is large and round as a float.
        std::size_t floats = 0;
        for (const std::uint8_t* p : values) {
            const std::int32_t i = static_cast<std::int32_t>(LoadU32(p));
            float f;
            std::memcpy(&f, p, 4);
            const bool bigInt = i > 10000000 || i < -10000000;
            // Only a value that fits the integer it is rounded through counts.
            if (bigInt && std::isfinite(f) && std::fabs(f) < 1e12f &&
                f == static_cast<float>(static_cast<std::int64_t>(f * 1000)) / 1000)
                ++floats;
        }
        return !values.empty() && floats == values.size() ? 6 : 4;  // Single or Long
    }
    case 8: {
        bool dates = true, currency = true;
        for (const std::uint8_t* p : values) {
            const double d = AsDouble(p);
            const double seconds = d * 86400;
            // Day numbers from the year 100 to 9999, whole seconds; the tiny
            // doubles an integer's bit pattern makes are no dates.
            if (!std::isfinite(d) || d < -657434 || d > 2958466 || (d != 0 && std::fabs(d) < 1e-6) ||
                std::fabs(seconds - std::round(seconds)) > 1e-3)
                dates = false;
            std::int64_t i;
            std::memcpy(&i, p, 8);
            if (i % 100 != 0 || i > 1000000000000000000 || i < -1000000000000000000) currency = false;
        }
        if (values.empty()) return 7;
        if (dates) return 8;       // Date/Time
        if (currency) return 5;    // Currency
        return 7;                  // Double
    }
    default: return 0;
    }
}

}  // namespace

bool InferLayoutFromRows(const std::vector<std::vector<std::uint8_t>>& rows, bool jet4, CTableDesc& table) {
    // Rows of the most common (column count, variable count) decide.
    std::vector<RowShape> shapes(rows.size());
    std::vector<bool> usable(rows.size(), false);
    std::map<std::pair<unsigned, std::size_t>, std::size_t> votes;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        usable[r] = ShapeOf(rows[r], jet4, shapes[r]);
        if (usable[r]) ++votes[{shapes[r].columns, shapes[r].vars.size()}];
    }
    if (votes.empty()) return false;
    const auto [key, count] =
        *std::max_element(votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto [columns, varCount] = key;
    std::map<std::size_t, std::size_t> fixedVotes;
    std::vector<std::size_t> chosen;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (usable[r] && shapes[r].columns == columns && shapes[r].vars.size() == varCount) chosen.push_back(r);
    }
    for (std::size_t r : chosen) ++fixedVotes[shapes[r].fixedSize];
    const std::size_t fixedSize =
        std::max_element(fixedVotes.begin(), fixedVotes.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    std::erase_if(chosen, [&](std::size_t r) { return shapes[r].fixedSize != fixedSize; });
    if (chosen.empty() || varCount > columns || columns > 255) return false;
    // The layout tests below read every chosen row for every candidate;
    // a sample of rows spread over the group is evidence enough.
    if (chosen.size() > kEvidenceRows) {
        std::vector<std::size_t> sample;
        for (std::size_t i = 0; i < kEvidenceRows; ++i) sample.push_back(chosen[i * chosen.size() / kEvidenceRows]);
        chosen = std::move(sample);
    }

    // Each variable slot k belongs to the column whose null-mask bit is set
    // in every row where the slot holds bytes; slots follow column order.
    std::vector<int> numberOfSlot(varCount, -1);
    std::vector<bool> taken(columns, false);
    unsigned next = 0;
    for (std::size_t k = 0; k < varCount; ++k) {
        int exact = -1, subset = -1;
        for (unsigned c = next; c + (varCount - 1 - k) < columns; ++c) {
            bool isSubset = true, isEqual = true;
            for (std::size_t r : chosen) {
                const bool has = shapes[r].vars[k].second > shapes[r].vars[k].first;
                const bool bit = Bit(rows[r], shapes[r], c);
                if (has && !bit) isSubset = false;
                if (has != bit) isEqual = false;
            }
            if (isSubset && subset < 0) subset = static_cast<int>(c);
            if (isEqual) {
                exact = static_cast<int>(c);
                break;
            }
        }
        const int c = exact >= 0 ? exact : subset;
        if (c < 0) return false;
        numberOfSlot[k] = c;
        taken[static_cast<std::size_t>(c)] = true;
        next = static_cast<unsigned>(c) + 1;
    }

    // The other columns share the fixed area in column order; a column of
    // no bytes is a Yes/No (its value is the mask bit). The split is chosen
    // by evidence: a fixed column's bytes are zero where its bit says null.
    std::vector<unsigned> rest;
    for (unsigned c = 0; c < columns; ++c)
        if (!taken[c]) rest.push_back(c);
    static constexpr std::size_t kSizes[] = {4, 8, 2, 1, 16, 0, kDecimalSize, kExtendedDateSize};
    static constexpr double kPrior[] = {0, 0, 0.2, 0.3, 0.4, 0.5, 0.35, 0};
    const int sizeChoices = jet4 ? 8 : 6;  // Jet 3 has neither of the last two
    constexpr double kNone = std::numeric_limits<double>::infinity();
    const std::size_t n = rest.size();
    // The split below costs columns x fixed bytes x rows; beyond this a
    // damaged group is not worth the time and keeps its text columns.
    if (n * (fixedSize + 1) * chosen.size() > (std::size_t{1} << 23)) return false;
    // best[i][o]: least cost of placing columns i.. from offset o.
    std::vector<std::vector<double>> best(n + 1, std::vector<double>(fixedSize + 1, kNone));
    std::vector<std::vector<int>> choice(n + 1, std::vector<int>(fixedSize + 1, -1));
    best[n][fixedSize] = 0;
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t o = 0; o <= fixedSize; ++o) {
            for (int s = 0; s < sizeChoices; ++s) {
                const std::size_t size = kSizes[s];
                if (o + size > fixedSize || best[i + 1][o + size] == kNone) continue;
                double cost = kPrior[s] + best[i + 1][o + size];
                if (size > 0) {
                    for (std::size_t r : chosen) {
                        const std::uint8_t* p = rows[r].data() + shapes[r].dataStart + o;
                        if (Bit(rows[r], shapes[r], rest[i])) {
                            if (!PlausibleFixedValue(size, p)) cost += 1;
                        } else if (std::any_of(p, p + size, [](std::uint8_t b) { return b != 0; })) {
                            cost += 1;
                        }
                    }
                }
                if (cost < best[i][o]) {
                    best[i][o] = cost;
                    choice[i][o] = s;
                }
            }
        }
    }
    if (best[0][0] == kNone) return false;

    table.m_columns.clear();
    table.m_indexes.clear();
    std::size_t offset = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t size = kSizes[choice[i][offset]];
        auto column = std::make_unique<CFieldDesc>();
        column->m_columnNumber = static_cast<std::uint16_t>(rest[i]);
        column->m_fixed = 1;
        column->m_fixedOffset = static_cast<std::uint16_t>(offset);
        if (size == 0) {
            column->m_type = 1;
            column->m_length = 1;
        } else {
            std::vector<const std::uint8_t*> values;
            for (std::size_t r : chosen)
                if (Bit(rows[r], shapes[r], rest[i])) values.push_back(rows[r].data() + shapes[r].dataStart + offset);
            column->m_type = FixedType(size, values);
            column->m_length = static_cast<std::uint16_t>(size);
            if (size == kDecimalSize) column->m_precision = kDecimalPrecision;
        }
        table.m_columns.push_back(std::move(column));
        offset += size;
    }
    for (std::size_t k = 0; k < varCount; ++k) {
        bool longValues = true, any = false, text = true;
        for (std::size_t r : chosen) {
            const auto [start, end] = shapes[r].vars[k];
            if (end == start) continue;
            any = true;
            const std::uint8_t* value = rows[r].data() + start;
            if (!LooksLikeLongValue(value, end - start)) longValues = false;
            if (jet4 && !LooksLikeJet4Text(value, end - start)) text = false;
        }
        auto column = std::make_unique<CFieldDesc>();
        column->m_columnNumber = static_cast<std::uint16_t>(numberOfSlot[k]);
        column->m_fixed = 0;
        column->m_varIndex = static_cast<std::uint16_t>(k);
        column->m_type = any && longValues ? 12 : text ? 10 : 9;  // Memo, Text or Binary
        column->m_length = any && longValues ? 0 : 255;
        table.m_columns.push_back(std::move(column));
    }
    std::sort(table.m_columns.begin(), table.m_columns.end(),
              [](const auto& a, const auto& b) { return a->m_columnNumber < b->m_columnNumber; });
    return !table.m_columns.empty();
}

}  // namespace jm
