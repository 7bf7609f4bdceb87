/*
 * Keeps, for each record column, a mask of the byte classes seen there by OR-ing one bit per
 * class, then counts the bytes of a record whose class that column never showed. Reset sets the
 * column count and must come before Learn or Violations.
 */
#include "engine/dbf/DbfRecordProfile.h"

namespace dbf {

// Each class is its own bit, so 0x7F allows all seven.
std::uint8_t RecordProfile::ClassOf(std::uint8_t c) {
    if (c == ' ') return 1;
    if (c >= '0' && c <= '9') return 2;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 4;
    if (c > ' ' && c < 0x7F) return 8;
    if (c >= 0x80) return 16;
    if (c == 0) return 32;
    return 64;
}

void RecordProfile::Reset(std::uint32_t recordLength) {
    m_seen.assign(recordLength, 0);
    m_learned = 0;
}

void RecordProfile::Learn(const std::uint8_t* record) {
    for (std::size_t i = 0; i < m_seen.size(); ++i) m_seen[i] |= ClassOf(record[i]);
    ++m_learned;
}

void RecordProfile::AllowAll(std::uint32_t from, std::uint32_t count) {
    for (std::uint32_t i = from; i < from + count && i < m_seen.size(); ++i) m_seen[i] = 0x7F;
}

std::uint32_t RecordProfile::Violations(const std::uint8_t* record, std::uint32_t stopAfter) const {
    // With nothing learnt, every record passes.
    if (m_learned == 0) return 0;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < m_seen.size(); ++i)
        if (!(m_seen[i] & ClassOf(record[i])) && ++count >= stopAfter) break;
    return count;
}

}  // namespace dbf
