// The options of one repair, as copied from the 26-byte options record.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/EngineAbi.h"

namespace jm {

// Values of the options record's output format (m_nJetVersion).
enum OutputFormatOption : std::uint16_t {
    kOutputFormatAuto = 0,
    kOutputFormatJet3 = 1,
    kOutputFormatJet4 = 2,
    kOutputFormatAce = 3,
};

class COptions {
public:
    COptions() = default;
    virtual ~COptions() = default;
    COptions(const COptions&) = default;
    COptions& operator=(const COptions&) = default;

    std::int32_t m_bRecoverDelTable = 1;
    std::int32_t m_bRecoverDelRec = 1;
    std::int32_t m_bMatchOrphanPages = 1;
    std::int32_t m_bRecoverIndex = 1;
    std::int32_t m_bRecoverRelation = 1;
    std::int32_t m_bRecoverQueries = 1;
    std::uint16_t m_nJetVersion = 0;

    // Reads the packed little-endian record (kOptionsRecordSize bytes).
    void LoadRecord(const std::uint8_t* record) {
        auto i32 = [&](int at) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(record[at]) | (record[at + 1] << 8) |
                                             (record[at + 2] << 16) | (static_cast<std::uint32_t>(record[at + 3]) << 24));
        };
        m_bRecoverDelTable = i32(0);
        m_bRecoverDelRec = i32(4);
        m_bMatchOrphanPages = i32(8);
        m_bRecoverIndex = i32(12);
        m_bRecoverRelation = i32(16);
        m_bRecoverQueries = i32(20);
        m_nJetVersion = static_cast<std::uint16_t>(record[24] | (record[25] << 8));
    }

    // Writes the packed record; booleans go out as -1 / 0 like the front-end sends them.
    static void StoreRecord(std::uint8_t* record, bool delTable, bool delRec, bool matchOrphans, bool index,
                            bool relation, bool queries, std::uint16_t jetVersion) {
        const bool flags[6] = {delTable, delRec, matchOrphans, index, relation, queries};
        for (int i = 0; i < 6; ++i) {
            std::uint8_t fill = flags[i] ? 0xFF : 0x00;
            std::memset(record + 4 * i, fill, 4);
        }
        record[24] = static_cast<std::uint8_t>(jetVersion & 0xFF);
        record[25] = static_cast<std::uint8_t>(jetVersion >> 8);
    }
};

}  // namespace jm
