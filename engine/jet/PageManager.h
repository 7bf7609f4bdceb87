// Bookkeeping of one reader's page scan: the definition pages found (in
// scan order, so sorted by offset) and the data pages grouped by the owner
// definition they name. Only offsets and flags are kept, never page bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace jm {

// One recognised page; offset need not be a multiple of the page size.
class CPage {
public:
    CPage() = default;
    explicit CPage(std::uint64_t offset, int done = 0) : m_offset(offset), m_done(done) {}
    std::uint64_t m_offset = 0;
    int m_done = 0;  // definition pages: recovered or ruled out
};

// Owning list of pages in scan order.
class CPageArray {
public:
    std::vector<std::unique_ptr<CPage>> m_pages;

    std::size_t size() const { return m_pages.size(); }
    bool empty() const { return m_pages.empty(); }
    CPage& operator[](std::size_t i) const { return *m_pages[i]; }
    void Add(std::unique_ptr<CPage> page) { m_pages.push_back(std::move(page)); }
    void Clear() { m_pages.clear(); }
    auto begin() const { return m_pages.begin(); }
    auto end() const { return m_pages.end(); }
};

// The data pages of one owner.
class CDataPageArray : public CPageArray {
public:
    int m_excluded = 0;  // rows read already, or not to be read as a table
};

// Owner offset -> its group; ordered, so walks go by ascending owner offset.
using CDataPageMap = std::map<std::uint64_t, std::unique_ptr<CDataPageArray>>;

class CPageManager {
public:
    enum PageKind { kDataPage = 1, kTableDefPage = 2 };

    // Kind 1 adds to the owner's group (made on first use), kind 2 appends
    // to the definition list; anything else adds nothing. True when added.
    bool AddPage(std::unique_ptr<CPage> page, int kind, std::uint64_t ownerOffset = 0);
    void Clear();

    CDataPageArray* FindPageGroup(std::uint64_t ownerOffset) const;
    // Binary search of the definition list; null when no page has the offset.
    CPage* FindTableDef(std::uint64_t offset) const;
    void MarkTableDefDone(std::uint64_t offset) const;
    int IsTableDefDone(std::uint64_t offset) const;
    // Sets excluded on the owner's group when there is one.
    void ExcludePageGroup(std::uint64_t ownerOffset) const;
    // Adds delta to every group key (owner offsets computed before a base
    // shift was known).
    void ShiftGroupKeys(std::int64_t delta);

    const CPageArray& TableDefs() const { return m_tableDefs; }
    CPageArray& TableDefs() { return m_tableDefs; }
    const CDataPageMap& Groups() const { return m_groups; }
    CDataPageMap& Groups() { return m_groups; }
    std::int32_t PageCount() const { return m_nPageCount; }

private:
    CPageArray m_tableDefs;
    CDataPageMap m_groups;
    std::int32_t m_nPageCount = 0;
};

}  // namespace jm
