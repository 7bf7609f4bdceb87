// Turns the Jet SQL of a saved query into the MSysQueries rows Access keeps
// for it. Covers SELECT statements over one or more tables (DISTINCT,
// DISTINCTROW, TOP n, column aliases, INNER / LEFT / RIGHT joins, WHERE,
// GROUP BY, HAVING, ORDER BY);
// other statement kinds are refused with a CDaoException.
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
