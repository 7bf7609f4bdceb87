// SELECT statements over a Jet database, run by SQLite: the tables the
// statement names are loaded into an in-memory database and the statement
// runs unchanged. Enough for the engine's own statements (LEFT JOIN, IIf,
// IsNull, WHERE, ORDER BY on bracketed names).
#pragma once

#include <memory>
#include <string>

#include "engine/jet/DatabaseReader.h"

namespace jm {

// Keeps the loaded tables between statements, so a run of statements over
// the same tables loads them once. The database must outlive the session and
// must not change while it is open.
class SqlSession {
public:
    explicit SqlSession(const DatabaseReader& db);
    ~SqlSession();
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;

    // Runs one statement. Result columns take the kinds of the table columns
    // they come from (boolean, byte, integer, long, currency, single, double,
    // date, text, binary; currency goes through a double, exact to the 4th
    // decimal below 4.5e11); an expression gives a long (32-bit) integer when
    // its value fits, else double, text, binary or null. Text compares
    // without regard to case, as in Jet. Throws CDaoException when the
    // statement is not valid or names no table of the database, and refuses
    // (same exception) any statement other than a query: writes, temporary
    // objects, ATTACH, PRAGMA and transactions would change what later
    // statements of the session see.
    RowSet Run(const std::u16string& sql);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// One statement in a session of its own.
RowSet RunSql(const DatabaseReader& db, const std::u16string& sql);

}  // namespace jm
