/*
 * Turns the text of an Access SQL statement into the list of CJetQueryRow records that a stored
 * query is kept as. Each row is tagged by an attribute code and carries names, an expression, a
 * flag or an extra number. ParseQuerySql takes off a closing WITH OWNERACCESS OPTION and hands the
 * rest to ParseStatement, which keeps pass-through and data-definition text whole and otherwise
 * dispatches on the leading keyword to the delete, update, crosstab, append, union or select
 * parser; the append and crosstab parsers call ParseQuerySql again on their SELECT part and
 * rewrite its rows. All scanning rests on TopLevel, whose mask hides quoted, bracketed and
 * parenthesised text, and on FindKeyword, which matches capitalised keywords against that mask. A
 * FROM clause becomes a FromNode tree whose leaves give source rows and whose joins give join
 * rows, and text that cannot be stored raises CDaoException.
 */
#include "engine/db/QueryRows.h"

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/DaoErrors.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace jm::db {

namespace {

using u16string = std::u16string;

// Every character above 0x7F counts as part of a word, so names in non-ASCII letters are not cut
// there; FindKeyword checks this on both sides of a match, so "xFROM" or "FROMx" never match FROM.
bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c > 0x7F;
}

// Strips only space, tab, CR and LF from both ends and returns a copy; text made of nothing but
// those gives an empty string.
std::u16string Trim(std::u16string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t' || s[b] == u'\r' || s[b] == u'\n')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r' || s[e - 1] == u'\n')) --e;
    return std::u16string(s.substr(b, e - b));
}

// Positions where text is at the top level: outside quotes, brackets and parentheses.
std::vector<bool> TopLevel(const std::u16string& s) {
    // A character is marked only when it lies outside every quote, bracket and parenthesis, and
    // the quote, bracket and parenthesis characters themselves are never marked: in "a (b) 'c'"
    // only a and the two spaces are.
    std::vector<bool> top(s.size(), false);
    int depth = 0;
    char16_t quote = 0;
    bool bracket = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        // Inside a quote only the same quote character ends it, so a doubled quote closes the
        // string and at once reopens it, and brackets or parentheses within quotes are ignored.
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        // Brackets do not nest: the first ']' ends a bracketed name.
        if (bracket) {
            if (c == u']') bracket = false;
            continue;
        }
        if (c == u'"' || c == u'\'') { quote = c; continue; }
        if (c == u'[') { bracket = true; continue; }
        if (c == u'(') { ++depth; continue; }
        if (c == u')') { --depth; continue; }
        top[i] = depth == 0;
    }
    return top;
}

// Finds a top-level keyword (words separated by single spaces in kw) from pos.
std::size_t FindKeyword(const std::u16string& s, const std::vector<bool>& top, const std::u16string& kw,
                        std::size_t pos, std::size_t* end = nullptr) {
    for (std::size_t i = pos; i < s.size(); ++i) {
        // A match can start only at a top-level character that is not preceded by a word
        // character.
        if (!top[i] || (i > 0 && IsWordChar(s[i - 1]))) continue;
        std::size_t j = i, k = 0;
        while (k < kw.size() && j < s.size()) {
            // A space in kw stands for one or more spaces, tabs, CRs or LFs in s, so "ORDER BY"
            // also matches "order   by" or an ORDER and BY split across lines.
            if (kw[k] == u' ') {
                if (s[j] != u' ' && s[j] != u'\t' && s[j] != u'\r' && s[j] != u'\n') break;
                while (j < s.size() && (s[j] == u' ' || s[j] == u'\t' || s[j] == u'\r' || s[j] == u'\n')) ++j;
                ++k;
                continue;
            }
            char16_t a = s[j], b = kw[k];
            // Only ASCII lowercase letters of s are raised to capitals, so kw has to be written in
            // capitals to match at all.
            if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
            if (a != b) break;
            ++j;
            ++k;
        }
        // A match counts only when kw is used up and no word character follows: in "select a from
        // b", FROM searched from 0 returns 9 and sets *end to 13. Without a match npos returns and
        // *end is left untouched.
        if (k == kw.size() && (j >= s.size() || !IsWordChar(s[j]))) {
            if (end) *end = j;
            return i;
        }
    }
    return std::u16string::npos;
}

// Splits at top-level sep only, trimming each part and dropping empty ones: "a, (b, c), , d" gives
// {"a", "(b, c)", "d"}, and blank text gives no parts.
std::vector<std::u16string> SplitTopLevel(const std::u16string& s, char16_t sep) {
    std::vector<std::u16string> parts;
    auto top = TopLevel(s);
    std::size_t start = 0;
    // Letting i reach s.size() closes the last part, which has no separator after it.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || (top[i] && s[i] == sep)) {
            auto part = Trim(std::u16string_view(s).substr(start, i - start));
            if (!part.empty()) parts.push_back(part);
            start = i + 1;
        }
    }
    return parts;
}

// "expr AS alias" -> {expr, alias}
std::pair<std::u16string, std::u16string> SplitAlias(const std::u16string& item) {
    // The last top-level AS wins, and an AS inside parentheses is not seen: "Sum(a) AS [Total]"
    // gives {"Sum(a)", "Total"}, while "Fn(x AS y)" gets no alias.
    auto top = TopLevel(item);
    std::size_t end = 0, at = u16string::npos;
    for (std::size_t p = FindKeyword(item, top, u"AS", 0, &end); p != u16string::npos;
         p = FindKeyword(item, top, u"AS", p + 1, &end))
        at = p;
    if (at == u16string::npos) return {item, u""};
    // AS is two characters long; the alias is whatever follows it, trimmed, with one pair of
    // enclosing brackets removed.
    std::size_t aliasStart = at + 2;
    auto alias = Trim(std::u16string_view(item).substr(aliasStart));
    if (alias.size() >= 2 && alias.front() == u'[' && alias.back() == u']') alias = alias.substr(1, alias.size() - 2);
    return {Trim(std::u16string_view(item).substr(0, at)), alias};
}

// Removes one pair of brackets only when the text both starts with '[' and ends with ']'; text
// shorter than two characters comes back unchanged.
std::u16string Unbracket(const std::u16string& name) {
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') return name.substr(1, name.size() - 2);
    return name;
}


// Sets the attribute and clears hasFlag; the other fields stay as a default-constructed
// CJetQueryRow holds them.
CJetQueryRow Row(std::uint8_t attribute) {
    CJetQueryRow r;
    r.attribute = attribute;
    r.hasFlag = false;
    return r;
}

// One source of the FROM clause: a table or query name and its alias, or a
// subquery (no name) with its alias and its text.
struct Source {
    // ParseSource fills only one of name and subquery: name stays empty for a subquery, and
    // subquery stays empty for a named source.
    std::u16string name, alias, subquery;
};

// Declared here because ParseSource needs it before its definition further down.
bool Wrapped(const std::u16string& text);

Source ParseSource(const std::u16string& text) {
    auto [name, alias] = SplitAlias(text);
    if (alias.empty()) {
        // Without AS, an alias may follow the name after a space ("Orders O"). A third word is
        // rejected, so a name containing spaces passes only when bracketed, since spaces inside
        // brackets are not top-level.
        auto parts = SplitTopLevel(name, u' ');
        if (parts.size() == 2) {
            name = parts[0];
            alias = Unbracket(parts[1]);
        } else if (parts.size() > 2) {
            throw CDaoException(u"This query cannot be stored: the FROM clause is not understood.");
        }
    }
    if (!name.empty() && name.front() == u'(') {
        // (SELECT ...) AS alias: the alias is how the rest of the query names it.
        if (!Wrapped(name)) throw CDaoException(u"This query cannot be stored: the FROM clause is not understood.");
        std::u16string inner = Trim(std::u16string_view(name).substr(1, name.size() - 2));
        auto it = TopLevel(inner);
        // The inner text must begin with SELECT as its first top-level word, so a parenthesised
        // join carrying an alias is rejected here.
        if (FindKeyword(inner, it, u"SELECT", 0) != 0)
            throw CDaoException(u"This query cannot be stored: the FROM clause is not understood.");
        if (alias.empty())
            throw CDaoException(u"This query cannot be stored: a subquery in the FROM clause needs an alias (AS name).");
        return {u"", alias, inner};
    }
    // A named source loses its brackets: "[Order Details] AS D" gives name "Order Details" and
    // alias "D".
    return {Unbracket(name), alias, u""};
}

// The first top-level "INNER JOIN", "LEFT [OUTER] JOIN" or "RIGHT [OUTER] JOIN" from pos.
std::size_t FindJoin(const std::u16string& s, std::size_t pos, std::int16_t& kind, std::size_t& end) {
    // Each form is searched separately and the earliest position is kept, so kind and end describe
    // the leftmost join. When none is found, both are left as they were and npos returns.
    auto top = TopLevel(s);
    std::size_t best = u16string::npos;
    const struct {
        const char16_t* kw;
        std::int16_t kind;
    } kinds[] = {{u"INNER JOIN", 1}, {u"LEFT OUTER JOIN", 2}, {u"LEFT JOIN", 2}, {u"RIGHT OUTER JOIN", 3},
                 {u"RIGHT JOIN", 3}};
    for (const auto& k : kinds) {
        std::size_t e = 0;
        std::size_t at = FindKeyword(s, top, k.kw, pos, &e);
        if (at != u16string::npos && (best == u16string::npos || at < best)) {
            best = at;
            kind = k.kind;
            end = e;
        }
    }
    return best;
}

// True when the text's first parenthesis closes at its very end.
bool Wrapped(const std::u16string& text) {
    // "()" passes; text that does not start with '(' and end with ')' fails at once.
    if (text.size() < 2 || text.front() != u'(' || text.back() != u')') return false;
    auto top = TopLevel(text);
    // Any top-level character strictly inside means the first parenthesis closed early: "(a) +
    // (b)" is not wrapped, because the '+' and the spaces around it are top-level.
    for (std::size_t i = 1; i + 1 < text.size(); ++i)
        if (top[i]) return false;
    return true;
}

// The FROM clause as the statement nests it: sources at the leaves, joins
// above them.
struct FromNode {
    Source source;  // a leaf
    std::int16_t kind = 0;  // a join: 1 inner, 2 left, 3 right
    // A null left child marks a leaf; LeafKeys, AddJoinRows and AddLeaves all tell leaves from
    // joins this way.
    std::unique_ptr<FromNode> left, right;
    std::u16string on;
};

// Gives the name the rest of the query uses for a source: its alias when it has one, else its
// name, so a subquery is known by its alias.
std::u16string SourceKey(const Source& source) { return source.alias.empty() ? source.name : source.alias; }

// One FROM item: a source, or sources joined (the joins read from the left;
// a parenthesised item nests).
std::unique_ptr<FromNode> ParseFromItem(std::u16string text) {
    // Joins chain to the left: "A INNER JOIN B ON c1 LEFT JOIN C ON c2" becomes a left join whose
    // left child is the inner join of A and B. A parenthesised item is parsed again from its
    // inside and forms a deeper subtree.
    text = Trim(text);
    std::int16_t kind = 0;
    std::size_t end = 0;
    std::size_t at = FindJoin(text, 0, kind, end);
    if (at == u16string::npos) {
        if (Wrapped(text)) {
            auto inner = Trim(std::u16string_view(text).substr(1, text.size() - 2));
            auto it = TopLevel(inner);
            // A wrapped item that starts with SELECT is a subquery written without an alias, since
            // an aliased subquery would end in its alias and not be wrapped.
            if (FindKeyword(inner, it, u"SELECT", 0) == 0)
                throw CDaoException(
                    u"This query cannot be stored: a subquery in the FROM clause needs an alias (AS name).");
            return ParseFromItem(inner);
        }
        auto leaf = std::make_unique<FromNode>();
        leaf->source = ParseSource(text);
        return leaf;
    }
    // The text before the first top-level join is the leftmost operand, parsed as a full item, so
    // it may itself be a parenthesised join.
    std::unique_ptr<FromNode> tree = ParseFromItem(text.substr(0, at));
    while (at != u16string::npos) {
        auto top = TopLevel(text);
        std::size_t onEnd = 0;
        // The ON of this join is the first top-level ON after the join keyword; an ON inside a
        // parenthesised right operand is not top-level and is passed over.
        std::size_t on = FindKeyword(text, top, u"ON", end, &onEnd);
        if (on == u16string::npos) throw CDaoException(u"Syntax error in JOIN operation.");
        std::int16_t nextKind = 0;
        std::size_t nextEnd = 0;
        // The next join is searched only after the ON, so the condition runs up to that join, and
        // the right operand is only the text between the join keyword and ON.
        std::size_t next = FindJoin(text, onEnd, nextKind, nextEnd);
        auto join = std::make_unique<FromNode>();
        join->kind = kind;
        join->left = std::move(tree);
        // The right operand is parsed as an item too: "A INNER JOIN (B INNER JOIN C ON c1) ON c2"
        // puts the join of B and C on the right.
        join->right = ParseFromItem(text.substr(end, on - end));
        const std::size_t stop = next == u16string::npos ? text.size() : next;
        join->on = Trim(std::u16string_view(text).substr(onEnd, stop - onEnd));
        if (join->on.empty()) throw CDaoException(u"Syntax error in JOIN operation.");
        tree = std::move(join);
        // Carries the next join's position, kind and end into the following round; npos ends the
        // loop.
        at = next;
        kind = nextKind;
        end = nextEnd;
    }
    return tree;
}

// Collects the keys of all leaves from left to right, which is the order the sources are written
// in.
void LeafKeys(const FromNode& node, std::vector<std::u16string>& keys) {
    if (!node.left) {
        keys.push_back(SourceKey(node.source));
        return;
    }
    LeafKeys(*node.left, keys);
    LeafKeys(*node.right, keys);
}


// The tables a condition names, in the order it names them: every name
// (bare or bracketed) that a full stop follows, outside quotes.
std::vector<std::u16string> QualifierNames(const std::u16string& text) {
    // Example: "[Order Details].Id = Orders.Id AND x = 'a.b'" gives {"Order Details", "Orders"};
    // the quoted a.b is skipped, and Id is not named because no full stop follows it.
    std::vector<std::u16string> names;
    char16_t quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            continue;
        }
        std::size_t end = i;
        std::u16string name;
        // A bracketed name runs to the next ']'; when there is none, the scan stops and the names
        // found so far are returned.
        if (c == u'[') {
            end = text.find(u']', i);
            if (end == u16string::npos) break;
            name = text.substr(i + 1, end - i - 1);
            ++end;
        } else if (IsWordChar(c) && (i == 0 || !IsWordChar(text[i - 1]))) {
            while (end < text.size() && IsWordChar(text[end])) ++end;
            name = text.substr(i, end - i);
        } else {
            continue;
        }
        // A name is kept only when a full stop follows it at once, so "a.b.c" yields a and b.
        if (end < text.size() && text[end] == u'.') names.push_back(name);
        // Resumes just after the name; the loop's ++i lands on end.
        i = end - 1;
    }
    return names;
}

// The condition of a join on several columns as Access writes it,
// "(c1) AND (c2) AND ...", taken apart; any other condition is one.
std::vector<std::u16string> JoinConditions(const std::u16string& on) {
    // Example: "(A.x = B.x) AND (A.y = B.y)" gives {"A.x = B.x", "A.y = B.y"}, while "A.x = B.x
    // AND A.y = B.y" comes back whole as one condition.
    std::vector<std::u16string> parts;
    const auto top = TopLevel(on);
    std::size_t from = 0, end = 0;
    // Each search resumes at the end of the previous AND, so from always marks the start of the
    // next part.
    for (std::size_t at = FindKeyword(on, top, u"AND", 0, &end); at != u16string::npos;
         at = FindKeyword(on, top, u"AND", end, &end)) {
        parts.push_back(Trim(std::u16string_view(on).substr(from, at - from)));
        from = end;
    }
    parts.push_back(Trim(std::u16string_view(on).substr(from)));
    // The condition is split only when there are at least two parts and every one is wrapped;
    // otherwise the whole on text is returned unchanged.
    if (parts.size() < 2 || !std::all_of(parts.begin(), parts.end(), Wrapped)) return {on};
    for (auto& part : parts) part = Trim(std::u16string_view(part).substr(1, part.size() - 2));
    return parts;
}

// Access keeps a join as one row per condition, naming a table of each side
// (the ones the condition uses), inner joins before the joins over them;
// the conditions of one join stand in the reverse of their written order.
void AddJoinRows(const FromNode& node, std::vector<CJetQueryRow>& rows) {
    // Leaves add no rows. Both subtrees are handled first, so the rows of a nested join come
    // before the join that uses it.
    if (!node.left) return;
    AddJoinRows(*node.left, rows);
    AddJoinRows(*node.right, rows);
    std::vector<std::u16string> leftKeys, rightKeys;
    LeafKeys(*node.left, leftKeys);
    LeafKeys(*node.right, rightKeys);
    auto conditions = JoinConditions(node.on);
    // Conditions are taken in reverse: for "(A.x = B.x) AND (A.y = B.y)" the row for A.y = B.y is
    // pushed first.
    for (auto c = conditions.rbegin(); c != conditions.rend(); ++c) {
        const auto named = QualifierNames(*c);
        // The first qualifier in the condition that names a source on this side decides, compared
        // with SameNameIgnoringAsciiCase. The key is returned as the source spells it.
        auto pick = [&](const std::vector<std::u16string>& keys, const std::u16string& fallback) {
            for (const auto& name : named)
                for (const auto& key : keys)
                    if (SameNameIgnoringAsciiCase(name, key)) return key;
            return fallback;
        };
        CJetQueryRow row;
        row.attribute = 7;
        row.hasName1 = row.hasName2 = row.hasExpression = true;
        // Without a matching qualifier, the source nearest the join is used: the last leaf on the
        // left and the first on the right. Each side has at least one leaf, so back() and front()
        // exist.
        row.name1 = pick(leftKeys, leftKeys.back());
        row.name2 = pick(rightKeys, rightKeys.front());
        row.expression = *c;
        // Flag carries the join kind: 1 inner, 2 left, 3 right.
        row.flag = node.kind;
        rows.push_back(row);
    }
}

void AddLeaves(const FromNode& node, std::vector<Source>& sources) {
    if (node.left) {
        AddLeaves(*node.left, sources);
        AddLeaves(*node.right, sources);
        return;
    }
    // A later use of a subquery's alias names that subquery; it is no new source.
    const Source& source = node.source;
    // A bare name that equals, compared exactly, the alias of an earlier subquery is that subquery
    // used again and adds no source. Other repeated names are kept.
    const bool known = source.subquery.empty() && source.alias.empty() &&
                       std::any_of(sources.begin(), sources.end(), [&](const Source& s) {
                           return !s.subquery.empty() && s.alias == source.name;
                       });
    if (!known) sources.push_back(source);
}

}  // namespace

namespace {

// Gives the attribute 5 row: Name1 holds the table or query name, Name2 the alias and Expression a
// subquery's text; a subquery has no Name1.
CJetQueryRow SourceRow(const Source& source) {
    CJetQueryRow r;
    r.attribute = 5;
    r.hasFlag = false;
    r.hasName1 = !source.name.empty();
    r.name1 = source.name;
    if (!source.subquery.empty()) {
        r.hasExpression = true;
        r.expression = source.subquery;
    }
    if (!source.alias.empty()) {
        r.hasName2 = true;
        r.name2 = source.alias;
    }
    return r;
}

// The FROM clause's rows: its sources in the order written, then its joins.
void AddFromRows(const std::u16string& from, std::vector<CJetQueryRow>& sourceRows, std::vector<CJetQueryRow>& joins) {
    std::vector<Source> sources;
    // Each comma-separated item is a tree of its own. The joins of all items go to joins, which
    // the callers place after the column rows.
    for (const auto& item : SplitTopLevel(from, u',')) {
        const auto tree = ParseFromItem(item);
        AddLeaves(*tree, sources);
        AddJoinRows(*tree, joins);
    }
    // Source rows are added only after every item is parsed, in written order and without repeated
    // subquery aliases; an empty from adds nothing.
    for (const auto& source : sources) sourceRows.push_back(SourceRow(source));
}

// Attribute 0 with Flag 0 opens every statement.
CJetQueryRow StartRow() {
    auto r = Row(0);
    r.hasFlag = true;
    r.flag = 0;
    return r;
}

// Kinds used in this file: 1 select, 2 make-table, 3 append, 4 update, 5 delete, 6 crosstab, 7
// data definition, 8 pass-through, 9 union.
CJetQueryRow TypeRow(std::int16_t kind) {
    auto r = Row(1);
    r.hasFlag = true;
    r.flag = kind;
    return r;
}

CJetQueryRow ExpressionRow(std::uint8_t attribute, const std::u16string& expression) {
    auto r = Row(attribute);
    r.hasExpression = true;
    r.expression = expression;
    return r;
}

// One ORDER BY item: the expression, with "D" in Name1 when descending.
CJetQueryRow OrderRow(const std::u16string& item) {
    // A trailing top-level DESC is cut off and marked: "Name DESC" gives expression "Name" with
    // Name1 "D". A trailing ASC is only cut off.
    auto r = ExpressionRow(11, item);
    auto it = TopLevel(item);
    std::size_t e = 0;
    std::size_t desc = FindKeyword(item, it, u"DESC", 0, &e);
    // Only the first top-level DESC is looked at, and it counts only when it ends the item.
    if (desc != u16string::npos && e == item.size()) {
        r.expression = Trim(std::u16string_view(item).substr(0, desc));
        r.hasName1 = true;
        r.name1 = u"D";
        return r;
    }
    std::size_t asc = FindKeyword(item, it, u"ASC", 0, &e);
    if (asc != u16string::npos && e == item.size()) r.expression = Trim(std::u16string_view(item).substr(0, asc));
    return r;
}

// The options row (DISTINCT, TOP, all columns...): Access writes one, with
// Flag 0 when there is no option, for select, make-table, update and delete
// statements.
CJetQueryRow OptionsRow(std::int16_t options) {
    // Option bits set in this file: 0x01 all columns (*), 0x02 DISTINCT, 0x04 owner access, 0x08
    // DISTINCTROW, 0x10 TOP, 0x20 PERCENT. Unions use the values 1 and 3.
    auto r = Row(3);
    r.hasFlag = true;
    r.flag = options;
    return r;
}

// An empty or blank FROM text is rejected before any source row is added.
void AddSources(const std::u16string& from, CParsedQuery& q, std::vector<CJetQueryRow>& joins) {
    if (SplitTopLevel(from, u',').empty()) throw CDaoException(u"Syntax error in query: no table in FROM clause.");
    AddFromRows(from, q.rows, joins);
}

// A parameter's name as Access keeps it: the brackets around a prompt with
// spaces ([Enter start date:]) or around a plain word go; a name Access kept
// with its brackets ([@id], [Forms]![Orders]![Id]) keeps them.
std::u16string ParameterName(const std::u16string& written) {
    // "[Enter start date:]" loses its brackets because it has a space, and "[StartDate]" because
    // it is one word. "[@id]" keeps them, since '@' is no word character, and
    // "[Forms]![Orders]![Id]" keeps them because brackets remain inside.
    const std::u16string inner = Unbracket(written);
    // When Unbracket changes nothing, there were no enclosing brackets, and the name stays as
    // written.
    if (inner.size() == written.size() || inner.find_first_of(u"[]") != u16string::npos) return written;
    const bool word = std::all_of(inner.begin(), inner.end(), IsWordChar);
    return word || inner.find(u' ') != u16string::npos ? inner : written;
}

// "PARAMETERS name Type, ...;" ahead of the statement: removed from sql,
// returned as parameter rows (Name1 = name, Flag = the type's code).
std::vector<CJetQueryRow> ParseParameters(std::u16string& sql) {
    // Example: "PARAMETERS [Start date] DateTime, Code Text(10); SELECT ..." gives a row for
    // "Start date" with Flag 8 and a row for Code with Flag 10 and Extra 10, and leaves sql as
    // "SELECT ...".
    std::vector<CJetQueryRow> rows;
    auto top = TopLevel(sql);
    std::size_t end = 0;
    // Only a statement that begins with PARAMETERS has parameters; otherwise sql is untouched and
    // no rows return.
    if (FindKeyword(sql, top, u"PARAMETERS", 0, &end) != 0) return rows;
    std::size_t semi = end;
    while (semi < sql.size() && !(top[semi] && sql[semi] == u';')) ++semi;
    // The declarations end at the first top-level semicolon; without one, the clause is a syntax
    // error.
    if (semi == sql.size()) throw CDaoException(u"Syntax error in PARAMETERS clause.");
    static const struct {
        const char16_t* name;
        std::int16_t code;
    } types[] = {{u"VALUE", 0},       {u"BIT", 1},        {u"BYTE", 2},       {u"SHORT", 3},  {u"LONG", 4},
                 {u"CURRENCY", 5},    {u"IEEESINGLE", 6}, {u"IEEEDOUBLE", 7}, {u"DATETIME", 8}, {u"BINARY", 9},
                 {u"TEXT", 10},       {u"LONGBINARY", 11}, {u"LONGTEXT", 12}, {u"GUID", 15},  {u"DECIMAL", 16}};
    for (const auto& item : SplitTopLevel(sql.substr(end, semi - end), u',')) {
        // The type is the last word; Text may carry a size: "Text(50)", "Text ( 50 )".
        std::u16string text = item;
        std::int32_t size = 0;
        bool sized = false;
        // A size is read only when the item ends in ')': the digits between the last '(' and that
        // ')', trimmed. "Text ( 50 )" gives 50, and "Text()" gives no size.
        auto paren = text.find_last_of(u'(');
        if (paren != u16string::npos && text.back() == u')') {
            const std::u16string digits = Trim(std::u16string_view(text).substr(paren + 1, text.size() - paren - 2));
            for (char16_t c : digits) {
                // Any non-digit is rejected, and so is a number that has passed 100000 before its
                // next digit, which keeps size below 1000010.
                if (c < u'0' || c > u'9' || size > 100000) throw CDaoException(u"Syntax error in PARAMETERS clause.");
                size = size * 10 + (c - u'0');
            }
            sized = !digits.empty();
            text = Trim(std::u16string_view(text).substr(0, paren));
        }
        // The type is the last space-separated word, and only spaces separate it. A declaration
        // without a space, that is a name with no type, is a syntax error.
        auto space = text.find_last_of(u' ');
        if (space == u16string::npos) throw CDaoException(u"Syntax error in PARAMETERS clause.");
        std::u16string type = text.substr(space + 1);
        for (auto& c : type)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        auto r = Row(2);
        r.hasName1 = true;
        // Everything before the type, bracketed or not, is the name, reduced by ParameterName.
        r.name1 = ParameterName(Trim(std::u16string_view(text).substr(0, space)));
        r.hasFlag = true;
        r.flag = -1;
        for (const auto& t : types)
            if (type == t.name) r.flag = t.code;
        if (r.flag < 0) throw CDaoException(u"Syntax error in PARAMETERS clause: unknown type.");
        // The size is kept only for Text (code 10); for any other type it is parsed and dropped.
        if (sized && r.flag == 10) {
            r.hasExtra = true;
            r.extra = size;
        }
        rows.push_back(r);
    }
    // The statement proper starts after the semicolon, so the caller gets sql without its
    // PARAMETERS clause.
    sql = Trim(std::u16string_view(sql).substr(semi + 1));
    return rows;
}

// The rows every statement opens with: the start row, its type row, then
// its parameters.
void AddOpeningRows(CParsedQuery& q, const CJetQueryRow& type, const std::vector<CJetQueryRow>& parameters) {
    // Parameter rows (attribute 2) always follow the type row directly.
    q.rows.push_back(StartRow());
    q.rows.push_back(type);
    q.rows.insert(q.rows.end(), parameters.begin(), parameters.end());
}

// DELETE [columns] FROM sources [WHERE condition]
CParsedQuery ParseDelete(const std::u16string& sql, const std::vector<CJetQueryRow>& parameters) {
    auto top = TopLevel(sql);
    std::size_t afterDelete = 0, fromEnd = 0, whereEnd = 0;
    // DELETE is known to start the statement; this search only supplies afterDelete.
    FindKeyword(sql, top, u"DELETE", 0, &afterDelete);
    const std::size_t from = FindKeyword(sql, top, u"FROM", afterDelete, &fromEnd);
    if (from == u16string::npos) throw CDaoException(u"Syntax error in query: FROM clause missing.");
    const std::size_t where = FindKeyword(sql, top, u"WHERE", fromEnd, &whereEnd);
    CParsedQuery q;
    // objectFlags set in this file: 16 crosstab, 32 delete, 48 update, 64 append, 80 make-table,
    // 96 data definition, 112 pass-through, 128 union.
    q.objectFlags = 32;
    AddOpeningRows(q, TypeRow(5), parameters);
    q.rows.push_back(OptionsRow(0));
    std::vector<CJetQueryRow> joins;
    // The sources run from FROM to WHERE, or to the end; the WHERE text takes everything after
    // WHERE.
    AddSources(Trim(std::u16string_view(sql).substr(fromEnd, (where == u16string::npos ? sql.size() : where) - fromEnd)), q,
               joins);
    for (const auto& column : SplitTopLevel(Trim(std::u16string_view(sql).substr(afterDelete, from - afterDelete)), u',')) {
        // Only a bare * is skipped: "Orders.*" or a named column becomes a column row with Flag 0.
        if (column == u"*") continue;
        auto r = ExpressionRow(6, column);
        r.hasFlag = true;
        r.flag = 0;
        q.rows.push_back(r);
    }
    // Join rows follow the column rows, in the same order the select path uses.
    q.rows.insert(q.rows.end(), joins.begin(), joins.end());
    if (where != u16string::npos) q.rows.push_back(ExpressionRow(8, Trim(std::u16string_view(sql).substr(whereEnd))));
    q.rows.push_back(Row(255));
    return q;
}

// UPDATE target SET column = value, ... [WHERE condition]
CParsedQuery ParseUpdate(const std::u16string& sql, const std::vector<CJetQueryRow>& parameters) {
    auto top = TopLevel(sql);
    std::size_t afterUpdate = 0, setEnd = 0, whereEnd = 0;
    FindKeyword(sql, top, u"UPDATE", 0, &afterUpdate);
    // SET is searched after UPDATE, and the target text between them may hold joins, since
    // AddSources parses it as a FROM clause.
    const std::size_t set = FindKeyword(sql, top, u"SET", afterUpdate, &setEnd);
    if (set == u16string::npos) throw CDaoException(u"Syntax error in UPDATE statement.");
    const std::size_t where = FindKeyword(sql, top, u"WHERE", setEnd, &whereEnd);
    CParsedQuery q;
    q.objectFlags = 48;
    AddOpeningRows(q, TypeRow(4), parameters);
    q.rows.push_back(OptionsRow(0));
    std::vector<CJetQueryRow> joins;
    AddSources(Trim(std::u16string_view(sql).substr(afterUpdate, set - afterUpdate)), q, joins);
    const auto assignments =
        SplitTopLevel(Trim(std::u16string_view(sql).substr(setEnd, (where == u16string::npos ? sql.size() : where) - setEnd)), u',');
    // The assignments lie between SET and WHERE, or the end; at least one is required.
    if (assignments.empty()) throw CDaoException(u"Syntax error in UPDATE statement.");
    for (const auto& a : assignments) {
        auto at = TopLevel(a);
        // Each assignment splits at its first top-level '=': "[Price] = [Price] * 1.1" gives value
        // "[Price] * 1.1" and target "[Price]". An '=' inside quotes, brackets or parentheses is
        // not a split point.
        std::size_t eq = 0;
        while (eq < a.size() && !(at[eq] && a[eq] == u'=')) ++eq;
        if (eq == a.size()) throw CDaoException(u"Syntax error in UPDATE statement.");
        auto r = ExpressionRow(6, Trim(std::u16string_view(a).substr(eq + 1)));
        r.hasName2 = true;
        r.name2 = Trim(std::u16string_view(a).substr(0, eq));  // as written, like Access keeps it
        r.hasFlag = true;
        r.flag = 0;
        q.rows.push_back(r);
    }
    q.rows.insert(q.rows.end(), joins.begin(), joins.end());
    if (where != u16string::npos) q.rows.push_back(ExpressionRow(8, Trim(std::u16string_view(sql).substr(whereEnd))));
    q.rows.push_back(Row(255));
    return q;
}

// left UNION [ALL] right: Access keeps two parts. Union is read from the
// left, so the right part is the last member and the left part holds every
// member before it, with their own operators, as one text; that keeps
// A UNION B UNION ALL C apart from A UNION ALL B UNION ALL C.
CParsedQuery ParseUnion(const std::u16string& sql, const std::vector<CJetQueryRow>& parameters) {
    // The loop leaves last at the final top-level UNION and lastEnd just after it; ParseStatement
    // calls this function only when a UNION exists.
    auto top = TopLevel(sql);
    std::size_t last = u16string::npos, lastEnd = 0;
    for (std::size_t from = 0;;) {
        std::size_t end = 0;
        const std::size_t at = FindKeyword(sql, top, u"UNION", from, &end);
        if (at == u16string::npos) break;
        last = at;
        lastEnd = end;
        from = end;
    }
    bool all = false;
    std::size_t allEnd = 0;
    // ALL counts only when it is the very next word after that UNION, with nothing but whitespace
    // in between.
    if (FindKeyword(sql, top, u"ALL", lastEnd, &allEnd) != u16string::npos &&
        Trim(std::u16string_view(sql).substr(lastEnd, allEnd - lastEnd)) == u"ALL") {
        all = true;
        lastEnd = allEnd;
    }
    // The left part keeps a line break before the operator (Access writes
    // one there); a single space is only the separator.
    std::u16string left = sql.substr(0, last);
    // Only one space is dropped, so a line break written before UNION stays in the left part.
    if (!left.empty() && left.back() == u' ') left.pop_back();
    // Example: "SELECT a FROM t UNION SELECT a FROM u UNION ALL SELECT a FROM v ORDER BY a" gives
    // left "SELECT a FROM t UNION SELECT a FROM u", all true and right "SELECT a FROM v ORDER BY
    // a" before the sort is cut out below.
    std::u16string right = Trim(std::u16string_view(sql).substr(lastEnd));
    // ORDER BY after the last member sorts the whole union: rows of their
    // own after the parts.
    std::vector<std::u16string> sortKeys;
    {
        const auto rt = TopLevel(right);
        std::size_t orderEnd = 0, at = u16string::npos;
        // The last top-level ORDER BY in the right part is the union's sort; its keys become order
        // rows, and the part is cut before it.
        for (std::size_t from = 0;;) {
            std::size_t end = 0;
            const std::size_t found = FindKeyword(right, rt, u"ORDER BY", from, &end);
            if (found == u16string::npos) break;
            at = found;
            orderEnd = end;
            from = end;
        }
        if (at != u16string::npos) {
            sortKeys = SplitTopLevel(right.substr(orderEnd), u',');
            right = Trim(std::u16string_view(right).substr(0, at));
        }
    }
    const std::vector<std::u16string> members = {left, right};
    for (const auto& m : members) {
        auto mt = TopLevel(m);
        // Both parts must begin with SELECT at the top level, and an empty part fails too.
        if (m.empty() || FindKeyword(m, mt, u"SELECT", 0) != 0)
            throw CDaoException(u"Syntax error in UNION query.");
    }
    CParsedQuery q;
    q.objectFlags = 128;
    AddOpeningRows(q, TypeRow(9), parameters);
    auto options = Row(3);
    options.hasFlag = true;
    // Flag 1 for UNION ALL, 3 otherwise.
    options.flag = all ? 1 : 3;
    q.rows.push_back(options);
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto r = ExpressionRow(5, members[i]);
        r.hasName2 = true;
        // Access names the parts X7YZ_____1, X7YZ_____2, ...: ten characters.
        std::u16string number;
        // Builds the decimal digits of i + 1 from the front.
        for (std::size_t n = i + 1; n > 0; n /= 10) number.insert(number.begin(), static_cast<char16_t>(u'0' + n % 10));
        // The number is padded with underscores to six characters after X7YZ: i = 0 gives
        // "X7YZ_____1". A number of six or more digits gets no underscores.
        r.name2 = u"X7YZ" + std::u16string(number.size() < 6 ? 6 - number.size() : 0, u'_') + number;
        q.rows.push_back(r);
    }
    // Sort rows follow both parts and come before the end row.
    for (const auto& key : sortKeys) q.rows.push_back(OrderRow(key));
    q.rows.push_back(Row(255));
    return q;
}

}  // namespace

namespace {

// INSERT INTO target [(columns)] [IN "database"] SELECT ... | VALUES (...)
CParsedQuery ParseAppend(const std::u16string& sql, std::size_t afterInsert,
                         const std::vector<CJetQueryRow>& parameters) {
    auto top = TopLevel(sql);
    std::size_t selectEnd = 0, valuesEnd = 0;
    const std::size_t select = FindKeyword(sql, top, u"SELECT", afterInsert, &selectEnd);
    const std::size_t values = FindKeyword(sql, top, u"VALUES", afterInsert, &valuesEnd);
    // npos is the largest size_t, so the minimum is whichever of SELECT and VALUES comes first,
    // and npos only when neither occurs.
    const std::size_t body = std::min(select, values);
    if (body == u16string::npos) throw CDaoException(u"Syntax error in INSERT INTO statement.");
    // The target text holds a table name, an optional column list in parentheses and an optional
    // IN clause.
    std::u16string target = Trim(std::u16string_view(sql).substr(afterInsert, body - afterInsert));
    auto type = TypeRow(3);
    auto tt = TopLevel(target);
    std::size_t inEnd = 0;
    // IN "database" moves to the type row's Name2. Only a leading double quote is stripped here,
    // together with the last character.
    const std::size_t in = FindKeyword(target, tt, u"IN", 0, &inEnd);
    if (in != u16string::npos) {
        std::u16string database = Trim(std::u16string_view(target).substr(inEnd));
        if (database.size() >= 2 && database.front() == u'"') database = database.substr(1, database.size() - 2);
        type.hasName2 = true;
        type.name2 = database;
        target = Trim(std::u16string_view(target).substr(0, in));
    }
    std::vector<std::u16string> columns;
    // A parenthesised column list at the end is split off; the text before '(' is the target
    // table.
    const std::size_t paren = target.find(u'(');
    if (paren != u16string::npos && target.back() == u')') {
        columns = SplitTopLevel(target.substr(paren + 1, target.size() - paren - 2), u',');
        target = Trim(std::u16string_view(target).substr(0, paren));
    }
    type.hasName1 = true;
    type.name1 = Unbracket(target);
    CParsedQuery q;
    q.objectFlags = 64;
    // VALUES is used only when it comes before any SELECT.
    if (values != u16string::npos && values < select) {
        std::u16string list = Trim(std::u16string_view(sql).substr(valuesEnd));
        if (list.size() < 2 || list.front() != u'(' || list.back() != u')')
            throw CDaoException(u"Syntax error in INSERT INTO statement.");
        auto items = SplitTopLevel(list.substr(1, list.size() - 2), u',');
        // The values must match the column list one to one, so VALUES without a column list passes
        // only when the value list is empty too.
        if (items.size() != columns.size()) throw CDaoException(u"Number of query values and destination fields are not the same.");
        AddOpeningRows(q, type, parameters);
        // Each value becomes a column row naming its target column in Name2, with Flag -32768.
        // This path writes no options row.
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto r = ExpressionRow(6, items[i]);
            r.hasName2 = true;
            r.name2 = Unbracket(columns[i]);
            r.hasFlag = true;
            r.flag = -32768;
            q.rows.push_back(r);
        }
        q.rows.push_back(Row(255));
        return q;
    }
    // The SELECT part is stored as a select query's rows, each output column
    // naming the target column it fills.
    CParsedQuery part = ParseQuerySql(sql.substr(select));
    // The nth output-column row (attribute 6) gets the nth listed column. The same pass swaps the
    // SELECT's own type row for the append type row.
    std::size_t column = 0;
    for (auto& r : part.rows) {
        if (r.attribute == 1) {
            r = type;
        } else if (r.attribute == 6 && column < columns.size()) {
            r.hasName2 = true;
            r.name2 = Unbracket(columns[column++]);
        }
    }
    // With a column list the counts must agree; without one, the column rows name no target.
    if (!columns.empty() && column != columns.size())
        throw CDaoException(u"Number of query values and destination fields are not the same.");
    // The start row and the swapped type row come first, then the parameters. The SELECT text
    // holds no parameters of its own, since PARAMETERS was removed before.
    q.rows.push_back(part.rows.front());
    q.rows.push_back(part.rows[1]);
    q.rows.insert(q.rows.end(), parameters.begin(), parameters.end());
    // Access writes no empty options row for an append.
    std::copy_if(part.rows.begin() + 2, part.rows.end(), std::back_inserter(q.rows),
                 [](const CJetQueryRow& r) { return r.attribute != 3 || r.flag != 0; });
    return q;
}

// TRANSFORM value SELECT ... GROUP BY ... PIVOT expression: the select rows
// mark their output columns and groups as row headings (Flag 2); the value
// is an output column of Flag 0, the pivot a column and a group of Flag 1.
CParsedQuery ParseCrosstab(const std::u16string& sql, std::size_t afterTransform,
                           const std::vector<CJetQueryRow>& parameters) {
    auto top = TopLevel(sql);
    std::size_t pivotEnd = 0;
    // SELECT and PIVOT are their first top-level occurrences after TRANSFORM, and PIVOT must come
    // after SELECT.
    const std::size_t select = FindKeyword(sql, top, u"SELECT", afterTransform);
    const std::size_t pivot = FindKeyword(sql, top, u"PIVOT", afterTransform, &pivotEnd);
    if (select == u16string::npos || pivot == u16string::npos || pivot < select)
        throw CDaoException(u"Syntax error in TRANSFORM statement.");
    // Everything after PIVOT is the pivot expression, including any fixed column list.
    const std::u16string pivotExpression = Trim(std::u16string_view(sql).substr(pivotEnd));
    if (pivotExpression.empty()) throw CDaoException(u"Syntax error in TRANSFORM statement.");
    // A fixed column list (PIVOT expr In (...)) stays on the pivot column;
    // the pivot's grouping is the expression alone.
    std::u16string pivotGroup = pivotExpression;
    {
        const auto pt = TopLevel(pivotExpression);
        std::size_t inEnd = 0;
        // Each top-level IN is tried in turn, and the first one followed by a wrapped list ends
        // the grouping text: "Region In ('N','S')" gives pivotGroup "Region".
        for (std::size_t at = FindKeyword(pivotExpression, pt, u"IN", 0, &inEnd); at != u16string::npos;
             at = FindKeyword(pivotExpression, pt, u"IN", inEnd, &inEnd)) {
            if (Wrapped(Trim(std::u16string_view(pivotExpression).substr(inEnd)))) {
                pivotGroup = Trim(std::u16string_view(pivotExpression).substr(0, at));
                break;
            }
        }
    }
    // The part from SELECT up to PIVOT is parsed as a select, and its rows are rewritten below.
    CParsedQuery part = ParseQuerySql(sql.substr(select, pivot - select));
    CParsedQuery q;
    q.objectFlags = 16;
    for (auto& r : part.rows) {
        // The select's type row becomes crosstab type 6, followed by the parameters and one Flag 0
        // column row per TRANSFORM value, with its alias in Name1. These rows are pushed directly,
        // so the Flag 2 marking below does not reach them.
        if (r.attribute == 1) {
            q.rows.push_back(TypeRow(6));
            q.rows.insert(q.rows.end(), parameters.begin(), parameters.end());
            for (const auto& item : SplitTopLevel(Trim(std::u16string_view(sql).substr(afterTransform, select - afterTransform)), u',')) {
                auto [expression, alias] = SplitAlias(item);
                auto value = ExpressionRow(6, expression);
                value.hasFlag = true;
                value.flag = 0;
                if (!alias.empty()) {
                    value.hasName1 = true;
                    value.name1 = alias;
                }
                q.rows.push_back(value);
            }
            continue;
        }
        if (r.attribute == 3 && r.flag == 0) continue;  // Access writes no empty options row here
        // The select's own columns (6) and groups (9) become row headings.
        if (r.attribute == 6 || r.attribute == 9) r.flag = 2;
        if (r.attribute == 255) {
            // Just before the end row come the pivot group (attribute 9, the expression without
            // its IN list) and then the pivot column (attribute 6, the whole expression), both
            // with Flag 1.
            for (std::uint8_t attribute : {std::uint8_t{9}, std::uint8_t{6}}) {
                auto p = ExpressionRow(attribute, attribute == 6 ? pivotExpression : pivotGroup);
                p.hasFlag = true;
                p.flag = 1;
                q.rows.push_back(p);
            }
        }
        q.rows.push_back(r);
    }
    return q;
}

// "sources IN "database" [type]" (or IN '' [type]) at the end of a FROM
// clause: the row Access keeps for the external database (Name1 its path,
// Expression its type), and the FROM text without it.
std::optional<CJetQueryRow> ExternalDatabase(std::u16string& fromText) {
    // `Orders IN "other.db"` gives a row with Name1 "other.db" and leaves fromText as "Orders".
    // `Orders IN '' [kind]` gives no Name1 and Expression "kind". fromText is assigned only on
    // success, so text of any other shape is left unchanged.
    std::u16string text = fromText, kind;
    // A trailing bracketed type is split off first; text ending in ']' with no '[' has no external
    // database.
    if (!text.empty() && text.back() == u']') {
        const std::size_t open = text.find_last_of(u'[');
        if (open == u16string::npos) return std::nullopt;
        kind = text.substr(open + 1, text.size() - open - 2);
        text = Trim(std::u16string_view(text).substr(0, open));
    }
    // The path must be quoted with single or double quotes, the closing quote being the text's
    // last character.
    if (text.size() < 2 || (text.back() != u'"' && text.back() != u'\'')) return std::nullopt;
    // The opening quote is the last matching quote before the closing one; at position 0 it leaves
    // no source before it.
    const std::size_t open = text.find_last_of(text.back(), text.size() - 2);
    if (open == u16string::npos || open == 0) return std::nullopt;
    const std::u16string before = Trim(std::u16string_view(text).substr(0, open));
    const auto bt = TopLevel(before);
    std::size_t inEnd = 0, in = u16string::npos;
    // Only an IN that ends exactly where the quoted path begins counts, and the loop keeps the
    // last such IN.
    for (std::size_t at = 0;; ++at) {
        at = FindKeyword(before, bt, u"IN", at, &inEnd);
        if (at == u16string::npos) break;
        if (inEnd == before.size()) in = at;
    }
    if (in == u16string::npos) return std::nullopt;
    CJetQueryRow row = Row(4);
    row.name1 = text.substr(open + 1, text.size() - open - 2);
    // IN '' leaves the path empty, and then Name1 is not marked present.
    row.hasName1 = !row.name1.empty();
    if (!kind.empty()) {
        row.hasExpression = true;
        row.expression = kind;
    }
    fromText = Trim(std::u16string_view(before).substr(0, in));
    return row;
}

// The order of the checks matters: pass-through comes first, then data definition, then the
// keyword-led kinds. A union is recognised only after the statement is known to begin with SELECT.
CParsedQuery ParseStatement(const std::u16string& input) {
    std::u16string sql = Trim(input);
    CParsedQuery q;
    // Pass-through: the statement for the server, then "; ConnectStr = "...""
    // with the connect text. Data definition: the statement as it stands.
    // Both keep their text whole in the type row.
    const std::u16string connectTag = u"; ConnectStr = \"";
    // Pass-through is recognised by the last connect tag together with a closing quote: `SELECT *
    // FROM t; ConnectStr = "abc"` gives Expression "SELECT * FROM t" and Name1 "abc".
    const std::size_t connect = sql.rfind(connectTag);
    if (connect != u16string::npos && sql.back() == u'"') {
        auto type = TypeRow(8);
        type.hasExpression = true;
        type.expression = sql.substr(0, connect);
        type.hasName1 = true;
        type.name1 = sql.substr(connect + connectTag.size(), sql.size() - connect - connectTag.size() - 1);
        q.objectFlags = 112;
        q.rows = {StartRow(), type, Row(255)};
        return q;
    }
    {
        auto head = TopLevel(sql);
        // Data definition is checked before trailing semicolons are removed, so its text is stored
        // exactly as trimmed.
        for (const char16_t* ddl : {u"CREATE", u"ALTER", u"DROP"}) {
            if (FindKeyword(sql, head, ddl, 0) == 0) {
                auto type = TypeRow(7);
                type.hasExpression = true;
                type.expression = sql;
                q.objectFlags = 96;
                q.rows = {StartRow(), type, Row(255)};
                return q;
            }
        }
    }
    while (!sql.empty() && sql.back() == u';') sql = Trim(std::u16string_view(sql).substr(0, sql.size() - 1));
    // Parameters are removed from sql here, so each parser below gets the bare statement plus the
    // rows to place after its type row.
    std::vector<CJetQueryRow> parameters = ParseParameters(sql);
    auto top = TopLevel(sql);
    // Each test asks whether the first top-level occurrence is at position 0, that is, whether the
    // statement begins with that keyword.
    if (FindKeyword(sql, top, u"DELETE", 0) == 0) return ParseDelete(sql, parameters);
    if (FindKeyword(sql, top, u"UPDATE", 0) == 0) return ParseUpdate(sql, parameters);
    std::size_t afterTransform = 0;
    if (FindKeyword(sql, top, u"TRANSFORM", 0, &afterTransform) == 0) return ParseCrosstab(sql, afterTransform, parameters);
    std::size_t afterInsert = 0;
    if (FindKeyword(sql, top, u"INSERT INTO", 0, &afterInsert) == 0) return ParseAppend(sql, afterInsert, parameters);
    std::size_t afterSelect = 0;
    if (FindKeyword(sql, top, u"SELECT", 0, &afterSelect) != 0)
        throw CDaoException(u"This query cannot be stored: the statement kind is not supported.");
    // A top-level UNION anywhere makes the statement a union.
    if (FindKeyword(sql, top, u"UNION", 0) != u16string::npos) return ParseUnion(sql, parameters);
    for (const char16_t* unsupported : {u"TRANSFORM", u"PIVOT"})  // only at the head, as a crosstab
        if (FindKeyword(sql, top, unsupported, 0) != u16string::npos)
            throw CDaoException(u"This query cannot be stored: the statement kind is not supported.");

    // A statement without FROM (SELECT 1 AS x) is a query too: its columns
    // end where the first clause begins.
    struct Clause { const char16_t* kw; std::size_t at, end; };
    std::size_t fromEnd = 0;
    std::size_t from = FindKeyword(sql, top, u"FROM", afterSelect, &fromEnd);
    const bool hasFrom = from != u16string::npos;
    std::vector<Clause> clauses;
    // Each clause keyword's first top-level occurrence after FROM, or after SELECT when there is
    // no FROM, is recorded. The rows come out later in this fixed order, WHERE, GROUP BY, HAVING,
    // ORDER BY, whatever the written order.
    for (const char16_t* kw : {u"WHERE", u"GROUP BY", u"HAVING", u"ORDER BY"}) {
        std::size_t end = 0;
        std::size_t at = FindKeyword(sql, top, kw, hasFrom ? fromEnd : afterSelect, &end);
        if (at != u16string::npos) clauses.push_back({kw, at, end});
    }
    // Clause text runs from begin to the nearest recorded clause start at or after begin, or to
    // the end: in "... FROM t WHERE x ORDER BY y" the FROM text is "t" and the WHERE text is "x".
    auto textUntilNext = [&](std::size_t begin) {
        std::size_t stop = sql.size();
        for (const auto& c : clauses)
            if (c.at >= begin && c.at < stop) stop = c.at;
        return Trim(std::u16string_view(sql).substr(begin, stop - begin));
    };
    // Without FROM, the column list ends at the first clause or at the end, and fromEnd equals
    // from, so no source text is taken.
    if (!hasFrom) {
        from = sql.size();
        for (const auto& c : clauses) from = std::min(from, c.at);
        fromEnd = from;
    }

    q.rows.push_back(StartRow());
    auto type = Row(1);
    type.hasFlag = true;
    type.flag = 1;  // select
    // SELECT ... INTO target [IN "database"] FROM: a make-table query.
    std::size_t columnsEnd = from;
    std::size_t intoEnd = 0;
    // INTO counts only before FROM, or before the first clause when there is no FROM. It makes the
    // statement a make-table query, and the column list ends at INTO.
    const std::size_t into = FindKeyword(sql, top, u"INTO", afterSelect, &intoEnd);
    if (into != u16string::npos && into < from) {
        columnsEnd = into;
        std::u16string target = Trim(std::u16string_view(sql).substr(intoEnd, from - intoEnd));
        auto tt = TopLevel(target);
        std::size_t inEnd = 0;
        const std::size_t in = FindKeyword(target, tt, u"IN", 0, &inEnd);
        if (in != u16string::npos) {
            std::u16string database = Trim(std::u16string_view(target).substr(inEnd));
            // Here either kind of quote is stripped from the database path, together with its last
            // character.
            if (database.size() >= 2 && (database.front() == u'"' || database.front() == u'\''))
                database = database.substr(1, database.size() - 2);
            type.hasName2 = true;
            type.name2 = database;
            target = Trim(std::u16string_view(target).substr(0, in));
        }
        type.flag = 2;
        type.hasName1 = true;
        type.name1 = Unbracket(target);
        q.objectFlags = 80;
    }
    q.rows.push_back(type);
    q.rows.insert(q.rows.end(), parameters.begin(), parameters.end());

    // Options before the column list.
    std::u16string columns = Trim(std::u16string_view(sql).substr(afterSelect, columnsEnd - afterSelect));
    // Options are taken off the front of the column list one at a time, in any order: "TOP 10
    // PERCENT DISTINCT a, b" gives options 0x32, topCount "10" and columns "a, b".
    std::int16_t options = 0;
    std::u16string topCount;
    for (bool more = true; more;) {
        more = false;
        auto ct = TopLevel(columns);
        std::size_t end = 0;
        // DISTINCT never matches inside DISTINCTROW, because a word character follows it there.
        if (FindKeyword(columns, ct, u"DISTINCTROW", 0, &end) == 0) {
            options |= 0x08;
            columns = Trim(std::u16string_view(columns).substr(end));
            more = true;
        } else if (FindKeyword(columns, ct, u"DISTINCT", 0, &end) == 0) {
            options |= 0x02;
            columns = Trim(std::u16string_view(columns).substr(end));
            more = true;
        } else if (FindKeyword(columns, ct, u"TOP", 0, &end) == 0) {
            // Only spaces are skipped before the count, which must be plain digits; the digits are
            // kept as text for Name1.
            std::size_t k = end;
            while (k < columns.size() && columns[k] == u' ') ++k;
            std::size_t b = k;
            while (k < columns.size() && columns[k] >= u'0' && columns[k] <= u'9') ++k;
            if (k == b) throw CDaoException(u"Syntax error in query: TOP needs a number.");
            topCount = columns.substr(b, k - b);
            options |= 0x10;
            columns = Trim(std::u16string_view(columns).substr(k));
            auto pt = TopLevel(columns);
            std::size_t pe = 0;
            if (FindKeyword(columns, pt, u"PERCENT", 0, &pe) == 0) {
                options |= 0x20;
                columns = Trim(std::u16string_view(columns).substr(pe));
            }
            more = true;
        }
    }
    // Every column of the sources (a bare *) is an option of its own, not a column.
    auto items = SplitTopLevel(columns, u',');
    // An empty column list is an error. A list of only * is not, and it leaves no column rows.
    if (items.empty()) throw CDaoException(u"Syntax error in query: no columns selected.");
    const std::size_t before = items.size();
    // Every bare * item is removed and sets bit 0x01: "SELECT *, x FROM t" keeps one column row,
    // for x.
    std::erase(items, std::u16string(u"*"));
    if (items.size() != before) options |= 0x01;
    {
        auto r = OptionsRow(options);
        if (!topCount.empty()) {
            r.hasName1 = true;
            r.name1 = topCount;
        }
        q.rows.push_back(r);
    }
    // FROM sources IN "database" [type]: the external database gets a row of its own.
    std::u16string fromText = hasFrom ? textUntilNext(fromEnd) : std::u16string();
    // The external database row (attribute 4) comes after the options row and before the sources,
    // and its IN clause is cut from fromText.
    if (auto external = ExternalDatabase(fromText)) q.rows.push_back(*external);
    // Once the IN clause is cut, the FROM must still name a source.
    if (hasFrom && SplitTopLevel(fromText, u',').empty())
        throw CDaoException(u"Syntax error in query: no table in FROM clause.");
    std::vector<CJetQueryRow> joins;
    // With no FROM the text is empty, and no source or join rows are added.
    AddFromRows(fromText, q.rows, joins);
    for (const auto& item : items) {
        auto [expr, alias] = SplitAlias(item);
        auto r = Row(6);
        r.hasFlag = true;
        r.flag = 0;
        r.hasExpression = true;
        r.expression = expr;
        if (!alias.empty()) {
            r.hasName1 = true;
            r.name1 = alias;
        }
        q.rows.push_back(r);
    }
    q.rows.insert(q.rows.end(), joins.begin(), joins.end());
    // WHERE gives one attribute 8 row and HAVING one attribute 10 row. GROUP BY gives one
    // attribute 9 row per item with Flag 0, and ORDER BY one attribute 11 row per item.
    for (const auto& c : clauses) {
        std::u16string text = textUntilNext(c.end);
        std::u16string kw = c.kw;
        if (kw == u"WHERE" || kw == u"HAVING") {
            q.rows.push_back(ExpressionRow(kw == u"WHERE" ? 8 : 10, text));
        } else if (kw == u"GROUP BY") {
            for (const auto& item : SplitTopLevel(text, u',')) {
                auto r = ExpressionRow(9, item);
                r.hasFlag = true;
                r.flag = 0;
                q.rows.push_back(r);
            }
        } else {
            for (const auto& item : SplitTopLevel(text, u',')) q.rows.push_back(OrderRow(item));
        }
    }
    // The select path emits rows in rising attribute order: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // then this 255.
    q.rows.push_back(Row(255));
    return q;
}

}  // namespace

// Also called by ParseAppend and ParseCrosstab for their SELECT part. Example: "SELECT a FROM t
// WITH OWNERACCESS OPTION;" is parsed without the clause, and bit 4 is ORed into its options row.
CParsedQuery ParseQuerySql(const std::u16string& input) {
    // WITH OWNERACCESS OPTION closes the statement; Access keeps it as an
    // options row of its own (Flag 4) beside the DISTINCT / TOP one.
    std::u16string sql = Trim(input);
    while (!sql.empty() && sql.back() == u';') sql = Trim(std::u16string_view(sql).substr(0, sql.size() - 1));
    auto top = TopLevel(sql);
    std::size_t end = 0;
    std::size_t owner = u16string::npos;
    // Only an occurrence that ends exactly at the end of the trimmed text is kept; searching again
    // from at + 1 lets a later occurrence replace an earlier one.
    for (std::size_t from = 0;;) {
        const std::size_t at = FindKeyword(sql, top, u"WITH OWNERACCESS OPTION", from, &end);
        if (at == u16string::npos) break;
        if (end == sql.size()) owner = at;
        from = at + 1;
    }
    // Without the clause, the original input goes to ParseStatement, which trims it and strips its
    // semicolons itself.
    if (owner == u16string::npos) return ParseStatement(input);
    CParsedQuery q = ParseStatement(Trim(std::u16string_view(sql).substr(0, owner)));
    // Pass-through and data-definition text (objectFlags 112 and 96) is parsed again whole, so the
    // clause stays in the stored statement.
    if (q.objectFlags == 96 || q.objectFlags == 112) return ParseStatement(input);  // kept whole
    // One options row holds every option.
    for (auto& r : q.rows) {
        // The first options row gets bit 4 beside its DISTINCT, TOP or * bits.
        if (r.attribute == 3) {
            r.flag = static_cast<std::int16_t>(r.flag | 4);
            return q;
        }
    }
    // Appends by VALUES have no options row, and appends and crosstabs drop an empty one. For
    // these a new Flag 4 row goes before the end row, or at the very end when the last row is not
    // 255.
    auto r = OptionsRow(4);
    q.rows.insert(q.rows.empty() || q.rows.back().attribute != 255 ? q.rows.end() : q.rows.end() - 1, r);
    return q;
}

}  // namespace jm::db
