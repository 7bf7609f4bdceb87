// The CSV form of an export: a folder with one RFC 4180 file per table
// (UTF-8, header row, CRLF line ends) and schema.json describing tables,
// columns, keys, relationships and queries.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/export/ExportWriter.h"

namespace jm {

std::unique_ptr<ExportWriter> MakeCsvWriter(const std::filesystem::path& target, const std::string& source);

// A file name for a table: characters a file name cannot hold (or that
// would leave the folder) as '_', at most 200 bytes.
std::string CsvFileStem(const std::u16string& table);

}  // namespace jm
