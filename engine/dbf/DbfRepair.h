// The DBF repair run: reads a damaged dBASE / FoxPro table without trusting
// its header, rebuilds the structure from what survived, and copies every
// recoverable record (with its memo values) into a new table.
#pragma once

#include "engine/dbf/DbfEngineAbi.h"
#include "engine/dbf/DbfFormat.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dbf {

// What the source header announced and what the repair found.
struct TableLayout {
    SourceFormat format = SourceFormat::kDBase3;
    bool formatChosen = false;        // taken from the options, not detected
    std::uint8_t version = 0;         // the source's version byte
    std::uint32_t headerCount = 0;    // record count as stored
    std::uint32_t headerSize = 0;     // header size as stored
    std::uint32_t headerRecordSize = 0;
    std::uint8_t languageDriver = 0;  // byte 29, carried into the output
    std::uint64_t terminator = 0;     // offset of the 0x0D closing the descriptors
    std::vector<FieldDesc> fields;    // every field of the source record, dropped ones included
    std::uint32_t recordLength = 1;   // flag byte + every field
    std::uint64_t firstRecord = 0;    // offset of the first record found
};

// Reads the header and field descriptors of the first bytes of a table.
// Never throws; `log` receives one line per repair made.
TableLayout ParseLayout(const std::vector<std::uint8_t>& head, SourceFormat chosen, bool fptMemoPresent,
                        std::vector<std::string>& log);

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
