// Every corpus database with saved queries (query test files of every kind,
// forms' record sources, crosstabs, action and parameter queries): the phase
// run as the driver runs it gives an output with the same query names,
// readable by mdbtools, whose MSysQueries rows are the original's and whose
// stored rows rebuild the same texts again. JM_SHOW_QUERIES=1 prints each
// rebuilt text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>

#include "engine/core/EngineAbi.h"
#include "engine/core/FileEx.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/query/QueryRecovery.h"
#include "engine/repair/TableAssembly.h"
#include "tests/output/OutputTestSupport.h"
#include "tests/query/queries/QueryCopy.h"
#include "tests/query/queries/QueryRowSets.h"
#include "tests/support/TestSupport.h"

using namespace jmtest;
using jm::FromUtf8;
using jm::ToUtf8;
namespace fs = std::filesystem;

namespace {

std::set<std::string> MdbToolsQueryNames(const fs::path& file) {
    std::set<std::string> names;
    std::istringstream lines(RunCommand("mdb-queries -1 " + ShellQuote(file.string())).out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) names.insert(line);
    return names;
}

std::vector<fs::path> FilesWithQueries() {
    std::vector<fs::path> files;
    for (const auto& file : CorpusFiles())
        if (!MdbToolsQueryNames(file).empty()) files.push_back(file);
    return files;
}

// The original's rows as the database layer writes the same statement. Three
// things the SQL text does not carry, so an equivalent row is written:
// - the Flag of the Attribute 0 row (1 for a query made through ADO, null in
//   old files) is 0, as for every query made through DAO;
// - a query without a type row (old forms' record sources) counts as a
//   select query, and gets the type row that says so;
// - a select, make-table, update or delete query without an options row
//   gets the empty one (Flag 0) Access writes for them.
// A Jet 3 original has no LvExtra column: then the sizes of our parameter
// rows are left out of the comparison.
QueryRowSet AsWrittenAgain(const QueryRowSet& original) {
    QueryRowSet rows;
    std::string type = "1";
    bool hasType = false, hasOptions = false;
    for (const auto& row : original) {
        if (row.rfind("1|", 0) == 0) {
            hasType = true;
            type = row.substr(2, row.find('|', 2) - 2);
        }
        if (row.rfind("3|", 0) == 0) hasOptions = true;
        rows.insert(row.rfind("0|", 0) == 0 ? "0|0|||" : row);
    }
    if (!hasType) rows.insert("1|1|||");
    if (!hasOptions && (type == "1" || type == "2" || type == "4" || type == "5")) rows.insert("3|0|||");
    return rows;
}

QueryRowSet WithoutParameterSizes(const QueryRowSet& rows) {
    QueryRowSet trimmed;
    for (const auto& row : rows) trimmed.insert(row.rfind("2|", 0) == 0 ? row.substr(0, row.rfind('|')) : row);
    return trimmed;
}

struct PhaseResult {
    std::int32_t count = 0;
    std::vector<std::pair<std::u16string, std::u16string>> reported;  // name, text
    std::vector<std::u16string> errors;
};

// The driver's steps up to the query phase, into a new output database.
PhaseResult RunPhase(const fs::path& source, const fs::path& output) {
    RecordingRepairer repairer;
    repairer.m_nDbVersion = jm::dbVersion40;
    jm::CFileEx file;
    file.Open(FromUtf8(source.string()));
    jm::CMDBJ3File jet3(&repairer, &file);
    jm::CMDBJ4File jet4(&repairer, &file);
    jet3.ScanPages(0);
    jet4.ScanPages(33);
    jm::CMDBFile& reader = *jm::SelectReader(&jet3, &jet4);
    jm::CPageManager& pages = reader.Pages();
    pages.ExcludePageGroup(reader.PageOffset(0));
    pages.MarkTableDefDone(reader.PageOffset(1));
    pages.ExcludePageGroup(reader.PageOffset(1));
    pages.ExcludePageGroup(reader.PageOffset(0x4C41564C));

    jm::CSysObjArray objects;
    jm::CMSysTableMap tables;
    jm::CDaoDatabase database;
    database.Create(FromUtf8(output.string()), jm::dbLangGeneral, repairer.m_nDbVersion);
    jm::RecoverCatalogue(reader, objects);
    jm::RecoverCatalogueTables(reader, objects, tables, &database);
    const std::size_t before = repairer.messages.size();
    PhaseResult result;
    result.count = jm::RecoverQueries(repairer, tables, objects, &database);
    database.Close();
    for (const auto& [name, copy] : tables) fs::remove(fs::path(ToUtf8(copy.m_path)));

    // The query report: its captions, then name and text cells in pairs.
    std::vector<std::u16string> cells;
    bool inReport = false;
    for (std::size_t i = before; i < repairer.messages.size(); ++i) {
        const auto& m = repairer.messages[i];
        if (m.code == jm::kMsgReportTable) inReport = m.text == u"ZembrixAccessRepairMSysQueries";
        else if (m.code == jm::kMsgReportCell && inReport) cells.push_back(m.text);
        else if (m.code == jm::kMsgErrorText) result.errors.push_back(m.text);
    }
    for (std::size_t i = 3; i + 1 < cells.size(); i += 2) result.reported.emplace_back(cells[i], cells[i + 1]);
    return result;
}

TEST(QueryCorpus, OutputHoldsEverySavedQueryOfTheOriginal) {
    const auto files = FilesWithQueries();
    if (files.empty() || !HaveMdbTools()) GTEST_SKIP() << "corpus or mdbtools missing";
    const bool show = std::getenv("JM_SHOW_QUERIES") != nullptr;
    PrivateTempFolder temporary;
    for (const auto& source : files) {
        SCOPED_TRACE(source.filename().string());
        TempDir dir;
        const fs::path output = dir / "out.mdb";
        const PhaseResult result = RunPhase(source, output);
        EXPECT_EQ(result.errors, std::vector<std::u16string>{});

        const std::set<std::string> original = MdbToolsQueryNames(source);
        ASSERT_FALSE(original.empty());
        std::set<std::string> reported;
        for (const auto& [name, text] : result.reported) reported.insert(ToUtf8(name));
        EXPECT_EQ(reported, original);
        EXPECT_EQ(static_cast<std::size_t>(result.count), result.reported.size());
        EXPECT_EQ(MdbToolsQueryNames(output), original);

        // mdbtools reads each stored query back.
        for (const auto& name : original) {
            const auto printed = RunCommand("mdb-queries " + ShellQuote(output.string()) + " " + ShellQuote(name));
            EXPECT_EQ(printed.exitCode, 0) << name;
            EXPECT_FALSE(printed.out.empty()) << name;
            if (show) std::cout << source.filename().string() << "\t" << name << "\tmdb-queries: " << printed.out;
        }

        // The rows the layer stored rebuild the same texts.
        auto again = StoredQueryTexts(output);
        ASSERT_TRUE(again);
        for (const auto& [name, text] : result.reported) {
            EXPECT_EQ(ToUtf8((*again)[name]), ToUtf8(text)) << ToUtf8(name);
            if (show) std::cout << source.filename().string() << "\t" << ToUtf8(name) << "\t" << ToUtf8(text) << "\n";
        }

        // Each query's rows, read back by mdbtools, are the original's.
        const auto before = MdbToolsQueryRows(source);
        const auto after = MdbToolsQueryRows(output);
        ASSERT_TRUE(before && after);
        const bool jet3 = ReadFileBytes(source).at(0x14) == 0;
        std::size_t exact = 0;
        for (const auto& [name, rows] : *before) {
            const auto mine = after->find(name);
            ASSERT_NE(mine, after->end()) << name;
            const QueryRowSet written = jet3 ? WithoutParameterSizes(mine->second) : mine->second;
            if (written == rows) ++exact;
            EXPECT_EQ(written, AsWrittenAgain(rows)) << name;
        }
        std::cout << source.filename().string() << ": " << exact << " of " << before->size()
                  << " queries stored with exactly the original's rows, the rest with equivalent ones\n";
    }
}


}  // namespace
