// Exporting a whole readable file: an Access database through the database
// layer's reader, or a DBF table with its memo file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/export/ExportWriter.h"

namespace jm {

struct ExportProgress {
    std::u16string table;
    std::size_t tableIndex = 0;  // 0-based
    std::size_t tableCount = 0;
    std::uint64_t done = 0;      // pages (Access) or records (DBF) of this table read
    std::uint64_t total = 0;
};
// Returns false to stop the export (it then fails and leaves nothing).
using ExportProgressFn = std::function<bool(const ExportProgress&)>;

struct ExportSummary {
    std::size_t tables = 0;
    std::uint64_t rows = 0;
    std::vector<std::string> notes;  // what could not be kept as the source had it
};

// Every user table of the database with its rows, keys and indexes, its
// enforced relationships and its saved queries. Throws ExportError naming
// the table and the reason; the target is then untouched.
ExportSummary ExportAccessDatabase(const std::filesystem::path& database, ExportFormat format,
                                   const std::filesystem::path& target, const ExportProgressFn& progress = {});

// The table's live records as one table named after the file.
ExportSummary ExportDbfTable(const std::filesystem::path& table, ExportFormat format,
                             const std::filesystem::path& target, const ExportProgressFn& progress = {});

// One DBF file of a repair's output and the name its table takes in the export.
struct DbfExportPart {
    std::filesystem::path file;
    std::u16string name;
};
// The tables of a repair that split its output (the first part, then the
// further ones) as one export, a table each.
ExportSummary ExportDbfTables(const std::vector<DbfExportPart>& parts, ExportFormat format,
                              const std::filesystem::path& target, const ExportProgressFn& progress = {});

}  // namespace jm
