#include "engine/jet/ObjectNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/EngineTexts.h"
#include "engine/core/UString.h"
#include "engine/jet/CatalogueObjects.h"

using namespace jm;

namespace {

// The counter value inside a generated name ("Recovered_Table12" -> 12).
unsigned long NumberOf(const std::u16string& name, const std::u16string& prefix) {
    EXPECT_EQ(name.substr(0, prefix.size()), prefix) << ToUtf8(name);
    return std::strtoul(ToUtf8(name.substr(prefix.size())).c_str(), nullptr, 10);
}

}  // namespace

TEST(ObjectNames, ValidNamesAreKept) {
    struct Case {
        std::u16string name;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"Orders", u"Orders"},
        {u"  Orders", u"Orders"},
        {u"\t\u00A0\u3000Orders", u"Orders"},
        {u"Orders ", u"Orders "},
        {u"Order Details", u"Order Details"},
        {std::u16string(64, u'x'), std::u16string(64, u'x')},
        {u"   " + std::u16string(64, u'y'), std::u16string(64, u'y')},
        {u"Ünïcödé-名前#$%&'()", u"Ünïcödé-名前#$%&'()"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeValidObjectName(c.name, kTextRecoveredTable), c.expected) << ToUtf8(c.name);
}

TEST(ObjectNames, UnusableNamesBecomeTheNextGeneratedName) {
    const std::u16string invalid[] = {
        u"",
        u"   ",
        std::u16string(65, u'x'),
        u"a.b",
        u"a!b",
        u"a`b",
        u"[a",
        u"a]",
        u"say \"hi\"",
        u"tab\tinside",
        u"bell\x07",
        std::u16string(u"nul\0inside", 10),
    };
    unsigned long expected = NumberOf(NextGeneratedName(kTextRecoveredTable), u"Recovered_Table") + 1;
    for (const auto& name : invalid) {
        EXPECT_EQ(NumberOf(MakeValidObjectName(name, kTextRecoveredTable), u"Recovered_Table"), expected)
            << ToUtf8(name);
        ++expected;
    }
}

TEST(ObjectNames, EachKindCountsOnItsOwn) {
    struct Kind {
        unsigned text;
        std::u16string prefix;
    };
    const Kind kinds[] = {
        {kTextRecoveredTable, u"Recovered_Table"},       {kTextRecoveredField, u"Recovered_Field"},
        {kTextRecoveredIndex, u"Recovered_Index"},       {kTextRecoveredRelation, u"Recovered_Relation"},
        {kTextRecoveredQuery, u"Recovered_Query"},
    };
    for (const auto& kind : kinds) {
        const unsigned long first = NumberOf(NextGeneratedName(kind.text), kind.prefix);
        // Advancing every other kind leaves this one where it was.
        for (const auto& other : kinds) {
            if (other.text != kind.text) NextGeneratedName(other.text);
        }
        EXPECT_EQ(NumberOf(NextGeneratedName(kind.text), kind.prefix), first + 1) << ToUtf8(kind.prefix);
        EXPECT_EQ(NumberOf(MakeValidObjectName(u"", kind.text), kind.prefix), first + 2) << ToUtf8(kind.prefix);
    }
}

TEST(ObjectNames, CountersStartAtOneAndContinueAcrossRuns) {
    // A fresh process, so the counters start where the library starts them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = NextGeneratedName(kTextRecoveredTable) == u"Recovered_Table1" &&
                      NextGeneratedName(kTextRecoveredTable) == u"Recovered_Table2" &&
                      NextGeneratedName(kTextRecoveredField) == u"Recovered_Field1" &&
                      // a second repair in the same process goes on counting
                      MakeValidObjectName(u"bad.name", kTextRecoveredTable) == u"Recovered_Table3";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CatalogueObjects, SystemTablesByFlagsOrByTheNamesAccessKeeps) {
    struct Case {
        std::u16string name;
        std::uint32_t flags;
        bool system;
    };
    const Case cases[] = {
        {u"Orders", 0, false},
        {u"MSysCompactError", 0, false},  // Access shows it as a user table
        {u"MSysCompactError", 0x80000000, true},
        {u"f_0F2A_Data", 0x80000002, true},
        {u"Hidden", 0x2, true},
        {u"MSysObjects", 0, true},  // its flags damaged: still the catalogue
        {u"MSysQueries", 0, true},
        {u"MSysNavPaneGroups", 0, true},
        {u"MSysComplexType_Attachment", 0, true},
        {u"MSysObjectsOld", 0, false},
    };
    for (const Case& c : cases) {
        CSysObject object;
        object.m_name = c.name;
        object.m_flags = c.flags;
        EXPECT_EQ(object.IsSystemTable(), c.system) << ToUtf8(c.name) << " flags " << c.flags;
    }
}
