/*
 * Writes an export into a SQLite database file. Each table is created with its primary and foreign
 * keys when it begins, its rows go in through one prepared insert, and its other indexes follow at
 * EndTable. Everything runs in a single transaction with no journal and foreign-key enforcement
 * off, so rows can arrive in any table order. When rows break a key, the table is rebuilt without
 * that key and a note is added; foreign keys are checked at Commit. Commit then makes views of the
 * translatable queries, lists the rest in a table, and renames the file into place.
 */
#include "engine/export/SqliteWriter.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/core/UString.h"
#include "engine/export/AccessQueryTranslation.h"
#include "engine/export/ExportCell.h"
#include "engine/export/TemporaryOutput.h"

namespace jm {

// Double-quotes a name for SQL, doubling any quote inside it, so a"b becomes "a""b". NULs become
// U+FFFD first so the UTF-8 text has no embedded terminator.
std::string QuoteSqlName(const std::u16string& name) {
    std::u16string clean = name;
    std::replace(clean.begin(), clean.end(), u'\0', u'\uFFFD');
    std::string out = "\"";
    for (char c : ToUtf8(clean)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {

// SQLite keeps names beginning with "sqlite_" for itself.
std::u16string SqliteTableName(const std::u16string& name) {
    // Only the first seven characters are lowercased for the test; "SQLite_stat" becomes
    // "_SQLite_stat", and the rest of the name keeps its case.
    std::u16string prefix = name.substr(0, 7);
    for (char16_t& c : prefix)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return prefix == u"sqlite_" ? u"_" + name : name;
}

// ASCII-only uppercasing used for every case-insensitive name comparison in this writer.
std::u16string Folded(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
}

// Chooses the column's declared SQLite type. Decimal depends on its width: length 10 gives
// NUMERIC, while Currency's 19 or an unknown width of 0 gives TEXT.
const char* DeclaredType(const ExportColumn& column) {
    switch (column.type) {
        case ValueType::Integer:
        case ValueType::Boolean: return "INTEGER";
        case ValueType::Real: return "REAL";
        // Up to 15 digits NUMERIC keeps the value exactly (SQLite keeps 15
        // significant digits); wider ones stay text.
        case ValueType::Decimal: return column.length > 0 && column.length <= 15 ? "NUMERIC" : "TEXT";
        case ValueType::DateTime:
        case ValueType::Date:
        case ValueType::Text: return "TEXT";
        case ValueType::Binary: return "BLOB";
    }
    // Reached only by a value outside the listed enumerators.
    return "BLOB";
}

// Owns one prepared statement and finalizes it on destruction; a failed prepare throws ExportError
// carrying SQLite's message.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
            std::string message = sqlite3_errmsg(db);
            // The message is copied before finalizing; finalizing a null statement does nothing.
            sqlite3_finalize(m_stmt);
            throw ExportError(message);
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// What the writer keeps per table so it can rebuild it later: the constraints still kept, the
// indexes it made and the keys a foreign key may reference.
struct TableState {
    ExportTable table;
    std::string quoted;             // the table's SQLite name, quoted
    bool keepPrimaryKey = true;
    std::vector<bool> keepForeignKey;
    std::vector<std::string> indexNames;  // SQLite names of the indexes created
    // Filled by CreateTableSql for the primary key and by CreateIndexes for each UNIQUE index that
    // succeeded.
    std::set<std::u16string> uniqueKeys;  // folded, sorted column lists with a unique key
    // Stays -1 unless the kept primary key is one ascending INTEGER column.
    int rowidColumn = -1;           // the INTEGER PRIMARY KEY column (an alias of the row id)
};

// Builds an order- and case-insensitive key from column names, ending each with U+001F: {"b", "A"}
// gives "A\x1FB\x1F", the same as {"a", "B"}.
std::u16string KeyOf(std::vector<std::u16string> columns) {
    for (auto& c : columns) c = Folded(c);
    std::sort(columns.begin(), columns.end());
    std::u16string key;
    for (const auto& c : columns) key += c + u'\x1F';
    return key;
}

class SqliteWriter : public ExportWriter {
public:
    // The temporary file is opened without SQLITE_OPEN_CREATE, so it must already exist at
    // m_output.Path().
    explicit SqliteWriter(const std::filesystem::path& target) : m_output(target, TemporaryOutput::Kind::File) {
        if (sqlite3_open_v2(m_output.Path().c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            m_db = nullptr;
            throw ExportError("cannot open " + m_output.Path().string() + ": " + message);
        }
        // A file nobody sees until it is renamed needs no journal: a
        // failure discards it whole.
        Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
             "PRAGMA cache_size=-32768; PRAGMA foreign_keys=OFF; BEGIN");
    }
    // The insert statement is finalized before closing, since sqlite3_close fails while statements
    // are open. m_output is destroyed afterwards and, without Commit, removes the file.
    ~SqliteWriter() override {
        m_insert.reset();
        if (m_db) sqlite3_close(m_db);
    }

    void BeginTable(const ExportTable& table) override {
        TableState state;
        state.table = table;
        state.quoted = QuoteSqlName(SqliteTableName(table.name));
        state.keepForeignKey.assign(table.foreignKeys.size(), true);
        // The state is pushed before Guard runs, so an error while creating the table can still
        // name it.
        m_current = m_tables.size();
        m_tables.push_back(std::move(state));
        Guard([&] {
            if (table.columns.empty()) throw ExportError("the table has no columns");
            Exec(CreateTableSql(m_tables.back(), m_tables.back().quoted));
            PrepareInsert();
        });
    }

    // Inserts one row; a primary key the rows cannot keep is removed by rebuilding the table, and
    // the row is retried once.
    void WriteRow(const std::vector<Variant>& values) override {
        Guard([&] {
            TableState& state = m_tables[m_current];
            // A null would make SQLite number the row itself: the key cannot
            // hold the table's rows as they are.
            if (state.rowidColumn >= 0 && static_cast<std::size_t>(state.rowidColumn) < values.size() &&
                (values[state.rowidColumn].IsNull() || values[state.rowidColumn].kind() == Variant::Kind::Empty))
                DropPrimaryKey(state, "a row has no value in it");
            Insert(values);
            // A failed step must be reset before the statement is reused, both for the retry and
            // for any later row.
            if (sqlite3_step(m_insert->get()) != SQLITE_DONE) {
                const int code = sqlite3_extended_errcode(m_db);
                std::string message = sqlite3_errmsg(m_db);
                sqlite3_reset(m_insert->get());
                // Only key collisions are handled here; any other failure ends the export.
                if (code != SQLITE_CONSTRAINT_PRIMARYKEY && code != SQLITE_CONSTRAINT_UNIQUE) throw ExportError(message);
                DropPrimaryKey(state, "two rows have the same key");
                // The retry binds again because DropPrimaryKey prepared a new statement.
                Insert(values);
                if (sqlite3_step(m_insert->get()) != SQLITE_DONE) throw ExportError(sqlite3_errmsg(m_db));
            }
            sqlite3_reset(m_insert->get());
        });
    }

    // Indexes are built after all rows, so a repeated value in a UNIQUE index shows up once, at
    // creation.
    void EndTable() override {
        m_insert.reset();
        Guard([&] { CreateIndexes(m_tables[m_current]); });
    }

    // Queries are only stored: views are made in Commit, after every table is final.
    void WriteQueries(const std::vector<ExportQuery>& queries) override { m_queries = queries; }

    // Foreign keys are checked first because that can rebuild tables. Views come next, then the
    // transaction is committed and the file closed before renaming.
    void Commit() override {
        CheckForeignKeys();
        CreateViews();
        Exec("COMMIT");
        // On a failed close, m_db is kept so the destructor tries to close it again.
        if (sqlite3_close(m_db) != SQLITE_OK) throw ExportError(std::string("cannot close the database: ") + sqlite3_errmsg(m_db));
        m_db = nullptr;
        m_output.Commit();
    }

private:
    // Declared before m_db, so it is destroyed after the destructor body has closed the database.
    TemporaryOutput m_output;
    sqlite3* m_db = nullptr;
    std::vector<TableState> m_tables;
    std::size_t m_current = 0;
    std::unique_ptr<Statement> m_insert;
    std::vector<ExportQuery> m_queries;
    // One cell per column, reused across rows so their text buffers are not reallocated.
    std::vector<ExportCell> m_cells;
    // Quoted names of every index made so far, across all tables.
    std::set<std::string> m_usedIndexNames;

    // Runs one or more statements with no result rows; SQLite's message is thrown as ExportError.
    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            throw ExportError(message);
        }
    }

    // Names the table in what went wrong.
    template <typename F>
    void Guard(F&& body) {
        try {
            body();
        } catch (const ExportError& e) {
            throw ExportError("table \"" + ToUtf8(m_tables[m_current].table.name) + "\": " + e.what());
        }
    }

    // Looks a table up by source name, folded; the result is compared without the "_" prefix
    // SqliteTableName may add.
    const TableState* Find(const std::u16string& name) const {
        for (const auto& t : m_tables)
            if (Folded(t.table.name) == Folded(name)) return &t;
        return nullptr;
    }

    // The first primary index that has columns; any further one is ignored.
    const ExportIndex* PrimaryIndex(const ExportTable& table) const {
        for (const auto& index : table.indexes)
            if (index.primary && !index.columns.empty()) return &index;
        return nullptr;
    }

    // Writes CREATE TABLE under the given name. It also resets and recomputes rowidColumn and
    // uniqueKeys, so a rebuild reflects a primary key that was dropped.
    std::string CreateTableSql(TableState& state, const std::string& name) {
        const ExportTable& t = state.table;
        std::string sql = "CREATE TABLE " + name + " (";
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            if (c) sql += ", ";
            sql += QuoteSqlName(t.columns[c].name) + " " + DeclaredType(t.columns[c]);
        }
        state.rowidColumn = -1;
        state.uniqueKeys.clear();
        if (const ExportIndex* primary = PrimaryIndex(t); primary && state.keepPrimaryKey) {
            sql += ", PRIMARY KEY (";
            std::vector<std::u16string> names;
            for (std::size_t k = 0; k < primary->columns.size(); ++k) {
                if (k) sql += ", ";
                const ExportColumn& column = t.columns[primary->columns[k].column];
                sql += QuoteSqlName(column.name) + (primary->columns[k].descending ? " DESC" : "");
                names.push_back(column.name);
            }
            sql += ")";
            state.uniqueKeys.insert(KeyOf(names));
            // A one-column INTEGER key ascending is SQLite's row id.
            if (primary->columns.size() == 1 && !primary->columns[0].descending &&
                std::string(DeclaredType(t.columns[primary->columns[0].column])) == "INTEGER")
                state.rowidColumn = static_cast<int>(primary->columns[0].column);
        }
        // A foreign key may name a table not yet created; with foreign_keys off, SQLite does not
        // resolve it until the check in Commit.
        for (std::size_t f = 0; f < t.foreignKeys.size(); ++f) {
            if (!state.keepForeignKey[f]) continue;
            const ExportForeignKey& fk = t.foreignKeys[f];
            sql += ", CONSTRAINT " + QuoteSqlName(fk.name) + " FOREIGN KEY (";
            for (std::size_t k = 0; k < fk.columns.size(); ++k) sql += (k ? ", " : "") + QuoteSqlName(fk.columns[k]);
            sql += ") REFERENCES " + QuoteSqlName(SqliteTableName(fk.referencedTable)) + " (";
            for (std::size_t k = 0; k < fk.referencedColumns.size(); ++k)
                sql += (k ? ", " : "") + QuoteSqlName(fk.referencedColumns[k]);
            sql += ")";
            if (fk.cascadeUpdate) sql += " ON UPDATE CASCADE";
            if (fk.cascadeDelete) sql += " ON DELETE CASCADE";
        }
        return sql + ")";
    }

    // One placeholder per column; the cells are reset to match the new table's width.
    void PrepareInsert() {
        const TableState& state = m_tables[m_current];
        std::string sql = "INSERT INTO " + state.quoted + " VALUES (";
        for (std::size_t c = 0; c < state.table.columns.size(); ++c) sql += c ? ",?" : "?";
        m_insert = std::make_unique<Statement>(m_db, sql + ")");
        m_cells.assign(state.table.columns.size(), ExportCell());
    }

    // Binds each column from its cell; columns past the end of values are bound NULL.
    void Insert(const std::vector<Variant>& values) {
        sqlite3_stmt* stmt = m_insert->get();
        const std::size_t count = m_cells.size();
        for (std::size_t c = 0; c < count; ++c) {
            const int at = static_cast<int>(c) + 1;
            if (c >= values.size()) {
                sqlite3_bind_null(stmt, at);
                continue;
            }
            ExportCell& cell = m_cells[c];
            ToCell(values[c], cell);
            switch (cell.kind) {
                case ExportCell::Kind::Null: sqlite3_bind_null(stmt, at); break;
                case ExportCell::Kind::Integer: sqlite3_bind_int64(stmt, at, cell.integer); break;
                case ExportCell::Kind::Real: sqlite3_bind_double(stmt, at, cell.real); break;
                case ExportCell::Kind::Text:
                    // SQLITE_STATIC is correct only because the cell's text and the value's blob
                    // stay unchanged until the step in WriteRow finishes.
                    sqlite3_bind_text(stmt, at, cell.text.data(), static_cast<int>(cell.text.size()), SQLITE_STATIC);
                    break;
                case ExportCell::Kind::Blob:
                    // A zero-length blob bound with a null pointer would be NULL.
                    sqlite3_bind_blob(stmt, at, cell.blob->empty() ? "" : static_cast<const void*>(cell.blob->data()),
                                      static_cast<int>(cell.blob->size()), SQLITE_STATIC);
                    break;
            }
        }
    }

    // Builds the table again from its rows with the constraints it still
    // keeps: SQLite cannot drop a constraint from a table.
    void Rebuild(TableState& state) {
        // Table "Orders" is rebuilt through "export rebuild Orders".
        const std::string scratch = QuoteSqlName(u"export rebuild " + state.table.name);
        Exec(CreateTableSql(state, scratch));
        // SELECT * copies by position, which works because the scratch table has the same columns
        // in the same order.
        Exec("INSERT INTO " + scratch + " SELECT * FROM " + state.quoted);
        // Dropping the table also drops its indexes; with foreign keys off, tables that refer to
        // it are unaffected.
        Exec("DROP TABLE " + state.quoted);
        Exec("ALTER TABLE " + scratch + " RENAME TO " + state.quoted);
    }

    // Happens at most once per table. The rows written so far move into a rebuilt table without
    // the key, and inserting resumes there.
    void DropPrimaryKey(TableState& state, const char* why) {
        if (!state.keepPrimaryKey) return;
        m_notes.push_back("table \"" + ToUtf8(state.table.name) + "\": primary key left out, " + why);
        state.keepPrimaryKey = false;
        // The old insert statement refers to the table being replaced, so it is finalized here and
        // prepared again afterwards.
        m_insert.reset();
        Rebuild(state);
        PrepareInsert();
    }

    void CreateIndexes(TableState& state) {
        state.indexNames.clear();
        for (const auto& index : state.table.indexes) {
            // The kept primary key is already part of the table; once it is dropped, its index is
            // made as a UNIQUE index instead.
            if (index.columns.empty() || (index.primary && state.keepPrimaryKey)) continue;
            // Index names are one namespace in SQLite, per table in Access.
            std::string name = QuoteSqlName(SqliteTableName(state.table.name) + u"." + index.name);
            // On a name clash, a number is appended: "Orders.ix" becomes "Orders.ix.2", then
            // "Orders.ix.3".
            for (int n = 2; m_usedIndexNames.count(name); ++n)
                name = QuoteSqlName(SqliteTableName(state.table.name) + u"." + index.name + u"." + FromUtf8(std::to_string(n)));
            std::string columns;
            std::vector<std::u16string> names;
            for (std::size_t k = 0; k < index.columns.size(); ++k) {
                const ExportColumn& column = state.table.columns[index.columns[k].column];
                columns += (k ? ", " : "") + QuoteSqlName(column.name) + (index.columns[k].descending ? " DESC" : "");
                names.push_back(column.name);
            }
            const bool unique = index.unique || index.primary;
            const std::string body = " INDEX " + name + " ON " + state.quoted + " (" + columns + ")";
            try {
                Exec(std::string("CREATE") + (unique ? " UNIQUE" : "") + body);
                // Only a UNIQUE index that succeeded becomes a key that foreign keys may
                // reference.
                if (unique) state.uniqueKeys.insert(KeyOf(names));
            } catch (const ExportError&) {
                // A failure other than on a UNIQUE index ends the export; a UNIQUE index that
                // fails is retried without UNIQUE.
                if (!unique) throw;
                m_notes.push_back("table \"" + ToUtf8(state.table.name) + "\": index \"" + ToUtf8(index.name) +
                                  "\" created without UNIQUE, the rows repeat a value");
                Exec("CREATE" + body);
            }
            m_usedIndexNames.insert(name);
            state.indexNames.push_back(name);
        }
    }

    // Marks the key as left out; the table keeps it until it is rebuilt.
    void DropForeignKey(TableState& state, std::size_t f, const std::string& why) {
        state.keepForeignKey[f] = false;
        m_notes.push_back("table \"" + ToUtf8(state.table.name) + "\": relationship \"" +
                          ToUtf8(state.table.foreignKeys[f].name) + "\" left out, " + why);
    }

    // Keeps only foreign keys that SQLite can check (the referenced columns
    // are a key of the referenced table) and that the rows keep; a table
    // that loses one is built again without it.
    void CheckForeignKeys() {
        // Indexes of tables that lost a foreign key and must be rebuilt.
        std::set<std::size_t> changed;
        for (std::size_t t = 0; t < m_tables.size(); ++t) {
            TableState& state = m_tables[t];
            for (std::size_t f = 0; f < state.table.foreignKeys.size(); ++f) {
                const ExportForeignKey& fk = state.table.foreignKeys[f];
                const TableState* parent = Find(fk.referencedTable);
                // This first pass drops keys SQLite could not check at all, with no need to read
                // rows.
                if (!parent) DropForeignKey(state, f, "the referenced table is not exported"), changed.insert(t);
                else if (!parent->uniqueKeys.count(KeyOf(fk.referencedColumns)))
                    DropForeignKey(state, f, "the referenced columns are no key"), changed.insert(t);
            }
        }
        // Each round rebuilds the tables changed so far, then checks the rows of every table that
        // still keeps a foreign key.
        for (int round = 0; round < 2; ++round) {
            for (std::size_t t : changed) RebuildWithIndexes(m_tables[t]);
            changed.clear();
            for (std::size_t t = 0; t < m_tables.size(); ++t) {
                TableState& state = m_tables[t];
                // A table with no foreign key left has nothing to check.
                if (std::find(state.keepForeignKey.begin(), state.keepForeignKey.end(), true) == state.keepForeignKey.end())
                    continue;
                // foreign_key_check names the violated key by its place in
                // foreign_key_list, which says which table it references.
                std::set<std::u16string> brokenParents;
                // Column 2 of each foreign_key_check row holds the parent table's name.
                Statement check(m_db, "PRAGMA foreign_key_check(" + state.quoted + ")");
                while (sqlite3_step(check.get()) == SQLITE_ROW)
                    brokenParents.insert(Folded(FromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 2)))));
                // Violations are matched by parent table, so every kept key to that parent is
                // dropped, even if only one was broken.
                for (std::size_t f = 0; f < state.table.foreignKeys.size(); ++f)
                    if (state.keepForeignKey[f] &&
                        brokenParents.count(Folded(SqliteTableName(state.table.foreignKeys[f].referencedTable)))) {
                        DropForeignKey(state, f, "rows refer to rows that are missing");
                        changed.insert(t);
                    }
            }
            if (changed.empty()) break;
        }
    }

    // Rebuilds the table and recreates its indexes, which DROP TABLE removed; the names are freed
    // first so the same names come back.
    void RebuildWithIndexes(TableState& state) {
        // Points m_current at this table so Guard names it in any error.
        m_current = static_cast<std::size_t>(&state - m_tables.data());
        Guard([&] {
            Rebuild(state);
            for (const auto& name : state.indexNames) m_usedIndexNames.erase(name);
            CreateIndexes(state);
        });
    }

    // SELECT queries as views (a view may use another: repeated while
    // another one succeeds), the rest in access_queries with the reason.
    void CreateViews() {
        // A query waiting to become a view, with its translated SQL and the latest reason it could
        // not.
        struct Pending {
            const ExportQuery* query;
            std::string sql;
            std::string why;
        };
        std::vector<Pending> pending, kept;
        for (const auto& query : m_queries) {
            Pending p{&query, {}, {}};
            // Queries that cannot be translated go straight to the list, with the translator's
            // reason.
            if (TranslateSelectQuery(query.sql, p.sql, p.why)) pending.push_back(std::move(p));
            else kept.push_back(std::move(p));
        }
        // Passes repeat while at least one view is created. For example, view A using view B
        // listed after it fails in the first pass and succeeds in the second.
        for (bool progress = true; progress && !pending.empty();) {
            progress = false;
            for (auto it = pending.begin(); it != pending.end();) {
                const std::string name = QuoteSqlName(it->query->name);
                try {
                    Exec("CREATE VIEW " + name + " AS " + it->sql);
                    try {
                        // A view is only checked when it is used.
                        Statement use(m_db, "SELECT * FROM " + name + " LIMIT 0");
                    } catch (const ExportError&) {
                        // Without a journal there is no rollback: the view goes by hand.
                        Exec("DROP VIEW " + name);
                        throw;
                    }
                    // A created view leaves the list; any failure replaces the reason with
                    // SQLite's latest message and keeps the query for the next pass.
                    it = pending.erase(it);
                    progress = true;
                } catch (const ExportError& e) {
                    it->why = std::string("SQLite: ") + e.what();
                    ++it;
                }
            }
        }
        for (auto& p : pending) kept.push_back(std::move(p));
        if (kept.empty()) return;
        std::u16string tableName = u"access_queries";
        // The name avoids exported table names: access_queries, then access_queries_2,
        // access_queries_3.
        for (int n = 2; Find(tableName); ++n) tableName = u"access_queries_" + FromUtf8(std::to_string(n));
        const std::string table = QuoteSqlName(tableName);
        Exec("CREATE TABLE " + table + " (name TEXT, sql TEXT, note TEXT)");
        Statement insert(m_db, "INSERT INTO " + table + " VALUES (?, ?, ?)");
        for (const auto& p : kept) {
            const std::string name = ToUtf8(p.query->name), sql = ToUtf8(p.query->sql);
            // SQLITE_TRANSIENT makes SQLite copy the text, since these strings are locals of each
            // pass.
            sqlite3_bind_text(insert.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert.get(), 2, sql.data(), static_cast<int>(sql.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert.get(), 3, p.why.data(), static_cast<int>(p.why.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(insert.get()) != SQLITE_DONE) throw ExportError(sqlite3_errmsg(m_db));
            sqlite3_reset(insert.get());
        }
    }
};

}  // namespace

// Only creates the writer; opening the temporary file and starting the transaction happen in the
// constructor and throw ExportError on failure.
std::unique_ptr<ExportWriter> MakeSqliteWriter(const std::filesystem::path& target) {
    return std::make_unique<SqliteWriter>(target);
}

}  // namespace jm
