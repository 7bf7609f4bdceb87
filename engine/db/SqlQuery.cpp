#include "engine/db/SqlQuery.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <set>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"

namespace jm {

namespace {

// Declared SQLite type of each Jet column type. The names give the wanted
// affinity (INT, REAL, TEXT, BLOB) and let a result column find its Jet type
// again through sqlite3_column_decltype.
struct DeclaredType {
    int jetType;
    const char* name;
};
constexpr DeclaredType kDeclaredTypes[] = {
    {1, "JETBOOL_INT"},     {2, "JETBYTE_INT"},    {3, "JETSHORT_INT"},  {4, "JETLONG_INT"},
    {5, "JETMONEY_REAL"},   {6, "JETSINGLE_REAL"}, {7, "JETDOUBLE_REAL"}, {8, "JETDATE_REAL"},
    {9, "JETBINARY_BLOB"},  {10, "JETTEXT_TEXT"},  {11, "JETOLE_BLOB"},  {12, "JETMEMO_TEXT"},
    {15, "JETGUID_TEXT"},
};

const char* DeclaredName(int jetType) {
    for (const auto& d : kDeclaredTypes)
        if (d.jetType == jetType) return d.name;
    return "";  // no affinity: values keep their own kind
}

int JetTypeOfDeclared(const char* name) {
    if (!name) return 0;
    for (const auto& d : kDeclaredTypes)
        if (std::string_view(name) == d.name) return d.jetType;
    return 0;
}

bool IsTextType(int jetType) { return jetType == 10 || jetType == 12 || jetType == 15; }

std::string QuoteIdentifier(const std::u16string& name) {
    std::string out = "\"";
    for (char c : ToUtf8(name)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

char16_t FoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    return c;
}

std::u16string Folded(std::u16string s) {
    for (char16_t& c : s) c = FoldCase(c);
    return s;
}

// Names a statement may use for tables: bare words and [bracketed] or
// "quoted" names; text in single quotes is skipped.
std::set<std::u16string> NamesIn(const std::u16string& sql) {
    std::set<std::u16string> names;
    for (std::size_t i = 0; i < sql.size();) {
        char16_t c = sql[i];
        if (c == u'[' || c == u'"' || c == u'`') {
            const char16_t close = c == u'[' ? u']' : c;
            std::size_t end = sql.find(close, i + 1);
            if (end == std::u16string::npos) end = sql.size();
            names.insert(Folded(sql.substr(i + 1, end - i - 1)));
            i = end + 1;
        } else if (c == u'\'') {
            std::size_t end = sql.find(u'\'', i + 1);
            i = end == std::u16string::npos ? sql.size() : end + 1;
        } else if (c == u'_' || (FoldCase(c) >= u'A' && FoldCase(c) <= u'Z') || c >= 0x80) {
            std::size_t end = i;
            while (end < sql.size() && (sql[end] == u'_' || (FoldCase(sql[end]) >= u'A' && FoldCase(sql[end]) <= u'Z') ||
                                        (sql[end] >= u'0' && sql[end] <= u'9') || sql[end] >= 0x80))
                ++end;
            names.insert(Folded(sql.substr(i, end - i)));
            i = end;
        } else {
            ++i;
        }
    }
    return names;
}

// SQLite reads ISNULL as its postfix operator, so a call IsNull(x) is
// renamed to this function before the statement is prepared.
constexpr char16_t kIsNullFunction[] = u"jet_isnull";

// The statement with every call of IsNull( renamed; text in quotes or
// brackets is left alone.
std::u16string RenameIsNullCalls(const std::u16string& sql) {
    std::u16string out;
    out.reserve(sql.size());
    auto isWordChar = [](char16_t c) {
        return c == u'_' || (c >= u'0' && c <= u'9') || (FoldCase(c) >= u'A' && FoldCase(c) <= u'Z') || c >= 0x80;
    };
    for (std::size_t i = 0; i < sql.size();) {
        const char16_t c = sql[i];
        if (c == u'[' || c == u'"' || c == u'`' || c == u'\'') {
            const char16_t close = c == u'[' ? u']' : c;
            std::size_t end = sql.find(close, i + 1);
            end = end == std::u16string::npos ? sql.size() : end + 1;
            out.append(sql, i, end - i);
            i = end;
            continue;
        }
        if (isWordChar(c) && (i == 0 || !isWordChar(sql[i - 1]))) {
            std::size_t end = i;
            while (end < sql.size() && isWordChar(sql[end])) ++end;
            std::size_t next = end;
            while (next < sql.size() && (sql[next] == u' ' || sql[next] == u'\t')) ++next;
            if (Folded(sql.substr(i, end - i)) == u"ISNULL" && next < sql.size() && sql[next] == u'(') out += kIsNullFunction;
            else out.append(sql, i, end - i);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// IsNull(x): true when x is null. Truth is SQLite's 1 throughout (booleans
// are stored as 1 / 0), so that comparisons with True hold.
void IsNullFunction(sqlite3_context* context, int, sqlite3_value** args) {
    sqlite3_result_int(context, sqlite3_value_type(args[0]) == SQLITE_NULL ? 1 : 0);
}

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
            std::u16string message = FromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw CDaoException(u"Syntax error in query. " + message);
        }
        if (!m_stmt) throw CDaoException(u"Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', "
                                         u"'SELECT', or 'UPDATE'.");
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

void Execute(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::u16string message = FromUtf8(error ? error : "");
        sqlite3_free(error);
        throw CDaoException(u"Database engine error. " + message);
    }
}

void Bind(sqlite3_stmt* stmt, int at, const Variant& v) {
    using K = Variant::Kind;
    switch (v.kind()) {
        case K::Null:
        case K::Empty: sqlite3_bind_null(stmt, at); break;
        case K::Bool: sqlite3_bind_int(stmt, at, v.AsBool() ? 1 : 0); break;
        case K::Byte: sqlite3_bind_int(stmt, at, v.AsByte()); break;
        case K::Int16: sqlite3_bind_int(stmt, at, v.AsInt16()); break;
        case K::Int32: sqlite3_bind_int(stmt, at, v.AsInt32()); break;
        case K::Currency: sqlite3_bind_double(stmt, at, static_cast<double>(v.AsCurrencyUnits()) / 10000.0); break;
        case K::Single: sqlite3_bind_double(stmt, at, v.AsSingle()); break;
        case K::Double: sqlite3_bind_double(stmt, at, v.AsDouble()); break;
        case K::Date: sqlite3_bind_double(stmt, at, v.AsDateDays()); break;
        case K::Int64: sqlite3_bind_int64(stmt, at, v.AsInt64()); break;
        case K::Decimal: {
            // Text keeps every digit; SQLite compares it as a number where the column asks for one.
            std::string text = ToUtf8(DecimalToText(v.AsDecimal()));
            sqlite3_bind_text(stmt, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case K::Text: {
            std::string text = ToUtf8(v.AsText());
            sqlite3_bind_text(stmt, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case K::Bytes: {
            static const std::uint8_t none = 0;  // a zero-length blob needs a pointer, else it binds null
            const auto& bytes = v.AsBytes();
            sqlite3_bind_blob(stmt, at, bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        }
    }
}

Variant ColumnValue(sqlite3_stmt* stmt, int i, int jetType) {
    const int storage = sqlite3_column_type(stmt, i);
    if (storage == SQLITE_NULL) return Variant::Null();
    auto text = [&] {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return FromUtf8(std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
    };
    auto bytes = [&] {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
        return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt, i));
    };
    switch (jetType) {
        case 1: return Variant::FromBool(sqlite3_column_int64(stmt, i) != 0);
        case 2: return Variant::FromByte(static_cast<std::uint8_t>(sqlite3_column_int64(stmt, i)));
        case 3: return Variant::FromInt16(static_cast<std::int16_t>(sqlite3_column_int64(stmt, i)));
        case 4: return Variant::FromInt32(static_cast<std::int32_t>(sqlite3_column_int64(stmt, i)));
        case 5: return Variant::FromCurrency(std::llround(sqlite3_column_double(stmt, i) * 10000.0));
        case 6: return Variant::FromSingle(static_cast<float>(sqlite3_column_double(stmt, i)));
        case 7: return Variant::FromDouble(sqlite3_column_double(stmt, i));
        case 8: return Variant::FromDate(sqlite3_column_double(stmt, i));
        case 9:
        case 11: return Variant::FromBytes(bytes());
        case 10:
        case 12:
        case 15: return Variant::FromText(text());
        default: break;
    }
    switch (storage) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 n = sqlite3_column_int64(stmt, i);
            if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
                return Variant::FromInt32(static_cast<std::int32_t>(n));
            return Variant::FromDouble(static_cast<double>(n));
        }
        case SQLITE_FLOAT: return Variant::FromDouble(sqlite3_column_double(stmt, i));
        case SQLITE_BLOB: return Variant::FromBytes(bytes());
        default: return Variant::FromText(text());
    }
}

}  // namespace

struct SqlSession::Impl {
    explicit Impl(const DatabaseReader& database) : db(database) {}
    ~Impl() { sqlite3_close(conn); }

    const DatabaseReader& db;
    sqlite3* conn = nullptr;
    std::set<std::u16string> loaded;  // folded names

    void Load(const std::u16string& name);
};

void SqlSession::Impl::Load(const std::u16string& name) {
    RowSet rows = db.ReadTable(name);
    std::string create = "CREATE TABLE " + QuoteIdentifier(name) + " (";
    std::string insert = "INSERT INTO " + QuoteIdentifier(name) + " VALUES (";
    for (std::size_t i = 0; i < rows.columns.size(); ++i) {
        const int type = i < rows.types.size() ? rows.types[i] : 0;
        if (i) {
            create += ", ";
            insert += ", ";
        }
        create += QuoteIdentifier(rows.columns[i]) + " " + DeclaredName(type);
        // Jet compares text without regard to case.
        if (IsTextType(type)) create += " COLLATE NOCASE";
        insert += "?";
    }
    // The table is created in the same transaction as its rows: a table that
    // fails to load leaves nothing behind, so a later statement naming it
    // fails the same way again instead of finding it half filled.
    Execute(conn, "BEGIN");
    try {
        Execute(conn, (create + ")").c_str());
        Statement statement(conn, insert + ")");
        for (const auto& row : rows.rows) {
            sqlite3_reset(statement.get());
            for (std::size_t i = 0; i < row.size(); ++i) Bind(statement.get(), static_cast<int>(i) + 1, row[i]);
            if (sqlite3_step(statement.get()) != SQLITE_DONE)
                throw CDaoException(u"Database engine error. " + FromUtf8(sqlite3_errmsg(conn)));
        }
    } catch (const CDaoException&) {
        sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    Execute(conn, "COMMIT");
}

namespace {

// While a statement is prepared, only reading is allowed: the loaded tables
// and the connection serve every later statement of the session, so nothing
// may change them (no writes, temporary objects, ATTACH, PRAGMA or
// transactions).
int ReadOnlyAuthorizer(void* refused, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE: return SQLITE_OK;
        default: *static_cast<bool*>(refused) = true; return SQLITE_DENY;
    }
}

}  // namespace

SqlSession::SqlSession(const DatabaseReader& db) : m_impl(std::make_unique<Impl>(db)) {
    if (sqlite3_open_v2(":memory:", &m_impl->conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw CDaoException(u"Database engine error. Cannot open an in-memory database.");
    sqlite3_create_function(m_impl->conn, ToUtf8(kIsNullFunction).c_str(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, IsNullFunction,
                            nullptr, nullptr);
}

SqlSession::~SqlSession() = default;

RowSet SqlSession::Run(const std::u16string& sql) {
    const std::set<std::u16string> names = NamesIn(sql);
    for (const std::u16string& table : m_impl->db.TableNames(true)) {
        const std::u16string folded = Folded(table);
        if (names.count(folded) && !m_impl->loaded.count(folded)) {
            m_impl->Load(table);
            m_impl->loaded.insert(folded);
        }
    }
    const std::u16string kNotSupported = u"Operation is not supported for this type of object.";
    bool refused = false;
    sqlite3_set_authorizer(m_impl->conn, ReadOnlyAuthorizer, &refused);
    std::unique_ptr<Statement> prepared;
    try {
        prepared = std::make_unique<Statement>(m_impl->conn, ToUtf8(RenameIsNullCalls(sql)));
    } catch (const CDaoException&) {
        sqlite3_set_authorizer(m_impl->conn, nullptr, nullptr);
        if (refused) throw CDaoException(kNotSupported);
        throw;
    }
    // Nothing changes the schema while the statement runs, so it is never
    // prepared again and the check above holds for the whole run.
    sqlite3_set_authorizer(m_impl->conn, nullptr, nullptr);
    sqlite3_stmt* stmt = prepared->get();
    if (!sqlite3_stmt_readonly(stmt)) throw CDaoException(kNotSupported);
    RowSet result;
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        result.columns.push_back(FromUtf8(name ? name : ""));
        result.types.push_back(JetTypeOfDeclared(sqlite3_column_decltype(stmt, i)));
    }
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw CDaoException(u"Database engine error. " + FromUtf8(sqlite3_errmsg(m_impl->conn)));
        std::vector<Variant> row;
        row.reserve(count);
        for (int i = 0; i < count; ++i) row.push_back(ColumnValue(stmt, i, result.types[i]));
        result.rows.push_back(std::move(row));
    }
    return result;
}

RowSet RunSql(const DatabaseReader& db, const std::u16string& sql) { return SqlSession(db).Run(sql); }

}  // namespace jm
