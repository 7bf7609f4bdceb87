// The index pages a written database holds: every index of a user table and
// of the catalogue lists each row once, in key order, pointing at the row
// whose values give that key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/db/IndexKey.h"
#include "engine/db/IndexPages.h"
#include "engine/jet/DatabaseReader.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using jm::Variant;

// Reads a little-endian 16-bit value, low byte first: bytes 0x34, 0x12 at `at` give 0x1234.
std::uint16_t U16(const std::vector<unsigned char>& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
// Reads a little-endian 32-bit value; the top byte is widened to 32 bits before the shift by 24,
// so a byte of 0x80 or more is not shifted through a signed int.
std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// One physical index block of a table definition: the key columns in order, the page where its
// tree starts, and a flags byte. When bit 0x02 of the flags is set, CheckIndexes leaves rows whose
// key values are all null out of the expected keys.
struct PhysicalIndex {
    // The bool is true when the order byte beside the column number is zero.
    std::vector<std::pair<std::uint16_t, bool>> columns;  // column number, descending
    std::uint32_t root = 0;
    std::uint8_t flags = 0;
};

// The physical index blocks of the (one-page) definition at tdefPage.
std::vector<PhysicalIndex> ReadIndexBlocks(const std::vector<unsigned char>& file, int version, std::uint32_t tdefPage) {
    // Jet 4 uses 4096-byte pages and the wider layout; any other version is read with 2048-byte
    // pages and the Jet 3 offsets.
    const bool j4 = version == 4;
    const std::size_t ps = j4 ? 4096 : 2048;
    // Copies just the definition's first page, so blocks that run past it are not seen.
    std::vector<unsigned char> t(file.begin() + static_cast<std::ptrdiff_t>(tdefPage * ps),
                                 file.begin() + static_cast<std::ptrdiff_t>((tdefPage + 1) * ps));
    // The column count and the physical index count come from fixed, version-dependent header
    // offsets.
    const std::size_t columns = U16(t, j4 ? 45 : 25);
    const std::size_t physical = U32(t, j4 ? 51 : 31);
    // Skips the header, one entry per physical index (12 or 8 bytes) and one descriptor per column
    // (25 or 18 bytes). For example, Jet 4 with 3 physical indexes and 4 columns starts the names
    // at 63 + 36 + 100 = 199.
    std::size_t pos = (j4 ? 63 : 43) + physical * (j4 ? 12 : 8) + columns * (j4 ? 25 : 18);
    // Skips the column names: each Jet 4 name has a 2-byte length before it, each Jet 3 name a
    // 1-byte length, so a 4-byte Jet 3 name moves pos by 5.
    for (std::size_t i = 0; i < columns; ++i) pos += j4 ? 2 + U16(t, pos) : 1 + t[pos];
    std::vector<PhysicalIndex> out;
    for (std::size_t i = 0; i < physical; ++i) {
        // A Jet 4 block has 4 leading bytes that are skipped.
        const std::size_t base = pos + (j4 ? 4 : 0);
        PhysicalIndex p;
        // Ten 3-byte column slots: a 2-byte column number then an order byte. A number of 0xFFFF
        // marks an unused slot, so an index on two columns yields two entries.
        for (int k = 0; k < 10; ++k) {
            std::uint16_t number = U16(t, base + 3 * k);
            if (number != 0xFFFF) p.columns.push_back({number, t[base + 3 * k + 2] == 0});
        }
        p.root = U32(t, base + 34);
        p.flags = t[base + 38 + (j4 ? 4 : 0)];
        out.push_back(p);
        // Each block is 52 bytes in Jet 4 and 39 in Jet 3.
        pos += j4 ? 52 : 39;
    }
    return out;
}

// Every leaf entry, left to right.
std::vector<jm::IndexPageEntry> ReadLeaves(const std::vector<unsigned char>& file, int version, std::uint32_t root) {
    const std::size_t ps = version == 4 ? 4096 : 2048;
    // A page that fails to parse is reported with its number, but its partial content is still
    // returned so the walk goes on.
    auto page = [&](std::uint32_t n) {
        jm::IndexPageContent c;
        EXPECT_TRUE(jm::ParseIndexPage(version, file.data() + n * ps, ps, c)) << "page " << n;
        return c;
    };
    std::uint32_t current = root;
    // Descends at most ten levels, always taking the first child, or the tail page when an
    // intermediate page has no entries, until a leaf (type 0x04) is reached. That leaf is the
    // leftmost one.
    for (int depth = 0; depth < 10; ++depth) {
        auto c = page(current);
        if (c.pageType == 0x04) break;
        current = c.entries.empty() ? c.tailPage : c.entries.front().childPage;
    }
    std::vector<jm::IndexPageEntry> entries;
    std::set<std::uint32_t> seen;
    // Follows the leaf chain through nextPage until it reaches 0. A page already seen also stops
    // it, so a looping chain cannot run forever.
    while (current != 0 && seen.insert(current).second) {
        auto c = page(current);
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        current = c.nextPage;
    }
    return entries;
}

// Checks every index of the table against its rows. The rows as our reader
// returns them follow the table's data pages in page order and the slots on
// each page, which gives the row each (page, slot) pointer names.
void CheckIndexes(const fs::path& file, int version, const std::u16string& table, std::size_t expectedRows) {
    const auto bytes = jmtest::ReadFileBytes(file);
    jm::DatabaseReader reader(file.u16string());
    std::uint32_t tdef = 0;
    // The definition page is the Id (column 0) of the MSysObjects row whose column 2 names the
    // table; if several rows match, the last one wins.
    for (const auto& row : reader.ReadTable(u"MSysObjects").rows) {
        if (row[2].kind() == Variant::Kind::Text && row[2].AsText() == table)
            tdef = static_cast<std::uint32_t>(row[0].AsInt32());
    }
    ASSERT_NE(tdef, 0u);
    const std::size_t ps = version == 4 ? 4096 : 2048;
    // Maps a (data page, slot) pointer to the position of its row in ReadTable's result.
    std::map<std::pair<std::uint32_t, int>, std::size_t> rowAt;
    // Walks every whole page after page 0. Data pages of this table are found by type byte 0x01
    // and by the owner written at offset 4, and their slot count is read at offset 12 (Jet 4) or 8
    // (Jet 3).
    for (std::uint32_t page = 1; (page + 1) * ps <= bytes.size(); ++page) {
        if (bytes[page * ps] != 0x01 || U32(bytes, page * ps + 4) != tdef) continue;
        const int count = U16(bytes, page * ps + (version == 4 ? 12 : 8));
        for (int slot = 0; slot < count; ++slot) {
            // The position is taken before inserting, so the first slot gets 0, the next 1, and so
            // on in page and slot order.
            const std::size_t n = rowAt.size();
            rowAt[{page, slot}] = n;
        }
    }
    const auto def = reader.TableDef(table);
    const auto rows = reader.ReadTable(table).rows;
    ASSERT_EQ(rows.size(), expectedRows);
    // Both counts must match, so each row the reader returns has exactly one pointer that can
    // reach it.
    ASSERT_EQ(rowAt.size(), expectedRows);
    const auto indexes = ReadIndexBlocks(bytes, version, tdef);
    ASSERT_FALSE(indexes.empty());
    for (const auto& index : indexes) {
        std::vector<jm::IndexKeyColumn> keyColumns;
        // Each key column's type comes from the definition's column of the same number.
        for (const auto& [number, descending] : index.columns)
            keyColumns.push_back({def.m_columns[number]->m_type, descending});
        // The keys the rows give, as a multiset.
        std::multiset<std::vector<std::uint8_t>> expected;
        for (const auto& row : rows) {
            std::vector<Variant> values;
            for (const auto& [number, descending] : index.columns) values.push_back(row[number]);
            // Rows skipped here must also be absent from the tree, or the multiset comparison
            // below fails.
            if ((index.flags & 0x02) && jm::AllKeyValuesNull(values)) continue;
            expected.insert(jm::MakeIndexKey(version, keyColumns, values));
        }
        const auto entries = ReadLeaves(bytes, version, index.root);
        std::multiset<std::vector<std::uint8_t>> stored;
        std::set<std::pair<std::uint32_t, int>> pointers;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            stored.insert(entries[i].key);
            pointers.insert({entries[i].dataPage, entries[i].row});
            // Keys are compared as byte vectors, so equal keys may sit side by side but no key may
            // come before a smaller one.
            if (i > 0) {
                EXPECT_LE(entries[i - 1].key, entries[i].key) << jm::ToUtf8(table) << " entry " << i;
            }
            // The pointer names a row of this table whose values give the key.
            auto at = rowAt.find({entries[i].dataPage, entries[i].row});
            ASSERT_NE(at, rowAt.end()) << jm::ToUtf8(table) << " entry " << i;
            std::vector<Variant> values;
            for (const auto& column : index.columns) values.push_back(rows[at->second][column.first]);
            // Rebuilds the key from the row the pointer names; a pointer to the wrong row gives a
            // different key whenever that row's values differ.
            EXPECT_EQ(jm::MakeIndexKey(version, keyColumns, values), entries[i].key) << jm::ToUtf8(table) << " entry " << i;
        }
        // Distinct pointers must equal entries, so no row is listed twice.
        EXPECT_EQ(pointers.size(), entries.size()) << "each row once";
        // Multiset equality also counts duplicates: the tree holds each expected key as many times
        // as rows give it.
        EXPECT_TRUE(stored == expected) << jm::ToUtf8(table) << ": " << stored.size() << " keys stored, "
                                        << expected.size() << " expected";
    }
}

// Parameterised by the Jet version, 3 or 4.
class IndexTree : public ::testing::TestWithParam<int> {};

TEST_P(IndexTree, EveryIndexListsEveryRowInKeyOrder) {
    const int version = GetParam();
    jmtest::TempDir dir;
    const fs::path file = dir / "idx.mdb";
    const int rows = 3000;
    {
        jm::CDaoDatabase db;
        db.Create(file.u16string(), jm::dbLangGeneral, version == 3 ? jm::dbVersion30 : jm::dbVersion40);
        jm::CDaoTableDef def(&db);
        def.Create(u"Keyed");
        auto field = [&](const char16_t* name, short type, long size) {
            jm::CDaoFieldInfo f;
            f.m_strName = name;
            f.m_nType = type;
            f.m_lSize = size;
            f.m_bAllowZeroLength = type == jm::dbText;
            def.CreateField(f);
        };
        field(u"Id", jm::dbLong, 4);
        field(u"Name", jm::dbText, 40);
        field(u"When", jm::dbDate, 8);
        field(u"Maybe", jm::dbInteger, 2);
        auto index = [&](const char16_t* name, std::vector<jm::CDaoIndexFieldInfo> fields, bool primary, bool unique,
                         bool ignoreNulls) {
            jm::CDaoIndexInfo i;
            i.m_strName = name;
            i.m_fields = std::move(fields);
            i.m_bPrimary = primary;
            i.m_bUnique = unique;
            i.m_bIgnoreNulls = ignoreNulls;
            def.CreateIndex(i);
        };
        index(u"PrimaryKey", {{u"Id", false}}, true, true, false);
        // Two columns with different second members, so the key mixes both orders.
        index(u"NameWhen", {{u"Name", false}, {u"When", true}}, false, false, false);
        // Ignore-nulls index on a column that is null in every fourth row, which exercises the
        // 0x02 skip in CheckIndexes.
        index(u"Maybe", {{u"Maybe", true}}, false, false, true);
        def.Append();
        jm::CDaoRecordset rs(&db);
        rs.Open(&def);
        for (int i = 0; i < rows; ++i) {
            rs.AddNew();
            // Ids arrive out of order: i = 0 gives -50000, i = 1 gives -42081, and i = 13 gives
            // 102947 % 100003 - 50000 = -47056.
            rs.SetFieldValue(0, Variant::FromInt32((i * 7919) % 100003 - 50000));
            // Repeats every 194 rows, so NameWhen has many equal names: i = 1 gives "Name 1x" and
            // i = 98 gives "Name 1Y".
            rs.SetFieldValue(1, Variant::FromText(u"Name " + jm::FromUtf8(std::to_string(i % 97)) + (i % 2 ? u"x" : u"Y")));
            // Only 13 distinct dates, half a day apart, so equal Name keys are ordered by When.
            rs.SetFieldValue(2, Variant::FromDate(30000.0 + (i % 13) * 0.5));
            // Values run from -25 to 24; rows with i divisible by 4 leave Maybe null.
            if (i % 4) rs.SetFieldValue(3, Variant::FromInt16(static_cast<std::int16_t>(i % 50 - 25)));
            rs.Update();
        }
        db.Close();
    }
    CheckIndexes(file, version, u"Keyed", rows);
    // The catalogue tables' indexes are checked too, against the row counts this file's catalogue
    // holds.
    CheckIndexes(file, version, u"MSysObjects", 9);
    CheckIndexes(file, version, u"MSysACEs", 18);
}

// Each test name gets a Jet3 or Jet4 suffix.
INSTANTIATE_TEST_SUITE_P(Jet, IndexTree, ::testing::Values(3, 4),
                         [](const auto& info) { return "Jet" + std::to_string(info.param); });

}  // namespace
