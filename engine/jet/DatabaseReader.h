// Reading an intact Jet 3 / Jet 4 database: the catalogue, table
// definitions and every live row. Used to reopen the engine's own
// temporary databases and to read written files back. It trusts the file's
// structures (catalogue, usage maps) where the repair reader does not, and
// it never makes names up: what cannot be read is a CDaoException.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Variant.h"
#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"

namespace jm {

struct RowSet {
    std::vector<std::u16string> columns;
    std::vector<std::vector<Variant>> rows;
    // Jet type code of each column (1 boolean ... 12 memo, 15 GUID); 0 when
    // the column is an expression of a statement.
    std::vector<int> types;
};

class DatabaseReader {
public:
    // Opens the file read-only (shared) and reads its catalogue. Throws
    // CDaoException when the file cannot be opened or is no Jet 3 / Jet 4
    // database.
    explicit DatabaseReader(const std::u16string& path);
    ~DatabaseReader();
    DatabaseReader(const DatabaseReader&) = delete;
    DatabaseReader& operator=(const DatabaseReader&) = delete;

    int JetVersion() const;  // 3 or 4 (4 also for ACE)
    unsigned AceVersionCode() const;  // the header's version code of an ACE file, 0 for Jet
    // Local tables in catalogue order; system tables (MSys*, flags
    // 0x80000002) only when asked.
    std::vector<std::u16string> TableNames(bool includeSystem = false) const;
    // The table's definition: columns in column-number order (m_created = 1)
    // and indexes with their stored names. Names match without regard to case.
    CTableDesc TableDef(const std::u16string& name) const;
    // Every live row of the table (deleted rows skipped, moved rows read at
    // their new place), values as the row decoder gives them, memo and OLE
    // values included. Throws CDaoException for an unknown table.
    RowSet ReadTable(const std::u16string& name) const;
    // The same rows handed to sink one at a time, so that a table of any size
    // is read in bounded memory; values are in the column order of TableDef.
    // pageDone (when given) hears after each data page how many of the
    // table's pages are read.
    using PageProgress = std::function<void(std::size_t done, std::size_t total)>;
    void ReadTable(const std::u16string& name, CRowSink& sink, const PageProgress& pageDone = {}) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace jm
