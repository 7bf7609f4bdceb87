// Relationships of the source, rebuilt in the output database from the
// temporary copy of MSysRelationships.
#pragma once

#include <cstdint>

#include "engine/jet/CatalogueObjects.h"

namespace jm {

class CDaoDatabase;
class CRunContext;

// Report table listing the relationships created.
inline constexpr char16_t kRelationReportTable[] = u"ZembrixAccessRepairMSysRelationships";

// Reads the copy of MSysRelationships named in tables and creates one
// relationship in output per usable relationship of the copy, reporting each
// (report table, log lines). Rows that lack a table or field name, or that the
// output refuses, are skipped silently. Consecutive rows of one relationship
// (same name and tables: Access writes one row per column pair) make one
// relationship with all their field pairs. Returns the number created; 0 and
// nothing sent when there is no copy or it cannot be opened.
std::int32_t RecoverRelations(const CRunContext& run, const CMSysTableMap& tables, CDaoDatabase* output);

}  // namespace jm
