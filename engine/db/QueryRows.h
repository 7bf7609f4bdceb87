// Turns the Jet SQL of a saved query into the MSysQueries rows Access keeps
// for it: SELECT statements (DISTINCT, DISTINCTROW, TOP n [PERCENT], column
// aliases, several tables and INNER / LEFT / RIGHT joins, subqueries in
// FROM with an alias, FROM ... IN "database", WHERE, GROUP BY, HAVING,
// ORDER BY), make-table SELECT ... INTO [IN "database"], append INSERT INTO
// ... [IN "database"] SELECT / VALUES, DELETE, UPDATE, UNION [ALL] (mixed
// operators kept as a left part and a last member) and crosstab TRANSFORM
// ... PIVOT, each with an optional PARAMETERS clause and a closing WITH
// OWNERACCESS OPTION; data-definition statements
// and pass-through statements (text, then "; ConnectStr = "..."") are kept
// whole. Anything else is refused with a CDaoException.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/db/JetDatabase.h"

namespace jm::db {

struct CParsedQuery {
    std::int32_t objectFlags = 0;  // MSysObjects.Flags: the query kind
    std::vector<CJetQueryRow> rows;
};

CParsedQuery ParseQuerySql(const std::u16string& sql);

}  // namespace jm::db
