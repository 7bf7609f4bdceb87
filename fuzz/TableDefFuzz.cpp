// ReadTableDef of both versions over arbitrary definition chains: at every
// page boundary of the input and at every definition page the scan finds
// (which need not lie on a boundary), with and without index recovery.
#include <cstddef>
#include <cstdint>

#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/jet/TableDesc.h"
#include "engine/repair/Repairer.h"
#include "fuzz/FuzzSupport.h"

namespace {

void CheckTable(const jm::CTableDesc& table) {
    // What the output builder relies on: columns within the row's limits,
    // every index key naming a described column or none.
    if (table.m_columns.size() > 255) __builtin_trap();
    for (const auto& column : table.m_columns)
        if (!column || column->m_name.empty()) __builtin_trap();
    for (const auto& index : table.m_indexes)
        if (!index) __builtin_trap();
}

void ReadAll(jm::CMDBFile& reader, std::uint64_t size) {
    const unsigned pageSize = reader.PageSize();
    for (std::uint64_t offset = 0; offset < size; offset += pageSize) {
        jm::CTableDesc table;
        reader.GetTableDefType(offset);
        if (reader.ReadTableDef(offset, table)) CheckTable(table);
    }
    reader.ScanPages(0);
    for (const auto& page : reader.Pages().TableDefs()) {
        jm::CTableDesc table;
        if (reader.ReadTableDef(page->m_offset, table)) CheckTable(table);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    jmfuzz::MemoryFile image(data, size);
    std::size_t touched = 0;
    jm::CRepairer repairer(&jmfuzz::TouchMessage, reinterpret_cast<std::uintptr_t>(&touched));
    // The last byte decides whether indexes are read too.
    repairer.m_options.m_bRecoverIndex = size > 0 && (data[size - 1] & 1) ? 0 : 1;
    jm::CFileEx file;
    file.Open(image.Path());
    jm::CMDBJ3File jet3(&repairer, &file);
    jm::CMDBJ4File jet4(&repairer, &file);
    ReadAll(jet3, size);
    ReadAll(jet4, size);
    return 0;
}
