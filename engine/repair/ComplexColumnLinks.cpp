#include "engine/repair/ComplexColumnLinks.h"

#include "engine/core/Exceptions.h"
#include "engine/core/Variant.h"
#include "engine/db/Dao.h"
#include "engine/jet/MdbFile.h"
#include "engine/output/SystemTableCopy.h"

namespace jm {

std::vector<CComplexColumnLink> ReadComplexColumnLinks(CMDBFile& reader, const CSysObject& object,
                                                       std::uint64_t offset) {
    std::vector<CComplexColumnLink> links;
    std::u16string path, tableName;
    if (!CopySystemTable(reader, object, offset, ListComplexColumnColumns(), DefaultComplexColumnTableDef(), path,
                         tableName))
        return links;
    try {
        CDaoDatabase database;
        database.Open(path, false, true);
        CDaoRecordset recordset(&database);
        recordset.OpenTable(tableName);
        if (!recordset.IsEOF()) recordset.MoveFirst();
        while (!recordset.IsEOF()) {
            const Variant name = recordset.GetFieldValue(u"ColumnName");
            const auto complexId = VariantToInt32(recordset.GetFieldValue(u"ComplexID"));
            const auto tableId = VariantToInt32(recordset.GetFieldValue(u"ConceptualTableID"));
            const auto flatId = VariantToInt32(recordset.GetFieldValue(u"FlatTableID"));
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
    RemoveTempDatabase(path);
    return links;
}

}  // namespace jm
