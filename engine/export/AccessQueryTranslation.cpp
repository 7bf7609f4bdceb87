/*
 * Converts an Access SELECT query into SQLite-style SQL in one left-to-right pass over the UTF-16
 * text. Bracketed names are copied through, string literals are re-quoted with single quotes, and
 * #date# literals become quoted ISO strings through IsoDateLiteral. Access words and operators are
 * rewritten along the way. Words seen outside parentheses are collected and drive the rejections
 * (reported in `why`) and the LIMIT appended at the end.
 */
#include "engine/export/AccessQueryTranslation.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "engine/core/UString.h"

namespace jm {

namespace {

bool IsWordChar(char16_t c) {
    // Every unit at or above 0x80 counts as a word character, so non-ASCII identifiers stay whole.
    return c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80;
}

// Only ASCII letters change; all other units pass through unchanged.
std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
}

// A literal's text between single quotes, quotes doubled.
std::string SqlString(const std::u16string& text) {
    // Doubling happens on UTF-8 bytes, e.g. O'Neil becomes 'O''Neil'.
    std::string out = "'";
    for (char c : ToUtf8(text)) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Access date literals are #month/day/year[ time]#, the time optionally
// with AM/PM; ISO forms #yyyy-mm-dd# also occur.
std::optional<std::string> IsoDateLiteral(const std::u16string& body) {
    const std::string text = ToUtf8(body);
    int a = 0, b = 0, c = 0, h = 0, m = 0, s = 0, consumed = 0;
    int year = 0, month = 0, day = 0;
    // The ISO form is tried first. `%n` records how far the date reached, so any time part can be
    // parsed from the rest.
    if (std::sscanf(text.c_str(), "%d-%d-%d%n", &a, &b, &c, &consumed) == 3) {
        year = a, month = b, day = c;
    } else if (std::sscanf(text.c_str(), "%d/%d/%d%n", &a, &b, &c, &consumed) == 3) {
        month = a, day = b, year = c;
    } else {
        return std::nullopt;
    }
    // Two-digit years pivot at 30: 21 becomes 2021, 75 becomes 1975.
    if (year < 100) year += year < 30 ? 2000 : 1900;
    // The day is checked only against 1..31, not against the month's length.
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    std::string rest = text.substr(static_cast<std::size_t>(consumed));
    bool hasTime = false;
    int used = 0;
    // The comma expression resets s to 0 before the hours:minutes attempt, so a partial seconds
    // value cannot leak in.
    if (std::sscanf(rest.c_str(), " %d:%d:%d%n", &h, &m, &s, &used) == 3 ||
        (s = 0, std::sscanf(rest.c_str(), " %d:%d%n", &h, &m, &used) == 2)) {
        hasTime = true;
        rest = rest.substr(static_cast<std::size_t>(used));
        std::u16string suffix = Upper(FromUtf8(rest));
        while (!suffix.empty() && suffix.front() == u' ') suffix.erase(0, 1);
        // 12-hour times map as follows: 3 PM becomes 15, 12 AM becomes 0, 12 PM stays 12. Any
        // other suffix rejects the literal.
        if (suffix == u"PM" && h < 12) h += 12;
        else if (suffix == u"AM" && h == 12) h = 0;
        else if (!suffix.empty() && suffix != u"AM" && suffix != u"PM") return std::nullopt;
    } else if (rest.find_first_not_of(' ') != std::string::npos) {
        // Without a time, only spaces may follow the date.
        return std::nullopt;
    }
    char out[40];
    if (hasTime) std::snprintf(out, sizeof out, "'%04d-%02d-%02d %02d:%02d:%02d'", year, month, day, h, m, s);
    else std::snprintf(out, sizeof out, "'%04d-%02d-%02d'", year, month, day);
    return std::string(out);
}

}  // namespace

// On false, `out` may hold partial text and must not be used. `why` is set only on failure.
bool TranslateSelectQuery(const std::u16string& sql, std::string& out, std::string& why) {
    out.clear();
    why.clear();
    std::vector<std::u16string> words;  // upper-case words at the top level, in order
    std::string limit;
    bool afterLike = false;
    // Counts open parentheses, so words inside subqueries are not collected and INTO or TOP there
    // are not treated as top-level.
    int depth = 0;
    for (std::size_t i = 0; i < sql.size();) {
        const char16_t c = sql[i];
        // The bracket contents are not scanned, so a ! or & inside a name is left alone.
        if (c == u'[') {
            std::size_t end = sql.find(u']', i + 1);
            if (end == std::u16string::npos) return why = "unbalanced brackets", false;
            out += ToUtf8(sql.substr(i, end + 1 - i));
            i = end + 1;
            afterLike = false;
            continue;
        }
        // Double-quoted strings also come out single-quoted. A doubled quote character inside
        // stands for one.
        if (c == u'\'' || c == u'"') {
            std::u16string text;
            std::size_t j = i + 1;
            for (;; ++j) {
                if (j >= sql.size()) return why = "unterminated string", false;
                if (sql[j] == c) {
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        text += c;
                        ++j;
                        continue;
                    }
                    break;
                }
                text += sql[j];
            }
            // Directly after LIKE, the Access wildcards * and ? become % and _.
            if (afterLike)
                for (char16_t& t : text) t = t == u'*' ? u'%' : t == u'?' ? u'_' : t;
            out += SqlString(text);
            i = j + 1;
            afterLike = false;
            continue;
        }
        if (c == u'#') {
            std::size_t end = sql.find(u'#', i + 1);
            if (end == std::u16string::npos) return why = "unterminated date literal", false;
            auto date = IsoDateLiteral(sql.substr(i + 1, end - i - 1));
            if (!date) return why = "date literal " + ToUtf8(sql.substr(i, end + 1 - i)) + " not understood", false;
            out += *date;
            i = end + 1;
            afterLike = false;
            continue;
        }
        // A word must not start with a digit, so numbers are copied one character at a time.
        if (IsWordChar(c) && !(c >= u'0' && c <= u'9')) {
            std::size_t end = i;
            while (end < sql.size() && IsWordChar(sql[end])) ++end;
            const std::u16string word = sql.substr(i, end - i);
            const std::u16string upper = Upper(word);
            if (depth == 0) words.push_back(upper);
            afterLike = upper == u"LIKE";
            // The first top-level word decides whether the query is accepted at all.
            if (words.size() == 1 && depth == 0 && upper != u"SELECT") {
                if (upper == u"PARAMETERS") why = "the query takes parameters";
                else if (upper == u"TRANSFORM") why = "crosstab query";
                else why = "not a SELECT query";
                return false;
            }
            if (upper == u"INTO" && depth == 0) return why = "make-table query (SELECT ... INTO)", false;
            if (upper == u"DISTINCTROW") {
                out += "DISTINCT";
                i = end;
                continue;
            }
            if (upper == u"TOP" && depth == 0) {
                // TOP n right after SELECT [DISTINCT]: SQLite's LIMIT at the end.
                std::size_t j = end;
                while (j < sql.size() && sql[j] == u' ') ++j;
                std::size_t k = j;
                while (k < sql.size() && sql[k] >= u'0' && sql[k] <= u'9') ++k;
                if (k == j) return why = "TOP without a number", false;
                limit = ToUtf8(sql.substr(j, k - j));
                std::size_t after = k;
                while (after < sql.size() && sql[after] == u' ') ++after;
                std::size_t wordEnd = after;
                while (wordEnd < sql.size() && IsWordChar(sql[wordEnd])) ++wordEnd;
                if (Upper(sql.substr(after, wordEnd - after)) == u"PERCENT") return why = "TOP ... PERCENT", false;
                // TOP and its count are dropped from the text: "SELECT TOP 5 a FROM t" yields
                // "SELECT a FROM t" plus " LIMIT 5".
                i = after;
                continue;
            }
            out += ToUtf8(word);
            i = end;
            continue;
        }
        // The LIKE flag survives only whitespace, so in LIKE x & '*' the star stays literal.
        afterLike = afterLike && (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n');
        if (c == u'(') ++depth;
        if (c == u')') --depth;
        // & concatenation becomes ||, and ! between two names becomes a dot: [T]![F] becomes
        // [T].[F].
        if (c == u'&') out += "||";
        else if (c == u'!' && i > 0 && i + 1 < sql.size() && (sql[i - 1] == u']' || IsWordChar(sql[i - 1])) &&
                 (sql[i + 1] == u'[' || IsWordChar(sql[i + 1])))
            out += '.';
        else
            out += ToUtf8(std::u16string(1, c));
        ++i;
    }
    // Trailing semicolons and whitespace are stripped so the LIMIT clause can be appended cleanly.
    while (!out.empty() && (out.back() == ';' || out.back() == ' ' || out.back() == '\r' || out.back() == '\n' ||
                            out.back() == '\t'))
        out.pop_back();
    if (words.empty()) return why = "empty query", false;
    if (!limit.empty()) {
        for (const auto& w : words)
            if (w == u"UNION") return why = "TOP in a union query", false;
        out += " LIMIT " + limit;
    }
    return true;
}

}  // namespace jm
