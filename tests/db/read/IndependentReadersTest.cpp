// The harness of independent readers: CSV and value normalisation, and
// mdbtools against mdb-reader on every table of the corpus.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/UString.h"
#include "engine/jet/DatabaseReader.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

using jmtest::Cell;
using jmtest::Row;
using jmtest::ValueKind;

namespace {

Cell S(const char* s) { return std::string(s); }
const Cell N = std::nullopt;

TEST(ParseCsv, QuotingNullsAndLineBreaks) {
    struct Case {
        const char* text;
        std::vector<Row> rows;
    } cases[] = {
        {"a,b\n", {{S("a"), S("b")}}},
        {"\"x,y\",2\n", {{S("x,y"), S("2")}}},
        {"\"say \"\"hi\"\"\",\n", {{S("say \"hi\""), N}}},
        {"\"\",,3\n", {{S(""), N, S("3")}}},
        {"\"line1\nline2\",\"a\r\nb\"\n1,2\n", {{S("line1\nline2"), S("a\r\nb")}, {S("1"), S("2")}}},
        {"1,2\r\n3,4", {{S("1"), S("2")}, {S("3"), S("4")}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(jmtest::ParseCsv(c.text), c.rows) << c.text;
}

TEST(Normalise, RawTextsOfBothToolsMeetInOneForm) {
    struct Case {
        const char* raw;
        ValueKind kind;
        const char* expected;
    } cases[] = {
        {"007", ValueKind::Integer, "7"},
        {"-32768", ValueKind::Integer, "-32768"},
        {"true", ValueKind::Boolean, "1"},
        {"0", ValueKind::Boolean, "0"},
        {"804983.38", ValueKind::Single, "804983.4"},          // mdb-export, 8 digits
        {"804983.375", ValueKind::Single, "804983.4"},         // mdb-reader, exact float
        {"-8.5409818e+09", ValueKind::Single, "-8.540982e+09"},
        {"-8540981760", ValueKind::Single, "-8.540982e+09"},
        {"444.555", ValueKind::Double, "444.555"},
        {"0.10000000000000001", ValueKind::Double, "0.1"},
        {"-0", ValueKind::Double, "0"},
        {"3.5000", ValueKind::Currency, "3.5"},
        {"-0.0000", ValueKind::Currency, "0"},
        {"-922337203685477.5808", ValueKind::Currency, "-922337203685477.5808"},
        {"1.000", ValueKind::Decimal, "1"},
        {"1974-09-21 00:00:00", ValueKind::DateTime, "1974-09-21 00:00:00"},
        {"1974-09-21T13:14:15.000Z", ValueKind::DateTime, "1974-09-21 13:14:15"},
        {"1974-09-21T13:14:15.600Z", ValueKind::DateTime, "1974-09-21 13:14:16"},
        {"1999-12-31T23:59:59.700Z", ValueKind::DateTime, "2000-01-01 00:00:00"},
        {"0AFF", ValueKind::Binary, "0aff"},
        {"7B38453339323736412D424341382D344143342D383931453439393131443834333844447D", ValueKind::Guid,
         "{8E39276A-BCA8-4AC4-891E-49911D8438DD}"},
        {"{8e39276a-bca8-4ac4-891e-49911d8438dd}", ValueKind::Guid, "{8E39276A-BCA8-4AC4-891E-49911D8438DD}"},
        {"not a number", ValueKind::Double, "not a number"},
        {" keep spaces ", ValueKind::Text, " keep spaces "},
        {"a\xEF\xBF\xBD" "b", ValueKind::Text, "a?b"},
        {"a\xC2\x81" "b\xC2\x9D", ValueKind::Text, "a?b?"},
        {"\xC2\xA3", ValueKind::Text, "\xC2\xA3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jmtest::NormaliseText(S(c.raw), c.kind), S(c.expected)) << c.raw << " as " << jmtest::KindName(c.kind);
    EXPECT_EQ(jmtest::NormaliseText(std::string("DROP x;\0", 8), ValueKind::Text), S("DROP x;"));
    EXPECT_EQ(jmtest::NormaliseText(N, ValueKind::Integer), N);
}

TEST(Normalise, EngineValuesMeetTheToolsForm) {
    struct Case {
        jm::Variant value;
        ValueKind kind;
        Cell expected;
    } cases[] = {
        {jm::Variant::FromInt16(-32768), ValueKind::Integer, S("-32768")},
        {jm::Variant::FromByte(255), ValueKind::Integer, S("255")},
        {jm::Variant::FromBool(true), ValueKind::Boolean, S("1")},
        {jm::Variant::FromCurrency(-12345), ValueKind::Currency, S("-1.2345")},
        {jm::Variant::FromCurrency(35000), ValueKind::Currency, S("3.5")},
        {jm::Variant::FromSingle(804983.375f), ValueKind::Single, S("804983.4")},
        {jm::Variant::FromDouble(0.1), ValueKind::Double, S("0.1")},
        {jm::Variant::FromDate(0.5), ValueKind::DateTime, S("1899-12-30 12:00:00")},
        {jm::Variant::FromDate(-1.25), ValueKind::DateTime, S("1899-12-29 06:00:00")},
        {jm::Variant::FromDate(27293.0), ValueKind::DateTime, S("1974-09-21 00:00:00")},
        {jm::Variant::FromDate(36525.0 + 0.99999999), ValueKind::DateTime, S("2000-01-01 00:00:00")},
        {jm::Variant::FromBytes({0x0A, 0xFF}), ValueKind::Binary, S("0aff")},
        {jm::Variant::FromText(u"{8e39276a-bca8-4ac4-891e-49911d8438dd}"), ValueKind::Guid,
         S("{8E39276A-BCA8-4AC4-891E-49911D8438DD}")},
        {jm::Variant::FromText(u"\u00e9\U0001F600"), ValueKind::Text, S("\xC3\xA9\xF0\x9F\x98\x80")},
        {jm::Variant::Null(), ValueKind::Text, N},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jmtest::NormaliseVariant(c.value, c.kind), c.expected) << jmtest::KindName(c.kind);
}

TEST(Normalise, OptionsForWhatMdbExportCannotShow) {
    jmtest::TextTable t{"t",
                        {"a", "b", "n", "d1", "d2", "d3"},
                        {ValueKind::Text, ValueKind::Binary, ValueKind::Integer, ValueKind::DateTime,
                         ValueKind::DateTime, ValueKind::DateTime},
                        {{S(""), S(""), S("0"), S("1899-12-29T23:00:00.000Z"), S("1900-01-00 00:00:00"),
                          S("1899-12-30 00:00:00")}}};
    const Cell masked = S("<before 1899-12-30>");
    EXPECT_EQ(jmtest::Normalised(t).rows[0], (Row{N, N, S("0"), masked, masked, S("1899-12-30 00:00:00")}));
    EXPECT_EQ(jmtest::Normalised(t, {.emptyAsNull = false, .maskNegativeDates = false}).rows[0],
              (Row{S(""), S(""), S("0"), S("1899-12-29 23:00:00"), S("1900-01-00 00:00:00"),
                   S("1899-12-30 00:00:00")}));
    auto ours = jmtest::TableFromValues("t", {"a"}, {ValueKind::Text}, {{jm::Variant::FromText(u"")}});
    EXPECT_EQ(ours.rows[0], (Row{N}));
}

TEST(DiffRows, MultisetsWithColumnsMatchedByName) {
    jmtest::TextTable a{"t", {"x", "y"}, {}, {{S("1"), S("a")}, {S("2"), N}, {S("2"), N}}};
    jmtest::TextTable b{"t", {"Y", "X"}, {}, {{N, S("2")}, {S("a"), S("1")}, {N, S("2")}}};
    EXPECT_EQ(jmtest::DiffRows(a, b), "");

    jmtest::TextTable fewer = b;
    fewer.rows.pop_back();
    std::string diff = jmtest::DiffRows(a, fewer);
    EXPECT_NE(diff.find("1 expected rows not found"), std::string::npos) << diff;
    EXPECT_NE(diff.find("2 | <null>"), std::string::npos) << diff;

    jmtest::TextTable other = b;
    other.columns[0] = "z";
    EXPECT_NE(jmtest::DiffRows(a, other).find("column 'y' missing"), std::string::npos);
}

// The one-call check finds a changed value, a missing row and an unknown
// table.
TEST(IndependentReaders, OneCallCheckSeesDifferences) {
    auto dir = jmtest::CorpusDir();
    if (!dir) GTEST_SKIP() << "no corpus";
    if (!jmtest::HaveMdbTools() || !jmtest::HaveMdbReader()) GTEST_SKIP() << "mdbtools or mdb-reader missing";
    const auto file = *dir / "jet4/testV2000.mdb";
    jm::DatabaseReader db(jm::FromUtf8(file.string()));
    jm::RowSet rows = db.ReadTable(u"Table1");
    std::vector<std::string> columns;
    for (const auto& c : rows.columns) columns.push_back(jm::ToUtf8(c));
    ASSERT_GE(rows.rows.size(), 2u);
    EXPECT_EQ(jmtest::DiffWithIndependentReaders(file, "Table1", columns, rows.types, rows.rows), "");

    auto changed = rows.rows;
    changed[0][0] = jm::Variant::FromText(u"changed");
    std::string diff = jmtest::DiffWithIndependentReaders(file, "Table1", columns, rows.types, changed);
    EXPECT_NE(diff.find("mdb-export:"), std::string::npos) << diff;
    EXPECT_NE(diff.find("mdb-reader:"), std::string::npos) << diff;

    auto fewer = rows.rows;
    fewer.pop_back();
    EXPECT_NE(jmtest::DiffWithIndependentReaders(file, "Table1", columns, rows.types, fewer), "");

    EXPECT_NE(jmtest::DiffWithIndependentReaders(file, "NoSuchTable", columns, rows.types, rows.rows), "");
}

// mdb-export and mdb-reader read every user table of every corpus file to the
// same rows. Disagreements are reported per table.
TEST(IndependentReaders, MdbToolsAndMdbReaderAgreeOnTheCorpus) {
    auto files = jmtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!jmtest::HaveMdbTools() || !jmtest::HaveMdbReader()) GTEST_SKIP() << "mdbtools or mdb-reader missing";
    std::size_t tables = 0, rows = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        auto names = jmtest::MdbToolsTableNames(file);
        ASSERT_TRUE(names) << "mdb-tables failed";
        auto js = jmtest::MdbReaderRead(file);
        ASSERT_TRUE(js) << "mdb-reader failed";
        std::vector<std::string> jsNames;
        for (const auto& t : js->tables) jsNames.push_back(t.name);
        EXPECT_EQ(*names, jsNames);
        for (const auto& theirs : js->tables) {
            auto exported = jmtest::MdbToolsExport(file, theirs.name);
            ASSERT_TRUE(exported) << theirs.name;
            // The kinds parsed from mdb-schema match mdb-reader's.
            ASSERT_EQ(exported->kinds.size(), theirs.kinds.size()) << theirs.name;
            for (std::size_t i = 0; i < theirs.kinds.size(); ++i)
                EXPECT_STREQ(jmtest::KindName(exported->kinds[i]), jmtest::KindName(theirs.kinds[i]))
                    << theirs.name << "." << theirs.columns[i];
            jmtest::AdoptKinds(*exported, theirs);
            if (!jmtest::ReaderMisreadsTable(file, theirs.name, jmtest::Reader::MdbReader) &&
                !jmtest::ReaderMisreadsTable(file, theirs.name, jmtest::Reader::MdbTools)) {
                EXPECT_EQ(jmtest::DiffRows(jmtest::Normalised(theirs), jmtest::Normalised(*exported)), "");
            }
            ++tables;
            rows += theirs.rows.size();
        }
    }
    std::printf("compared %zu tables, %zu rows\n", tables, rows);
}

}  // namespace
