// Turning what the page scan found into tables: the catalogue first, then
// weaker evidence step by step (unlisted definitions, orphan groups matched
// to unused definitions, empty definitions, groups without any definition).
// Each step marks what it used (definitions done, groups excluded) so later
// steps only see what is left.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/jet/CatalogueObjects.h"

namespace jm {

class CMDBFile;
class CDaoDatabase;

// Without deleted-table recovery: definitions whose first byte is 8 (a
// deleted table's) are marked done and their groups excluded.
void ExcludeDeletedTables(CMDBFile& reader);

// Without deleted-table recovery: a definition whose page the catalogue
// gives to a linked table (Type 4 or 6, which have no definition of their
// own) is what is left of the local table the link replaced; it is marked
// done and its group excluded.
void ExcludeReplacedDefinitions(CMDBFile& reader, const CSysObjArray& objects);

// Groups whose owner page now holds something else than a definition (a
// data, index or usage-bitmap page): the table was dropped and its pages
// were left behind or reused. They are stale copies, not rows of any table,
// and are excluded.
void ExcludeStaleGroups(CMDBFile& reader);

// Data pages whose owner field names no recorded definition (a damaged
// owner) but that one definition's usage map lists as its own move into
// that definition's group. (Their rows are not tested against it: the row
// test wants the end-of-data entry right before the offsets, and Access
// leaves a gap there in some rows.) The
// definitions are the unused ones the scan recorded and the named ones
// (which a damaged header kept from the scan); checks come from the
// reader's budget for weak evidence.
void AdoptOwnedOrphanPages(CMDBFile& reader, const std::vector<std::uint64_t>& namedDefinitions);
// The definition offsets of the catalogue's tables.
std::vector<std::uint64_t> CatalogueTableDefinitions(CMDBFile& reader, const CSysObjArray& objects);

// Definitions of system tables ('S' in the definition) that no catalogue
// entry claimed, with their groups, never become tables: when the catalogue
// is lost, its own tables would otherwise come back as user tables.
void ExcludeSystemDefinitions(CMDBFile& reader, bool aceSource);

// Reads MSysObjects (definition at page 2) through a temporary database into
// objects; returns the number of objects read.
int RecoverCatalogue(CMDBFile& reader, CSysObjArray& objects);

// Recovers every table the catalogue names (system tables are copied to
// temporary databases instead when relationships/queries need them). Returns
// the sum of the per-table results.
std::int32_t RecoverCatalogueTables(CMDBFile& reader, const CSysObjArray& objects, CMSysTableMap& systemTables,
                                    CDaoDatabase* output);

// Definitions with data but no catalogue entry, under generated names.
std::int32_t RecoverUnlistedTables(CMDBFile& reader, CDaoDatabase* output);

// Groups whose owner is lost, matched against every unused definition their
// rows fit, within a budget of page reads that grows with the recorded pages
// (at least kMatchWorkFloor).
inline constexpr std::uint64_t kMatchWorkPerPage = 64;
inline constexpr std::uint64_t kMatchWorkFloor = 4096;
std::int32_t MatchOrphanGroups(CMDBFile& reader, CDaoDatabase* output);

// Definitions still unused become empty tables.
std::int32_t RecoverEmptyTables(CMDBFile& reader, CDaoDatabase* output);

// Groups still unused become tables of text columns synthesised from the
// shape of their rows.
std::int32_t RecoverGroupsWithoutDefinition(CMDBFile& reader, CDaoDatabase* output);

}  // namespace jm
