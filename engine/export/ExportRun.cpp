/*
 * Exports a whole source file through an ExportWriter. For an Access database, every table
 * definition is read first and turned into an ExportTable, with its indexes mapped from column
 * numbers to column positions. Enforced relationships are then attached as foreign keys and the
 * saved queries are gathered. Only after that is the writer made: each table's rows reach the
 * writer through a WriterSink, then the queries are written and the writer commits. The DBF path
 * creates the writer first and streams each part's records straight to it. On both paths a
 * progress callback that returns false throws ExportError through Stopped.
 */
#include "engine/export/ExportRun.h"

#include <algorithm>
#include <map>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/export/DbfTableReader.h"
#include "engine/jet/DatabaseReader.h"
#include "engine/jet/RowSink.h"
#include "engine/query/QueryRecovery.h"

namespace jm {

namespace {

// Maps a Jet column type number to the name stored in sourceType and to the ValueType the writer
// uses; digits becomes the column length of the two Decimal types.
struct JetColumnType {
    int jetType;
    const char* name;
    ValueType type;
    unsigned digits;  // exact digits of a decimal type
};
// Decimal (16) and BigInt (19) come with Access 2007 and later files.
constexpr JetColumnType kJetColumnTypes[] = {
    {1, "Yes/No", ValueType::Boolean, 0},      {2, "Byte", ValueType::Integer, 0},
    {3, "Integer", ValueType::Integer, 0},     {4, "Long", ValueType::Integer, 0},
    {5, "Currency", ValueType::Decimal, 19},   {6, "Single", ValueType::Real, 0},
    {7, "Double", ValueType::Real, 0},         {8, "Date/Time", ValueType::DateTime, 0},
    {9, "Binary", ValueType::Binary, 0},       {10, "Text", ValueType::Text, 0},
    {11, "OLE Object", ValueType::Binary, 0},  {12, "Memo", ValueType::Text, 0},
    {15, "GUID", ValueType::Text, 0},          {16, "Decimal", ValueType::Decimal, 28},
    {19, "BigInt", ValueType::Integer, 0},
};

// Turns a field description into an ExportColumn by looking its type up in kJetColumnTypes. A type
// not in the table stays Binary and is named by its number; for example, type 20 gives sourceType
// "type 20".
ExportColumn ColumnOf(const CFieldDesc& field) {
    ExportColumn column;
    column.name = field.m_name;
    column.length = field.m_length;
    column.type = ValueType::Binary;  // an unknown type keeps its values as they come
    column.sourceType = "type " + std::to_string(field.m_type);
    for (const auto& t : kJetColumnTypes)
        if (t.jetType == field.m_type) {
            column.type = t.type;
            column.sourceType = t.name;
            // Currency therefore gets length 19, which SqliteWriter's DeclaredType finds wider
            // than 15 and declares as TEXT.
            if (t.type == ValueType::Decimal) column.length = t.digits;
        }
    return column;
}

// Uppercases ASCII letters only; other characters are compared as they are. Names here are matched
// without regard to ASCII case, so "szobject" finds "szObject".
std::u16string Folded(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
}

// Returns -1 when the system table has no such column; every caller checks this before indexing a
// row.
int ColumnAt(const RowSet& rows, const char16_t* name) {
    for (std::size_t i = 0; i < rows.columns.size(); ++i)
        if (Folded(rows.columns[i]) == Folded(name)) return static_cast<int>(i);
    return -1;
}

// A missing column or a value that is not text gives an empty string, which callers treat as no
// value.
std::u16string TextAt(const std::vector<Variant>& row, int at) {
    return at >= 0 && row[at].kind() == Variant::Kind::Text ? row[at].AsText() : std::u16string();
}

// Builds the export form of one table, keeping the source column order. Index columns are stored
// as positions in that order rather than as source column numbers.
ExportTable TableOf(const std::u16string& name, const CTableDesc& def) {
    ExportTable table;
    table.name = name;
    // Source column number to position in table.columns; if a number repeats, the later column
    // wins.
    std::map<std::uint16_t, std::size_t> byNumber;
    for (const auto& field : def.m_columns) {
        byNumber[field->m_columnNumber] = table.columns.size();
        table.columns.push_back(ColumnOf(*field));
    }
    for (const auto& index : def.m_indexes) {
        ExportIndex out;
        out.name = index->m_name;
        out.primary = index->m_primary != 0;
        out.unique = index->m_unique != 0;
        for (const auto& c : index->m_columns) {
            auto at = byNumber.find(c.columnNumber);
            // An index entry that names no known column is skipped instead of failing the table.
            if (c.columnNumber == 0xFFFF || at == byNumber.end()) continue;
            // An order of 0 is taken as ascending; any other value makes the column descending.
            out.columns.push_back({at->second, c.order == 0});
        }
        // An index left with no usable column is dropped entirely.
        if (!out.columns.empty()) table.indexes.push_back(std::move(out));
    }
    return table;
}

const ExportColumn* FindColumn(const ExportTable& table, const std::u16string& name) {
    for (const auto& c : table.columns)
        if (Folded(c.name) == Folded(name)) return &c;
    return nullptr;
}

// Enforced relationships from MSysRelationships (one row per column pair)
// as foreign keys of the referencing tables; others are noted.
void AttachRelationships(const DatabaseReader& reader, std::vector<ExportTable>& tables, std::vector<std::string>& notes) {
    RowSet rows;
    // If MSysRelationships cannot be read, the export continues with no foreign keys and no note.
    try {
        rows = reader.ReadTable(u"MSysRelationships");
    } catch (const CException&) {
        return;  // no relationship table
    }
    const int nameAt = ColumnAt(rows, u"szRelationship"), tableAt = ColumnAt(rows, u"szObject"),
              columnAt = ColumnAt(rows, u"szColumn"), refTableAt = ColumnAt(rows, u"szReferencedObject"),
              refColumnAt = ColumnAt(rows, u"szReferencedColumn"), flagsAt = ColumnAt(rows, u"grbit"),
              orderAt = ColumnAt(rows, u"icolumn");
    // The name and the four table and column fields are required; grbit and icolumn are optional
    // and default below.
    if (nameAt < 0 || tableAt < 0 || columnAt < 0 || refTableAt < 0 || refColumnAt < 0) return;
    struct Relationship {
        std::u16string table, referencedTable;
        std::map<std::int32_t, std::pair<std::u16string, std::u16string>> pairs;
        std::int32_t flags = 0;
    };
    // Rows are grouped by relationship name; order keeps first-appearance order so foreign keys
    // and notes come out in the source's order.
    std::map<std::u16string, Relationship> byName;
    std::vector<std::u16string> order;
    for (const auto& row : rows.rows) {
        const std::u16string name = TextAt(row, nameAt);
        if (name.empty()) continue;
        auto [it, added] = byName.try_emplace(name);
        if (added) order.push_back(name);
        Relationship& r = it->second;
        // The tables and the flags are taken from the last row of each name, so they are only
        // meaningful if all of its rows agree.
        r.table = TextAt(row, tableAt);
        r.referencedTable = TextAt(row, refTableAt);
        r.flags = flagsAt >= 0 ? VariantToInt32(row[flagsAt]).value_or(0) : 0;
        // Without icolumn, pairs keep arrival order: the first row gets position 0, the next 1.
        const std::int32_t position = orderAt >= 0 ? VariantToInt32(row[orderAt]).value_or(0)
                                                   : static_cast<std::int32_t>(r.pairs.size());
        // Two rows with the same position keep only the later pair.
        r.pairs[position] = {TextAt(row, columnAt), TextAt(row, refColumnAt)};
    }
    constexpr std::int32_t kNotEnforced = 0x2, kCascadeUpdate = 0x100, kCascadeDelete = 0x1000;
    for (const auto& name : order) {
        const Relationship& r = byName[name];
        if (r.flags & kNotEnforced) {
            notes.push_back("relationship \"" + ToUtf8(name) + "\" is not enforced in the source: no foreign key");
            continue;
        }
        // Tables are found by ASCII-folded name, so a relationship naming "orders" attaches to the
        // table "Orders".
        auto child = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return Folded(t.name) == Folded(r.table); });
        auto parent = std::find_if(tables.begin(), tables.end(),
                                   [&](const auto& t) { return Folded(t.name) == Folded(r.referencedTable); });
        ExportForeignKey fk;
        fk.name = name;
        fk.cascadeUpdate = (r.flags & kCascadeUpdate) != 0;
        fk.cascadeDelete = (r.flags & kCascadeDelete) != 0;
        // One missing column abandons the whole relationship, so a partial foreign key is never
        // written.
        bool complete = child != tables.end() && parent != tables.end() && !r.pairs.empty();
        for (const auto& [position, pair] : r.pairs) {
            const ExportColumn* column = complete ? FindColumn(*child, pair.first) : nullptr;
            const ExportColumn* referenced = complete ? FindColumn(*parent, pair.second) : nullptr;
            if (!column || !referenced) {
                complete = false;
                break;
            }
            // The exported columns' own spelling is used, not the spelling in the relationship
            // rows.
            fk.columns.push_back(column->name);
            fk.referencedColumns.push_back(referenced->name);
        }
        if (!complete) {
            notes.push_back("relationship \"" + ToUtf8(name) + "\" names a table or column that is not there: no foreign key");
            continue;
        }
        fk.referencedTable = parent->name;
        child->foreignKeys.push_back(std::move(fk));
    }
}

// Pairs each saved query with its object name from MSysObjects. If MSysObjects cannot be read, the
// queries are still kept under generated names.
std::vector<ExportQuery> SavedQueries(const DatabaseReader& reader, const std::filesystem::path& path) {
    std::vector<ExportQuery> queries;
    CQueryInfoArray found;
    // When CollectQueries returns 0, the result is empty and MSysObjects is not read.
    if (CollectQueries(FromUtf8(path.string()), u"MSysQueries", found) == 0) return queries;
    std::map<std::int32_t, std::u16string> names;
    try {
        const RowSet objects = reader.ReadTable(u"MSysObjects");
        const int idAt = ColumnAt(objects, u"Id"), nameAt = ColumnAt(objects, u"Name");
        if (idAt >= 0 && nameAt >= 0)
            for (const auto& row : objects.rows)
                if (auto id = VariantToInt32(row[idAt])) names[*id] = TextAt(row, nameAt);
    } catch (const CException&) {
    }
    for (const auto& q : found) {
        // operator[] yields an empty name for an id missing from MSysObjects. The fallback keeps
        // only the low 24 bits: id 0x12000005 gives "Query5".
        std::u16string name = names[q.m_nObjectId];
        if (name.empty()) name = u"Query" + FromUtf8(std::to_string(q.m_nObjectId & 0x00FFFFFF));
        queries.push_back({name, q.m_strSql});
    }
    return queries;
}

// Collects one record's values from the database reader and hands the finished row to the writer,
// counting rows as they are stored.
class WriterSink : public CRowSink {
public:
    WriterSink(ExportWriter& writer, std::size_t columns) : m_writer(writer), m_row(columns) {}
    // Every value is reset to an empty Variant first, so a column the record does not set is
    // written as the default value, not the previous row's.
    void BeginRecord() override { std::fill(m_row.begin(), m_row.end(), Variant()); }
    void SetValue(std::size_t i, const Variant& value) override {
        // Values for columns beyond the table's width are dropped.
        if (i < m_row.size()) m_row[i] = value;
    }
    void StoreRecord() override {
        m_writer.WriteRow(m_row);
        ++m_rows;
    }
    std::uint64_t Rows() const { return m_rows; }

private:
    ExportWriter& m_writer;
    std::vector<Variant> m_row;
    std::uint64_t m_rows = 0;
};

// Raised from the progress checks; the writer is then destroyed without Commit.
[[noreturn]] void Stopped(const std::u16string& table) {
    throw ExportError("table \"" + ToUtf8(table) + "\": the export was stopped");
}

}  // namespace

// Reads all definitions, relationships and queries before making the writer. A database or schema
// error therefore throws before any output is created.
ExportSummary ExportAccessDatabase(const std::filesystem::path& database, ExportFormat format,
                                   const std::filesystem::path& target, const ExportProgressFn& progress) {
    ExportSummary summary;
    std::unique_ptr<DatabaseReader> reader;
    try {
        reader = std::make_unique<DatabaseReader>(FromUtf8(database.string()));
    } catch (const CException& e) {
        throw ExportError(ToUtf8(e.GetErrorMessage()));
    }
    std::vector<ExportTable> tables;
    for (const auto& name : reader->TableNames()) {
        try {
            tables.push_back(TableOf(name, reader->TableDef(name)));
        } catch (const CException& e) {
            throw ExportError("table \"" + ToUtf8(name) + "\": " + ToUtf8(e.GetErrorMessage()));
        }
    }
    AttachRelationships(*reader, tables, summary.notes);
    const std::vector<ExportQuery> queries = SavedQueries(*reader, database);

    // The file name, not the full path, names the origin in the CSV schema.
    auto writer = MakeExportWriter(format, target, database.filename().string());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const ExportTable& table = tables[t];
        ExportProgress state{table.name, t, tables.size(), 0, 0};
        // The callback is asked once before each table starts, with done and total both 0.
        if (progress && !progress(state)) Stopped(table.name);
        writer->BeginTable(table);
        WriterSink sink(*writer, table.columns.size());
        try {
            // For Access, done and total count the table's pages as the reader reports them.
            reader->ReadTable(table.name, sink, [&](std::size_t done, std::size_t total) {
                state.done = done, state.total = total;
                if (progress && !progress(state)) Stopped(table.name);
            });
        } catch (const CException& e) {
            throw ExportError("table \"" + ToUtf8(table.name) + "\": " + ToUtf8(e.GetErrorMessage()));
        }
        writer->EndTable();
        // Counted only after EndTable succeeds, so a failing table adds nothing to the summary.
        summary.rows += sink.Rows();
        ++summary.tables;
    }
    writer->WriteQueries(queries);
    writer->Commit();
    // Relationship notes come first, followed by what the writer could not keep.
    summary.notes.insert(summary.notes.end(), writer->Notes().begin(), writer->Notes().end());
    return summary;
}

// The table takes the file's stem as its name: "customers.dbf" becomes "customers".
ExportSummary ExportDbfTable(const std::filesystem::path& path, ExportFormat format, const std::filesystem::path& target,
                             const ExportProgressFn& progress) {
    return ExportDbfTables({{path, FromUtf8(path.stem().string())}}, format, target, progress);
}

ExportSummary ExportDbfTables(const std::vector<DbfExportPart>& parts, ExportFormat format,
                              const std::filesystem::path& target, const ExportProgressFn& progress) {
    ExportSummary summary;
    if (parts.empty()) throw ExportError("there is no table to export");
    // The writer exists before any DBF is opened, and the first part's file name names the origin.
    auto writer = MakeExportWriter(format, target, parts.front().file.filename().string());
    for (std::size_t index = 0; index < parts.size(); ++index) {
        DbfTableReader reader(parts[index].file);
        ExportTable table = reader.Table();
        table.name = parts[index].name;
        // Unlike the Access path, total starts as the record count before reading begins.
        ExportProgress state{table.name, index, parts.size(), 0, reader.RecordCount()};
        if (progress && !progress(state)) Stopped(table.name);
        writer->BeginTable(table);
        try {
            reader.ReadRecords(
                [&](const std::vector<Variant>& values) {
                    writer->WriteRow(values);
                    // Rows are counted as they are written, so a table that fails midway has
                    // already added its rows before the throw.
                    ++summary.rows;
                },
                [&](std::uint64_t done, std::uint64_t total) {
                    state.done = done, state.total = total;
                    if (progress && !progress(state)) Stopped(table.name);
                });
        } catch (const CException& e) {
            throw ExportError("table \"" + ToUtf8(table.name) + "\": " + ToUtf8(e.GetErrorMessage()));
        }
        writer->EndTable();
        ++summary.tables;
    }
    // Called with no queries to keep the writer's required order of tables, then queries, then
    // Commit.
    writer->WriteQueries({});
    writer->Commit();
    // Only the writer's notes apply here, since DBF tables carry no relationships.
    summary.notes = writer->Notes();
    return summary;
}

}  // namespace jm
