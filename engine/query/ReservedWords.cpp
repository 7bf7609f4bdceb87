// Words of Jet SQL (and of the Access object model) that a name in rebuilt
// SQL text must not be written as bare: QuoteName brackets them.
#include "engine/query/ReservedWords.h"

#include <iterator>

namespace jm {

namespace {

// Upper case, as looked up; "GROUP BY" is kept although a name holding a
// space is bracketed for that alone.
constexpr std::u16string_view kReservedWordList[] = {
    u"ADD", u"ALL", u"ALPHANUMERIC", u"ALTER", u"AND", u"ANY",
    u"APPLICATION", u"AS", u"ASC", u"ASSISTANT", u"AUTOINCREMENT", u"AVG",
    u"BETWEEN", u"BINARY", u"BIT", u"BOOLEAN", u"BY", u"BYTE",
    u"CHAR", u"CHARACTER", u"COLUMN", u"COMPACTDATABASE", u"CONSTRAINT", u"CONTAINER",
    u"COUNT", u"COUNTER", u"CREATE", u"CREATEDATABASE", u"CREATEFIELD", u"CREATEGROUP",
    u"CREATEINDEX", u"CREATEOBJECT", u"CREATEPROPERTY", u"CREATERELATION", u"CREATETABLEDEF", u"CREATEUSER",
    u"CREATEWORKSPACE", u"CURRENCY", u"CURRENTUSER", u"DATABASE", u"DATE", u"DATETIME",
    u"DELETE", u"DESC", u"DESCRIPTION", u"DISALLOW", u"DISTINCT", u"DISTINCTROW",
    u"DOCUMENT", u"DOUBLE", u"DROP", u"ECHO", u"ELSE", u"END",
    u"EQV", u"ERROR", u"EXISTS", u"EXIT", u"FALSE", u"FIELD",
    u"FIELDS", u"FILLCACHE", u"FLOAT", u"FLOAT4", u"FLOAT8", u"FOREIGN",
    u"FORM", u"FORMS", u"FROM", u"FULL", u"FUNCTION", u"GENERAL",
    u"GETOBJECT", u"GETOPTION", u"GOTOPAGE", u"GROUP", u"GROUP BY", u"GUID",
    u"HAVING", u"IDLE", u"IEEEDOUBLE", u"IEEESINGLE", u"IF", u"IGNORE",
    u"IMP", u"IN", u"INDEX", u"INDEXES", u"INNER", u"INSERT",
    u"INSERTTEXT", u"INT", u"INTEGER", u"INTEGER1", u"INTEGER2", u"INTEGER4",
    u"INTO", u"IS", u"JOIN", u"KEY", u"LASTMODIFIED", u"LEFT",
    u"LEVEL", u"LIKE", u"LOGICAL", u"LOGICAL1", u"LONG", u"LONGBINARY",
    u"LONGTEXT", u"MACRO", u"MATCH", u"MAX", u"MIN", u"MOD",
    u"MEMO", u"MODULE", u"MONEY", u"MOVE", u"NAME", u"NEWPASSWORD",
    u"NO", u"NOT", u"NOTE", u"NULL", u"NUMBER", u"NUMERIC",
    u"OBJECT", u"OLEOBJECT", u"OFF", u"ON", u"OPENRECORDSET", u"OPTION",
    u"OR", u"ORDER", u"ORIENTATION", u"OUTER", u"OWNERACCESS", u"PARAMETER",
    u"PARAMETERS", u"PARTIAL", u"PERCENT", u"PIVOT", u"PRIMARY", u"PROCEDURE",
    u"PROPERTY", u"QUERIES", u"QUERY", u"QUIT", u"REAL", u"RECALC",
    u"RECORDSET", u"REFERENCES", u"REFRESH", u"REFRESHLINK", u"REGISTERDATABASE", u"RELATION",
    u"REPAINT", u"REPAIRDATASET", u"REPORT", u"REPORTS", u"REQUERY", u"RIGHT",
    u"SCREEN", u"SECTION", u"SELECT", u"SET", u"SETFOCUS", u"SETOPTION",
    u"SHORT", u"SINGLE", u"SMALLINT", u"SOME", u"SQL", u"STDEV",
    u"STDEVP", u"STRING", u"SUM", u"TABLE", u"TABLEDEF", u"TABLEDEFS",
    u"TABLEID", u"TEXT", u"TIME", u"TIMESTAMP", u"TOP", u"TRANSFORM",
    u"TRUE", u"TYPE", u"UNION", u"UNIQUE", u"UPDATE", u"USER",
    u"VALUE", u"VALUES", u"VAR", u"VARP", u"VARBINARY", u"VARCHAR",
    u"WHERE", u"WITH", u"WORKSPACE", u"XOR", u"YEAR", u"YES",
    u"YESNO",
};

}  // namespace

const CReservedWordSet& ReservedWords() {
    static const CReservedWordSet words(std::begin(kReservedWordList), std::end(kReservedWordList));
    return words;
}

namespace {
// Filled while the library loads, so no repair ever builds it concurrently.
[[maybe_unused]] const CReservedWordSet& kWordsAtLoad = ReservedWords();
}  // namespace

bool IsReservedWord(std::u16string_view word) {
    const CReservedWordSet& words = ReservedWords();
    return words.find(word) != words.end();
}

std::u16string QuoteName(const std::u16string& name) {
    const std::size_t space = name.find(u' ');
    bool bracket = space != std::u16string::npos && space != 0;
    if (!bracket) {
        std::u16string upper = name;
        for (char16_t& c : upper) {
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        }
        bracket = IsReservedWord(upper);
    }
    if (!bracket) return name;
    std::u16string quoted;
    quoted.reserve(name.size() + 2);
    quoted += u'[';
    quoted += name;
    quoted += u']';
    return quoted;
}

}  // namespace jm
