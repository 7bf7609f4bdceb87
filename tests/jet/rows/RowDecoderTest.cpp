/*
 * Tests the row decoder by building Jet 3 and Jet 4 rows with the fixture's builders, sometimes
 * damaging single bytes in place, and feeding them to TransferRowJ3 or TransferRowJ4. A FakeReader
 * carries the CellRecorder's repairer, so each transfer leaves two traces to check: the values a
 * CaptureSink stored and the cell texts the recorder saw. Further tests exercise the helpers the
 * transfer relies on one at a time: ColumnToVariant per column type, ValueToText, ExtractBytes,
 * RowFitsTableDef and CountVarColumns. Expected values are written out per case, so a failing case
 * names itself through its description string.
 */
#include "engine/jet/RowDecoder.h"

#include <gtest/gtest.h>

#include <bit>

#include <cmath>
#include <functional>
#include <string>

#include "RowFixture.h"
#include "engine/core/UString.h"

using namespace jm;
using namespace jmrows;

namespace {

// Two bytes, low byte first; the argument is a 32-bit int so negatives pass straight through, e.g.
// -7 gives 0xF9 0xFF.
Bytes Le16(std::int32_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
// The four low bytes, low first; e.g. 123456 = 0x0001E240 gives 40 E2 01 00.
Bytes Le32(std::int64_t v) {
    Bytes b;
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}
Bytes Le64(std::int64_t v) {
    Bytes b;
    // Shifting the unsigned copy gives the two's-complement bytes of negative values, as the
    // currency and Int64 cases need.
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return b;
}
Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }
// UTF-16LE: each code unit as its low byte then its high byte, with no marker in front.
Bytes Utf16(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}
// Takes the first part by value, so callers can nest Cat calls without naming temporaries.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Variant T(const std::u16string& s) { return Variant::FromText(s); }
// Goes through FromUtf8, so a literal such as "Zürich" in a narrow string compares equal to the
// UTF-16 form.
Variant T(const std::string& s) { return Variant::FromText(FromUtf8(s)); }

// Bytes of the Jet 3 row's offset byte of variable column k (or end of data
// for k = V), for damaging rows in place: the row must have no jump table.
std::size_t J3OffsetByte(const Bytes& row, unsigned maskSize, unsigned k) { return row.size() - maskSize - 2 - k; }
// Position of a Jet 4 row's offset entry of variable column k.
std::size_t J4Entry(const Bytes& row, unsigned maskSize, unsigned k) { return row.size() - maskSize - 4 - 2 * k; }

// One row to transfer: the version chooses TransferRowJ3 or TransferRowJ4, and expected is only
// read when transferred is true.
struct DecodeCase {
    const char* what;
    int version;
    std::vector<CFieldDesc> columns;
    Bytes row;
    bool transferred;
    std::vector<Variant> expected;  // one per column
};

// Four columns in both versions: Long (fixed 0), Text (var 0), Integer (fixed 4), Text (var 1).
std::vector<CFieldDesc> MixedColumns() {
    // The fixed area is six bytes: the Long at 0..3 and the Integer at 4..5; the two texts are
    // variable values 0 and 1.
    return {FixedColumn(0, 4, 4, 0), VarColumn(1, 10, 50, 0), FixedColumn(2, 3, 2, 4), VarColumn(3, 10, 50, 1)};
}
RowSpec MixedSpec(Bytes text0, Bytes text1) {
    // Fixed bytes in column order, Long then Integer, with every null-mask bit set so all four
    // columns carry a value.
    return RowSpec{4, Cat(Le32(123456), Le16(-7)), {std::move(text0), std::move(text1)}, {true, true, true, true}};
}

// Damages a copy, so the shared j3Mixed and j4Mixed rows stay intact for the cases that follow.
Bytes Damaged(Bytes row, const std::function<void(Bytes&)>& damage) {
    damage(row);
    return row;
}

std::vector<DecodeCase> DecodeCases() {
    std::vector<DecodeCase> cases;
    // Jet 3 text is one byte per character: 0xFC in the second value comes back as ü in the
    // expected "Zürich".
    const Bytes j3Mixed = BuildJ3Row(MixedSpec(Ascii("abc"), Bytes{'Z', 0xFC, 'r', 'i', 'c', 'h'}));
    // In Jet 4 the first text is plain UTF-16LE, while the second starts with FF FE and then holds
    // one byte per character; both decode to the same values as in Jet 3.
    const Bytes j4Mixed = BuildJ4Row(MixedSpec(Utf16(u"abc"), Bytes{0xFF, 0xFE, 'Z', 0xFC, 'r', 'i', 'c', 'h'}));
    const std::vector<Variant> mixedValues = {Variant::FromInt32(123456), T(u"abc"), Variant::FromInt16(-7),
                                              T(u"Zürich")};
    cases.push_back({"Jet 3 fixed and variable columns", 3, MixedColumns(), j3Mixed, true, mixedValues});
    cases.push_back({"Jet 4 fixed and variable columns", 4, MixedColumns(), j4Mixed, true, mixedValues});

    // 200 + 100 bytes of variable data: the third value starts at 301.
    const std::string a200(200, 'a'), b100(100, 'b'), c200(200, 'c');
    // Jet 3 offsets are single bytes, so a value starting past 255 can only be placed through a
    // jump table entry.
    cases.push_back({"Jet 3 variable data past 255 bytes, one jump",
                     3,
                     {VarColumn(0, 10, 255, 0), VarColumn(1, 10, 255, 1), VarColumn(2, 10, 255, 2)},
                     BuildJ3Row({3, {}, {Ascii(a200), Ascii(b100), Ascii("xyz")}, {true, true, true}}),
                     true,
                     {T(a200), T(b100), T(u"xyz")}});
    // Values start at 1, 201, 401 and 601 after the count byte, so the third needs one jump and
    // the fourth a second one.
    cases.push_back({"Jet 3 variable data past 511 bytes, two jumps",
                     3,
                     {VarColumn(0, 10, 255, 0), VarColumn(1, 10, 255, 1), VarColumn(2, 10, 255, 2),
                      VarColumn(3, 10, 255, 3)},
                     BuildJ3Row({4, {}, {Ascii(a200), Ascii(c200), Ascii(a200), Ascii("end")}, {true, true, true, true}}),
                     true,
                     {T(a200), T(c200), T(a200), T(u"end")}});
    {
        // 250 bytes of variable data, but the row's own bytes pass 256: one
        // jump entry of 0xFF that no offset uses.
        std::vector<CFieldDesc> cols;
        // Twelve variable columns and no fixed bytes; the mask of twelve bits takes two bytes.
        RowSpec shape{12, {}, {}, std::vector<bool>(12, true)};
        std::vector<Variant> expected;
        for (std::uint16_t k = 0; k < 12; ++k) {
            cols.push_back(VarColumn(k, 10, 255, k));
            // 228 + 11 * 2 = 250 bytes of data, but adding the count byte and thirteen offset
            // bytes brings the row past 256.
            const std::string value(k == 0 ? 228 : 2, static_cast<char>('a' + k));
            shape.variable.push_back(Ascii(value));
            expected.push_back(T(value));
        }
        const Bytes row = BuildJ3Row(shape);
        EXPECT_GT(row.size(), 256u);
        // Two mask bytes sit last and the variable count just before them, so size - 4 is the
        // first jump entry.
        EXPECT_EQ(row[row.size() - 2 - 1 - 1], 0xFF) << "the builder wrote no unused jump entry";
        cases.push_back({"Jet 3 unused jump entry", 3, cols, row, true, expected});
    }
    // The middle value is null and has no bytes, so its offset equals the next one, past the
    // 400-byte first value.
    cases.push_back({"Jet 3 jump table with a null variable column in between",
                     3,
                     {VarColumn(0, 10, 255, 0), VarColumn(1, 10, 255, 1), VarColumn(2, 10, 255, 2)},
                     BuildJ3Row({3, {}, {Ascii(a200 + a200), {}, Ascii("tail")}, {true, false, true}}),
                     true,
                     {T(a200 + a200), Variant(), T(u"tail")}});
    // A variable area that does not add up while the null mask promises
    // variable values: the row does not fit its definition and is refused.
    cases.push_back({"Jet 3 end-of-data byte that fits no jump table size", 3, MixedColumns(),
                     Damaged(j3Mixed, [](Bytes& r) { r[J3OffsetByte(r, 1, 2)] += 1; }), false, {}});
    // With one mask byte at the end, size - 2 is the Jet 3 variable count; 0 contradicts the
    // mask's promise of variable values.
    cases.push_back({"Jet 3 variable count of 0", 3, MixedColumns(),
                     Damaged(j3Mixed, [](Bytes& r) { r[r.size() - 2] = 0; }), false, {}});
    // A count above the row's columns is damaged: the end-of-data entry,
    // the one holding its own position, tells the count again.
    cases.push_back({"Jet 4 variable count with a flipped bit", 4, MixedColumns(),
                     Damaged(j4Mixed, [](Bytes& r) { r[r.size() - 3] ^= 0x08; }), true, mixedValues});
    // The Jet 4 count is two bytes before the one-byte mask, low byte at size - 3; 0x7F is far
    // past the row, yet the end-of-data entry still gives the true count of 2 and every value
    // decodes.
    cases.push_back({"Jet 4 variable count larger than the row holds", 4, MixedColumns(),
                     Damaged(j4Mixed, [](Bytes& r) { r[r.size() - 3] = 0x7F; }), true, mixedValues});
    // Once both the count and the end-of-data entry are wrong, nothing can confirm the count and
    // the row is refused.
    cases.push_back({"Jet 4 damaged variable count and end-of-data entry", 4, MixedColumns(),
                     Damaged(j4Mixed, [](Bytes& r) {
                         r[r.size() - 3] = 0x7F;
                         // Entry 2 is the end-of-data offset; moving it by 2 puts it off the
                         // position it must point to.
                         r[J4Entry(r, 1, 2)] += 2;
                     }),
                     false, {}});
    // A bad start for one variable value nulls that value alone; the row is still transferred and
    // the other columns keep their values.
    cases.push_back({"Jet 4 variable offsets out of order", 4, MixedColumns(),
                     Damaged(j4Mixed,
                             [](Bytes& r) {
                                 // column 0 now starts after it ends; column 1 keeps its bytes
                                 std::size_t e = J4Entry(r, 1, 0);
                                 // Only the low byte is changed: column 0 now starts one byte
                                 // after column 1 starts, which is past its own end.
                                 r[e] = static_cast<std::uint8_t>(r[J4Entry(r, 1, 1)] + 1);
                             }),
                     true,
                     {Variant::FromInt32(123456), Variant(), Variant::FromInt16(-7), T(u"Zürich")}});
    // Offset 1 points into the header and fixed area, not into variable data, so column 0 reads
    // null.
    cases.push_back({"Jet 4 variable offset below the data area", 4, MixedColumns(),
                     Damaged(j4Mixed, [](Bytes& r) { r[J4Entry(r, 1, 0)] = 1; }), true,
                     {Variant::FromInt32(123456), Variant(), Variant::FromInt16(-7), T(u"Zürich")}});

    // Booleans live in the null mask: never null while below the row's count.
    const std::vector<CFieldDesc> boolColumns = {FixedColumn(0, 1, 1, 0), FixedColumn(1, 1, 1, 0),
                                                 FixedColumn(2, 4, 4, 0), FixedColumn(3, 1, 1, 0)};
    // Column 0 (bit set) reads true and column 1 (bit clear) reads false; column 3 is past the
    // row's count of 3 and reads null, not false. Both booleans give offset 0 because they take no
    // fixed bytes.
    for (int version : {3, 4}) {
        // Only the Long has fixed bytes; the mask of three bits is all the booleans need.
        RowSpec shape{3, Le32(99), {}, {true, false, true}};
        cases.push_back({version == 3 ? "Jet 3 booleans from the mask" : "Jet 4 booleans from the mask", version,
                         boolColumns, version == 3 ? BuildJ3Row(shape) : BuildJ4Row(shape), true,
                         {Variant::FromBool(true), Variant::FromBool(false), Variant::FromInt32(99), Variant()}});
    }

    // Columns added to the table after the row was written.
    for (int version : {3, 4}) {
        // A row of one column: the second Long, the text and the boolean all read null because the
        // row holds no bits or bytes for them.
        RowSpec shape{1, Le32(5), {}, {true}};
        cases.push_back({version == 3 ? "Jet 3 columns beyond the row's count" : "Jet 4 columns beyond the row's count",
                         version,
                         {FixedColumn(0, 4, 4, 0), FixedColumn(1, 4, 4, 4), VarColumn(2, 10, 50, 0),
                          FixedColumn(3, 1, 1, 0)},
                         version == 3 ? BuildJ3Row(shape) : BuildJ4Row(shape), true,
                         {Variant::FromInt32(5), Variant(), Variant(), Variant()}});
    }

    // A Long with two bytes left in the data area reads as if padded with zeros.
    for (int version : {3, 4}) {
        // The fixed area ends two bytes into the second Long, so it reads 34 12 00 00, i.e.
        // 0x1234.
        RowSpec shape{2, Cat(Le32(7), Bytes{0x34, 0x12}), {}, {true, true}};
        cases.push_back({version == 3 ? "Jet 3 fixed value cut at the data area" : "Jet 4 fixed value cut at the data area",
                         version, {FixedColumn(0, 4, 4, 0), FixedColumn(1, 4, 4, 4)},
                         version == 3 ? BuildJ3Row(shape) : BuildJ4Row(shape), true,
                         {Variant::FromInt32(7), Variant::FromInt32(0x1234)}});
    }
    {
        // Here the second Long starts exactly at the end of the four-byte fixed area; unlike a cut
        // value, this refuses the whole row.
        RowSpec shape{2, Le32(7), {}, {true, true}};
        cases.push_back({"fixed value starting past the data area", 3, {FixedColumn(0, 4, 4, 0), FixedColumn(1, 4, 4, 4)},
                         BuildJ3Row(shape), false, {}});
    }

    // A Jet 4 text length counts characters; a fixed text column takes two
    // bytes for each.
    cases.push_back({"Jet 4 fixed text columns", 4,
                     {FixedColumn(0, 10, 1, 0), FixedColumn(1, 10, 3, 2), FixedColumn(2, 4, 4, 8)},
                     BuildJ4Row({3, Cat(Cat(Utf16(u"\u0451"), Utf16(u"abc")), Le32(42)), {}, {true, true, true}}),
                     true, {T(u"\u0451"), T(u"abc"), Variant::FromInt32(42)}});
    {
        // m_created = 0 makes columns 0 and 3 read null even though the row holds their bytes.
        std::vector<CFieldDesc> cols = MixedColumns();
        cols[0].m_created = 0;
        cols[3].m_created = 0;
        cases.push_back({"columns not created stay null", 4, cols, j4Mixed, true,
                         {Variant(), T(u"abc"), Variant::FromInt16(-7), Variant()}});
    }
    // Not one value and no variable area for the table's variable columns:
    // the bytes of a damaged slot, not an empty row.
    cases.push_back({"Jet 4 row without a value and without its variable area", 4, MixedColumns(),
                     BuildJ4Row({4, Cat(Le32(1), Le16(2)), {}, {false, false, false, false}}), false, {}});
    // Mask bits decide nulls even where bytes exist: the fixed bytes of columns 0 and 2 are
    // ignored.
    cases.push_back({"null mask bits clear", 4, MixedColumns(),
                     BuildJ4Row({4, Cat(Le32(1), Le16(2)), {Utf16(u"x"), Utf16(u"y")}, {false, true, false, true}}),
                     true, {Variant(), T(u"x"), Variant(), T(u"y")}});
    // Types 13 and 24 read null and 21 and 23 read Empty; ColumnToVariant alone refuses 13 and 24,
    // yet inside a row they only null their column.
    cases.push_back({"unknown and empty-kind types", 4,
                     {FixedColumn(0, 13, 4, 0), FixedColumn(1, 21, 4, 4), FixedColumn(2, 23, 2, 8),
                      FixedColumn(3, 24, 2, 10)},
                     BuildJ4Row({4, Bytes(12, 0x11), {}, {true, true, true, true}}), true,
                     {Variant(), Variant::Empty(), Variant::Empty(), Variant()}});

    // No bytes at all, not even the column count, so the row is refused.
    cases.push_back({"Jet 3 empty row", 3, MixedColumns(), {}, false, {}});
    // A count of 40 needs a mask of five bytes; only two follow the count byte.
    cases.push_back({"Jet 3 row shorter than its null mask", 3, MixedColumns(), {40, 0xFF, 0xFF}, false, {}});
    // The Jet 4 column count takes two bytes, so one byte is not a row.
    cases.push_back({"Jet 4 row of one byte", 4, MixedColumns(), {4}, false, {}});
    // Count 0x0100 = 256 columns needs a 32-byte mask.
    cases.push_back({"Jet 4 row shorter than its null mask", 4, MixedColumns(), {0x00, 0x01, 0xFF}, false, {}});
    // Zero columns and no mask is a row that fits: every table column lies beyond its count and
    // reads null.
    cases.push_back({"Jet 4 row of zero columns", 4, MixedColumns(), {0, 0}, true,
                     {Variant(), Variant(), Variant(), Variant()}});
    return cases;
}

// Text form plus the variant's kind, so failure messages can tell apart values whose text matches,
// such as null and Empty.
std::string Describe(const Variant& v) { return ToUtf8(VariantToText(v)) + " (kind " + std::to_string(int(v.kind())) + ")"; }

}  // namespace

TEST(RowDecoder, TransferRowDecodesEachColumnByTheRules) {
    for (const auto& c : DecodeCases()) {
        SCOPED_TRACE(c.what);
        // Cells reach the recorder through the repairer passed to FakeReader, not through the
        // sink.
        CellRecorder cells;
        FakeReader reader(c.version, &cells.repairer);
        CTableDesc table = MakeTable(c.columns);
        CaptureSink sink;
        const bool ok = c.version == 3 ? TransferRowJ3(reader, table, c.row, &sink)
                                       : TransferRowJ4(reader, table, c.row, &sink);
        // ASSERT inside the loop ends the whole test at the first case whose outcome differs, so
        // the later cases are not run.
        ASSERT_EQ(ok, c.transferred);
        // A refused row must leave no trace: no record begun, nothing stored, no cell reported, so
        // all checks happen before any output.
        if (!ok) {
            EXPECT_EQ(sink.begun, 0);
            EXPECT_TRUE(sink.stored.empty());
            EXPECT_TRUE(cells.cells.empty());
            continue;
        }
        ASSERT_EQ(sink.stored.size(), 1u);
        const auto& values = sink.stored[0].values;
        ASSERT_EQ(values.size(), c.expected.size());
        // One cell per table column, including null and absent ones.
        ASSERT_EQ(cells.cells.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(values.at(i), c.expected[i]) << "column " << i << ": got " << Describe(values.at(i));
            // The cell text must match what ValueToText makes of the expected value for that
            // column.
            EXPECT_EQ(cells.cells[i], ValueToText(c.expected[i], *table.m_columns[i])) << "cell " << i;
        }
    }
}

// Decoded values keep their storage from row to row: a shorter or missing
// value must not show what the row before held.
TEST(RowDecoder, SuccessiveRowsCarryNothingOver) {
    // One reader, table and sink for all four rows, so buffers the decoder keeps between rows are
    // shared.
    CellRecorder cells;
    FakeReader reader(4, &cells.repairer);
    CTableDesc table = MakeTable(MixedColumns());
    RowSpec absent = MixedSpec(Utf16(u"gone"), Utf16(u"x"));
    // The "gone" bytes still sit in the row, but with the mask bit clear column 1 must read null.
    absent.present[1] = false;
    // The long first text followed by shorter ones shows whether leftover characters from an
    // earlier row leak into a later value.
    const std::vector<std::pair<Bytes, std::u16string>> rows = {
        {BuildJ4Row(MixedSpec(Utf16(u"a long first text"), Utf16(u"second"))), u"a long first text"},
        {BuildJ4Row(MixedSpec(Utf16(u"ab"), Bytes{0xFF, 0xFE, 'Z', 0xFC, 'r', 'i', 'c', 'h'})), u"ab"},
        {BuildJ4Row(absent), u""},
        {BuildJ4Row(MixedSpec(Utf16(u"c"), Utf16(u"x"))), u"c"},
    };
    CaptureSink sink;
    // Each row is stored as its own record, in order.
    for (const auto& [row, text] : rows) ASSERT_TRUE(TransferRowJ4(reader, table, row, &sink));
    ASSERT_EQ(sink.stored.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Variant& value = sink.stored[r].values.at(1);
        EXPECT_EQ(value, rows[r].second.empty() ? Variant() : T(rows[r].second)) << "row " << r;
    }
    // The compressed "Zürich" in row 1 and the short "x" in row 3 check the second text column the
    // same way.
    EXPECT_EQ(sink.stored[1].values.at(3), T(u"Zürich"));
    EXPECT_EQ(sink.stored[3].values.at(3), T(u"x"));
    // Four cells per row, so row 2's column 1 is cell 4 * 2 + 1, and the absent value gives empty
    // text.
    EXPECT_EQ(cells.cells[4 * 2 + 1], u"") << "the absent value's cell";
}

// With a null sink nothing is stored, but decoding still succeeds and every cell still reaches the
// recorder.
TEST(RowDecoder, TransferRowWithoutSinkOnlyReports) {
    CellRecorder cells;
    FakeReader reader(3, &cells.repairer);
    CTableDesc table = MakeTable(MixedColumns());
    ASSERT_TRUE(TransferRowJ3(reader, table, BuildJ3Row(MixedSpec(Ascii("abc"), Ascii("de"))), nullptr));
    EXPECT_EQ(cells.cells, (std::vector<std::u16string>{u"123456", u"abc", u"-7", u"de"}));
}

TEST(RowDecoder, ExceptionsFromTheSink) {
    struct Case {
        const char* what;
        std::size_t throwOnColumn;
        bool throwOnBegin, throwOnStore;
        bool transferred;
        std::size_t cellsSent;
        std::size_t valuesStored;
    };
    // A throw on one column drops only that value, giving 3 of 4 stored; a throw on begin stops
    // everything before any cell; a throw on store leaves all cells sent but the row not
    // transferred.
    const Case cases[] = {
        {"one value refused: that column only", 1, false, false, true, 4, 3},
        {"record cannot begin", SIZE_MAX, true, false, false, 0, 0},
        {"record cannot be stored", SIZE_MAX, false, true, false, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CellRecorder cells;
        FakeReader reader(4, &cells.repairer);
        CTableDesc table = MakeTable(MixedColumns());
        CaptureSink sink;
        sink.throwOnColumn = c.throwOnColumn;
        sink.throwOnBegin = c.throwOnBegin;
        sink.throwOnStore = c.throwOnStore;
        const Bytes row = BuildJ4Row(MixedSpec(Utf16(u"abc"), Utf16(u"de")));
        EXPECT_EQ(TransferRowJ4(reader, table, row, &sink), c.transferred);
        ASSERT_EQ(cells.cells.size(), c.cellsSent);
        if (c.cellsSent == 4) {
            // the refused column still reports the value it had
            EXPECT_EQ(cells.cells, (std::vector<std::u16string>{u"123456", u"abc", u"-7", u"de"}));
        }
        // A record that was never stored counts as zero values.
        std::size_t stored = sink.stored.empty() ? 0 : sink.stored[0].values.size();
        EXPECT_EQ(stored, c.valuesStored);
    }
}

TEST(RowDecoder, ColumnToVariantByType) {
    struct Case {
        std::uint16_t type;
        std::uint16_t length;
        Bytes bytes;
        Variant expected;
    };
    double pi = 3.25;
    Bytes piBytes(8);
    // Raw bytes of the host's float and double, so these cases assume a little-endian IEEE host,
    // as the row formats do.
    std::memcpy(piBytes.data(), &pi, 8);
    float f = -1.5f;
    Bytes fBytes(4);
    std::memcpy(fBytes.data(), &f, 4);
    double date = 36526.5;  // 1/1/2000 12:00 PM
    Bytes dateBytes(8);
    std::memcpy(dateBytes.data(), &date, 8);
    // The expected text shows the first three groups read little-endian (78 56 34 12 becomes
    // 12345678) and the last eight bytes in stored order.
    const Bytes guid = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // Type 9 cuts its bytes at the column length when it is non-zero and keeps them all at length
    // 0; type 10 length counts characters, so 3 takes six bytes.
    const Case cases[] = {
        {2, 1, {0xFE}, Variant::FromByte(0xFE)},
        {3, 2, Le16(-2), Variant::FromInt16(-2)},
        {3, 2, {0x05}, Variant::FromInt16(5)},  // short value padded with zeros
        {4, 4, Le32(-100000), Variant::FromInt32(-100000)},
        {5, 8, Le64(-1234567), Variant::FromCurrency(-1234567)},
        {6, 4, fBytes, Variant::FromSingle(-1.5f)},
        {7, 8, piBytes, Variant::FromDouble(3.25)},
        {8, 8, dateBytes, Variant::FromDate(36526.5)},
        {9, 4, {1, 2, 3, 4, 5, 6}, Variant::FromBytes({1, 2, 3, 4})},
        {9, 0, {1, 2, 3}, Variant::FromBytes({1, 2, 3})},
        {10, 3, Utf16(u"abcdef"), T(u"abc")},
        {15, 16, guid, T(u"{12345678-9ABC-DEF0-0123-456789ABCDEF}")},
        {17, 4, {1, 2}, Variant::Empty()},
    };
    // No repairer, because ColumnToVariant is called directly and no cells are reported.
    FakeReader reader(4, nullptr);
    for (const auto& c : cases) {
        CFieldDesc col = FixedColumn(0, c.type, c.length, 0);
        Variant out;
        ASSERT_TRUE(ColumnToVariant(reader, col, c.bytes.data(), c.bytes.size(), out)) << "type " << c.type;
        EXPECT_EQ(out, c.expected) << "type " << c.type << ": got " << Describe(out);
    }
    // Unknown types, and a decimal shorter than its 17 bytes.
    for (std::uint16_t type : {0, 13, 14, 16, 24, 255}) {
        CFieldDesc col = FixedColumn(0, type, 4, 0);
        Variant out;
        const Bytes b = {1, 2, 3, 4};
        EXPECT_FALSE(ColumnToVariant(reader, col, b.data(), b.size(), out)) << "type " << type;
    }
}

// The column types of Access 2007 and later, and calculated columns, whose
// stored result sits inside a wrapper: 16 bytes, its length, the result.
TEST(RowDecoder, AceColumnTypesAndCalculatedResults) {
    // Wrapper of a calculated value: 16 zero bytes, a 32-bit length, the result, then three
    // trailing zero bytes.
    auto wrap = [](Bytes result) {
        Bytes out(16, 0);
        const Bytes length = Le32(static_cast<std::int32_t>(result.size()));
        out.insert(out.end(), length.begin(), length.end());
        out.insert(out.end(), result.begin(), result.end());
        out.insert(out.end(), 3, 0);
        return out;
    };
    // Keeps the terminating NUL in the bytes.
    auto ascii = [](const char* s) { return Bytes(s, s + std::strlen(s) + 1); };
    // Decimal: sign byte, four 32-bit little-endian words, most significant first.
    Bytes decimal(17, 0);
    // 0x80 in the sign byte gives a negative decimal, matching true in expectedDecimal.
    decimal[0] = 0x80;
    // Word 0 is bytes 1..4, low byte first, so byte 4 is bit 24 of the top word: 96 + 24 = 120.
    decimal[4] = 0x01;            // top byte of word 0: 2^120
    decimal[13] = 0x39;           // least significant word = 12345
    decimal[14] = 0x30;
    // Scale 3 comes from the column (m_scale below), because a stored non-calculated decimal
    // carries no scale.
    const Decimal expectedDecimal{(static_cast<unsigned __int128>(1) << 120) + 12345, 3, true};
    struct Case {
        std::uint16_t type;
        bool calculated;
        Bytes bytes;
        Variant expected;
    };
    const Case cases[] = {
        {16, false, decimal, Variant::FromDecimal(expectedDecimal)},
        {19, false, Le64(-5000000000LL), Variant::FromInt64(-5000000000LL)},
        {18, false, Le32(7), Variant::FromInt32(7)},
        {20, false, ascii("0000000000000737954:0000000459001234567:7"), T(u"2021-06-14 12:45:00.1234567")},
        {4, true, wrap(Le32(12)), Variant::FromInt32(12)},
        {1, true, wrap({0xFF}), Variant::FromBool(true)},
        {10, true, wrap(Utf16(u"Wayne, Bruce")), T(u"Wayne, Bruce")},
        // u16 length, scale 4, negative, then 8 digit bytes as one little-endian 64-bit group.
        {16, true, wrap({0x0A, 0x00, 0x04, 0x01, 0x39, 0x30, 0, 0, 0, 0, 0, 0}),
         Variant::FromDecimal(Decimal{12345, 4, true})},
        // Results stored in the type the expression gave, not the column's:
        // a Yes/No in an Integer column, a currency and a decimal in Double columns.
        {3, true, wrap({0xFF}), Variant::FromBool(true)},
        {7, true, wrap(Le64(833333333)), Variant::FromCurrency(833333333)},
        {7, true, wrap({0x0E, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0xEC, 0x04, 0xB0, 0x1F, 0xE7, 0xAE, 0, 0}),
         Variant::FromDecimal(Decimal{0xAEE71FB004ECULL, 10, false})},
        // A decimal whose leading length Access left 0, and a Single in a
        // decimal column (calcFieldTestV2010's DecimalTest and FloatTest).
        {16, true, wrap({0, 0, 0x06, 0x00, 0, 0, 0, 0, 0x08, 0xE6, 0xFF, 0x02, 0, 0, 0, 0}),
         Variant::FromDecimal(Decimal{50325000, 6, false})},
        {16, true, wrap(Le32(0x45217359)), Variant::FromSingle(std::bit_cast<float>(0x45217359u))},
        // A wrap with no result (the expression gave Null) stays apart from a null column.
        {8, true, wrap({}), Variant::Empty()},
    };
    FakeReader reader(4, nullptr);
    for (const auto& c : cases) {
        // The column length is the byte count, so no case is cut short by the length.
        CFieldDesc col = FixedColumn(0, c.type, static_cast<std::uint16_t>(c.bytes.size()), 0);
        // Every case gets scale 3, but only the plain decimal uses it; calculated decimals carry
        // their own scale of 4, 10 or 6.
        col.m_scale = 3;
        col.m_calculated = c.calculated ? 1 : 0;
        Variant out;
        ASSERT_TRUE(ColumnToVariant(reader, col, c.bytes.data(), c.bytes.size(), out)) << "type " << c.type;
        EXPECT_EQ(out, c.expected) << "type " << c.type << (c.calculated ? " calculated" : "") << ": got "
                                   << Describe(out);
    }
    // The result type the table's properties name wins over the stored
    // shape: 8 bytes that would read as a currency are a Double here.
    CFieldDesc typed = FixedColumn(0, 7, 39, 0);
    typed.m_calculated = 1;
    // With m_resultType 7 the 8 result bytes are read as a Double whatever their shape, giving a
    // subnormal instead of the currency above.
    typed.m_resultType = 7;
    const Bytes subnormal = wrap(Le64(833333333));
    Variant typedOut;
    ASSERT_TRUE(ColumnToVariant(reader, typed, subnormal.data(), subnormal.size(), typedOut));
    EXPECT_EQ(typedOut, Variant::FromDouble(std::bit_cast<double>(std::uint64_t{833333333})));
    // Bytes that are no extended date/time, a calculated value too short for its wrapper.
    CFieldDesc extended = FixedColumn(0, 20, 42, 0);
    Variant out;
    const Bytes notADate = ascii("2021-06-14 12:45:00");
    // A date with no colon-separated fields is refused for type 20.
    EXPECT_FALSE(ColumnToVariant(reader, extended, notADate.data(), notADate.size(), out));
    CFieldDesc calculated = FixedColumn(0, 4, 39, 0);
    calculated.m_calculated = 1;
    const Bytes shortValue(10, 0);
    // Ten bytes cannot hold the 16-byte prefix and the 32-bit length of a wrapper, so the value is
    // refused.
    EXPECT_FALSE(ColumnToVariant(reader, calculated, shortValue.data(), shortValue.size(), out));
}

TEST(RowDecoder, MemoAndOleColumnsFollowTheirReference) {
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        CellRecorder cells;
        FakeReader reader(version, &cells.repairer);
        // Jet 4 memo text uses the FF FE marked one-byte form; Jet 3 stores plain bytes.
        const Bytes memoText = version == 3 ? Ascii("hello memo") : Bytes{0xFF, 0xFE, 'h', 'e', 'l', 'l', 'o', ' ', 'm', 'e', 'm', 'o'};
        const Bytes ole = {0x15, 0x1C, 0x00, 0x02, 0x99};
        // The OLE bytes live in the reader under the same key the row's reference gives, so the
        // decoder must fetch them through the reader; the memo's reference carries its text
        // itself.
        reader.lvalRows[(3u << 8) | 2] = ole;
        // Type 12 memo then two type 11 OLE columns; the third has its mask bit clear and reads
        // null.
        CTableDesc table = MakeTable({VarColumn(0, 12, 0, 0), VarColumn(1, 11, 0, 1), VarColumn(2, 11, 0, 2)});
        RowSpec shape{3,
                     {},
                     {LongValueRef(0x80000000u | static_cast<std::uint32_t>(memoText.size()), 0, memoText),
                      LongValueRef(0x40000000u | static_cast<std::uint32_t>(ole.size()), (3u << 8) | 2), {}},
                     {true, true, false}};
        CaptureSink sink;
        const Bytes row = version == 3 ? BuildJ3Row(shape) : BuildJ4Row(shape);
        ASSERT_TRUE(version == 3 ? TransferRowJ3(reader, table, row, &sink) : TransferRowJ4(reader, table, row, &sink));
        ASSERT_EQ(sink.stored.size(), 1u);
        EXPECT_EQ(sink.stored[0].values.at(0), T(u"hello memo"));
        EXPECT_EQ(sink.stored[0].values.at(1), Variant::FromBytes(ole));
        EXPECT_EQ(sink.stored[0].values.at(2), Variant());
        // An OLE value reports the fixed text "OLE Data" as its cell, never its bytes.
        EXPECT_EQ(cells.cells, (std::vector<std::u16string>{u"hello memo", u"OLE Data", u""}));
    }
}

// ValueToText by kind: OLE bytes of any length give "OLE Data", null and Empty give empty text,
// currency is shown divided by 10000 (12345 gives 1.2345).
TEST(RowDecoder, ValueToText) {
    const CFieldDesc ole = FixedColumn(0, 11, 0, 0);
    const CFieldDesc text = FixedColumn(0, 10, 50, 0);
    const CFieldDesc number = FixedColumn(0, 7, 8, 0);
    struct Case {
        Variant value;
        const CFieldDesc& column;
        std::u16string expected;
    };
    const Case cases[] = {
        {Variant::FromBytes({1, 2}), ole, u"OLE Data"},
        {Variant::FromBytes({}), ole, u"OLE Data"},
        {Variant(), ole, u""},
        {Variant(), text, u""},
        {T(u"a\u00E9"), text, u"a\u00E9"},
        {Variant::FromDouble(2.5), number, u"2.5"},
        {Variant::FromBool(true), number, u"True"},
        {Variant::Empty(), number, u""},
        {Variant::FromCurrency(12345), number, u"1.2345"},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueToText(c.value, c.column), c.expected) << ToUtf8(c.expected);
}

// Arguments are length, start, base and the area size: the result is the part of [start, start +
// length) that lies below the area, empty when start is at or past it.
TEST(RowDecoder, ExtractBytesClipsToTheDataArea) {
    const Bytes base = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        std::size_t length, start, area;
        Bytes expected;
    };
    const Case cases[] = {
        {4, 0, 10, {0, 1, 2, 3}}, {4, 8, 10, {8, 9}},  {4, 6, 8, {6, 7}}, {4, 8, 8, {}},
        {4, 12, 10, {}},          {0, 2, 10, {}},      {1, 9, 10, {9}},   {100, 0, 3, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractBytes(c.length, c.start, base.data(), c.area), c.expected)
            << c.length << " at " << c.start << " in " << c.area;
    }
}

TEST(RowDecoder, RowFitsTableDef) {
    struct Case {
        const char* what;
        int version;
        std::vector<CFieldDesc> columns;
        Bytes row;
        bool fits;
    };
    const Bytes j3 = BuildJ3Row(MixedSpec(Ascii("abc"), Ascii("de")));
    const Bytes j4 = BuildJ4Row(MixedSpec(Utf16(u"abc"), Utf16(u"de")));
    const RowSpec fixedOnly{2, Cat(Le32(1), Le32(2)), {}, {true, true}};
    // Two Longs filling eight fixed bytes, with no variable columns.
    const std::vector<CFieldDesc> twoLongs = {FixedColumn(0, 4, 4, 0), FixedColumn(1, 4, 4, 4)};
    std::vector<CFieldDesc> wideFixed = MixedColumns();
    wideFixed[2].m_length = 4;  // Integer at 4 now claims bytes 4..7 of a 6-byte fixed area
    std::vector<CFieldDesc> thirdVar = MixedColumns();
    // The second text now wants variable value 2, but the row holds only values 0 and 1.
    thirdVar[3].m_varIndex = 2;
    std::vector<CFieldDesc> withBoolAtEnd = twoLongs;
    // Offset 40 lies past every area, yet a boolean reads its value from the mask and needs no
    // bytes.
    withBoolAtEnd.push_back(FixedColumn(2, 1, 1, 40));  // booleans take no room
    // The absent-column case uses wideFixed too, but with column 2's mask bit clear its too-wide
    // Integer is not checked against the fixed area.
    const Case cases[] = {
        {"Jet 3 matching definition", 3, MixedColumns(), j3, true},
        {"Jet 4 matching definition", 4, MixedColumns(), j4, true},
        {"Jet 3 fixed column past the fixed area", 3, wideFixed, j3, false},
        {"Jet 4 fixed column past the fixed area", 4, wideFixed, j4, false},
        {"Jet 3 variable index beyond the row's count", 3, thirdVar, j3, false},
        {"Jet 4 variable index beyond the row's count", 4, thirdVar, j4, false},
        {"Jet 3 fixed-only row", 3, twoLongs, BuildJ3Row(fixedOnly), true},
        {"Jet 4 fixed-only row", 4, twoLongs, BuildJ4Row(fixedOnly), true},
        {"boolean columns need no room", 4, withBoolAtEnd, BuildJ4Row({3, Cat(Le32(1), Le32(2)), {}, {true, true, true}}), true},
        {"absent column need not fit", 3, wideFixed,
         BuildJ3Row({4, Cat(Le32(1), Le16(2)), {Ascii("a"), Ascii("b")}, {true, true, false, true}}), true},
        {"Jet 3 variable area that does not add up", 3, MixedColumns(),
         Damaged(j3, [](Bytes& r) { r[J3OffsetByte(r, 1, 2)] += 1; }), false},
        {"Jet 3 more variable columns than the row's count", 3, {VarColumn(0, 10, 50, 0)},
         BuildJ3Row({1, {}, {Ascii("a"), Ascii("b"), Ascii("c")}, {true}}), false},
        {"Jet 3 first variable offset 0", 3, MixedColumns(),
         Damaged(j3, [](Bytes& r) { r[J3OffsetByte(r, 1, 0)] = 0; }), false},
        {"Jet 4 first variable offset below the data area", 4, MixedColumns(),
         Damaged(j4, [](Bytes& r) { r[J4Entry(r, 1, 0)] = 1; }), false},
        {"Jet 4 end-of-data entry not at its own position", 4, MixedColumns(),
         Damaged(j4, [](Bytes& r) { r[J4Entry(r, 1, 2)] += 2; }), false},
        {"Jet 4 variable count above the column count, told again by the end-of-data entry", 4, MixedColumns(),
         Damaged(j4, [](Bytes& r) { r[r.size() - 3] = 5; }), true},
        {"Jet 4 variable count above the column count, end-of-data entry damaged too", 4, MixedColumns(),
         Damaged(j4, [](Bytes& r) {
             // Count 5 exceeds the table's four columns; alone that is accepted because the
             // end-of-data entry confirms 2, but with that entry moved as well the row no longer
             // fits.
             r[r.size() - 3] = 5;
             r[J4Entry(r, 1, 2)] += 2;
         }),
         false},
        {"Jet 4 variable count of 0", 4, MixedColumns(), Damaged(j4, [](Bytes& r) { r[r.size() - 3] = 0; }), false},
        {"empty row", 4, MixedColumns(), {}, true},
        {"Jet 3 row shorter than its mask", 3, MixedColumns(), {40, 1}, false},
        {"Jet 4 row shorter than its mask", 4, MixedColumns(), {40, 0, 1}, false},
    };
    for (const auto& c : cases) {
        CTableDesc table = MakeTable(c.columns);
        EXPECT_EQ(c.version == 3 ? RowFitsTableDefJ3(table, c.row) : RowFitsTableDefJ4(table, c.row), c.fits) << c.what;
    }
}

// CountVarColumns reads the variable count from the row's own bytes; a null or empty value still
// counts.
TEST(RowDecoder, CountVarColumns) {
    struct Case {
        const char* what;
        int version;
        Bytes row;
        bool ok;
        unsigned count;
    };
    const std::string a300(300, 'a');
    const Bytes j4 = BuildJ4Row({5, Le32(1), {Utf16(u"a"), Utf16(u"bb"), {}}, {true, true, true, true, true}});
    const Case cases[] = {
        {"Jet 3 three variable columns", 3, BuildJ3Row({5, Le32(1), {Ascii("a"), Ascii("bb"), {}}, {true}}), true, 3},
        {"Jet 3 with a jump table", 3, BuildJ3Row({2, {}, {Ascii(a300), Ascii("z")}, {true, true}}), true, 2},
        {"Jet 3 fixed only", 3, BuildJ3Row({2, Le32(1), {}, {true, true}}), true, 0},
        {"Jet 3 only a count and mask", 3, {8, 0xFF}, true, 0},
        {"Jet 3 empty", 3, {}, false, 0},
        {"Jet 3 shorter than its mask", 3, {16, 0xFF}, false, 0},
        {"Jet 4 three variable columns", 4, j4, true, 3},
        {"Jet 4 fixed only", 4, BuildJ4Row({1, Le32(0x01020304), {}, {true}}), true, 0},
        {"Jet 4 count that does not add up", 4, Damaged(j4, [](Bytes& r) { r[r.size() - 3] = 2; }), false, 0},
        {"Jet 4 only the count", 4, {0, 0}, true, 0},
        {"Jet 4 one byte", 4, {1}, false, 0},
        {"Jet 4 shorter than its mask", 4, {16, 0, 1}, false, 0},
    };
    for (const auto& c : cases) {
        // Starts at 99 so a success that forgot to write the count would show.
        unsigned count = 99;
        const bool ok = c.version == 3 ? CountVarColumnsJ3(c.row, count) : CountVarColumnsJ4(c.row, count);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok) {
            EXPECT_EQ(count, c.count) << c.what;
        }
    }
}

// A definition built from rows numbers its columns 0, 1, ...; those numbers'
// null-mask bits belong to the lost definition's columns, so they must not
// hide the variable values the row holds.
TEST(RowDecoder, ColumnsBuiltFromRowsTakeTheirValuesWhateverTheNullMaskSays) {
    // Each version is run with m_fromRows set and cleared on the same row, so only that flag
    // changes the result.
    for (int v : {3, 4}) {
        SCOPED_TRACE(v);
        // Column 0 of the lost definition was null; the row's variable values
        // belong to columns 1 and 2 of that definition.
        const RowSpec shape{3, {}, {v == 3 ? Ascii("baz0") : Utf16(u"baz0"), v == 3 ? Ascii("q") : Utf16(u"q")},
                           {false, true, true}};
        // The row's mask has bit 0 clear, which belongs to the lost definition's column 0.
        const Bytes row = v == 3 ? BuildJ3Row(shape) : BuildJ4Row(shape);
        // With fromRows set, bit 0 is ignored and "baz0" comes through; cleared, the mask makes
        // column 0 null.
        for (int fromRows : {1, 0}) {
            CFieldDesc first = VarColumn(0, 10, 255, 0), second = VarColumn(1, 10, 255, 1);
            first.m_fromRows = second.m_fromRows = fromRows;
            CTableDesc table = MakeTable({first, second});
            CellRecorder cells;
            FakeReader reader(v, &cells.repairer);
            CaptureSink sink;
            ASSERT_TRUE(v == 3 ? TransferRowJ3(reader, table, row, &sink) : TransferRowJ4(reader, table, row, &sink));
            ASSERT_EQ(sink.stored.size(), 1u);
            // Read through the mask, the first value would be lost.
            EXPECT_EQ(sink.stored[0].values.at(0), fromRows ? Variant::FromText(u"baz0") : Variant());
            // Column 1's bit is set either way, so "q" reads the same in both runs.
            EXPECT_EQ(sink.stored[0].values.at(1), Variant::FromText(u"q"));
        }
    }
}
