// Real databases with relationships: the table phase as the driver runs it,
// then RecoverRelations, must give the output every relationship of the
// original between the tables the output holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/FileEx.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/output/RelationRecovery.h"
#include "engine/repair/TableAssembly.h"
#include "tests/output/OutputTestSupport.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

using namespace jm;
using namespace jmtest;
namespace fs = std::filesystem;

namespace {

// The compared columns of MSysRelationships, one text per row.
std::multiset<std::string> RelationRows(const TextTable& table, const std::set<std::string>* tablesPresent) {
    const char* const kColumns[] = {"szRelationship", "szObject", "szColumn", "szReferencedObject",
                                    "szReferencedColumn", "grbit"};
    std::vector<std::size_t> at;
    for (const char* column : kColumns) {
        const auto found = std::find(table.columns.begin(), table.columns.end(), column);
        if (found == table.columns.end()) ADD_FAILURE() << "no column " << column;
        at.push_back(found == table.columns.end() ? 0 : static_cast<std::size_t>(found - table.columns.begin()));
    }
    std::multiset<std::string> rows;
    for (const Row& row : table.rows) {
        const std::string object = row[at[1]].value_or(""), referenced = row[at[3]].value_or("");
        if (tablesPresent && (!tablesPresent->count(object) || !tablesPresent->count(referenced))) continue;
        std::string line;
        for (std::size_t i = 0; i < at.size(); ++i) line += (i ? " | " : "") + row[at[i]].value_or("<null>");
        rows.insert(line);
    }
    return rows;
}

TEST(RelationCorpusTest, OutputHoldsTheOriginalsRelationships) {
    if (!CorpusDir() || !HaveMdbTools()) GTEST_SKIP() << "corpus or mdbtools missing";
    int filesWithRelations = 0;
    for (const fs::path& file : CorpusFiles()) {
        std::size_t relationMessages = 0;  // where the relationship phase's messages begin
        const auto original = MdbToolsExport(file, "MSysRelationships");
        if (!original || original->rows.empty()) continue;
        ++filesWithRelations;
        SCOPED_TRACE(file.filename().string());

        TempDir dir;
        const fs::path out = dir / "out.mdb";
        RecordingRepairer repairer;
        std::int32_t created = 0;
        {
            CFileEx source;
            source.Open(FromUtf8(file.string()));
            CMDBJ3File jet3(&repairer, &source);
            CMDBJ4File jet4(&repairer, &source);
            jet3.ScanPages(0);
            jet4.ScanPages(33);
            CMDBFile& reader = *SelectReader(&jet3, &jet4);
            CPageManager& pages = reader.Pages();
            pages.ExcludePageGroup(reader.PageOffset(0));
            pages.MarkTableDefDone(reader.PageOffset(1));
            pages.ExcludePageGroup(reader.PageOffset(1));
            pages.ExcludePageGroup(reader.PageOffset(0x4C41564C));

            CDaoDatabase output;
            output.Create(FromUtf8(out.string()), dbLangGeneral, reader.JetVersion() == 3 ? dbVersion30 : dbVersion40);
            CSysObjArray objects;
            CMSysTableMap systemTables;
            ASSERT_GT(RecoverCatalogue(reader, objects), 0);
            RecoverCatalogueTables(reader, objects, systemTables, &output);
            ASSERT_TRUE(systemTables.count(u"MSysRelationships"));
            relationMessages = repairer.messages.size();
            created = RecoverRelations(repairer, systemTables, &output);
            for (const auto& [name, copy] : systemTables) fs::remove(fs::path(ToUtf8(copy.m_path)));
            output.Close();
        }

        const auto names = MdbToolsTableNames(out);
        ASSERT_TRUE(names);
        const std::set<std::string> present(names->begin(), names->end());
        const auto expected = RelationRows(*original, &present);
        for (const std::string& line : RelationRows(*original, nullptr)) {
            if (expected.count(line)) continue;
            // Only relationships of system tables, which are never recovered, may drop out.
            EXPECT_NE(line.find("| MSys"), std::string::npos) << "lost: " << line;
        }
        const auto repaired = MdbToolsExport(out, "MSysRelationships");
        ASSERT_TRUE(repaired);
        EXPECT_EQ(RelationRows(*repaired, nullptr), expected);
        std::set<std::string> distinct;
        for (const std::string& line : expected) distinct.insert(line.substr(0, line.find(" | ")));
        EXPECT_EQ(created, static_cast<std::int32_t>(distinct.size()));
        std::size_t cells = 0;
        for (std::size_t i = relationMessages; i < repairer.messages.size(); ++i)
            cells += repairer.messages[i].code == kMsgReportCell ? 1 : 0;
        EXPECT_EQ(cells, 6 + 5 * expected.size());
        std::cout << "[ relations ] " << file.parent_path().filename().string() << "/" << file.filename().string()
                  << ": original " << original->rows.size() << " rows, user-table relationships "
                  << distinct.size() << ", created " << created << "\n";
    }
    if (filesWithRelations == 0) GTEST_SKIP() << "no corpus file has relationships";
}

}  // namespace
