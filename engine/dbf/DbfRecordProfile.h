// What the bytes of each record column look like across the records of a
// table: tells a record on its place from garbage or from a record read a
// few bytes off its place.
#pragma once

#include <cstdint>
#include <vector>

namespace dbf {

class RecordProfile {
public:
    // Classes of bytes seen: spaces, digits, letters, punctuation, bytes of
    // 0x80 and up, NULs and other control bytes.
    static std::uint8_t ClassOf(std::uint8_t byte);

    void Reset(std::uint32_t recordLength);
    void Learn(const std::uint8_t* record);
    // Columns whose bytes may be anything (binary values).
    void AllowAll(std::uint32_t from, std::uint32_t count);
    std::size_t Learned() const { return m_learned; }
    // Bytes of a record whose class no learnt record showed in that column.
    std::uint32_t Violations(const std::uint8_t* record, std::uint32_t stopAfter = ~std::uint32_t(0)) const;

private:
    std::vector<std::uint8_t> m_seen;  // class bits per column
    std::size_t m_learned = 0;
};

}  // namespace dbf
