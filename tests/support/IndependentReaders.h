// Reading a database with the independent readers (mdbtools, mdb-reader) and
// bringing their values and ours to one text form, so that the rows of a
// table can be compared as multisets.
//
// Typical use:
//   auto theirs = jmtest::MdbToolsExport(file, "Table1");          // raw texts
//   auto ours = jmtest::TableFromValues(columns, kinds, rows);      // from Variants
//   EXPECT_EQ(jmtest::DiffRows(jmtest::Normalised(*theirs), ours), "");
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Variant.h"

namespace jmtest {

// How a column's values are brought to their common text form.
enum class ValueKind {
    Text,      // text, memo: the characters (UTF-8) up to a zero character; U+FFFD and
               // the C1 controls of 1252's undefined bytes as '?'
    Integer,   // byte, integer, long: decimal digits
    Boolean,   // "1" / "0"
    Single,    // the nearest float, 7 significant digits
    Double,    // 15 significant digits
    Currency,  // exact decimal, no trailing zeros
    Decimal,   // numeric: exact decimal, no trailing zeros
    DateTime,  // "YYYY-MM-DD HH:MM:SS", nearest second
    Binary,    // binary, OLE: lower-case hex
    Guid,      // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
};

// The kind for a Jet column type code (1 boolean ... 15 GUID, 16 numeric).
ValueKind KindOfJetType(int jetType);
const char* KindName(ValueKind kind);

using Cell = std::optional<std::string>;  // nullopt = null
using Row = std::vector<Cell>;

struct TextTable {
    std::string name;
    std::vector<std::string> columns;
    std::vector<ValueKind> kinds;  // one per column
    std::vector<Row> rows;
};

// --- mdbtools -------------------------------------------------------------
// Table names by `mdb-tables -1` (with -S: the system tables too), in the
// tool's order; nullopt when the tool fails on the file.
std::optional<std::vector<std::string>> MdbToolsTableNames(const std::filesystem::path& file,
                                                           bool includeSystem = false);
// One table by `mdb-export` (dates as "%Y-%m-%d %H:%M:%S", binary and OLE as
// hex, CSV with quoted text); column kinds from `mdb-schema`. The texts are
// raw, as the tool printed them: pass the table through Normalised().
// What mdb-export (mdbtools 1.0) cannot show, seen on the corpus: a
// zero-length value prints as null; a binary (type 9) value prints only up
// to its first zero byte (OLE values whole); text ends at a zero character; a
// memo prints at most its first 199,999 bytes; a date before 1899-12-30
// prints as "1900-01-00 00:00:00"; a Jet 3 GUID prints as the hex of its
// text without the fourth hyphen (normalised back). mdb-reader shows all of
// these, but counts the time of day of a date before 1899-12-30 backwards.
std::optional<TextTable> MdbToolsExport(const std::filesystem::path& file, const std::string& table);

// --- mdb-reader -----------------------------------------------------------
struct MdbReaderDatabase {
    std::vector<TextTable> tables;           // user tables, raw texts
    std::vector<std::string> systemTables;   // names only
    // By table: the complex columns mdb-reader does not decode (all but
    // attachments), their cells null. An attachment column's cell is the
    // JSON text of its files: [{"name":..,"type":..,"hex":..}].
    std::map<std::string, std::vector<std::string>> complexNotShown;
};
// Every user table (or only `table` when given, system tables too) through
// tests/tools/mdbreader-dump.mjs; nullopt when the script fails.
std::optional<MdbReaderDatabase> MdbReaderRead(const std::filesystem::path& file, const std::string& table = {});

// --- normalisation --------------------------------------------------------
// One raw text (as either tool prints it) in its common form; text that does
// not parse as its kind is kept as it is, so that a comparison shows it.
Cell NormaliseText(const Cell& raw, ValueKind kind);
// A value of our own engine in the common form of the kind.
Cell NormaliseVariant(const jm::Variant& value, ValueKind kind);

struct NormaliseOptions {
    // mdb-export cannot tell a zero-length text or binary value from a null,
    // and shows a binary value only up to its first zero byte: with this on,
    // binary values end there and every empty value becomes null, on both
    // sides.
    bool emptyAsNull = true;
    // mdb-export prints every date before 1899-12-30 (a negative day number)
    // as "1900-01-00 00:00:00": with this on, all such dates become one
    // marker on both sides.
    bool maskNegativeDates = true;
};
// Every cell through NormaliseText by its column's kind.
TextTable Normalised(const TextTable& raw, NormaliseOptions options = {});
// A table of our own values (columns and kinds as given), normalised.
TextTable TableFromValues(const std::string& name, const std::vector<std::string>& columns,
                          const std::vector<ValueKind>& kinds, const std::vector<std::vector<jm::Variant>>& rows,
                          NormaliseOptions options = {});
// Takes the kinds of `from` (matched by column name, case-insensitively)
// for the columns of `table`, e.g. mdb-reader's kinds for an mdb-export table.
void AdoptKinds(TextTable& table, const TextTable& from);

// Compares two normalised tables as multisets of rows, columns matched by
// name (case-insensitively). Empty when equal; otherwise a readable account
// of the first differences (missing columns, row counts, up to maxShown rows
// found only on one side).
std::string DiffRows(const TextTable& expected, const TextTable& actual, std::size_t maxShown = 5);

// The whole check in one call: our rows of `table` (columns with their Jet
// type codes, values as our engine holds them) against what mdb-export and
// mdb-reader read from `file`, as multisets. Empty when both agree; a tool
// that is not installed is left out. Numeric (decimal) columns are not
// compared; against mdb-export zero-length values count as null, against
// mdb-reader they do not; dates before 1899-12-30 are masked for both.
std::string DiffWithIndependentReaders(const std::filesystem::path& file, const std::string& table,
                                       const std::vector<std::string>& columns, const std::vector<int>& jetTypes,
                                       const std::vector<std::vector<jm::Variant>>& rows);

// One row as text for messages: cells separated by " | ", null as "<null>".
std::string RowToText(const Row& row);

// --- parsing helpers (exposed for their tests) ----------------------------
// RFC 4180 CSV: quoted fields with doubled quotes and embedded line breaks.
// A field that was not quoted and is empty is a null cell.
std::vector<Row> ParseCsv(const std::string& text);

}  // namespace jmtest
