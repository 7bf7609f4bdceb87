// Building index pages: every entry comes back in order from the leaf chain,
// node pages describe their children as Jet does (an entry per child but the
// tail, repeating the child's greatest entry), page headers are consistent,
// and bad input is refused.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/core/Exceptions.h"
#include "engine/db/IndexKey.h"
#include "engine/db/IndexPages.h"

namespace {

struct MemorySink : jm::IndexPageSink {
    std::uint32_t nextPage = 50;
    std::map<std::uint32_t, std::vector<std::uint8_t>> pages;
    int writes = 0, allocations = 0;
    std::uint32_t AllocatePage() override {
        ++allocations;
        return nextPage++;
    }
    void WritePage(std::uint32_t page, const std::vector<std::uint8_t>& bytes) override {
        ++writes;
        pages[page] = bytes;
    }
};

std::size_t PageSize(int version) { return version == 3 ? 2048 : 4096; }

jm::IndexPageContent Parse(int version, MemorySink& sink, std::uint32_t page) {
    jm::IndexPageContent c;
    auto it = sink.pages.find(page);
    EXPECT_NE(it, sink.pages.end()) << page;
    if (it == sink.pages.end()) return c;
    EXPECT_EQ(it->second.size(), PageSize(version));
    EXPECT_TRUE(jm::ParseIndexPage(version, it->second.data(), it->second.size(), c)) << page;
    return c;
}

// Checks the tree below `page` and appends its leaf entries in tree order;
// returns the greatest entry below it.
jm::IndexPageEntry Walk(int version, MemorySink& sink, std::uint32_t page, std::uint32_t tdef,
                        std::vector<jm::IndexPageEntry>& leaves, int depth = 0) {
    EXPECT_LT(depth, 6);
    auto c = Parse(version, sink, page);
    EXPECT_EQ(c.tdefPage, tdef);
    const auto& bytes = sink.pages[page];
    const std::size_t flagAt = version == 3 ? 21 : 26;
    const std::size_t freeSpace = bytes[2] | bytes[3] << 8;
    if (c.pageType == 0x04) {
        EXPECT_EQ(c.tailPage, 0u);
        EXPECT_EQ(bytes[flagAt], 0x00);
        leaves.insert(leaves.end(), c.entries.begin(), c.entries.end());
        EXPECT_LE(freeSpace, PageSize(version) - (version == 3 ? 248 : 480));
        return c.entries.empty() ? jm::IndexPageEntry{} : c.entries.back();
    }
    EXPECT_EQ(c.pageType, 0x03);
    EXPECT_EQ(bytes[flagAt], 0x01);
    EXPECT_NE(c.tailPage, 0u);
    std::vector<std::uint32_t> children;
    for (const auto& e : c.entries) {
        children.push_back(e.childPage);
        auto last = Walk(version, sink, e.childPage, tdef, leaves, depth + 1);
        EXPECT_EQ(last.key, e.key);
        EXPECT_EQ(last.dataPage, e.dataPage);
        EXPECT_EQ(last.row, e.row);
    }
    children.push_back(c.tailPage);
    for (std::size_t i = 0; i + 1 < children.size(); ++i) {
        EXPECT_EQ(Parse(version, sink, children[i]).nextPage, children[i + 1]);
        EXPECT_EQ(Parse(version, sink, children[i + 1]).prevPage, children[i]);
    }
    return Walk(version, sink, c.tailPage, tdef, leaves, depth + 1);
}

std::vector<jm::IndexEntry> TextEntries(int version, int count, std::size_t length) {
    std::vector<jm::IndexEntry> entries;
    for (int i = 0; i < count; ++i) {
        // The varying part first, so that pages share little prefix.
        std::u16string text;
        for (char c : std::to_string(1000000 + (i * 7919) % 1000003)) text.push_back(static_cast<char16_t>(c));
        text += std::u16string(length > 7 ? length - 7 : 0, u'x');
        jm::IndexEntry e;
        e.key = jm::MakeIndexKey(version, {{10, false}}, {jm::Variant::FromText(text)});
        e.dataPage = 100 + static_cast<std::uint32_t>(i / 50);
        e.row = static_cast<std::uint8_t>(i % 50);
        entries.push_back(std::move(e));
    }
    jm::SortIndexEntries(entries);
    return entries;
}

struct BuildCase {
    const char* name;
    int version;
    int count;
    std::size_t textLength;
    unsigned minLevels;
};

TEST(IndexPages, TreesHoldEveryEntryInOrder) {
    const BuildCase cases[] = {
        {"empty J3", 3, 0, 10, 1},
        {"empty J4", 4, 0, 10, 1},
        {"one entry", 4, 1, 10, 1},
        {"one full leaf J3", 3, 60, 10, 1},
        {"two levels J3", 3, 3000, 10, 2},
        {"two levels J4", 4, 5000, 10, 2},
        {"three levels J3 long keys", 3, 3000, 200, 3},
        {"three levels J4 long keys", 4, 6000, 240, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = TextEntries(c.version, c.count, c.textLength);
        MemorySink sink;
        jm::IndexPagesRequest request;
        request.jetVersion = c.version;
        request.tdefPage = 7;
        request.rootPage = 9;
        auto result = jm::BuildIndexPages(request, entries, sink);

        EXPECT_EQ(result.rootPage, 9u);
        ASSERT_FALSE(result.pages.empty());
        EXPECT_EQ(result.pages.front(), 9u);
        EXPECT_EQ(result.entryCount, static_cast<std::uint32_t>(c.count));
        EXPECT_EQ(result.distinctKeys, static_cast<std::uint32_t>(c.count));
        EXPECT_GE(result.levels, c.minLevels);
        // Every page written once, exactly the pages reported.
        std::set<std::uint32_t> reported(result.pages.begin(), result.pages.end());
        EXPECT_EQ(reported.size(), result.pages.size());
        EXPECT_EQ(sink.pages.size(), result.pages.size());
        EXPECT_EQ(sink.writes, static_cast<int>(result.pages.size()));
        for (auto p : result.pages) EXPECT_TRUE(sink.pages.count(p)) << p;

        std::vector<jm::IndexPageEntry> leaves;
        Walk(c.version, sink, result.rootPage, 7, leaves);
        ASSERT_EQ(leaves.size(), entries.size());
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            EXPECT_EQ(leaves[i].key, entries[i].key) << i;
            EXPECT_EQ(leaves[i].dataPage, entries[i].dataPage) << i;
            EXPECT_EQ(leaves[i].row, entries[i].row) << i;
        }
        // The root has no siblings; an empty index is an empty leaf.
        auto root = Parse(c.version, sink, result.rootPage);
        EXPECT_EQ(root.prevPage, 0u);
        EXPECT_EQ(root.nextPage, 0u);
        if (c.count == 0) {
            EXPECT_EQ(root.pageType, 0x04);
            const auto& bytes = sink.pages[result.rootPage];
            EXPECT_EQ(std::size_t(bytes[2] | bytes[3] << 8), PageSize(c.version) - (c.version == 3 ? 248 : 480));
        }
    }
}

// Equal keys (a non-unique index) are ordered by row pointer and counted once.
TEST(IndexPages, DuplicateKeysOrderByRowAndCountOnce) {
    std::vector<jm::IndexEntry> entries;
    for (int i = 0; i < 900; ++i) {
        jm::IndexEntry e;
        e.key = jm::MakeIndexKey(4, {{4, false}}, {jm::Variant::FromInt32(i % 3)});
        e.dataPage = 200 + static_cast<std::uint32_t>(i / 100);
        e.row = static_cast<std::uint8_t>(i % 100);
        entries.push_back(e);
    }
    jm::SortIndexEntries(entries);
    MemorySink sink;
    auto result = jm::BuildIndexPages({4, 3, 0, {}}, entries, sink);
    EXPECT_EQ(result.entryCount, 900u);
    EXPECT_EQ(result.distinctKeys, 3u);
    EXPECT_EQ(sink.allocations, static_cast<int>(result.pages.size()));  // root allocated too
    std::vector<jm::IndexPageEntry> leaves;
    Walk(4, sink, result.rootPage, 3, leaves);
    ASSERT_EQ(leaves.size(), 900u);
    // Shared prefixes are stored once per page and restored on reading.
    const auto& rootBytes = sink.pages[result.rootPage];
    jm::IndexPageContent first;
    ASSERT_TRUE(jm::ParseIndexPage(4, rootBytes.data(), rootBytes.size(), first));
    std::uint32_t leaf = first.pageType == 0x04 ? result.rootPage : first.entries.front().childPage;
    EXPECT_GT(sink.pages[leaf][24], 0) << "leaf pages of equal keys share a prefix";
    if (first.pageType == 0x03) {
        EXPECT_EQ(rootBytes[24] | rootBytes[25] << 8, 0) << "node entries are stored whole";
    }
}

TEST(IndexPages, RebuildReusesEarlierPagesFirst) {
    for (int version : {3, 4}) {
        MemorySink sink;
        auto big = TextEntries(version, 4000, 30);
        auto first = jm::BuildIndexPages({version, 5, 6, {}}, big, sink);
        ASSERT_GT(first.pages.size(), 3u);
        const int allocated = sink.allocations;

        auto small = TextEntries(version, 10, 30);
        jm::IndexPagesRequest again{version, 5, 6, first.pages};
        auto second = jm::BuildIndexPages(again, small, sink);
        EXPECT_EQ(sink.allocations, allocated);  // nothing new
        EXPECT_EQ(second.rootPage, 6u);
        // Every earlier page is either used again or handed back.
        std::set<std::uint32_t> all(second.pages.begin(), second.pages.end());
        all.insert(second.unusedReusePages.begin(), second.unusedReusePages.end());
        EXPECT_EQ(all, std::set<std::uint32_t>(first.pages.begin(), first.pages.end()));
        EXPECT_EQ(second.pages.size() + second.unusedReusePages.size(), first.pages.size());
        std::vector<jm::IndexPageEntry> leaves;
        Walk(version, sink, second.rootPage, 5, leaves);
        EXPECT_EQ(leaves.size(), small.size());
    }
}

TEST(IndexPages, RefusesUnsortedRepeatedOrOversizedEntries) {
    auto entry = [](int v, std::uint32_t page, std::uint8_t row) {
        return jm::IndexEntry{jm::MakeIndexKey(4, {{4, false}}, {jm::Variant::FromInt32(v)}), page, row};
    };
    MemorySink sink;
    const std::vector<std::vector<jm::IndexEntry>> bad = {
        {entry(2, 1, 0), entry(1, 1, 1)},                 // keys descending
        {entry(1, 1, 0), entry(1, 1, 0)},                 // the same row twice
        {entry(1, 2, 0), entry(1, 1, 0)},                 // equal keys, rows descending
        {entry(1, 0x1000000, 0)},                         // page beyond 24 bits
        {jm::IndexEntry{std::vector<std::uint8_t>(4000, 0x7F), 1, 0}},  // no page holds it
    };
    for (const auto& b : bad) EXPECT_THROW(jm::BuildIndexPages({4, 1, 0, {}}, b, sink), jm::CDaoException);
    // The limit follows the page size of the version.
    const std::vector<jm::IndexEntry> long1800 = {jm::IndexEntry{std::vector<std::uint8_t>(1800, 0x7F), 1, 0}};
    EXPECT_THROW(jm::BuildIndexPages({3, 1, 0, {}}, long1800, sink), jm::CDaoException);
    EXPECT_NO_THROW(jm::BuildIndexPages({4, 1, 0, {}}, long1800, sink));
}

TEST(IndexPages, ParseRejectsPagesThatAreNotIndexPages) {
    std::vector<std::uint8_t> page(4096, 0);
    jm::IndexPageContent c;
    EXPECT_FALSE(jm::ParseIndexPage(4, page.data(), page.size(), c));  // type 0
    page[0] = 0x04;
    page[1] = 0x01;
    EXPECT_TRUE(jm::ParseIndexPage(4, page.data(), page.size(), c));
    EXPECT_TRUE(c.entries.empty());
    EXPECT_FALSE(jm::ParseIndexPage(4, page.data(), 2048, c));  // short buffer
    EXPECT_FALSE(jm::ParseIndexPage(5, page.data(), page.size(), c));
    // An entry shorter than its row pointer.
    page[27] = 0x04;  // entry ends 2 bytes in
    EXPECT_FALSE(jm::ParseIndexPage(4, page.data(), page.size(), c));
}

}  // namespace
