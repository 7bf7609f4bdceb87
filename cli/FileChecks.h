// Checks on the files a run reads and writes, made before any of them is
// touched, so that a clash or an impossible output is refused in plain words.
#pragma once

#include <string>
#include <vector>

namespace jmcli {

// A file name and what it is for ("the output", "the log file", ...).
struct RoleFile {
    std::string path;
    std::string role;
};

// First clash among the files a run writes: two of them naming one file, or
// one naming a file the source consists of. Files are compared by device and
// inode when they exist (hard and symbolic links included), otherwise by
// their absolute, resolved names. Empty when there is none.
std::string FindWrittenFileClash(const std::vector<RoleFile>& sources, const std::vector<RoleFile>& written);

// The files a DBF table consists of: the table, its memo files (.dbt/.fpt in
// any letter case beside it) and the database container its Visual FoxPro
// header names.
std::vector<RoleFile> DbfSourceFiles(const std::string& table);

// Why the source cannot be read as a file, in plain words; empty when it can.
// Block devices are accepted (disk images); FIFOs, sockets, character devices
// and folders are refused, so no read can block.
std::string SourceKindProblem(const std::string& source);

// Why the output cannot be created, in plain words: its folder missing or not
// writable, or the name taken by a folder. Empty when nothing stands in the way.
std::string OutputLocationProblem(const std::string& output);

}  // namespace jmcli
