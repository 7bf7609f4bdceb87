// The DBF repair run: reads a damaged dBASE / FoxPro table without trusting
// its header, rebuilds the structure from what survived, and copies every
// recoverable record (with its memo values) into a new table.
#pragma once

#include "engine/dbf/DbfEngineAbi.h"
#include "engine/dbf/DbfLayout.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dbf {

struct RepairSummary {
    std::uint32_t recovered = 0;      // records written
    std::uint32_t deletedRecovered = 0;
    std::uint32_t datesRepaired = 0;
    std::uint32_t damagedRecords = 0;  // copied with values blanked
    std::uint64_t skippedBytes = 0;
    std::vector<std::filesystem::path> outputs;  // tables written, in order
    bool stopped = false;
};

// Repairs `source` into `output` reporting through `callback` exactly as
// libdbfmend.so's entry 1 does (which calls it). Returns 1 when a valid
// output table was written (possibly with 0 records), 0 otherwise.
// Never writes the source; never throws.
std::int32_t RepairTable(const std::filesystem::path& source, const std::filesystem::path& output,
                         const Options& options, MessageCallback callback = nullptr, std::uintptr_t userData = 0,
                         RepairSummary* summary = nullptr);

}  // namespace dbf
