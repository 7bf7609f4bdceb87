// The query phase: the saved queries of the source, rebuilt from the
// temporary copy of MSysQueries, created in the output database and
// reported as the table "ZembrixAccessRepairMSysQueries".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/jet/CatalogueObjects.h"

namespace jm {

class CRunContext;
class CDaoDatabase;

// One collected query: its catalogue object id and rebuilt SQL text. A
// query whose rows no text can say faithfully has no text and the reason in
// m_strFailure; m_strNote tells what the rebuild had to change.
struct CQueryInfo {
    std::int32_t m_nObjectId = 0;
    std::u16string m_strSql;
    std::u16string m_strFailure;
    std::u16string m_strNote;
};
using CQueryInfoArray = std::vector<CQueryInfo>;

// Every query of the copy (table `table` of the database at `path`) with its
// SQL text, in the order the query list gives them. 0 (and an empty array)
// when the copy cannot be read or one query's rows cannot be read.
std::int32_t CollectQueries(const std::u16string& path, const std::u16string& table, CQueryInfoArray& queries);

// Creates each collected query in output under its catalogue name (or the
// next generated query name) and reports it; a query the database refuses,
// or one that could not be rebuilt faithfully, is logged as error 5 and skipped. Returns the number of queries created.
std::int32_t RecoverQueries(const CRunContext& run, const CMSysTableMap& tables, const CSysObjArray& objects,
                            CDaoDatabase* output);

}  // namespace jm
