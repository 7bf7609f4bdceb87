// Indexes written by the database layer: a table with indexes of every kind
// and enough rows for multi-level trees is written in both versions; the
// file's index pages must then hold one correctly keyed, ordered entry per
// indexed row, and the independent readers must still read the table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "tests/db/index/MdbPeek.h"
#include "tests/support/TestSupport.h"

namespace {

using jm::Variant;

constexpr int kRows = 5000;

// Row i's values: ID, Name, City, Age, Code (unique, often null), Score, Flag, Stamp.
std::vector<Variant> RowValues(int i) {
    static const std::u16string names[] = {
        u"Zo\u00EB", u"\u00C5sa", u"anna", u"Anna", u"\u0141ukasz", u"\u00D8ystein", u"Fran\u00E7ois",
        u"O'Brien", u"Jean-Luc", u"\u0418\u0432\u0430\u043D", u"\u0391\u03B8\u03B7\u03BD\u03AC", u"Stra\u00DFe", u"  padded  ",
    };
    // In Jet 3 the Cyrillic, Greek and Polish letters are stored as '?': the
    // keys must describe the stored text.
    std::u16string name = names[i % std::size(names)];
    if (i % 7 == 0) name += u" \u20AC\u201C\u2122";
    name += jm::FromUtf8(std::to_string(i % 997));
    Variant code = i % 3 == 0 ? Variant::Null() : Variant::FromText(jm::FromUtf8("C" + std::to_string(i)));
    Variant age = i % 11 == 0 ? Variant::Null() : Variant::FromInt16(static_cast<std::int16_t>((i * 37) % 120 - 10));
    return {
        Variant::FromInt32(i * 7 - 10000),
        Variant::FromText(name),
        Variant::FromText(i % 5 == 0 ? u"" : jm::FromUtf8("City " + std::to_string(i % 17))),
        age,
        code,
        Variant::FromDouble((i % 2 ? -1.0 : 1.0) * (i * 0.37)),
        Variant::FromBool(i % 4 == 0),
        Variant::FromDate(-5000.0 + i * 13.25),
    };
}

void WriteDatabase(const std::filesystem::path& path, int version) {
    jm::CDaoDatabase db;
    db.Create(jm::FromUtf8(path.string()), jm::dbLangGeneral, version == 3 ? jm::dbVersion30 : jm::dbVersion40);
    jm::CDaoTableDef td(&db);
    td.Create(u"People");
    auto field = [&](const char16_t* name, short type, long size = 0) {
        jm::CDaoFieldInfo f;
        f.m_strName = name;
        f.m_nType = type;
        f.m_lSize = size;
        f.m_bAllowZeroLength = true;
        td.CreateField(f);
    };
    field(u"ID", jm::dbLong, 4);
    field(u"Name", jm::dbText, 60);
    field(u"City", jm::dbText, 30);
    field(u"Age", jm::dbInteger, 2);
    field(u"Code", jm::dbText, 10);
    field(u"Score", jm::dbDouble, 8);
    field(u"Flag", jm::dbBoolean, 1);
    field(u"Stamp", jm::dbDate, 8);
    auto index = [&](const char16_t* name, std::vector<jm::CDaoIndexFieldInfo> fields, bool primary, bool unique,
                     bool ignoreNulls) {
        jm::CDaoIndexInfo info;
        info.m_strName = name;
        info.m_fields = std::move(fields);
        info.m_bPrimary = primary;
        info.m_bUnique = unique || primary;
        info.m_bRequired = primary;
        info.m_bIgnoreNulls = ignoreNulls;
        td.CreateIndex(info);
    };
    index(u"PrimaryKey", {{u"ID", false}}, true, false, false);
    index(u"ByName", {{u"Name", false}}, false, false, false);
    index(u"CityAge", {{u"City", false}, {u"Age", true}}, false, false, false);
    index(u"CodeUnique", {{u"Code", false}}, false, true, true);
    index(u"ScoreDesc", {{u"Score", true}}, false, false, false);
    index(u"FlagStamp", {{u"Flag", false}, {u"Stamp", true}}, false, false, false);
    td.Append();

    jm::CDaoRecordset rs(&db);
    rs.Open(&td);
    for (int i = 0; i < kRows; ++i) {
        auto values = RowValues(i);
        rs.AddNew();
        for (int c = 0; c < static_cast<int>(values.size()); ++c) rs.SetFieldValue(c, values[c]);
        rs.Update();
    }
    // A duplicate in the unique index is refused; further nulls are not.
    rs.AddNew();
    rs.SetFieldValue(0, Variant::FromInt32(999999));
    rs.SetFieldValue(4, Variant::FromText(u"c1"));  // same key as "C1": case does not count
    EXPECT_THROW(rs.Update(), jm::CDaoException);
    rs.Close();

    // One index per remaining column type, half of them descending.
    jm::CDaoTableDef kinds(&db);
    kinds.Create(u"Kinds");
    const std::pair<const char16_t*, short> kindFields[] = {
        {u"B", jm::dbByte}, {u"Cur", jm::dbCurrency}, {u"Sng", jm::dbSingle}, {u"Bin", jm::dbBinary}, {u"G", jm::dbGUID},
    };
    for (const auto& [name, type] : kindFields) {
        jm::CDaoFieldInfo f;
        f.m_strName = name;
        f.m_nType = type;
        f.m_lSize = type == jm::dbBinary ? 12 : 0;
        kinds.CreateField(f);
    }
    bool descending = false;
    for (const auto& [name, type] : kindFields) {
        jm::CDaoIndexInfo info;
        info.m_strName = std::u16string(u"By") + name;
        info.m_fields = {{name, descending}};
        kinds.CreateIndex(info);
        descending = !descending;
    }
    kinds.Append();
    jm::CDaoRecordset krs(&db);
    krs.Open(&kinds);
    for (int i = 0; i < 700; ++i) {
        krs.AddNew();
        krs.SetFieldValue(0, i % 13 == 0 ? Variant::Null() : Variant::FromByte(static_cast<std::uint8_t>(i * 37)));
        krs.SetFieldValue(1, Variant::FromCurrency((i - 350) * 12345LL));
        krs.SetFieldValue(2, Variant::FromSingle(static_cast<float>(i - 300) / 7.0f));
        std::vector<std::uint8_t> bin;
        for (int k = 0; k < i % 13; ++k) bin.push_back(static_cast<std::uint8_t>(i * 31 + k));
        krs.SetFieldValue(3, i % 17 == 0 ? Variant::Null() : Variant::FromBytes(bin));
        std::vector<std::uint8_t> guid(16);
        for (int k = 0; k < 16; ++k) guid[k] = static_cast<std::uint8_t>(i * (k + 3) + k);
        krs.SetFieldValue(4, Variant::FromBytes(guid));
        krs.Update();
    }
    krs.Close();
    db.Close();
}

TEST(IndexWrite, WrittenIndexesHoldEveryRowInKeyOrder) {
    jmtest::TempDir dir;
    for (int version : {3, 4}) {
        SCOPED_TRACE("Jet " + std::to_string(version));
        auto path = dir / ("people" + std::to_string(version) + ".mdb");
        ASSERT_NO_THROW(WriteDatabase(path, version));

        jmtest::MdbPeek mdb(path);
        ASSERT_EQ(mdb.Version(), version);
        std::optional<jmtest::PeekTable> people;
        for (auto tdef : mdb.TablePages()) {
            auto t = mdb.Table(tdef);
            if (t && t->columns.size() == 8 && t->Column(0) && t->Column(0)->name == u"ID") people = t;
        }
        ASSERT_TRUE(people.has_value());
        ASSERT_EQ(people->indexes.size(), 6u);
        int nodes = 0;
        for (const auto& index : people->indexes) {
            jmtest::IndexTally tally;
            jmtest::CompareIndex(mdb, *people, index, tally);
            EXPECT_EQ(tally.mismatched, 0) << index.root << "\n" << (tally.samples.empty() ? "" : tally.samples[0]);
            EXPECT_EQ(tally.unordered, 0) << index.root;
            EXPECT_EQ(tally.unreadable, 0) << index.root;
            EXPECT_EQ(jmtest::CheckNodes(mdb, index.root, nodes), 0) << index.root;
            // Ignore-nulls leaves out the rows without a code; every other index has every row.
            const bool ignoresNulls = (index.flags & 0x02) != 0;
            EXPECT_EQ(tally.compared, ignoresNulls ? kRows - (kRows + 2) / 3 : kRows) << index.root;
        }
        EXPECT_GT(nodes, 0) << "enough rows for node pages";

        // Every index of the file, the catalogue's included: keys, order, tree
        // shape, usage map = tree pages, statistics = entries and distinct keys.
        int indexes = 0;
        for (auto tdef : mdb.TablePages()) {
            auto table = mdb.Table(tdef);
            ASSERT_TRUE(table.has_value()) << tdef;
            for (const auto& index : table->indexes) {
                SCOPED_TRACE("table " + std::to_string(tdef) + " root " + std::to_string(index.root));
                ++indexes;
                jmtest::IndexTally tally;
                jmtest::CompareIndex(mdb, *table, index, tally);
                EXPECT_EQ(tally.mismatched, 0);
                EXPECT_EQ(tally.unordered, 0);
                EXPECT_EQ(tally.unreadable, 0);
                int n = 0;
                EXPECT_EQ(jmtest::CheckNodes(mdb, index.root, n), 0);
                std::set<std::uint32_t> tree;
                jmtest::TreePages(mdb, index.root, tree);
                auto map = mdb.MapPages(index.mapPointer);
                ASSERT_TRUE(map.has_value());
                EXPECT_EQ(*map, tree);
                std::vector<jm::IndexPageEntry> entries;
                ASSERT_TRUE(jmtest::LeafEntries(mdb, index.root, entries));
                std::uint32_t distinct = 0;
                for (std::size_t i = 0; i < entries.size(); ++i)
                    if (i == 0 || entries[i].key != entries[i - 1].key) ++distinct;
                EXPECT_EQ(index.statEntries, entries.size());
                EXPECT_EQ(index.statDistinct, distinct);
            }
        }
        EXPECT_GE(indexes, 6 + 5 + 7);  // ours and the catalogue's

        if (jmtest::HaveMdbTools()) {
            auto out = jmtest::RunCommand("mdb-export " + jmtest::ShellQuote(path.string()) + " People | wc -l");
            EXPECT_EQ(out.exitCode, 0);
            EXPECT_EQ(std::stoi(out.out), kRows + 1);  // header line
        }
        if (jmtest::HaveMdbReader()) {
            auto out = jmtest::MdbReaderDump(path);
            EXPECT_EQ(out.exitCode, 0);
            EXPECT_NE(out.out.find("\"People\""), std::string::npos);
        }
    }
}

}  // namespace
