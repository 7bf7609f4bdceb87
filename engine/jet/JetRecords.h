// Fixed records of the two Jet page formats: data page header, definition
// header, column block, physical and logical index blocks. Each record knows
// its size and decodes itself from little-endian bytes; the reader template
// takes them as arguments, so every version difference lives here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace jm {

inline std::uint16_t LoadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Row offset entry of a data page: low 13 bits offset, top 3 bits flags.
inline constexpr std::uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr std::uint16_t kRowDeletedFlag = 0x4000;
inline constexpr std::uint16_t kRowMovedFlag = 0x8000;
// Owner field of long-value pages: the characters "LVAL".
inline constexpr std::uint32_t kLongValueOwner = 0x4C41564C;

// Common part of the data page header; Layout gives the field offsets.
struct CDataPageHeaderFields {
    std::uint8_t m_pageType = 0;
    std::uint16_t m_freeSpace = 0;
    std::uint32_t m_ownerPage = 0;
    std::uint16_t m_rowCount = 0;
};

struct CJ3DataPageHeader : CDataPageHeaderFields {
    static constexpr std::size_t kSize = 10;
    static constexpr std::size_t kRowCountAt = 8;
    static CJ3DataPageHeader Decode(const std::uint8_t* p) {
        CJ3DataPageHeader h;
        h.m_pageType = p[0];
        h.m_freeSpace = LoadU16(p + 2);
        h.m_ownerPage = LoadU32(p + 4);
        h.m_rowCount = LoadU16(p + kRowCountAt);
        return h;
    }
};

struct CJ4DataPageHeader : CDataPageHeaderFields {
    static constexpr std::size_t kSize = 14;
    static constexpr std::size_t kRowCountAt = 12;
    static CJ4DataPageHeader Decode(const std::uint8_t* p) {
        CJ4DataPageHeader h;
        h.m_pageType = p[0];
        h.m_freeSpace = LoadU16(p + 2);
        h.m_ownerPage = LoadU32(p + 4);
        h.m_rowCount = LoadU16(p + kRowCountAt);
        return h;
    }
};

// Definition header, read after the 8-byte page header of a definition page.
struct CTDEFHeaderFields {
    std::uint32_t m_length = 0;
    std::uint8_t m_tableType = 0;
    std::uint16_t m_columnSlots = 0;
    std::uint16_t m_varColumnCount = 0;
    std::uint16_t m_columnCount = 0;
    std::uint32_t m_logicalIndexCount = 0;
    std::uint32_t m_physicalIndexCount = 0;
};

template <std::size_t Size, std::size_t TypeAt>
struct CTDEFHeaderOf : CTDEFHeaderFields {
    static constexpr std::size_t kSize = Size;
    static constexpr std::size_t kTableTypeAt = TypeAt;
    static CTDEFHeaderOf Decode(const std::uint8_t* p) {
        CTDEFHeaderOf h;
        h.m_length = LoadU32(p);
        h.m_tableType = p[TypeAt];
        h.m_columnSlots = LoadU16(p + TypeAt + 1);
        h.m_varColumnCount = LoadU16(p + TypeAt + 3);
        h.m_columnCount = LoadU16(p + TypeAt + 5);
        h.m_logicalIndexCount = LoadU32(p + TypeAt + 7);
        h.m_physicalIndexCount = LoadU32(p + TypeAt + 11);
        return h;
    }
};
using CJ3TDEFHeader = CTDEFHeaderOf<35, 12>;
using CJ4TDEFHeader = CTDEFHeaderOf<55, 32>;

// Column definition block.
struct CFieldDefFields {
    std::uint8_t m_type = 0;
    std::uint16_t m_columnNumber = 0;
    std::uint16_t m_varIndex = 0;
    std::uint8_t m_flags = 0;
    std::uint16_t m_fixedOffset = 0;
    std::uint16_t m_length = 0;
    // The six bytes after the variable index (Jet 4 and later): position,
    // then a decimal column's precision and scale; a complex column keeps
    // its id in the last four. Jet 3 keeps other things there.
    std::uint8_t m_misc[6] = {};
    std::uint8_t m_extraFlags = 0;  // Jet 4 and later: 0x01 compressed text, 0xC0 calculated column
    bool IsFixed() const { return (m_flags & 0x01) != 0; }
    std::uint8_t Precision() const { return m_misc[2]; }
    std::uint8_t Scale() const { return m_misc[3]; }
    std::uint32_t ComplexId() const {
        return static_cast<std::uint32_t>(m_misc[2]) | (static_cast<std::uint32_t>(m_misc[3]) << 8) |
               (static_cast<std::uint32_t>(m_misc[4]) << 16) | (static_cast<std::uint32_t>(m_misc[5]) << 24);
    }
};

template <std::size_t Size, std::size_t NumberAt, std::size_t FlagsAt, std::size_t FixedAt>
struct CFieldDefBlkOf : CFieldDefFields {
    static constexpr std::size_t kSize = Size;
    static CFieldDefBlkOf Decode(const std::uint8_t* p) {
        CFieldDefBlkOf b;
        b.m_type = p[0];
        b.m_columnNumber = LoadU16(p + NumberAt);
        b.m_varIndex = LoadU16(p + NumberAt + 2);
        b.m_flags = p[FlagsAt];
        b.m_fixedOffset = LoadU16(p + FixedAt);
        b.m_length = LoadU16(p + FixedAt + 2);
        std::memcpy(b.m_misc, p + NumberAt + 4, sizeof b.m_misc);
        if (Size == 25) b.m_extraFlags = p[FlagsAt + 1];
        return b;
    }
};
using CJ3FieldDefBlk = CFieldDefBlkOf<18, 1, 13, 14>;
using CJ4FieldDefBlk = CFieldDefBlkOf<25, 5, 15, 21>;

// Physical index block: ten column entries and the flags.
struct CIndexDefFields {
    struct Column {
        std::uint16_t number = 0xFFFF;
        std::uint8_t order = 1;
    };
    Column m_columns[10];
    std::uint8_t m_flags = 0;
};

template <std::size_t Size, std::size_t ColumnsAt, std::size_t FlagsAt>
struct CIndexDefBlk1Of : CIndexDefFields {
    static constexpr std::size_t kSize = Size;
    static CIndexDefBlk1Of Decode(const std::uint8_t* p) {
        CIndexDefBlk1Of b;
        for (int i = 0; i < 10; ++i) {
            b.m_columns[i].number = LoadU16(p + ColumnsAt + 3 * i);
            b.m_columns[i].order = p[ColumnsAt + 3 * i + 2];
        }
        b.m_flags = p[FlagsAt];
        return b;
    }
};
using CJ3IndexDefBlk1 = CIndexDefBlk1Of<39, 0, 38>;
using CJ4IndexDefBlk1 = CIndexDefBlk1Of<52, 4, 46>;

// Logical index block: which physical index it uses and its kind
// (1 primary key, 2 foreign key).
struct CLogicalIndexFields {
    std::uint32_t m_physicalIndex = 0;
    std::uint8_t m_kind = 0;
};

template <std::size_t Size, std::size_t PhysicalAt, std::size_t KindAt>
struct CIndexDefBlk2Of : CLogicalIndexFields {
    static constexpr std::size_t kSize = Size;
    static CIndexDefBlk2Of Decode(const std::uint8_t* p) {
        CIndexDefBlk2Of b;
        b.m_physicalIndex = LoadU32(p + PhysicalAt);
        b.m_kind = p[KindAt];
        return b;
    }
};
// The logical block starts with the logical index number (Jet 4: after four
// constant bytes); the position of the physical index it uses follows. The
// two differ in real files (a table whose primary key was made first), so
// the position is taken from its own field.
using CJ3IndexDefBlk2 = CIndexDefBlk2Of<20, 4, 19>;
using CJ4IndexDefBlk2 = CIndexDefBlk2Of<28, 8, 23>;

// Column types a definition may hold: 1 to 12 and 15 to 23.
// ACE column facts: the extra-flag bits of a calculated column and the type
// code of a complex (attachment / multi-value) column.
inline constexpr std::uint8_t kCalculatedFlags = 0xC0;
inline constexpr unsigned kComplexColumnType = 18;

// Codes Access 2007 writes for fields that older engines must not interpret
// (seen in real files; no reader decodes them): their bytes are kept as
// they are.
inline constexpr unsigned kOpaqueVariableType = 70;
inline constexpr unsigned kOpaqueFixedType = 71;

inline bool IsAcceptedColumnType(unsigned type) {
    return (type >= 1 && type <= 12) || (type >= 15 && type <= 23) || type == kOpaqueVariableType ||
           type == kOpaqueFixedType;
}

}  // namespace jm
