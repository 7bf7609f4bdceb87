// Relationships rebuilt from the temporary copy of MSysRelationships.
#include "engine/output/RelationRecovery.h"

#include <string>
#include <vector>

#include "engine/core/EngineTexts.h"
#include "engine/core/Exceptions.h"
#include "engine/core/RunContext.h"
#include "engine/core/UString.h"
#include "engine/core/Variant.h"
#include "engine/db/Dao.h"
#include "engine/jet/ObjectNames.h"

namespace jm {

namespace {

constexpr char16_t kRelationsTable[] = u"MSysRelationships";

// A column's value as text; empty when it cannot be read or converted.
std::u16string ColumnText(const CDaoRecordset& recordset, const std::u16string& column) {
    try {
        return VariantToText(recordset.GetFieldValue(column));
    } catch (const CException&) {
        return {};
    }
}

std::int32_t ColumnAttributes(const CDaoRecordset& recordset) {
    try {
        return VariantToInt32(recordset.GetFieldValue(u"grbit")).value_or(0);
    } catch (const CException&) {
        return 0;
    }
}

// One relationship to create: the rows that share its name and tables.
struct PendingRelation {
    std::u16string name, table, foreignTable;
    std::int32_t attributes = 0;
    std::vector<CDaoRelationFieldInfo> fields;
};

// Every usable row of the copy, rows of one relationship gathered in the
// order Access wrote its column pairs.
void ReadRelations(CDaoRecordset& recordset, std::vector<PendingRelation>& relations) {
    if (!recordset.IsEOF()) recordset.MoveFirst();
    for (; !recordset.IsEOF(); recordset.MoveNext()) {
        // The name comes first: an unusable one takes a generated number even
        // when the row is then skipped.
        PendingRelation row;
        row.name = MakeValidObjectName(ColumnText(recordset, u"szRelationship"), kTextRecoveredRelation);
        row.table = ColumnText(recordset, u"szReferencedObject");
        if (row.table.empty()) continue;
        row.foreignTable = ColumnText(recordset, u"szObject");
        if (row.foreignTable.empty()) continue;
        row.attributes = ColumnAttributes(recordset);
        CDaoRelationFieldInfo pair;
        pair.m_strName = ColumnText(recordset, u"szReferencedColumn");
        if (pair.m_strName.empty()) continue;
        pair.m_strForeignName = ColumnText(recordset, u"szColumn");
        if (pair.m_strForeignName.empty()) continue;

        PendingRelation* same = nullptr;
        for (PendingRelation& earlier : relations) {
            if (earlier.name == row.name && earlier.table == row.table && earlier.foreignTable == row.foreignTable &&
                earlier.attributes == row.attributes) {
                same = &earlier;
                break;
            }
        }
        if (same) {
            same->fields.push_back(std::move(pair));
        } else {
            row.fields.push_back(std::move(pair));
            relations.push_back(std::move(row));
        }
    }
}

}  // namespace

std::int32_t RecoverRelations(const CRunContext& run, const CMSysTableMap& tables, CDaoDatabase* output) {
    const auto copy = tables.find(kRelationsTable);
    if (copy == tables.end()) return 0;

    CDaoDatabase database;
    CDaoRecordset recordset(&database);
    try {
        database.Open(copy->second.m_path, true, true, u"");
        recordset.OpenTable(copy->second.m_tableName);
    } catch (const CException&) {
        return 0;
    }

    run.SendReportTable(kRelationReportTable);
    for (const char16_t* caption : {u"Relation Name", u"Primary Table", u"Field in Primary Table", u"Foreign Table",
                                    u"Field in Foreign Table"})
        run.SendReportCell(caption);
    run.SendEndOfCaptions();

    std::vector<PendingRelation> relations;
    try {
        ReadRelations(recordset, relations);
    } catch (const CException&) {
        // Moving through the copy failed: what was read so far is rebuilt.
    }

    std::int32_t created = 0;
    for (const PendingRelation& relation : relations) {
        try {
            if (!output) throw CDaoException(u"There is no output database.");
            output->CreateRelation(relation.name, relation.table, relation.foreignTable, relation.attributes,
                                   relation.fields);
        } catch (const CException&) {
            continue;  // missing table or field, name taken: the relationship is not rebuilt
        }
        ++created;
        for (const CDaoRelationFieldInfo& pair : relation.fields) {
            run.SendReportCell(relation.name);
            run.SendReportCell(relation.table);
            run.SendReportCell(pair.m_strName);
            run.SendReportCell(relation.foreignTable);
            run.SendReportCell(pair.m_strForeignName);
        }
        run.SendSeparator();
        run.SendLogLine(FormatText(LoadEngineText(kTextRecoverRelation), {std::u16string_view(relation.name)}));
    }

    try {
        recordset.Close();
        database.Close();
    } catch (const CException&) {
    }
    return created;
}

}  // namespace jm
