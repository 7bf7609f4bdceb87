// The text forms the exports write (dates, exact decimals) and saved Access
// queries rewritten for SQLite.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/export/AccessQueryTranslation.h"
#include "engine/export/ValueText.h"

namespace {

// Each count is days from the 1899-12-30 epoch, with the fraction giving the time of day. For
// example, 36526.5 gives noon on 2000-01-01, and 1234 / 86,400,000 of a day is 1.234 s.
// Milliseconds appear in the text only when they are nonzero.
TEST(ExportText, DatesAreIso8601WithTheTimeOfDayOfTheFraction) {
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {0.0, "1899-12-30 00:00:00"},
        {36526.5, "2000-01-01 12:00:00"},
        {-1.25, "1899-12-29 06:00:00"},             // before the epoch the fraction still counts forward
        {36526.0 + 0.999999999, "2000-01-02 00:00:00"},  // rounds into the next day
        {36526.0 + 1234.0 / 86'400'000, "2000-01-01 00:00:01.234"},
        {2958465.0, "9999-12-31 00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(jm::IsoDateTime(c.days), c.text) << c.days;
    // A NaN, or a count far past 9999-12-31 (2958465 is the last listed day), gives the empty
    // string instead of a date.
    EXPECT_EQ(jm::IsoDateTime(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(jm::IsoDateTime(1e9), "");
}

// ScaledDecimal divides exactly by 10 to the given scale and drops trailing zeros and a bare
// point. For example, 1234500 at scale 4 is 123.4500, written 123.45, and 10000 is 1. The int64
// extremes check the sign and all nineteen digits; -2^63 has no positive counterpart.
TEST(ExportText, ScaledDecimalsAreExact) {
    const struct {
        std::int64_t units;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1234500, "123.45"},
        {-5, "-0.0005"},
        {10000, "1"},
        {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
        {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
    };
    for (const auto& c : cases) EXPECT_EQ(jm::ScaledDecimal(c.units, 4), c.text);
    // A plain cast of the float nearest 0.1 does not give the double 0.1. So this equality holds
    // only if WidenedSingle goes by the float's decimal value.
    EXPECT_EQ(jm::WidenedSingle(0.1f), 0.1);
}

// Each case shows one rewrite: DISTINCTROW, the trailing semicolon, double-quoted strings with the
// inner quote doubled, #...# dates in either order of parts or with AM/PM, TOP n moved to LIMIT n,
// & to ||, the * and ? wildcards to % and _, and ! to a dot.
TEST(ExportText, SelectQueriesAreRewrittenForSqlite) {
    const struct {
        const char16_t* access;
        const char* sqlite;
    } cases[] = {
        {u"SELECT DISTINCTROW [A].[x] FROM [A];", "SELECT DISTINCT [A].[x] FROM [A]"},
        {u"SELECT * FROM T WHERE Name = \"O'Brien\"", "SELECT * FROM T WHERE Name = 'O''Brien'"},
        {u"SELECT * FROM T WHERE D > #1/31/2003# AND E < #2003-02-01 13:05:00#",
         "SELECT * FROM T WHERE D > '2003-01-31' AND E < '2003-02-01 13:05:00'"},
        {u"SELECT * FROM T WHERE D = #12/1/2003 1:05:09 PM#", "SELECT * FROM T WHERE D = '2003-12-01 13:05:09'"},
        {u"SELECT TOP 5 a FROM T ORDER BY a", "SELECT a FROM T ORDER BY a LIMIT 5"},
        {u"SELECT [First] & ' ' & [Last] FROM T", "SELECT [First] || ' ' || [Last] FROM T"},
        {u"SELECT * FROM T WHERE a LIKE 'ab*c?'", "SELECT * FROM T WHERE a LIKE 'ab%c_'"},
        {u"SELECT T!a FROM T", "SELECT T.a FROM T"},
        {u"SELECT a FROM T UNION SELECT b FROM U", "SELECT a FROM T UNION SELECT b FROM U"},
    };
    for (const auto& c : cases) {
        std::string sql, why;
        // On failure the reason is streamed into the message, so a refused case shows why.
        EXPECT_TRUE(jm::TranslateSelectQuery(c.access, sql, why)) << why;
        EXPECT_EQ(sql, c.sqlite);
    }
}

// Each query must return false and give exactly this reason; whatever is left in sql is not
// checked.
TEST(ExportText, OtherQueriesAreRefusedWithTheReason) {
    const struct {
        const char16_t* access;
        const char* why;
    } cases[] = {
        {u"PARAMETERS [Which] Long;\r\nSELECT * FROM T WHERE id = [Which]", "the query takes parameters"},
        {u"TRANSFORM Sum(x) SELECT a FROM T GROUP BY a PIVOT b", "crosstab query"},
        {u"SELECT a INTO NewT FROM T", "make-table query (SELECT ... INTO)"},
        {u"DELETE FROM T", "not a SELECT query"},
        {u"SELECT TOP 10 PERCENT a FROM T", "TOP ... PERCENT"},
        {u"SELECT * FROM T WHERE d = #not a date#", "date literal #not a date# not understood"},
        {u"SELECT 'unterminated FROM T", "unterminated string"},
    };
    for (const auto& c : cases) {
        std::string sql, why;
        EXPECT_FALSE(jm::TranslateSelectQuery(c.access, sql, why));
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace
