// A Jet 3 / Jet 4 database being written from scratch: header page, global
// usage map, the four system tables of an engine-made database with their
// catalogue rows, and the tables, relationships and queries added to it.
// Close() finishes every structure and renames the file into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Variant.h"
#include "engine/db/JetFormat.h"
#include "engine/db/JetTable.h"
#include "engine/db/PageStore.h"

namespace jm::db {

// One relationship's column pair.
struct CJetRelationColumn {
    std::u16string column;         // referenced (primary) side
    std::u16string foreignColumn;  // referencing (foreign) side
};

// One row of MSysQueries (Order is given as its sequence number).
struct CJetQueryRow {
    std::uint8_t attribute = 0;
    std::int16_t flag = 0;
    bool hasFlag = true;
    std::u16string name1, name2, expression;
    bool hasName1 = false, hasName2 = false, hasExpression = false;
    std::int32_t extra = 0;  // LvExtra (Jet 4 only): the declared size of a Text parameter
    bool hasExtra = false;
};

class CJetDatabase {
public:
    // version 3 or 4; codePage: Jet 3 text and the header's code page;
    // aceCode: 0 for a Jet file, else the ACE version code of the header
    // (the pages are Jet 4's).
    CJetDatabase(const std::filesystem::path& path, int version, unsigned codePage, unsigned aceCode = 0);
    ~CJetDatabase();  // abandons an unclosed database

    const JetFormat& Format() const { return m_format; }
    int Version() const { return m_format.version; }
    unsigned AceCode() const { return m_aceCode; }
    unsigned CodePage() const { return m_codePage; }

    // Tables. A new table gets its TDEF page and catalogue entry; its
    // definition must be complete (sealed) before rows are added.
    CJetTable* FindTable(const std::u16string& name) const;
    bool NameInUse(const std::u16string& name) const;  // a table or query (the Tables container)
    CJetTable& AddTable(std::unique_ptr<CJetTable> table);
    std::vector<std::u16string> UserTableNames() const;
    void AddRow(CJetTable& table, const std::vector<Variant>& values) { table.AddRow(values, m_store); }

    // ACE complex columns. Each complex column of a table keeps its values in
    // a hidden flat table, tied to it by a row of MSysComplexColumns that also
    // names the template table of the kind of values (e.g.
    // "MSysComplexType_Attachment"). NextComplexId gives a new column its id
    // before its table is added; AddComplexValueTable then adds the flat
    // table of column `column` (by position) of `table`, and with the first
    // one MSysComplexColumns and the templates. A version history brings a
    // template of its own (ownTemplate; templateName is then not used).
    std::uint32_t NextComplexId() { return m_nextComplexId++; }
    CJetTable& AddComplexValueTable(std::unique_ptr<CJetTable> flat, const CJetTable& table, std::size_t column,
                                    const std::u16string& templateName,
                                    std::unique_ptr<CJetTable> ownTemplate = nullptr);
    // The flat table of a complex column, or null.
    CJetTable* FindComplexValueTable(const std::u16string& table, const std::u16string& column) const;

    // A relationship between existing tables and columns.
    void AddRelation(const std::u16string& name, const std::u16string& table, const std::u16string& foreignTable,
                     std::int32_t attributes, const std::vector<CJetRelationColumn>& columns);
    // A saved query: the catalogue entry (type 5, flags = kind) and its rows.
    void AddQuery(const std::u16string& name, std::int32_t flags, const std::vector<CJetQueryRow>& rows);

    // Finishes the file and renames it into place.
    void Close();
    std::uint64_t BytesWritten() const { return m_store.BytesWritten(); }

private:
    void CreateSystemTables();
    void CreateComplexSystemTables();
    // A table hidden from users (system flags in the catalogue).
    CJetTable& AddHiddenTable(std::unique_ptr<CJetTable> table, std::int32_t flags);
    // Referential integrity: the unique index of the referenced side, a new
    // index on the referencing side, and the foreign-key entries of both.
    void EnforceRelation(const std::u16string& name, CJetTable& table, CJetTable& foreign, std::int32_t attributes,
                         const std::vector<std::pair<int, int>>& pairs);
    void AddCatalogueRow(std::int32_t id, std::int32_t parentId, const std::u16string& name, std::int16_t type,
                         std::int32_t flags, const std::vector<std::uint8_t>& owner, const Bytes& properties = {});
    void AddAce(std::int32_t objectId, const std::vector<std::uint8_t>& sid, std::int32_t acm, bool inheritable);
    std::vector<std::uint8_t> Sid(std::uint8_t a, std::uint8_t b) const;
    Bytes HeaderPage() const;
    // Pages a usage map can reach: the format's size limit.
    std::uint32_t MaxPages() const { return m_format.ReferenceMapSlots() * m_format.MapPagesPerBitmapPage(); }
    Bytes GlobalMapPage() const;

    const JetFormat& m_format;
    unsigned m_codePage;
    unsigned m_aceCode = 0;
    CPageStore m_store;
    double m_now;
    std::vector<std::unique_ptr<CJetTable>> m_tables;  // system tables first
    CJetTable* m_objects = nullptr;
    CJetTable* m_aces = nullptr;
    CJetTable* m_queries = nullptr;
    CJetTable* m_relationships = nullptr;
    // Every name in use, folded: its table, or null for a query. A damaged
    // file can give tens of thousands of tables, each checked on creation.
    std::unordered_map<std::u16string, CJetTable*> m_namesInUse;
    std::vector<std::u16string> m_relationNames;  // relationships
    CJetTable* m_complexColumns = nullptr;  // MSysComplexColumns, once a complex column exists
    std::unordered_map<std::u16string, CJetTable*> m_complexTemplates;  // by name
    std::uint32_t m_nextComplexId = 1;
    // Flat tables by folded table name + U+0000 + folded column name.
    std::unordered_map<std::u16string, CJetTable*> m_flatTables;
    std::int32_t m_nextSyntheticId = static_cast<std::int32_t>(0x80000000u);
    bool m_closed = false;
};

// Days since 30 December 1899 for the current local time.
double NowAsOleDate();

}  // namespace jm::db
