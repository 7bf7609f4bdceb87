// The query phase over the temporary copy of MSysQueries.
#include "engine/query/QueryRecovery.h"

#include <exception>

#include "engine/core/EngineTexts.h"
#include "engine/core/Exceptions.h"
#include "engine/core/RunContext.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/ObjectNames.h"
#include "engine/query/QueryBuilders.h"

namespace jm {

namespace {

// Every query (its Attribute 0 row) with its type, the Flag of its
// Attribute 1 row; a query without that row counts as a select query. The
// WHERE keeps the list to one row per query: a condition on the left table
// inside the ON of a LEFT JOIN filters nothing, so without it every row of
// the catalogue would come back as a query of its own.
constexpr char16_t kQueryListSql[] =
    u"SELECT msql.ObjectId, IIf(IsNull(msqr.Flag), 1, msqr.Flag) AS Flag FROM %s as msql LEFT JOIN %s as msqr ON "
    u"(msql.ObjectId = msqr.ObjectId AND msql.Attribute = 0 AND msqr.Attribute = 1) WHERE msql.Attribute = 0;";

constexpr char16_t kRebuildNote[] = u"Query '%s' was rebuilt with a change: %s.";

std::int32_t Int32Field(const CDaoRecordset& rows, const char16_t* name) {
    const Variant value = rows.GetFieldValue(name);
    return value.kind() == Variant::Kind::Int32 ? value.AsInt32() : 0;
}

// The name of the first catalogue object with the query's id; empty when none has it.
std::u16string CatalogueName(const CSysObjArray& objects, std::int32_t objectId) {
    const std::int64_t id = objectId;
    for (const auto& object : objects)
        if (object && object->m_id == id) return object->m_name;
    return {};
}

}  // namespace

std::int32_t CollectQueries(const std::u16string& path, const std::u16string& table, CQueryInfoArray& queries) {
    queries.clear();
    try {
        CDaoDatabase database;
        database.Open(path, false, true, u"");
        if (!database.IsOpen()) return 0;
        CDaoRecordset list(&database);
        list.OpenSql(FormatText(kQueryListSql, {std::u16string_view(table), std::u16string_view(table)}));
        if (!list.IsOpen() || list.IsBOF()) {
            list.Close();
            database.Close();
            return 0;
        }
        for (; !list.IsEOF(); list.MoveNext()) {
            CQueryInfo query;
            query.m_nObjectId = Int32Field(list, u"ObjectId");
            const std::int32_t type = Int32Field(list, u"Flag");
            // One query that cannot be read loses them all: a half list
            // would be reported as the whole.
            try {
                if (type >= 1 && type <= 9 &&
                    !BuildQueryOfType(type, database, table, query.m_nObjectId, query.m_strSql, &query.m_strNote)) {
                    queries.clear();
                    return 0;
                }
            } catch (const CQueryNotRebuilt& failure) {
                query.m_strSql.clear();
                query.m_strFailure = failure.reason;
            }
            queries.push_back(std::move(query));
        }
        list.Close();
        database.Close();
    } catch (const CDaoException&) {
        queries.clear();
        return 0;
    }
    return static_cast<std::int32_t>(queries.size());
}

std::int32_t RecoverQueries(const CRunContext& run, const CMSysTableMap& tables, const CSysObjArray& objects,
                            CDaoDatabase* output) {
    const auto copy = tables.find(u"MSysQueries");
    if (copy == tables.end() || !output) return 0;

    std::int32_t count = 0;
    try {
        CQueryInfoArray queries;
        if (CollectQueries(copy->second.m_path, copy->second.m_tableName, queries) == 0 || queries.empty()) return 0;

        run.SendSeparator();
        run.SendReportTable(u"ZembrixAccessRepairMSysQueries");
        run.SendReportCell(u"Query Name");
        run.SendReportCell(u"Query String");
        run.SendEndOfCaptions();

        for (const CQueryInfo& query : queries) {
            const std::u16string name =
                MakeValidObjectName(CatalogueName(objects, query.m_nObjectId), kTextRecoveredQuery);
            if (!query.m_strFailure.empty()) {
                const std::u16string reason = u"The query cannot be rebuilt faithfully: " + query.m_strFailure;
                run.SendText(kMsgErrorText, FormatText(LoadEngineText(kTextError5),
                                                            {std::u16string_view(name), std::u16string_view(reason)}));
                continue;
            }
            try {
                // A definition refused half-way goes with its object.
                CDaoQueryDef definition(output);
                definition.Create(name, query.m_strSql);
                definition.Append();
                definition.Close();
            } catch (const CDaoException& e) {
                run.SendText(kMsgErrorText, FormatText(LoadEngineText(kTextError5),
                                                            {std::u16string_view(name),
                                                             std::u16string_view(e.Description())}));
                continue;
            } catch (const std::exception&) {
                continue;
            } catch (const CException&) {
                continue;
            }
            run.SendReportCell(name);
            run.SendReportCell(query.m_strSql);
            ++count;
            run.SendLogLine(FormatText(LoadEngineText(kTextRecoverQuery), {std::u16string_view(name)}));
            if (!query.m_strNote.empty())
                run.SendLogLine(FormatText(kRebuildNote, {std::u16string_view(name),
                                                               std::u16string_view(query.m_strNote)}));
        }
    } catch (const CException&) {
        // Ends the phase; what was created stays counted.
    } catch (const std::exception&) {
    }
    return count;
}

}  // namespace jm
