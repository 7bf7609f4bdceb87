// A Jet 4 database of realistic content and any size, written by the
// project's own database layer: customers, orders, documents with memo text
// and OLE attachments, pictures. The same size and seed give the same file.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/db/Dao.h"

namespace jmtools {

struct GeneratedDatabaseInfo {
    std::uint64_t rows = 0;  // over all tables
    int tables = 0;
};

// Writes the database at path until its values reach about valueBytes;
// throws jm::CException when the database layer cannot write it.
// versionOption: the database layer's version (Jet 4 unless told, or an ACE one).
GeneratedDatabaseInfo WriteGeneratedDatabase(const std::filesystem::path& path, std::uint64_t valueBytes,
                                             std::uint64_t seed = 42, int versionOption = jm::dbVersion40);

// Writes a database of one table, Orders, of `rows` short rows (about 150
// bytes each): many rows to recover and write for little scanning.
void WriteOrdersDatabase(const std::filesystem::path& path, std::uint64_t rows);

}  // namespace jmtools
