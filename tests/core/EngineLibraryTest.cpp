// libjetmend.so as a program loads it: one export, every symbol resolved,
// and the entry working through the loaded library. Also the code page the
// entry takes from its environment.
#include "engine/core/EngineAbi.h"
#include "engine/core/UString.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace jm;
namespace fs = std::filesystem;

namespace {

fs::path LibraryPath() { return fs::path(JM_BINARY_DIR) / "engine" / "library" / "libjetmend.so"; }

struct Collected {
    std::vector<std::uint32_t> codes;
    std::vector<std::u16string> cells;
    static std::int32_t Callback(std::uint32_t code, const void* payload, std::uintptr_t userData) {
        auto& self = *reinterpret_cast<Collected*>(userData);
        self.codes.push_back(code);
        if (code == kMsgReportCell && payload) self.cells.emplace_back(static_cast<const char16_t*>(payload));
        return 0;
    }
};

using EntryFunction = std::int32_t (*)(const void*);

std::int32_t Call(EntryFunction entry, const std::u16string& source, const std::u16string& output, Collected& sink) {
    std::uint8_t record[kOptionsRecordSize] = {};
    EngineArgBlock block{};
    block.sourcePath = reinterpret_cast<std::uintptr_t>(source.c_str());
    block.options = reinterpret_cast<std::uintptr_t>(record);
    block.outputPath = reinterpret_cast<std::uintptr_t>(output.c_str());
    block.callback = reinterpret_cast<std::uintptr_t>(&Collected::Callback);
    block.userData = reinterpret_cast<std::uintptr_t>(&sink);
    ScrambleArgBlock(&block);
    return entry(&block);
}

}  // namespace

TEST(EngineLibrary, ExportsOnlyTheEntry) {
    if (!fs::exists(LibraryPath())) GTEST_SKIP() << "libjetmend.so not built";
    if (jmtest::RunCommand("command -v nm >/dev/null && echo yes").out != "yes\n") GTEST_SKIP() << "no nm";
    const auto result =
        jmtest::RunCommand("nm -D --defined-only " + jmtest::ShellQuote(LibraryPath().string()) + " | awk '{print $3}'");
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "EngineEntry\n");
}

TEST(EngineLibrary, LoadsWithEverySymbolResolvedAndRuns) {
    if (!fs::exists(LibraryPath())) GTEST_SKIP() << "libjetmend.so not built";
    void* library = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(library, "EngineEntry"));
    ASSERT_NE(entry, nullptr);
    jmtest::TempDir dir;
    Collected sink;
    EXPECT_EQ(Call(entry, FromUtf8((dir / "missing.mdb").string()), FromUtf8((dir / "out.mdb").string()), sink), 0);
    const std::vector<std::uint32_t> expected = {kMsgProgress, kMsgSourceFile, kMsgErrorText, kMsgNotice, kMsgProgress};
    EXPECT_EQ(sink.codes, expected);
    ::dlclose(library);
}

TEST(EngineEntry, JetThreeCodePageComesFromTheEnvironment) {
    // A Jet 3 database whose texts hold bytes above 0x7F.
    fs::path source;
    for (const auto& file : jmtest::CorpusFiles())
        if (file.filename() == "testIndexCodesV1997.mdb") source = file;
    if (source.empty()) GTEST_SKIP() << "no corpus";
    jmtest::TempDir dir;
    const char* previous = std::getenv("JETMEND_CODEPAGE");
    const std::string saved = previous ? previous : "";
    auto cellsWith = [&](const char* codePage, const std::string& output) {
        if (codePage) ::setenv("JETMEND_CODEPAGE", codePage, 1);
        else ::unsetenv("JETMEND_CODEPAGE");
        Collected sink;
        Call(&EngineEntry, FromUtf8(source.string()), FromUtf8((dir / output).string()), sink);
        return sink.cells;
    };
    const auto byDefault = cellsWith(nullptr, "a.mdb");
    const auto cp1252 = cellsWith("1252", "b.mdb");
    const auto cp1251 = cellsWith("1251", "c.mdb");
    const auto unusable = cellsWith("not a number", "d.mdb");
    if (previous) ::setenv("JETMEND_CODEPAGE", saved.c_str(), 1);
    else ::unsetenv("JETMEND_CODEPAGE");

    ASSERT_FALSE(byDefault.empty());
    EXPECT_EQ(byDefault, cp1252);
    EXPECT_EQ(unusable, cp1252);
    ASSERT_EQ(cp1251.size(), cp1252.size());
    EXPECT_NE(cp1251, cp1252);
    // Cyrillic letters appear only with 1251.
    auto hasCyrillic = [](const std::vector<std::u16string>& cells) {
        for (const auto& cell : cells)
            for (char16_t c : cell)
                if (c >= 0x0410 && c <= 0x044F) return true;
        return false;
    };
    EXPECT_TRUE(hasCyrillic(cp1251));
    EXPECT_FALSE(hasCyrillic(cp1252));
}
