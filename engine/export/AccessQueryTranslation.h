// Saved Access queries rewritten for SQLite where the two dialects differ
// only in spelling: string quotes, date literals, DISTINCTROW, TOP, the &
// operator, LIKE wildcards and the ! qualifier. Functions and constructs
// SQLite does not have stay as they are; SQLite then refuses the view and
// the query is kept as text.
#pragma once

#include <string>

namespace jm {

// The SELECT statement in SQLite's dialect (UTF-8, without the closing
// semicolon). False, with the reason in why, when the query is no plain
// SELECT (action queries, crosstabs, parameters, SELECT ... INTO).
bool TranslateSelectQuery(const std::u16string& accessSql, std::string& sqliteSql, std::string& why);

}  // namespace jm
