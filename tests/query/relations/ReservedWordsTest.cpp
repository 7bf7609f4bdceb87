// Reserved words and the bracketing of names in rebuilt SQL.
#include "engine/query/ReservedWords.h"

#include <gtest/gtest.h>

#include "engine/core/UString.h"

namespace {

struct QuoteCase {
    const char16_t* name;
    const char16_t* quoted;
};

const QuoteCase kQuoteCases[] = {
    {u"order", u"[order]"},                        // reserved in any case, keeps its letters
    {u"Order", u"[Order]"},
    {u"ORDER", u"[ORDER]"},
    {u"Document", u"[Document]"},
    {u"dOcUmEnT", u"[dOcUmEnT]"},
    {u"Float4", u"[Float4]"},                      // digits in a reserved word
    {u"yesno", u"[yesno]"},                        // last entry of the list
    {u"add", u"[add]"},                            // first entry
    {u"Order Details", u"[Order Details]"},        // space after the first character
    {u"a b c", u"[a b c]"},
    {u"x ", u"[x ]"},                              // trailing space
    {u" Order Details", u" Order Details"},        // a leading space alone does not bracket
    {u"  two", u"  two"},
    {u" order", u" order"},                        // nor does the word test see past it
    {u"Customers", u"Customers"},
    {u"Order-Details", u"Order-Details"},          // hyphen
    {u"1stQuarter", u"1stQuarter"},                // leading digit
    {u"Bestellung\u00e4", u"Bestellung\u00e4"},    // letter outside ASCII
    {u"\u00f6rder", u"\u00f6rder"},
    {u"orders", u"orders"},                        // a reserved word as prefix only
    {u"SELECT2", u"SELECT2"},
    {u"", u""},
    {u"[Order Details]", u"[[Order Details]]"},    // already bracketed: a second pair
    {u"[order]", u"[order]"},                      // brackets defeat the word test
    {u"a]b c", u"[a]b c]"},                        // a closing bracket is not escaped
    {u"group by", u"[group by]"},
};

TEST(QuoteNameTest, TableOfNames) {
    for (const QuoteCase& c : kQuoteCases) {
        const std::u16string name = c.name;
        EXPECT_EQ(jm::ToUtf8(jm::QuoteName(name)), jm::ToUtf8(c.quoted)) << "name: " << jm::ToUtf8(name);
    }
}

TEST(QuoteNameTest, EveryReservedWordInLowerCaseIsBracketed) {
    for (const std::u16string& word : jm::ReservedWords()) {
        std::u16string lower = word;
        for (char16_t& ch : lower) {
            if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
        }
        EXPECT_EQ(jm::QuoteName(lower), u"[" + lower + u"]") << jm::ToUtf8(word);
    }
}

TEST(ReservedWordsTest, UpperCaseEntriesLookedUpOrdinally) {
    const jm::CReservedWordSet& words = jm::ReservedWords();
    EXPECT_EQ(words.size(), 205u);
    for (const std::u16string& word : words) {
        for (char16_t ch : word) EXPECT_FALSE(ch >= u'a' && ch <= u'z') << jm::ToUtf8(word);
    }
    EXPECT_TRUE(jm::IsReservedWord(u"GROUP BY"));
    EXPECT_TRUE(jm::IsReservedWord(u"OLEOBJECT"));
    EXPECT_FALSE(jm::IsReservedWord(u"select"));  // case-sensitive: callers upper-case first
    EXPECT_FALSE(jm::IsReservedWord(u"GROUP BY "));
    EXPECT_FALSE(jm::IsReservedWord(u""));
}

}  // namespace
