// The structure of a table as its header describes it, repaired where the
// header contradicts itself.
#pragma once

#include "engine/dbf/DbfFormat.h"

#include <cstdint>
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

}  // namespace dbf
