// One table's definition as read from a file or synthesised: columns and
// indexes. It travels from the reader to the output builder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jm {

class CFieldDesc {
public:
    int m_created = 0;              // 1 once the column exists in the output / was reported
    std::uint16_t m_type = 0;       // Jet column type code
    std::uint16_t m_columnNumber = 0;
    std::uint16_t m_length = 0;     // bytes; characters for Jet 4 text
    std::u16string m_name;
    int m_fixed = 1;                // 1 fixed-length, 0 variable-length
    int m_autoNumber = 0;
    int m_autoGuid = 0;
    std::uint16_t m_fixedOffset = 0;
    std::uint16_t m_varIndex = 0;
    std::uint8_t m_precision = 0;   // decimal columns
    std::uint8_t m_scale = 0;
    // ACE: the column's value is computed by Access from an expression; the
    // row holds the last result, wrapped in a header of its own.
    int m_calculated = 0;
    // The expression and the type of its results, from the table's
    // properties; empty / 0 when the catalogue did not give them.
    std::u16string m_expression;
    std::uint8_t m_resultType = 0;
    // ACE complex column (type 18, attachments and multi-value fields): the
    // id that ties it to its hidden flat table through MSysComplexColumns.
    std::uint32_t m_complexId = 0;
    // Set by the repair when an ACE output keeps the complex column as one:
    // the database layer's type of the field (attachment, multi-value of an
    // element type, version history), with the element's length in
    // characters (text), precision and scale (decimal). 0 writes the column
    // as its Long key.
    short m_complexFieldType = 0;
    std::uint16_t m_complexValueLength = 0;
    std::uint8_t m_complexPrecision = 0, m_complexScale = 0;
    // Set by the repair on a memo whose earlier texts a kept version history
    // (m_complexFieldType dbVersionHistory) holds: written append-only.
    int m_appendOnly = 0;
    // Column synthesised from the shape of rows: its number is only its
    // place, so the null-mask bit of that number belongs to some other
    // column of the lost definition and says nothing about this one.
    int m_fromRows = 0;
};

struct CIndexColumn {
    std::uint16_t columnNumber = 0xFFFF;  // 0xFFFF = unused entry
    std::uint8_t order = 1;               // 0 = descending
};

class CIndexDesc {
public:
    static constexpr int kMaxColumns = 10;
    std::u16string m_name;
    std::array<CIndexColumn, kMaxColumns> m_columns{};
    int m_primary = 0;
    int m_unique = 0;
    int m_ignoreNulls = 0;
    int m_required = 0;
    int m_foreign = 0;
};

using CFieldDescArray = std::vector<std::unique_ptr<CFieldDesc>>;
using CIndexDescArray = std::vector<std::unique_ptr<CIndexDesc>>;

class CTableDesc {
public:
    CFieldDescArray m_columns;  // ascending column number after ReadTableDef
    CIndexDescArray m_indexes;  // in the order of the physical index blocks
    // The pages the definition's usage map says the table owns (ascending
    // page numbers); empty when the map could not be read. Pages of the
    // group outside it were given up by the table and hold stale rows.
    std::vector<std::uint32_t> m_ownedPages;

    CTableDesc() = default;
    CTableDesc(const CTableDesc& other) { *this = other; }
    CTableDesc& operator=(const CTableDesc& other) {
        if (this == &other) return *this;
        m_columns.clear();
        m_indexes.clear();
        for (const auto& c : other.m_columns) m_columns.push_back(c ? std::make_unique<CFieldDesc>(*c) : nullptr);
        for (const auto& i : other.m_indexes) m_indexes.push_back(i ? std::make_unique<CIndexDesc>(*i) : nullptr);
        m_ownedPages = other.m_ownedPages;
        return *this;
    }
    CTableDesc(CTableDesc&&) = default;
    CTableDesc& operator=(CTableDesc&&) = default;
};

}  // namespace jm
