#include <gtest/gtest.h>

#include "engine/jet/PageManager.h"

using namespace jm;

namespace {

TEST(PageManagerTest, PagesGoToTheirOwnersAndDefinitionsAreFoundByOffset) {
    CPageManager pm;
    EXPECT_TRUE(pm.AddPage(std::make_unique<CPage>(4096), CPageManager::kDataPage, 8192));
    EXPECT_TRUE(pm.AddPage(std::make_unique<CPage>(9000), CPageManager::kDataPage, 8192));
    EXPECT_TRUE(pm.AddPage(std::make_unique<CPage>(12288), CPageManager::kDataPage, 0));
    for (std::uint64_t offset : {2048u, 8192u, 8193u, 40960u}) {
        EXPECT_TRUE(pm.AddPage(std::make_unique<CPage>(offset), CPageManager::kTableDefPage));
    }
    EXPECT_FALSE(pm.AddPage(std::make_unique<CPage>(1), 3, 0)) << "unknown kind";
    EXPECT_FALSE(pm.AddPage(nullptr, CPageManager::kDataPage, 0)) << "no page";
    EXPECT_EQ(pm.PageCount(), 7);

    ASSERT_NE(pm.FindPageGroup(8192), nullptr);
    EXPECT_EQ(pm.FindPageGroup(8192)->size(), 2u);
    EXPECT_EQ(pm.FindPageGroup(8192)->m_excluded, 0);
    EXPECT_EQ(pm.FindPageGroup(4096), nullptr);

    struct Case {
        std::uint64_t offset;
        bool listed;
    } cases[] = {{2048, true}, {8192, true}, {8193, true}, {40960, true}, {0, false}, {8194, false}, {99999, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(pm.FindTableDef(c.offset) != nullptr, c.listed) << c.offset;
        EXPECT_EQ(pm.IsTableDefDone(c.offset), 0) << c.offset;
        pm.MarkTableDefDone(c.offset);
        EXPECT_EQ(pm.IsTableDefDone(c.offset), c.listed ? 1 : 0) << c.offset;
    }
    pm.ExcludePageGroup(8192);
    pm.ExcludePageGroup(777);  // no such group: nothing happens
    EXPECT_EQ(pm.FindPageGroup(8192)->m_excluded, 1);

    // Groups are walked by ascending owner offset.
    std::vector<std::uint64_t> owners;
    for (const auto& [owner, group] : pm.Groups()) owners.push_back(owner);
    EXPECT_EQ(owners, (std::vector<std::uint64_t>{0, 8192}));

    pm.Clear();
    EXPECT_EQ(pm.PageCount(), 0);
    EXPECT_TRUE(pm.TableDefs().empty());
    EXPECT_TRUE(pm.Groups().empty());
}

}  // namespace
