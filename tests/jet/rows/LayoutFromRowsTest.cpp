#include "engine/jet/LayoutFromRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace jm;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A Jet 4 row: column count, fixed area, variable data, end-of-data offset,
// the variable starts (last first), their count, the null mask.
Bytes Jet4Row(unsigned columns, const Bytes& fixed, const std::vector<Bytes>& vars, std::uint32_t maskBits) {
    Bytes row;
    Put16(row, columns);
    row.insert(row.end(), fixed.begin(), fixed.end());
    std::vector<unsigned> starts;
    for (const Bytes& v : vars) {
        starts.push_back(static_cast<unsigned>(row.size()));
        row.insert(row.end(), v.begin(), v.end());
    }
    Put16(row, static_cast<unsigned>(row.size()));
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) Put16(row, *it);
    Put16(row, static_cast<unsigned>(vars.size()));
    for (unsigned i = 0; i < (columns + 7) / 8; ++i) row.push_back(static_cast<std::uint8_t>(maskBits >> (8 * i)));
    return row;
}

Bytes Le(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return Bytes(b, b + n);
}

// Columns: 0 Long, 1 Text, 2 Yes/No (no bytes), 3 Date/Time; the Yes/No
// column is false in every other row and the text is null in one.
std::vector<Bytes> SampleRows() {
    std::vector<Bytes> rows;
    for (int i = 0; i < 10; ++i) {
        const std::int32_t id = i * 100000 + 70007;  // both halves in use
        const double when = 45000 + i + (3600.0 * i + 17) / 86400;  // whole seconds
        Bytes fixed = Le(&id, 4);
        const Bytes date = Le(&when, 8);
        fixed.insert(fixed.end(), date.begin(), date.end());
        const bool hasText = i != 3;
        const Bytes text = hasText ? Bytes{'a', 0, static_cast<std::uint8_t>('0' + i), 0} : Bytes{};
        std::uint32_t mask = 1u | (hasText ? 2u : 0u) | (i % 2 ? 4u : 0u) | 8u;
        rows.push_back(Jet4Row(4, fixed, {text}, mask));
    }
    return rows;
}

TEST(LayoutFromRows, FixedAreaSplitIntoTypedColumnsAndMaskBitsFound) {
    CTableDesc table;
    ASSERT_TRUE(InferLayoutFromRows(SampleRows(), true, table));
    struct Expected {
        std::uint16_t number, type, offset;
        int fixed;
    } expected[] = {{0, 4, 0, 1}, {1, 10, 0, 0}, {2, 1, 4, 1}, {3, 8, 4, 1}};
    ASSERT_EQ(table.m_columns.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const CFieldDesc& c = *table.m_columns[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.m_columnNumber, expected[i].number);
        EXPECT_EQ(c.m_type, expected[i].type);
        EXPECT_EQ(c.m_fixed, expected[i].fixed);
        if (c.m_fixed && c.m_type != 1) {
            EXPECT_EQ(c.m_fixedOffset, expected[i].offset);
        }
        EXPECT_EQ(c.m_fromRows, 0) << "the mask bits are the columns' own";
    }
}

TEST(LayoutFromRows, EightByteValuesTypedByWhatTheyHold) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> raw;  // bit patterns
        std::uint16_t type;
    };
    auto doubles = [](std::initializer_list<double> values) {
        std::vector<std::int64_t> out;
        for (double v : values) {
            std::int64_t i;
            std::memcpy(&i, &v, 8);
            out.push_back(i);
        }
        return out;
    };
    const Case cases[] = {
        {"dates to the second", doubles({36526.0, 36526.25, 40000.5}), 8},
        {"money in ten-thousandths", {12340000, -500, 100}, 5},
        {"measurements", doubles({3.14159, 2.71828, -1e-7}), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> rows;
        for (std::int64_t v : c.raw) rows.push_back(Jet4Row(1, Le(&v, 8), {}, 1));
        CTableDesc table;
        ASSERT_TRUE(InferLayoutFromRows(rows, true, table));
        ASSERT_EQ(table.m_columns.size(), 1u);
        EXPECT_EQ(table.m_columns[0]->m_type, c.type);
    }
}

TEST(LayoutFromRows, RowsWithoutAConsistentLayoutGiveNone) {
    CTableDesc table;
    EXPECT_FALSE(InferLayoutFromRows({}, true, table));
    EXPECT_FALSE(InferLayoutFromRows({Bytes{0xFF, 0xFF, 1}}, true, table)) << "mask longer than the row";
    // A fixed area of 3 bytes for one column: no column type has 3 bytes.
    EXPECT_FALSE(InferLayoutFromRows({Jet4Row(1, Bytes{1, 2, 3}, {}, 1)}, true, table));
}

}  // namespace

TEST(LayoutFromRows, VariableValuesOfOddLengthWithoutTheCompressionMarkAreBinary) {
    struct Case {
        const char* what;
        std::vector<Bytes> values;
        std::uint16_t type;
    };
    const Case cases[] = {
        {"UTF-16 text", {{'a', 0}, {'a', 0, 'b', 0}}, 10},
        {"compressed text", {{0xFF, 0xFE, 'a', 'b', 'c'}, {'a', 0}}, 10},
        {"bytes of every length", {{'a'}, {'a', 'b'}, {'a', 'b', 'c'}}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> rows;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(c.values.size()); ++i)
            rows.push_back(Jet4Row(2, Le(&i, 4), {c.values[static_cast<std::size_t>(i)]}, 3));
        CTableDesc table;
        ASSERT_TRUE(InferLayoutFromRows(rows, true, table));
        ASSERT_EQ(table.m_columns.size(), 2u);
        const auto variable = std::find_if(table.m_columns.begin(), table.m_columns.end(),
                                           [](const auto& column) { return column->m_fixed == 0; });
        ASSERT_NE(variable, table.m_columns.end());
        EXPECT_EQ((*variable)->m_type, c.type);
    }
}

TEST(LayoutFromRows, FourByteValuesOfHugeFloatPatternsAreLongs) {
    // As floats these are finite but far beyond any integer: no Single.
    std::vector<Bytes> rows;
    for (const std::int32_t v : {0x7F000000, 0x7E123456, -0x01000000 - 0x7E000000})
        rows.push_back(Jet4Row(1, Le(&v, 4), {}, 1));
    CTableDesc table;
    ASSERT_TRUE(InferLayoutFromRows(rows, true, table));
    ASSERT_EQ(table.m_columns.size(), 1u);
    EXPECT_EQ(table.m_columns[0]->m_type, 4);
}

TEST(LayoutFromRows, DecimalAndExtendedDateColumnsOfAccess2007AndLaterAreFound) {
    // Columns: 0 Long, 1 Decimal (sign byte, then 128 bits of digits, most
    // significant word first), 2 extended Date/Time (ASCII digits).
    std::vector<Bytes> rows;
    for (std::int32_t i = 1; i <= 3; ++i) {
        Bytes fixed = Le(&i, 4);
        Bytes decimal(17, 0);
        decimal[0] = i == 2 ? 0x80 : 0x00;
        decimal[13] = static_cast<std::uint8_t>(40 * i);  // the low word: 40, 80, 120
        fixed.insert(fixed.end(), decimal.begin(), decimal.end());
        const std::string date = "00000000000007379" + std::to_string(50 + i) + ":0000000000000000000:7";
        fixed.insert(fixed.end(), date.begin(), date.end());
        fixed.push_back(0);
        ASSERT_EQ(fixed.size(), 4u + 17u + 42u);
        rows.push_back(Jet4Row(3, fixed, {}, 7));
    }
    CTableDesc table;
    ASSERT_TRUE(InferLayoutFromRows(rows, true, table));
    ASSERT_EQ(table.m_columns.size(), 3u);
    const std::uint16_t types[] = {4, 16, 20}, offsets[] = {0, 4, 21};
    for (std::size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(table.m_columns[c]->m_type, types[c]);
        EXPECT_EQ(table.m_columns[c]->m_fixedOffset, offsets[c]);
    }
    EXPECT_EQ(table.m_columns[1]->m_precision, 28) << "room for every value Access can store";
}
