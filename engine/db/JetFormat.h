// Layout constants of the two Jet versions the writer produces, and
// little-endian byte helpers for building pages.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace jm::db {

struct JetFormat {
    int version;                  // 3 or 4
    unsigned pageSize;            // 2048 / 4096
    unsigned dataHeader;          // bytes before the row offset table
    unsigned rowCountOffset;      // data page: u16 row count
    unsigned tdefIndexStats;      // TDEF: first per-physical-index statistics entry
    unsigned indexStatsSize;      // 8 / 12
    unsigned columnBlock;         // 18 / 25
    unsigned physIndexBlock;      // 39 / 52
    unsigned logIndexBlock;       // 20 / 28
    unsigned mapBitmapBytes;      // inline usage map bitmap: 128 / 64
    unsigned maxRow;              // largest row a data page takes
    unsigned lvChainData;         // data bytes of a full long-value chain row
    unsigned rowColumnCountSize;  // 1 / 2
    unsigned textMaxBytes;        // text column of 255 characters
    // TDEF header fields.
    unsigned tdefRowCount, tdefAutoNumber, tdefTableType, tdefMaxColumn, tdefVarColumns, tdefColumns,
        tdefLogIndexes, tdefPhysIndexes, tdefOwnedMap, tdefFreeMap;

    unsigned MapRowSize() const { return 5 + mapBitmapBytes; }
    unsigned MapPagesPerInline() const { return mapBitmapBytes * 8; }
    unsigned MapPagesPerBitmapPage() const { return (pageSize - 4) * 8; }
    unsigned ReferenceMapSlots() const { return mapBitmapBytes / 4; }
    // Usable bytes of an empty data page (header and one row offset excluded).
    unsigned FreshPageSpace() const { return pageSize - dataHeader; }

    static const JetFormat& For(int version);
};

inline constexpr JetFormat kJet3{3,    2048, 10,   8,  43, 8,  18, 39, 20, 128, 2012, 2032, 1,
                                 255,  12,   16,   20, 21, 23, 25, 27, 31, 35,  39};
inline constexpr JetFormat kJet4{4,    4096, 14,   12, 63, 12, 25, 52, 28, 64,  4060, 4072, 2,
                                 510,  16,   20,   40, 41, 43, 45, 47, 51, 55,  59};

inline const JetFormat& JetFormat::For(int version) { return version == 3 ? kJet3 : kJet4; }

// Column type of an ACE complex field (attachment, multi-value).
inline constexpr std::uint8_t kComplexFieldType = 18;
// Jet 4 / ACE TDEF: the last key given to a row's complex columns.
inline constexpr unsigned kTdefLastComplexKey = 28;

// Magic numbers every Jet 4 TDEF block carries.
inline constexpr std::uint32_t kJet4BlockMagic = 1625;
inline constexpr std::uint32_t kJet4IndexMagic = 1923;

using Bytes = std::vector<std::uint8_t>;

inline void Put8(Bytes& b, std::size_t at, std::uint8_t v) { b[at] = v; }
inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Append8(Bytes& b, std::uint8_t v) { b.push_back(v); }
inline void Append16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Append32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void AppendBytes(Bytes& b, const std::uint8_t* p, std::size_t n) { b.insert(b.end(), p, p + n); }
inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A row pointer as stored in the file: page << 8 | slot.
inline std::uint32_t RowPointer(std::uint32_t page, unsigned slot) { return (page << 8) | (slot & 0xFF); }

}  // namespace jm::db
