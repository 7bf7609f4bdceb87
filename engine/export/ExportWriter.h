// Receiver of an export: tables one after another with their rows, then the
// saved queries, then Commit. Everything is written under a temporary name
// beside the target; Commit renames it into place, and a writer destroyed
// without Commit removes what it wrote.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Variant.h"
#include "engine/export/ExportSchema.h"

namespace jm {

enum class ExportFormat { Sqlite, Csv };

// Why an export stopped: names the table (when one was being written) and
// the reason, in UTF-8.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ExportWriter {
public:
    virtual ~ExportWriter() = default;
    // The table's foreign keys may name tables that come later.
    virtual void BeginTable(const ExportTable& table) = 0;
    // One value per column of the table, in its column order.
    virtual void WriteRow(const std::vector<Variant>& values) = 0;
    virtual void EndTable() = 0;
    virtual void WriteQueries(const std::vector<ExportQuery>& queries) = 0;
    // Finishes the output and renames it over the target. Throws ExportError.
    virtual void Commit() = 0;
    // What the export could not keep as the source had it (a foreign key the
    // rows break, a query SQLite cannot run), one line each.
    const std::vector<std::string>& Notes() const { return m_notes; }

protected:
    std::vector<std::string> m_notes;
};

// The writer of a format: a SQLite database file, or a folder of CSV files
// with schema.json. source names the origin in the CSV schema.
std::unique_ptr<ExportWriter> MakeExportWriter(ExportFormat format, const std::filesystem::path& target,
                                               const std::string& source);

// "sqlite" or "csv" (any case); false for another word.
bool ParseExportFormat(const std::string& word, ExportFormat& format);

// Where an export goes by default: beside `output` with its extension
// replaced by ".sqlite" (SQLite) or by "_csv" (a folder).
std::filesystem::path DefaultExportPath(const std::filesystem::path& output, ExportFormat format);

}  // namespace jm
