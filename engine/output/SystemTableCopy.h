// Temporary copies of system tables (MSysRelationships, MSysQueries): each in
// a database of its own that later phases reopen read-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/jet/TableDesc.h"

namespace jm {

class CMDBFile;
class CSysObject;

// Copies the table whose definition is at offset into a fresh temporary
// database as "Temp" + the object's name, keeping only the named columns
// (the default definition stands in when the definition cannot be read).
// The definition is marked done and its group excluded whatever happens; on
// failure the temporary file is deleted. True on success, with the path and
// the table name.
bool CopySystemTable(CMDBFile& reader, const CSysObject& object, std::uint64_t offset,
                     const std::vector<std::u16string>& keep, const CTableDesc& defaultDef, std::u16string& path,
                     std::u16string& tableName);

// Columns kept of MSysRelationships, and its definition when the file's is lost.
const std::vector<std::u16string>& ListRelationshipColumns();
CTableDesc DefaultRelationshipTableDef();

// Columns kept of MSysQueries, and its definition when the file's is lost.
const std::vector<std::u16string>& ListQueryColumns();
CTableDesc DefaultQueryTableDef();

// Columns kept of MSysComplexColumns (ACE), and its definition when the file's is lost.
const std::vector<std::u16string>& ListComplexColumnColumns();
CTableDesc DefaultComplexColumnTableDef();

// The columns Id, Name and Type of MSysObjects where every Jet version puts them.
CTableDesc DefaultCatalogueTableDef();

// Removes every column whose name is not in keep (exact comparison).
void KeepColumns(CTableDesc& table, const std::vector<std::u16string>& keep);

// Deletes a temporary database file; false when there was none.
bool RemoveTempDatabase(const std::u16string& path);

// Locale text and version option of every temporary database.
inline constexpr char16_t kTempDatabaseLocale[] = u";LANGID=0x0409;CP=1252;COUNTRY=0";
inline constexpr int kTempDatabaseVersion = 0;

}  // namespace jm
