#include "tests/support/TestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace jmtest {

std::optional<fs::path> CorpusDir() {
    fs::path dir = JM_CORPUS_DIR;
    if (const char* env = std::getenv("JM_CORPUS_DIR"); env && *env) dir = env;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return fs::canonical(dir, ec);
    return std::nullopt;
}

namespace {

std::vector<fs::path> CorpusFilesEndingIn(const char* extension) {
    std::vector<fs::path> files;
    auto dir = CorpusDir();
    if (!dir) return files;
    for (const auto& entry : fs::recursive_directory_iterator(*dir)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::vector<fs::path> CorpusFiles() { return CorpusFilesEndingIn(".mdb"); }

std::vector<fs::path> AceCorpusFiles() { return CorpusFilesEndingIn(".accdb"); }

bool ReaderMisreadsTable(const fs::path& file, const std::string& table, Reader reader) {
    struct Misread {
        const char* file;
        const char* table;
        Reader reader;
    };
    static const Misread kMisreads[] = {
        // Argument of two rows is a zero-length text (null-mask bit set, no
        // bytes); mdb-reader reads it as null.
        {"RizkyKhapidsyah__Sales-Transaction-Inventory-Control_v1.0__VB6__Inventory_Control1.mdb",
         "Switchboard Items", Reader::MdbReader},
        // DateTimeValue of row 2 lies less than half a millisecond below
        // 05:15:25.5: mdb-reader rounds it to the millisecond (25.500), and
        // so to the next second.
        {"linq2db__linq2db__TestData.mdb", "LinqDataTypes", Reader::MdbReader},
    };
    const std::string name = file.filename().string();
    return std::any_of(std::begin(kMisreads), std::end(kMisreads), [&](const Misread& m) {
        return name == m.file && table == m.table && reader == m.reader;
    });
}

HeaderFormat HeaderFormatOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[0x15];
    if (!in.read(head, sizeof head)) return HeaderFormat::Unknown;
    switch (static_cast<unsigned char>(head[0x14])) {
        case 0: return HeaderFormat::Jet3;
        case 1: return HeaderFormat::Jet4;
        default: return HeaderFormat::Ace;
    }
}

std::string ShellQuote(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 65536> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HaveMdbTools() { return RunCommand("command -v mdb-export >/dev/null 2>&1 && echo yes").out == "yes\n"; }

bool HaveMdbReader() {
    std::error_code ec;
    return fs::exists(fs::path(JM_TEST_TOOLS_DIR) / "node_modules" / "mdb-reader" / "package.json", ec) &&
           RunCommand("command -v node >/dev/null 2>&1 && echo yes").out == "yes\n";
}

CommandResult MdbReaderDump(const fs::path& file) {
    return RunCommand("node " + ShellQuote((fs::path(JM_TEST_TOOLS_DIR) / "mdbreader-dump.mjs").string()) + " " +
                      ShellQuote(file.string()));
}

TempDir::TempDir() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    for (;;) {
        fs::path candidate = fs::temp_directory_path() / ("jmtest-" + std::to_string(gen()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::vector<unsigned char> ReadFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace jmtest
