#include "engine/output/SystemTableCopy.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/CatalogueObjects.h"
#include "engine/jet/MdbFile.h"
#include "engine/output/TableRecovery.h"

namespace jm {

namespace {

struct ColumnSpec {
    std::uint16_t number;
    const char16_t* name;
    std::uint16_t type;
    std::uint16_t length;
    bool fixed;
    std::uint16_t place;  // fixed offset or variable index
};

template <std::size_t N>
CTableDesc MakeTableDef(const ColumnSpec (&specs)[N]) {
    CTableDesc table;
    for (const ColumnSpec& shape : specs) {
        auto column = std::make_unique<CFieldDesc>();
        column->m_columnNumber = shape.number;
        column->m_name = shape.name;
        column->m_type = shape.type;
        column->m_length = shape.length;
        column->m_fixed = shape.fixed ? 1 : 0;
        if (shape.fixed) column->m_fixedOffset = shape.place;
        else column->m_varIndex = shape.place;
        table.m_columns.push_back(std::move(column));
    }
    return table;
}

}  // namespace

const std::vector<std::u16string>& ListRelationshipColumns() {
    static const std::vector<std::u16string> columns{u"szRelationship", u"grbit", u"szObject", u"szColumn",
                                                     u"szReferencedObject", u"szReferencedColumn"};
    return columns;
}

CTableDesc DefaultRelationshipTableDef() {
    static const ColumnSpec specs[] = {
        {0, u"szRelationship", 10, 255, false, 0},     {1, u"grbit", 4, 4, true, 0},
        {4, u"szObject", 10, 255, false, 1},           {5, u"szColumn", 10, 255, false, 2},
        {6, u"szReferencedObject", 10, 255, false, 3}, {7, u"szReferencedColumn", 10, 255, false, 4},
    };
    return MakeTableDef(specs);
}

const std::vector<std::u16string>& ListQueryColumns() {
    // LvExtra (Jet 4 only) holds the declared size of Text parameters.
    static const std::vector<std::u16string> columns{u"ObjectId", u"Attribute",  u"Order", u"Name1",
                                                     u"Name2",    u"Expression", u"Flag",  u"LvExtra"};
    return columns;
}

CTableDesc DefaultQueryTableDef() {
    static const ColumnSpec specs[] = {
        {0, u"ObjectId", 4, 4, true, 0},    {1, u"Attribute", 2, 1, true, 4}, {2, u"Order", 9, 255, false, 0},
        {3, u"Name1", 10, 255, false, 1},   {4, u"Name2", 10, 255, false, 2}, {5, u"Expression", 12, 0, false, 3},
        {6, u"Flag", 3, 2, true, 5},
    };
    return MakeTableDef(specs);
}

const std::vector<std::u16string>& ListComplexColumnColumns() {
    static const std::vector<std::u16string> columns{u"ColumnName", u"ComplexID", u"ConceptualTableID",
                                                     u"FlatTableID"};
    return columns;
}

CTableDesc DefaultComplexColumnTableDef() {
    // As Access 2007 and 2010 lay it out.
    static const ColumnSpec specs[] = {
        {0, u"ColumnName", 10, 255, false, 0},
        {2, u"FlatTableID", 4, 4, true, 4},
        {3, u"ConceptualTableID", 4, 4, true, 8},
        {4, u"ComplexID", 4, 4, true, 12},
    };
    return MakeTableDef(specs);
}

CTableDesc DefaultCatalogueTableDef() {
    static const ColumnSpec specs[] = {
        {0, u"Id", 4, 4, true, 0},
        {2, u"Name", 10, 255, false, 0},
        {3, u"Type", 3, 2, true, 8},
    };
    return MakeTableDef(specs);
}

void KeepColumns(CTableDesc& table, const std::vector<std::u16string>& keep) {
    std::erase_if(table.m_columns, [&](const std::unique_ptr<CFieldDesc>& column) {
        return !column || std::find(keep.begin(), keep.end(), column->m_name) == keep.end();
    });
}

bool RemoveTempDatabase(const std::u16string& path) {
    std::error_code error;
    return std::filesystem::remove(std::filesystem::path(ToUtf8(path)), error);
}

bool CopySystemTable(CMDBFile& reader, const CSysObject& object, std::uint64_t offset,
                     const std::vector<std::u16string>& keep, const CTableDesc& defaultDef, std::u16string& path,
                     std::u16string& tableName) {
    path = MakeTempDatabasePath();
    tableName = u"Temp" + object.m_name;
    RemoveTempDatabase(path);
    CPageManager& pages = reader.Pages();
    CDataPageArray* group = pages.FindPageGroup(offset);
    bool success = false;
    try {
        CDaoDatabase database;
        database.Create(path, kTempDatabaseLocale, kTempDatabaseVersion);
        if (!pages.IsTableDefDone(offset)) {
            CTableDesc table;
            if (reader.ReadTableDef(offset, table)) {
                KeepColumns(table, keep);
            } else {
                table = defaultDef;
            }
            // The copy is only read back; an index could only refuse rows.
            table.m_indexes.clear();
            success = RecoverTable(reader, table, tableName, group, &database) != 0;
        }
        database.Close();
    } catch (const CException&) {
        success = false;
    }
    pages.MarkTableDefDone(offset);
    if (group) group->m_excluded = 1;
    if (!success) RemoveTempDatabase(path);
    return success;
}

}  // namespace jm
