#include "engine/repair/TableAssembly.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <optional>
#include <set>

#include "engine/core/EngineTexts.h"
#include "engine/core/Exceptions.h"
#include "engine/core/RunContext.h"
#include "engine/core/UString.h"
#include "engine/core/Variant.h"
#include "engine/db/Dao.h"
#include "engine/db/DaoErrors.h"
#include "engine/jet/JetRecords.h"
#include "engine/jet/MdbFile.h"
#include "engine/jet/ObjectNames.h"
#include "engine/jet/TableDesc.h"
#include "engine/output/SystemTableCopy.h"
#include "engine/output/TableRecovery.h"
#include "engine/repair/ComplexColumnLinks.h"
#include "engine/repair/Repairer.h"

namespace jm {

namespace {

constexpr int kTableType = 1;
constexpr std::uint8_t kDeletedTableDefType = 8;
constexpr char16_t kCatalogueTable[] = u"TempMSysObjects";

std::u16string NextTableName() { return NextGeneratedName(kTextRecoveredTable); }

// A table under a generated name made by make(), while the reader's limit
// on such tables leaves room; counted when made.
template <typename Make>
std::int32_t GeneratedTable(CMDBFile& reader, Make make) {
    if (reader.GeneratedTablesLeft() == 0) return 0;
    const std::int32_t got = make();
    if (got != 0) reader.CountGeneratedTable();
    return got;
}

// What decides how a rebuilt definition reads rows: per column its number,
// type, length and place. Names are generated and take no part.
using LayoutKey = std::vector<std::array<std::uint32_t, 7>>;
LayoutKey KeyOf(const CTableDesc& table) {
    LayoutKey key;
    for (const auto& c : table.m_columns) {
        if (!c) continue;
        key.push_back({c->m_columnNumber, c->m_type, c->m_length, static_cast<std::uint32_t>(c->m_fixed),
                       c->m_fixedOffset, c->m_varIndex, static_cast<std::uint32_t>(c->m_fromRows)});
    }
    return key;
}

// Access keeps tables of its own that are user tables by their definition
// and hidden only by their catalogue entry ("MSysAccessStorage",
// "MSysNavPaneGroups" and others). Without that entry they are known by
// their column names; only sets no user table would plausibly repeat are
// listed (three columns "Id", "Name", "Type" are not).
bool IsAccessInternalLayout(const CTableDesc& table) {
    static const std::vector<std::vector<std::u16string>> kLayouts{
        {u"DateCreate", u"DateUpdate", u"Id", u"Lv", u"Name", u"ParentId", u"Type"},
        {u"Id", u"LValue", u"ObjectGuid", u"ObjectName", u"Property", u"Value"},
        {u"Attributes", u"DataType", u"FieldName", u"IndexType", u"SkipColumn", u"SpecID", u"Start", u"Width"},
        {u"DateDelim", u"DateFourDigitYear", u"DateLeadingZeros", u"DateOrder", u"DecimalPoint", u"FieldSeparator",
         u"FileType", u"SpecID", u"SpecName", u"SpecType", u"StartRow", u"TextDelim", u"TimeDelim"},
        {u"Flags", u"Form", u"Module", u"Name", u"ReplicationVersion", u"Type", u"TypeInfo", u"Version"},
        {u"GUID", u"Id", u"Name", u"NameMap", u"Type"},
        {u"Filter", u"Flags", u"Id", u"Name", u"Position", u"SelectedObjectID", u"Type"},
        {u"Flags", u"GroupID", u"Icon", u"Id", u"Name", u"ObjectID", u"Position"},
        {u"Flags", u"GroupCategoryID", u"Id", u"Name", u"Object Type Group", u"ObjectID", u"Position"},
        {u"ColumnName", u"ComplexID", u"ComplexTypeObjectID", u"ConceptualTableID", u"FlatTableID"},
        // The attachments of MSysResources (the themes of Access 2007 and later).
        {u"FileData", u"FileFlags", u"FileName", u"FileTimeStamp", u"FileType", u"FileURL", u"MSysResources_Data",
         u"_Data"},
    };
    std::vector<std::u16string> names;
    for (const auto& column : table.m_columns) {
        if (column) names.push_back(column->m_name);
    }
    std::sort(names.begin(), names.end());
    return std::find(kLayouts.begin(), kLayouts.end(), names) != kLayouts.end();
}

// Whether column a of a layout rebuilt from rows lies where column b of a
// definition puts it: same column number, and the same fixed place and size
// or the same variable slot.
bool SamePlace(const CFieldDesc& a, const CFieldDesc& b) {
    if (a.m_columnNumber != b.m_columnNumber || a.m_fixed != b.m_fixed) return false;
    if (!a.m_fixed) return a.m_varIndex == b.m_varIndex;
    const bool aBoolean = a.m_type == 1, bBoolean = b.m_type == 1;
    if (aBoolean || bBoolean) return aBoolean == bBoolean;
    return a.m_fixedOffset == b.m_fixedOffset && a.m_length == b.m_length;
}

// A table keeps older copies of its definition in pages it no longer uses
// (Access writes a changed definition anew). When the live definition is
// lost, the first such copy that places every rebuilt column where the rows
// have it gives the columns their names. Copies are definitions the
// catalogue does not name and that own no pages.
void NameColumnsFromOlderCopy(CMDBFile& reader, const std::set<std::uint64_t>& catalogueDefinitions,
                              CTableDesc& rebuilt) {
    CPageManager& pages = reader.Pages();
    for (const auto& page : pages.TableDefs()) {
        if (catalogueDefinitions.count(page->m_offset)) continue;
        if (const CDataPageArray* own = pages.FindPageGroup(page->m_offset); own && !own->empty()) continue;
        if (!reader.SpendCandidateWork(reader.PageSize())) return;
        CTableDesc copy;
        if (!reader.ReadTableDef(page->m_offset, copy)) continue;
        std::vector<const CFieldDesc*> names;
        for (const auto& column : rebuilt.m_columns) {
            const auto found = std::find_if(copy.m_columns.begin(), copy.m_columns.end(), [&](const auto& other) {
                return other && SamePlace(*column, *other);
            });
            if (found == copy.m_columns.end()) break;
            names.push_back(found->get());
        }
        if (names.size() != rebuilt.m_columns.size()) continue;
        for (std::size_t i = 0; i < names.size(); ++i) rebuilt.m_columns[i]->m_name = names[i]->m_name;
        return;
    }
}

// The group of a definition offset, or none when absent or already used.
CDataPageArray* UnusedGroup(CMDBFile& reader, std::uint64_t offset) {
    CDataPageArray* group = reader.Pages().FindPageGroup(offset);
    return group && !group->m_excluded ? group : nullptr;
}

// One field of the catalogue copy; nullopt when it cannot be read.
std::optional<Variant> ReadField(const CDaoRecordset& recordset, const std::u16string& name) {
    try {
        return recordset.GetFieldValue(name);
    } catch (const CException&) {
        return std::nullopt;
    }
}

// The catalogue's definition reduced to Id, Name, Type and Flags; the
// default one (without Flags) when the file's cannot be read or has lost one
// of the first three.
CTableDesc CatalogueDefinition(CMDBFile& reader, std::uint64_t offset) {
    // LvProp holds the table properties, among them the expressions of
    // calculated columns.
    static const std::vector<std::u16string> kKeep{u"Id", u"Name", u"Type", u"Flags", u"LvProp"};
    CTableDesc table;
    if (reader.ReadTableDef(offset, table)) {
        KeepColumns(table, kKeep);
        const auto required = std::count_if(table.m_columns.begin(), table.m_columns.end(), [](const auto& column) {
            return column->m_name != u"Flags" && column->m_name != u"LvProp";
        });
        if (required != 3) table = DefaultCatalogueTableDef();
    } else {
        table = DefaultCatalogueTableDef();
    }
    table.m_indexes.clear();
    return table;
}

// Reads the catalogue copy back, appending one object per readable record.
void ReadCatalogueCopy(const std::u16string& path, CSysObjArray& objects) {
    CDaoDatabase database;
    database.Open(path, false, true);
    CDaoRecordset recordset(&database);
    recordset.OpenTable(kCatalogueTable);
    if (!recordset.IsEOF()) recordset.MoveFirst();
    while (!recordset.IsEOF()) {
        const auto id = ReadField(recordset, u"Id");
        const auto type = ReadField(recordset, u"Type");
        const auto idNumber = id ? VariantToInt32(*id) : std::nullopt;
        const auto typeNumber = type ? VariantToInt32(*type) : std::nullopt;
        if (idNumber && typeNumber) {
            auto object = std::make_unique<CSysObject>();
            if (const auto name = ReadField(recordset, u"Name"); name && !name->IsNull()) {
                object->m_name = name->kind() == Variant::Kind::Text ? name->AsText() : VariantToText(*name);
            }
            object->m_type = *typeNumber & 0x7F;
            object->m_id = *idNumber;
            if (const auto flags = ReadField(recordset, u"Flags")) {
                if (const auto number = VariantToInt32(*flags)) object->m_flags = static_cast<std::uint32_t>(*number);
            }
            if (const auto properties = ReadField(recordset, u"LvProp");
                properties && properties->kind() == Variant::Kind::Bytes) {
                const auto& blob = properties->AsBytes();
                object->m_calculatedColumns = ReadCalculatedColumns(blob.data(), blob.size());
            }
            objects.push_back(std::move(object));
        }
        recordset.MoveNext();
    }
    recordset.Close();
    database.Close();
}

}  // namespace

void ExcludeDeletedTables(CMDBFile& reader) {
    CPageManager& pages = reader.Pages();
    for (const auto& page : pages.TableDefs()) {
        if (page->m_done) continue;
        std::uint8_t type = 0;
        if (reader.ReadAt(page->m_offset, &type, 1) != 1 || type != kDeletedTableDefType) continue;
        page->m_done = 1;
        pages.ExcludePageGroup(page->m_offset);
    }
}

void ExcludeReplacedDefinitions(CMDBFile& reader, const CSysObjArray& objects) {
    constexpr int kLinkedOdbcTable = 4, kLinkedTable = 6;
    CPageManager& pages = reader.Pages();
    for (const auto& object : objects) {
        if (!object || object->m_id <= 0 || (object->m_type != kLinkedOdbcTable && object->m_type != kLinkedTable))
            continue;
        const std::uint64_t offset = reader.PageOffset(static_cast<std::uint32_t>(object->m_id & 0xFFFFFF));
        if (offset == UINT64_MAX || !pages.FindTableDef(offset)) continue;
        pages.MarkTableDefDone(offset);
        pages.ExcludePageGroup(offset);
    }
}

void ExcludeStaleGroups(CMDBFile& reader) {
    CPageManager& pages = reader.Pages();
    std::vector<std::uint8_t> head(2);
    for (const auto& [owner, group] : pages.Groups()) {
        if (group->m_excluded || pages.FindTableDef(owner)) continue;
        std::uint64_t ownerOfOwner = 0;
        if (reader.IsDataPage(owner, ownerOfOwner)) {
            group->m_excluded = 1;
            continue;
        }
        // Index nodes (3), index leaves (4) and usage bitmaps (5) carry 1 in
        // their second byte.
        if (reader.ReadAt(owner, head.data(), 2) == 2 && head[0] >= 3 && head[0] <= 5 && head[1] == 1)
            group->m_excluded = 1;
    }
}

std::vector<std::uint64_t> CatalogueTableDefinitions(CMDBFile& reader, const CSysObjArray& objects) {
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        if (object && object->m_type == kTableType)
            offsets.push_back(reader.PageOffset(static_cast<std::uint32_t>(object->m_id & 0xFFFFFF)));
    }
    return offsets;
}

void AdoptOwnedOrphanPages(CMDBFile& reader, const std::vector<std::uint64_t>& namedDefinitions) {
    CPageManager& pages = reader.Pages();
    const std::set<std::uint64_t> named(namedDefinitions.begin(), namedDefinitions.end());
    std::vector<std::uint64_t> definitions;
    for (const auto& page : pages.TableDefs()) {
        if (!page->m_done) definitions.push_back(page->m_offset);
    }
    for (const std::uint64_t offset : named) {
        if (!pages.FindTableDef(offset) && offset != UINT64_MAX) definitions.push_back(offset);
    }
    const std::uint64_t pageSize = reader.PageSize();
    auto pageNumber = [&](std::uint64_t offset) -> std::optional<std::uint32_t> {
        const std::int64_t fromFirst = static_cast<std::int64_t>(offset) - reader.BaseShift();
        if (fromFirst < 0 || static_cast<std::uint64_t>(fromFirst) % pageSize != 0) return std::nullopt;
        const std::uint64_t number = static_cast<std::uint64_t>(fromFirst) / pageSize;
        if (number > UINT32_MAX) return std::nullopt;
        return static_cast<std::uint32_t>(number);
    };
    // Most files have no such page: then no definition is read.
    struct Orphan {
        CDataPageArray* group;
        std::size_t index;
        std::uint32_t number;
    };
    std::vector<Orphan> orphans;
    for (const auto& [owner, group] : pages.Groups()) {
        if (group->m_excluded || pages.FindTableDef(owner) || named.count(owner)) continue;
        for (std::size_t i = 0; i < group->size(); ++i) {
            if (const auto number = pageNumber((*group)[i].m_offset)) orphans.push_back({group.get(), i, *number});
        }
    }
    if (orphans.empty()) return;

    std::sort(orphans.begin(), orphans.end(), [](const Orphan& a, const Orphan& b) { return a.number < b.number; });

    // Each unused definition with a usage map: the orphans it lists, found
    // by walking both sorted lists together.
    struct Owner {
        std::uint64_t offset;
        CTableDesc table;
        bool hasGroup;  // owns pages of its own: the live table, not an older copy
    };
    std::vector<Owner> owners;
    std::vector<std::vector<std::size_t>> claims(orphans.size());  // orphan -> owners
    for (const std::uint64_t definition : definitions) {
        if (!reader.SpendCandidateWork(pageSize + orphans.size())) break;
        CTableDesc table;
        if (!reader.ReadTableDef(definition, table) || table.m_ownedPages.empty()) continue;
        const auto& owned = table.m_ownedPages;
        bool claimed = false;
        for (std::size_t i = 0, k = 0; i < orphans.size() && k < owned.size();) {
            if (orphans[i].number < owned[k]) {
                ++i;
            } else if (owned[k] < orphans[i].number) {
                ++k;
            } else {
                claims[i].push_back(owners.size());
                claimed = true;
                ++i;
            }
        }
        if (!claimed) continue;
        CDataPageArray* own = pages.FindPageGroup(definition);
        owners.push_back({definition, std::move(table), own && !own->m_excluded});
    }
    // Pages move once every orphan is decided, so the indexes stay valid.
    std::vector<std::pair<const Orphan*, std::uint64_t>> moves;
    for (std::size_t i = 0; i < orphans.size(); ++i) {
        const Orphan& orphan = orphans[i];
        std::vector<std::size_t>& claimants = claims[i];
        if (std::any_of(claimants.begin(), claimants.end(), [&](std::size_t o) { return owners[o].hasGroup; })) {
            claimants.erase(std::remove_if(claimants.begin(), claimants.end(),
                                           [&](std::size_t o) { return !owners[o].hasGroup; }),
                            claimants.end());
        }
        const Owner* chosen = claimants.size() == 1 ? &owners[claimants.front()] : nullptr;
        if (!chosen) continue;
        moves.push_back({&orphan, chosen->offset});
    }
    std::set<CDataPageArray*> grown;
    for (const auto& [orphan, definition] : moves) {
        auto& slot = orphan->group->m_pages[orphan->index];
        auto& target = pages.Groups()[definition];
        if (!target) target = std::make_unique<CDataPageArray>();
        target->Add(std::move(slot));
        grown.insert(target.get());
    }
    // Emptied places go; groups stay in file order.
    for (const auto& [owner, group] : pages.Groups()) {
        auto& list = group->m_pages;
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
        if (list.empty()) group->m_excluded = 1;
    }
    for (CDataPageArray* group : grown) {
        std::sort(group->m_pages.begin(), group->m_pages.end(),
                  [](const auto& a, const auto& b) { return a->m_offset < b->m_offset; });
    }
}

void ExcludeSystemDefinitions(CMDBFile& reader, bool aceSource) {
    CPageManager& pages = reader.Pages();
    for (const auto& page : pages.TableDefs()) {
        if (page->m_done) continue;
        bool system = reader.GetTableDefType(page->m_offset) == 'S';
        // Only a definition with rows to give, or in an ACE file one that
        // may be a template, is worth reading for its column names: a flood
        // of definition candidates stays unread.
        const bool hasRows = UnusedGroup(reader, page->m_offset) != nullptr;
        // Complex-column templates have no rows.
        const bool mayBeTemplate = !hasRows && aceSource;
        if (!system && (hasRows || mayBeTemplate) && reader.SpendCandidateWork(reader.PageSize())) {
            CTableDesc table;
            system = reader.ReadTableDef(page->m_offset, table) &&
                     (hasRows ? IsAccessInternalLayout(table) : IsComplexTypeTemplate(table));
        }
        if (!system) continue;
        page->m_done = 1;
        pages.ExcludePageGroup(page->m_offset);
    }
}

int RecoverCatalogue(CMDBFile& reader, CSysObjArray& objects) {
    objects.clear();
    CPageManager& pages = reader.Pages();
    const std::uint64_t catalogue = reader.PageOffset(2);
    CDataPageArray* group = pages.FindPageGroup(catalogue);
    const std::u16string path = MakeTempDatabasePath();
    RemoveTempDatabase(path);
    try {
        bool copied = false;
        {
            CDaoDatabase database;
            database.Create(path, kTempDatabaseLocale, kTempDatabaseVersion);
            if (!pages.IsTableDefDone(catalogue)) {
                CTableDesc table = CatalogueDefinition(reader, catalogue);
                copied = RecoverTable(reader, table, kCatalogueTable, group, &database) != 0;
            }
            pages.MarkTableDefDone(catalogue);
            if (group) group->m_excluded = 1;
            database.Close();
        }
        if (copied) ReadCatalogueCopy(path, objects);
        for (const auto& object : objects)
            if (object->m_type == kTableType && !object->m_calculatedColumns.empty())
                reader.m_calculatedColumns[reader.PageOffset(static_cast<std::uint32_t>(object->m_id & 0xFFFFFF))] =
                    object->m_calculatedColumns;
    } catch (const CException&) {
        // The step ends with the objects read so far.
    }
    // Whatever happened, the catalogue is not assembled into a table later
    // and no temporary database stays behind.
    pages.MarkTableDefDone(catalogue);
    if (group) group->m_excluded = 1;
    RemoveTempDatabase(path);
    return static_cast<int>(objects.size());
}

namespace {

// A complex column an ACE output keeps: its link, its flat table's
// definition and the output field it becomes.
struct CKeptComplexColumn {
    const CComplexColumnLink* link = nullptr;
    CTableDesc flat;
    CFieldDesc field;
};

}  // namespace

std::int32_t RecoverCatalogueTables(CMDBFile& reader, const CSysObjArray& objects, CMSysTableMap& systemTables,
                                    CDaoDatabase* output) {
    systemTables.clear();
    CPageManager& pages = reader.Pages();
    std::int32_t result = 0;
    // Flat tables of complex columns come back as child tables named after
    // their table and column; those of system tables stay out.
    std::map<std::uint32_t, const CComplexColumnLink*> childOf;
    std::set<std::uint32_t> hiddenFlatTables;
    std::vector<CComplexColumnLink> links;
    for (const auto& object : objects) {
        if (!object || object->m_type != kTableType || object->m_name != u"MSysComplexColumns") continue;
        links = ReadComplexColumnLinks(reader, *object, reader.PageOffset(static_cast<std::uint32_t>(object->m_id & 0xFFFFFF)));
        break;
    }
    auto objectAt = [&](std::uint32_t page) -> const CSysObject* {
        for (const auto& object : objects)
            if (object && object->m_type == kTableType && static_cast<std::uint32_t>(object->m_id & 0xFFFFFF) == page)
                return object.get();
        return nullptr;
    };
    for (const auto& link : links) {
        const CSysObject* parent = objectAt(link.tableId);
        if (!parent || parent->IsSystemTable()) hiddenFlatTables.insert(link.flatTableId);
        else childOf[link.flatTableId] = &link;
    }
    // An ACE output keeps the complex columns whose kind it makes as they
    // were; their flat tables are written with their parent table.
    std::map<std::uint32_t, CKeptComplexColumn> kept;  // by flat table page
    if (output && output->GetAceVersionCode() != 0) {
        for (const auto& [flatPage, link] : childOf) {
            CKeptComplexColumn column{link, {}, {}};
            if (reader.ReadTableDef(reader.PageOffset(flatPage), column.flat) &&
                DescribeComplexField(column.flat, link->columnName, column.field))
                kept.emplace(flatPage, std::move(column));
        }
    }
    // A kept column's flat table under its child-table name, when its values
    // cannot go where the column is (its table or field was not written).
    auto recoverAsChildTable = [&](std::uint32_t flatPage) {
        const CComplexColumnLink& link = *kept.at(flatPage).link;
        const std::uint64_t definition = reader.PageOffset(flatPage);
        if (pages.IsTableDefDone(definition)) return 0;
        const std::u16string parent = MakeValidObjectName(objectAt(link.tableId)->m_name, kTextRecoveredTable);
        const std::u16string name = MakeValidObjectName(parent + u"_" + link.columnName, kTextRecoveredTable);
        if (reader.m_pRun)
            reader.m_pRun->SendLogLine(FormatText(
                LoadEngineText(kTextColumnToChildTable),
                {std::u16string_view(link.columnName), std::u16string_view(parent), std::u16string_view(name)}));
        return RecoverTableAt(reader, definition, name, pages.FindPageGroup(definition), output);
    };
    // The parent table with its kept complex columns, then their values.
    auto recoverWithComplexColumns = [&](std::uint32_t page, const std::u16string& name, CDataPageArray* group) {
        const std::uint64_t definition = reader.PageOffset(page);
        if (pages.IsTableDefDone(definition)) return 0;
        CTableDesc table;
        if (!reader.ReadTableDef(definition, table)) return 0;
        // The memos a version history keeps, by name; its column stays only
        // when the table has them all.
        auto markHistoryMemos = [&](const CTableDesc& flat) {
            std::vector<CFieldDesc*> memos;
            for (const auto& memoName : HistoryMemoNames(flat)) {
                CFieldDesc* memo = nullptr;
                for (auto& c : table.m_columns)
                    if (c && c->m_type == dbMemo && db::EqualNoCase(c->m_name, memoName)) memo = c.get();
                if (!memo) return false;
                memos.push_back(memo);
            }
            for (CFieldDesc* memo : memos) memo->m_appendOnly = 1;
            return !memos.empty();
        };
        for (auto& column : table.m_columns) {
            if (!column || column->m_type != kComplexColumnType) continue;
            for (const auto& [flatPage, k] : kept)
                if (k.link->tableId == page && static_cast<std::uint32_t>(k.link->complexId) == column->m_complexId &&
                    db::EqualNoCase(k.link->columnName, column->m_name)) {
                    if (k.field.m_complexFieldType == dbVersionHistory && !markHistoryMemos(k.flat)) continue;
                    column->m_complexFieldType = k.field.m_complexFieldType;
                    column->m_complexValueLength = k.field.m_complexValueLength;
                    column->m_complexPrecision = k.field.m_complexPrecision;
                    column->m_complexScale = k.field.m_complexScale;
                }
        }
        std::int32_t got = RecoverTable(reader, table, name, group, output);
        pages.MarkTableDefDone(definition);
        for (auto& [flatPage, k] : kept) {
            if (k.link->tableId != page) continue;
            const std::uint64_t flatDefinition = reader.PageOffset(flatPage);
            std::u16string flatName;
            try {
                if (got != 0) flatName = output->GetComplexValueTableName(name, k.link->columnName);
                std::vector<std::u16string> fields;
                if (!flatName.empty()) {
                    CDaoRecordset recordset(output);
                    recordset.OpenTable(flatName);
                    for (int i = 0; i < recordset.GetFieldCount(); ++i) fields.push_back(recordset.GetFieldName(i));
                }
                if (flatName.empty() || !ArrangeFlatColumns(k.flat, k.link->columnName, fields)) {
                    got += recoverAsChildTable(flatPage);
                    continue;
                }
            } catch (const CException&) {
                got += recoverAsChildTable(flatPage);
                continue;
            }
            CDataPageArray* flatGroup = pages.FindPageGroup(flatDefinition);
            static const CRunContext silent;
            got += WriteRowsInto(
                reader.m_pRun ? *reader.m_pRun : silent, k.flat, flatName,
                [&, &flat = k.flat](CRowSink* sink) { return reader.ReadRows(flat, flatGroup, sink); }, *output);
            pages.MarkTableDefDone(flatDefinition);
            if (flatGroup) flatGroup->m_excluded = 1;
        }
        return got;
    };
    // A definition the scan did not list has no done flag to set; these
    // offsets stand in for it, so two entries naming it still make one table.
    std::set<std::uint64_t> recovered;
    const std::vector<std::uint64_t> named = CatalogueTableDefinitions(reader, objects);
    const std::set<std::uint64_t> catalogueDefinitions(named.begin(), named.end());
    for (const auto& object : objects) {
        if (!object || object->m_type != kTableType) continue;
        const std::uint32_t page = static_cast<std::uint32_t>(object->m_id & 0xFFFFFF);
        const std::uint64_t definition = reader.PageOffset(page);
        CDataPageArray* group = pages.FindPageGroup(definition);
        if (kept.count(page)) continue;  // with its parent table
        if (hiddenFlatTables.count(page)) {
            pages.MarkTableDefDone(definition);
            if (group) group->m_excluded = 1;
            continue;
        }
        // A complex column's flat table is hidden in the catalogue but comes
        // back as the child table of its column.
        std::u16string wanted = object->m_name;
        const auto child = childOf.find(page);
        if (child != childOf.end()) {
            const std::u16string parent = MakeValidObjectName(objectAt(child->second->tableId)->m_name, kTextRecoveredTable);
            wanted = parent + u"_" + child->second->columnName;
            if (reader.m_pRun)
                reader.m_pRun->SendLogLine(
                    FormatText(LoadEngineText(kTextColumnToChildTable),
                               {std::u16string_view(child->second->columnName), std::u16string_view(parent),
                                std::u16string_view(wanted)}));
        }
        if (child == childOf.end() && object->IsSystemTable()) {
            const std::vector<std::u16string>* keep = nullptr;
            CTableDesc defaultDef;
            if (object->m_name == u"MSysRelationships") {
                keep = &ListRelationshipColumns();
                defaultDef = DefaultRelationshipTableDef();
            } else if (object->m_name == u"MSysQueries") {
                keep = &ListQueryColumns();
                defaultDef = DefaultQueryTableDef();
            }
            if (keep) {
                CMSysTable copy;
                if (CopySystemTable(reader, *object, definition, *keep, defaultDef, copy.m_path, copy.m_tableName)) {
                    // A second copy of the same system table replaces the first; its file goes.
                    if (auto old = systemTables.find(object->m_name); old != systemTables.end())
                        RemoveTempDatabase(old->second.m_path);
                    systemTables[object->m_name] = copy;
                }
            }
            pages.MarkTableDefDone(definition);
            if (group) group->m_excluded = 1;
            continue;
        }
        if (pages.IsTableDefDone(definition) || recovered.count(definition)) continue;
        const std::u16string name = MakeValidObjectName(wanted, kTextRecoveredTable);
        const bool hasKept = std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.second.link->tableId == page; });
        std::int32_t got = hasKept ? recoverWithComplexColumns(page, name, group)
                                   : RecoverTableAt(reader, definition, name, group, output);
        // The definition is lost but its rows still name it as their owner:
        // they come back under the catalogue's name, with a definition
        // rebuilt from the rows.
        CTableDesc lost;
        if (got == 0 && group && !group->m_excluded && !reader.ReadTableDef(definition, lost) &&
            reader.BuildTableDefFromRows(group, lost)) {
            NameColumnsFromOlderCopy(reader, catalogueDefinitions, lost);
            got = RecoverTable(reader, lost, name, group, output);
        }
        if (got != 0) recovered.insert(definition);
        result += got;
    }
    // Values of kept complex columns whose table was not found.
    for (const auto& entry : kept) result += recoverAsChildTable(entry.first);
    return result;
}

std::int32_t RecoverUnlistedTables(CMDBFile& reader, CDaoDatabase* output) {
    const CPageArray& definitions = reader.Pages().TableDefs();
    std::int32_t result = 0;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const CPage& page = definitions[i];
        if (page.m_done) continue;
        CDataPageArray* group = UnusedGroup(reader, page.m_offset);
        if (!group) continue;
        result += GeneratedTable(reader, [&] { return RecoverTableAt(reader, page.m_offset, NextTableName(), group, output); });
    }
    return result;
}

std::int32_t MatchOrphanGroups(CMDBFile& reader, CDaoDatabase* output) {
    CPageManager& pages = reader.Pages();
    const CPageArray& definitions = pages.TableDefs();
    std::vector<CPage*> matchedDefinitions;
    std::vector<CDataPageArray*> matchedGroups;
    std::int32_t result = 0;
    // Every group is tested against every unused definition, reading its
    // pages each time, and copied once more for each match. A file made of
    // many groups and many definitions would make that grow with the square
    // of its size; the tests stop once they have cost kMatchWorkPerPage page
    // reads per recorded page, and what is left goes to the later steps.
    const std::uint64_t budget =
        std::max<std::uint64_t>(kMatchWorkFloor, kMatchWorkPerPage * static_cast<std::uint64_t>(pages.PageCount()));
    std::uint64_t spent = 0;
    // The map is ordered: groups go by ascending owner offset.
    for (const auto& entry : pages.Groups()) {
        // A named copy: lambdas below capture it.
        const auto owner = entry.first;
        CDataPageArray* group = entry.second.get();
        if (group->m_excluded) continue;
        CTableDesc probe;
        if (++spent > budget) break;
        if (reader.ReadTableDef(owner, probe) && !pages.IsTableDefDone(owner)) {
            result += GeneratedTable(reader, [&] { return RecoverTableAt(reader, owner, NextTableName(), group, output); });
            continue;
        }
        for (std::size_t i = 0; i < definitions.size(); ++i) {
            CPage& candidate = definitions[i];
            if (candidate.m_done) continue;
            spent += 1 + group->size();
            if (spent > budget) break;
            if (!reader.PagesFitTableDef(candidate.m_offset, group)) continue;
            spent += group->size();
            if (reader.GeneratedTablesLeft() == 0) break;
            result += GeneratedTable(
                reader, [&] { return RecoverTableAt(reader, candidate.m_offset, NextTableName(), group, output); });
            // Both stay available to the other matches of this step.
            candidate.m_done = 0;
            group->m_excluded = 0;
            matchedDefinitions.push_back(&candidate);
            matchedGroups.push_back(group);
        }
    }
    for (CPage* page : matchedDefinitions) page->m_done = 1;
    for (CDataPageArray* group : matchedGroups) group->m_excluded = 1;
    return result;
}

std::int32_t RecoverEmptyTables(CMDBFile& reader, CDaoDatabase* output) {
    const CPageArray& definitions = reader.Pages().TableDefs();
    std::int32_t result = 0;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        if (definitions[i].m_done) continue;
        if (reader.GeneratedTablesLeft() == 0) break;
        result += GeneratedTable(
            reader, [&] { return RecoverTableAt(reader, definitions[i].m_offset, NextTableName(), nullptr, output); });
    }
    return result;
}

std::int32_t RecoverGroupsWithoutDefinition(CMDBFile& reader, CDaoDatabase* output) {
    // Groups whose rows rebuild the same definition hold rows of one lost
    // table (pages whose owner field was damaged differently, a table split
    // by the scan), so they become one table, in the place of its first
    // group. When the limit on generated tables leaves some out, the layouts
    // with most pages are kept.
    struct Layout {
        CTableDesc table;
        std::vector<CDataPageArray*> groups;
        std::size_t pages = 0;
    };
    std::vector<Layout> layouts;
    std::map<LayoutKey, std::size_t> byKey;
    for (const auto& [owner, groupPtr] : reader.Pages().Groups()) {
        CDataPageArray* group = groupPtr.get();
        if (group->m_excluded) continue;
        CTableDesc table;
        if (!reader.BuildTableDefFromRows(group, table)) continue;
        const auto [at, added] = byKey.try_emplace(KeyOf(table), layouts.size());
        if (added) layouts.push_back({std::move(table), {}, 0});
        Layout& layout = layouts[at->second];
        layout.groups.push_back(group);
        layout.pages += group->size();
    }
    std::vector<std::size_t> bySize(layouts.size());
    std::iota(bySize.begin(), bySize.end(), std::size_t{0});
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](std::size_t a, std::size_t b) { return layouts[a].pages > layouts[b].pages; });
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(bySize.size(), reader.GeneratedTablesLeft()));
    std::vector<bool> kept(layouts.size(), false);
    for (std::size_t i = 0; i < room; ++i) kept[bySize[i]] = true;

    std::int32_t result = 0;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (!kept[i]) continue;
        Layout& layout = layouts[i];
        result += GeneratedTable(reader, [&] {
            return layout.groups.size() == 1
                       ? RecoverTable(reader, layout.table, NextTableName(), layout.groups.front(), output)
                       : RecoverTable(reader, layout.table, NextTableName(), layout.groups, output);
        });
    }
    return result;
}

}  // namespace jm
