// A small, independent reader of the parts of a Jet file the index tests
// need: table definitions (columns and physical indexes), rows by row
// pointer and their column values, and index pages.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/UString.h"
#include "engine/core/Variant.h"
#include "engine/db/IndexKey.h"
#include "engine/db/IndexPages.h"
#include "tests/support/TestSupport.h"

namespace jmtest {

struct PeekColumn {
    std::uint8_t type = 0;
    std::uint16_t number = 0;
    std::uint16_t varIndex = 0;
    bool fixed = true;
    std::uint16_t fixedOffset = 0;
    std::uint16_t length = 0;
    std::u16string name;
};

struct PeekIndex {
    std::vector<std::pair<std::uint16_t, bool>> columns;  // column number, descending
    std::uint32_t root = 0;
    std::uint8_t flags = 0;
    std::uint32_t mapPointer = 0;  // row pointer of the index's usage map
    std::uint32_t statEntries = 0, statDistinct = 0;  // statistics before the column blocks
};

struct PeekTable {
    std::uint32_t tdefPage = 0;
    std::vector<PeekColumn> columns;
    std::vector<PeekIndex> indexes;
    const PeekColumn* Column(std::uint16_t number) const {
        for (const auto& c : columns)
            if (c.number == number) return &c;
        return nullptr;
    }
};

class MdbPeek {
public:
    explicit MdbPeek(const std::filesystem::path& file) : m_bytes(ReadFileBytes(file)) {
        if (m_bytes.size() < 2048) return;
        m_version = m_bytes[0x14] == 0 ? 3 : 4;
        m_pageSize = m_version == 3 ? 2048 : 4096;
        m_pages = static_cast<std::uint32_t>(m_bytes.size() / m_pageSize);
    }
    int Version() const { return m_version; }
    std::size_t PageSize() const { return m_pageSize; }
    std::uint32_t PageCount() const { return m_pages; }
    const std::uint8_t* Page(std::uint32_t n) const {
        return n < m_pages ? m_bytes.data() + std::size_t{n} * m_pageSize : nullptr;
    }

    // First pages of every table definition.
    std::vector<std::uint32_t> TablePages() const {
        std::vector<std::uint32_t> firsts;
        std::set<std::uint32_t> continuations;
        for (std::uint32_t p = 1; p < m_pages; ++p) {
            const auto* pg = Page(p);
            if (pg[0] != 0x02 || pg[1] != 0x01) continue;
            firsts.push_back(p);
            if (auto next = U32(pg + 4)) continuations.insert(next);
        }
        std::vector<std::uint32_t> out;
        for (auto p : firsts)
            if (!continuations.count(p)) out.push_back(p);
        return out;
    }

    std::optional<PeekTable> Table(std::uint32_t tdefPage) const {
        std::vector<std::uint8_t> b;
        std::set<std::uint32_t> seen;
        for (std::uint32_t p = tdefPage; p && p < m_pages && seen.insert(p).second;) {
            const auto* pg = Page(p);
            if (pg[0] != 0x02) return std::nullopt;
            b.insert(b.end(), pg + (b.empty() ? 0 : 8), pg + m_pageSize);
            p = U32(pg + 4);
        }
        const bool j4 = m_version == 4;
        auto need = [&](std::size_t end) { return end <= b.size(); };
        if (!need(j4 ? 63 : 43)) return std::nullopt;
        PeekTable t;
        t.tdefPage = tdefPage;
        std::size_t ncols = U16(&b[j4 ? 45 : 25]);
        std::size_t nreal = U32(&b[j4 ? 51 : 31]);
        const std::size_t statsAt = j4 ? 63 : 43;
        std::size_t pos = statsAt + nreal * (j4 ? 12 : 8);
        const std::size_t colSize = j4 ? 25 : 18;
        for (std::size_t i = 0; i < ncols; ++i, pos += colSize) {
            if (!need(pos + colSize)) return std::nullopt;
            const std::uint8_t* c = &b[pos];
            PeekColumn col;
            col.type = c[0];
            col.number = U16(c + (j4 ? 5 : 1));
            col.varIndex = U16(c + (j4 ? 7 : 3));
            col.fixed = (c[j4 ? 15 : 13] & 0x01) != 0;
            col.fixedOffset = U16(c + (j4 ? 21 : 14));
            col.length = U16(c + (j4 ? 23 : 16));
            t.columns.push_back(col);
        }
        for (auto& col : t.columns) {
            if (j4) {
                if (!need(pos + 2)) return std::nullopt;
                std::size_t n = U16(&b[pos]);
                if (!need(pos + 2 + n)) return std::nullopt;
                for (std::size_t i = 0; i + 1 < n; i += 2) col.name.push_back(static_cast<char16_t>(U16(&b[pos + 2 + i])));
                pos += 2 + n;
            } else {
                if (!need(pos + 1)) return std::nullopt;
                std::size_t n = b[pos];
                if (!need(pos + 1 + n)) return std::nullopt;
                col.name = jm::DecodeCodePage(&b[pos + 1], n, 1252).value_or(u"");
                pos += 1 + n;
            }
        }
        const std::size_t idxSize = j4 ? 52 : 39;
        for (std::size_t i = 0; i < nreal; ++i, pos += idxSize) {
            if (!need(pos + idxSize)) return std::nullopt;
            const std::uint8_t* e = &b[pos + (j4 ? 4 : 0)];
            PeekIndex ix;
            for (int k = 0; k < 10; ++k) {
                std::uint16_t num = U16(e + 3 * k);
                if (num != 0xFFFF) ix.columns.push_back({num, e[3 * k + 2] == 0});
            }
            ix.mapPointer = U32(e + 30);
            ix.root = U32(e + 34);
            const std::uint8_t* stats = &b[statsAt + i * (j4 ? 12 : 8)];
            ix.statEntries = U32(stats);
            ix.statDistinct = U32(stats + 4);
            ix.flags = e[j4 ? 42 : 38];
            t.indexes.push_back(ix);
        }
        return t;
    }

    // Pages a usage map row marks (inline bitmap or references to bitmap pages).
    std::optional<std::set<std::uint32_t>> MapPages(std::uint32_t rowPointer) const {
        auto row = Row(rowPointer >> 8, rowPointer & 0xFF);
        if (!row || row->empty()) return std::nullopt;
        std::set<std::uint32_t> pages;
        const auto& r = *row;
        if (r[0] == 0x00) {
            if (r.size() < 5) return std::nullopt;
            std::uint32_t start = U32(&r[1]);
            for (std::size_t i = 5; i < r.size(); ++i)
                for (int bit = 0; bit < 8; ++bit)
                    if (r[i] >> bit & 1) pages.insert(start + static_cast<std::uint32_t>((i - 5) * 8 + bit));
        } else if (r[0] == 0x01) {
            const std::size_t perPage = (m_pageSize - 4) * 8;
            for (std::size_t k = 0; 1 + 4 * k + 4 <= r.size(); ++k) {
                std::uint32_t mapPage = U32(&r[1 + 4 * k]);
                if (!mapPage) continue;
                const auto* pg = Page(mapPage);
                if (!pg || pg[0] != 0x05) return std::nullopt;
                for (std::size_t i = 4; i < m_pageSize; ++i)
                    for (int bit = 0; bit < 8; ++bit)
                        if (pg[i] >> bit & 1) pages.insert(static_cast<std::uint32_t>(k * perPage + (i - 4) * 8 + bit));
            }
        } else {
            return std::nullopt;
        }
        return pages;
    }

    // The bytes of the row a row pointer names, following a moved-row pointer.
    std::optional<std::vector<std::uint8_t>> Row(std::uint32_t page, unsigned row, int depth = 0) const {
        const auto* pg = Page(page);
        if (!pg || pg[0] != 0x01 || depth > 3) return std::nullopt;
        const std::size_t countAt = m_version == 4 ? 12 : 8;
        unsigned count = U16(pg + countAt);
        if (row >= count) return std::nullopt;
        unsigned raw = U16(pg + countAt + 2 + 2 * row);
        std::size_t start = raw & 0x1FFF;
        std::size_t end = row == 0 ? m_pageSize : (U16(pg + countAt + 2 * row) & 0x1FFF);
        if ((raw & 0xC000) == 0xC000 || start >= end || end > m_pageSize) return std::nullopt;
        if (raw & 0x4000) {
            if (end - start < 4) return std::nullopt;
            return Row(U32(pg + start) >> 8, pg[start], depth + 1);
        }
        return std::vector<std::uint8_t>(pg + start, pg + end);
    }

    // Column values of one row by column number; nullopt for a column whose
    // value this reader cannot take (long values outside the row).
    std::map<std::uint16_t, std::optional<jm::Variant>> Values(const PeekTable& t, const std::vector<std::uint8_t>& r) const {
        std::map<std::uint16_t, std::optional<jm::Variant>> out;
        const bool j4 = m_version == 4;
        const std::size_t n = r.size();
        if (n < 3) return out;
        std::size_t ncols = j4 ? U16(&r[0]) : r[0];
        std::size_t maskSize = (ncols + 7) / 8;
        if (n < maskSize + 3) return out;
        const std::uint8_t* mask = &r[n - maskSize];
        std::vector<std::size_t> offsets;
        std::size_t nvar;
        if (j4) {
            nvar = U16(&r[n - maskSize - 2]);
            for (std::size_t i = 0; i <= nvar; ++i) {
                std::size_t at = n - maskSize - 4 - 2 * i;
                if (at >= n) return out;
                offsets.push_back(U16(&r[at]));
            }
        } else {
            nvar = r[n - maskSize - 1];
            // Rows over 256 bytes carry a jump table before the offsets; the
            // offsets stay where the first estimate of its size puts them.
            std::size_t jumps = (n - 1) / 256;
            const std::size_t colPtr = n - maskSize - jumps - 2;
            if (jumps && (colPtr - nvar) / 256 < jumps) --jumps;
            std::size_t used = 0;
            for (std::size_t i = 0; i <= nvar; ++i) {
                while (used < jumps && i == r[n - maskSize - used - 2]) ++used;
                if (colPtr < i) return out;
                offsets.push_back(r[colPtr - i] + 256 * used);
            }
        }
        const std::size_t fixedBase = j4 ? 2 : 1;
        for (const auto& c : t.columns) {
            bool present = c.number < ncols && (mask[c.number / 8] >> (c.number % 8) & 1);
            if (c.type == 1) {
                out[c.number] = jm::Variant::FromBool(present);
                continue;
            }
            if (!present) {
                out[c.number] = jm::Variant::Null();
                continue;
            }
            const std::uint8_t* data;
            std::size_t size;
            if (c.fixed) {
                data = &r[0] + fixedBase + c.fixedOffset;
                size = c.length;
                if (fixedBase + c.fixedOffset + size > n) { out[c.number] = std::nullopt; continue; }
            } else {
                if (c.varIndex >= nvar) { out[c.number] = jm::Variant::Null(); continue; }
                std::size_t a = offsets[c.varIndex], e = offsets[c.varIndex + 1];
                if (a > e || e > n) { out[c.number] = std::nullopt; continue; }
                data = &r[0] + a;
                size = e - a;
            }
            out[c.number] = Decode(c, data, size);
        }
        return out;
    }

    static std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
    static std::uint32_t U32(const std::uint8_t* p) {
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    }

private:
    std::u16string Text(const std::uint8_t* data, std::size_t size) const {
        std::u16string s;
        if (m_version == 3) {
            if (auto all = jm::DecodeCodePage(data, size, 1252)) return *all;
            // Bytes Windows-1252 leaves undefined stand for the same code point.
            for (std::size_t i = 0; i < size; ++i) {
                auto one = jm::DecodeCodePage(data + i, 1, 1252);
                s += one ? *one : std::u16string(1, static_cast<char16_t>(data[i]));
            }
            return s;
        }
        if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
            bool compressed = true;
            for (std::size_t i = 2; i < size;) {
                if (data[i] == 0) { compressed = !compressed; ++i; continue; }
                if (compressed) { s.push_back(data[i]); ++i; }
                else if (i + 1 < size) { s.push_back(static_cast<char16_t>(U16(data + i))); i += 2; }
                else break;
            }
            return s;
        }
        for (std::size_t i = 0; i + 1 < size; i += 2) s.push_back(static_cast<char16_t>(U16(data + i)));
        return s;
    }

    std::optional<jm::Variant> Decode(const PeekColumn& c, const std::uint8_t* d, std::size_t size) const {
        auto le = [&](unsigned bytes) {
            std::uint64_t v = 0;
            for (unsigned i = 0; i < bytes; ++i) v |= std::uint64_t{d[i]} << (8 * i);
            return v;
        };
        switch (c.type) {
        case 2: return jm::Variant::FromByte(d[0]);
        case 3: return jm::Variant::FromInt16(static_cast<std::int16_t>(le(2)));
        case 4: return jm::Variant::FromInt32(static_cast<std::int32_t>(le(4)));
        case 5: return jm::Variant::FromCurrency(static_cast<std::int64_t>(le(8)));
        case 6: { float f; std::uint32_t u = static_cast<std::uint32_t>(le(4)); std::memcpy(&f, &u, 4); return jm::Variant::FromSingle(f); }
        case 7: case 8: {
            double v; std::uint64_t u = le(8); std::memcpy(&v, &u, 8);
            return c.type == 7 ? jm::Variant::FromDouble(v) : jm::Variant::FromDate(v);
        }
        case 9: case 15: return jm::Variant::FromBytes(std::vector<std::uint8_t>(d, d + size));
        case 10: return jm::Variant::FromText(Text(d, size));
        case 12:
            // Memo: only values stored inside the row.
            if (size >= 12 && (d[3] & 0x80)) {
                std::size_t len = le(3);
                if (12 + len <= size) return jm::Variant::FromText(Text(d + 12, len));
            }
            return std::nullopt;
        default: return std::nullopt;
        }
    }

    std::vector<unsigned char> m_bytes;
    int m_version = 0;
    std::size_t m_pageSize = 0;
    std::uint32_t m_pages = 0;
};

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Checks of one index as stored in a file.
struct IndexTally {
    int compared = 0;
    int mismatched = 0;
    int notExact = 0;   // text with characters the key tables do not carry
    int unreadable = 0; // row or value this test's reader cannot take
    int unordered = 0;  // entries not strictly ascending (key, then row pointer)
    std::map<std::string, int> matchedByKind;  // "J4 text desc" -> keys that matched
    std::vector<std::string> samples;
};

// Leaf entries from the leftmost leaf along the `next` chain.
inline bool LeafEntries(const MdbPeek& mdb, std::uint32_t root, std::vector<jm::IndexPageEntry>& out) {
    jm::IndexPageContent page;
    std::uint32_t p = root;
    for (int depth = 0;; ++depth) {
        if (depth > 8 || !jm::ParseIndexPage(mdb.Version(), mdb.Page(p), mdb.PageSize(), page)) return false;
        if (page.pageType == 0x04) break;
        p = page.entries.empty() ? page.tailPage : page.entries.front().childPage;
    }
    std::set<std::uint32_t> seen;
    while (p && seen.insert(p).second) {
        if (!jm::ParseIndexPage(mdb.Version(), mdb.Page(p), mdb.PageSize(), page) || page.pageType != 0x04) return false;
        out.insert(out.end(), page.entries.begin(), page.entries.end());
        p = page.nextPage;
    }
    return true;
}

// The greatest entry below a page, following tails down to a leaf.
inline bool LastEntryBelow(const MdbPeek& mdb, std::uint32_t p, jm::IndexPageEntry& out, int depth = 0) {
    jm::IndexPageContent page;
    if (depth > 8 || !jm::ParseIndexPage(mdb.Version(), mdb.Page(p), mdb.PageSize(), page)) return false;
    if (page.pageType == 0x04) {
        if (page.entries.empty()) return false;
        out = page.entries.back();
        return true;
    }
    return LastEntryBelow(mdb, page.tailPage, out, depth + 1);
}

// Node pages: each entry repeats its child's greatest entry, children are
// chained in order, and the tail follows the last listed child.
inline int CheckNodes(const MdbPeek& mdb, std::uint32_t p, int& nodes, int depth = 0) {
    jm::IndexPageContent page;
    if (depth > 8 || !jm::ParseIndexPage(mdb.Version(), mdb.Page(p), mdb.PageSize(), page)) return 1;
    if (page.pageType == 0x04) return 0;
    ++nodes;
    int faults = 0;
    std::vector<std::uint32_t> children;
    for (const auto& e : page.entries) {
        children.push_back(e.childPage);
        jm::IndexPageEntry last;
        if (!LastEntryBelow(mdb, e.childPage, last) || last.key != e.key || last.dataPage != e.dataPage ||
            last.row != e.row)
            ++faults;
    }
    if (page.tailPage) children.push_back(page.tailPage);
    for (std::size_t i = 0; i + 1 < children.size(); ++i) {
        jm::IndexPageContent child;
        if (!jm::ParseIndexPage(mdb.Version(), mdb.Page(children[i]), mdb.PageSize(), child) ||
            child.nextPage != children[i + 1])
            ++faults;
    }
    for (auto c : children) faults += CheckNodes(mdb, c, nodes, depth + 1);
    return faults;
}

// Every page of the tree below `root`.
inline void TreePages(const MdbPeek& mdb, std::uint32_t p, std::set<std::uint32_t>& out, int depth = 0) {
    jm::IndexPageContent page;
    if (depth > 8 || !out.insert(p).second || !jm::ParseIndexPage(mdb.Version(), mdb.Page(p), mdb.PageSize(), page))
        return;
    if (page.pageType != 0x03) return;
    for (const auto& e : page.entries) TreePages(mdb, e.childPage, out, depth + 1);
    if (page.tailPage) TreePages(mdb, page.tailPage, out, depth + 1);
}

inline void CompareIndex(const MdbPeek& mdb, const PeekTable& table, const PeekIndex& index, IndexTally& tally) {
    std::vector<jm::IndexKeyColumn> columns;
    for (auto [number, descending] : index.columns) {
        const auto* c = table.Column(number);
        if (!c) return;  // index over a column this definition no longer lists
        columns.push_back({c->type, descending});
    }
    std::vector<jm::IndexPageEntry> entries;
    if (!LeafEntries(mdb, index.root, entries)) {
        ++tally.unreadable;
        return;
    }
    for (std::size_t i = 1; i < entries.size(); ++i) {
        jm::IndexEntry a{entries[i - 1].key, entries[i - 1].dataPage, entries[i - 1].row};
        jm::IndexEntry b{entries[i].key, entries[i].dataPage, entries[i].row};
        if (!jm::IndexEntryLess(a, b)) ++tally.unordered;
    }
    for (const auto& e : entries) {
        auto row = mdb.Row(e.dataPage, e.row);
        if (!row) {
            ++tally.unreadable;
            continue;
        }
        auto values = mdb.Values(table, *row);
        std::vector<jm::Variant> keyValues;
        bool readable = true, exact = true;
        for (auto [number, descending] : index.columns) {
            auto it = values.find(number);
            if (it == values.end() || !it->second) {
                readable = false;
                break;
            }
            const jm::Variant& v = *it->second;
            if (v.kind() == jm::Variant::Kind::Text && !jm::TextKeyIsExact(mdb.Version(), v.AsText())) exact = false;
            keyValues.push_back(v);
        }
        if (!readable) {
            ++tally.unreadable;
            continue;
        }
        ++tally.compared;
        auto key = jm::MakeIndexKey(mdb.Version(), columns, keyValues);
        if (key == e.key) {
            for (std::size_t c = 0; c < columns.size(); ++c)
                ++tally.matchedByKind["J" + std::to_string(mdb.Version()) + " type " + std::to_string(columns[c].type) +
                                      (columns[c].descending ? " desc" : " asc") + (columns.size() > 1 ? " multi" : "")];
            continue;
        }
        if (!exact) {
            ++tally.notExact;
            continue;
        }
        ++tally.mismatched;
        if (tally.samples.size() < 5) {
            std::ostringstream s;
            s << "table " << table.tdefPage << " root " << index.root << " row " << e.dataPage << ":" << int(e.row)
              << " access " << Hex(e.key) << " ours " << Hex(key);
            tally.samples.push_back(s.str());
        }
    }
}

}  // namespace jmtest
