// Damaged input of every shape: random row bytes and random long-value
// references must decode without reading outside what they were given and
// must keep the promises of the decoders.
#include <gtest/gtest.h>

#include <random>

#include "RowFixture.h"
#include "engine/jet/LongValue.h"
#include "engine/jet/RowDecoder.h"

using namespace jm;
using namespace jmrows;

namespace {

// Every kind of column, fixed and variable, memo and OLE among them.
CTableDesc EveryKind() {
    std::vector<CFieldDesc> cols;
    std::uint16_t number = 0, fixedAt = 0, var = 0;
    for (std::uint16_t type : {1, 2, 3, 4, 5, 6, 7, 8, 15, 16}) {
        std::uint16_t length = type == 1 ? 1 : type == 15 ? 16 : type <= 4 ? type - 1 : 8;
        if (type == 2) length = 1;
        cols.push_back(FixedColumn(number++, type, length, type == 1 ? 0 : fixedAt));
        if (type != 1) fixedAt = static_cast<std::uint16_t>(fixedAt + length);
    }
    for (std::uint16_t type : {9, 10, 11, 12, 10}) cols.push_back(VarColumn(number++, type, 40, var++));
    return MakeTable(cols);
}

Bytes RandomBytes(std::mt19937& rng, std::size_t size) {
    Bytes b(size);
    // Mostly small values, so that counts and offsets are often plausible.
    std::uniform_int_distribution<int> small(0, 40), any(0, 255), pick(0, 3);
    for (auto& x : b) x = static_cast<std::uint8_t>(pick(rng) == 0 ? any(rng) : small(rng));
    return b;
}

}  // namespace

TEST(RandomRows, DecodersKeepTheirPromisesOnGarbage) {
    std::mt19937 rng(20261213);
    const CTableDesc table = EveryKind();
    std::uniform_int_distribution<std::size_t> length(0, 600);
    std::size_t transferred = 0;
    for (int version : {3, 4}) {
        CellRecorder cells;
        FakeReader reader(version, &cells.repairer);
        for (std::uint32_t p = 1; p < 40; ++p) reader.lvalRows[p] = RandomBytes(rng, length(rng) % 80);
        for (int i = 0; i < 20000; ++i) {
            Bytes row = RandomBytes(rng, length(rng));
            if (!row.empty()) row[0] = static_cast<std::uint8_t>(row[0] % 20);  // column counts near the table's
            cells.cells.clear();
            CaptureSink sink;
            const bool ok = version == 3 ? TransferRowJ3(reader, table, row, &sink)
                                         : TransferRowJ4(reader, table, row, &sink);
            if (ok) {
                ++transferred;
                ASSERT_EQ(sink.stored.size(), 1u);
                ASSERT_EQ(sink.stored[0].values.size(), table.m_columns.size());
                ASSERT_EQ(cells.cells.size(), table.m_columns.size());
            } else {
                ASSERT_TRUE(sink.stored.empty());
            }
            unsigned count = 0;
            const bool counted = version == 3 ? CountVarColumnsJ3(row, count) : CountVarColumnsJ4(row, count);
            const bool fits = version == 3 ? RowFitsTableDefJ3(table, row) : RowFitsTableDefJ4(table, row);
            // A row the decoder refuses has no shape to count, or a shape the
            // definition cannot hold.
            if (!ok) {
                EXPECT_TRUE(!counted || !fits);
            }
        }
    }
    EXPECT_GT(transferred, 0u);
}

TEST(RandomRows, LongValueWalksStayWithinTheDeclaredLength) {
    std::mt19937 rng(7);
    FakeReader reader(4, nullptr);
    // Rows whose first four bytes point to one another at random: loops of every length.
    std::uniform_int_distribution<std::uint32_t> target(0, 60), size(0, 50);
    for (std::uint32_t p = 1; p <= 60; ++p) {
        Bytes row = RandomBytes(rng, size(rng));
        if (row.size() >= 4) {
            const std::uint32_t next = target(rng);
            for (int i = 0; i < 4; ++i) row[i] = static_cast<std::uint8_t>(next >> (8 * i));
        }
        reader.lvalRows[p] = row;
    }
    for (int i = 0; i < 5000; ++i) {
        Bytes ref = RandomBytes(rng, 12 + size(rng) % 30);
        const std::uint32_t declared = (rng() & 0xC0000000u) | (rng() % 3000);
        for (int k = 0; k < 4; ++k) ref[k] = static_cast<std::uint8_t>(declared >> (8 * k));
        const std::uint32_t start = target(rng);
        for (int k = 0; k < 4; ++k) ref[4 + k] = static_cast<std::uint8_t>(start >> (8 * k));
        reader.rowReads = 0;
        Bytes out;
        ASSERT_TRUE(ReadLongValue(reader, ref.data(), ref.size(), out));
        EXPECT_LE(out.size(), declared & 0x3FFFFFFFu);
        EXPECT_LE(reader.rowReads, 61);  // each row at most once
    }
}
