// Helpers the test suites share: corpus files, temporary folders, running
// the independent readers (mdbtools, mdb-reader).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace jmtest {

// The corpus folder (JM_CORPUS_DIR in the environment overrides the built-in
// path), or nullopt when it is absent.
std::optional<std::filesystem::path> CorpusDir();
// Every .mdb below the corpus folder (jet3/, jet4/ and the real
// applications' databases of wild/), sorted; empty without a corpus.
std::vector<std::filesystem::path> CorpusFiles();
// Every .accdb (Access 2007 and later) below the corpus folder, sorted.
std::vector<std::filesystem::path> AceCorpusFiles();

// The format a database file's header names by its version byte (0x14),
// whatever folder or extension it has.
enum class HeaderFormat { Unknown, Jet3, Jet4, Ace };
HeaderFormat HeaderFormatOf(const std::filesystem::path& file);

// The independent readers.
enum class Reader { MdbTools, MdbReader };
// Tables of the real-world databases (wild/) that a reader shows otherwise
// than the file holds them, each for a reason found by reading the bytes;
// a comparison with that reader leaves them out.
bool ReaderMisreadsTable(const std::filesystem::path& file, const std::string& table, Reader reader);

struct CommandResult {
    int exitCode = -1;
    std::string out;  // standard output
};
// Runs a shell command; standard error goes to the test's own stderr.
CommandResult RunCommand(const std::string& command);
// Quotes one argument for the shell.
std::string ShellQuote(const std::string& arg);

bool HaveMdbTools();   // mdb-export and friends on the PATH
bool HaveMdbReader();  // node and tests/tools/node_modules/mdb-reader
// node tests/tools/mdbreader-dump.mjs FILE -> its JSON text.
CommandResult MdbReaderDump(const std::filesystem::path& file);

// A fresh folder under the temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

}  // namespace jmtest
