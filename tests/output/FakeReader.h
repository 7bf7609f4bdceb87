// A reader stand-in for the assembly steps: definitions and page groups are
// declared directly instead of being scanned, rows are given as values per
// column number, and "which group fits which definition" is a declared set.
// Its row slot behaves as the reader's does: ReadRows excludes the group it
// read.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/EngineTexts.h"
#include "engine/core/UString.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/jet/ObjectNames.h"
#include "engine/output/TableRecovery.h"
#include "tests/output/OutputTestSupport.h"

namespace jmtest {

// Built on the Jet 4 reader for its page geometry (4096-byte pages); every
// slot the assembly steps use is replaced.
class FakeReader : public jm::CMDBJ4File {
public:
    explicit FakeReader(jm::CRepairer* repairer, jm::CFileEx* file = nullptr) : jm::CMDBJ4File(repairer, file) {}

    // --- declaring what the "scan" found (definitions in ascending order) ---
    void AddDefinition(std::uint32_t page, jm::CTableDesc table, bool listed = true) {
        m_defs[PageOffset(page)] = std::move(table);
        if (listed) Pages().AddPage(std::make_unique<jm::CPage>(PageOffset(page)), jm::CPageManager::kTableDefPage);
    }
    jm::CDataPageArray* AddGroup(std::uint32_t ownerPage, std::vector<SourceRow> rows) {
        const std::uint64_t owner = PageOffset(ownerPage);
        Pages().AddPage(std::make_unique<jm::CPage>(PageOffset(1000 + ownerPage)), jm::CPageManager::kDataPage, owner);
        jm::CDataPageArray* group = Pages().FindPageGroup(owner);
        m_rows[group] = std::move(rows);
        return group;
    }
    void Fits(std::uint32_t definitionPage, jm::CDataPageArray* group) { m_fits.insert({PageOffset(definitionPage), group}); }
    bool IsDone(std::uint32_t page) const { return Pages().IsTableDefDone(const_cast<FakeReader*>(this)->PageOffset(page)) != 0; }

    std::vector<std::pair<std::uint64_t, jm::CDataPageArray*>> fitQueries;

    // --- slots ---
    bool ReadTableDef(std::uint64_t offset, jm::CTableDesc& table) override {
        auto found = m_defs.find(offset);
        if (found == m_defs.end()) return false;
        table = found->second;
        return true;
    }
    std::int32_t ReadRows(jm::CTableDesc& table, jm::CDataPageArray* group, jm::CRowSink* sink) override {
        std::int32_t count = 0;
        if (group && !group->m_excluded) {
            count = FeedRows(*m_pRun, table, m_rows[group], sink);
            group->m_excluded = 1;
        }
        m_pRun->SendLogLine(jm::FormatText(jm::LoadEngineText(jm::kTextAddRecords),
                                                {static_cast<unsigned long long>(count)}));
        return count;
    }
    bool PagesFitTableDef(std::uint64_t offset, jm::CDataPageArray* group) override {
        fitQueries.push_back({offset, group});
        return m_defs.count(offset) && m_fits.count({offset, group});
    }
    bool BuildTableDefFromRows(jm::CDataPageArray* group, jm::CTableDesc& table) override {
        std::size_t most = 0;
        for (const auto& row : m_rows[group]) most = std::max(most, row.size());
        table = jm::CTableDesc();
        for (std::size_t i = 0; i < most; ++i) {
            auto column = std::make_unique<jm::CFieldDesc>();
            column->m_type = 10;
            column->m_length = 255;
            column->m_fixed = 0;
            column->m_columnNumber = static_cast<std::uint16_t>(i);
            column->m_varIndex = static_cast<std::uint16_t>(i);
            column->m_name = u"F" + jm::FromUtf8(std::to_string(i));
            table.m_columns.push_back(std::move(column));
        }
        return most > 0;
    }

private:
    std::map<std::uint64_t, jm::CTableDesc> m_defs;
    std::map<jm::CDataPageArray*, std::vector<SourceRow>> m_rows;
    std::set<std::pair<std::uint64_t, jm::CDataPageArray*>> m_fits;
};

// The number the next generated table name will carry (it uses one up).
inline unsigned long NextTableNumber() {
    const std::u16string name = jm::NextGeneratedName(jm::kTextRecoveredTable);
    return std::stoul(jm::ToUtf8(name.substr(name.find_first_of(u"0123456789")))) + 1;
}
inline std::u16string TableName(unsigned long n) {
    return jm::FormatText(jm::LoadEngineText(jm::kTextRecoveredTable), {static_cast<unsigned long long>(n)});
}

}  // namespace jmtest
