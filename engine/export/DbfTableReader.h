// Reading an intact DBF table (a repair's output, or any readable table)
// record by record with its memo file: the columns as an export describes
// them and each live record's values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Variant.h"
#include "engine/export/ExportSchema.h"

namespace jm {

class DbfTableReader {
public:
    // Opens the table (read-only, shared) and its memo file when there is
    // one. Throws ExportError when it is no readable DBF table.
    explicit DbfTableReader(const std::filesystem::path& table);
    ~DbfTableReader();
    DbfTableReader(const DbfTableReader&) = delete;
    DbfTableReader& operator=(const DbfTableReader&) = delete;

    // The table named after the file, its columns (Visual FoxPro's hidden
    // _NullFlags left out). No indexes: a DBF table keeps them elsewhere.
    const ExportTable& Table() const;
    // Windows code page the text is read in (from the language driver
    // byte; 1252 when it names none).
    unsigned CodePage() const;
    std::uint32_t RecordCount() const;  // as the header says, deleted records included

    // Every record not marked deleted, values in Table() column order.
    // progress (when given) hears the records read so far after each block.
    void ReadRecords(const std::function<void(const std::vector<Variant>&)>& row,
                     const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {});

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace jm
