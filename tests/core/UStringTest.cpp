#include "engine/core/EngineTexts.h"
#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/repair/Repairer.h"

#include <gtest/gtest.h>

using namespace jm;

TEST(UString, Utf8RoundTripIncludingAstralPlane) {
    const std::u16string text = u"Größe – 日本 \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(UString, FormatTextDirectives) {
    struct Case { std::u16string fmt; std::u16string expected; std::initializer_list<FormatArg> args; };
    const Case cases[] = {
        {u"Add %lu records.", u"Add 42 records.", {42ULL}},
        {u"Recover table '%s'.", u"Recover table 'Orders'.", {std::u16string_view(u"Orders")}},
        {u"%d and %d", u"-5 and 7", {-5LL, 7LL}},
        {u"100%% done %s", u"100% done %s", {}},
        {u"Error 5: Fail to recover query '%s'. %s.", u"Error 5: Fail to recover query 'Q'. bad.",
         {std::u16string_view(u"Q"), std::u16string_view(u"bad")}},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatText(c.fmt, c.args), c.expected);
}

TEST(UString, CodePagesDecodeAndRefuse) {
    const std::uint8_t cp1252[] = {0x80, 0x41, 0xE9};
    EXPECT_EQ(DecodeCodePage(cp1252, 3, 1252).value(), u"€Aé");
    const std::uint8_t cp1251[] = {0xC0};
    EXPECT_EQ(DecodeCodePage(cp1251, 1, 1251).value(), u"А");
    const std::uint8_t undefined1252[] = {0x81};  // no character in 1252
    EXPECT_FALSE(DecodeCodePage(undefined1252, 1, 1252).has_value());
    EXPECT_EQ(EncodeCodePage(u"€é", 1252).value(), "\x80\xE9");
    EXPECT_FALSE(EncodeCodePage(u"日", 1252).has_value());
}

TEST(EngineTexts, ErrorFormattingAndMissingNumbers) {
    EXPECT_EQ(FormatErrorText(CFileException(CFileException::fileNotFound, 2, u"x", u"No such file."), kTextError1),
              u"Error 1: Cannot open the file to be repaired. No such file.");
    EXPECT_EQ(FormatErrorText(CException(), kTextError2), u"Error 2: General error. No error message is available.");
    EXPECT_EQ(FormatErrorText(CDaoException(u"Table exists."), kTextError4), u"Error 4: DAO error. Table exists.");
    EXPECT_TRUE(LoadEngineText(19009).empty());
    EXPECT_NE(LoadEngineText(kTextDaoHint).find(u"run it to install DAO"), std::u16string::npos);
}

TEST(Options, RecordFlagsAreNonZeroTests) {
    std::uint8_t record[kOptionsRecordSize] = {};
    COptions::StoreRecord(record, true, false, true, false, true, false, 0xFFFF);
    record[8] = 0; record[9] = 1;  // 0x100 still means on
    COptions o;
    o.LoadRecord(record);
    EXPECT_NE(o.m_bRecoverDelTable, 0);
    EXPECT_EQ(o.m_bRecoverDelRec, 0);
    EXPECT_NE(o.m_bMatchOrphanPages, 0);
    EXPECT_EQ(o.m_bRecoverIndex, 0);
    EXPECT_EQ(o.m_nJetVersion, 0xFFFF);
    COptions fresh;
    EXPECT_EQ(fresh.m_bRecoverQueries, 1);
    EXPECT_EQ(fresh.m_nJetVersion, 0);
}
