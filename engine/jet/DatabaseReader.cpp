/*
 * Opens a Jet 3, Jet 4 or ACE database file, checks its header and picks the matching page reader.
 * It then reads the catalogue on page 2 into a list of tables with their definition pages and
 * flags. Every later call goes through Impl: a table is found by name, and its definition page is
 * parsed into columns and indexes. Its owned-pages map is then expanded into page numbers, and
 * each live row on those pages is decoded into a CRowSink, which either collects the rows into a
 * RowSet or streams them to the caller. Nothing is cached: each table read parses the definition
 * again.
 */
#include "engine/jet/DatabaseReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "engine/core/Exceptions.h"
#include "engine/core/FileEx.h"
#include "engine/core/RunContext.h"
#include "engine/jet/CalculatedColumns.h"
#include "engine/jet/JetRecords.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/jet/RowSink.h"

namespace jm {

namespace {

// Jet compares object names without regard to case.
char16_t FoldCase(char16_t c) {
    // ASCII letters and the Latin-1 lower-case range U+00E0 to U+00FE are raised by 32, so 0xE9
    // matches 0xC9. U+00F7 is skipped, and every other code unit compares as it is.
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    return c;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

// The RC4 keystream that masks the header's bytes from 0x18 on.
std::array<std::uint8_t, 128> HeaderMask() {
    static constexpr std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    // Runs the RC4 key schedule over the four key bytes, then keeps the first 128 output bytes;
    // mask[n] is XORed with header byte 0x18 + n.
    std::array<std::uint8_t, 256> s;
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::array<std::uint8_t, 128> mask;
    for (int n = 0, i = 0, j = 0; n < 128; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        mask[n] = s[(s[i] + s[j]) & 0xFF];
    }
    return mask;
}

constexpr std::size_t kHeaderMaskAt = 0x18;
constexpr std::size_t kCodePageAt = 0x3C;
constexpr std::size_t kDatabaseKeyAt = 0x3E;
constexpr std::uint32_t kCatalogPage = 2;
constexpr std::int32_t kTableType = 1;
constexpr std::uint32_t kSystemFlags = 0x80000002;
// Flag bits of a row offset entry (the row offset is the low 13 bits).
constexpr std::uint16_t kSlotFlags = 0xC000;
constexpr std::uint16_t kSlotDeleted = 0xC000;
constexpr std::uint16_t kSlotPointer = 0x4000;  // holds only the moved row's address
constexpr std::uint16_t kSlotMoved = 0x8000;    // the moved row, reached through its pointer
// A moved row may in principle move again; more hops than this is a loop.
constexpr int kMaxPointerHops = 4;

// Gathers every decoded row in memory. BeginRecord starts a row of null values as wide as the
// table, SetValue ignores indexes past that width, and StoreRecord moves the row into m_rows.
class CollectingSink : public CRowSink {
public:
    explicit CollectingSink(std::size_t columns) : m_columns(columns) {}
    void BeginRecord() override { m_row.assign(m_columns, Variant()); }
    void SetValue(std::size_t i, const Variant& value) override {
        if (i < m_row.size()) m_row[i] = value;
    }
    void StoreRecord() override { m_rows.push_back(std::move(m_row)); }
    std::vector<std::vector<Variant>> m_rows;

private:
    std::size_t m_columns;
    std::vector<Variant> m_row;
};

std::u16string Quoted(const std::u16string& s) { return u"'" + s + u"'"; }

}  // namespace

struct DatabaseReader::Impl {
    struct CatalogEntry {
        std::u16string name;
        std::uint32_t tdefPage = 0;
        std::uint32_t flags = 0;
    };
    struct Definition {
        CTableDesc table;
        std::uint32_t tdefPage = 0;
        std::uint32_t ownedMap = 0;  // row pointer of the owned-pages map
    };

    std::u16string path;
    CRunContext run;  // no callback: decoding reports nothing
    CFileEx file;
    // Set by Open to the Jet 3 or Jet 4 page reader; every page offset, row read and name read
    // goes through it.
    std::unique_ptr<CMDBFile> reader;
    int version = 0;
    unsigned aceCode = 0;  // ACE files: the header's version code
    unsigned pageSize = 0;
    std::uint64_t pageCount = 0;
    std::vector<CatalogEntry> tables;

    void Open();
    template <typename TDEFHeader, typename FieldDefBlk, typename IndexDefBlk1, typename IndexDefBlk2,
              std::size_t IndexEntrySize>
    Definition ParseDefinition(std::uint32_t page);
    // Jet 3 and Jet 4 differ in block layouts and in the size of each physical index entry before
    // the column blocks: 8 or 12 bytes.
    Definition ReadDefinition(std::uint32_t page) {
        return version == 3 ? ParseDefinition<CJ3TDEFHeader, CJ3FieldDefBlk, CJ3IndexDefBlk1, CJ3IndexDefBlk2, 8>(page)
                            : ParseDefinition<CJ4TDEFHeader, CJ4FieldDefBlk, CJ4IndexDefBlk1, CJ4IndexDefBlk2, 12>(page);
    }
    std::vector<std::uint32_t> MapPages(std::uint32_t rowPointer);
    RowSet ReadRows(const Definition& def);
    void StreamRows(const Definition& def, CRowSink& sink, const PageProgress& pageDone);
    const CatalogEntry& Find(const std::u16string& name) const;

    [[noreturn]] void Unrecognised() const {
        throw CDaoException(u"Unrecognized database format " + Quoted(path) + u".");
    }
};

void DatabaseReader::Impl::Open() {
    try {
        file.Open(path);
    } catch (const CFileException& e) {
        // A missing file or bad path gets its own message; any other open failure carries the file
        // error's text.
        if (e.m_cause == CFileException::fileNotFound || e.m_cause == CFileException::badPath)
            throw CDaoException(u"Could not find file " + Quoted(path) + u".");
        throw CDaoException(u"Could not open file " + Quoted(path) + u". " + e.GetErrorMessage());
    }
    std::uint8_t header[0x80] = {};
    if (file.ReadAt(0, header, sizeof header) != sizeof header) Unrecognised();
    const bool jetName = std::memcmp(header + 4, "Standard Jet DB", 16) == 0;
    const bool aceName = std::memcmp(header + 4, "Standard ACE DB", 16) == 0;
    // The first byte must be 0, and the name at offset 4 must match in all 16 bytes, its
    // terminating NUL included.
    if (header[0] != 0 || (!jetName && !aceName)) Unrecognised();
    // The version byte at 0x14 picks the layout: 0 is Jet 3 with 2 KB pages and 1 is Jet 4 with 4
    // KB pages. An ACE name with 2 or more is read as Jet 4 and keeps the byte as its version
    // code. Any other combination is refused.
    if (aceName && header[0x14] >= 2) {
        // ACE pages are laid out as Jet 4's.
        version = 4;
        aceCode = header[0x14];
        pageSize = 0x1000;
        reader = std::make_unique<CMDBJ4File>(&run, &file);
    } else if (header[0x14] == 0) {
        version = 3;
        pageSize = 0x800;
        reader = std::make_unique<CMDBJ3File>(&run, &file);
    } else if (header[0x14] == 1) {
        version = 4;
        pageSize = 0x1000;
        reader = std::make_unique<CMDBJ4File>(&run, &file);
    } else {
        Unrecognised();
    }
    const std::uint64_t length = file.GetLength();
    pageCount = length / pageSize;
    // The file must reach past page 2, where the catalogue's definition lies.
    if (pageCount <= kCatalogPage) Unrecognised();
    // 8-bit text (Jet 3) is in the database's own code page.
    const auto mask = HeaderMask();
    const std::size_t at = kCodePageAt - kHeaderMaskAt;
    // The code page is the two bytes at 0x3C, low byte first. Each byte is unmasked with the
    // keystream byte at 0x3C - 0x18 = 0x24 or the one after it.
    const unsigned codePage = (header[kCodePageAt] ^ mask[at]) | ((header[kCodePageAt + 1] ^ mask[at + 1]) << 8);
    // A code page of 0 leaves the run context's code page unchanged.
    if (codePage != 0) run.m_nCodePage = codePage;
    // A database key other than 0 means every page is encrypted: refuse it
    // rather than read noise.
    std::uint32_t key = 0;
    // Reads the four key bytes at 0x3E, low byte first, unmasked with keystream bytes 0x26 to
    // 0x29.
    for (std::size_t i = 0; i < 4; ++i)
        key |= static_cast<std::uint32_t>(header[kDatabaseKeyAt + i] ^ mask[kDatabaseKeyAt - kHeaderMaskAt + i]) << (8 * i);
    if (key != 0) throw CDaoException(u"Not a valid password. The database " + Quoted(path) + u" is encrypted.");

    Definition catalog = ReadDefinition(kCatalogPage);
    RowSet objects = ReadRows(catalog);
    auto column = [&](const char16_t* name) {
        for (std::size_t i = 0; i < objects.columns.size(); ++i)
            if (SameName(objects.columns[i], name)) return static_cast<int>(i);
        // A catalogue lacking one of these columns, in any letter case, is refused.
        Unrecognised();
    };
    const int idAt = column(u"Id"), nameAt = column(u"Name"), typeAt = column(u"Type"), flagsAt = column(u"Flags");
    for (const auto& row : objects.rows) {
        auto type = VariantToInt32(row[typeAt]);
        auto id = VariantToInt32(row[idAt]);
        // Only tables with an integer type, an integer id and a text name are kept; other objects
        // are skipped.
        if (!type || *type != kTableType || !id || row[nameAt].kind() != Variant::Kind::Text) continue;
        CatalogEntry entry;
        entry.name = row[nameAt].AsText();
        // The definition page is the id's low 24 bits.
        entry.tdefPage = static_cast<std::uint32_t>(*id) & 0x00FFFFFF;
        // A Flags value that is missing or not an integer counts as 0.
        entry.flags = static_cast<std::uint32_t>(VariantToInt32(row[flagsAt]).value_or(0));
        tables.push_back(std::move(entry));
    }
}

template <typename TDEFHeader, typename FieldDefBlk, typename IndexDefBlk1, typename IndexDefBlk2,
          std::size_t IndexEntrySize>
DatabaseReader::Impl::Definition DatabaseReader::Impl::ParseDefinition(std::uint32_t page) {
    std::uint8_t type = 0;
    // The page must lie inside the file, must not be page 0, and must begin with type byte 2.
    if (page == 0 || page >= pageCount || file.ReadAt(reader->PageOffset(page), &type, 1) != 1 || type != 2)
        Unrecognised();
    CMemStream stream;
    reader->GatherTableDef(reader->PageOffset(page), stream);
    const std::vector<std::uint8_t>& s = stream.m_data;
    if (s.size() < TDEFHeader::kSize) Unrecognised();
    const TDEFHeader h = TDEFHeader::Decode(s.data());
    // The two map pointers follow the physical index count.
    constexpr std::size_t kOwnedMapAt = TDEFHeader::kSize - 8;

    Definition def;
    def.tdefPage = page;
    def.ownedMap = LoadU32(s.data() + kOwnedMapAt);
    // After the header come one entry per physical index, then one block per column, then the
    // names. For example, a Jet 4 table with 2 physical indexes has its column blocks at kSize +
    // 24.
    const std::size_t columnsAt = TDEFHeader::kSize + IndexEntrySize * h.m_physicalIndexCount;
    const std::size_t namesAt = columnsAt + FieldDefBlk::kSize * h.m_columnCount;
    if (h.m_columnCount == 0 || namesAt > s.size()) Unrecognised();
    for (unsigned i = 0; i < h.m_columnCount; ++i) {
        const FieldDefBlk b = FieldDefBlk::Decode(s.data() + columnsAt + i * FieldDefBlk::kSize);
        auto column = std::make_unique<CFieldDesc>();
        column->m_created = 1;
        column->m_type = b.m_type;
        column->m_columnNumber = b.m_columnNumber;
        unsigned length = b.m_length;
        // Jet 4 keeps text lengths in bytes; the decoder counts characters.
        if (b.m_type == 10 && version == 4) length /= 2;
        // Types 9 and 10 with a length of 0 or over 255 get 255.
        if ((b.m_type == 9 || b.m_type == 10) && (length == 0 || length > 255)) length = 255;
        column->m_length = static_cast<std::uint16_t>(length);
        column->m_fixed = b.IsFixed() ? 1 : 0;
        column->m_autoNumber = (b.m_flags & 0x04) ? 1 : 0;
        column->m_autoGuid = (b.m_flags & 0x40) ? 1 : 0;
        column->m_fixedOffset = b.m_fixedOffset;
        column->m_varIndex = b.m_varIndex;
        if (version == 4) {
            column->m_precision = b.Precision();
            column->m_scale = b.Scale();
            column->m_calculated = (b.m_extraFlags & kCalculatedFlags) == kCalculatedFlags ? 1 : 0;
            // This call gets the raw block length, counted in bytes with the wrap, and recomputes
            // a text column's length from it.
            if (column->m_calculated) DescribeCalculatedColumn(*column, b.m_length);
            if (b.m_type == kComplexColumnType) column->m_complexId = b.ComplexId();
        }
        def.table.m_columns.push_back(std::move(column));
    }
    stream.Seek(namesAt);
    // Names follow the blocks in block order, so they are assigned before the columns are sorted.
    for (auto& column : def.table.m_columns) column->m_name = reader->ReadName(stream);

    // Physical indexes, then logical ones (each names one physical index).
    const std::size_t physicalAt = stream.GetPosition();
    const std::size_t logicalAt = physicalAt + IndexDefBlk1::kSize * h.m_physicalIndexCount;
    const std::size_t logicalNamesAt = logicalAt + IndexDefBlk2::kSize * h.m_logicalIndexCount;
    // When the index section runs past the definition's end, no indexes are read and the table
    // still opens.
    if (logicalNamesAt <= s.size()) {
        stream.Seek(logicalNamesAt);
        for (std::uint32_t k = 0; k < h.m_logicalIndexCount; ++k) {
            const IndexDefBlk2 logical = IndexDefBlk2::Decode(s.data() + logicalAt + k * IndexDefBlk2::kSize);
            auto index = std::make_unique<CIndexDesc>();
            // The name is read before the physical index is checked, so a skipped logical index
            // still moves the stream past its name and later names stay aligned.
            index->m_name = reader->ReadName(stream);
            if (logical.m_physicalIndex >= h.m_physicalIndexCount) continue;
            const IndexDefBlk1 physical =
                IndexDefBlk1::Decode(s.data() + physicalAt + logical.m_physicalIndex * IndexDefBlk1::kSize);
            for (int c = 0; c < CIndexDesc::kMaxColumns; ++c) {
                index->m_columns[c].columnNumber = physical.m_columns[c].number;
                index->m_columns[c].order = physical.m_columns[c].order;
            }
            // Logical kind 1 is a primary key and 2 a foreign key. The unique, ignore-nulls and
            // required settings come from the physical index's flags.
            index->m_primary = logical.m_kind == 1 ? 1 : 0;
            index->m_foreign = logical.m_kind == 2 ? 1 : 0;
            index->m_unique = physical.m_flags & 0x01 ? 1 : 0;
            index->m_ignoreNulls = physical.m_flags & 0x02 ? 1 : 0;
            index->m_required = physical.m_flags & 0x08 ? 1 : 0;
            def.table.m_indexes.push_back(std::move(index));
        }
    }
    // Columns end up ordered by column number; stable_sort keeps the block order when two numbers
    // are equal.
    std::stable_sort(def.table.m_columns.begin(), def.table.m_columns.end(),
                     [](const auto& a, const auto& b) { return a->m_columnNumber < b->m_columnNumber; });
    return def;
}

std::vector<std::uint32_t> DatabaseReader::Impl::MapPages(std::uint32_t rowPointer) {
    std::vector<std::uint32_t> pages;
    std::vector<std::uint8_t> map;
    // A row pointer holds a page number above its low 8 bits and a row index in them.
    const std::uint32_t mapPage = rowPointer >> 8;
    // A map that cannot be read gives no pages, and the table then yields no rows.
    if (mapPage == 0 || mapPage >= pageCount || !reader->ReadRowBytes(reader->PageOffset(mapPage), rowPointer & 0xFF, map) ||
        map.empty())
        return pages;
    auto addBits = [&](const std::uint8_t* bits, std::size_t size, std::uint64_t first) {
        for (std::size_t i = 0; i < size; ++i)
            for (int b = 0; b < 8; ++b)
                if (bits[i] & (1u << b)) {
                    const std::uint64_t page = first + i * 8 + b;
                    // Pages past the file's end are dropped.
                    if (page < pageCount) pages.push_back(static_cast<std::uint32_t>(page));
                }
    };
    // Map type 0 holds the bitmap itself: bytes 1 to 4 give the first page, and bit b of byte i
    // after them marks page first + i * 8 + b. With first 100 and a first byte of 0x05, the pages
    // are 100 and 102.
    if (map[0] == 0 && map.size() >= 5) {
        addBits(map.data() + 5, map.size() - 5, LoadU32(map.data() + 1));
    } else if (map[0] == 1) {
        // Each referenced bitmap page covers (page size - 4) * 8 pages.
        const std::uint64_t span = std::uint64_t{pageSize - 4} * 8;
        std::vector<std::uint8_t> bitmap(pageSize);
        // Map type 1 lists 4-byte page numbers of bitmap pages, and the i-th one covers pages from
        // i * span. With 4 KB pages each covers 32736 pages.
        for (std::size_t i = 0; 1 + 4 * i + 4 <= map.size(); ++i) {
            const std::uint32_t page = LoadU32(map.data() + 1 + 4 * i);
            if (page == 0 || page >= pageCount) continue;
            // A bitmap page must carry type byte 5, and its bits start at byte 4; an unreadable or
            // wrong page is skipped, not fatal.
            if (file.ReadAt(reader->PageOffset(page), bitmap.data(), pageSize) != pageSize || bitmap[0] != 5) continue;
            addBits(bitmap.data() + 4, pageSize - 4, i * span);
        }
    }
    return pages;
}

RowSet DatabaseReader::Impl::ReadRows(const Definition& def) {
    RowSet result;
    for (const auto& column : def.table.m_columns) {
        result.columns.push_back(column->m_name);
        result.types.push_back(column->m_type);
    }
    CollectingSink sink(def.table.m_columns.size());
    StreamRows(def, sink, {});
    result.rows = std::move(sink.m_rows);
    return result;
}

void DatabaseReader::Impl::StreamRows(const Definition& def, CRowSink& sink, const PageProgress& pageDone) {
    std::vector<std::uint8_t> row;
    const std::size_t headerSize = version == 3 ? CJ3DataPageHeader::kSize : CJ4DataPageHeader::kSize;
    std::vector<std::uint8_t> header(headerSize);
    const std::vector<std::uint32_t> pages = MapPages(def.ownedMap);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // Progress is reported before each page after the first with the count done so far, then
        // once more with the total; a table with no pages gets a single call with (0, 0).
        if (pageDone && p > 0) pageDone(p, pages.size());
        const std::uint64_t offset = reader->PageOffset(pages[p]);
        // Only data pages (type 1) whose owner at offset 4 is this table's definition page are
        // read; any other page the map names is skipped.
        if (file.ReadAt(offset, header.data(), headerSize) != headerSize || header[0] != 1 ||
            LoadU32(header.data() + 4) != def.tdefPage)
            continue;
        const unsigned count = reader->ReadRowCount(offset);
        for (unsigned i = 0; i < count; ++i) {
            CRowSlot slot;
            if (!reader->ReadRowOffset(offset, i, slot)) continue;
            const std::uint16_t flags = slot.m_flags & kSlotFlags;
            // Deleted rows are skipped. Moved rows are skipped too, because each is reached
            // through the pointer slot that names it and would otherwise be read twice.
            if (flags == kSlotDeleted || flags == kSlotMoved) continue;
            if (!reader->ReadRowBytes(offset, i, row)) continue;
            // A moved row: the slot holds the row pointer of its new place.
            bool found = true;
            // The loop runs only for a pointer slot and always ends by break. When the target slot
            // is no pointer, its bytes are the row; otherwise they hold the next pointer. After 4
            // hops, a short row or an unreadable target, the row is dropped.
            for (int hop = 0; flags == kSlotPointer; ++hop) {
                if (hop == kMaxPointerHops || row.size() < 4) {
                    found = false;
                    break;
                }
                const std::uint32_t target = LoadU32(row.data());
                const std::uint64_t targetOffset = reader->PageOffset(target >> 8);
                CRowSlot moved;
                if ((target >> 8) >= pageCount || !reader->ReadRowOffset(targetOffset, target & 0xFF, moved) ||
                    !reader->ReadRowBytes(targetOffset, target & 0xFF, row)) {
                    found = false;
                    break;
                }
                if ((moved.m_flags & kSlotFlags) != kSlotPointer) break;
            }
            if (found) reader->TransferRow(def.table, row, &sink);
        }
    }
    if (pageDone) pageDone(pages.size(), pages.size());
}

// An exact match wins, so of two names differing only in case the exact one is chosen. Otherwise
// the first case-insensitive match is used.
const DatabaseReader::Impl::CatalogEntry& DatabaseReader::Impl::Find(const std::u16string& name) const {
    for (const auto& entry : tables)
        if (entry.name == name) return entry;
    for (const auto& entry : tables)
        if (SameName(entry.name, name)) return entry;
    throw CDaoException(u"The Microsoft Jet database engine cannot find the input table or query " + Quoted(name) +
                        u". Make sure it exists and that its name is spelled correctly.");
}

DatabaseReader::DatabaseReader(const std::u16string& path) : m_impl(std::make_unique<Impl>()) {
    m_impl->path = path;
    // Open runs in the constructor, so a file that cannot be opened or recognised throws and no
    // reader exists.
    m_impl->Open();
}

DatabaseReader::~DatabaseReader() = default;

int DatabaseReader::JetVersion() const { return m_impl->version; }

unsigned DatabaseReader::AceVersionCode() const { return m_impl->aceCode; }

std::vector<std::u16string> DatabaseReader::TableNames(bool includeSystem) const {
    std::vector<std::u16string> names;
    for (const auto& entry : m_impl->tables)
        if (includeSystem || (entry.flags & kSystemFlags) == 0) names.push_back(entry.name);
    return names;
}

CTableDesc DatabaseReader::TableDef(const std::u16string& name) const {
    return m_impl->ReadDefinition(m_impl->Find(name).tdefPage).table;
}

RowSet DatabaseReader::ReadTable(const std::u16string& name) const {
    return m_impl->ReadRows(m_impl->ReadDefinition(m_impl->Find(name).tdefPage));
}

void DatabaseReader::ReadTable(const std::u16string& name, CRowSink& sink, const PageProgress& pageDone) const {
    m_impl->StreamRows(m_impl->ReadDefinition(m_impl->Find(name).tdefPage), sink, pageDone);
}

}  // namespace jm
