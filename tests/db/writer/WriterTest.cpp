// Databases written by the engine layer, read back by mdbtools, mdb-reader
// and our own DatabaseReader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/DatabaseReader.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using jm::Variant;
using jmtest::ValueKind;

// A column as the tests describe it; precision and scale matter only for decimal fields and
// default to 18 and 0.
struct Field {
    std::u16string name;
    short type;
    long size;
    long attributes = 0;
    short precision = 18, scale = 0;  // decimal fields
};

// Version 3 selects the Jet 3 format; any other value selects Jet 4.
int VersionOption(int version) { return version == 3 ? jm::dbVersion30 : jm::dbVersion40; }

std::u16string U(const std::string& s) { return jm::FromUtf8(s); }

// Creates a table with the fields and stores the rows; returns refusals per row.
void WriteTable(jm::CDaoDatabase& db, const std::u16string& name, const std::vector<Field>& fields,
                const std::vector<std::vector<Variant>>& rows) {
    // Creates the table, appends it, then adds each row through a recordset.
    jm::CDaoTableDef def(&db);
    def.Create(name);
    for (const auto& f : fields) {
        jm::CDaoFieldInfo info;
        info.m_strName = f.name;
        info.m_nType = f.type;
        info.m_lSize = f.size;
        info.m_lAttributes = f.attributes;
        info.m_nPrecision = f.precision;
        info.m_nScale = f.scale;
        // Text and memo fields allow zero-length values, so an empty string such as the third
        // row's u"" is stored rather than refused.
        info.m_bAllowZeroLength = f.type == jm::dbText || f.type == jm::dbMemo;
        // A GUID field carrying dbSystemField gets GenGUID() as its default value.
        if (f.type == jm::dbGUID && (f.attributes & jm::dbSystemField)) info.m_strDefaultValue = u"GenGUID()";
        def.CreateField(info);
    }
    def.Append();
    jm::CDaoRecordset rs(&db);
    rs.Open(&def);
    // An ASSERT in a void function returns from it, so no rows are written when the recordset
    // cannot be updated.
    ASSERT_TRUE(rs.CanUpdate());
    for (const auto& row : rows) {
        rs.AddNew();
        // Values are set by position; a row shorter than the field list leaves the later fields
        // unset.
        for (std::size_t i = 0; i < row.size(); ++i) rs.SetFieldValue(static_cast<int>(i), row[i]);
        rs.Update();
    }
    rs.Close();
    def.Close();
}

// Column names in field order, parallel to Kinds.
std::vector<std::string> Names(const std::vector<Field>& fields) {
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(jm::ToUtf8(f.name));
    return names;
}
std::vector<ValueKind> Kinds(const std::vector<Field>& fields) {
    std::vector<ValueKind> kinds;
    for (const auto& f : fields) kinds.push_back(jmtest::KindOfJetType(f.type));
    return kinds;
}

// mdbtools cannot show some values: binary (not OLE) data after a zero byte,
// characters outside the basic multilingual plane, and values beyond its
// 200000-byte buffer. Such columns are left out of the mdbtools comparison.
bool MdbToolsCanShow(const jmtest::Cell& cell, ValueKind kind, int jetType) {
    // A null cell is always shown.
    if (!cell) return true;
    // Kept below the 200000-byte buffer named above, measured on the cell's text.
    if (cell->size() > 190000) return false;
    // Binary cells are hex text, so a zero byte is a "00" pair at an even offset: "10ff00" fails
    // at offset 4. Stepping by two keeps "a00b" (bytes a0 and 0b) from matching.
    if (jetType == jm::dbBinary)
        for (std::size_t i = 0; i + 1 < cell->size(); i += 2)
            if ((*cell)[i] == '0' && (*cell)[i + 1] == '0') return false;
    // A UTF-8 lead byte of 0xF0 or more starts a four-byte sequence, that is, a character beyond
    // the basic multilingual plane.
    if (kind == ValueKind::Text)
        for (unsigned char c : *cell)
            if (c >= 0xF0) return false;
    return true;
}

// Column c is masked when any expected row has a value mdbtools cannot show. The column of that
// name then gets a placeholder in every row of both tables, so DiffRows passes over it. fields is
// indexed by the expected table's column position.
void MaskForMdbTools(jmtest::TextTable& expected, jmtest::TextTable& actual, const std::vector<Field>& fields) {
    for (std::size_t c = 0; c < expected.columns.size() && c < fields.size(); ++c) {
        bool shown = true;
        for (const auto& row : expected.rows) shown = shown && MdbToolsCanShow(row[c], expected.kinds[c], fields[c].type);
        if (shown) continue;
        // Columns are matched by name because the exported table's column order is not assumed to
        // match.
        for (auto* t : {&expected, &actual}) {
            for (std::size_t k = 0; k < t->columns.size(); ++k) {
                if (t->columns[k] != expected.columns[c]) continue;
                for (auto& row : t->rows) row[k] = "<not shown by mdbtools>";
            }
        }
    }
}

// Every reader available reads exactly these rows back.
void ExpectReadBack(const fs::path& file, const std::string& table, const std::vector<Field>& fields,
                    const std::vector<std::vector<Variant>>& rows) {
    auto expected = jmtest::TableFromValues(table, Names(fields), Kinds(fields), rows);
    if (jmtest::HaveMdbTools()) {
        auto exported = jmtest::MdbToolsExport(file, table);
        ASSERT_TRUE(exported) << "mdb-export failed on " << table;
        // The masking goes to a copy, so mdb-reader and our reader still compare every value.
        auto shown = expected;
        auto actual = jmtest::Normalised(*exported);
        MaskForMdbTools(shown, actual, fields);
        EXPECT_EQ(jmtest::DiffRows(shown, actual), "") << "mdb-export, " << table;
    }
    if (jmtest::HaveMdbReader()) {
        auto read = jmtest::MdbReaderRead(file, table);
        ASSERT_TRUE(read) << "mdb-reader failed on " << table;
        ASSERT_EQ(read->tables.size(), 1u);
        EXPECT_EQ(jmtest::DiffRows(expected, jmtest::Normalised(read->tables[0])), "") << "mdb-reader, " << table;
    }
    // Our reader always runs; the two independent readers are checked only when installed.
    jm::DatabaseReader ours(file.u16string());
    auto set = ours.ReadTable(U(table));
    EXPECT_EQ(jmtest::DiffRows(expected, jmtest::TableFromValues(table, Names(fields), Kinds(fields), set.rows)), "")
        << "DatabaseReader, " << table;
}

// Deterministic bytes: seed 1 gives 7 and 138 for i = 0 and 1. The i >> 8 term shifts each
// 256-byte block, so i = 256 gives 8 instead of repeating 7.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

// Cycles through 26 characters from base: TextOf(28, u'a') is "abc…zab".
std::u16string TextOf(std::size_t n, char16_t base) {
    std::u16string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(base + (i % 26)));
    return s;
}

class WriterByVersion : public ::testing::TestWithParam<int> {};

TEST_P(WriterByVersion, EveryColumnTypeWithEdgeValuesAndNulls) {
    const int version = GetParam();
    jmtest::TempDir dir;
    const fs::path file = dir / "types.mdb";
    // Fourteen fields, one of each type; Id is an auto-increment field but is still given explicit
    // values.
    const std::vector<Field> fields = {
        {u"Id", jm::dbLong, 4, jm::dbAutoIncrField}, {u"Flag", jm::dbBoolean, 1}, {u"Small", jm::dbByte, 1},
        {u"Int", jm::dbInteger, 2},   {u"Long", jm::dbLong, 4},     {u"Money", jm::dbCurrency, 8},
        {u"Single", jm::dbSingle, 4}, {u"Double", jm::dbDouble, 8}, {u"When", jm::dbDate, 8},
        {u"Bin", jm::dbBinary, 255},  {u"Txt", jm::dbText, 255},    {u"Ole", jm::dbLongBinary, 0},
        {u"Memo", jm::dbMemo, 0},     {u"Guid", jm::dbGUID, 16},
    };
    // Jet 4 gets Greek, CJK and a character outside the basic multilingual plane; Jet 3 gets only
    // Latin characters.
    std::u16string nonAscii = version == 4 ? u"Grüße Ωμέγα 日本 \U0001F600" : u"Grüße café";
    // Row 1 holds minimum and signed edge values, row 2 the maxima and the longest fixed-limit
    // values, row 3 nulls plus an empty text, and row 4 null everywhere it can be.
    std::vector<std::vector<Variant>> rows = {
        {Variant::FromInt32(1), Variant::FromBool(true), Variant::FromByte(255), Variant::FromInt16(-32768),
         Variant::FromInt32(std::numeric_limits<std::int32_t>::min()), Variant::FromCurrency(-1234567890123),
         Variant::FromSingle(-3.5f), Variant::FromDouble(1.0e300), Variant::FromDate(-36522.25),
         Variant::FromBytes({0x00, 0xFF, 0x10}), Variant::FromText(nonAscii), Variant::FromBytes(Pattern(100, 1)),
         Variant::FromText(u"short memo"), Variant::FromText(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
        {Variant::FromInt32(2), Variant::FromBool(false), Variant::FromByte(0), Variant::FromInt16(32767),
         Variant::FromInt32(std::numeric_limits<std::int32_t>::max()), Variant::FromCurrency(9223372036854775807LL),
         Variant::FromSingle(3.4e38f), Variant::FromDouble(-2.2250738585072014e-308), Variant::FromDate(75000.999988),
         Variant::FromBytes(Pattern(255, 2)), Variant::FromText(TextOf(255, u'a')),
         Variant::FromBytes({}), Variant::FromText(TextOf(5000, u'A')),
         Variant::FromText(u"{00000000-0000-0000-0000-000000000001}")},
        {Variant::FromInt32(3), Variant::FromBool(false), Variant(), Variant(), Variant(), Variant(), Variant(),
         Variant(), Variant::FromDate(0.75), Variant(), Variant::FromText(u""), Variant(), Variant(), Variant()},
        // Null in every nullable type (a Jet Boolean is never null).
        {Variant::FromInt32(4), Variant::FromBool(false), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(),
         Variant(), Variant(), Variant(), Variant(), Variant()},
    };
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(version));
        WriteTable(db, u"AllTypes", fields, rows);
        db.Close();
    }
    ASSERT_TRUE(fs::exists(file));
    // Jet 3 pages are 2048 bytes, Jet 4 pages 4096.
    const std::size_t ps = version == 3 ? 2048 : 4096;
    EXPECT_EQ(fs::file_size(file) % ps, 0u);
    // Global usage map of a small file: every page in use, the rest of the
    // bitmap free.
    const auto bytes = jmtest::ReadFileBytes(file);
    const std::size_t pages = bytes.size() / ps;
    // Page 1 holds the global usage map; its row starts at page 1 plus the 16-bit little-endian
    // offset read at version-dependent bytes 10–11 or 14–15.
    const std::size_t row = ps + (bytes[ps + (version == 3 ? 10 : 14)] | (bytes[ps + (version == 3 ? 11 : 15)] << 8));
    // The map's first byte must be 0x00, the form whose bitmap the lambda below reads.
    ASSERT_EQ(bytes[row], 0x00);
    // The bitmap starts 5 bytes into the row, one bit per page: page 10 is bit 2 of the row's byte
    // 6.
    auto freeBit = [&](std::size_t page) { return (bytes[row + 5 + page / 8] >> (page % 8)) & 1; };
    for (std::size_t p = 0; p < pages; ++p) EXPECT_EQ(freeBit(p), 0) << "page " << p;
    // The first page past the end of the file must still be marked free, so the map covers no more
    // pages than were written.
    EXPECT_EQ(freeBit(pages), 1);
    ExpectReadBack(file, "AllTypes", fields, rows);
}

TEST_P(WriterByVersion, LongValuesOfEverySizeAsAccessStoresThem) {
    const int version = GetParam();
    jmtest::TempDir dir;
    const fs::path file = dir / "long.mdb";
    // Two long-value columns beside a numeric key.
    const std::vector<Field> fields = {{u"N", jm::dbLong, 4}, {u"Ole", jm::dbLongBinary, 0}, {u"Memo", jm::dbMemo, 0}};
    std::vector<std::vector<Variant>> rows;
    int n = 0;
    // Sizes run from empty through a few bytes to 1 MiB, so short and very long values are stored
    // alike.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{33}, std::size_t{100}, std::size_t{5000},
                             std::size_t{100000}, std::size_t{1u << 20}}) {
        // Memo text compresses in Jet 4 when it is Latin-1; a second row keeps it UTF-16.
        rows.push_back({Variant::FromInt32(++n), Variant::FromBytes(Pattern(size, static_cast<unsigned>(n))),
                        Variant::FromText(TextOf(size, u'a'))});
        // Jet 4 also gets Cyrillic memo text of each size with a null OLE value, giving 14 rows
        // against Jet 3's 7.
        if (version == 4)
            rows.push_back({Variant::FromInt32(++n), Variant(), Variant::FromText(TextOf(size, u'\u0410'))});
    }
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(version));
        WriteTable(db, u"Blobs", fields, rows);
        db.Close();
    }
    // mdb-export's text form of 1 MB values is long; compare through mdb-reader and our reader.
    auto expected = jmtest::TableFromValues("Blobs", Names(fields), Kinds(fields), rows);
    if (jmtest::HaveMdbReader()) {
        auto read = jmtest::MdbReaderRead(file, "Blobs");
        ASSERT_TRUE(read);
        ASSERT_EQ(read->tables.size(), 1u);
        EXPECT_EQ(jmtest::DiffRows(expected, jmtest::Normalised(read->tables[0]), 2), "");
    }
    if (jmtest::HaveMdbTools()) {
        auto exported = jmtest::MdbToolsExport(file, "Blobs");
        ASSERT_TRUE(exported);
        auto shown = expected;
        auto actual = jmtest::Normalised(*exported);
        MaskForMdbTools(shown, actual, fields);
        EXPECT_EQ(jmtest::DiffRows(shown, actual, 2), "");
    }
    jm::DatabaseReader ours(file.u16string());
    EXPECT_EQ(jmtest::DiffRows(expected, jmtest::TableFromValues("Blobs", Names(fields), Kinds(fields),
                                                                  ours.ReadTable(u"Blobs").rows), 2),
              "");
}

TEST_P(WriterByVersion, WideRowsAndDefinitionsSpanningSeveralPages) {
    // Jet 3 keeps one byte per variable offset plus a jump table; rows of
    // every length up to a full page put the boundaries in different places.
    const int version = GetParam();
    jmtest::TempDir dir;
    const fs::path file = dir / "wide.mdb";
    std::vector<Field> fields;
    // Forty 255-character text columns and a trailing long integer make wide rows.
    for (int i = 0; i < 40; ++i) fields.push_back({u"C" + U(std::to_string(i)), jm::dbText, 255});
    fields.push_back({u"N", jm::dbLong, 4});
    std::vector<std::vector<Variant>> rows;
    for (int len : {1, 5, 6, 7, 10, 13, 25, 40, 48}) {
        std::vector<Variant> row;
        for (int i = 0; i < 40; ++i)
            row.push_back(i % 7 == 3 ? Variant() : Variant::FromText(TextOf(static_cast<std::size_t>(len + i % 3), u'a')));
        row.push_back(Variant::FromInt32(len));
        rows.push_back(std::move(row));
    }
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(version));
        WriteTable(db, u"Wide", fields, rows);
        db.Close();
    }
    // 250 columns: the definition spans several pages.
    std::vector<Field> many;
    // Even columns are long integers and odd columns 20-character text, alternating over 250
    // columns.
    for (int i = 0; i < 250; ++i)
        many.push_back({u"Column" + U(std::to_string(i)), i % 2 ? jm::dbText : jm::dbLong, 20});
    std::vector<std::vector<Variant>> manyRows(2);
    for (int i = 0; i < 250; ++i) {
        // Row 0 fills every column: even ones with i, odd ones with the text of i.
        manyRows[0].push_back(i % 2 ? Variant::FromText(U(std::to_string(i))) : Variant::FromInt32(i));
        // Row 1 is null except at multiples of 5: even columns there get -i (0 for column 0), and
        // odd ones such as 15 get "x" on the next line.
        manyRows[1].push_back(i % 5 ? Variant() : Variant::FromInt32(-i));
        if (i % 2 && !(i % 5)) manyRows[1].back() = Variant::FromText(u"x");
    }
    const fs::path file2 = dir / "many.mdb";
    {
        jm::CDaoDatabase db;
        db.Create(file2.u16string(), jm::dbLangGeneral, VersionOption(version));
        WriteTable(db, u"Many", many, manyRows);
        db.Close();
    }
    // Both files are written before either is read back.
    ExpectReadBack(file, "Wide", fields, rows);
    ExpectReadBack(file2, "Many", many, manyRows);
}

TEST(WriterValues, ConvertedToTheFieldTypeByTheUsualRules) {
    struct Case {
        short type;
        long size;
        Variant given, stored;
    };
    // Each case gives a value of another type and the value the field stores after conversion.
    // Currency is scaled by 10000, so -7 becomes -70000 and 1.23456 becomes 12345.6, rounded to
    // 12346. Halves go to even, so 2.5 gives 2 and 3.5 gives 4.
    const std::vector<Case> cases = {
        {jm::dbLong, 4, Variant::FromText(u" 123 "), Variant::FromInt32(123)},
        {jm::dbInteger, 2, Variant::FromDouble(2.5), Variant::FromInt16(2)},  // half to even
        {jm::dbInteger, 2, Variant::FromDouble(3.5), Variant::FromInt16(4)},
        {jm::dbByte, 1, Variant::FromInt16(200), Variant::FromByte(200)},
        {jm::dbBoolean, 1, Variant::FromText(u"True"), Variant::FromBool(true)},
        {jm::dbBoolean, 1, Variant::FromInt32(0), Variant::FromBool(false)},
        {jm::dbCurrency, 8, Variant::FromInt32(-7), Variant::FromCurrency(-70000)},
        {jm::dbCurrency, 8, Variant::FromDouble(1.23456), Variant::FromCurrency(12346)},
        {jm::dbDouble, 8, Variant::FromCurrency(15000), Variant::FromDouble(1.5)},
        {jm::dbDate, 8, Variant::FromDouble(36526.5), Variant::FromDate(36526.5)},
        {jm::dbText, 10, Variant::FromInt32(42), Variant::FromText(u"42")},
        {jm::dbMemo, 0, Variant::FromBool(true), Variant::FromText(u"True")},
    };
    // Each version uses its own directory and file.
    for (int version : {3, 4}) {
        jmtest::TempDir dir;
        const fs::path file = dir / "conv.mdb";
        std::vector<Field> fields;
        std::vector<Variant> given, stored;
        // One field per case, filled in a single row.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            fields.push_back({u"F" + U(std::to_string(i)), cases[i].type, cases[i].size});
            given.push_back(cases[i].given);
            stored.push_back(cases[i].stored);
        }
        {
            jm::CDaoDatabase db;
            db.Create(file.u16string(), jm::dbLangGeneral, VersionOption(version));
            WriteTable(db, u"Conv", fields, {given});
            db.Close();
        }
        auto rows = jm::DatabaseReader(file.u16string()).ReadTable(u"Conv").rows;
        ASSERT_EQ(rows.size(), 1u);
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(rows[0][i], stored[i]) << "Jet " << version << ", case " << i << ": "
                                             << jm::ToUtf8(jm::VariantToText(rows[0][i]));
    }
}

TEST(Jet3Text, StoredInTheCodePageOfTheLocale) {
    // A Cyrillic code page: the header names it and the text is stored in it;
    // characters it lacks become '?'.
    jmtest::TempDir dir;
    const fs::path file = dir / "cp1251.mdb";
    const std::vector<Field> fields = {{u"T", jm::dbText, 50}, {u"M", jm::dbMemo, 0}};
    {
        jm::CDaoDatabase db;
        // The connect string selects code page 1251 in a Jet 3 file.
        db.Create(file.u16string(), u";LANGID=0x0419;CP=1251;COUNTRY=0", jm::dbVersion30);
        WriteTable(db, u"Cyrillic", fields,
                   {{Variant::FromText(u"Привет, мир"), Variant::FromText(u"Длинный текст " + TextOf(100, u'а'))},
                    {Variant::FromText(u"ÿ€ Ω"), Variant()}});
        db.Close();
    }
    const auto bytes = jmtest::ReadFileBytes(file);
    const std::vector<unsigned char> cp1251 = {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2};  // "Привет"
    // Finding the code-page bytes in the raw file shows the text is stored in that code page
    // rather than as UTF-16.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), cp1251.begin(), cp1251.end()), bytes.end());
    jm::DatabaseReader ours(file.u16string());
    auto rows = ours.ReadTable(u"Cyrillic").rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], Variant::FromText(u"Привет, мир"));
    EXPECT_EQ(rows[0][1], Variant::FromText(u"Длинный текст " + TextOf(100, u'а')));
    EXPECT_EQ(rows[1][0], Variant::FromText(u"?€ ?"));
}

TEST(Jet4Text, CompressedWhereAccessCompressesIt) {
    // Latin-1 text of more than two characters is stored as FF FE + one byte
    // per character; other text, one- and two-character values and memo
    // values on long-value pages stay UTF-16.
    jmtest::TempDir dir;
    const fs::path file = dir / "packed.mdb";
    const std::vector<Field> fields = {{u"T", jm::dbText, 100}, {u"M", jm::dbMemo, 0}};
    const std::u16string longMemo = u"memo stored on a long-value page " + TextOf(60, u'a');
    const std::vector<std::vector<Variant>> rows = {
        {Variant::FromText(u"Hello, Zürich"), Variant::FromText(u"short inline memo")},
        {Variant::FromText(u"Ωμέγα text"), Variant::FromText(longMemo)},
        {Variant::FromText(u"ab"), Variant()},
    };
    {
        jm::CDaoDatabase db;
        // Default arguments are used; the checks below expect the Jet 4 compressed form.
        db.Create(file.u16string());
        WriteTable(db, u"Packed", fields, rows);
        db.Close();
    }
    const auto bytes = jmtest::ReadFileBytes(file);
    auto contains = [&](const std::vector<unsigned char>& needle) {
        return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
    };
    // The FF FE marker followed by the low byte of each character; this matches the stored form
    // only for characters up to 0xFF.
    auto packed = [](const std::u16string& s) {
        std::vector<unsigned char> b{0xFF, 0xFE};
        for (char16_t c : s) b.push_back(static_cast<unsigned char>(c));
        return b;
    };
    // UTF-16 little-endian bytes, the form stored when text is not compressed.
    auto wide = [](const std::u16string& s) {
        std::vector<unsigned char> b;
        for (char16_t c : s) {
            b.push_back(static_cast<unsigned char>(c & 0xFF));
            b.push_back(static_cast<unsigned char>(c >> 8));
        }
        return b;
    };
    EXPECT_TRUE(contains(packed(u"Hello, Zürich")));
    EXPECT_TRUE(contains(packed(u"short inline memo")));
    // Greek is outside Latin-1, so it stays wide.
    EXPECT_TRUE(contains(wide(u"Ωμέγα text")));
    EXPECT_TRUE(contains(wide(longMemo)));
    // Two characters are too short to compress.
    EXPECT_TRUE(contains(wide(u"ab")));
    ExpectReadBack(file, "Packed", fields, rows);
}

TEST(Jet4Decimal, StoredWithPrecisionAndScaleAndReadBackExactly) {
    jmtest::TempDir dir;
    const fs::path file = dir / "decimal.mdb";
    // Builds a decimal variant from its text form.
    auto dec = [](const char16_t* text) { return Variant::FromDecimal(*jm::DecimalFromText(text)); };
    // Three decimal columns: (10, 4), (28, 0) and (5, 5); the last arguments are precision and
    // scale.
    const std::vector<Field> fields = {{u"Id", jm::dbLong, 4},
                                       {u"Money", jm::dbDecimal, 17, 0, 10, 4},
                                       {u"Whole", jm::dbDecimal, 17, 0, 28, 0},
                                       {u"Tiny", jm::dbDecimal, 17, 0, 5, 5}};
    // Values include 28 nines at both signs, 2^32 and 2^64, so the mantissa needs more than one
    // and then more than two 32-bit words.
    const std::vector<std::vector<Variant>> rows = {
        {Variant::FromInt32(1), dec(u"123456.7891"), dec(u"9999999999999999999999999999"), dec(u"0.00001")},
        {Variant::FromInt32(2), dec(u"-0.0001"), dec(u"-9999999999999999999999999999"), dec(u"-0.99999")},
        {Variant::FromInt32(3), dec(u"0"), dec(u"4294967296"), Variant()},
        {Variant::FromInt32(4), Variant(), dec(u"18446744073709551616"), dec(u"0.5")},
    };
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, jm::dbVersion40);
        WriteTable(db, u"Decimals", fields, rows);
        // Values are brought to the field's scale; too many digits are refused.
        jm::CDaoRecordset rs(&db);
        rs.OpenTable(u"Decimals");
        rs.AddNew();
        rs.SetFieldValue(0, Variant::FromInt32(5));
        // Currency -12345 is -1.2345, exactly four places; "42.5" in the scale-0 field becomes 43,
        // and 0.25 fits scale 5.
        rs.SetFieldValue(1, Variant::FromCurrency(-12345));
        rs.SetFieldValue(2, Variant::FromText(u"42.5"));
        rs.SetFieldValue(3, Variant::FromDouble(0.25));
        rs.Update();
        rs.AddNew();
        // At scale 4, 1000000 needs 7 + 4 = 11 digits, more than the precision of 10.
        EXPECT_THROW(rs.SetFieldValue(1, dec(u"1000000")), jm::CDaoException);  // 11 digits in a (10, 4) field
        rs.Close();
        db.Close();
    }
    auto expected = rows;
    expected.push_back({Variant::FromInt32(5), dec(u"-1.2345"), dec(u"43"), dec(u"0.25")});
    ExpectReadBack(file, "Decimals", fields, expected);
    // The definition carries precision and scale where readers look for them.
    if (jmtest::HaveMdbTools()) {
        // mdb-schema's access output must show each column's numeric precision and scale.
        const auto schema = jmtest::RunCommand("mdb-schema " + jmtest::ShellQuote(file.string()) + " access");
        ASSERT_EQ(schema.exitCode, 0);
        for (const char* column : {"[Money]\t\t\tNumeric (10, 4)", "[Whole]\t\t\tNumeric (28, 0)",
                                   "[Tiny]\t\t\tNumeric (5, 5)"})
            EXPECT_NE(schema.out.find(column), std::string::npos) << column << " in\n" << schema.out;
    }
}

// Calculated fields of an .accdb: the definition says calculated (a
// variable column with extra flags 0xC0), the table's properties keep the
// expression and result type, each stored result is wrapped as Access wraps
// it, and the results read back in their own types.
TEST(AceCalculatedField, KeepsExpressionAndWrapsEachResult) {
    jmtest::TempDir dir;
    const fs::path file = dir / "calc.accdb";
    struct Calc {
        const char16_t* name;
        short type;
        long size;
        const char16_t* expression;
        short resultType;
    };
    // Each calculated field has a result type; for Big (an Integer field with Boolean result) and
    // Monthly (a Double field with Currency result), the field type and the result type differ.
    const Calc calcs[] = {{u"Label", jm::dbText, 30, u"[Name] & \"!\"", jm::dbText},
                          {u"Twice", jm::dbLong, 4, u"[Id]*2", jm::dbLong},
                          {u"Big", jm::dbInteger, 2, u"[Id]>1", jm::dbBoolean},
                          {u"Monthly", jm::dbDouble, 8, u"[Pay]/12", jm::dbCurrency},
                          {u"Ratio", jm::dbDecimal, 17, u"[Pay]/7", jm::dbDecimal}};
    const auto ratio = *jm::DecimalFromText(u"-1234.5678901234");
    // Columns 3 to 7 carry the calculated results, written as given and expected back unchanged.
    // The currency values are scaled by 10000, so Pay 120000 is 12 and Monthly 10000 is 1.
    const std::vector<std::vector<Variant>> rows = {
        {Variant::FromInt32(1), Variant::FromText(u"Ann"), Variant::FromCurrency(120000), Variant::FromText(u"Ann!"),
         Variant::FromInt32(2), Variant::FromBool(false), Variant::FromCurrency(10000), Variant::FromDecimal(ratio)},
        {Variant::FromInt32(2), Variant::FromText(u"\u0416o"), Variant(), Variant::FromText(u"\u0416o!"),
         Variant::FromInt32(4), Variant::FromBool(true), Variant(), Variant()},
    };
    {
        jm::CDaoDatabase db;
        // The 140 version option makes an .accdb.
        db.Create(file.u16string(), jm::dbLangGeneral, jm::dbVersion140);
        jm::CDaoTableDef def(&db);
        def.Create(u"People");
        auto field = [&](const char16_t* name, short type, long size) {
            jm::CDaoFieldInfo info;
            info.m_strName = name;
            info.m_nType = type;
            info.m_lSize = size;
            return info;
        };
        def.CreateField(field(u"Id", jm::dbLong, 4));
        def.CreateField(field(u"Name", jm::dbText, 20));
        def.CreateField(field(u"Pay", jm::dbCurrency, 8));
        for (const Calc& c : calcs) {
            jm::CDaoFieldInfo info = field(c.name, c.type, c.size);
            info.m_strExpression = c.expression;
            info.m_nResultType = c.resultType;
            info.m_nPrecision = 0;  // as Access writes a calculated decimal
            def.CreateField(info);
        }
        def.Append();
        jm::CDaoRecordset rs(&db);
        rs.Open(&def);
        for (const auto& row : rows) {
            rs.AddNew();
            for (std::size_t i = 0; i < row.size(); ++i) rs.SetFieldValue(static_cast<int>(i), row[i]);
            rs.Update();
        }
        rs.Close();
        db.Close();
    }
    jm::DatabaseReader reader(file.u16string());
    const jm::CTableDesc table = reader.TableDef(u"People");
    // Columns 3 to 7 must be marked calculated and stored as variable-length columns.
    ASSERT_EQ(table.m_columns.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(table.m_columns[i]->m_calculated, i >= 3 ? 1 : 0) << i;
        if (i >= 3) {
            EXPECT_EQ(table.m_columns[i]->m_fixed, 0) << i;
        }
    }
    EXPECT_EQ(table.m_columns[3]->m_length, 30);  // characters, the wrap not counted
    const jm::RowSet read = reader.ReadTable(u"People");
    ASSERT_EQ(read.rows.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(read.rows[r][c], rows[r][c]) << "row " << r << " column " << c;

    // The reader checks above have already run when mdbtools is missing.
    if (!jmtest::HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    const auto properties = jmtest::RunCommand("mdb-prop " + jmtest::ShellQuote(file.string()) + " People");
    ASSERT_EQ(properties.exitCode, 0);
    for (const Calc& c : calcs) {
        // The search for the expression and the result type starts at the field's own name.
        const std::string block = properties.out.substr(properties.out.find("name: " + jm::ToUtf8(c.name)));
        EXPECT_NE(block.find("Expression: " + jm::ToUtf8(c.expression)), std::string::npos) << block;
        EXPECT_NE(block.find("ResultType: " + std::to_string(c.resultType)), std::string::npos) << block;
    }
    // mdbtools shows the stored bytes, wrap included, as Access's own files
    // show them: a number column reads the wrap's zero head.
    const auto exported = jmtest::MdbToolsExport(file, "People");
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->columns.at(4), "Twice");
    // Every row reads "0" here, even though Twice holds 2 and 4.
    for (const auto& row : exported->rows) EXPECT_EQ(row.at(4).value_or("<null>"), "0");
}

INSTANTIATE_TEST_SUITE_P(Jet, WriterByVersion, ::testing::Values(3, 4),
                         [](const auto& info) { return "Jet" + std::to_string(info.param); });

}  // namespace

namespace {

// An attachment's FileData as Access stores it uncompressed: flag 0, the
// length of what follows, then a header (its length, 1, the extension's
// characters with the terminating zero, the extension) and the file.
std::vector<std::uint8_t> EncodeAttachment(const std::u16string& extension, const std::string& data) {
    // Builds the header and the file bytes first, because their total length is written ahead of
    // them.
    std::vector<std::uint8_t> content;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) content.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Header length is 12 bytes plus the UTF-16 extension with its terminator: for "pdf", 12 + 2·4
    // = 20.
    put32(static_cast<std::uint32_t>(12 + 2 * (extension.size() + 1)));
    put32(1);
    // The count includes the terminating zero, so "pdf" gives 4.
    put32(static_cast<std::uint32_t>(extension.size() + 1));
    for (char16_t c : extension + u'\0') {
        content.push_back(static_cast<std::uint8_t>(c));
        content.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    content.insert(content.end(), data.begin(), data.end());
    const auto length = static_cast<std::uint32_t>(content.size());
    // Four zero bytes hold the uncompressed flag, then come the content length and the content.
    std::vector<std::uint8_t> stored{0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) stored.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    std::copy(content.begin(), content.end(), std::back_inserter(stored));
    return stored;
}

// Two lowercase hex digits per byte: "\x89P" gives "8950".
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
    }
    return out;
}

}  // namespace

// Complex fields of an .accdb: the row holds a key, the values live in the
// field's hidden flat table, tied to the field by MSysComplexColumns and to
// the template tables Access makes. mdb-reader resolves the attachments
// through exactly these links; multi-value values are read from the flat
// table (mdb-reader decodes every complex column as attachments).
TEST(AceComplexFields, AttachmentMultiValueAndVersionHistoryReadBackThroughTheirFlatTables) {
    jmtest::TempDir dir;
    const fs::path file = dir / "complex.accdb";
    // photo is built with an explicit length of 10, so its two trailing zero bytes are kept; a
    // plain literal would end the string at the first zero.
    const std::string report = "%PDF-1.4 \x01\x02 report", photo = std::string("\x89PNG\r\n\x1a\n\0\0", 10);
    // Access's names for a version history and its date; the flat table's
    // name, "f_" + 32 digits + "_" + the field, is cut to 64 characters.
    const std::u16string history = u"VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880";
    const std::string modified = "Modified_F9B5E312-4155-4c59-9AAE-391C1B295827";
    std::u16string filesTable, tagsTable, historyTable;
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, jm::dbVersion140);
        jm::CDaoTableDef def(&db);
        def.Create(u"Items");
        jm::CDaoFieldInfo id, files, tags, versions, notes;
        id.m_strName = u"Id";
        id.m_nType = jm::dbLong;
        files.m_strName = u"Files";
        files.m_nType = jm::dbAttachment;
        tags.m_strName = u"Tags";
        tags.m_nType = jm::dbComplexText;
        tags.m_lSize = 50;
        versions.m_strName = history;
        versions.m_nType = jm::dbVersionHistory;
        notes.m_strName = u"Notes";
        notes.m_nType = jm::dbMemo;
        // An append-only memo, which a version history needs; Lone below shows a table without one
        // is refused.
        notes.m_bAppendOnly = true;
        def.CreateField(id);
        def.CreateField(files);
        def.CreateField(tags);
        def.CreateField(versions);
        def.CreateField(notes);
        // One version history per table, and only a memo is append-only.
        jm::CDaoFieldInfo second = versions, text = notes;
        second.m_strName = u"Second";
        text.m_strName = u"Text";
        text.m_nType = jm::dbText;
        text.m_lSize = 20;
        // A second version history in the table and an append-only text field are both refused.
        EXPECT_THROW(def.CreateField(second), jm::CDaoException);
        EXPECT_THROW(def.CreateField(text), jm::CDaoException);
        jm::CDaoIndexInfo byTags;
        byTags.m_strName = u"ByTags";
        byTags.m_fields = {{u"Tags", false}};
        // No index may be made on a complex field.
        EXPECT_THROW(def.CreateIndex(byTags), jm::CDaoException);
        def.Append();
        // Asked with a lower-case name, the lookup is still expected to find the Files table.
        filesTable = db.GetComplexValueTableName(u"Items", u"files");
        tagsTable = db.GetComplexValueTableName(u"Items", u"Tags");
        historyTable = db.GetComplexValueTableName(u"Items", history);
        ASSERT_FALSE(filesTable.empty());
        ASSERT_FALSE(tagsTable.empty());
        ASSERT_EQ(historyTable.size(), 64u);
        EXPECT_TRUE(db.GetComplexValueTableName(u"Items", u"Id").empty());
        EXPECT_TRUE(db.GetComplexValueTableName(u"Items", u"Notes").empty());
        // The hidden flat tables are not listed among the table names.
        EXPECT_EQ(db.GetTableNames(), std::vector<std::u16string>{u"Items"});

        // A version history with no append-only memo to keep is refused.
        jm::CDaoTableDef lone(&db);
        lone.Create(u"Lone");
        lone.CreateField(versions);
        EXPECT_THROW(lone.Append(), jm::CDaoException);

        jm::CDaoRecordset rs(&db);
        rs.OpenTable(u"Items");
        // Rows 1 and 2 set their complex fields to their own key. The third row (Id 3) leaves them
        // unset, and the checks below expect 3 to be given out for it.
        for (int key : {1, 2, 0}) {  // the third row's key is given out as Access would
            rs.AddNew();
            rs.SetFieldValue(0, Variant::FromInt32(key == 0 ? 3 : key));
            if (key) rs.SetFieldValue(1, Variant::FromInt32(key));
            if (key) rs.SetFieldValue(2, Variant::FromInt32(key));
            if (key) rs.SetFieldValue(3, Variant::FromInt32(key));
            rs.SetFieldValue(4, Variant::FromText(u"latest " + jm::FromUtf8(std::to_string(key))));
            rs.Update();
        }
        rs.Close();
        // History rows tie to row keys 1 and 3 through the "_" column; key 1 gets two texts.
        rs.OpenTable(historyTable);
        for (const auto& [key, text, when] : std::vector<std::tuple<int, std::u16string, double>>{
                 {1, u"first draft", 40798.5}, {1, u"second draft", 40799.25}, {3, u"\u0416 old", 40800.0}}) {
            rs.AddNew();
            rs.SetFieldValue(u"_" + history, Variant::FromInt32(key));
            rs.SetFieldValue(u"Notes", Variant::FromText(text));
            rs.SetFieldValue(jm::FromUtf8(modified), Variant::FromDate(when));
            rs.Update();
        }
        rs.Close();
        // Key 1 gets two attachments and key 3 one, so the second row has none and reads as "[]"
        // in mdb-reader.
        rs.OpenTable(filesTable);
        for (const auto& [key, name, type, data] :
             std::vector<std::tuple<int, std::u16string, std::u16string, std::string>>{
                 {1, u"report.pdf", u"pdf", report}, {1, u"photo.png", u"png", photo}, {3, u"photo.png", u"png", photo}}) {
            rs.AddNew();
            rs.SetFieldValue(u"_Files", Variant::FromInt32(key));
            rs.SetFieldValue(u"FileName", Variant::FromText(name));
            rs.SetFieldValue(u"FileType", Variant::FromText(type));
            rs.SetFieldValue(u"FileData", Variant::FromBytes(EncodeAttachment(type, data)));
            rs.Update();
        }
        rs.Close();
        // Key 1 gets two tags and key 2 one.
        rs.OpenTable(tagsTable);
        for (const auto& [key, tag] : std::vector<std::pair<int, std::u16string>>{{1, u"red"}, {1, u"blue"}, {2, u"\u0416"}}) {
            rs.AddNew();
            rs.SetFieldValue(u"_Tags", Variant::FromInt32(key));
            rs.SetFieldValue(u"Value", Variant::FromText(tag));
            rs.Update();
        }
        rs.Close();
        def.Close();
        db.Close();
    }
    // Our reader: the row keys, one per row and shared by its complex fields.
    jm::DatabaseReader reader(file.u16string());
    const jm::RowSet items = reader.ReadTable(u"Items");
    ASSERT_EQ(items.rows.size(), 3u);
    // Columns 1 and 2 both hold the row's key, r + 1, including the 3 given out for the third row.
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(items.rows[r][1], Variant::FromInt32(static_cast<std::int32_t>(r + 1))) << r;
        EXPECT_EQ(items.rows[r][2], Variant::FromInt32(static_cast<std::int32_t>(r + 1))) << r;
    }
    // The attachment and version history columns share type code 18.
    EXPECT_EQ(reader.TableDef(u"Items").m_columns[1]->m_type, 18);
    EXPECT_EQ(reader.TableDef(u"Items").m_columns[3]->m_type, 18);
    // Each complex field has its own complex id.
    EXPECT_NE(reader.TableDef(u"Items").m_columns[1]->m_complexId, reader.TableDef(u"Items").m_columns[2]->m_complexId);
    EXPECT_EQ(items.rows[2][3], Variant::FromInt32(3));
    // The version history's flat table: the key, the memo under its own
    // name, the date, the number of each text; as Access lays it out.
    const jm::CTableDesc historyDef = reader.TableDef(historyTable);
    std::vector<std::u16string> historyColumns;
    for (const auto& c : historyDef.m_columns) historyColumns.push_back(c->m_name);
    // The flat table's column order: key, memo, date, then the Items_ column.
    EXPECT_EQ(historyColumns, (std::vector<std::u16string>{u"_" + history, u"Notes", jm::FromUtf8(modified),
                                                           u"Items_" + history}));
    EXPECT_EQ(historyDef.m_columns[1]->m_type, jm::dbMemo);
    EXPECT_EQ(historyDef.m_columns[2]->m_type, jm::dbDate);
    const jm::RowSet versions = reader.ReadTable(historyTable);
    ASSERT_EQ(versions.rows.size(), 3u);
    EXPECT_EQ(versions.rows[1][1], Variant::FromText(u"second draft"));
    EXPECT_EQ(versions.rows[2][0], Variant::FromInt32(3));
    // The third history row, tied to key 3, holds 3 in its last column.
    EXPECT_EQ(versions.rows[2][3], Variant::FromInt32(3));
    {
        // Access writes the tables it keeps for complex columns with a user
        // table's definition type; only their catalogue flags hide them.
        const jm::RowSet objects = reader.ReadTable(u"MSysObjects");
        // Returns the column's position, or the column count if there is none; the ASSERT_LT below
        // catches the missing case.
        const auto at = [&](std::u16string_view name) {
            return static_cast<std::size_t>(
                std::find(objects.columns.begin(), objects.columns.end(), name) - objects.columns.begin());
        };
        const std::size_t id = at(u"Id"), name = at(u"Name");
        ASSERT_LT(std::max(id, name), objects.columns.size());
        std::ifstream bytes(file, std::ios::binary);
        std::map<std::u16string, char> types;
        for (const auto& row : objects.rows) {
            if (row[name].kind() != Variant::Kind::Text) continue;
            const std::u16string& table = row[name].AsText();
            if (table != u"MSysObjects" && table != u"MSysComplexColumns" && table != u"MSysComplexType_Text" &&
                table != historyTable && table != filesTable && table != u"Items")
                continue;
            char type = 0;
            // The low 24 bits of the Id are taken as the definition page; the type character sits
            // 40 bytes into that 4096-byte page.
            bytes.seekg(static_cast<std::streamoff>(row[id].AsInt32() & 0xFFFFFF) * 4096 + 40);
            bytes.get(type);
            types[table] = type;
        }
        // Only MSysObjects carries 'S'; the complex tables carry the same 'N' as Items.
        EXPECT_EQ(types, (std::map<std::u16string, char>{{u"MSysObjects", 'S'},
                                                         {u"MSysComplexColumns", 'N'},
                                                         {u"MSysComplexType_Text", 'N'},
                                                         {historyTable, 'N'},
                                                         {filesTable, 'N'},
                                                         {u"Items", 'N'}}));
    }

    if (jmtest::HaveMdbTools()) {
        // Without system tables only Items is listed; with them, every complex table and exactly
        // one version history template appear.
        EXPECT_EQ(jmtest::MdbToolsTableNames(file), std::vector<std::string>{"Items"});
        const auto all = jmtest::MdbToolsTableNames(file, true);
        ASSERT_TRUE(all);
        for (const std::string& name :
             {std::string("MSysComplexColumns"), std::string("MSysComplexType_Attachment"),
              std::string("MSysComplexType_Text"), jm::ToUtf8(filesTable), jm::ToUtf8(tagsTable), jm::ToUtf8(historyTable)})
            EXPECT_NE(std::find(all->begin(), all->end(), name), all->end()) << name;
        EXPECT_EQ(std::count_if(all->begin(), all->end(),
                                [](const std::string& n) { return n.rfind("MSysComplexTypeVH_", 0) == 0; }),
                  1);
        // Every listed table, hidden ones included, must export.
        for (const std::string& name : *all) EXPECT_TRUE(jmtest::MdbToolsExport(file, name)) << "mdb-export " << name;
        const auto keys = jmtest::MdbToolsExport(file, "Items");
        ASSERT_TRUE(keys);
        ASSERT_EQ(keys->rows.size(), 3u);
        EXPECT_EQ(keys->rows[2][1], "3");
        // The third row's memo holds "latest 0", since its loop key was 0.
        EXPECT_EQ(keys->rows[2][4], "latest 0");
        const auto texts = jmtest::MdbToolsExport(file, jm::ToUtf8(historyTable));
        ASSERT_TRUE(texts);
        ASSERT_EQ(texts->rows.size(), 3u);
        EXPECT_EQ(texts->rows[0][1], "first draft");
        // "\xD0\x96" is the UTF-8 of Ж (U+0416).
        EXPECT_EQ(texts->rows[2][1], "\xD0\x96 old");
        // The memo is append-only, as Access marks it (and the table with it).
        const auto properties = jmtest::RunCommand("mdb-prop " + jmtest::ShellQuote(file.string()) + " Items");
        ASSERT_EQ(properties.exitCode, 0);
        const std::size_t notesAt = properties.out.find("name: Notes");
        ASSERT_NE(notesAt, std::string::npos) << properties.out;
        EXPECT_NE(properties.out.find("AppendOnly: yes", notesAt), std::string::npos) << properties.out;
        // The first and last "AppendOnly: yes" being at different places means at least two are
        // printed, one after Notes.
        EXPECT_NE(properties.out.find("AppendOnly: yes"), properties.out.rfind("AppendOnly: yes")) << properties.out;
    }
    if (!jmtest::HaveMdbReader()) GTEST_SKIP() << "mdb-reader missing";
    const auto read = jmtest::MdbReaderRead(file);
    ASSERT_TRUE(read) << "mdb-reader cannot read the file";
    ASSERT_EQ(read->tables.size(), 1u);
    const jmtest::TextTable& table = read->tables[0];
    // mdb-reader reports the text and history complex columns as not shown.
    EXPECT_EQ(read->complexNotShown.at("Items"), (std::vector<std::string>{"Tags", jm::ToUtf8(history)}));
    // Formats one attachment as mdb-reader prints it: name, type and the data as hex.
    auto file1 = [&](const char* name, const char* type, const std::string& data) {
        return std::string("{\"name\":\"") + name + "\",\"type\":\"" + type + "\",\"hex\":\"" + Hex(data) + "\"}";
    };
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0][1], "[" + file1("report.pdf", "pdf", report) + "," + file1("photo.png", "png", photo) + "]");
    EXPECT_EQ(table.rows[1][1], "[]");
    EXPECT_EQ(table.rows[2][1], "[" + file1("photo.png", "png", photo) + "]");
    const auto flat = jmtest::MdbReaderRead(file, jm::ToUtf8(tagsTable));
    ASSERT_TRUE(flat && flat->tables.size() == 1);
    std::vector<std::string> tags;
    const auto& columns = flat->tables[0].columns;
    const auto keyAt = std::find(columns.begin(), columns.end(), "_Tags") - columns.begin();
    const auto valueAt = std::find(columns.begin(), columns.end(), "Value") - columns.begin();
    ASSERT_LT(static_cast<std::size_t>(valueAt), columns.size());
    for (const auto& row : flat->tables[0].rows) tags.push_back(*row[keyAt] + ":" + *row[valueAt]);
    EXPECT_EQ(tags, (std::vector<std::string>{"1:red", "1:blue", "2:\xD0\x96"}));
    // The link names the template of the values, as Access's does.
    const auto links = jmtest::MdbReaderRead(file, "MSysComplexColumns");
    const auto objects = jmtest::MdbReaderRead(file, "MSysObjects");
    ASSERT_TRUE(links && objects);
    std::map<std::string, std::string> nameOfId;
    const auto& o = objects->tables[0];
    const auto idAt = std::find(o.columns.begin(), o.columns.end(), "Id") - o.columns.begin();
    const auto nameAt = std::find(o.columns.begin(), o.columns.end(), "Name") - o.columns.begin();
    for (const auto& row : o.rows) nameOfId[row[idAt].value_or("")] = row[nameAt].value_or("");
    std::map<std::string, std::string> templateOf;
    const auto& l = links->tables[0];
    auto at = [&](const char* name) { return std::find(l.columns.begin(), l.columns.end(), name) - l.columns.begin(); };
    for (const auto& row : l.rows) {
        // Each link's ComplexTypeObjectID is resolved through MSysObjects to a template table
        // name, keyed by the link's column name.
        templateOf[row[at("ColumnName")].value_or("")] = nameOfId[row[at("ComplexTypeObjectID")].value_or("")];
        // Every link must point back to Items as its table.
        EXPECT_EQ(nameOfId[row[at("ConceptualTableID")].value_or("")], "Items");
    }
    EXPECT_EQ(templateOf["Files"], "MSysComplexType_Attachment");
    EXPECT_EQ(templateOf["Tags"], "MSysComplexType_Text");
    // A version history has a template of its own, named and shaped as
    // Access makes it: the memos it keeps and the date.
    const std::string historyTemplate = templateOf[jm::ToUtf8(history)];
    EXPECT_EQ(historyTemplate.rfind("MSysComplexTypeVH_", 0), 0u) << historyTemplate;
    // The prefix "MSysComplexTypeVH_" is 18 characters, followed by 32 more.
    EXPECT_EQ(historyTemplate.size(), 18u + 32u);
    const auto shape = jmtest::MdbReaderRead(file, historyTemplate);
    ASSERT_TRUE(shape && shape->tables.size() == 1);
    // The template has only the memo and date columns, without the key columns of the flat table.
    EXPECT_EQ(shape->tables[0].columns, (std::vector<std::string>{"Notes", modified}));
    const auto kept = jmtest::MdbReaderRead(file, jm::ToUtf8(historyTable));
    ASSERT_TRUE(kept && kept->tables.size() == 1);
    ASSERT_EQ(kept->tables[0].rows.size(), 3u);
    EXPECT_EQ(kept->tables[0].rows[1][1], "second draft");
}

TEST(AceComplexFields, RefusedOutsideAnAccdb) {
    jmtest::TempDir dir;
    jm::CDaoDatabase db;
    db.Create((dir / "plain.mdb").u16string(), jm::dbLangGeneral, jm::dbVersion40);
    jm::CDaoTableDef def(&db);
    def.Create(u"T");
    jm::CDaoFieldInfo files;
    files.m_strName = u"Files";
    files.m_nType = jm::dbAttachment;
    // A plain Jet 4 .mdb refuses an attachment field at CreateField.
    EXPECT_THROW(def.CreateField(files), jm::CDaoException);
}
