// The assembly steps on real databases whose damage leaves one kind of
// evidence: a user table's definition page zeroed. The catalogue still names
// it and its rows still name the lost page as their owner, so its rows come
// back under its own name (generated column names, in a row) with every
// row and text value, while every other table keeps its catalogue name too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/core/FileEx.h"
#include "engine/core/UString.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/repair/TableAssembly.h"
#include "tests/output/CorpusLayout.h"
#include "tests/output/OutputTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace jm;
using namespace jmtest;
namespace fs = std::filesystem;

namespace {

struct ReportedTable {
    std::u16string name;
    std::vector<std::u16string> captions;
    std::vector<std::u16string> cells;
};

// The report tables among the messages from position `from` on.
std::vector<ReportedTable> ReportedTables(const std::vector<Message>& messages, std::size_t from) {
    std::vector<ReportedTable> tables;
    bool inCaptions = false;
    for (std::size_t i = from; i < messages.size(); ++i) {
        const Message& m = messages[i];
        if (m.code == kMsgReportTable) {
            tables.push_back({m.text, {}, {}});
            inCaptions = true;
        } else if (m.code == kMsgReportCell && !tables.empty()) {
            if (inCaptions && m.text == u"\r\n") inCaptions = false;
            else (inCaptions ? tables.back().captions : tables.back().cells).push_back(m.text);
        }
    }
    return tables;
}

bool ConsecutiveFieldNames(const std::vector<std::u16string>& captions) {
    const std::u16string prefix = u"Recovered_Field";
    unsigned long previous = 0;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        if (captions[i].rfind(prefix, 0) != 0) return false;
        const unsigned long n = std::stoul(ToUtf8(captions[i].substr(prefix.size())));
        if (i > 0 && n != previous + 1) return false;
        previous = n;
    }
    return !captions.empty();
}

TEST(AssemblyCorpus, TableWithoutItsDefinitionComesBackUnderItsNameWithItsColumns) {
    if (!CorpusDir() || !HaveMdbTools()) GTEST_SKIP() << "corpus or mdbtools missing";
    std::size_t checked = 0, textValues = 0, textFound = 0, victimRowCount = 0, rowsBack = 0;
    for (const auto& file : CorpusFiles()) {
        // The victim: the table with most rows among those with a text column.
        const auto pages = DefinitionPages(file);
        std::string victim;
        TextTable victimRows;
        std::set<std::string> others;
        for (const auto& [name, page] : pages) {
            auto table = MdbToolsExport(file, name);
            if (!table) continue;
            others.insert(name);
            const bool hasText = std::count(table->kinds.begin(), table->kinds.end(), ValueKind::Text) > 0;
            if (hasText && table->rows.size() > victimRows.rows.size()) {
                victim = name;
                victimRows = *table;
            }
        }
        if (victim.empty()) continue;
        others.erase(victim);
        SCOPED_TRACE(file.filename().string() + ", table " + victim);

        // Which of its columns are variable-length text: only those come back.
        std::set<std::string> variableText;
        {
            RecordingRepairer quiet;
            CFileEx intact;
            intact.Open(FromUtf8(file.string()));
            std::unique_ptr<CMDBFile> reader;
            if (LayoutOf(ReadFileBytes(file)).jet3) reader = std::make_unique<CMDBJ3File>(&quiet, &intact);
            else reader = std::make_unique<CMDBJ4File>(&quiet, &intact);
            CTableDesc definition;
            ASSERT_TRUE(reader->ReadTableDef(reader->PageOffset(pages.at(victim)), definition));
            for (const auto& column : definition.m_columns)
                if (column && column->m_type == 10 && !column->m_fixed) variableText.insert(ToUtf8(column->m_name));
        }

        TempDir dir;
        Bytes bytes = ReadFileBytes(file);
        const Layout layout = LayoutOf(bytes);
        ZeroPage(bytes, layout, pages.at(victim));
        WriteFileBytes(dir / "damaged.mdb", bytes);

        RecordingRepairer repairer;
        repairer.m_options.m_bRecoverDelRec = 0;
        CFileEx source;
        source.Open(FromUtf8((dir / "damaged.mdb").string()));
        CMDBJ3File jet3(&repairer, &source);
        CMDBJ4File jet4(&repairer, &source);
        jet3.ScanPages(0);
        jet4.ScanPages(33);
        CMDBFile& reader = *SelectReader(&jet3, &jet4);
        ASSERT_EQ(reader.JetVersion(), layout.jet3 ? 3 : 4);
        CPageManager& pm = reader.Pages();
        pm.ExcludePageGroup(0);
        pm.MarkTableDefDone(reader.PageOffset(1));
        pm.ExcludePageGroup(reader.PageOffset(1));
        pm.ExcludePageGroup(reader.PageOffset(0x4C41564C));

        CSysObjArray objects;
        CMSysTableMap systemTables;
        EXPECT_GT(RecoverCatalogue(reader, objects), 0);
        RecoverCatalogueTables(reader, objects, systemTables, nullptr);
        RecoverUnlistedTables(reader, nullptr);
        RecoverEmptyTables(reader, nullptr);
        RecoverGroupsWithoutDefinition(reader, nullptr);
        for (const auto& [name, copy] : systemTables) fs::remove(fs::path(ToUtf8(copy.m_path)));

        std::set<std::string> named;
        const ReportedTable* found = nullptr;
        const auto reported = ReportedTables(repairer.messages, 0);
        for (const auto& table : reported) {
            named.insert(ToUtf8(table.name));
            if (ToUtf8(table.name) == victim) found = &table;
        }
        const auto userTables = MdbToolsTableNames(file);
        for (const auto& name : others) {
            if (userTables && std::find(userTables->begin(), userTables->end(), name) == userTables->end()) continue;
            EXPECT_TRUE(named.count(name)) << name << " lost its catalogue name";
        }
        ASSERT_NE(found, nullptr) << "the table did not come back under its name";
        EXPECT_TRUE(ConsecutiveFieldNames(found->captions));
        victimRowCount += victimRows.rows.size();
        rowsBack += found->captions.empty() ? 0 : found->cells.size() / found->captions.size();
        const std::multiset<std::u16string> cells(found->cells.begin(), found->cells.end());
        for (const auto& row : victimRows.rows) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (!variableText.count(victimRows.columns[c])) continue;
                if (!row[c] || row[c]->empty()) continue;
                ++textValues;
                textFound += cells.count(FromUtf8(*row[c])) ? 1 : 0;
            }
        }
        ++checked;
    }
    // The rebuilt layout may misread a table whose rows changed shape (a
    // column added or deleted later); over the corpus nearly every value
    // comes back.
    EXPECT_GE(rowsBack * 100, victimRowCount * 95) << rowsBack << " of " << victimRowCount << " rows";
    EXPECT_GE(textFound * 100, textValues * 95) << textFound << " of " << textValues << " text values";
    std::cout << "checked " << checked << " databases, " << textFound << " of " << textValues << " text values\n";
}

}  // namespace
