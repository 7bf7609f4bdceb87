// Every format's sample table, intact and damaged in the ways tables get
// damaged; the repaired table must hold every surviving record as dbfread
// reads it from the undamaged original.
#include "tests/dbf/DbfFixture.h"

#include "engine/core/UString.h"
#include "engine/dbf/DbfRepair.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

namespace {

namespace fs = std::filesystem;
using dbf::SourceFormat;
using dbftest::ReadBack;
using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Enough rows for the damages that touch records up to 15 and the last three records.
constexpr int kRows = 23;

// One way of damaging a table, paired with how dbfread's reading of the undamaged original must be
// edited to give what the repaired table should show.
struct Damage {
    const char* name;
    // Changes the table and memo bytes.
    std::function<void(std::vector<std::uint8_t>& table, std::vector<std::uint8_t>& memo, const dbftest::Written&)> apply;
    // What of the original survives: records and field names. A value of
    // kAnyValue may come back as anything.
    std::function<void(ReadBack& expected, const dbftest::Spec& shape)> expect;
    // A damaged record that may be recovered (with kAnyValue fields) or lost.
    int mayLoseRecord = -1;
};

// A sentinel placed in expected values; the comparison loop skips any field that holds it.
const std::string kAnyValue = "<any value>";

// Values as printed in a failure: long memo texts cut short.
std::string Short(const std::optional<std::string>& value) {
    if (!value) return "<null>";
    return value->size() > 60 ? value->substr(0, 60) + "...(" + std::to_string(value->size()) + " bytes)" : *value;
}

// The expectation for damage the repair must fully undo: the original reading is kept unchanged.
void Keep(ReadBack&, const dbftest::Spec&) {}

// Field descriptors follow the 32-byte table header at 32 bytes each: index 0 at byte 32, index 1
// at byte 64.
std::uint8_t* Descriptor(std::vector<std::uint8_t>& table, std::size_t index) { return &table[32 + 32 * index]; }

// The product is formed in 64 bits, so a large record index times the record length cannot wrap in
// 32 bits.
std::uint64_t RecordOffset(const dbftest::Written& w, std::size_t record) {
    return w.headerSize + record * std::uint64_t(w.recordLength);
}

// The memo column names of the samples; MemoZeroed nulls these columns wherever they appear.
bool IsMemoName(const std::string& name) { return name == "NOTES" || name == "PICTURE" || name == "BLOB"; }

// Built once; test cases refer to damages by index, and the names become part of test names.
const std::vector<Damage>& Damages() {
    static const std::vector<Damage> damages = {
        {"Intact", [](auto&, auto&, const auto&) {}, Keep},
        {"CountTooSmall", [](auto& t, auto&, const auto&) { t[4] = 2, t[5] = t[6] = t[7] = 0; }, Keep},
        {"CountTooLarge", [](auto& t, auto&, const auto&) { t[4] = 0xE8, t[5] = 0x03, t[6] = t[7] = 0; }, Keep},
        {"HeaderSizeWrong", [](auto& t, auto&, const auto&) { t[8] = 0x34, t[9] = 0x12; }, Keep},
        {"RecordSizeWrong", [](auto& t, auto&, const auto&) { t[10] = 7, t[11] = 0; }, Keep},
        {"HeaderZeroed", [](auto& t, auto&, const auto&) { std::fill(t.begin(), t.begin() + 32, 0); }, Keep},
        {"TerminatorMissing", [](auto& t, auto&, const auto& w) { t[w.headerSize - 1 - (w.headerSize > 300 ? 263 : 0)] = 0; },
         Keep},
        {"TerminatorAndHeaderSizeMissing",
         [](auto& t, auto&, const auto& w) {
             t[w.headerSize - 1 - (w.headerSize > 300 ? 263 : 0)] = 0;
             // The header-size bytes are cleared too, so neither the terminator nor the stored
             // size marks where the descriptors end.
             t[8] = t[9] = 0;
         },
         Keep},
        {"VersionByteGarbled", [](auto& t, auto&, const auto&) { t[0] = 0x00; }, Keep},
        {"NameGarbled",
         [](auto& t, auto&, const auto&) {
             std::uint8_t* d = Descriptor(t, 0);
             // The whole 11-byte name area is overwritten; the repair must name the field
             // generically, numbered from 1.
             std::fill(d, d + 11, 0xFF);
         },
         [](ReadBack& e, const auto&) { e.fields[0] = "FIELD1"; }},
        {"DescriptorGarbled",
         [](auto& t, auto&, const auto&) {
             std::uint8_t* d = Descriptor(t, 1);  // AMOUNT: name and type destroyed, length kept
             // Overwrites the 11 name bytes and the type byte at offset 11.
             for (int i = 0; i < 12; ++i) d[i] = static_cast<std::uint8_t>(0xF0 + i);
         },
         // The bytes stay as a field of the type its values show.
         [](ReadBack& e, const auto&) { e.fields[1] = "FIELD2"; }},
        {"WholeDescriptorGarbled",
         [](auto& t, auto&, const auto&) {
             std::uint8_t* d = Descriptor(t, 1);
             // All 32 bytes of the second descriptor, length included, are overwritten.
             for (int i = 0; i < 32; ++i) d[i] = static_cast<std::uint8_t>(0xA7 ^ (i * 29));
         },
         // The bytes stay as a field of the type its values show.
         [](ReadBack& e, const auto&) { e.fields[1] = "FIELD2"; }},
        {"CharLengthGarbled", [](auto& t, auto&, const auto&) { Descriptor(t, 0)[16] = 200; }, Keep},
        {"RecordsShifted",
         [](auto& t, auto&, const auto& w) { t.insert(t.begin() + w.headerSize, 5, 0xEE); }, Keep},
        {"GarbageBetweenRecords",
         [](auto& t, auto&, const auto& w) { t.insert(t.begin() + RecordOffset(w, 4), 13, 0xEE); }, Keep},
        {"BytesMissingInRecord",
         [](auto& t, auto&, const auto& w) {
             const auto at = t.begin() + RecordOffset(w, 4) + 11;  // inside NAME
             // Every later record moves five bytes earlier; record 4 may come back with any NAME
             // or be dropped.
             t.erase(at, at + 5);
         },
         [](ReadBack& e, const auto&) { e.records[4][0] = kAnyValue; }, 4},
        {"BytesMissingAtRecordEnd",
         [](auto& t, auto&, const auto& w) {
             const auto at = t.begin() + RecordOffset(w, 5) - 1;  // the last field of record 4
             // Removes the last byte of record 4, just before record 5 begins.
             t.erase(at, at + 1);
         },
         [](ReadBack& e, const auto&) { e.records[4].back() = kAnyValue; }, 4},
        {"RecordFlagGarbled", [](auto& t, auto&, const auto& w) { t[RecordOffset(w, 6)] = 0x00; }, Keep},
        {"EndMarkInsideRecords",
         [](auto& t, auto&, const auto& w) {
             // An end-of-file mark where record 6's flag belongs; the expectation keeps record 6
             // and all later records, so it must not end the reading.
             t[RecordOffset(w, 6)] = 0x1A;
             // Record 7's AMOUNT becomes unreadable and is expected as null.
             std::copy_n("#?", 2, t.begin() + RecordOffset(w, 7) + 1 + 20 + 3);  // record 7's AMOUNT
         },
         [](ReadBack& e, const auto&) { e.records[7][1] = std::nullopt; }},
        {"NumberGarbled",
         [](auto& t, auto&, const auto& w) {
             // Unreadable characters in record 2's AMOUNT; that one value must become null while
             // the record survives.
             std::copy_n("1#x$", 4, t.begin() + RecordOffset(w, 2) + 1 + 20 + 3);  // inside AMOUNT
         },
         [](ReadBack& e, const auto&) { e.records[2][1] = std::nullopt; }},
        {"MemoZeroed", [](auto&, auto& m, const auto&) { std::fill(m.begin(), m.end(), 0); },
         [](ReadBack& e, const auto&) {
             // Every memo column of every record is expected as null.
             for (std::size_t c = 0; c < e.fields.size(); ++c)
                 if (IsMemoName(e.fields[c]))
                     for (auto& r : e.records) r[c] = std::nullopt;
         }},
        {"EndMarksOverFlags",  // the header's own layout stays trusted
         [](auto& t, auto&, const auto& w) {
             // All records must survive, including those whose flags were overwritten.
             for (int r : {0, 1, 9}) t[RecordOffset(w, r)] = 0x1A;
         },
         Keep},
        {"EndMarksOverLastFlags",  // no record behind them confirms the grid
         [](auto& t, auto&, const auto& w) {
             // The last three records must survive although no later record follows to confirm the
             // record grid.
             for (int r : {kRows - 3, kRows - 2, kRows - 1}) t[RecordOffset(w, r)] = 0x1A;
         },
         Keep},
        {"BytesInsertedLate",  // inside record 15: the records after it move
         [](auto& t, auto&, const auto& w) {
             std::vector<std::uint8_t> noise(37);
             // Fixed noise computed from the index, so the damage is the same in every run.
             for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 97 + 13);
             // 37 bytes go in 7 bytes into record 15; record 15 is expected to be lost, and the
             // records after it to be found at their moved offsets.
             t.insert(t.begin() + RecordOffset(w, 15) + 7, noise.begin(), noise.end());
         },
         [](ReadBack& e, const auto&) { e.records.erase(e.records.begin() + 15); }},
        {"RecordsOverwritten",  // records 5 to 7 hold random bytes: they are no records
         [](auto& t, auto&, const auto& w) {
             // A fixed-seed xorshift sequence fills records 5 to 7, up to where record 8 begins;
             // those three records must be dropped.
             std::uint32_t x = 2463534242u;
             for (auto i = RecordOffset(w, 5); i < RecordOffset(w, 8); ++i) {
                 x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                 t[i] = static_cast<std::uint8_t>(x);
             }
         },
         [](ReadBack& e, const auto&) { e.records.erase(e.records.begin() + 5, e.records.begin() + 8); }},
        {"HalfDescriptorsZeroed",  // every second one: generic fields of the lost widths
         [](auto& t, auto&, const auto& w) {
             // Number of descriptors: header size minus the 32-byte header and the terminator
             // byte, less 263 more when the header exceeds 300 bytes, divided by 32.
             const std::size_t count = (w.headerSize - 33 - (w.headerSize > 300 ? 263 : 0)) / 32;
             // dBASE IV's binary memo stays: the fixture's blobs hold no
             // control byte, so nothing in them tells them from text.
             for (std::size_t i = 1; i < count; i += 2)
                 if (Descriptor(t, i)[11] != 'B') std::fill_n(Descriptor(t, i), 32, 0);
         },
         [](ReadBack& e, const dbftest::Spec& shape) {
             for (std::size_t i = 1; i < e.fields.size(); i += 2) {
                 // Outside Visual FoxPro, B columns keep their descriptors, so they keep their
                 // names and values.
                 if (shape.columns[i].type == 'B' && shape.format != SourceFormat::kVisualFoxPro) continue;
                 e.fields[i] = "FIELD" + std::to_string(i + 1);
                 // Types the bytes show come back as such; binary ones as text.
                 const char type = shape.columns[i].type;
                 // Types whose bytes show what they are (C, N, F, D and L, and M outside Visual
                 // FoxPro) must come back with their values; the other types may come back as
                 // anything.
                 const bool shown = std::string("CNFDL").find(type) != std::string::npos ||
                                    (type == 'M' && shape.format != SourceFormat::kVisualFoxPro);
                 if (!shown)
                     for (auto& r : e.records) r[i] = kAnyValue;
             }
         }},
        {"Truncated",
         [](auto& t, auto&, const auto& w) { t.resize(RecordOffset(w, 6) + w.recordLength / 2); },
         [](ReadBack& e, const auto&) { e.records.resize(6); }},
    };
    return damages;
}

// One test case: a format and an index into Damages().
struct Case {
    SourceFormat format;
    std::size_t damage;
};
// Lets gtest print the damage name for a failing case instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << Damages()[c.damage].name; }

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    // gtest names allow only letters, digits and underscores, so every other character of the
    // format name is dropped; "FoxPro 2.0" would become "FoxPro20", and the test name would then
    // be "FoxPro20_" plus the damage name.
    std::string format = jm::ToUtf8(dbf::FormatName(info.param.format));
    std::string name;
    for (char c : format)
        if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
    return name + "_" + Damages()[info.param.damage].name;
}

// Pairs each of the seven formats with every damage, in list order.
std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (SourceFormat f : {SourceFormat::kDBase3, SourceFormat::kDBase4, SourceFormat::kDBase5, SourceFormat::kFoxBase,
                           SourceFormat::kFoxPro20, SourceFormat::kFoxPro26, SourceFormat::kVisualFoxPro})
        for (std::size_t d = 0; d < Damages().size(); ++d) cases.push_back({f, d});
    return cases;
}

class DamagedTableTest : public testing::TestWithParam<Case> {};

TEST_P(DamagedTableTest, RepairedTableHoldsEverySurvivingRecord) {
    if (!dbftest::HaveDbfRead()) GTEST_SKIP() << "python3 with dbfread is not installed";
    const Case c = GetParam();
    const Damage& damage = Damages()[c.damage];
    jmtest::TempDir dir;
    const dbftest::Spec shape = dbftest::SampleSpec(c.format, kRows);
    const auto original = dbftest::WriteTable(shape, dir / "original.dbf");
    std::string error;
    // dbfread's reading of the undamaged table is the reference; damage.expect then edits it into
    // what the repair must produce.
    auto expected = dbftest::ReadWithDbfRead(original.table, &error);
    ASSERT_TRUE(expected) << "the fixture itself is not readable: " << error;
    ASSERT_EQ(expected->records.size(), static_cast<std::size_t>(kRows));

    auto table = dbftest::Bytes(original.table);
    // Formats without memo fields give an empty memo vector, which the damages that touch the memo
    // leave empty.
    std::vector<std::uint8_t> memo = original.memo.empty() ? std::vector<std::uint8_t>{} : dbftest::Bytes(original.memo);
    damage.apply(table, memo, original);
    dbftest::Store(dir / "damaged.dbf", table);
    // The memo is stored as "damaged" with the original extension, so it sits beside damaged.dbf
    // under the matching name.
    if (!original.memo.empty()) dbftest::Store(dir / ("damaged" + original.memo.extension().string()), memo);
    damage.expect(*expected, shape);

    // Kept so the check below can show that the repair only reads its source.
    const auto before = dbftest::Bytes(dir / "damaged.dbf");
    const auto run = dbftest::Repair(dir / "damaged.dbf", dir / "fixed.dbf");
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(dbftest::Bytes(dir / "damaged.dbf"), before) << "the source was changed";

    auto repaired = dbftest::ReadWithDbfRead(dir / "fixed.dbf", &error);
    ASSERT_TRUE(repaired) << "dbfread cannot read the repaired table: " << error;
    EXPECT_EQ(repaired->fields, expected->fields);
    // If the repair returned exactly one record fewer and this damage allows it, the lost record
    // is removed from the expectation: with 23 expected and 22 read, BytesMissingInRecord drops
    // record 4; otherwise that record must be present.
    if (damage.mayLoseRecord >= 0 && repaired->records.size() + 1 == expected->records.size())
        expected->records.erase(expected->records.begin() + damage.mayLoseRecord);
    // The record count stored in the repaired header must match what is expected, as well as what
    // dbfread reads.
    EXPECT_EQ(repaired->headerCount, expected->records.size());
    EXPECT_EQ(repaired->records.size(), expected->records.size());
    // Compares only the common rows, so a count mismatch already reported above cannot index past
    // either list.
    for (std::size_t r = 0; r < std::min(expected->records.size(), repaired->records.size()); ++r) {
        const auto& got = repaired->records[r];
        const auto& want = expected->records[r];
        // A column-count mismatch stops the test before the fields are indexed.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t f = 0; f < want.size(); ++f) {
            if (want[f] == kAnyValue) continue;
            EXPECT_EQ(Short(got[f]), Short(want[f])) << "record " << r << ", field " << expected->fields[f];
        }
    }
    // Prints the run's log only when an expectation failed.
    if (HasFailure())
        for (const auto& line : run.log) std::cout << "  log: " << line << '\n';
    ASSERT_TRUE(run.info);
    // The reported record count must equal the expected one after any allowed loss.
    EXPECT_EQ(run.info->count, expected->records.size());
}

// Runs one test per format-and-damage pair, named by CaseName.
INSTANTIATE_TEST_SUITE_P(AllFormats, DamagedTableTest, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
