// Writing one recovered table into the output database (or only reporting it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jm {

class CMDBFile;
class CDataPageArray;
class CDaoDatabase;
class CDaoTableDef;
class CTableDesc;
class CRunContext;
class CRowSink;
class CFieldDesc;
class CIndexDesc;
struct CDaoFieldInfo;
struct CDaoIndexInfo;

// Creates the table with its fields (and indexes when asked) and transfers the
// group's rows. Without a database the table is only reported. Returns 0 when
// the table could not be created, else 1 plus the rows transferred.
std::int32_t RecoverTable(CMDBFile& reader, CTableDesc& table, const std::u16string& name, CDataPageArray* group,
                          CDaoDatabase* database);

// RecoverTable for the definition at offset, once: a definition already
// done, or one that cannot be read, gives 0; afterwards it is marked done.
std::int32_t RecoverTableAt(CMDBFile& reader, std::uint64_t offset, const std::u16string& name, CDataPageArray* group,
                            CDaoDatabase* database);

// The same for the rows of several groups read into one table, in the
// order given.
std::int32_t RecoverTable(CMDBFile& reader, CTableDesc& table, const std::u16string& name,
                          const std::vector<CDataPageArray*>& groups, CDaoDatabase* database);

// Reads one table's rows into the sink (none: report only) and returns how
// many were counted; RecoverTable passes the reader's ReadRows.
using RowTransfer = std::function<std::int32_t(CRowSink* sink)>;

// RecoverTable after the name has been made valid: the part that talks to the
// run and the database, independent of the reader.
std::int32_t WriteRecoveredTable(const CRunContext& run, CTableDesc& table, const std::u16string& name,
                                 const RowTransfer& transfer, CDaoDatabase* database);

// The rows of the transfer into a table the output already holds (the
// hidden table of a complex column), whose fields are the table's columns
// in its order; reported like a recovered table. Returns the rows stored.
std::int32_t WriteRowsInto(const CRunContext& run, CTableDesc& table, const std::u16string& name,
                           const RowTransfer& transfer, CDaoDatabase& database);

// The field description handed to the database for one column: the Jet type
// and length unchanged, auto-increment for an autoNumber long, a generated
// GUID (attribute 8192, default "GenGUID()") for an autoGuid GUID, zero-length
// values allowed for text and memo only. Types the output format lacks take
// the nearest one that keeps every value: in Jet 3 / Jet 4 output a Large
// Number becomes Decimal(19, 0), an extended date/time a text, a complex
// column the Long key of its values (an ACE output keeps it complex when
// m_complexFieldType says how), and a calculated column without its
// expression a plain column of its result type. `change` (when given)
// receives a description of such a change, empty when none.
CDaoFieldInfo FieldInfoFor(const CFieldDesc& column, bool aceOutput = false, std::u16string* change = nullptr);
// The index description for one index of the table: its entries that name a
// column still in the table's list, in entry order.
CDaoIndexInfo IndexInfoFor(const CTableDesc& table, const CIndexDesc& index);

// Number of columns left after the refused ones were dropped.
int CreateTableFields(const CRunContext& run, CTableDesc& table, CDaoTableDef& definition);
// Number of indexes created; refused ones are dropped from the description.
int CreateTableIndexes(CTableDesc& table, CDaoTableDef& definition);
// Marks every column created and reports its name; returns the column count.
int ReportColumnNames(const CRunContext& run, CTableDesc& table);
// A fresh path "<temp>/AOR<pid>-????.MDB" (or in the current folder without a temp folder).
std::u16string MakeTempDatabasePath();

}  // namespace jm
