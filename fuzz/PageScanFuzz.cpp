// Page scan of both readers over arbitrary bytes and the choice between
// them, then the page tests the assembly repeats on what the scan found.
#include <cstddef>
#include <cstdint>

#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/repair/Repairer.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    jmfuzz::MemoryFile image(data, size);
    std::size_t touched = 0;
    jm::CRepairer repairer(&jmfuzz::TouchMessage, reinterpret_cast<std::uintptr_t>(&touched));
    jm::CFileEx file;
    file.Open(image.Path());
    jm::CMDBJ3File jet3(&repairer, &file);
    jm::CMDBJ4File jet4(&repairer, &file);
    jet3.ScanPages(0);
    jet4.ScanPages(33);
    jm::CMDBFile* chosen = jm::SelectReader(&jet3, &jet4);
    if (chosen != &jet3 && chosen != &jet4) __builtin_trap();
    // Every page the scan recorded must pass its test again.
    for (jm::CMDBFile* reader : {static_cast<jm::CMDBFile*>(&jet3), static_cast<jm::CMDBFile*>(&jet4)}) {
        for (const auto& page : reader->Pages().TableDefs())
            if (reader->GetTableDefType(page->m_offset) == 0) __builtin_trap();
        for (const auto& [owner, group] : reader->Pages().Groups()) {
            // A page that fails the test was adopted after the scan: a
            // damaged data page whose owner's definition was found, or whose
            // owner other pages that pass the test name.
            bool ownerNamedByIntactPage = false;
            for (const auto& page : *group) {
                std::uint64_t again = 0;
                if (reader->IsDataPage(page->m_offset, again)) ownerNamedByIntactPage = true;
            }
            const bool ownerKnown = ownerNamedByIntactPage || reader->Pages().FindTableDef(owner);
            for (const auto& page : *group) {
                std::uint64_t again = 0;
                if (!reader->IsDataPage(page->m_offset, again) &&
                    (page->m_offset >= size || data[page->m_offset] != 1 || !ownerKnown))
                    __builtin_trap();
                const unsigned rows = reader->ReadRowCount(page->m_offset);
                std::vector<std::uint8_t> bytes;
                for (unsigned i = 0; i < rows; ++i) reader->ReadRowBytes(page->m_offset, i, bytes);
            }
        }
    }
    return 0;
}
