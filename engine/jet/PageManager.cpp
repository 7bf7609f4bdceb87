#include "engine/jet/PageManager.h"

#include <algorithm>

namespace jm {

bool CPageManager::AddPage(std::unique_ptr<CPage> page, int kind, std::uint64_t ownerOffset) {
    if (!page) return false;
    if (kind == kDataPage) {
        auto& group = m_groups[ownerOffset];
        if (!group) group = std::make_unique<CDataPageArray>();
        group->Add(std::move(page));
    } else if (kind == kTableDefPage) {
        m_tableDefs.Add(std::move(page));
    } else {
        return false;
    }
    ++m_nPageCount;
    return true;
}

void CPageManager::Clear() {
    m_tableDefs.Clear();
    m_groups.clear();
    m_nPageCount = 0;
}

CDataPageArray* CPageManager::FindPageGroup(std::uint64_t ownerOffset) const {
    auto it = m_groups.find(ownerOffset);
    return it == m_groups.end() ? nullptr : it->second.get();
}

CPage* CPageManager::FindTableDef(std::uint64_t offset) const {
    const auto& pages = m_tableDefs.m_pages;
    auto it = std::lower_bound(pages.begin(), pages.end(), offset,
                               [](const std::unique_ptr<CPage>& p, std::uint64_t o) { return p->m_offset < o; });
    return it != pages.end() && (*it)->m_offset == offset ? it->get() : nullptr;
}

void CPageManager::MarkTableDefDone(std::uint64_t offset) const {
    if (CPage* page = FindTableDef(offset)) page->m_done = 1;
}

int CPageManager::IsTableDefDone(std::uint64_t offset) const {
    const CPage* page = FindTableDef(offset);
    return page ? page->m_done : 0;
}

void CPageManager::ExcludePageGroup(std::uint64_t ownerOffset) const {
    if (CDataPageArray* group = FindPageGroup(ownerOffset)) group->m_excluded = 1;
}

void CPageManager::ShiftGroupKeys(std::int64_t delta) {
    CDataPageMap shifted;
    for (auto& [owner, group] : m_groups)
        shifted[static_cast<std::uint64_t>(static_cast<std::int64_t>(owner) + delta)] = std::move(group);
    m_groups = std::move(shifted);
}

}  // namespace jm
