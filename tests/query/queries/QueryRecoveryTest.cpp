// The query phase: names through the catalogue, the report table and log
// lines, error 5 for a query the output refuses, and what stops the phase.
#include <gtest/gtest.h>

#include <regex>

#include "engine/core/EngineAbi.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/query/QueryRecovery.h"
#include "tests/output/OutputTestSupport.h"
#include "tests/query/queries/QueryCopy.h"
#include "tests/support/TestSupport.h"

using namespace jmtest;
using jm::FromUtf8;
using jm::ToUtf8;

namespace {

jm::CSysObjArray Objects(std::initializer_list<std::pair<std::int64_t, std::u16string>> list) {
    jm::CSysObjArray objects;
    for (const auto& [id, name] : list) {
        auto object = std::make_unique<jm::CSysObject>();
        object->m_id = id;
        object->m_name = name;
        object->m_type = 5;
        objects.push_back(std::move(object));
    }
    return objects;
}

// One select query over T: its Attribute 0, 1 and source rows.
void AddSelect(std::vector<QueryRow>& rows, std::int32_t id) {
    rows.push_back({id, 0, {}, {}, {}, 0});
    rows.push_back({id, 1, {}, {}, {}, 1});
    rows.push_back({id, 5, u"T", {}, {}, std::nullopt});
}

struct Phase {
    TempDir dir;
    jm::CMSysTableMap tables;
    std::filesystem::path output = dir / "out.mdb";

    explicit Phase(const std::vector<QueryRow>& rows) {
        WriteQueryCopy(dir / "copy.mdb", rows);
        tables[u"MSysQueries"] = {FromUtf8((dir / "copy.mdb").string()), kCopyTable};
    }
    std::int32_t Run(RecordingRepairer& repairer, const jm::CSysObjArray& objects) {
        jm::CDaoDatabase database;
        database.Create(FromUtf8(output.string()), jm::dbLangGeneral, jm::dbVersion40);
        const std::int32_t count = jm::RecoverQueries(repairer, tables, objects, &database);
        database.Close();
        return count;
    }
};

TEST(QueryPhase, ReportsEveryQueryUnderItsCatalogueNameOrAGeneratedOne) {
    std::vector<QueryRow> rows;
    for (std::int32_t id : {-10, -11, -12, -13, -14}) AddSelect(rows, id);
    // A query whose type no builder has gets an empty text, which the output
    // database does not store: error 5, and the phase goes on.
    rows.push_back({-15, 0, {}, {}, {}, 0});
    rows.push_back({-15, 1, {}, {}, {}, 0});
    Phase phase(rows);
    const auto objects = Objects({{-10, u"Plain"},
                                  {-11, u"Has.FullStop"},
                                  {-13, std::u16string(65, u'q')},
                                  {-14, u"  Leading Spaces"},
                                  {-15, u"Typeless"},
                                  {0xFFFFFFF6LL, u"Not sign-extended"}});
    RecordingRepairer repairer;
    const std::int32_t count = phase.Run(repairer, objects);

    const auto log = repairer.Texts(jm::kMsgLogLine);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), u"-");
    const auto& m = repairer.messages;
    ASSERT_GE(m.size(), 5u);
    EXPECT_EQ(m[1], (Message{jm::kMsgReportTable, u"ZembrixAccessRepairMSysQueries"}));
    EXPECT_EQ(m[2], (Message{jm::kMsgReportCell, u"Query Name"}));
    EXPECT_EQ(m[3], (Message{jm::kMsgReportCell, u"Query String"}));
    EXPECT_EQ(m[4], (Message{jm::kMsgReportCell, u"\r\n"}));

    // Per created query: name cell, text cell, log line; then the error.
    std::vector<std::u16string> names;
    std::size_t i = 5;
    for (; i + 2 < m.size(); i += 3) {
        ASSERT_EQ(m[i].code, jm::kMsgReportCell) << i;
        ASSERT_EQ(m[i + 1].code, jm::kMsgReportCell) << i;
        ASSERT_EQ(m[i + 2].code, jm::kMsgLogLine) << i;
        EXPECT_EQ(m[i + 2].text, u"Recover query '" + m[i].text + u"'.");
        EXPECT_EQ(m[i + 1].text, u"SELECT * FROM T");
        names.push_back(m[i].text);
    }
    ASSERT_EQ(i + 1, m.size());
    EXPECT_EQ(m[i].code, jm::kMsgErrorText);
    EXPECT_EQ(ToUtf8(m[i].text).rfind("Error 5: Fail to recover query 'Typeless'. ", 0), 0u) << ToUtf8(m[i].text);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(static_cast<std::size_t>(count), names.size());
    EXPECT_EQ(names[0], u"Plain");
    EXPECT_EQ(names[4], u"Leading Spaces");  // white space in front is dropped, the rest stays
    // The full stop, the missing object and the overlong name take
    // consecutive generated names.
    const std::wregex generated(L"Recovered_Query([0-9]+)");
    std::vector<unsigned long> numbers;
    for (std::size_t k : {1u, 2u, 3u}) {
        const std::string name = ToUtf8(names[k]);
        std::wsmatch match;
        const std::wstring wide(name.begin(), name.end());
        ASSERT_TRUE(std::regex_match(wide, match, generated)) << name;
        numbers.push_back(std::stoul(match[1].str()));
    }
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    EXPECT_EQ(numbers[2], numbers[1] + 1);

    // A second run in the same process goes on with the same counter.
    RecordingRepairer second;
    Phase again(rows);
    again.Run(second, Objects({}));
    const auto cells = second.Texts(jm::kMsgReportCell);
    ASSERT_GE(cells.size(), 5u);
    EXPECT_EQ(ToUtf8(cells[3]), "Recovered_Query" + std::to_string(numbers[2] + 1));

    // The output holds them under the reported names.
    if (HaveMdbTools()) {
        const auto listed = RunCommand("mdb-queries -1 " + ShellQuote(phase.output.string()));
        ASSERT_EQ(listed.exitCode, 0);
        for (const auto& name : names) EXPECT_NE(listed.out.find(ToUtf8(name)), std::string::npos) << ToUtf8(name);
    }
}

TEST(QueryPhase, RefusedQueryLogsErrorFiveAndThePhaseGoesOn) {
    std::vector<QueryRow> rows;
    AddSelect(rows, 1);
    AddSelect(rows, 2);
    // An append whose value count does not match its columns cannot be stored.
    rows.push_back({3, 0, {}, {}, {}, 0});
    rows.push_back({3, 1, u"T", {}, {}, 3});
    rows.push_back({3, 6, {}, u"a", {}, -32768});
    AddSelect(rows, 4);
    Phase phase(rows);
    RecordingRepairer repairer;
    // Two queries share one name: the second is refused.
    const auto objects = Objects({{1, u"Same"}, {2, u"Same"}, {3, u"Broken"}, {4, u"After"}});
    EXPECT_EQ(phase.Run(repairer, objects), 2);

    const auto errors = repairer.Texts(jm::kMsgErrorText);
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& [error, name] : {std::pair{errors[0], "Same"}, std::pair{errors[1], "Broken"}}) {
        const std::string text = ToUtf8(error);
        const std::string head = std::string("Error 5: Fail to recover query '") + name + "'. ";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_GT(text.size(), head.size() + 1) << "no description: " << text;
        EXPECT_EQ(text.back(), '.');
    }
    const auto cells = repairer.Texts(jm::kMsgReportCell);
    const std::vector<std::u16string> expected = {u"Query Name", u"Query String", u"\r\n",      u"Same",
                                                  u"SELECT * FROM T", u"After",   u"SELECT * FROM T"};
    EXPECT_EQ(cells, expected);
    EXPECT_EQ(repairer.Texts(jm::kMsgLogLine),
              (std::vector<std::u16string>{u"-", u"Recover query 'Same'.", u"Recover query 'After'."}));
}

// Join rows that contradict each other (damage): with inner joins only the
// tables are listed plainly and the conditions join the WHERE clause, which
// says the same, and the log tells; with an outer join among them no text
// says the same, so the query is error 5 with the reason and the next goes on.
TEST(QueryPhase, ContradictingJoinRowsFallBackOrFailWithTheirReason) {
    std::vector<QueryRow> rows;
    auto add = [&](std::int32_t id, std::vector<QueryRow> own) {
        rows.push_back({id, 0, {}, {}, {}, 0});
        rows.push_back({id, 1, {}, {}, {}, 1});
        for (auto& row : own) {
            row.objectId = id;
            rows.push_back(row);
        }
    };
    add(1, {{0, 5, u"A", {}, {}, {}}, {0, 5, u"B", {}, {}, {}}, {0, 7, u"A", u"B", u"A.k = B.k", 1},
            {0, 7, u"A", u"A", u"A.x = A.y", 1}, {0, 8, {}, {}, u"A.z > 0", {}}});
    add(2, {{0, 5, u"A", {}, {}, {}}, {0, 5, u"B", {}, {}, {}}, {0, 7, u"A", u"B", u"A.k = B.k", 2},
            {0, 7, u"A", u"B", u"A.j = B.j", 1}});
    add(3, {{0, 5, u"A", {}, {}, {}}, {0, 5, u"B", {}, {}, {}}, {0, 7, u"A", u"B", u"A.k = B.k", 7}});
    AddSelect(rows, 4);
    Phase phase(rows);
    RecordingRepairer repairer;
    EXPECT_EQ(phase.Run(repairer, Objects({{1, u"InnerOnly"}, {2, u"WithOuter"}, {3, u"UnknownKind"}, {4, u"After"}})),
              2);

    const auto cells = repairer.Texts(jm::kMsgReportCell);
    const std::vector<std::u16string> expected = {
        u"Query Name", u"Query String", u"\r\n", u"InnerOnly",
        u"SELECT * FROM A, B WHERE (A.k = B.k) AND (A.x = A.y) AND (A.z > 0)", u"After", u"SELECT * FROM T"};
    EXPECT_EQ(cells, expected);
    const auto log = repairer.Texts(jm::kMsgLogLine);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], u"Recover query 'InnerOnly'.");
    EXPECT_NE(ToUtf8(log[2]).find("Query 'InnerOnly' was rebuilt with a change: its join rows contradict"),
              std::string::npos)
        << ToUtf8(log[2]);
    const auto errors = repairer.Texts(jm::kMsgErrorText);
    ASSERT_EQ(errors.size(), 2u);
    const std::pair<std::u16string, const char*> failures[] = {{errors[0], "'WithOuter'. "},
                                                                {errors[1], "'UnknownKind'. "}};
    const char* reasons[] = {"contradict each other and include an outer join", "unknown join kind 7"};
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string text = ToUtf8(failures[k].first);
        EXPECT_EQ(text.rfind(std::string("Error 5: Fail to recover query ") + failures[k].second, 0), 0u) << text;
        EXPECT_NE(text.find(reasons[k]), std::string::npos) << text;
    }
}

TEST(QueryPhase, SendsNothingWithoutQueries) {
    const auto objects = Objects({{1, u"Q"}});
    struct Case {
        const char* what;
        std::vector<QueryRow> rows;
        bool registered;
    };
    const std::vector<Case> cases = {
        {"no copy registered", {}, false},
        {"an empty copy", {}, true},
        {"one query whose rows cannot be read", {{1, 0, {}, {}, {}, 0}, {1, 1, {}, {}, {}, 5}}, true},
    };
    for (const auto& c : cases) {
        Phase phase(c.rows);
        if (!c.registered) phase.tables.clear();
        RecordingRepairer repairer;
        EXPECT_EQ(phase.Run(repairer, objects), 0) << c.what;
        EXPECT_TRUE(repairer.messages.empty()) << c.what;
    }
    // A copy whose database is gone.
    Phase gone({});
    std::filesystem::remove(gone.dir / "copy.mdb");
    RecordingRepairer repairer;
    EXPECT_EQ(gone.Run(repairer, objects), 0);
    EXPECT_TRUE(repairer.messages.empty());
}

}  // namespace
