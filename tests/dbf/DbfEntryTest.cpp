// libdbfmend.so as the DBF program loads it: exactly four entries, the
// scrambled argument block, and the field routines the preview calls.
#include "tests/dbf/DbfFixture.h"

#include "engine/core/UString.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using dbf::SourceFormat;

using RepairEntry = std::int32_t (*)(const void*);
using FieldText = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::int32_t);
using MemoText = void (*)(const std::uint8_t*, const std::uint8_t*, std::intptr_t, std::int32_t, const char16_t*,
                          char*, std::int32_t);
using AllZero = std::int32_t (*)(const char16_t*);

// Loads the library once per test and looks up its four exported entries by name.
class DbfLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here with
        // dlerror's text rather than in mid-call.
        m_handle = ::dlopen(DBFMEND_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << ::dlerror();
        repair = reinterpret_cast<RepairEntry>(::dlsym(m_handle, "DbfRepairEntry"));
        fieldText = reinterpret_cast<FieldText>(::dlsym(m_handle, "DbfFieldText"));
        memoText = reinterpret_cast<MemoText>(::dlsym(m_handle, "DbfMemoFieldText"));
        allZero = reinterpret_cast<AllZero>(::dlsym(m_handle, "DbfIsMemoFileAllZero"));
        // A fatal failure in SetUp keeps the test body from running, so no body calls a null
        // pointer.
        ASSERT_TRUE(repair && fieldText && memoText && allZero);
    }
    void TearDown() override {
        // Closes the library only when dlopen succeeded.
        if (m_handle) ::dlclose(m_handle);
    }

    // A descriptor of one field, as code 1578 carries it.
    static std::array<std::uint8_t, 32> Descriptor(char type, std::uint8_t length) {
        // Every byte but the name, type and length stays zero, so the decimals byte is 0.
        std::array<std::uint8_t, 32> d{};
        std::memcpy(d.data(), "F", 1);
        d[dbf::kFdType] = static_cast<std::uint8_t>(type);
        d[dbf::kFdLength] = length;
        return d;
    }

    void* m_handle = nullptr;
    RepairEntry repair = nullptr;
    FieldText fieldText = nullptr;
    MemoText memoText = nullptr;
    AllZero allZero = nullptr;
};

TEST_F(DbfLibraryTest, ExportsOnlyTheFourEntries) {
    // Keeps only the dynamic symbols of type T, sorted by name, so both an extra and a missing
    // export change the output.
    const auto nm = jmtest::RunCommand("nm -D --defined-only " + jmtest::ShellQuote(DBFMEND_LIBRARY) +
                                       " | awk '$2 == \"T\" {print $3}' | sort");
    if (nm.exitCode != 0) GTEST_SKIP() << "nm is not available";
    EXPECT_EQ(nm.out, "DbfFieldText\nDbfIsMemoFileAllZero\nDbfMemoFieldText\nDbfRepairEntry\n");
}

// Row 2 of the 7 is marked deleted, so the reported record count tells whether the recoverDeleted
// option reached the library.
TEST_F(DbfLibraryTest, EntryOneTakesTheScrambledBlockAndOptions) {
    jmtest::TempDir dir;
    dbftest::Spec shape = dbftest::SampleSpec(SourceFormat::kFoxPro26, 7);
    shape.deleted = {false, false, true};
    const auto written = dbftest::WriteTable(shape, dir / "src.dbf");
    const std::u16string source = jm::FromUtf8(written.table.string());
    const std::u16string output = jm::FromUtf8((dir / "out.dbf").string());

    for (bool recoverDeleted : {true, false}) {
        dbf::Options options;
        options.recoverDeleted = recoverDeleted;
        std::uint8_t record[dbf::kOptionsRecordSize];
        dbf::EncodeOptions(options, record);
        dbftest::RunResult run;
        dbf::ArgBlock block{};
        // The block carries its pointers as integers. source, output, record and run must stay
        // alive until repair returns.
        block.sourcePath = reinterpret_cast<std::uintptr_t>(source.c_str());
        block.options = reinterpret_cast<std::uintptr_t>(record);
        block.outputPath = reinterpret_cast<std::uintptr_t>(output.c_str());
        block.callback = reinterpret_cast<std::uintptr_t>(&dbftest::CollectMessage);
        block.userData = reinterpret_cast<std::uintptr_t>(&run);
        // Scrambled in place after every member is set; the entry is called with the scrambled
        // block.
        jm::ScrambleArgBlock(&block);
        EXPECT_NE(repair(&block), 0);
        EXPECT_EQ(run.fields.size(), shape.columns.size());
        ASSERT_TRUE(run.info);
        // Records are expected to start right after the header WriteTable wrote.
        EXPECT_EQ(run.info->startOffset, written.headerSize);
        EXPECT_EQ(run.info->count, recoverDeleted ? 7u : 6u);
        // The sample has memo columns, so the FoxPro output gets an .fpt beside out.dbf.
        EXPECT_TRUE(fs::exists(dir / "out.fpt"));
    }
    // A null block makes the entry return 0 without running a repair.
    EXPECT_EQ(repair(nullptr), 0);
}

TEST_F(DbfLibraryTest, OptionsRecordLayout) {
    dbf::Options options;
    options.recoverDeleted = false;
    options.maxFieldCount = 0x1234;
    options.maxFileSizeMb = 0x00056789;
    options.sourceFormat = SourceFormat::kVisualFoxPro;
    options.ignoreAllZeroMemo = false;
    std::uint8_t record[dbf::kOptionsRecordSize];
    dbf::EncodeOptions(options, record);
    // The encoded record is compared byte for byte against a fixed layout, then decoded back to
    // the same options.
    const std::uint8_t expected[31] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0, 0,
                                       0, 0, 0x89, 0x67, 0x05, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(record, expected, 31), 0);
    const dbf::Options back = dbf::DecodeOptions(record);
    EXPECT_EQ(back.maxFieldCount, 0x1234);
    EXPECT_EQ(back.maxFileSizeMb, 0x56789);
    EXPECT_EQ(back.sourceFormat, SourceFormat::kVisualFoxPro);
    EXPECT_FALSE(back.recoverDeleted);
    // readSourceMemo is left at its default and is expected back as true through the record.
    EXPECT_TRUE(back.readSourceMemo);
    // Any non-zero boolean is true; a format index past the list is automatic.
    std::uint8_t odd[31] = {};
    odd[0] = 1;
    odd[22] = 9;
    EXPECT_TRUE(dbf::DecodeOptions(odd).recoverDeleted);
    EXPECT_EQ(dbf::DecodeOptions(odd).sourceFormat, SourceFormat::kAutoDetect);
}

TEST_F(DbfLibraryTest, FieldTextRewritesTheBufferForDisplay) {
    // The two option records differ only in repairDate, so the 'D' cases with each show what that
    // switch alone changes.
    std::uint8_t repair[31], keep[31];
    dbf::Options options;
    dbf::EncodeOptions(options, repair);
    options.repairDate = false;
    dbf::EncodeOptions(options, keep);
    // Raw host-order bytes of a value, as binary fields hold them.
    auto bytesOf = [](auto value) {
        std::string s(sizeof value, '\0');
        std::memcpy(s.data(), &value, sizeof value);
        return s;
    };
    const std::string dayAndMs = [] {
        std::string s(8, '\0');
        const std::uint32_t day = 2451545, ms = 3600000;  // 2000-01-01 01:00
        std::memcpy(s.data(), &day, 4);
        std::memcpy(s.data() + 4, &ms, 4);
        return s;
    }();
    struct Case {
        char type;
        std::string in;
        const std::uint8_t* options;
        std::string out;
    } cases[] = {
        {'C', std::string("ab\0c\x01", 5), repair, "ab c "},
        {'N', "  12.50", repair, "  12.50"},
        {'N', "  1#.50", repair, "       "},
        {'N', std::string(" 7\0\0", 4), repair, " 7  "},
        {'N', "   1e", repair, "     "},
        {'N', " 1e+5", repair, " 1e+5"},
        {'N', "  -.5", repair, "  -.5"},
        {'N', "    -", repair, "     "},
        {'N', " ****", repair, " ****"},
        {'N', " 1 2 ", repair, "     "},
        {'D', "20240229", repair, "20240229"},
        {'D', "20230229", repair, "        "},
        {'D', "20230229", keep, "20230229"},
        {'D', "00000000", keep, "        "},
        {'L', "y", repair, "T"},
        {'L', "n", repair, "F"},
        {'L', "x", repair, " "},
        {'B', bytesOf(2.5), repair, "2.5     "},
        {'B', bytesOf(1.0 / 3.0), repair, "0.333333"},
        {'Y', bytesOf(std::int64_t(123456)), repair, "12.3456 "},
        {'T', dayAndMs, repair, "20000101"},
        {'T', std::string(8, '\xFF'), repair, "        "},
        {'I', bytesOf(std::int32_t(-5)), repair, bytesOf(std::int32_t(-5))},
        {'N', "  12.50", nullptr, "  12.50"},
    };
    // Each buffer is exactly as long as its descriptor's length, and the call rewrites it in
    // place. Invalid numbers turn wholly into spaces, while "****" and binary integer fields stay
    // as they are.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + " " + c.in);
        std::string buffer = c.in;
        // The length is the buffer's own size; for binary types this is sizeof the value, 8 or 4.
        const auto descriptor = Descriptor(c.type, static_cast<std::uint8_t>(buffer.size()));
        fieldText(reinterpret_cast<std::uint8_t*>(buffer.data()), descriptor.data(), c.options, 1024);
        EXPECT_EQ(buffer, c.out);
    }
}

TEST_F(DbfLibraryTest, MemoTextReadsThroughTheHandleOrThePath) {
    jmtest::TempDir dir;
    // One pass per memo layout: dBASE III, dBASE IV, FPT and Visual FoxPro's binary block numbers.
    for (SourceFormat format : {SourceFormat::kDBase3, SourceFormat::kDBase4, SourceFormat::kFoxPro26,
                                SourceFormat::kVisualFoxPro}) {
        SCOPED_TRACE(static_cast<int>(format));
        const dbftest::Spec shape = dbftest::SampleSpec(format, 12);
        const auto written = dbftest::WriteTable(shape, dir / "t.dbf");
        const auto table = dbftest::Bytes(written.table);
        const std::u16string memoPath = jm::FromUtf8(written.memo.string());
        std::size_t notesAt = 1, notes = 0;
        while (shape.columns[notes].name != "NOTES") notesAt += shape.columns[notes++].length;
        const auto descriptor = Descriptor('M', shape.columns[notes].length);
        // The handle is moved to 17 so that the final check can see whether the reads restored its
        // position.
        const int fd = ::open(written.memo.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::lseek(fd, 17, SEEK_SET);

        auto textOf = [&](std::size_t row, std::intptr_t handle, std::int32_t size) {
            // Filled with '#' so that any byte written past the size limit shows.
            std::string out(300, '#');
            // The memo field's bytes are read straight from the table image at header + row *
            // record length + notesAt.
            const std::uint8_t* field = &table[written.headerSize + row * written.recordLength + notesAt];
            memoText(field, descriptor.data(), handle, 0, memoPath.c_str(), out.data(), size);
            return out;
        };
        // Row 0: a short text; CR LF become blanks and a NUL ends it.
        std::string shortText = textOf(0, fd, 255);
        EXPECT_EQ(shortText.substr(0, shortText.find('\0')), "Memo of row 0  second line ");
        // A handle of -1 makes the routine open the memo file from the path, and it must yield the
        // same text.
        EXPECT_EQ(textOf(0, -1, 255), shortText);
        // Row 11 is longer than the buffer: exactly 255 bytes, no NUL after.
        const std::string longText = textOf(11, fd, 255);
        EXPECT_EQ(longText.substr(0, 28), "Memo of row 11  second line ");
        EXPECT_EQ(longText.find('\0'), std::string::npos);
        // 300 - 255 = 45 bytes past the limit must be untouched.
        EXPECT_EQ(longText.substr(255), std::string(45, '#'));
        // Row 2 has no memo.
        EXPECT_EQ(textOf(2, fd, 255)[0], '\0');
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 17) << "the caller's file position moved";
        ::close(fd);
    }
}

// The entry returns -1 for a memo file of zeros or an empty one, and 0 when a byte is non-zero,
// the file is missing or the path is null.
TEST_F(DbfLibraryTest, AllZeroMemoFile) {
    jmtest::TempDir dir;
    dbftest::Store(dir / "zero.fpt", std::vector<std::uint8_t>(4096, 0));
    dbftest::Store(dir / "empty.dbt", {});
    std::vector<std::uint8_t> data(4096, 0);
    data[4000] = 1;
    dbftest::Store(dir / "data.dbt", data);
    auto call = [&](const char* name) { return allZero(jm::FromUtf8((dir / name).string()).c_str()); };
    EXPECT_EQ(call("zero.fpt"), -1);
    EXPECT_EQ(call("empty.dbt"), -1);
    EXPECT_EQ(call("data.dbt"), 0);
    EXPECT_EQ(call("missing.fpt"), 0);
    EXPECT_EQ(allZero(nullptr), 0);
}

}  // namespace
