// One table of a database being written: its definition (columns,
// indexes), its rows on data pages, its long values on LVAL pages and, when
// the database is closed, its index pages, usage maps and TDEF.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <string>
#include <vector>

#include "engine/core/Variant.h"
#include "engine/db/IndexPages.h"
#include "engine/db/JetFormat.h"

namespace jm::db {

class CPageStore;

struct CJetColumn {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint16_t number = 0;       // column number = null-mask bit
    std::uint16_t position = 0;     // written into the TDEF (0 in the system tables)
    std::uint16_t length = 0;       // bytes as in the TDEF (Jet 4 text: 2 x characters)
    bool fixed = true;
    std::uint16_t fixedOffset = 0;  // fixed columns
    std::uint16_t varIndex = 0;     // variable columns
    std::uint8_t flags = 0;         // TDEF column flags
    std::uint8_t extraFlags = 0;    // Jet 4: 0x01 = text may be stored compressed
    std::uint8_t precision = 0;     // decimal columns
    std::uint8_t scale = 0;
    bool autoIncrement = false;
    bool autoGuid = false;
    bool required = false;
    bool allowZeroLength = false;
    std::u16string defaultValue;
    // ACE calculated column: Access computes the value from the expression;
    // rows hold the last result (of type resultType) wrapped as Access wraps it.
    bool calculated = false;
    std::u16string expression;
    std::uint8_t resultType = 0;
    // ACE complex column (type 18): its id in MSysComplexColumns.
    std::uint32_t complexId = 0;
    // ACE memo whose earlier texts the table's version history keeps.
    bool appendOnly = false;
    // Long-value pages of a memo / OLE column.
    std::vector<std::uint32_t> lvPages;
};

struct CJetIndexColumn {
    std::uint16_t number = 0;  // column number
    bool descending = false;
};

// A physical index: the keys and pages.
struct CJetPhysicalIndex {
    std::vector<CJetIndexColumn> columns;
    std::uint8_t flags = 0;  // 0x01 unique, 0x02 ignore nulls, 0x08 required (Jet 4 adds 0x80)
    std::vector<IndexEntry> entries;
    std::unordered_set<std::string> uniqueKeys;  // keys of a unique index, as bytes
    // Filled when the pages are built.
    std::uint32_t rootPage = 0;
    std::vector<std::uint32_t> pages;
    std::uint32_t entryCount = 0, distinctKeys = 0;
    std::uint32_t mapPointer = 0;
};

// A logical index: the name Access shows; several may share a physical index.
struct CJetLogicalIndex {
    std::u16string name;
    std::uint32_t number = 0;
    std::uint32_t physical = 0;
    std::uint8_t kind = 0;  // 0 normal, 1 primary key, 2 foreign key
    std::uint8_t fkSide = 0;  // 1 referenced side, 2 referencing side
    std::int32_t fkOtherIndex = -1;
    std::uint32_t fkOtherTdef = 0;
    std::uint8_t cascadeUpdates = 4, cascadeDeletes = 4;
    // Referencing side of an enforced relationship: the table and unique
    // physical index a new row's key must be found in, and the column pairs
    // (this table's column number, the referenced table's column number).
    const class CJetTable* referenced = nullptr;
    std::uint32_t referencedPhysical = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> referencedColumns;
};

// A finished data or long-value page, built in memory until full.
class CRowPage {
public:
    CRowPage(const JetFormat& format, std::uint32_t owner);
    bool Fits(std::size_t rowSize) const;
    unsigned Add(const Bytes& row);  // returns the slot
    unsigned RowCount() const { return m_rows; }
    unsigned FreeSpace() const;
    const Bytes& Data() const { return m_page; }

private:
    const JetFormat& m_format;
    Bytes m_page;
    unsigned m_rows = 0;
    unsigned m_lowest;
};

inline std::string KeyText(const std::vector<std::uint8_t>& key) { return std::string(key.begin(), key.end()); }

// One column's value converted for storage, before the row is laid out.
struct Prepared {
    bool isNull = true;
    bool boolValue = false;
    Bytes bytes;                  // fixed / variable data (not long values)
    Bytes lvPlain;                // long values
    std::optional<Bytes> lvCompressed;
    bool lvInline = false;
    Variant normal;               // the value as stored, for index keys
    // Empty again, keeping the storage of the byte strings.
    void Reset() {
        isNull = true;
        boolValue = false;
        bytes.clear();
        lvPlain.clear();
        lvCompressed.reset();
        lvInline = false;
        normal = Variant();
    }
};

class CJetTable {
public:
    CJetTable(const JetFormat& format, std::u16string name, bool system, unsigned codePage);

    const std::u16string& Name() const { return m_name; }
    bool IsSystem() const { return m_system; }
    // Access gives the tables it keeps for complex columns a user table's
    // definition type; only their catalogue flags hide them.
    void UseUserDefinitionType() { m_userDefinitionType = true; }
    std::uint32_t TdefPage() const { return m_tdefPage; }
    void SetTdefPage(std::uint32_t page) { m_tdefPage = page; }
    std::uint32_t RowCount() const { return m_rowCount; }

    // Definition. Columns are numbered in the order they are added.
    CJetColumn& AddColumn(const std::u16string& name, std::uint8_t type, std::uint16_t lengthBytes);
    // Makes a column calculated: stored as a variable column whatever its
    // type, its length counting Access's wrap of each result.
    void MakeCalculated(CJetColumn& column, std::u16string expression, std::uint8_t resultType) const;
    // Lays out fixed offsets and variable indexes; no column may be added after.
    void Seal();
    const std::vector<CJetColumn>& Columns() const { return m_columns; }
    std::vector<CJetColumn>& Columns() { return m_columns; }
    int FindColumn(const std::u16string& name) const;  // -1 when absent (case-insensitive)
    std::uint32_t AddPhysicalIndex(std::vector<CJetIndexColumn> columns, std::uint8_t flags);
    CJetLogicalIndex& AddLogicalIndex(const std::u16string& name, std::uint32_t physical, std::uint8_t kind);
    const std::vector<CJetLogicalIndex>& LogicalIndexes() const { return m_logical; }
    std::vector<CJetLogicalIndex>& LogicalIndexes() { return m_logical; }
    const std::vector<CJetPhysicalIndex>& PhysicalIndexes() const { return m_physical; }
    int FindLogicalIndex(const std::u16string& name) const;
    // System tables write their column blocks sorted by name (Jet 4).
    void SetSortBlocksByName(bool sort) { m_sortBlocksByName = sort; }

    // Stores one row; values[i] belongs to column i (in column-number order).
    // Throws CDaoException when a value does not fit its column or a unique
    // index already holds the key; nothing is stored then.
    void AddRow(const std::vector<Variant>& values, CPageStore& store);
    // Throws the CDaoException AddRow would raise for this one value
    // (wrong kind, too long, out of range); null always passes here.
    void CheckValue(std::size_t column, const Variant& value) const;

    // The stored values of some columns (fixed or variable, not long values)
    // of every row, with the row's place: read back from the pages written.
    struct StoredRow {
        std::uint32_t page = 0;
        std::uint8_t slot = 0;
        std::vector<Variant> values;
    };
    std::vector<StoredRow> ReadColumns(const std::vector<std::uint16_t>& columns, const CPageStore& store) const;
    // A new physical index over existing rows (the referencing side of a relationship).
    std::uint32_t AddPhysicalIndexOverRows(std::vector<CJetIndexColumn> columns, std::uint8_t flags,
                                           const std::vector<StoredRow>& rows);
    // The key a row's values give in a physical index (values by column number).
    std::vector<std::uint8_t> KeyFor(std::uint32_t physical, const std::vector<Variant>& valuesByColumn) const {
        return KeyOf(m_physical[physical], valuesByColumn);
    }
    bool HoldsUniqueKey(std::uint32_t physical, const std::vector<std::uint8_t>& key) const {
        return m_physical[physical].uniqueKeys.count(KeyText(key)) > 0;
    }

    // Writes the open pages, index pages, usage maps and the TDEF.
    void Finish(CPageStore& store, class CMapWriter& maps);

private:
    void PrepareValue(const CJetColumn& column, const Variant& value, Prepared& out) const;
    void PrepareCalculatedValue(const CJetColumn& column, const Variant& value, Prepared& out) const;
    // Whether rows need their stored values gathered: for index keys and
    // the rows an enforced relationship checks.
    bool KeepsStoredValues() const;
    // The 12-byte reference of a memo / OLE value (with the value itself when
    // it fits inlineLimit), writing long-value rows as needed.
    // Writes the value out (or keeps it inline) and puts its reference in ref.
    void StoreLongValue(CJetColumn& column, const Bytes& plain, const Bytes* compressed, CPageStore& store,
                        std::size_t inlineLimit, Bytes& ref);
    std::uint32_t AddLvRow(CJetColumn& column, const Bytes& row, CPageStore& store);
    void FlushDataPage(CPageStore& store);
    Bytes BuildTdef(std::uint32_t ownedMap, std::uint32_t freeMap,
                    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& lvMaps) const;
    std::vector<std::uint8_t> KeyOf(const CJetPhysicalIndex& index, const std::vector<Variant>& values) const;

    const JetFormat& m_format;
    std::u16string m_name;
    bool m_system;
    bool m_userDefinitionType = false;
    unsigned m_codePage;
    bool m_sealed = false;
    bool m_sortBlocksByName = false;
    std::uint32_t m_tdefPage = 0;
    std::vector<CJetColumn> m_columns;
    std::vector<CJetPhysicalIndex> m_physical;
    std::vector<CJetLogicalIndex> m_logical;
    // Work space of adding a row, kept from row to row.
    std::vector<Prepared> m_prepared;
    Bytes m_rowBuffer, m_maskBuffer, m_lvRowBuffer;
    std::vector<std::size_t> m_varOffsets;
    std::vector<const CJetColumn*> m_byVarIndex;
    std::uint16_t m_fixedSize = 0;
    std::uint16_t m_varCount = 0;
    std::uint32_t m_rowCount = 0;
    std::int32_t m_lastAutoNumber = 0;
    std::int32_t m_lastComplexKey = 0;
    std::vector<std::uint32_t> m_dataPages;
    std::unique_ptr<CRowPage> m_dataPage;
    std::uint32_t m_dataPageNumber = 0;
    // Open LVAL page per long-value column (index into m_columns).
    std::vector<std::unique_ptr<CRowPage>> m_lvPage;
    std::vector<std::uint32_t> m_lvPageNumber;
};

// A value as a whole number by the usual conversion rules (booleans -1 / 0,
// fractions rounded half to even, numeric text parsed); nullopt when it is
// not a number.
std::optional<std::int64_t> ValueToInteger(const Variant& value);

// Text stored in a Jet 4 text / memo column: "FF FE" + one byte per
// character when every character is U+0001..U+00FF and that is shorter.
std::optional<Bytes> CompressJet4Text(const std::u16string& text);
Bytes EncodeUtf16(const std::u16string& text);
void EncodeUtf16(const std::u16string& text, Bytes& out);  // into out, keeping its storage
// Text in a Jet 3 code page; characters it lacks become '?'.
Bytes EncodeJet3Text(const std::u16string& text, unsigned codePage);

// The property blob (MSysObjects.LvProp) of a table: the column properties
// the engine keeps there (AllowZeroLength, Required, DefaultValue and, in
// Jet 4, UnicodeCompression). Empty when no column has one.
Bytes BuildPropertyBlob(const JetFormat& format, const CJetTable& table, unsigned codePage);

// Builds usage-map rows on owner-0 data pages, packed several to a page.
class CMapWriter {
public:
    CMapWriter(const JetFormat& format, CPageStore& store) : m_format(format), m_store(store) {}
    // Stores a map of the given pages; returns the row pointer of the map row.
    std::uint32_t AddMap(std::vector<std::uint32_t> pages);
    void Flush();

private:
    const JetFormat& m_format;
    CPageStore& m_store;
    std::unique_ptr<CRowPage> m_page;
    std::uint32_t m_pageNumber = 0;
};

// The bytes of a usage map row for the given pages: inline when they fit one
// bitmap, otherwise a reference map whose bitmap pages are allocated and
// written through the store.
Bytes BuildUsageMap(const JetFormat& format, std::vector<std::uint32_t> pages, CPageStore& store);

}  // namespace jm::db
