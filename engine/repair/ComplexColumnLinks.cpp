/*
 * Turns the hidden tables of complex columns into something the output can rebuild: the rows of
 * MSysComplexColumns are read from a temporary copy into links, and a flat table's columns are
 * sorted into key, value and number columns to tell the kind of complex field it serves.
 * KeyColumn, NumberColumn and NamedColumn are the shared lookups. DescribeComplexField uses them
 * to classify a flat table, and ArrangeFlatColumns uses them to reorder its columns to the
 * output's order. IsComplexTypeTemplate judges a table only by its column names and the type of a
 * lone "Value" column.
 */
#include "engine/repair/ComplexColumnLinks.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <string_view>

#include "engine/core/Exceptions.h"
#include "engine/core/Variant.h"
#include "engine/db/Dao.h"
#include "engine/db/DaoErrors.h"
#include "engine/jet/JetRecords.h"
#include "engine/jet/MdbFile.h"
#include "engine/jet/TableDesc.h"
#include "engine/output/SystemTableCopy.h"

namespace jm {

std::vector<CComplexColumnLink> ReadComplexColumnLinks(CMDBFile& reader, const CSysObject& object,
                                                       std::uint64_t offset) {
    std::vector<CComplexColumnLink> links;
    std::u16string path, tableName;
    // When no copy can be made there is nothing to open, and the list comes back empty.
    if (!CopySystemTable(reader, object, offset, ListComplexColumnColumns(), DefaultComplexColumnTableDef(), path,
                         tableName))
        return links;
    try {
        CDaoDatabase database;
        database.Open(path, false, true);
        CDaoRecordset recordset(&database);
        recordset.OpenTable(tableName);
        // The cursor is moved to the first record only when the table has one; an empty copy skips
        // the loop.
        if (!recordset.IsEOF()) recordset.MoveFirst();
        while (!recordset.IsEOF()) {
            const Variant name = recordset.GetFieldValue(u"ColumnName");
            const auto complexId = VariantToInt32(recordset.GetFieldValue(u"ComplexID"));
            const auto tableId = VariantToInt32(recordset.GetFieldValue(u"ConceptualTableID"));
            const auto flatId = VariantToInt32(recordset.GetFieldValue(u"FlatTableID"));
            // A row whose name is not text, or whose ids do not convert to numbers, is passed
            // over, and reading goes on with the next row.
            if (name.kind() == Variant::Kind::Text && complexId && tableId && flatId) {
                // Ids of MSysObjects carry flags in their top byte; the page is below it.
                links.push_back({name.AsText(), *complexId, static_cast<std::uint32_t>(*tableId) & 0xFFFFFF,
                                 static_cast<std::uint32_t>(*flatId) & 0xFFFFFF});
            }
            recordset.MoveNext();
        }
        recordset.Close();
        database.Close();
    } catch (const CException&) {
        // What was read so far stays.
    }
    // The temporary database goes whether the reading finished or stopped on a CException, since
    // the catch above lets control reach here.
    RemoveTempDatabase(path);
    return links;
}

namespace {

// In sorted order: a template is told by its sorted column names.
constexpr std::array<std::u16string_view, 6> kAttachmentColumns{u"FileData",      u"FileFlags", u"FileName",
                                                                u"FileTimeStamp", u"FileType",  u"FileURL"};

bool IsAttachmentColumn(const std::u16string& name) {
    return std::any_of(kAttachmentColumns.begin(), kAttachmentColumns.end(),
                       [&](std::u16string_view a) { return db::EqualNoCase(name, a); });
}

// The key back to the row: Access names it "_" + the column; a flat table
// whose names differ still has exactly one Long that is neither numbered
// automatically nor a value column.
const CFieldDesc* KeyColumn(const CTableDesc& flat, const std::u16string& columnName) {
    // An exact "_" + column name match wins at once. Otherwise the key must be the single
    // non-autonumber Long that is neither an attachment column nor "Value". For example, a flat
    // table with the Longs "Owner" and "Ref" besides its number has two candidates and gives
    // nullptr.
    const CFieldDesc* found = nullptr;
    int candidates = 0;
    for (const auto& c : flat.m_columns) {
        if (!c || c->m_type != dbLong || c->m_autoNumber) continue;
        if (db::EqualNoCase(c->m_name, u"_" + columnName)) return c.get();
        if (!IsAttachmentColumn(c->m_name) && !db::EqualNoCase(c->m_name, u"Value")) {
            found = c.get();
            ++candidates;
        }
    }
    return candidates == 1 ? found : nullptr;
}

const CFieldDesc* NumberColumn(const CTableDesc& flat) {
    const CFieldDesc* found = nullptr;
    for (const auto& c : flat.m_columns)
        if (c && c->m_type == dbLong && c->m_autoNumber) {
            // A second autonumber Long makes the number column ambiguous, so none is returned.
            if (found) return nullptr;
            found = c.get();
        }
    return found;
}

const CFieldDesc* NamedColumn(const CTableDesc& flat, std::u16string_view name) {
    for (const auto& c : flat.m_columns)
        if (c && db::EqualNoCase(c->m_name, name)) return c.get();
    return nullptr;
}

}  // namespace

bool DescribeComplexField(const CTableDesc& flat, const std::u16string& columnName, CFieldDesc& column) {
    const CFieldDesc* key = KeyColumn(flat, columnName);
    const CFieldDesc* number = NumberColumn(flat);
    if (!key || !number || flat.m_columns.size() < 3) return false;
    // The count of value columns leaves out the key and the number. An attachment flat table has 8
    // columns, so values is 6, which matches kAttachmentColumns.
    const std::size_t values = flat.m_columns.size() - 2;
    if (values == kAttachmentColumns.size() &&
        std::all_of(kAttachmentColumns.begin(), kAttachmentColumns.end(),
                    [&](std::u16string_view a) { return NamedColumn(flat, a) != nullptr; })) {
        column.m_complexFieldType = dbAttachment;
        return true;
    }
    // A version history: its date and one memo or more, nothing else.
    if (const CFieldDesc* modified = NamedColumn(flat, kVersionHistoryDateColumn)) {
        // Once the version-history date column is present, the table is judged only as a history.
        // A date of the wrong type, or a table with no memo besides it (values < 2), gives false
        // rather than a try as a multi-value field.
        if (modified->m_type != dbDate || values < 2) return false;
        for (const auto& c : flat.m_columns)
            if (!c || (c.get() != key && c.get() != number && c.get() != modified && c->m_type != dbMemo)) return false;
        column.m_complexFieldType = dbVersionHistory;
        return true;
    }
    const CFieldDesc* value = NamedColumn(flat, u"Value");
    // A multi-value flat table has exactly one value column, and it is named "Value".
    if (values != 1 || !value) return false;
    short type = 0;
    switch (value->m_type) {
        case dbByte: type = dbComplexByte; break;
        case dbInteger: type = dbComplexInteger; break;
        case dbLong: type = dbComplexLong; break;
        case dbSingle: type = dbComplexSingle; break;
        case dbDouble: type = dbComplexDouble; break;
        case dbGUID: type = dbComplexGUID; break;
        case dbDecimal: type = dbComplexDecimal; break;
        case dbText: type = dbComplexText; break;
        default: return false;
    }
    // A text value must have a length from 1 to 255.
    if (type == dbComplexText && (value->m_length < 1 || value->m_length > 255)) return false;
    column.m_complexFieldType = type;
    column.m_complexValueLength = value->m_length;
    column.m_complexPrecision = value->m_precision;
    column.m_complexScale = value->m_scale;
    // A decimal needs a precision from 1 to 28 and a scale no larger than that precision. If it
    // fails, the type is cleared to 0 and the result is false.
    if (type == dbComplexDecimal &&
        (value->m_precision < 1 || value->m_precision > 28 || value->m_scale > value->m_precision))
        column.m_complexFieldType = 0;
    return column.m_complexFieldType != 0;
}

bool IsComplexTypeTemplate(const CTableDesc& table) {
    static constexpr std::uint16_t kValueTypes[] = {2, 3, 4, 6, 7, 10, 15, 16};
    std::vector<std::u16string> names;
    for (const auto& column : table.m_columns) {
        if (column) names.push_back(column->m_name);
    }
    std::sort(names.begin(), names.end());
    // The comparison is by exact case here, unlike the EqualNoCase lookups used for flat tables.
    if (std::equal(names.begin(), names.end(), kAttachmentColumns.begin(), kAttachmentColumns.end())) return true;
    // Two columns, one of them the version-history date, are taken as a history template whatever
    // the other column is.
    if (names.size() == 2 && (names[0] == kVersionHistoryDateColumn || names[1] == kVersionHistoryDateColumn))
        return true;
    if (names.size() != 1 || names[0] != u"Value") return false;
    // Here exactly one non-null column exists, so find_if always finds it.
    const auto& value = *std::find_if(table.m_columns.begin(), table.m_columns.end(), [](const auto& c) { return c != nullptr; });
    return std::find(std::begin(kValueTypes), std::end(kValueTypes), value->m_type) != std::end(kValueTypes);
}

std::vector<std::u16string> HistoryMemoNames(const CTableDesc& flat) {
    std::vector<std::u16string> names;
    for (const auto& c : flat.m_columns)
        if (c && c->m_type == dbMemo) names.push_back(c->m_name);
    return names;
}

bool ArrangeFlatColumns(CTableDesc& flat, const std::u16string& columnName,
                        const std::vector<std::u16string>& fieldNames) {
    // At least the key, one value and the number are needed.
    if (fieldNames.size() < 3) return false;
    CFieldDescArray arranged;
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        // The first output field takes the key and the last takes the number, whatever their
        // names. The fields between are matched by name. With three names, i = 1 is looked up as
        // fieldNames[1].
        const CFieldDesc* source = i == 0                       ? KeyColumn(flat, columnName)
                                   : i + 1 == fieldNames.size() ? NumberColumn(flat)
                                                                : NamedColumn(flat, fieldNames[i]);
        // Any field without a source ends the call; flat keeps its old columns because arranged is
        // dropped.
        if (!source) return false;
        auto copy = std::make_unique<CFieldDesc>(*source);
        copy->m_created = 1;
        arranged.push_back(std::move(copy));
    }
    flat.m_columns = std::move(arranged);
    return true;
}

}  // namespace jm
