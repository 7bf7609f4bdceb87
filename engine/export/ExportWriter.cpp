/*
 * Creates the writer for a chosen format, parses a format word, and derives the default output
 * path for each format.
 */
#include "engine/export/ExportWriter.h"

#include "engine/export/CsvWriter.h"
#include "engine/export/SqliteWriter.h"

namespace jm {

std::unique_ptr<ExportWriter> MakeExportWriter(ExportFormat format, const std::filesystem::path& target,
                                               const std::string& source) {
    // Only Csv selects the CSV writer; every other format gets the SQLite one.
    if (format == ExportFormat::Csv) return MakeCsvWriter(target, source);
    return MakeSqliteWriter(target);
}

bool ParseExportFormat(const std::string& word, ExportFormat& format) {
    std::string lower;
    // ASCII-only lowercasing, so "SQLite" and "CSV" match; format is left unchanged when false is
    // returned.
    for (char c : word) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower == "sqlite") format = ExportFormat::Sqlite;
    else if (lower == "csv") format = ExportFormat::Csv;
    else return false;
    return true;
}

std::filesystem::path DefaultExportPath(const std::filesystem::path& output, ExportFormat format) {
    std::filesystem::path path = output;
    if (format == ExportFormat::Sqlite) return path.replace_extension(".sqlite");
    // For CSV the stem gains "_csv" and the extension is dropped: "out/fixed.mdb" becomes
    // "out/fixed_csv", while SQLite gives "out/fixed.sqlite".
    return path.replace_filename(output.stem().string() + "_csv");
}

}  // namespace jm
