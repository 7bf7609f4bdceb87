// Index pages of one Jet index (see IndexPages.h).
#include "engine/db/IndexPages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"

namespace jm {

namespace {

constexpr std::uint8_t kNodePage = 0x03;
constexpr std::uint8_t kLeafPage = 0x04;

// Where the fields of an index page lie in each version.
struct Layout {
    std::size_t pageSize;
    std::size_t prev, next, tail;
    std::size_t prefix;       // shared-prefix length, 1 byte (J3) or 2 (J4)
    std::size_t prefixWidth;
    std::size_t nodeFlag;     // 0x01 on node pages
    std::size_t bitmap;       // entry-end bitmap
    std::size_t entries;      // first entry
};

constexpr Layout kJet3{2048, 8, 12, 16, 20, 1, 21, 22, 248};
constexpr Layout kJet4{4096, 12, 16, 20, 24, 2, 26, 27, 480};

const Layout& LayoutOf(int jetVersion) { return jetVersion == 3 ? kJet3 : kJet4; }

constexpr std::size_t kRowPointerSize = 4;  // data page (3 bytes BE) + row
constexpr std::size_t kChildSize = 4;       // node entries: child page, BE

void PutU32(std::vector<std::uint8_t>& page, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) page[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

int CompareBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = std::min(a.size(), b.size());
    if (int c = n ? std::memcmp(a.data(), b.data(), n) : 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int CompareEntries(const IndexEntry& a, const IndexEntry& b) {
    if (int c = CompareBytes(a.key, b.key)) return c;
    if (a.dataPage != b.dataPage) return a.dataPage < b.dataPage ? -1 : 1;
    if (a.row != b.row) return a.row < b.row ? -1 : 1;
    return 0;
}

std::size_t CommonPrefix(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = std::min(a.size(), b.size()), i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// One entry as it goes onto a page: key, row pointer, child (nodes only).
struct PageEntry {
    const IndexEntry* entry;  // key and row pointer
    std::uint32_t child = 0;
};

// The bytes one page's entries take with prefix compression: the first
// entry whole, the rest without the prefix all keys share.
struct PageSize {
    std::size_t bytes = 0;
    std::size_t prefix = 0;
};

class PageMeasure {
public:
    PageMeasure(std::size_t tailSize, std::size_t maxPrefix) : m_tail(tailSize), m_maxPrefix(maxPrefix) {}
    // Size of the page once `e` is appended.
    PageSize With(const IndexEntry& e) const {
        PageSize s;
        std::size_t count = m_count + 1;
        s.prefix = m_first ? std::min(m_prefix, CommonPrefix(m_first->key, e.key)) : 0;
        s.bytes = m_total + e.key.size() + m_tail - (count - 1) * s.prefix;
        return s;
    }
    void Add(const IndexEntry& e) {
        if (!m_first) {
            m_first = &e;
            m_prefix = std::min(e.key.size(), m_maxPrefix);
        } else {
            m_prefix = std::min(m_prefix, CommonPrefix(m_first->key, e.key));
        }
        m_total += e.key.size() + m_tail;
        ++m_count;
    }
    std::size_t Count() const { return m_count; }

private:
    std::size_t m_tail;
    std::size_t m_maxPrefix;
    const IndexEntry* m_first = nullptr;
    std::size_t m_prefix = 0;
    std::size_t m_total = 0;
    std::size_t m_count = 0;
};

struct PlannedPage {
    bool leaf = true;
    std::vector<PageEntry> entries;
    std::size_t firstChild = 0;  // nodes: index of the first child in the level below
    std::size_t childCount = 0;  // nodes: children, the last one being the tail
    const IndexEntry* last = nullptr;  // greatest entry below this page
    std::uint32_t number = 0;
};

std::vector<std::uint8_t> RenderPage(const Layout& layout, std::uint32_t tdefPage, const PlannedPage& plan,
                                     std::uint32_t prev, std::uint32_t next, std::uint32_t tail) {
    std::vector<std::uint8_t> page(layout.pageSize, 0);
    page[0] = plan.leaf ? kLeafPage : kNodePage;
    page[1] = 0x01;
    PutU32(page, 4, tdefPage);
    PutU32(page, layout.prev, prev);
    PutU32(page, layout.next, next);
    PutU32(page, layout.tail, plan.leaf ? 0 : tail);
    page[layout.nodeFlag] = plan.leaf ? 0x00 : 0x01;

    // Shared prefixes only on leaves: Access writes them there, while every
    // node page seen from Access stores its entries whole.
    std::size_t prefix = 0;
    if (plan.leaf && plan.entries.size() > 1) {
        const auto& first = plan.entries.front().entry->key;
        prefix = first.size();
        for (const auto& e : plan.entries) prefix = std::min(prefix, CommonPrefix(first, e.entry->key));
        prefix = std::min<std::size_t>(prefix, layout.prefixWidth == 1 ? 0xFF : 0xFFFF);
    }
    page[layout.prefix] = static_cast<std::uint8_t>(prefix);
    if (layout.prefixWidth == 2) page[layout.prefix + 1] = static_cast<std::uint8_t>(prefix >> 8);

    std::size_t at = layout.entries;
    bool firstEntry = true;
    for (const auto& pe : plan.entries) {
        const auto& key = pe.entry->key;
        std::size_t skip = firstEntry ? 0 : prefix;
        std::size_t size = key.size() - skip + kRowPointerSize + (plan.leaf ? 0 : kChildSize);
        if (at + size > layout.pageSize) throw CDaoException(u"Index page overflow.");
        std::copy(key.begin() + static_cast<std::ptrdiff_t>(skip), key.end(), page.begin() + static_cast<std::ptrdiff_t>(at));
        std::size_t p = at + key.size() - skip;
        page[p] = static_cast<std::uint8_t>(pe.entry->dataPage >> 16);
        page[p + 1] = static_cast<std::uint8_t>(pe.entry->dataPage >> 8);
        page[p + 2] = static_cast<std::uint8_t>(pe.entry->dataPage);
        page[p + 3] = pe.entry->row;
        if (!plan.leaf) {
            for (int i = 0; i < 4; ++i) page[p + 4 + i] = static_cast<std::uint8_t>(pe.child >> (24 - 8 * i));
        }
        at += size;
        std::size_t bit = at - layout.entries;  // the entry ends here
        page[layout.bitmap + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
        firstEntry = false;
    }
    std::size_t freeSpace = layout.pageSize - at;
    page[2] = static_cast<std::uint8_t>(freeSpace);
    page[3] = static_cast<std::uint8_t>(freeSpace >> 8);
    return page;
}

}  // namespace

bool IndexEntryLess(const IndexEntry& a, const IndexEntry& b) { return CompareEntries(a, b) < 0; }

void SortIndexEntries(std::vector<IndexEntry>& entries) { std::sort(entries.begin(), entries.end(), IndexEntryLess); }

IndexPagesResult BuildIndexPages(const IndexPagesRequest& request, const std::vector<IndexEntry>& entries,
                                 IndexPageSink& sink) {
    if (request.jetVersion != 3 && request.jetVersion != 4)
        throw CDaoException(u"Index pages: unknown Jet version.");
    const Layout& layout = LayoutOf(request.jetVersion);
    const std::size_t area = layout.pageSize - layout.entries;
    const std::size_t maxPrefix = layout.prefixWidth == 1 ? 0xFF : 0xFFFF;

    IndexPagesResult result;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].dataPage > 0xFFFFFF) throw CDaoException(u"Index pages: data page number out of range.");
        if (i > 0) {
            if (CompareEntries(entries[i - 1], entries[i]) >= 0)
                throw CDaoException(u"Index pages: entries are not in ascending order or repeat a row.");
            if (CompareBytes(entries[i - 1].key, entries[i].key) != 0) ++result.distinctKeys;
        }
        // An entry must fit a node page together with its child pointer.
        if (entries[i].key.size() + kRowPointerSize + kChildSize > area)
            throw CDaoException(u"Index pages: an index key is too long.");
    }
    if (!entries.empty()) ++result.distinctKeys;
    result.entryCount = static_cast<std::uint32_t>(entries.size());

    // Plan the leaves: each as full as the page allows.
    std::vector<std::vector<PlannedPage>> levels(1);
    {
        auto& leaves = levels[0];
        leaves.emplace_back();
        PageMeasure measure(kRowPointerSize, maxPrefix);
        for (const auto& e : entries) {
            if (measure.Count() > 0 && measure.With(e).bytes > area) {
                leaves.emplace_back();
                measure = PageMeasure(kRowPointerSize, maxPrefix);
            }
            measure.Add(e);
            leaves.back().entries.push_back({&e, 0});
            leaves.back().last = &e;
        }
    }

    // Node levels until one page remains. A node lists every child but the
    // last one (the tail) with that child's greatest entry.
    while (levels.back().size() > 1) {
        const auto& below = levels.back();
        std::vector<PlannedPage> level;
        std::size_t i = 0;
        while (i < below.size()) {
            PlannedPage node;
            node.leaf = false;
            node.firstChild = i;
            PageMeasure measure(kRowPointerSize + kChildSize, 0);
            std::size_t j = i;
            // Child j becomes the tail unless its entry also fits and more children follow.
            while (j + 1 < below.size() && measure.With(*below[j].last).bytes <= area) {
                measure.Add(*below[j].last);
                ++j;
            }
            node.childCount = j - i + 1;
            i = j + 1;
            level.push_back(std::move(node));
        }
        // Avoid a last node with a tail only when the previous node can spare a child.
        if (level.size() > 1 && level.back().childCount == 1 && level[level.size() - 2].childCount > 2) {
            --level[level.size() - 2].childCount;
            --level.back().firstChild;
            ++level.back().childCount;
        }
        for (auto& node : level) {
            for (std::size_t c = 0; c + 1 < node.childCount; ++c)
                node.entries.push_back({below[node.firstChild + c].last, 0});
            node.last = below[node.firstChild + node.childCount - 1].last;
        }
        levels.push_back(std::move(level));
    }

    // Page numbers: the root at the reserved page, the rest reused or allocated.
    std::vector<std::uint32_t> reuse;
    for (auto p : request.reusePages)
        if (p != request.rootPage) reuse.push_back(p);
    std::size_t reused = 0;
    auto next = [&]() -> std::uint32_t { return reused < reuse.size() ? reuse[reused++] : sink.AllocatePage(); };
    PlannedPage& root = levels.back().front();
    root.number = request.rootPage ? request.rootPage : next();
    result.pages.push_back(root.number);
    for (std::size_t l = 0; l + 1 < levels.size(); ++l) {
        for (auto& page : levels[l]) {
            page.number = next();
            result.pages.push_back(page.number);
        }
    }
    result.unusedReusePages.assign(reuse.begin() + static_cast<std::ptrdiff_t>(reused), reuse.end());

    for (std::size_t l = 0; l < levels.size(); ++l) {
        auto& level = levels[l];
        for (std::size_t i = 0; i < level.size(); ++i) {
            PlannedPage& page = level[i];
            std::uint32_t tail = 0;
            if (!page.leaf) {
                const auto& below = levels[l - 1];
                for (std::size_t c = 0; c + 1 < page.childCount; ++c)
                    page.entries[c].child = below[page.firstChild + c].number;
                tail = below[page.firstChild + page.childCount - 1].number;
            }
            std::uint32_t prev = i > 0 ? level[i - 1].number : 0;
            std::uint32_t nextPage = i + 1 < level.size() ? level[i + 1].number : 0;
            sink.WritePage(page.number, RenderPage(layout, request.tdefPage, page, prev, nextPage, tail));
        }
    }
    result.rootPage = root.number;
    result.levels = static_cast<unsigned>(levels.size());
    return result;
}

bool ParseIndexPage(int jetVersion, const std::uint8_t* page, std::size_t size, IndexPageContent& out) {
    if (jetVersion != 3 && jetVersion != 4) return false;
    const Layout& layout = LayoutOf(jetVersion);
    if (!page || size < layout.pageSize) return false;
    if ((page[0] != kNodePage && page[0] != kLeafPage) || page[1] != 0x01) return false;
    out = IndexPageContent{};
    out.pageType = page[0];
    const bool leaf = page[0] == kLeafPage;
    out.tdefPage = GetU32(page + 4);
    out.prevPage = GetU32(page + layout.prev);
    out.nextPage = GetU32(page + layout.next);
    out.tailPage = GetU32(page + layout.tail);
    std::size_t prefix = page[layout.prefix];
    if (layout.prefixWidth == 2) prefix |= std::size_t{page[layout.prefix + 1]} << 8;

    const std::size_t tail = kRowPointerSize + (leaf ? 0 : kChildSize);
    std::vector<std::uint8_t> first;
    std::size_t start = layout.entries;
    for (std::size_t at = layout.entries + 1; at <= layout.pageSize; ++at) {
        std::size_t bit = at - layout.entries;
        std::size_t byteIndex = layout.bitmap + bit / 8;
        if (byteIndex >= layout.entries) break;
        if (!(page[byteIndex] & (1u << (bit % 8)))) continue;
        std::vector<std::uint8_t> bytes;
        if (out.entries.empty()) {
            bytes.assign(page + start, page + at);
            first = bytes;
        } else {
            if (prefix > first.size()) return false;
            bytes.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(prefix));
            bytes.insert(bytes.end(), page + start, page + at);
        }
        if (bytes.size() < tail) return false;
        IndexPageEntry e;
        std::size_t keySize = bytes.size() - tail;
        e.key.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keySize));
        const std::uint8_t* p = bytes.data() + keySize;
        e.dataPage = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        e.row = p[3];
        if (!leaf) e.childPage = std::uint32_t{p[4]} << 24 | std::uint32_t{p[5]} << 16 | std::uint32_t{p[6]} << 8 | p[7];
        out.entries.push_back(std::move(e));
        start = at;
    }
    return true;
}

}  // namespace jm
