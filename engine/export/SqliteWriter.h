// The SQLite form of an export: one table per table with its primary key,
// indexes and foreign keys, SELECT queries as views and the rest in the
// table access_queries.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/export/ExportWriter.h"

namespace jm {

std::unique_ptr<ExportWriter> MakeSqliteWriter(const std::filesystem::path& target);

// A name as a SQLite identifier: in double quotes, inner quotes doubled,
// NUL characters (which SQLite cannot hold in a name) as U+FFFD.
std::string QuoteSqlName(const std::u16string& name);

}  // namespace jm
