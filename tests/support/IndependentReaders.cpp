/*
 * Reads tables of an Access database through two independent readers (the mdbtools commands, and
 * mdb-reader through a node script) and turns the engine's own values into the same text form, so
 * that rows can be compared. Both reader paths yield a TextTable of raw cells with a ValueKind per
 * column; Normalised runs every cell through NormaliseText and ApplyOptions, and TableFromValues
 * does the same for engine Variants via RawTextOfVariant. DiffWithIndependentReaders ties these
 * together: it derives kinds from Jet type codes, copies them onto the mdb-export table by column
 * name, drops decimal columns on both sides and hands the pair to DiffRows. DiffRows compares the
 * rows as multisets over the columns both tables share.
 */
#include "tests/support/IndependentReaders.h"
#include "tests/support/JsonValue.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "engine/core/UString.h"
#include "engine/core/Variant.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace jmtest {

namespace {

// Lowercases ASCII letters only; each char goes to tolower as unsigned char, since a negative
// value for a byte above 127 is undefined behaviour there.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An empty or all-blank string yields an empty result, because b reaches e in the first loop.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Maps a value from the mdb-reader JSON dump to a cell: null to no value, booleans to "1"/"0" as
// NormaliseText writes them, numbers and strings by their literal text, and an object by its "hex"
// member. Any other object or array becomes a placeholder that normalisation leaves alone.
Cell JsonCell(const JsonValue& v) {
    switch (v.type) {
        case JsonValue::Type::Null: return std::nullopt;
        case JsonValue::Type::Bool: return std::string(v.boolean ? "1" : "0");
        case JsonValue::Type::Number:
        case JsonValue::Type::String: return v.text;
        case JsonValue::Type::Object:
            if (const JsonValue* hex = v.Find("hex")) return hex->text;
            return std::string("<object>");
        case JsonValue::Type::Array: return std::string("<array>");
    }
    // Reached only for a type value outside the enumerators.
    return std::nullopt;
}

// Anything not named here, including the empty name given for a column without "type", counts as
// Text, whose normalisation keeps the value nearly as it came.
ValueKind KindOfMdbReaderType(const std::string& type) {
    if (type == "boolean") return ValueKind::Boolean;
    if (type == "byte" || type == "integer" || type == "long" || type == "bigint") return ValueKind::Integer;
    if (type == "currency") return ValueKind::Currency;
    if (type == "float") return ValueKind::Single;
    if (type == "double") return ValueKind::Double;
    if (type == "datetime") return ValueKind::DateTime;
    if (type == "binary" || type == "ole") return ValueKind::Binary;
    if (type == "repid") return ValueKind::Guid;
    if (type == "numeric") return ValueKind::Decimal;
    return ValueKind::Text;
}

// Type names as mdb-schema prints them (access dialect).
ValueKind KindOfMdbSchemaType(const std::string& type) {
    // Prefixes are matched on lowercased text because mdb-schema may follow the type with a size,
    // as in "Text (50)", which falls through to Text.
    std::string t = Lower(type);
    if (t.starts_with("boolean")) return ValueKind::Boolean;
    if (t.starts_with("byte") || t.starts_with("integer") || t.starts_with("long integer")) return ValueKind::Integer;
    if (t.starts_with("currency")) return ValueKind::Currency;
    if (t.starts_with("single")) return ValueKind::Single;
    if (t.starts_with("double")) return ValueKind::Double;
    if (t.starts_with("datetime")) return ValueKind::DateTime;
    if (t.starts_with("binary") || t.starts_with("ole")) return ValueKind::Binary;
    if (t.starts_with("replication id")) return ValueKind::Guid;
    if (t.starts_with("numeric")) return ValueKind::Decimal;
    return ValueKind::Text;
}

// ---- dates ---------------------------------------------------------------
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Months 1 and 2 count as the end of the previous year. Traced for 1970-01-01: y becomes 1969,
    // era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down rather than toward zero for negative years.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::string FormatSeconds(long long seconds) {
    // Floor division keeps rest within 0..86399 for times before 1970: -1 gives days -1 and rest
    // 86399, printed as 1969-12-31 23:59:59.
    long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    long long rest = seconds - days * 86400;
    long long y;
    unsigned m, d;
    jm::CivilFromDays(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", y, m, d, rest / 3600, rest / 60 % 60,
                  rest % 60);
    return buf;
}

// "YYYY-MM-DD HH:MM:SS" or ISO "YYYY-MM-DDTHH:MM:SS[.fff][Z]"; seconds since
// 1970, rounded to the nearest second.
std::optional<long long> ParseDateSeconds(const std::string& text) {
    // The time fields start at zero, so a bare date such as "2001-02-03" means midnight.
    int y, mo, d, h = 0, mi = 0;
    double s = 0;
    char sep = 0;
    // %c takes whatever single character follows the day (a space or 'T'), and sscanf stops at a
    // trailing 'Z', which is therefore ignored.
    int n = std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%lf", &y, &mo, &d, &sep, &h, &mi, &s);
    if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    // Something after the date but no complete time is refused; only 3 or all 7 fields are
    // accepted.
    if (n > 3 && n < 7) return std::nullopt;
    // The seconds are rounded before they are added, so "00:00:59.6" gives 60 seconds and prints
    // as 00:01:00.
    return DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600LL + mi * 60LL +
           std::llround(s);
}

// An OLE date: whole days from 1899-12-30; the fraction is the time of day
// whatever the sign of the whole part.
long long OleDateSeconds(double days) {
    // For -1.25 the whole part is -1 and the fraction 0.25, so the result is 06:00 on 1899-12-29,
    // not 18:00 on the day before that.
    double whole = std::trunc(days);
    double frac = std::fabs(days - whole);
    long long secs = std::llround(frac * 86400.0);
    return (DaysFromCivil(1899, 12, 30) + static_cast<long long>(whole)) * 86400 + secs;
}

// ---- numbers -------------------------------------------------------------
std::optional<std::string> CanonicalDecimal(const std::string& raw) {
    // Accepts an optional sign, digits, and an optional point followed by digits, with nothing
    // else (no exponent, no grouping). "-007.500" gives "-7.5", ".5" gives "0.5", and "." or "+"
    // gives no value.
    std::string s = Trim(raw);
    bool negative = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::string whole, frac;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) whole += s[i++];
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) frac += s[i++];
    }
    if (i != s.size() || (whole.empty() && frac.empty())) return std::nullopt;
    // For an all-zero whole part find_first_not_of returns npos; min clamps it to the size, so the
    // part is erased completely and becomes "0" below.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (whole.empty()) whole = "0";
    std::string out = whole;
    if (!frac.empty()) out += "." + frac;
    // Keeps "-0.000" from turning into "-0", so it matches "0".
    if (negative && out != "0") out = "-" + out;
    return out;
}

std::string FormatG(double v, int digits) {
    // Negative zero would print as "-0" under %g, so both zeros map to "0".
    if (v == 0) return "0";  // also -0
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

// The whole trimmed text must parse: "1.5x" and "" give no value. Text such as "inf" stays
// infinite, because only a trailing digit triggers the clamp below.
std::optional<double> ParseDouble(const std::string& raw) {
    std::string s = Trim(raw);
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    // The largest double printed to 15 digits reads back as just above it:
    // a number written out is finite.
    if (std::isinf(v) && std::isdigit(static_cast<unsigned char>(s.back()))) v = std::copysign(DBL_MAX, v);
    return v;
}

// An empty string counts as hex, because all_of over nothing is true.
bool IsHex(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Two lowercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0aff", the same form
// NormaliseText leaves binary text in after Lower.
std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The text a value of our engine would have had from a reader, before
// normalisation.
Cell RawTextOfVariant(const jm::Variant& v) {
    using K = jm::Variant::Kind;
    char buf[64];
    switch (v.kind()) {
        case K::Null: return std::nullopt;
        case K::Empty: return std::string("<empty>");
        case K::Bool: return std::string(v.AsBool() ? "1" : "0");
        case K::Byte: return std::to_string(v.AsByte());
        case K::Int16: return std::to_string(v.AsInt16());
        case K::Int32: return std::to_string(v.AsInt32());
        // Currency is held in units of 1/10000. The magnitude is taken by unsigned negation, so
        // the most negative value does not overflow: -12345 prints "-1.2345" and 5 prints
        // "0.0005".
        case K::Currency: {
            std::int64_t u = v.AsCurrencyUnits();
            std::uint64_t mag = u < 0 ? 0 - static_cast<std::uint64_t>(u) : static_cast<std::uint64_t>(u);
            std::snprintf(buf, sizeof buf, "%s%llu.%04llu", u < 0 ? "-" : "",
                          static_cast<unsigned long long>(mag / 10000), static_cast<unsigned long long>(mag % 10000));
            return std::string(buf);
        }
        // Nine and seventeen significant digits keep every float and double exact as text;
        // NormaliseText then cuts them to 7 and 15 digits, as it does for reader text.
        case K::Single: std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.AsSingle())); return std::string(buf);
        case K::Double: std::snprintf(buf, sizeof buf, "%.17g", v.AsDouble()); return std::string(buf);
        // Produces the same "YYYY-MM-DD HH:MM:SS" layout that NormaliseText gives reader dates.
        case K::Date: return FormatSeconds(OleDateSeconds(v.AsDateDays()));
        case K::Text: return jm::ToUtf8(v.AsText());
        case K::Bytes: return HexOf(v.AsBytes());
        case K::Decimal: return jm::ToUtf8(jm::DecimalToText(v.AsDecimal()));
        case K::Int64: return std::to_string(v.AsInt64());
    }
    return std::nullopt;
}

// Only text and binary values can be empty rather than null, so only these kinds take part in the
// empty-as-null rule.
bool IsEmptyKind(ValueKind kind) { return kind == ValueKind::Text || kind == ValueKind::Binary; }

constexpr const char* kNegativeDate = "<before 1899-12-30>";

// The options that apply after a cell is in its common form.
void ApplyOptions(Cell& c, ValueKind kind, const NormaliseOptions& options) {
    // A null cell stays null under every option.
    if (!c) return;
    if (options.emptyAsNull && kind == ValueKind::Binary) {
        // mdb-export prints a binary value up to its first zero byte.
        for (std::size_t at = 0; at + 1 < c->size(); at += 2)
            if ((*c)[at] == '0' && (*c)[at + 1] == '0') {
                c->resize(at);
                break;
            }
    }
    // A binary value whose first byte is zero is cut to "" above and then becomes null here.
    if (options.emptyAsNull && c->empty() && IsEmptyKind(kind)) c.reset();
    else if (options.maskNegativeDates && kind == ValueKind::DateTime &&
             (*c < "1899-12-30" || *c == "1900-01-00 00:00:00"))
        c = kNegativeDate;
}

}  // namespace

// Codes not listed, including the 0 that DiffWithIndependentReaders passes for a column without a
// type, map to Text.
ValueKind KindOfJetType(int jetType) {
    switch (jetType) {
        case 1: return ValueKind::Boolean;
        case 2: case 3: case 4: return ValueKind::Integer;
        case 5: return ValueKind::Currency;
        case 6: return ValueKind::Single;
        case 7: return ValueKind::Double;
        case 8: return ValueKind::DateTime;
        case 9: case 11: return ValueKind::Binary;
        case 15: return ValueKind::Guid;
        case 16: return ValueKind::Decimal;
        case 19: return ValueKind::Integer;
        default: return ValueKind::Text;
    }
}

const char* KindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Text: return "text";
        case ValueKind::Integer: return "integer";
        case ValueKind::Boolean: return "boolean";
        case ValueKind::Single: return "single";
        case ValueKind::Double: return "double";
        case ValueKind::Currency: return "currency";
        case ValueKind::Decimal: return "decimal";
        case ValueKind::DateTime: return "datetime";
        case ValueKind::Binary: return "binary";
        case ValueKind::Guid: return "guid";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Splits CSV text into rows. A quoted empty field ("") gives an empty string, while an empty
// unquoted field gives null. A quote in the middle of a field starts quoting there: a"b"c reads as
// abc.
std::vector<Row> ParseCsv(const std::string& text) {
    std::vector<Row> rows;
    Row row;
    std::string field;
    bool quoted = false;     // the current field was quoted
    bool inQuotes = false;
    bool any = false;        // the current row has begun
    auto endField = [&] {
        if (quoted || !field.empty()) row.emplace_back(field);
        else row.emplace_back(std::nullopt);
        field.clear();
        quoted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Inside quotes, commas and line breaks are kept in the field, and a doubled quote stands
        // for one quote.
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        any = true;
        if (c == '"') {
            inQuotes = true;
            quoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n' || c == '\r') {
            // CR LF ends one row, not two. A blank line gives a row with a single null cell.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endField();
            rows.push_back(std::move(row));
            row.clear();
            any = false;
        } else {
            field += c;
        }
    }
    // Keeps a last row that has no line break after it, while a trailing line break adds no empty
    // row because any was reset.
    if (any || quoted || !field.empty()) {
        endField();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::vector<std::string>> MdbToolsTableNames(const fs::path& file, bool includeSystem) {
    // -1 prints one name per line, and -S adds the system tables. A nonzero exit gives no value,
    // never an empty list.
    CommandResult r = RunCommand(std::string("mdb-tables -1 ") + (includeSystem ? "-S " : "") +
                                 ShellQuote(file.string()));
    if (r.exitCode != 0) return std::nullopt;
    std::vector<std::string> names;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

std::optional<TextTable> MdbToolsExport(const fs::path& file, const std::string& table) {
    // The same format for -D and -T brings dates and timestamps in the form ParseDateSeconds
    // reads, and -b hex prints binary values as hex.
    const std::string dateFormat = ShellQuote("%Y-%m-%d %H:%M:%S");
    CommandResult r = RunCommand("mdb-export -D " + dateFormat + " -T " + dateFormat + " -b hex " +
                                 ShellQuote(file.string()) + " " + ShellQuote(table));
    if (r.exitCode != 0) return std::nullopt;
    std::vector<Row> rows = ParseCsv(r.out);
    // The first CSV row holds the column names, so output with no rows at all counts as a failure.
    if (rows.empty()) return std::nullopt;
    TextTable out;
    out.name = table;
    for (const Cell& c : rows.front()) out.columns.push_back(c.value_or(""));
    out.rows.assign(std::make_move_iterator(rows.begin() + 1), std::make_move_iterator(rows.end()));
    // Rows are padded with nulls or cut to the header's width.
    for (Row& row : out.rows) row.resize(out.columns.size());

    // Kinds: the column lines of mdb-schema, "\t[name]\t\t\tType (size)...".
    out.kinds.assign(out.columns.size(), ValueKind::Text);
    // The exit code of mdb-schema is not checked; if it prints no column lines, every column stays
    // Text.
    CommandResult schema = RunCommand("mdb-schema -T " + ShellQuote(table) + " " + ShellQuote(file.string()) +
                                      " access 2>/dev/null");
    std::vector<std::pair<std::string, ValueKind>> described;
    std::istringstream in(schema.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line[0] != '\t' || line[1] != '[') continue;
        std::size_t close = line.find("]\t");
        if (close == std::string::npos) continue;
        std::string name = line.substr(2, close - 2);
        std::string type = Trim(line.substr(close + 1));
        described.emplace_back(name, KindOfMdbSchemaType(type));
    }
    for (std::size_t i = 0; i < out.columns.size(); ++i) {
        bool found = false;
        for (const auto& [name, kind] : described) {
            if (name == out.columns[i]) {
                out.kinds[i] = kind;
                found = true;
                break;
            }
        }
        // When a name is not found but the schema lists as many columns as the export, the kind is
        // taken by position instead.
        if (!found && described.size() == out.columns.size()) out.kinds[i] = described[i].second;
    }
    return out;
}

std::optional<MdbReaderDatabase> MdbReaderRead(const fs::path& file, const std::string& table) {
    // An empty table name leaves out the table argument.
    CommandResult r = RunCommand("node " + ShellQuote((fs::path(JM_TEST_TOOLS_DIR) / "mdbreader-dump.mjs").string()) +
                                 " " + ShellQuote(file.string()) + (table.empty() ? "" : " " + ShellQuote(table)));
    if (r.exitCode != 0) return std::nullopt;
    JsonValue root;
    try {
        // Unparsable output and a missing "tables" member both give no value, while "system" is
        // optional.
        root = JsonParser(r.out).Parse();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    MdbReaderDatabase db;
    if (const JsonValue* system = root.Find("system"))
        for (const JsonValue& n : system->items) db.systemTables.push_back(n.text);
    const JsonValue* tables = root.Find("tables");
    if (!tables) return std::nullopt;
    for (const JsonValue& t : tables->items) {
        TextTable out;
        if (const JsonValue* name = t.Find("name")) out.name = name->text;
        if (const JsonValue* columns = t.Find("columns")) {
            for (const JsonValue& c : columns->items) {
                const JsonValue* name = c.Find("name");
                const JsonValue* type = c.Find("type");
                out.columns.push_back(name ? name->text : "");
                out.kinds.push_back(KindOfMdbReaderType(type ? type->text : ""));
            }
        }
        if (const JsonValue* rows = t.Find("rows")) {
            for (const JsonValue& r : rows->items) {
                Row row;
                for (const JsonValue& v : r.items) row.push_back(JsonCell(v));
                // Rows are padded with nulls or cut to the number of columns the dump listed.
                row.resize(out.columns.size());
                out.rows.push_back(std::move(row));
            }
        }
        if (const JsonValue* notShown = t.Find("complexNotShown"))
            for (const JsonValue& n : notShown->items) db.complexNotShown[out.name].push_back(n.text);
        db.tables.push_back(std::move(out));
    }
    return db;
}

Cell NormaliseText(const Cell& raw, ValueKind kind) {
    // A null cell stays null for every kind.
    if (!raw) return raw;
    const std::string& s = *raw;
    switch (kind) {
        case ValueKind::Text: {
            // A byte code page 1252 leaves undefined (Jet 3 text): mdb-reader
            // gives U+FFFD, mdbtools '?'.
            // mdbtools ends text at a zero character (Access leaves one at
            // the end of some memos), mdb-reader keeps it.
            std::string t = s.substr(0, s.find('\0'));
            for (std::size_t p; (p = t.find("\xEF\xBF\xBD")) != std::string::npos;) t.replace(p, 3, "?");
            // The same bytes as Windows converts them (U+0081, U+008D,
            // U+008F, U+0090, U+009D), which our decoder follows.
            for (const char* c1 : {"\xC2\x81", "\xC2\x8D", "\xC2\x8F", "\xC2\x90", "\xC2\x9D"})
                for (std::size_t p; (p = t.find(c1)) != std::string::npos;) t.replace(p, 2, "?");
            return t;
        }
        // Trimmed and reparsed in base 10, so " 007 " gives "7"; text that is not a whole number
        // comes back raw and untrimmed.
        case ValueKind::Integer: {
            std::string t = Trim(s);
            char* end = nullptr;
            long long v = std::strtoll(t.c_str(), &end, 10);
            if (t.empty() || end != t.c_str() + t.size()) return s;
            return std::to_string(v);
        }
        case ValueKind::Boolean: {
            std::string t = Lower(Trim(s));
            // "-1", "true" and "yes" all give "1", matching RawTextOfVariant.
            if (t == "1" || t == "-1" || t == "true" || t == "yes") return std::string("1");
            if (t == "0" || t == "false" || t == "no") return std::string("0");
            return s;
        }
        case ValueKind::Single: {
            auto v = ParseDouble(s);
            if (!v) return s;
            // Rounding through float first makes engine and reader text agree: the engine's
            // "0.100000001" and a reader's "0.1" both give "0.1".
            return FormatG(static_cast<double>(static_cast<float>(*v)), 7);
        }
        case ValueKind::Double: {
            auto v = ParseDouble(s);
            if (!v) return s;
            return FormatG(*v, 15);
        }
        case ValueKind::Currency:
        case ValueKind::Decimal: {
            auto d = CanonicalDecimal(s);
            return d ? *d : s;
        }
        // "2001-02-03T04:05:06.7Z" becomes "2001-02-03 04:05:07"; text that does not parse is
        // returned unchanged.
        case ValueKind::DateTime: {
            auto secs = ParseDateSeconds(Trim(s));
            return secs ? FormatSeconds(*secs) : s;
        }
        case ValueKind::Binary: {
            std::string t = Lower(Trim(s));
            // Lowercased so hex from mdb-export and from HexOf compare equal; non-hex text is kept
            // raw.
            return IsHex(t) ? t : s;
        }
        case ValueKind::Guid: {
            std::string t = Trim(s);
            // mdb-export -b hex prints a GUID as the hex of its braced text.
            // mdb-export -b hex prints a Jet 3 GUID as the hex of its text.
            if (t.size() >= 70 && t.size() % 2 == 0 && IsHex(t) && (t.starts_with("7B") || t.starts_with("7b"))) {
                // Turns each pair of hex digits back into one byte, so the text that was printed
                // can be read for its digits below.
                std::string decoded;
                for (std::size_t i = 0; i < t.size(); i += 2)
                    decoded += static_cast<char>(std::stoi(t.substr(i, 2), nullptr, 16));
                t = decoded;
            }
            // mdbtools also leaves out the fourth hyphen: rebuild the form
            // from the 32 digits.
            std::string digits;
            // Braces and hyphens are dropped and the rest uppercased; exactly 32 hex digits are
            // needed, which are then regrouped 8-4-4-4-12 inside braces.
            for (char c : t)
                if (c != '{' && c != '}' && c != '-') digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (digits.size() != 32 || !IsHex(digits)) return s;
            return "{" + digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
                   digits.substr(16, 4) + "-" + digits.substr(20) + "}";
        }
    }
    return s;
}

// Engine values go through the same text path as reader cells, so both sides end in one form.
Cell NormaliseVariant(const jm::Variant& value, ValueKind kind) { return NormaliseText(RawTextOfVariant(value), kind); }

TextTable Normalised(const TextTable& raw, NormaliseOptions options) {
    TextTable out = raw;
    // Columns without a kind are treated as Text.
    out.kinds.resize(out.columns.size(), ValueKind::Text);
    for (Row& row : out.rows) {
        for (std::size_t i = 0; i < row.size() && i < out.kinds.size(); ++i) {
            row[i] = NormaliseText(row[i], out.kinds[i]);
            ApplyOptions(row[i], out.kinds[i], options);
        }
    }
    return out;
}

// Rows shorter than the column list get nulls for the missing values; the kinds list is padded
// with Text.
TextTable TableFromValues(const std::string& name, const std::vector<std::string>& columns,
                          const std::vector<ValueKind>& kinds, const std::vector<std::vector<jm::Variant>>& rows,
                          NormaliseOptions options) {
    TextTable out;
    out.name = name;
    out.columns = columns;
    out.kinds = kinds;
    out.kinds.resize(columns.size(), ValueKind::Text);
    for (const auto& values : rows) {
        Row row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            Cell c = i < values.size() ? NormaliseVariant(values[i], out.kinds[i]) : Cell();
            ApplyOptions(c, out.kinds[i], options);
            row.push_back(std::move(c));
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

// Names are matched without regard to case; when several columns of from match, the last one wins,
// and unmatched columns keep their kind.
void AdoptKinds(TextTable& table, const TextTable& from) {
    table.kinds.resize(table.columns.size(), ValueKind::Text);
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        for (std::size_t j = 0; j < from.columns.size() && j < from.kinds.size(); ++j)
            if (Lower(from.columns[j]) == Lower(table.columns[i])) table.kinds[i] = from.kinds[j];
}

namespace {

void DropDecimalColumns(TextTable& t) {
    // Walks from the last column down, so erasing one does not shift the indices still to be
    // visited.
    for (std::size_t i = t.columns.size(); i-- > 0;) {
        if (i >= t.kinds.size() || t.kinds[i] != ValueKind::Decimal) continue;
        t.columns.erase(t.columns.begin() + static_cast<std::ptrdiff_t>(i));
        t.kinds.erase(t.kinds.begin() + static_cast<std::ptrdiff_t>(i));
        for (Row& row : t.rows)
            if (i < row.size()) row.erase(row.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace

std::string DiffWithIndependentReaders(const fs::path& file, const std::string& table,
                                       const std::vector<std::string>& columns, const std::vector<int>& jetTypes,
                                       const std::vector<std::vector<jm::Variant>>& rows) {
    std::vector<ValueKind> kinds;
    // Types are given per column; a column past the end of jetTypes gets code 0 and so Text.
    for (std::size_t i = 0; i < columns.size(); ++i) kinds.push_back(KindOfJetType(i < jetTypes.size() ? jetTypes[i] : 0));
    std::string out;
    // Each reader is consulted only if it is available, so an empty result means no reader found a
    // difference or none was present.
    if (HaveMdbTools()) {
        auto exported = MdbToolsExport(file, table);
        if (!exported) {
            out += "mdb-export cannot read table '" + table + "'\n";
        } else {
            TextTable ours = TableFromValues(table, columns, kinds, rows);
            // The engine's kinds replace those guessed from mdb-schema wherever a column name
            // matches.
            AdoptKinds(*exported, ours);
            TextTable theirs = Normalised(*exported);
            DropDecimalColumns(ours);
            DropDecimalColumns(theirs);
            // The reader's table is the expected side: "only expected" lines are reader rows the
            // engine lacks.
            std::string diff = DiffRows(theirs, ours);
            if (!diff.empty()) out += "mdb-export: " + diff + "\n";
        }
    }
    if (HaveMdbReader()) {
        auto js = MdbReaderRead(file, table);
        if (!js || js->tables.empty()) {
            out += "mdb-reader cannot read table '" + table + "'\n";
        } else {
            // For mdb-reader, empty text and binary values are not folded into null, and dates
            // before 1899-12-30 are masked on both sides.
            const NormaliseOptions exact{.emptyAsNull = false, .maskNegativeDates = true};
            TextTable ours = TableFromValues(table, columns, kinds, rows, exact);
            TextTable theirs = Normalised(js->tables.front(), exact);
            DropDecimalColumns(ours);
            DropDecimalColumns(theirs);
            std::string diff = DiffRows(theirs, ours);
            if (!diff.empty()) out += "mdb-reader: " + diff + "\n";
        }
    }
    return out;
}

// Null prints as <null>, and a cell longer than 120 characters is cut, with its full length added.
std::string RowToText(const Row& row) {
    std::string out;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += " | ";
        if (!row[i]) {
            out += "<null>";
        } else if (row[i]->size() > 120) {
            out += row[i]->substr(0, 120) + "...(" + std::to_string(row[i]->size()) + " bytes)";
        } else {
            out += *row[i];
        }
    }
    return out;
}

std::string DiffRows(const TextTable& expected, const TextTable& actual, std::size_t maxShown) {
    std::ostringstream msg;
    // Columns of `actual` in the order of `expected`.
    std::vector<std::size_t> map;
    std::vector<std::size_t> common;
    // Columns are matched without regard to case; with duplicate names the last match is used.
    // Only shared columns take part in the row comparison.
    for (std::size_t i = 0; i < expected.columns.size(); ++i) {
        std::size_t found = actual.columns.size();
        for (std::size_t j = 0; j < actual.columns.size(); ++j)
            if (Lower(actual.columns[j]) == Lower(expected.columns[i])) found = j;
        if (found == actual.columns.size()) msg << "column '" << expected.columns[i] << "' missing; ";
        else common.push_back(i), map.push_back(found);
    }
    for (const std::string& c : actual.columns) {
        bool known = std::any_of(expected.columns.begin(), expected.columns.end(),
                                 [&](const std::string& e) { return Lower(e) == Lower(c); });
        if (!known) msg << "column '" << c << "' unexpected; ";
    }
    // Rows are counted as a multiset: expected rows A, A, B against actual rows A, C leave A +1, B
    // +1 and C -1, so 2 expected rows were not found and 1 row was not expected.
    std::map<Row, long> counts;
    for (const Row& r : expected.rows) {
        Row key;
        for (std::size_t i : common) key.push_back(i < r.size() ? r[i] : Cell());
        ++counts[key];
    }
    for (const Row& r : actual.rows) {
        Row key;
        for (std::size_t j : map) key.push_back(j < r.size() ? r[j] : Cell());
        --counts[key];
    }
    std::vector<std::string> missing, extra;
    for (const auto& [row, n] : counts) {
        // maxShown limits only the rows listed, not the counts reported below.
        for (long k = 0; k < n && missing.size() < maxShown; ++k) missing.push_back(RowToText(row));
        for (long k = 0; k < -n && extra.size() < maxShown; ++k) extra.push_back(RowToText(row));
    }
    long missingCount = 0, extraCount = 0;
    for (const auto& [row, n] : counts) (n > 0 ? missingCount : extraCount) += n > 0 ? n : -n;
    // An empty string means identical rows and no column differences.
    if (missingCount == 0 && extraCount == 0 && msg.str().empty()) return {};
    msg << "table '" << expected.name << "': " << expected.rows.size() << " rows expected, " << actual.rows.size()
        << " read; " << missingCount << " expected rows not found, " << extraCount << " rows not expected";
    for (const auto& r : missing) msg << "\n  only expected: " << r;
    for (const auto& r : extra) msg << "\n  only read:     " << r;
    return msg.str();
}

}  // namespace jmtest
