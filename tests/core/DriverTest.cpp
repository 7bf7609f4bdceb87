// The engine entry and the repair driver seen from the caller's side: the
// scrambled block, the options, the messages of every way a run can end.
#include "engine/core/EngineAbi.h"
#include "engine/core/EngineTexts.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/repair/Repairer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace jm;
namespace fs = std::filesystem;

namespace {

// One callback as recorded: text is set only for codes whose payload is a string, percent only for
// progress, and it stays -1 otherwise.
struct Message {
    std::uint32_t code;
    std::u16string text;  // texts
    int percent = -1;     // progress
};

// Collects every message the engine sends; Run passes its address as userData, and Callback casts
// that value back to reach it.
struct Recorder {
    std::vector<Message> messages;
    // Value returned to each kMsgStopQuery; StopAnsweredFromTheStartScansNothing sets it to 1 and
    // then expects no scan progress.
    std::int32_t stopAnswer = 0;
    // The engine may work on a second thread, but speaks only on the caller's.
    const std::thread::id caller = std::this_thread::get_id();
    // Calls arriving on any thread other than caller are counted here and not recorded;
    // ProgressOfAFullRun expects the count to stay 0.
    std::atomic<int> fromOtherThreads{0};

    // Messages from foreign threads are answered 0 and dropped, so messages holds only what
    // reached the caller's thread, in arrival order.
    static std::int32_t Callback(std::uint32_t code, const void* payload, std::uintptr_t userData) {
        auto& self = *reinterpret_cast<Recorder*>(userData);
        if (std::this_thread::get_id() != self.caller) {
            ++self.fromOtherThreads;
            return 0;
        }
        Message m{code, {}};
        // The progress payload is a single byte holding the percent; any other non-null payload is
        // read as a NUL-terminated UTF-16 string.
        if (code == kMsgProgress) m.percent = *static_cast<const std::uint8_t*>(payload);
        else if (payload) m.text = static_cast<const char16_t*>(payload);
        self.messages.push_back(m);
        // Only stop queries receive stopAnswer; every other code is answered 0.
        return code == kMsgStopQuery ? self.stopAnswer : 0;
    }

    // Stop queries are left out unless asked for, so the expected code sequences in the tests do
    // not depend on how often the engine polls for a stop.
    std::vector<std::uint32_t> Codes(bool withStopQueries = false) const {
        std::vector<std::uint32_t> codes;
        for (const auto& m : messages)
            if (withStopQueries || m.code != kMsgStopQuery) codes.push_back(m.code);
        return codes;
    }
    // Percents of the progress messages in the order they arrived; an empty vector when none came.
    std::vector<int> Progress() const {
        std::vector<int> values;
        for (const auto& m : messages)
            if (m.code == kMsgProgress) values.push_back(m.percent);
        return values;
    }
    // Texts of every message carrying the given code, oldest first.
    std::vector<std::u16string> Texts(std::uint32_t code) const {
        std::vector<std::u16string> texts;
        for (const auto& m : messages)
            if (m.code == code) texts.push_back(m.text);
        return texts;
    }
};

// Default option set: six 32-bit flags followed by a 16-bit version; flags 3 and 4 start off, and
// the other four start on as -1.
struct Options {
    std::int32_t flags[6] = {-1, -1, -1, 0, 0, -1};
    std::uint16_t jetVersion = 2;
    // Writes each flag little-endian at bytes 4i..4i+3 and the version at bytes 24..25, leaving
    // any further bytes of kOptionsRecordSize zero. For example, -1 gives FF FF FF FF, 0x100 gives
    // 00 01 00 00, and a version of 0xFFFF gives FF FF.
    std::vector<std::uint8_t> Record() const {
        std::vector<std::uint8_t> record(kOptionsRecordSize);
        for (int i = 0; i < 6; ++i) {
            // Cast to unsigned first so that shifting a negative flag is well defined.
            const auto v = static_cast<std::uint32_t>(flags[i]);
            for (int b = 0; b < 4; ++b) record[4 * i + b] = static_cast<std::uint8_t>(v >> (8 * b));
        }
        record[24] = static_cast<std::uint8_t>(jetVersion);
        record[25] = static_cast<std::uint8_t>(jetVersion >> 8);
        return record;
    }
};

// Calls the engine entry the way a front-end does; the block stays scrambled.
struct EntryCall {
    // The block receives pointers into these strings, so they must outlive the call to
    // EngineEntry; as members of the object they do.
    std::u16string source, output;
    std::vector<std::uint8_t> record = Options().Record();
    EngineMessageCallback callback = &Recorder::Callback;
    // Copied unchanged into the block's reserved slot;
    // CallerBlockStaysScrambledAndReservedSlotIsIgnored varies it and expects the same outcome.
    std::uintptr_t reserved = 0;

    // passed: the block handed to the engine; before: its bytes before the call.
    std::int32_t Run(Recorder* recorder, EngineArgBlock* passed = nullptr, EngineArgBlock* before = nullptr) const {
        // Used when the caller does not want the block back.
        EngineArgBlock local{};
        EngineArgBlock& block = passed ? *passed : local;
        block.sourcePath = reinterpret_cast<std::uintptr_t>(source.c_str());
        block.options = reinterpret_cast<std::uintptr_t>(record.data());
        block.reserved = reserved;
        block.outputPath = reinterpret_cast<std::uintptr_t>(output.c_str());
        // A null recorder also clears the callback, so the engine runs with no listener at all.
        block.callback = reinterpret_cast<std::uintptr_t>(recorder ? callback : nullptr);
        block.userData = reinterpret_cast<std::uintptr_t>(recorder);
        // Scrambled before the snapshot, so before holds the scrambled bytes that the engine
        // itself receives.
        ScrambleArgBlock(&block);
        if (before) *before = block;
        return EngineEntry(&block);
    }
};

std::u16string U16(const fs::path& p) { return FromUtf8(p.string()); }

// A corpus file small enough for a full run, or none.
std::optional<fs::path> SmallCorpusFile() {
    // Prefers one of two named corpus files and otherwise falls back to the first file of the
    // corpus.
    for (const auto& file : jmtest::CorpusFiles())
        if (file.filename() == "testV1997.mdb" || file.filename() == "delTestV2000.mdb") return file;
    auto files = jmtest::CorpusFiles();
    if (files.empty()) return std::nullopt;
    return files.front();
}

// Whether the database layer can write a database here at all.
bool DatabaseLayerWrites(const jmtest::TempDir& dir) {
    // Creates a probe database and reports false on any CException; tests that need a written
    // output call this first and skip on false.
    try {
        CDaoDatabase db;
        db.Create(U16(dir / "probe.mdb"), dbLangGeneral, dbVersion40);
        db.Close();
        return true;
    } catch (const CException&) {
        return false;
    }
}

}  // namespace

// The memcmp after the call shows the engine left the caller's scrambled block unchanged. A
// different reserved value must give the same result and the same codes, and a null block returns
// 0.
TEST(EngineEntry, CallerBlockStaysScrambledAndReservedSlotIsIgnored) {
    jmtest::TempDir dir;
    EntryCall call;
    call.source = U16(dir / "missing.mdb");
    call.output = U16(dir / "out.mdb");

    Recorder first;
    EngineArgBlock passed{}, before{};
    const std::int32_t result = call.Run(&first, &passed, &before);
    EXPECT_EQ(std::memcmp(&before, &passed, sizeof passed), 0);

    Recorder withReserved;
    call.reserved = 0xDEADBEEF;
    EXPECT_EQ(call.Run(&withReserved), result);
    EXPECT_EQ(withReserved.Codes(), first.Codes());
    EXPECT_EQ(EngineEntry(nullptr), 0);
}

// Runs each source once with a recorder and once without one, and both runs must give the same
// result. The missing file is always among the sources, and a corpus file is added when one
// exists.
TEST(EngineEntry, NullCallbackGivesTheSameResult) {
    jmtest::TempDir dir;
    std::vector<fs::path> sources = {dir / "missing.mdb"};
    if (auto file = SmallCorpusFile()) sources.push_back(*file);
    for (const auto& source : sources) {
        EntryCall call;
        call.source = U16(source);
        call.output = U16(dir / "with.mdb");
        Recorder recorder;
        const std::int32_t withCallback = call.Run(&recorder);
        call.output = U16(dir / "without.mdb");
        EXPECT_EQ(call.Run(nullptr), withCallback) << source;
        EXPECT_FALSE(recorder.messages.empty());
    }
}

// 0x100 has a zero low byte and 0x80000000 only the sign bit set, so these cases check that the
// whole 32-bit value is tested against zero. The source is missing, yet every flag is read back
// after Repair returns.
TEST(Repairer, AnyNonZeroFlagTurnsTheOptionOn) {
    jmtest::TempDir dir;
    const std::int32_t values[] = {0, 1, -1, 0x100, static_cast<std::int32_t>(0x80000000)};
    for (std::int32_t value : values) {
        Options options;
        std::fill(std::begin(options.flags), std::end(options.flags), value);
        const auto record = options.Record();
        CRepairer repairer;
        repairer.Repair(record.data(), U16(dir / "missing.mdb"), U16(dir / "out.mdb"));
        const std::int32_t* read[] = {&repairer.m_options.m_bRecoverDelTable, &repairer.m_options.m_bRecoverDelRec,
                                      &repairer.m_options.m_bMatchOrphanPages, &repairer.m_options.m_bRecoverIndex,
                                      &repairer.m_options.m_bRecoverRelation, &repairer.m_options.m_bRecoverQueries};
        for (const std::int32_t* flag : read) EXPECT_EQ(*flag != 0, value != 0) << value;
    }
}

// For each pair of source and version option, the m_nDbVersion chosen by Repair is checked; it
// starts at 0 and is set only once the source is open.
TEST(Repairer, OutputFormatFromTheVersionOption) {
    // The choice follows the source's header, so it is made once the source is open.
    const auto jet = SmallCorpusFile();
    const auto corpus = jmtest::CorpusDir();
    if (!jet || !corpus || !fs::exists(*corpus / "ace" / "testV2010.accdb")) GTEST_SKIP() << "no corpus";
    const fs::path ace = *corpus / "ace" / "testV2010.accdb";
    jmtest::TempDir dir;
    // No Access can be asked here, so the automatic choice for a Jet source is Jet 4;
    // an ACE source gives its own ACE version.
    const struct { fs::path source; std::uint16_t option; std::int32_t dbVersion; } cases[] = {
        {*jet, 0, dbVersion40},  {*jet, 1, dbVersion30}, {*jet, 2, dbVersion40}, {*jet, 3, dbVersion120},
        {*jet, 0xFFFF, dbVersion40}, {ace, 0, dbVersion140}, {ace, 2, dbVersion40},  {ace, 3, dbVersion140},
    };
    // The ProbeAccessVersion result that this environment is expected to report.
    EXPECT_EQ(ProbeAccessVersion(), 9u);
    for (const auto& c : cases) {
        Options options;
        options.jetVersion = c.option;
        const auto record = options.Record();
        CRepairer repairer;
        EXPECT_EQ(repairer.m_nDbVersion, 0);
        repairer.Repair(record.data(), U16(c.source), U16(dir / "out.db"));
        EXPECT_EQ(repairer.m_nDbVersion, c.dbVersion) << c.source.filename() << " " << c.option;
    }
}

// The expected sequence is progress 0, the source path, the error, the same error repeated as a
// notice, and finally progress 100. The error ends with the system's own text for ENOENT, and no
// output file is left behind.
TEST(Repairer, MissingSourceIsErrorOneWithTheSystemsDescription) {
    jmtest::TempDir dir;
    EntryCall call;
    call.source = U16(dir / "missing.mdb");
    call.output = U16(dir / "out.mdb");
    Recorder recorder;
    // 0 is the result these tests expect from every run that does not complete.
    EXPECT_EQ(call.Run(&recorder), 0);

    const std::vector<std::uint32_t> expected = {kMsgProgress, kMsgSourceFile, kMsgErrorText, kMsgNotice, kMsgProgress};
    EXPECT_EQ(recorder.Codes(), expected);
    EXPECT_EQ(recorder.Progress(), (std::vector<int>{0, 100}));
    EXPECT_EQ(recorder.Texts(kMsgSourceFile).at(0), call.source);
    const std::u16string error = recorder.Texts(kMsgErrorText).at(0);
    EXPECT_EQ(error, u"Error 1: Cannot open the file to be repaired. " + FromUtf8(std::strerror(ENOENT)));
    EXPECT_EQ(recorder.Texts(kMsgNotice).at(0), error);
    EXPECT_FALSE(fs::exists(dir / "out.mdb"));
}

// A forked child holds an exclusive flock on the source while the engine runs. The expected error
// is Error 6, formatted with the bare file name, so the folder path must not appear in it.
TEST(Repairer, SourceHeldExclusivelyByAnotherProcessIsErrorSix) {
    jmtest::TempDir dir;
    const fs::path source = dir / "locked source.mdb";
    // 4096 zero bytes are written only so that the file exists and can be opened and locked.
    jmtest::WriteFileBytes(source, std::vector<unsigned char>(4096, 0));

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: holds the file exclusively until it is killed.
        int fd = ::open(source.c_str(), O_RDWR);
        // ok is 1 only when the child both opened and locked the file; the parent refuses to
        // continue otherwise.
        char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    char ok = 0;
    // Blocks until the child reports, so the lock is held before the engine starts.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);

    EntryCall call;
    call.source = U16(source);
    call.output = U16(dir / "out.mdb");
    Recorder recorder;
    // The child is killed only after the run returns, so the lock lasts for the entire run.
    const std::int32_t result = call.Run(&recorder);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_EQ(result, 0);
    const std::vector<std::uint32_t> expected = {kMsgProgress, kMsgSourceFile, kMsgErrorText, kMsgNotice, kMsgProgress};
    EXPECT_EQ(recorder.Codes(), expected);
    const std::u16string error = recorder.Texts(kMsgErrorText).at(0);
    EXPECT_EQ(error, FormatText(LoadEngineText(kTextError6), {std::u16string_view(u"locked source.mdb")}));
    EXPECT_EQ(error.find(U16(dir.path())), std::u16string::npos);
    EXPECT_EQ(recorder.Texts(kMsgNotice).at(0), error);
    EXPECT_EQ(recorder.Progress().back(), 100);
}

// The output folder does not exist. The run must log exactly three lines, report one error that
// starts with "Cannot create the database " and carries ENOENT's text, send no notice, and report
// no table.
TEST(Repairer, OutputThatCannotBeCreatedIsSaidPlainlyWithoutTheInstallationHint) {
    auto file = SmallCorpusFile();
    if (!file) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir;
    ::setenv("JETMEND_DB_ENGINE_URL", "https://example.org/db-engine", 1);
    EntryCall call;
    call.source = U16(*file);
    call.output = U16(dir / "no such folder" / "out.mdb");
    Recorder recorder;
    EXPECT_EQ(call.Run(&recorder), 0);
    ::unsetenv("JETMEND_DB_ENGINE_URL");

    const auto log = recorder.Texts(kMsgLogLine);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], u"Analyzing the source file...");
    EXPECT_EQ(log[1].rfind(u"Source database: ", 0), 0u);
    EXPECT_EQ(log[2].rfind(u"Output database: ", 0), 0u);
    const auto errors = recorder.Texts(kMsgErrorText);
    ASSERT_EQ(errors.size(), 1u);
    // A file-system error, not a missing database engine.
    EXPECT_EQ(errors[0].rfind(u"Cannot create the database ", 0), 0u) << ToUtf8(errors[0]);
    EXPECT_NE(errors[0].find(u"No such file or directory"), std::u16string::npos) << ToUtf8(errors[0]);
    EXPECT_TRUE(recorder.Texts(kMsgNotice).empty());
    EXPECT_EQ(recorder.Progress().back(), 100);
    // Nothing of the table phases ran.
    EXPECT_TRUE(recorder.Texts(kMsgReportTable).empty());
}

// Both the identical path and a path with a "." segment must be refused with Error 2, and the
// source's bytes must stay unchanged. The test works on a copy, so the corpus file itself is never
// the target.
TEST(Repairer, OutputOnTheSourceIsRefusedAndTheSourceKept) {
    auto file = SmallCorpusFile();
    if (!file) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir;
    const fs::path source = dir / "copy.mdb";
    fs::copy_file(*file, source);
    const auto bytes = jmtest::ReadFileBytes(source);
    for (const fs::path& output : {source, dir / "." / "copy.mdb"}) {
        EntryCall call;
        call.source = U16(source);
        call.output = U16(output);
        Recorder recorder;
        EXPECT_EQ(call.Run(&recorder), 0);
        const auto errors = recorder.Texts(kMsgErrorText);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(u"Error 2: General error. ", 0), 0u) << ToUtf8(errors[0]);
        EXPECT_EQ(jmtest::ReadFileBytes(source), bytes);
    }
}

// With every stop query answered 1 from the start, progress jumps from 0 straight to 72 or above,
// and the only tables reported are ones whose names start with TempMSys.
TEST(Repairer, StopAnsweredFromTheStartScansNothing) {
    auto file = SmallCorpusFile();
    if (!file) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir;
    EntryCall call;
    call.source = U16(*file);
    call.output = U16(dir / "out.mdb");
    Recorder recorder;
    recorder.stopAnswer = 1;
    EXPECT_EQ(call.Run(&recorder), 0);
    // No scan step ran, so no scan progress; the run still reaches its end.
    for (int percent : recorder.Progress()) EXPECT_TRUE(percent == 0 || percent >= 72) << percent;
    EXPECT_EQ(recorder.Progress().back(), 100);
    for (const auto& name : recorder.Texts(kMsgReportTable))
        EXPECT_EQ(name.rfind(u"TempMSys", 0), 0u) << ToUtf8(name);
}

// A completed run returns 1. Progress starts at 0, then the scans climb without decreasing and end
// at exactly 66, and the last six values are fixed. Both settings of flags[2] are checked.
TEST(Repairer, ProgressOfAFullRun) {
    auto file = SmallCorpusFile();
    if (!file) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir;
    if (!DatabaseLayerWrites(dir)) GTEST_SKIP() << "the database layer cannot write databases yet";
    for (const bool matchOrphans : {true, false}) {
        EntryCall call;
        Options options;
        options.flags[2] = matchOrphans ? -1 : 0;
        call.record = options.Record();
        call.source = U16(*file);
        call.output = U16(dir / (matchOrphans ? "a.mdb" : "b.mdb"));
        Recorder recorder;
        EXPECT_EQ(call.Run(&recorder), 1);
        const auto progress = recorder.Progress();
        ASSERT_GE(progress.size(), 7u);
        EXPECT_EQ(progress.front(), 0);
        // The scans: non-decreasing within 0..66.
        const std::size_t late = progress.size() - 6;
        for (std::size_t i = 1; i < late; ++i) {
            EXPECT_LE(progress[i], 66);
            EXPECT_GE(progress[i], progress[i - 1]);
        }
        EXPECT_GT(late, 2u) << "the scans sent no progress";
        // Callers tell the end of the scans by it (a Ctrl-C then ends the run).
        EXPECT_EQ(progress[late - 1], 66) << "the end of the scans is not reported";
        EXPECT_EQ(std::vector<int>(progress.begin() + static_cast<long>(late), progress.end()),
                  (std::vector<int>{72, 78, 84, 90, 96, 100}));
        EXPECT_TRUE(recorder.Texts(kMsgErrorText).empty());
        EXPECT_TRUE(fs::exists(call.output.empty() ? fs::path() : fs::path(ToUtf8(call.output))));
        // Every callback must have come on the caller's thread.
        EXPECT_EQ(recorder.fromOtherThreads, 0);
    }
}

// TMPDIR is pointed at an empty folder of the test's own and then restored before any check, so a
// failure leaves the environment as it was. The folder must be empty after the run, while
// TempMSysObjects must still appear among the reported tables.
TEST(Repairer, FullRunLeavesNoTemporaryDatabaseBehind) {
    auto file = SmallCorpusFile();
    if (!file) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir, temp;
    if (!DatabaseLayerWrites(dir)) GTEST_SKIP() << "the database layer cannot write databases yet";
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    // Relations and queries on: their catalogues are copied to temporary databases.
    Options options;
    options.flags[3] = options.flags[4] = options.flags[5] = -1;
    EntryCall call;
    call.record = options.Record();
    call.source = U16(*file);
    call.output = U16(dir / "out.mdb");
    Recorder recorder;
    const std::int32_t result = call.Run(&recorder);
    if (previous) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");

    EXPECT_EQ(result, 1);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.path())) left.push_back(entry.path().filename().string());
    // gtest evaluates the streamed message only when the check fails, that is, when left is
    // non-empty, so front() always has an element to read.
    EXPECT_TRUE(left.empty()) << left.front();
    // The catalogue copy was made there and reported like any table.
    const auto tables = recorder.Texts(kMsgReportTable);
    EXPECT_NE(std::find(tables.begin(), tables.end(), u"TempMSysObjects"), tables.end());
}

// Two runs in one process on a file holding a table its catalogue does not name must produce
// Recovered_Table numbers that continue from one run to the next.
TEST(Repairer, GeneratedNamesContinueAcrossRunsOfOneProcess) {
    fs::path source;
    for (const auto& file : jmtest::CorpusFiles())
        if (file.filename() == "testV2003.mdb") source = file;  // holds a table its catalogue does not name
    if (source.empty()) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir;
    if (!DatabaseLayerWrites(dir)) GTEST_SKIP() << "the database layer cannot write databases yet";
    std::vector<std::vector<unsigned long>> numbers;
    for (const char* output : {"first.mdb", "second.mdb"}) {
        EntryCall call;
        call.source = U16(source);
        call.output = U16(dir / output);
        Recorder recorder;
        EXPECT_EQ(call.Run(&recorder), 1);
        std::vector<unsigned long> generated;
        for (const auto& name : recorder.Texts(kMsgReportTable))
            if (name.rfind(u"Recovered_Table", 0) == 0) generated.push_back(std::stoul(ToUtf8(name.substr(15))));
        numbers.push_back(generated);
    }
    ASSERT_FALSE(numbers[0].empty());
    ASSERT_EQ(numbers[1].size(), numbers[0].size());
    // The second run starts where the first stopped.
    EXPECT_EQ(numbers[1].front(), numbers[0].back() + 1);
}

// The fixed seed 7 makes the random file identical on every run. The empty, one-byte and random
// files end without a numbered error, while a folder fails to open with Error 1; every case still
// returns 0 and reaches 100.
TEST(Repairer, BadInputsEndNormally) {
    jmtest::TempDir dir;
    std::vector<unsigned char> random(50000);
    std::mt19937 generator(7);
    for (auto& b : random) b = static_cast<unsigned char>(generator());
    jmtest::WriteFileBytes(dir / "empty.mdb", {});
    jmtest::WriteFileBytes(dir / "one.mdb", {0x01});
    jmtest::WriteFileBytes(dir / "random.mdb", random);
    fs::create_directory(dir / "folder.mdb");
    // error: whether the run ends with a numbered error (opening fails).
    const struct { const char* name; bool error; } cases[] = {
        {"empty.mdb", false}, {"one.mdb", false}, {"random.mdb", false}, {"folder.mdb", true},
    };
    for (const auto& c : cases) {
        EntryCall call;
        call.source = U16(dir / c.name);
        call.output = U16(dir / (std::string("out-") + c.name));
        Recorder recorder;
        EXPECT_EQ(call.Run(&recorder), 0) << c.name;
        ASSERT_FALSE(recorder.Progress().empty());
        EXPECT_EQ(recorder.Progress().back(), 100) << c.name;
        const auto errors = recorder.Texts(kMsgErrorText);
        EXPECT_EQ(errors.size(), c.error ? 1u : 0u) << c.name;
        if (c.error && !errors.empty()) {
            EXPECT_EQ(errors[0].rfind(u"Error 1: ", 0), 0u) << ToUtf8(errors[0]);
        }
    }
}
