// The --export step shared by jetmend-cli and dbfmend-cli: after a
// successful repair, the repaired file is exported to SQLite or CSV beside
// the output, or (with --export-only) in its place.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/export/ExportWriter.h"

namespace jmcli {

struct ExportChoice {
    std::optional<jm::ExportFormat> format;  // none: no export
    bool only = false;                       // the export replaces the repaired file
    std::string target;                      // the export's file (SQLite) or folder (CSV)
    std::string scratchOutput;               // --export-only: the repaired file, removed after the export
    std::string sourceStem;                  // --export-only: names a DBF table in place of the scratch name
};

// Takes "--export FORMAT", "--export=FORMAT" and "--export-only" at args[i]
// (advancing i past a separate value). False when args[i] is none of them;
// on a bad value sets error and returns true.
bool TakeExportOption(const std::vector<std::string>& args, std::size_t& i, ExportChoice& choice, std::string& error);

// Settles the paths once the command line is read: with --export the
// export lies beside output; with --export-only, output (when given with
// -o) names the export and the repaired file goes to a hidden scratch name
// in the same folder, which output then holds. False with error set when
// --export-only comes without --export.
bool ResolveExport(ExportChoice& choice, const std::string& source, bool outputGiven, std::string& output,
                   std::string& error);

// Exports the repaired files: an Access database, or the DBF tables of a
// repair (the output, then the further tables of a split) when dbfTables;
// reports on out/err as program. Removes the scratch output with all its
// parts. True when the export was written.
bool RunExport(const ExportChoice& choice, const std::vector<std::string>& repaired, bool dbfTables, bool quiet,
               const char* program, std::ostream& out, std::ostream& err);

// The options' lines of the usage texts (a literal, to join the programs' own).
#define JMCLI_EXPORT_USAGE                                                              \
    "  --export sqlite|csv      also export the repaired data: a SQLite database\n"     \
    "                           (OUTPUT with .sqlite) or a folder of CSV files with\n" \
    "                           schema.json (OUTPUT's name with _csv)\n"               \
    "  --export-only            with --export: write only the export (-o names it)\n"

// Exit status when the repair worked but its export could not be written.
inline constexpr int kExitExportFailed = 3;

}  // namespace jmcli
