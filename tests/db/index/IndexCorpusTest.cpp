// Index keys and pages against what Access wrote: for every index of every
// corpus file, each leaf entry's key is rebuilt from the row it points to
// and compared byte for byte; node pages are checked against the tree
// shape the page builder produces.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "engine/db/IndexKey.h"
#include "engine/db/IndexPages.h"
#include "tests/db/index/MdbPeek.h"
#include "tests/support/TestSupport.h"

namespace {

using jmtest::MdbPeek;
using jmtest::PeekTable;

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char buf[4];
    for (auto b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

struct IndexTally {
    int compared = 0;
    int mismatched = 0;
    int notExact = 0;   // text with characters the key tables do not carry
    int unreadable = 0; // row or value this test's reader cannot take
    std::vector<std::string> samples;
};

// Leaf entries from the leftmost leaf along the `next` chain.
bool LeafEntries(const MdbPeek& mdb, std::uint32_t root, std::vector<jm::IndexPageEntry>& out) {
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
bool LastEntryBelow(const MdbPeek& mdb, std::uint32_t p, jm::IndexPageEntry& out, int depth = 0) {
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
int CheckNodes(const MdbPeek& mdb, std::uint32_t p, int& nodes, int depth = 0) {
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

void CompareIndex(const MdbPeek& mdb, const PeekTable& table, const jmtest::PeekIndex& index, IndexTally& tally) {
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
        if (key == e.key) continue;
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

TEST(IndexCorpus, KeysMatchWhatAccessWrote) {
    auto files = jmtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    int total = 0;
    for (const auto& file : files) {
        MdbPeek mdb(file);
        ASSERT_NE(mdb.Version(), 0) << file;
        IndexTally tally;
        int indexes = 0, nodes = 0, nodeFaults = 0;
        for (auto tdef : mdb.TablePages()) {
            auto table = mdb.Table(tdef);
            if (!table) continue;
            for (const auto& index : table->indexes) {
                ++indexes;
                CompareIndex(mdb, *table, index, tally);
                nodeFaults += CheckNodes(mdb, index.root, nodes);
            }
        }
        std::printf("%-32s indexes %3d keys compared %5d mismatched %d outside tables %d unreadable %d nodes %d\n",
                    file.filename().string().c_str(), indexes, tally.compared, tally.mismatched, tally.notExact,
                    tally.unreadable, nodes);
        total += tally.compared;
        EXPECT_EQ(tally.mismatched, 0) << file << "\n" << [&] {
            std::string s;
            for (const auto& m : tally.samples) s += m + "\n";
            return s;
        }();
        EXPECT_EQ(nodeFaults, 0) << file;
        EXPECT_GT(indexes, 0) << file;  // every file has at least the catalogue's indexes
    }
    EXPECT_GT(total, 0);
}

// Pages Access wrote parse, and rebuilding a one-leaf index from its own
// entries gives the same entries back (the layout itself is free).
TEST(IndexCorpus, RebuiltLeavesHoldTheSameEntries) {
    auto files = jmtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    struct Sink : jm::IndexPageSink {
        std::uint32_t nextPage = 100;
        std::map<std::uint32_t, std::vector<std::uint8_t>> pages;
        std::uint32_t AllocatePage() override { return nextPage++; }
        void WritePage(std::uint32_t page, const std::vector<std::uint8_t>& bytes) override { pages[page] = bytes; }
    };
    int rebuilt = 0;
    for (const auto& file : files) {
        MdbPeek mdb(file);
        for (auto tdef : mdb.TablePages()) {
            auto table = mdb.Table(tdef);
            if (!table) continue;
            for (const auto& index : table->indexes) {
                std::vector<jm::IndexPageEntry> read;
                if (!LeafEntries(mdb, index.root, read)) continue;
                std::vector<jm::IndexEntry> entries;
                for (const auto& e : read) entries.push_back({e.key, e.dataPage, e.row});
                Sink sink;
                jm::IndexPagesRequest request;
                request.jetVersion = mdb.Version();
                request.tdefPage = tdef;
                request.rootPage = 1;
                auto result = jm::BuildIndexPages(request, entries, sink);
                // Walk our pages the same way.
                std::vector<jm::IndexPageEntry> back;
                jm::IndexPageContent page;
                std::uint32_t p = result.rootPage;
                while (jm::ParseIndexPage(mdb.Version(), sink.pages[p].data(), sink.pages[p].size(), page) &&
                       page.pageType == 0x03)
                    p = page.entries.empty() ? page.tailPage : page.entries.front().childPage;
                for (; p; p = page.nextPage) {
                    ASSERT_TRUE(jm::ParseIndexPage(mdb.Version(), sink.pages[p].data(), sink.pages[p].size(), page));
                    back.insert(back.end(), page.entries.begin(), page.entries.end());
                }
                ASSERT_EQ(back.size(), read.size()) << file << " table " << tdef;
                for (std::size_t i = 0; i < back.size(); ++i) {
                    ASSERT_EQ(back[i].key, read[i].key);
                    ASSERT_EQ(back[i].dataPage, read[i].dataPage);
                    ASSERT_EQ(back[i].row, read[i].row);
                }
                ++rebuilt;
            }
        }
    }
    EXPECT_GT(rebuilt, 0);
}

}  // namespace
