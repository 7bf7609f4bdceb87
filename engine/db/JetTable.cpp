/*
 * Turns declared columns and indexes into a Jet table on disk. Columns are added first and then
 * sealed into a layout: a fixed area with byte offsets, and an ordered list of variable columns.
 * Each AddRow converts its values into stored bytes, checks keys and references, packs the row
 * onto the current data page, and moves large long values onto per-column long-value pages. Finish
 * writes the remaining open pages, the index pages, the usage maps (through a CMapWriter shared by
 * all tables) and the TDEF stream. The TDEF page number must be set before any row is added,
 * because every data page records it as its owner.
 */
#include "engine/db/JetTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/DaoErrors.h"
#include "engine/db/IndexKey.h"
#include "engine/db/PageStore.h"

namespace jm::db {

// ---------------------------------------------------------------- pages

CRowPage::CRowPage(const JetFormat& format, std::uint32_t owner)
    : m_format(format), m_page(format.pageSize, 0), m_lowest(format.pageSize) {
    // Header: two fixed marker bytes, the free-space count at offset 2 and the owner at offset 4.
    // AddRow passes the table's TDEF page as owner, long-value pages pass their tag, and map pages
    // pass 0.
    m_page[0] = 0x01;
    m_page[1] = 0x01;
    Put32(m_page, 4, owner);
    // m_lowest starts at the page end and m_rows at 0, so an empty Jet 4 page reports 4096 - 14 =
    // 4082 free bytes.
    Put16(m_page, 2, static_cast<std::uint16_t>(FreeSpace()));
}

// Free space is the gap between the end of the offset table and the lowest row. For example, after
// one 100-byte row on a Jet 4 page: 3996 - 14 - 2 = 3980.
unsigned CRowPage::FreeSpace() const { return m_lowest - m_format.dataHeader - 2 * m_rows; }

// A row needs its own bytes plus a 2-byte offset entry. Slots stay below 255 because RowPointer
// keeps only the low 8 bits of the slot. Add does not check this itself, so callers test Fits
// first.
bool CRowPage::Fits(std::size_t rowSize) const { return m_rows < 255 && rowSize + 2 <= FreeSpace(); }

// Rows grow downward from the page end while the offset table grows upward after the header.
// ReadColumns relies on this packing: a row ends where the previous slot's row begins.
unsigned CRowPage::Add(const Bytes& row) {
    m_lowest -= static_cast<unsigned>(row.size());
    std::copy(row.begin(), row.end(), m_page.begin() + m_lowest);
    // The offset entry records where the row starts; its index is the slot returned to the caller.
    Put16(m_page, m_format.dataHeader + 2 * m_rows, static_cast<std::uint16_t>(m_lowest));
    ++m_rows;
    // The row count and the free space are rewritten on every add, so the buffer is a complete
    // page whenever it is written.
    Put16(m_page, m_format.rowCountOffset, static_cast<std::uint16_t>(m_rows));
    Put16(m_page, 2, static_cast<std::uint16_t>(FreeSpace()));
    return m_rows - 1;
}

// ---------------------------------------------------------------- usage maps

Bytes BuildUsageMap(const JetFormat& format, std::vector<std::uint32_t> pages, CPageStore& store) {
    // Sorting and removing duplicates lets both map forms set each bit once. The reference form
    // also relies on the order to group pages by bitmap page.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    const unsigned bits = format.MapPagesPerInline();
    std::uint32_t start = 0;
    // The inline bitmap counts from page 0 while all pages lie below its bit count; otherwise it
    // counts from the smallest page. With Jet 4 (512 bits), pages {600, 900} give start 600 and
    // set bit 300.
    if (!pages.empty() && pages.back() >= bits) start = pages.front();
    // An empty list also takes the inline form: start 0 and no bits set.
    if (pages.empty() || pages.back() - start < bits) {
        Bytes row(format.MapRowSize(), 0);
        row[0] = 0x00;
        // Inline row: a 0x00 type byte, the 4-byte first page, then the bitmap.
        Put32(row, 1, start);
        for (std::uint32_t p : pages) {
            std::uint32_t k = p - start;
            row[5 + k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
        }
        return row;
    }
    // Reference map: each slot names a bitmap page covering a fixed range.
    const std::uint32_t perPage = format.MapPagesPerBitmapPage();
    const unsigned slots = format.ReferenceMapSlots();
    if (pages.back() / perPage >= slots) throw CDaoException(u"The database has grown beyond the size Jet allows.");
    // Slots that hold no page stay 0.
    Bytes row(1 + 4 * slots, 0);
    row[0] = 0x01;
    std::size_t i = 0;
    // Pages are sorted, so each pass of this loop takes one run of pages sharing a slot and writes
    // one bitmap page for it.
    while (i < pages.size()) {
        std::uint32_t slot = pages[i] / perPage;
        Bytes bitmap(format.pageSize, 0);
        bitmap[0] = 0x05;
        bitmap[1] = 0x01;
        for (; i < pages.size() && pages[i] / perPage == slot; ++i) {
            std::uint32_t k = pages[i] - slot * perPage;
            bitmap[4 + k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
        }
        // Bitmap pages are allocated and written now, before the map row that names them is
        // placed.
        std::uint32_t bitmapPage = store.Allocate();
        store.Write(bitmapPage, bitmap);
        Put32(row, 1 + 4 * slot, bitmapPage);
    }
    return row;
}

// Map rows of every table share map pages. When a row does not fit, the current page is written
// and a new one with owner 0 is started. The returned page << 8 | slot pointer is what the TDEF
// stores.
std::uint32_t CMapWriter::AddMap(std::vector<std::uint32_t> pages) {
    Bytes row = BuildUsageMap(m_format, std::move(pages), m_store);
    // BuildUsageMap runs first, so any bitmap pages it allocates come before a newly started map
    // page.
    if (m_page && !m_page->Fits(row.size())) Flush();
    if (!m_page) {
        m_pageNumber = m_store.Allocate();
        m_page = std::make_unique<CRowPage>(m_format, 0);
    }
    unsigned slot = m_page->Add(row);
    return RowPointer(m_pageNumber, slot);
}

// Rows placed since the last page change reach the store only here, so Flush must follow the last
// AddMap.
void CMapWriter::Flush() {
    if (!m_page) return;
    m_store.Write(m_pageNumber, m_page->Data());
    m_page.reset();
}

// ---------------------------------------------------------------- values

namespace {

// Types 11 and 12 are the long-value types: PrepareValue fills lvPlain for them (bytes for 11,
// text for 12) instead of inline bytes.
bool IsLongValue(std::uint8_t type) { return type == 11 || type == 12; }

// Bytes a column takes in the fixed area; 0 marks a variable column. Type 1 also returns 0,
// because its value lives in the null mask (see Seal). Type 16 takes 17 bytes, as EncodeDecimal
// writes. Type 20 takes 42: 19 digits + ':' + 12 digits + 7 digits + ":7" + a zero byte.
std::uint16_t FixedSize(std::uint8_t type) {
    switch (type) {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        case 4: case 6: case 18: return 4;
        case 5: case 7: case 8: case 19: return 8;
        case 15: return 16;
        case 16: return 17;
        case 20: return 42;
        default: return 0;
    }
}

// Spaces anywhere are dropped and case is folded before the word check, so " Yes " gives -1 and
// "OFF" gives 0. Other texts must parse as a whole number after leading and trailing spaces are
// trimmed. "12 " gives 12, while "12abc", "" and "   " give nullopt.
std::optional<double> ParseNumber(const std::u16string& text) {
    std::string s = ToUtf8(text);
    std::string word;
    for (char c : s)
        if (c != ' ') word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (word == "true" || word == "yes" || word == "on") return -1.0;
    if (word == "false" || word == "no" || word == "off") return 0.0;
    const char* begin = s.c_str();
    while (*begin == ' ') ++begin;
    if (!*begin) return std::nullopt;
    char* end = nullptr;
    // strtod also accepts forms such as "inf" and "nan". The callers that need finite values test
    // for them.
    double d = std::strtod(begin, &end);
    while (end && *end == ' ') ++end;
    if (!end || *end) return std::nullopt;
    return d;
}

// True maps to -1, as in ParseNumber. Currency is held as units of 1/10000, so 12345 units give
// 1.2345. Dates are their day count. Decimal and Text go through text parsing. Any other kind,
// such as Bytes, Null or Empty, gives nullopt.
std::optional<double> ValueToDouble(const Variant& v) {
    switch (v.kind()) {
        case Variant::Kind::Bool: return v.AsBool() ? -1.0 : 0.0;
        case Variant::Kind::Byte: return v.AsByte();
        case Variant::Kind::Int16: return v.AsInt16();
        case Variant::Kind::Int32: return v.AsInt32();
        case Variant::Kind::Currency: return static_cast<double>(v.AsCurrencyUnits()) / 10000.0;
        case Variant::Kind::Single: return v.AsSingle();
        case Variant::Kind::Double: return v.AsDouble();
        case Variant::Kind::Date: return v.AsDateDays();
        case Variant::Kind::Int64: return static_cast<double>(v.AsInt64());
        case Variant::Kind::Decimal: return ParseNumber(DecimalToText(v.AsDecimal()));
        case Variant::Kind::Text: return ParseNumber(v.AsText());
        default: return std::nullopt;
    }
}

// The magnitude is computed in 128 bits as -(n + 1) + 1, so INT64_MIN gives 2^63 without
// overflowing. For n = -5: -(-4) + 1 = 5, and the result is negative.
Decimal DecimalOfInteger(std::int64_t n, unsigned scale) {
    const bool negative = n < 0;
    const unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(-(n + 1)) + 1 : static_cast<unsigned __int128>(n);
    return Decimal{magnitude, static_cast<std::uint8_t>(scale), negative};
}

// A value as an exact decimal where its kind allows, through its text
// otherwise; nullopt when it is no number.
std::optional<Decimal> ValueToDecimal(const Variant& v) {
    switch (v.kind()) {
        case Variant::Kind::Decimal: return v.AsDecimal();
        // Currency units with scale 4 are exact: 12345 units become 1.2345.
        case Variant::Kind::Currency: return DecimalOfInteger(v.AsCurrencyUnits(), 4);
        case Variant::Kind::Int64: return DecimalOfInteger(v.AsInt64(), 0);
        case Variant::Kind::Bool:
        case Variant::Kind::Byte:
        case Variant::Kind::Int16:
        case Variant::Kind::Int32: return DecimalOfInteger(*VariantToInt32(v), 0);
        case Variant::Kind::Text: return DecimalFromText(v.AsText());
        default: break;
    }
    // Single, Double and Date values go through a double. Printing 15 significant digits keeps 0.1
    // as "0.1" instead of its binary expansion. An exponent form is rewritten with %.0f, so 1e20
    // becomes "100000000000000000000" and 1e-20 becomes "0".
    const auto d = ValueToDouble(v);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", *d);
    if (std::strchr(text, 'e')) std::snprintf(text, sizeof text, "%.0f", *d);
    return DecimalFromText(FromUtf8(text));
}

// "YYYY-MM-DD hh:mm:ss[.fffffff]" as an extended date/time stores it: days
// since 0001-01-01 (19 digits), ':', seconds of the day (12 digits) and
// 100 ns units (7 digits), ":7", a zero byte.
std::optional<Bytes> ExtendedDateTimeBytes(const std::u16string& text) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char fraction[16] = {};
    const std::string s = ToUtf8(text);
    // sscanf stops at the first mismatch. A bare date gives 3 fields and leaves the time at 0 and
    // the fraction empty. Fewer than 3 fields are refused, as are out-of-range parts. Day up to 31
    // is accepted for any month.
    const int fields =
        std::sscanf(s.c_str(), "%4u-%2u-%2u %2u:%2u:%2u.%7[0-9]", &year, &month, &day, &hour, &minute, &second, fraction);
    if (fields < 3 || year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    // Days from 0001-01-01 (proleptic Gregorian).
    const unsigned y = month <= 2 ? year - 1 : year;
    const unsigned era = y / 400, yoe = y % 400;
    // doy counts days from March 1. Subtracting 306, the days from March 1 to January 1, rebases
    // the count to 0001-01-01. Trace: 0001-01-01 gives y = 0, doy = (153 * 10 + 2) / 5 = 306, and
    // days = 0.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned long long days =
        static_cast<unsigned long long>(era) * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 306;
    std::string digits(fraction);
    // The fraction is padded on the right to seven digits, so ".5" becomes "5000000" and a missing
    // fraction "0000000".
    digits.resize(7, '0');
    char out[48];
    // Seconds of the day reach at most 86399, well within 12 digits.
    std::snprintf(out, sizeof out, "%019llu:%012u%s:7", days, hour * 3600 + minute * 60 + second, digits.c_str());
    Bytes bytes(out, out + std::strlen(out));
    bytes.push_back(0);
    return bytes;
}

// Sign byte, then the digits as four little-endian 32-bit words, the most
// significant word first.
Bytes EncodeDecimal(const Decimal& d) {
    Bytes out(17, 0);
    out[0] = d.negative ? 0x80 : 0x00;
    for (int word = 0; word < 4; ++word)
        Put32(out, 1 + 4 * word, static_cast<std::uint32_t>(d.digits >> (32 * (3 - word))));
    return out;
}

Decimal DecodeStoredDecimal(const std::uint8_t* p, unsigned scale) {
    Decimal d;
    d.negative = (p[0] & 0x80) != 0;
    d.scale = static_cast<std::uint8_t>(scale);
    // Word 0 is read first and shifted up by each later word, so it ends as the top 32 bits, the
    // inverse of EncodeDecimal.
    for (int word = 0; word < 4; ++word) d.digits = (d.digits << 32) | Get32(p + 1 + 4 * word);
    return d;
}

// Accepts the 36-character form, with or without braces, and only hex digits between the four
// dashes. "00112233-4455-6677-8899-aabbccddeeff" gives bytes 33 22 11 00 55 44 77 66 88 99 aa bb
// cc dd ee ff.
std::optional<std::array<std::uint8_t, 16>> ParseGuid(const std::u16string& text) {
    std::u16string t = text;
    if (t.size() == 38 && t.front() == u'{' && t.back() == u'}') t = t.substr(1, 36);
    if (t.size() != 36 || t[8] != u'-' || t[13] != u'-' || t[18] != u'-' || t[23] != u'-') return std::nullopt;
    std::string hex;
    for (char16_t c : t) {
        if (c == u'-') continue;
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return std::nullopt;
        hex.push_back(static_cast<char>(c));
    }
    std::array<std::uint8_t, 16> b{};
    // Each pair of hex digits becomes one byte, in text order, before the first three groups are
    // reversed.
    for (int i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    // The first three groups are stored little-endian.
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.begin() + 6);
    std::reverse(b.begin() + 6, b.begin() + 8);
    return b;
}

// The value's text without a copy when it is one; otherwise converted
// into the caller's string.
const std::u16string& TextOf(const Variant& v, std::u16string& converted);

// Bytes are read as UTF-16LE pairs, and an odd trailing byte is dropped. Other non-text kinds go
// through VariantToText.
std::u16string ValueAsText(const Variant& v) {
    if (v.kind() == Variant::Kind::Text) return v.AsText();
    if (v.kind() == Variant::Kind::Bytes) {
        const auto& b = v.AsBytes();
        std::u16string s;
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
        return s;
    }
    return VariantToText(v);
}

// The reference points into v or into converted, so it is valid only while both live.
const std::u16string& TextOf(const Variant& v, std::u16string& converted) {
    if (v.kind() == Variant::Kind::Text) return v.AsText();
    converted = ValueAsText(v);
    return converted;
}

}  // namespace

// Integer kinds pass through exactly. Other kinds go through a double, rounded by nearbyint in the
// current rounding mode: under the default mode "12.7" gives 13 and 2.5 gives 2. Magnitudes above
// 9.2e18 are refused, keeping the cast within the int64 range.
std::optional<std::int64_t> ValueToInteger(const Variant& value) {
    switch (value.kind()) {
        case Variant::Kind::Bool: return value.AsBool() ? -1 : 0;
        case Variant::Kind::Byte: return value.AsByte();
        case Variant::Kind::Int16: return value.AsInt16();
        case Variant::Kind::Int32: return value.AsInt32();
        case Variant::Kind::Int64: return value.AsInt64();
        default: break;
    }
    auto d = ValueToDouble(value);
    if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::nearbyint(*d));
}

std::optional<Bytes> CompressJet4Text(const std::u16string& text) {
    // Two characters would pack to 4 bytes, the same as plain UTF-16, so only texts of 3 or more
    // are packed. "abc" becomes FF FE 61 62 63, five bytes instead of six.
    if (text.size() <= 2 || text.size() > 1024) return std::nullopt;
    // Checked before any memory is taken: most texts that fail, fail here.
    for (char16_t c : text)
        if (c == 0 || c > 0xFF) return std::nullopt;
    // The FF FE prefix is what DecodeStored looks for to recognise the packed form.
    Bytes out(text.size() + 2);
    out[0] = 0xFF;
    out[1] = 0xFE;
    for (std::size_t i = 0; i < text.size(); ++i) out[i + 2] = static_cast<std::uint8_t>(text[i]);
    return out;
}

Bytes EncodeUtf16(const std::u16string& text) {
    Bytes out;
    EncodeUtf16(text, out);
    return out;
}

void EncodeUtf16(const std::u16string& text, Bytes& out) {
    // out is resized, not appended to, so a caller's buffer keeps its storage and any old contents
    // are replaced. Surrogate pairs stay as two units.
    out.resize(text.size() * 2);
    if constexpr (std::endian::native == std::endian::little) {
        if (!text.empty()) std::memcpy(out.data(), text.data(), out.size());
        return;
    }
    std::uint8_t* p = out.data();
    for (char16_t c : text) {
        *p++ = static_cast<std::uint8_t>(c);
        *p++ = static_cast<std::uint8_t>(c >> 8);
    }
}

Bytes EncodeJet3Text(const std::u16string& text, unsigned codePage) {
    // The whole text is encoded in one call when the code page holds every character. Otherwise
    // the text is encoded one character at a time.
    if (auto whole = EncodeCodePage(text, codePage)) return Bytes(whole->begin(), whole->end());
    Bytes out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A high surrogate is kept with its following unit so the pair is encoded as one
        // character.
        std::size_t n = (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
        auto one = EncodeCodePage(std::u16string_view(text).substr(i, n), codePage);
        // A character the code page cannot encode, or that encodes to nothing, becomes '?', and
        // the rest of the text is kept.
        if (one && !one->empty()) out.insert(out.end(), one->begin(), one->end());
        else out.push_back('?');
        i += n - 1;
    }
    return out;
}

// ---------------------------------------------------------------- table

CJetTable::CJetTable(const JetFormat& format, std::u16string name, bool system, unsigned codePage)
    : m_format(format), m_name(std::move(name)), m_system(system), m_codePage(codePage) {}

// Column numbers follow the order of declaration. Position is 0 in system tables and the number
// otherwise. The returned reference points into m_columns, so its fields should be set before
// another column is added.
CJetColumn& CJetTable::AddColumn(const std::u16string& name, std::uint8_t type, std::uint16_t lengthBytes) {
    CJetColumn c;
    c.name = name;
    c.type = type;
    c.number = static_cast<std::uint16_t>(m_columns.size());
    c.position = m_system ? 0 : c.number;
    // A Boolean (type 1) counts as fixed with length 1 although FixedSize gives 0. Seal then
    // places it in the null mask and gives it no fixed-area bytes.
    c.fixed = FixedSize(type) > 0 || type == 1;
    c.length = c.fixed ? (type == 1 ? 1 : FixedSize(type)) : lengthBytes;
    // The low flag bit is set for fixed columns; MakeCalculated clears it when a column becomes
    // variable.
    if (m_system) c.flags = c.fixed ? 0x13 : 0x12;
    else c.flags = c.fixed ? 0x03 : 0x02;
    m_columns.push_back(std::move(c));
    return m_columns.back();
}

// Must run before Seal, which reads c.fixed. A calculated column is always variable: its stored
// result is wrapped in 20 header bytes and 3 trailing bytes, the 23 of kWrap. A text column of 100
// bytes becomes 123. Other fixed-type results are allowed 39 bytes, enough for a Decimal: 20 + 16
// + 3 = 39.
void CJetTable::MakeCalculated(CJetColumn& c, std::u16string expression, std::uint8_t resultType) const {
    // Bytes Access adds around each result, and the length it gives every
    // calculated column of a fixed-size type.
    constexpr std::uint16_t kWrap = 23, kFixedTypeLength = 39;
    c.calculated = true;
    c.expression = std::move(expression);
    c.resultType = resultType;
    c.fixed = false;
    c.flags = static_cast<std::uint8_t>(c.flags & ~0x01);
    c.extraFlags = 0xC0;
    if (c.type == 10) c.length = static_cast<std::uint16_t>(c.length + kWrap);
    else if (!IsLongValue(c.type)) c.length = kFixedTypeLength;
}

// Runs once, lazily from AddRow or Finish; columns added afterwards are not laid out. Example,
// columns [Long, Text, Double, Memo]: Long gets offset 0 and Double offset 4, so m_fixedSize is
// 12. Text is variable 0 and Memo variable 1; as the second loop sets, Long's var field is 0 and
// Double's is 1.
void CJetTable::Seal() {
    std::uint16_t offset = 0, var = 0;
    for (auto& c : m_columns) {
        // A calculated Boolean is variable after MakeCalculated, so only a plain Boolean takes
        // this branch.
        if (c.type == 1 && !c.calculated) {
            c.fixedOffset = 0;  // a Boolean lives in the null mask
        } else if (c.fixed) {
            c.fixedOffset = offset;
            offset = static_cast<std::uint16_t>(offset + FixedSize(c.type));
        } else {
            c.varIndex = var++;
        }
    }
    // A fixed column's var field counts the variable columns before it.
    std::uint16_t before = 0;
    for (auto& c : m_columns) {
        // This overwrites the var field of fixed columns only. Variable columns keep the index
        // from the first loop, which row encoding uses to order their data.
        if (c.fixed) c.varIndex = before;
        else ++before;
    }
    m_fixedSize = offset;
    m_varCount = var;
    // Long-value writing keeps one open page per column, indexed by column number, so these
    // vectors must be sized here before AddRow or AddLvRow run.
    m_lvPage.resize(m_columns.size());
    m_lvPageNumber.assign(m_columns.size(), 0);
    m_sealed = true;
}

// Case-insensitive linear search. The first match wins, and -1 means none.
int CJetTable::FindColumn(const std::u16string& name) const {
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (EqualNoCase(m_columns[i].name, name)) return static_cast<int>(i);
    return -1;
}

int CJetTable::FindLogicalIndex(const std::u16string& name) const {
    for (std::size_t i = 0; i < m_logical.size(); ++i)
        if (EqualNoCase(m_logical[i].name, name)) return static_cast<int>(i);
    return -1;
}

std::uint32_t CJetTable::AddPhysicalIndex(std::vector<CJetIndexColumn> columns, std::uint8_t flags) {
    CJetPhysicalIndex p;
    p.columns = std::move(columns);
    // Jet 4 indexes always carry the extra 0x80 flag bit.
    p.flags = static_cast<std::uint8_t>(flags | (m_format.version == 4 ? 0x80 : 0));
    m_physical.push_back(std::move(p));
    // The returned number is what AddLogicalIndex stores as its physical index.
    return static_cast<std::uint32_t>(m_physical.size() - 1);
}

CJetLogicalIndex& CJetTable::AddLogicalIndex(const std::u16string& name, std::uint32_t physical, std::uint8_t kind) {
    CJetLogicalIndex l;
    l.name = name;
    // The number follows the order of adding. BuildTdef sorts logical blocks by name but writes
    // this number unchanged.
    l.number = static_cast<std::uint32_t>(m_logical.size());
    l.physical = physical;
    l.kind = kind;
    m_logical.push_back(std::move(l));
    return m_logical.back();
}

// values is indexed by column number, so it must hold every column named by the index. The key
// columns are taken in index order, each with its own direction.
std::vector<std::uint8_t> CJetTable::KeyOf(const CJetPhysicalIndex& index, const std::vector<Variant>& values) const {
    std::vector<IndexKeyColumn> cols;
    std::vector<Variant> vals;
    for (const auto& ic : index.columns) {
        cols.push_back({m_columns[ic.number].type, ic.descending});
        vals.push_back(values[ic.number]);
    }
    return MakeIndexKey(m_format.version, cols, vals);
}

// The result is encoded by the value's kind, not the column's type, except that text for a type-15
// column is parsed as a GUID. A Jet 4 text result is packed whenever CompressJet4Text allows,
// whatever the column's compression flag.
void CJetTable::PrepareCalculatedValue(const CJetColumn& col, const Variant& value, Prepared& p) const {
    // The result as a plain column of the result's own type stores it.
    Bytes result;
    switch (value.kind()) {
        case Variant::Kind::Bool: result = {static_cast<std::uint8_t>(value.AsBool() ? 0xFF : 0x00)}; break;
        case Variant::Kind::Byte: result = {value.AsByte()}; break;
        case Variant::Kind::Int16:
            result.resize(2);
            Put16(result, 0, static_cast<std::uint16_t>(value.AsInt16()));
            break;
        case Variant::Kind::Int32:
            result.resize(4);
            Put32(result, 0, static_cast<std::uint32_t>(value.AsInt32()));
            break;
        case Variant::Kind::Int64:
            result.resize(8);
            Put64(result, 0, static_cast<std::uint64_t>(value.AsInt64()));
            break;
        case Variant::Kind::Currency:
            result.resize(8);
            Put64(result, 0, static_cast<std::uint64_t>(value.AsCurrencyUnits()));
            break;
        case Variant::Kind::Single: {
            const float f = value.AsSingle();
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            result.resize(4);
            Put32(result, 0, bits);
            break;
        }
        case Variant::Kind::Double:
        case Variant::Kind::Date: {
            const double d = value.kind() == Variant::Kind::Double ? value.AsDouble() : value.AsDateDays();
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            result.resize(8);
            Put64(result, 0, bits);
            break;
        }
        case Variant::Kind::Decimal: {
            // Length of what follows (14), scale, sign, then the 96-bit
            // digits: the high 32 bits, then the low 64, each little-endian.
            const Decimal& d = value.AsDecimal();
            result.resize(16);
            Put16(result, 0, 14);
            result[2] = d.scale;
            // A zero with the negative flag is written as positive.
            result[3] = d.negative && d.digits != 0 ? 0x80 : 0x00;
            Put32(result, 4, static_cast<std::uint32_t>(d.digits >> 64));
            Put64(result, 8, static_cast<std::uint64_t>(d.digits));
            break;
        }
        case Variant::Kind::Text:
            if (col.type == 15) {
                auto g = ParseGuid(value.AsText());
                if (!g) throw CDaoException(kErrConversion);
                result.assign(g->begin(), g->end());
            } else if (auto packed = CompressJet4Text(value.AsText())) {
                result = std::move(*packed);
            } else {
                EncodeUtf16(value.AsText(), result);
            }
            break;
        case Variant::Kind::Bytes: result = value.AsBytes(); break;
        // AddRow passes Empty when the expression gave Null, which leaves the result zero bytes
        // long.
        case Variant::Kind::Empty: break;
        default: throw CDaoException(kErrConversion);
    }
    // Wrapper: 20 zero bytes with the result length at offset 16, then the result, then 3 zero
    // bytes. An Int32 result takes 20 + 4 + 3 = 27 bytes.
    Bytes wrapped(20, 0);
    Put32(wrapped, 16, static_cast<std::uint32_t>(result.size()));
    wrapped.insert(wrapped.end(), result.begin(), result.end());
    wrapped.insert(wrapped.end(), 3, 0);
    if (IsLongValue(col.type)) {
        p.lvPlain = std::move(wrapped);
    } else {
        // A fixed-type column with its 39-byte length accepts results up to 39 bytes; a text
        // column accepts up to its grown length.
        if (wrapped.size() > std::max<std::size_t>(col.length, 39)) throw CDaoException(kErrFieldTooSmall);
        p.bytes = std::move(wrapped);
    }
    // The value is kept for key building only when a key will be built (see KeepsStoredValues).
    if (KeepsStoredValues()) p.normal = value;
}

// Fills p.bytes for fixed and inline variable data, or lvPlain (and lvCompressed) for long values,
// and p.normal as the value in the column's own kind for keys. Every refusal throws before
// anything is written, so a refused row leaves no trace in the table.
void CJetTable::PrepareValue(const CJetColumn& col, const Variant& value, Prepared& p) const {
    p.isNull = false;
    if (col.calculated) return PrepareCalculatedValue(col, value, p);
    // Unconvertible values raise a conversion error and out-of-range ones an overflow. For a
    // type-2 column, "abc" gives the first and 300 the second.
    auto integer = [&](std::int64_t lo, std::int64_t hi) {
        auto n = ValueToInteger(value);
        if (!n) throw CDaoException(kErrConversion);
        if (*n < lo || *n > hi) throw CDaoException(kErrNumericOverflow);
        return *n;
    };
    switch (col.type) {
        case 1: {
            auto n = ValueToInteger(value);
            if (!n) throw CDaoException(kErrConversion);
            // Any nonzero number is true: "no" gives false and "2" gives true.
            p.boolValue = *n != 0;
            p.normal = Variant::FromBool(p.boolValue);
            break;
        }
        case 2: {
            auto n = integer(0, 255);
            p.bytes = {static_cast<std::uint8_t>(n)};
            p.normal = Variant::FromByte(static_cast<std::uint8_t>(n));
            break;
        }
        case 3: {
            auto n = integer(INT16_MIN, INT16_MAX);
            p.bytes.resize(2);
            Put16(p.bytes, 0, static_cast<std::uint16_t>(n));
            p.normal = Variant::FromInt16(static_cast<std::int16_t>(n));
            break;
        }
        case 4:
        case 18: {  // a complex column holds the key of its values in the hidden table
            auto n = integer(INT32_MIN, INT32_MAX);
            p.bytes.resize(4);
            Put32(p.bytes, 0, static_cast<std::uint32_t>(n));
            p.normal = Variant::FromInt32(static_cast<std::int32_t>(n));
            break;
        }
        case 5: {
            std::int64_t units;
            if (value.kind() == Variant::Kind::Currency) {
                units = value.AsCurrencyUnits();
            } else {
                auto d = ValueToDouble(value);
                if (!d || !std::isfinite(*d)) throw CDaoException(kErrConversion);
                // This bound keeps units = value * 10000 within the int64 range. A non-currency
                // value is rounded to 4 decimals: 1.23456 gives 12346 units.
                if (std::fabs(*d) > 922337203685477.0) throw CDaoException(kErrNumericOverflow);
                units = static_cast<std::int64_t>(std::llround(*d * 10000.0));
            }
            p.bytes.resize(8);
            Put64(p.bytes, 0, static_cast<std::uint64_t>(units));
            p.normal = Variant::FromCurrency(units);
            break;
        }
        case 6: {
            auto d = ValueToDouble(value);
            if (!d) throw CDaoException(kErrConversion);
            // Only finite values beyond the float range are refused. Infinities and NaN pass, and
            // finite values lose precision in the cast.
            if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max())
                throw CDaoException(kErrNumericOverflow);
            float f = static_cast<float>(*d);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            p.bytes.resize(4);
            Put32(p.bytes, 0, bits);
            p.normal = Variant::FromSingle(f);
            break;
        }
        case 7:
        case 8: {
            // Double and Date values are stored as their 8 bytes with no range check.
            auto d = ValueToDouble(value);
            if (!d) throw CDaoException(kErrConversion);
            std::uint64_t bits;
            std::memcpy(&bits, &*d, 8);
            p.bytes.resize(8);
            Put64(p.bytes, 0, bits);
            p.normal = col.type == 7 ? Variant::FromDouble(*d) : Variant::FromDate(*d);
            break;
        }
        case 15: {
            // Exactly 16 raw bytes are taken as they are, and text is parsed. Any other kind, or
            // bytes of another length, is refused.
            if (value.kind() == Variant::Kind::Bytes && value.AsBytes().size() == 16) {
                p.bytes = value.AsBytes();
            } else if (value.kind() == Variant::Kind::Text) {
                auto g = ParseGuid(value.AsText());
                if (!g) throw CDaoException(kErrConversion);
                p.bytes.assign(g->begin(), g->end());
            } else {
                throw CDaoException(kErrConversion);
            }
            p.normal = Variant::FromBytes(p.bytes);
            break;
        }
        case 16: {
            std::optional<Decimal> d = ValueToDecimal(value);
            if (!d) throw CDaoException(kErrConversion);
            // Rescale brings the value to the column's scale; nullopt there is reported as
            // overflow.
            d = Rescale(*d, col.scale);
            if (!d) throw CDaoException(kErrNumericOverflow);
            unsigned __int128 limit = 1;
            for (unsigned i = 0; i < col.precision; ++i) limit *= 10;
            // The precision caps the digit count. With precision 5 and scale 2, 123.45 is stored
            // as digits 12345 (< 100000) and accepted, while 1234.5 becomes 123450 and is refused.
            if (d->digits >= limit) throw CDaoException(kErrNumericOverflow);
            if (d->digits == 0) d->negative = false;
            p.bytes = EncodeDecimal(*d);
            p.normal = Variant::FromDecimal(*d);
            break;
        }
        case 20: {
            auto stored = ExtendedDateTimeBytes(ValueAsText(value));
            if (!stored) throw CDaoException(kErrConversion);
            p.bytes = std::move(*stored);
            // The key value is the text itself, not the encoded bytes.
            p.normal = Variant::FromText(ValueAsText(value));
            break;
        }
        case 19: {
            auto n = ValueToInteger(value);
            if (!n) throw CDaoException(kErrConversion);
            p.bytes.resize(8);
            Put64(p.bytes, 0, static_cast<std::uint64_t>(*n));
            p.normal = Variant::FromInt64(*n);
            break;
        }
        case 9: {
            if (value.kind() == Variant::Kind::Bytes) p.bytes = value.AsBytes();
            else p.bytes = EncodeUtf16(ValueAsText(value));
            // The limit is in bytes: non-binary values count two bytes per character.
            if (p.bytes.size() > col.length) throw CDaoException(kErrFieldTooSmall);
            p.normal = Variant::FromBytes(p.bytes);
            break;
        }
        case 10: {
            std::u16string converted;
            const std::u16string& text = TextOf(value, converted);
            if (text.empty() && !col.allowZeroLength) throw CDaoException(ZeroLengthText(col.name));
            if (m_format.version == 4) {
                // The limit is checked on the UTF-16 size before any packing, so a text is
                // accepted or refused the same way whether or not it would be packed.
                if (text.size() * 2 > col.length) throw CDaoException(kErrFieldTooSmall);
                std::optional<Bytes> packed;
                // Packing happens only for columns with extra flag 0x01, the flag
                // BuildPropertyBlob reports as UnicodeCompression.
                if (col.extraFlags & 0x01) packed = CompressJet4Text(text);
                if (packed) p.bytes = std::move(*packed);
                else EncodeUtf16(text, p.bytes);
            } else {
                // Jet 3 lengths depend on the code page, so the check comes after encoding.
                p.bytes = EncodeJet3Text(text, m_codePage);
                if (p.bytes.size() > col.length) throw CDaoException(kErrFieldTooSmall);
            }
            if (KeepsStoredValues()) p.normal = Variant::FromText(text);
            break;
        }
        case 11: {
            if (value.kind() == Variant::Kind::Bytes) p.lvPlain = value.AsBytes();
            else EncodeUtf16(ValueAsText(value), p.lvPlain);
            if (KeepsStoredValues()) p.normal = Variant::FromBytes(p.lvPlain);
            break;
        }
        case 12: {
            std::u16string converted;
            const std::u16string& text = TextOf(value, converted);
            if (text.empty() && !col.allowZeroLength) throw CDaoException(ZeroLengthText(col.name));
            // Both forms are kept. StoreLongValue is given the packed form only when the value
            // stays inline, so a value moved out of the row is stored as plain UTF-16.
            if (m_format.version == 4) {
                EncodeUtf16(text, p.lvPlain);
                p.lvCompressed = CompressJet4Text(text);
            } else {
                p.lvPlain = EncodeJet3Text(text, m_codePage);
            }
            if (KeepsStoredValues()) p.normal = Variant::FromText(text);
            break;
        }
        default:
            throw CDaoException(kErrInvalidFieldType);
    }
    // StoreLongValue puts flags 0x80000000 and 0x40000000 into the length word of a long-value
    // reference, so a length must stay below 2^30 to leave those bits free.
    if (p.lvPlain.size() >= (1u << 30)) throw CDaoException(kErrRecordTooLarge);
}

// Stored values are needed only to build index keys or to look up a row in a referenced table.
// Other tables skip keeping them for text and long values.
bool CJetTable::KeepsStoredValues() const {
    return !m_physical.empty() ||
           std::any_of(m_logical.begin(), m_logical.end(), [](const auto& l) { return l.referenced != nullptr; });
}

// Checks a single value without adding a row. Null and Empty pass here; a required column refuses
// them only in AddRow. Jet 3 text is not on the fast path because its byte length depends on the
// code page, so it goes through PrepareValue.
void CJetTable::CheckValue(std::size_t column, const Variant& value) const {
    if (column >= m_columns.size()) throw CDaoException(kErrNoSuchField);
    if (value.IsNull() || value.kind() == Variant::Kind::Empty) return;
    // Texts and binary values of the column's own kind need no conversion:
    // their checks are on their lengths, so they are not encoded twice (here
    // and when the row is added). Jet 4 stores texts as two bytes a character.
    const CJetColumn& col = m_columns[column];
    const bool text = value.kind() == Variant::Kind::Text && m_format.version == 4;
    if ((col.type == 10 || col.type == 12) && text) {
        const std::size_t length = value.AsText().size();
        if (length == 0 && !col.allowZeroLength) throw CDaoException(ZeroLengthText(col.name));
        if (col.type == 10 && length * 2 > col.length) throw CDaoException(kErrFieldTooSmall);
        if (col.type == 12 && length * 2 >= (1u << 30)) throw CDaoException(kErrRecordTooLarge);
        return;
    }
    if (col.type == 11 && value.kind() == Variant::Kind::Bytes) {
        if (value.AsBytes().size() >= (1u << 30)) throw CDaoException(kErrRecordTooLarge);
        return;
    }
    Prepared p;
    PrepareValue(m_columns[column], value, p);
}

void CJetTable::AddRow(const std::vector<Variant>& input, CPageStore& store) {
    // Sealing on the first row fixes the layout from then on.
    if (!m_sealed) Seal();
    // The prepared values of the row before keep their storage for this one.
    std::vector<Prepared>& prepared = m_prepared;
    prepared.resize(m_columns.size());
    for (Prepared& p : prepared) p.Reset();
    // The counters are advanced on copies and stored back only after the row is placed. A refused
    // row therefore uses up no AutoNumber or complex key.
    std::int32_t nextAuto = m_lastAutoNumber;
    // As in Access, a row gets one complex key for all its complex columns.
    std::int32_t lastComplex = m_lastComplexKey, rowComplexKey = 0;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const CJetColumn& col = m_columns[i];
        Prepared& p = prepared[i];
        // The caller's value, unless a generated one stands in for it (long
        // values are not copied just to be read).
        static const Variant kNull;
        Variant generated;
        const Variant* given = i < input.size() ? &input[i] : &kNull;
        // Empty is a calculated column's stored result of nothing (the
        // expression gave Null); elsewhere it stands for null.
        if (given->kind() == Variant::Kind::Empty && !col.calculated) given = &kNull;
        // A null AutoNumber gets the next number. An explicit larger value moves the counter on
        // (see below): with the last number at 7, a row that gives 20 makes the next generated
        // number 21.
        if (given->IsNull() && col.autoIncrement) {
            if (nextAuto == std::numeric_limits<std::int32_t>::max()) throw CDaoException(kErrNumericOverflow);
            generated = Variant::FromInt32(++nextAuto);
            given = &generated;
        }
        // All null complex columns of a row share one key. With the last key at 4, a row with two
        // null complex columns gives both the key 5.
        if (given->IsNull() && col.type == kComplexFieldType) {
            if (rowComplexKey == 0) {
                if (lastComplex == std::numeric_limits<std::int32_t>::max()) throw CDaoException(kErrNumericOverflow);
                rowComplexKey = ++lastComplex;
            }
            generated = Variant::FromInt32(rowComplexKey);
            given = &generated;
        }
        if (given->IsNull() && col.autoGuid) {
            static std::mt19937_64 gen{std::random_device{}()};
            std::vector<std::uint8_t> g(16);
            for (auto& b : g) b = static_cast<std::uint8_t>(gen());
            // These two bytes set the version (4) and variant bits of a random GUID. Byte 7 is the
            // high byte of the third group, which is stored little-endian.
            g[7] = static_cast<std::uint8_t>((g[7] & 0x0F) | 0x40);
            g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80);
            generated = Variant::FromBytes(std::move(g));
            given = &generated;
        }
        const Variant& value = *given;
        if (value.IsNull()) {
            // A plain Boolean has no null state, because its mask bit is its value, so Null is
            // stored as false.
            if (col.type == 1 && !col.calculated) {
                p.isNull = false;
                p.boolValue = false;
                p.normal = Variant::FromBool(false);
                continue;
            }
            // Only a required column refuses Null; other columns store it as a cleared mask bit.
            if (col.required) throw CDaoException(RequiredFieldText(col.name));
            p.isNull = true;
            continue;
        }
        PrepareValue(col, value, p);
        // Explicit values above the counter raise it, so later generated numbers never repeat
        // them.
        if (col.autoIncrement && p.normal.kind() == Variant::Kind::Int32 && p.normal.AsInt32() > nextAuto)
            nextAuto = p.normal.AsInt32();
        if (col.type == kComplexFieldType && p.normal.kind() == Variant::Kind::Int32 && p.normal.AsInt32() > lastComplex)
            lastComplex = p.normal.AsInt32();
        if (p.lvPlain.size() >= (1u << 30)) throw CDaoException(kErrRecordTooLarge);
    }

    // Keys: a unique index refuses a complete key it already holds. The
    // stored values are only gathered for a table with keys to check.
    std::vector<Variant> normal;
    // Without physical indexes or referencing logical indexes, normal stays empty and the loops
    // below read nothing from it.
    if (KeepsStoredValues()) {
        normal.reserve(prepared.size());
        for (auto& p : prepared) normal.push_back(p.normal);
    }
    std::vector<std::vector<std::uint8_t>> keys(m_physical.size());
    std::vector<bool> indexed(m_physical.size(), false);
    for (std::size_t x = 0; x < m_physical.size(); ++x) {
        const auto& index = m_physical[x];
        std::vector<Variant> vals;
        for (const auto& ic : index.columns) vals.push_back(normal[ic.number]);
        // Flag 0x08 refuses a key with any null part, reporting the index's first column as
        // required.
        if ((index.flags & 0x08) && AnyKeyValueNull(vals)) {
            throw CDaoException(RequiredFieldText(m_columns[index.columns.front().number].name));
        }
        // Flag 0x02 leaves a row whose key parts are all null out of the index.
        if ((index.flags & 0x02) && AllKeyValuesNull(vals)) continue;
        keys[x] = KeyOf(index, normal);
        indexed[x] = true;
        // Flag 0x01 refuses a duplicate only for a complete key, so keys with some null part may
        // repeat.
        if ((index.flags & 0x01) && !AnyKeyValueNull(vals) && index.uniqueKeys.count(KeyText(keys[x])))
            throw CDaoException(kErrDuplicateKey);
    }
    // An enforced relationship wants a referenced row for every complete key.
    for (const auto& logical : m_logical) {
        if (!logical.referenced) continue;
        // The referenced table's key is built from this row's values placed at the referenced
        // column numbers. Its other columns stay Null, and its index reads only its own columns.
        std::vector<Variant> values(logical.referenced->Columns().size());
        bool complete = true;
        for (const auto& [mine, theirs] : logical.referencedColumns) {
            values[theirs] = normal[mine];
            complete = complete && !normal[mine].IsNull();
        }
        // A key with any null part is not checked; only complete keys must exist in the referenced
        // table.
        if (complete && !logical.referenced->HoldsUniqueKey(logical.referencedPhysical,
                                                            logical.referenced->KeyFor(logical.referencedPhysical, values)))
            throw CDaoException(u"You cannot add or change a record because a related record is required in table '" +
                                logical.referenced->Name() + u"'.");
    }

    // Lay out the row: long values inline when small, moved out when the row
    // would not fit a page.
    const bool j4 = m_format.version == 4;
    // Largest long value still kept inside the row: 52 bytes for type 11, and 33 (Jet 4) or 32
    // (Jet 3) bytes for others.
    auto inlineLimit = [&](const CJetColumn& col) -> std::size_t {
        if (col.type == 11) return 52;
        return j4 ? 33 : 32;
    };
    auto lvStoredInline = [&](const Prepared& p) -> std::size_t {
        // The packed form, when there is one, is what would be stored inline.
        return p.lvCompressed ? p.lvCompressed->size() : p.lvPlain.size();
    };
    std::size_t varBytes = 0;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const auto& col = m_columns[i];
        auto& p = prepared[i];
        if (p.isNull || col.fixed) continue;
        if (IsLongValue(col.type)) {
            p.lvInline = lvStoredInline(p) <= inlineLimit(col);
            // Every long value costs its 12-byte reference, plus its data when inline.
            varBytes += 12 + (p.lvInline ? lvStoredInline(p) : 0);
        } else {
            varBytes += p.bytes.size();
        }
    }
    const std::size_t n = m_columns.size();
    const std::size_t maskBytes = (n + 7) / 8;
    // Jet 4 adds 2 bytes per variable column plus the end-of-data and count fields: 10 bytes for 3
    // variable columns. Jet 3 adds one byte each and an estimate of the jump table. The exact size
    // is checked again after encoding.
    auto rowSize = [&](std::size_t var) {
        std::size_t size = m_format.rowColumnCountSize + m_fixedSize + var + maskBytes;
        if (m_varCount > 0) size += j4 ? 2 * (m_varCount + 2) : (m_varCount + 2 + (size + m_varCount) / 256 + 1);
        return size;
    };
    // Moves the largest inline long value out, one at a time, until the row fits. Each move saves
    // only the data bytes; the 12-byte reference stays. When nothing inline is left, the row is
    // refused.
    while (rowSize(varBytes) > m_format.maxRow) {
        std::size_t best = SIZE_MAX, bestSize = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (prepared[i].lvInline && lvStoredInline(prepared[i]) > bestSize) {
                best = i;
                bestSize = lvStoredInline(prepared[i]);
            }
        }
        if (best == SIZE_MAX) throw CDaoException(kErrRecordTooLarge);
        prepared[best].lvInline = false;
        varBytes -= bestSize;
    }

    // From here on the row is accepted: long values are written out.
    for (std::size_t i = 0; i < n; ++i) {
        auto& col = m_columns[i];
        auto& p = prepared[i];
        if (p.isNull || !IsLongValue(col.type)) continue;
        // An inline limit of SIZE_MAX forces the inline form and 0 forces storage outside the row,
        // matching the choice made above. The reference bytes land in p.bytes as the column's
        // variable data.
        StoreLongValue(col, p.lvPlain, p.lvInline && p.lvCompressed ? &*p.lvCompressed : nullptr, store,
                       p.lvInline ? SIZE_MAX : 0, p.bytes);
    }

    // Encode: count, fixed area, variable data, offsets, null mask (into
    // buffers that keep their storage from row to row).
    Bytes& row = m_rowBuffer;
    // Buffers are members so their storage is reused from row to row.
    row.clear();
    // The column count takes 2 bytes in Jet 4 and 1 byte in Jet 3, the rowColumnCountSize of each
    // format.
    if (j4) Append16(row, static_cast<std::uint16_t>(n));
    else Append8(row, static_cast<std::uint8_t>(n));
    const std::size_t fixedStart = row.size();
    row.resize(fixedStart + m_fixedSize, 0);
    Bytes& mask = m_maskBuffer;
    mask.assign(maskBytes, 0);
    std::vector<std::size_t>& varOffsets = m_varOffsets;
    varOffsets.assign(m_varCount + 1u, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& col = m_columns[i];
        const auto& p = prepared[i];
        // For a plain Boolean the mask bit is the value; for other columns it means not null.
        // Column 9 uses byte 1, bit 1.
        bool present = col.type == 1 && !col.calculated ? p.boolValue : !p.isNull;
        if (present) mask[col.number / 8] |= static_cast<std::uint8_t>(1u << (col.number % 8));
        // Booleans have no fixed-area bytes, and null fixed columns keep zeros.
        if (col.fixed && !p.isNull && col.type != 1)
            std::copy(p.bytes.begin(), p.bytes.end(), row.begin() + fixedStart + col.fixedOffset);
    }
    // Variable data is laid out in var-index order, not column order. A null column adds no bytes,
    // so its start equals the next column's start.
    if (m_varCount > 0) {
        std::vector<const CJetColumn*>& byVar = m_byVarIndex;
        byVar.assign(m_varCount, nullptr);
        for (const auto& col : m_columns)
            if (!col.fixed) byVar[col.varIndex] = &col;
        for (std::size_t k = 0; k < m_varCount; ++k) {
            varOffsets[k] = row.size();
            const auto& p = prepared[byVar[k]->number];
            if (!p.isNull) row.insert(row.end(), p.bytes.begin(), p.bytes.end());
        }
        varOffsets[m_varCount] = row.size();
        const std::size_t eod = row.size();
        // Trailer: end of data, offsets from the last column to the first, then the count, all
        // before the mask. ReadColumns reads offset k at length - mask - 4 - 2k. With 2 variable
        // columns and a 1-byte mask: column 0 at length - 5, column 1 at length - 7, and the end
        // of data at length - 9.
        if (j4) {
            Append16(row, static_cast<std::uint16_t>(eod));
            for (std::size_t k = m_varCount; k-- > 0;) Append16(row, static_cast<std::uint16_t>(varOffsets[k]));
            Append16(row, m_varCount);
        } else {
            // Offsets keep their low byte; the jump table tells where each
            // multiple of 256 is crossed (entry m: first column at or beyond
            // (m + 1) * 256, highest address first). Its size follows from the
            // row length, (length - 1) / 256, so when that is one more than the
            // crossings the lowest entry is a spare that readers skip.
            const std::size_t needed = eod / 256;
            std::size_t jumps = needed;
            while ((eod + 1 + m_varCount + jumps + 1 + maskBytes - 1) / 256 > jumps) ++jumps;
            Append8(row, static_cast<std::uint8_t>(eod & 0xFF));
            for (std::size_t k = m_varCount; k-- > 0;) Append8(row, static_cast<std::uint8_t>(varOffsets[k] & 0xFF));
            Bytes table(jumps, 0xFF);
            // Entry m is the index of the first offset at or beyond (m + 1) * 256, with the end of
            // data counted as index m_varCount. Unset entries keep 0xFF.
            for (std::size_t m = 0; m < needed; ++m) {
                std::size_t first = 0;
                while (first <= m_varCount && varOffsets[first] < (m + 1) * 256) ++first;
                table[jumps - 1 - m] = static_cast<std::uint8_t>(first);
            }
            row.insert(row.end(), table.begin(), table.end());
            Append8(row, static_cast<std::uint8_t>(m_varCount));
        }
    }
    row.insert(row.end(), mask.begin(), mask.end());
    // The size estimate above can differ from the encoded size, so the encoded row is checked
    // against the page's row limit.
    if (row.size() > m_format.maxRow) throw CDaoException(kErrRecordTooLarge);

    // The full page is written before a new one is started. Every data page carries m_tdefPage as
    // owner, and m_dataPages keeps them in order for reading and for the usage maps.
    if (!m_dataPage || !m_dataPage->Fits(row.size())) {
        FlushDataPage(store);
        m_dataPageNumber = store.Allocate();
        m_dataPage = std::make_unique<CRowPage>(m_format, m_tdefPage);
        m_dataPages.push_back(m_dataPageNumber);
    }
    unsigned slot = m_dataPage->Add(row);
    // Index entries and unique keys are recorded only after the row has a page and slot, so
    // refused rows never enter an index.
    for (std::size_t x = 0; x < m_physical.size(); ++x) {
        if (!indexed[x]) continue;
        auto& index = m_physical[x];
        if (index.flags & 0x01) index.uniqueKeys.insert(KeyText(keys[x]));
        index.entries.push_back(IndexEntry{std::move(keys[x]), m_dataPageNumber, static_cast<std::uint8_t>(slot)});
    }
    // Counters are stored back only for an accepted row.
    m_lastAutoNumber = nextAuto;
    m_lastComplexKey = lastComplex;
    ++m_rowCount;
}

// Does nothing when no page is open, so it can be called repeatedly.
void CJetTable::FlushDataPage(CPageStore& store) {
    if (!m_dataPage) return;
    store.Write(m_dataPageNumber, m_dataPage->Data());
    m_dataPage.reset();
}

std::uint32_t CJetTable::AddLvRow(CJetColumn& column, const Bytes& row, CPageStore& store) {
    // The column index is found by pointer arithmetic, so column must be an element of m_columns.
    std::size_t c = static_cast<std::size_t>(&column - m_columns.data());
    auto& page = m_lvPage[c];
    // Each long-value column fills its own pages. A full page is written and replaced, and every
    // page is listed in column.lvPages for the column's usage map.
    if (page && !page->Fits(row.size())) {
        store.Write(m_lvPageNumber[c], page->Data());
        page.reset();
    }
    if (!page) {
        m_lvPageNumber[c] = store.Allocate();
        page = std::make_unique<CRowPage>(m_format, 0x4C41564C);  // "LVAL"
        column.lvPages.push_back(m_lvPageNumber[c]);
    }
    unsigned slot = page->Add(row);
    return RowPointer(m_lvPageNumber[c], slot);
}

// Builds the 12-byte reference in one of three forms. Inline: length | 0x80000000, with the data
// from byte 12. One row: length | 0x40000000, with its pointer at 4. Chain: the plain length, with
// a pointer to the first piece. Bytes 8..11 stay zero.
void CJetTable::StoreLongValue(CJetColumn& column, const Bytes& plain, const Bytes* compressed, CPageStore& store,
                               std::size_t inlineLimit, Bytes& ref) {
    const Bytes& inl = compressed ? *compressed : plain;
    if (inl.size() <= inlineLimit) {
        ref.assign(12 + inl.size(), 0);
        Put32(ref, 0, static_cast<std::uint32_t>(inl.size()) | 0x80000000u);
        std::copy(inl.begin(), inl.end(), ref.begin() + 12);
        return;
    }
    ref.assign(12, 0);
    // A value no larger than a page's row limit goes into a single long-value row with no link
    // field.
    if (plain.size() <= m_format.maxRow) {
        std::uint32_t ptr = AddLvRow(column, plain, store);
        Put32(ref, 0, static_cast<std::uint32_t>(plain.size()) | 0x40000000u);
        Put32(ref, 4, ptr);
        return;
    }
    // A chain: written from its last piece back, so each row knows its successor.
    const std::size_t chunk = m_format.lvChainData;
    // For Jet 4, a 10000-byte value with 4072-byte pieces needs 3 pieces. Bytes 8144..9999 are
    // written first with next = 0, then 4072..8143, then 0..4071, whose pointer the reference
    // keeps.
    std::size_t pieces = (plain.size() + chunk - 1) / chunk;
    std::uint32_t next = 0;
    Bytes& row = m_lvRowBuffer;
    for (std::size_t k = pieces; k-- > 0;) {
        std::size_t begin = k * chunk;
        std::size_t end = std::min(plain.size(), begin + chunk);
        // Each chain row starts with the 4-byte pointer to the next piece, 0 for the last.
        row.assign(4, 0);
        Put32(row, 0, next);
        row.insert(row.end(), plain.begin() + static_cast<std::ptrdiff_t>(begin),
                   plain.begin() + static_cast<std::ptrdiff_t>(end));
        next = AddLvRow(column, row, store);
    }
    Put32(ref, 0, static_cast<std::uint32_t>(plain.size()));
    Put32(ref, 4, next);
}

// ---------------------------------------------------------------- reading back

namespace {

// Reverses the row encoding for one column's bytes. Too few bytes give a default Variant. Booleans
// are read from the mask by the caller; long values and extended dates also come back as a default
// Variant.
Variant DecodeStored(const CJetColumn& col, const std::uint8_t* p, std::size_t n, int version, unsigned codePage) {
    auto need = [&](std::size_t k) { return n >= k; };
    switch (col.type) {
        case 2: return need(1) ? Variant::FromByte(p[0]) : Variant();
        case 3: return need(2) ? Variant::FromInt16(static_cast<std::int16_t>(Get16(p))) : Variant();
        case 4:
        case 18: return need(4) ? Variant::FromInt32(static_cast<std::int32_t>(Get32(p))) : Variant();
        case 5: {
            if (!need(8)) return Variant();
            std::uint64_t v = Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
            return Variant::FromCurrency(static_cast<std::int64_t>(v));
        }
        case 6: {
            if (!need(4)) return Variant();
            std::uint32_t bits = Get32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            return Variant::FromSingle(f);
        }
        case 7:
        case 8: {
            if (!need(8)) return Variant();
            std::uint64_t bits = Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
            double d;
            std::memcpy(&d, &bits, 8);
            return col.type == 7 ? Variant::FromDouble(d) : Variant::FromDate(d);
        }
        case 9:
        // Binary and GUID bytes are returned as stored.
        case 15: return Variant::FromBytes(std::vector<std::uint8_t>(p, p + n));
        case 16: return need(17) ? Variant::FromDecimal(DecodeStoredDecimal(p, col.scale)) : Variant();
        case 19: {
            if (!need(8)) return Variant();
            std::uint64_t v = Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
            return Variant::FromInt64(static_cast<std::int64_t>(v));
        }
        case 10: {
            if (version == 3) {
                auto t = DecodeCodePage(p, n, codePage);
                // A Jet 3 text that the code page cannot decode comes back empty.
                return Variant::FromText(t ? *t : std::u16string());
            }
            std::u16string t;
            // The FF FE prefix marks the one-byte-per-character form of CompressJet4Text; anything
            // else is UTF-16LE.
            if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
                for (std::size_t i = 2; i < n; ++i) t.push_back(p[i]);  // only ever written in one mode
            } else {
                for (std::size_t i = 0; i + 1 < n; i += 2) t.push_back(static_cast<char16_t>(Get16(p + i)));
            }
            return Variant::FromText(std::move(t));
        }
        default: return Variant();
    }
}

}  // namespace

// Scans the data pages in order. The open, unwritten page is read from memory. Only the requested
// columns are decoded; the others stay as a default Variant. page and slot let
// AddPhysicalIndexOverRows record index entries for existing rows.
std::vector<CJetTable::StoredRow> CJetTable::ReadColumns(const std::vector<std::uint16_t>& columns,
                                                         const CPageStore& store) const {
    std::vector<StoredRow> out;
    const bool j4 = m_format.version == 4;
    for (std::uint32_t pageNumber : m_dataPages) {
        Bytes page = (m_dataPage && pageNumber == m_dataPageNumber) ? m_dataPage->Data() : store.Read(pageNumber);
        const unsigned count = Get16(page.data() + m_format.rowCountOffset);
        for (unsigned slot = 0; slot < count; ++slot) {
            // Keeps the low 13 bits of each offset entry, enough for a 4096-byte page.
            const unsigned start = Get16(page.data() + m_format.dataHeader + 2 * slot) & 0x1FFF;
            // Rows are packed downward, so slot 0 ends at the page end and every other row ends
            // where the previous slot's row starts.
            const unsigned end = slot == 0 ? m_format.pageSize : Get16(page.data() + m_format.dataHeader + 2 * (slot - 1)) & 0x1FFF;
            const std::uint8_t* row = page.data() + start;
            const std::size_t length = end - start;
            const std::size_t maskBytes = (m_columns.size() + 7) / 8;
            const std::uint8_t* mask = row + length - maskBytes;
            // Variable offsets: start of column k, and its end (k + 1 or end of data).
            std::vector<std::size_t> offsets(m_varCount + 1, 0);
            if (m_varCount > 0) {
                if (j4) {
                    for (std::size_t k = 0; k <= m_varCount; ++k)
                        offsets[k] = Get16(row + length - maskBytes - 4 - 2 * k);
                } else {
                    // The jump count is worked out from the length as the writer did. pointer is
                    // where column 0's offset byte lies, computed with that count before any spare
                    // is dropped.
                    std::size_t jumps = (length - 1) / 256;
                    const std::size_t last = length - 1;
                    const std::size_t pointer = last - maskBytes - jumps - 1;
                    // pointer - m_varCount is the end-of-data position, whose /256 is the number
                    // of boundaries the writer needed. If that is below the jump count, one entry
                    // is a spare and is not read.
                    if ((pointer - m_varCount) / 256 < jumps) --jumps;  // the spare entry
                    std::size_t used = 0;
                    for (std::size_t k = 0; k <= m_varCount; ++k) {
                        while (used < jumps && row[last - maskBytes - used - 1] == k) ++used;
                        offsets[k] = row[pointer - k] + 256 * used;
                    }
                }
            }
            StoredRow stored;
            stored.page = pageNumber;
            stored.slot = static_cast<std::uint8_t>(slot);
            stored.values.assign(m_columns.size(), Variant());
            for (std::uint16_t number : columns) {
                const CJetColumn& col = m_columns[number];
                const bool bit = (mask[number / 8] >> (number % 8)) & 1;
                // A Boolean's value is its mask bit, so it is read even when the bit is clear.
                if (col.type == 1) {
                    stored.values[number] = Variant::FromBool(bit);
                    continue;
                }
                if (!bit) continue;
                const std::size_t base = m_format.rowColumnCountSize;
                // Fixed data starts after the column count field, at the column's fixed offset,
                // and is col.length bytes long.
                if (col.fixed) {
                    stored.values[number] = DecodeStored(col, row + base + col.fixedOffset, col.length,
                                                         m_format.version, m_codePage);
                } else {
                    std::size_t a = offsets[col.varIndex], b = offsets[col.varIndex + 1];
                    // An offset pair outside the row leaves the value as a default Variant.
                    if (b >= a && b <= length)
                        stored.values[number] = DecodeStored(col, row + a, b - a, m_format.version, m_codePage);
                }
            }
            out.push_back(std::move(stored));
        }
    }
    return out;
}

// Adds an index to a table that already has rows, using the values ReadColumns returned. The rows
// must include every index column. Keys and unique keys are recorded without the duplicate or
// required checks AddRow makes, and later rows are checked against them.
std::uint32_t CJetTable::AddPhysicalIndexOverRows(std::vector<CJetIndexColumn> columns, std::uint8_t flags,
                                                  const std::vector<StoredRow>& rows) {
    std::uint32_t physical = AddPhysicalIndex(std::move(columns), flags);
    CJetPhysicalIndex& index = m_physical[physical];
    for (const auto& r : rows) {
        std::vector<Variant> vals;
        for (const auto& ic : index.columns) vals.push_back(r.values[ic.number]);
        if ((index.flags & 0x02) && AllKeyValuesNull(vals)) continue;
        auto key = KeyOf(index, r.values);
        if (index.flags & 0x01) index.uniqueKeys.insert(KeyText(key));
        index.entries.push_back(IndexEntry{std::move(key), r.page, r.slot});
    }
    return physical;
}

// ---------------------------------------------------------------- properties

Bytes BuildPropertyBlob(const JetFormat& format, const CJetTable& table, unsigned codePage) {
    const bool j4 = format.version == 4;
    std::vector<std::u16string> names;
    // Returns the index of a name, adding it on first use, so each name is written once however
    // many columns use it.
    auto nameIndex = [&](const std::u16string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<std::uint16_t>(i);
        names.push_back(name);
        return static_cast<std::uint16_t>(names.size() - 1);
    };
    auto text = [&](const std::u16string& t) { return j4 ? EncodeUtf16(t) : EncodeJet3Text(t, codePage); };
    struct Property {
        std::uint16_t name;
        std::uint8_t type;
        Bytes value;
    };
    std::vector<std::pair<std::u16string, std::vector<Property>>> parts;
    // Access writes AppendOnly as four bytes, on the memo and on the table.
    const Bytes appendOnly{0x01, 0x00, 0x00, 0x00};
    std::vector<Property> tableProps;
    for (const auto& c : table.Columns()) {
        std::vector<Property> props;
        if (j4 && c.appendOnly) {
            props.push_back({nameIndex(u"AppendOnly"), 1, appendOnly});
            // Only the first AppendOnly column adds the table-level entry.
            if (tableProps.empty()) tableProps.push_back({nameIndex(u"AppendOnly"), 1, appendOnly});
        }
        if (c.defaultValue.size()) props.push_back({nameIndex(u"DefaultValue"), 12, text(c.defaultValue)});
        if (c.required) props.push_back({nameIndex(u"Required"), 1, {0x01}});
        if (c.allowZeroLength) props.push_back({nameIndex(u"AllowZeroLength"), 1, {0x01}});
        if (j4 && (c.extraFlags & 0x01)) props.push_back({nameIndex(u"UnicodeCompression"), 1, {0x01}});
        if (c.calculated) {
            props.push_back({nameIndex(u"Expression"), 12, text(c.expression)});
            props.push_back({nameIndex(u"ResultType"), 2, {c.resultType}});
        }
        if (!props.empty()) parts.emplace_back(c.name, std::move(props));
    }
    // Table-level properties come only with column ones, so an empty list here means nothing to
    // write.
    if (parts.empty()) return {};
    Bytes blob{static_cast<std::uint8_t>(j4 ? 'M' : 'K'), static_cast<std::uint8_t>(j4 ? 'R' : 'K'),
               static_cast<std::uint8_t>(j4 ? '2' : 'D'), 0};
    // Each chunk: a 4-byte length that includes its own 6-byte header, a 2-byte kind, then the
    // body.
    auto chunk = [&](std::uint16_t kind, const Bytes& body) {
        Append32(blob, static_cast<std::uint32_t>(6 + body.size()));
        Append16(blob, kind);
        blob.insert(blob.end(), body.begin(), body.end());
    };
    Bytes nameChunk;
    for (const auto& n : names) {
        Bytes b = text(n);
        Append16(nameChunk, static_cast<std::uint16_t>(b.size()));
        nameChunk.insert(nameChunk.end(), b.begin(), b.end());
    }
    // The names chunk, kind 0x80, comes first. It holds each name as a 2-byte byte count followed
    // by the encoded text.
    chunk(0x80, nameChunk);
    // A part starts with its own name block. Each property takes 8 header bytes plus its value: a
    // 1-byte Required value makes a 9-byte entry.
    auto part = [&](std::uint16_t kind, const std::u16string& name, const std::vector<Property>& props) {
        Bytes body;
        Bytes n = text(name);
        Append32(body, static_cast<std::uint32_t>(6 + n.size()));
        Append16(body, static_cast<std::uint16_t>(n.size()));
        body.insert(body.end(), n.begin(), n.end());
        for (const auto& p : props) {
            Append16(body, static_cast<std::uint16_t>(8 + p.value.size()));
            Append8(body, 1);  // set through the engine's data definition
            Append8(body, p.type);
            Append16(body, p.name);
            Append16(body, static_cast<std::uint16_t>(p.value.size()));
            body.insert(body.end(), p.value.begin(), p.value.end());
        }
        chunk(kind, body);
    };
    // The table part has an empty name and is written even when it holds no property.
    part(0x00, u"", tableProps);
    for (const auto& [name, props] : parts) part(0x01, name, props);
    return blob;
}

// ---------------------------------------------------------------- finish

void CJetTable::Finish(CPageStore& store, CMapWriter& maps) {
    if (!m_sealed) Seal();
    FlushDataPage(store);
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        if (m_lvPage[c]) {
            store.Write(m_lvPageNumber[c], m_lvPage[c]->Data());
            m_lvPage[c].reset();
        }
    }
    // Index pages.
    struct Sink : IndexPageSink {
        CPageStore& s;
        explicit Sink(CPageStore& st) : s(st) {}
        std::uint32_t AllocatePage() override { return s.Allocate(); }
        void WritePage(std::uint32_t page, const std::vector<std::uint8_t>& bytes) override { s.Write(page, bytes); }
    } sink(store);
    for (auto& index : m_physical) {
        // Entries collected by AddRow are sorted and written as index pages. Afterwards the index
        // keeps only its root, pages and counts, and the entry and unique-key sets are released.
        SortIndexEntries(index.entries);
        IndexPagesRequest request;
        request.jetVersion = m_format.version;
        request.tdefPage = m_tdefPage;
        IndexPagesResult result = BuildIndexPages(request, index.entries, sink);
        index.rootPage = result.rootPage;
        index.pages = result.pages;
        index.entryCount = result.entryCount;
        index.distinctKeys = result.distinctKeys;
        index.entries.clear();
        index.entries.shrink_to_fit();
        index.uniqueKeys.clear();
    }
    // Usage maps: owned pages, pages with room, each index, each long-value column.
    std::uint32_t owned = maps.AddMap(m_dataPages);
    std::vector<std::uint32_t> withRoom;
    // Only the last data page is listed as having room, since earlier pages were closed when a row
    // did not fit. An empty table gets an empty map.
    if (!m_dataPages.empty()) withRoom.push_back(m_dataPages.back());
    std::uint32_t free = maps.AddMap(withRoom);
    for (auto& index : m_physical) index.mapPointer = maps.AddMap(index.pages);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lvMaps;
    for (auto& col : m_columns) {
        if (!IsLongValue(col.type)) continue;
        std::uint32_t lvOwned = maps.AddMap(col.lvPages);
        std::vector<std::uint32_t> lvFree;
        if (!col.lvPages.empty()) lvFree.push_back(col.lvPages.back());
        // Pairs are pushed in column order, the same order BuildTdef walks when writing them.
        lvMaps.emplace_back(lvOwned, maps.AddMap(lvFree));
    }
    // The TDEF stream, split over the first page and continuation pages.
    Bytes stream = BuildTdef(owned, free, lvMaps);
    const unsigned ps = m_format.pageSize;
    std::vector<std::uint32_t> pages{m_tdefPage};
    // The first page takes a full page of the stream, and each continuation page takes ps - 8
    // bytes. A Jet 4 stream of 5000 bytes leaves 904, so it needs one continuation page.
    std::size_t rest = stream.size() > ps ? stream.size() - ps : 0;
    while (rest > 0) {
        pages.push_back(store.Allocate());
        rest = rest > ps - 8 ? rest - (ps - 8) : 0;
    }
    std::size_t pos = 0;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        Bytes page(ps, 0);
        // The first page holds the stream from its start (the header bytes
        // are set below); continuation pages carry it after their own header.
        const std::size_t from = k == 0 ? 0 : 8;
        const std::size_t take = std::min<std::size_t>(ps - from, stream.size() - pos);
        std::copy(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                  stream.begin() + static_cast<std::ptrdiff_t>(pos + take), page.begin() + static_cast<std::ptrdiff_t>(from));
        pos += take;
        page[0] = 0x02;
        page[1] = 0x01;
        if (m_format.version == 4) {
            std::size_t used = from + take;
            // Jet 4 records the free bytes. In the 5000-byte example, the first page is full (0)
            // and the second has 4096 - 912 - 8 = 3176.
            Put16(page, 2, static_cast<std::uint16_t>(used + 8 >= ps ? 0 : ps - used - 8));
        } else {
            page[2] = 'V';
            page[3] = 'C';
        }
        // Each page links to the next, and the last link is 0.
        Put32(page, 4, k + 1 < pages.size() ? pages[k + 1] : 0);
        store.Write(pages[k], page);
    }
}

// Header fields sit at the format's offsets, and the total length is written at offset 8 last.
// Then come the per-index statistics and the column blocks (25 bytes in Jet 4, 18 in Jet 3), the
// column names, and the physical index blocks (52 / 39). The logical blocks (28 / 20) and their
// names follow, then the long-value map pairs and a 0xFFFF terminator.
Bytes CJetTable::BuildTdef(std::uint32_t ownedMap, std::uint32_t freeMap,
                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& lvMaps) const {
    const bool j4 = m_format.version == 4;
    const JetFormat& f = m_format;
    Bytes t(f.tdefIndexStats, 0);
    if (j4) {
        Put32(t, 12, kJet4BlockMagic);
        t[24] = 0x01;
    }
    Put32(t, f.tdefRowCount, m_rowCount);
    Put32(t, f.tdefAutoNumber, static_cast<std::uint32_t>(m_lastAutoNumber));
    // ACE: the last complex key given out, so that Access continues after it.
    if (j4) Put32(t, kTdefLastComplexKey, static_cast<std::uint32_t>(m_lastComplexKey));
    // A system table gets 'S' unless it carries a user definition type; every other table gets
    // 'N'.
    t[f.tdefTableType] = m_system && !m_userDefinitionType ? 'S' : 'N';
    Put16(t, f.tdefMaxColumn, static_cast<std::uint16_t>(m_columns.size()));
    Put16(t, f.tdefVarColumns, m_varCount);
    Put16(t, f.tdefColumns, static_cast<std::uint16_t>(m_columns.size()));
    Put32(t, f.tdefLogIndexes, static_cast<std::uint32_t>(m_logical.size()));
    Put32(t, f.tdefPhysIndexes, static_cast<std::uint32_t>(m_physical.size()));
    Put32(t, f.tdefOwnedMap, ownedMap);
    Put32(t, f.tdefFreeMap, freeMap);
    // Jet 4 statistics entries are 12 bytes and Jet 3 entries 8, as indexStatsSize gives.
    for (const auto& index : m_physical) {
        Append32(t, index.entryCount);
        Append32(t, index.distinctKeys);
        if (j4) Append32(t, 0);
    }
    std::vector<const CJetColumn*> order;
    for (const auto& c : m_columns) order.push_back(&c);
    // The sort is stable, so equal names keep their order. Each block still carries the column's
    // own number, and names are written in the same order as the blocks.
    if (m_sortBlocksByName && j4)
        std::stable_sort(order.begin(), order.end(), [](const CJetColumn* a, const CJetColumn* b) {
            return CompareNoCase(a->name, b->name) < 0;
        });
    for (const CJetColumn* c : order) {
        Append8(t, c->type);
        if (j4) Append32(t, kJet4BlockMagic);
        Append16(t, c->number);
        Append16(t, c->varIndex);
        Append16(t, c->position);
        if (j4 && c->type == kComplexFieldType) {
            Append32(t, c->complexId);  // ties the column to its row of MSysComplexColumns
            Append8(t, c->flags);
            Append8(t, c->extraFlags);
            Append32(t, 0);
        } else if (j4 && c->type == 16) {
            Append8(t, c->precision);
            Append8(t, c->scale);
            Append8(t, 0);
            Append8(t, 0);
            Append8(t, c->flags);
            Append8(t, c->extraFlags);
            Append32(t, 0);
        } else if (j4) {
            Append16(t, 0x0409);  // General sort order
            Append8(t, 0);
            Append8(t, 0);        // sort version
            Append8(t, c->flags);
            Append8(t, c->extraFlags);
            Append32(t, 0);
        } else {
            Append16(t, 0x0001);
            Append16(t, 0x0409);
            Append16(t, static_cast<std::uint16_t>(m_codePage));
            Append8(t, c->flags);
        }
        // Variable columns write 0 as their fixed offset.
        Append16(t, c->fixed ? c->fixedOffset : 0);
        Append16(t, c->length);
    }
    // Jet 4 names have a byte-count prefix of 2 bytes per character followed by UTF-16; Jet 3
    // names have a 1-byte length followed by code-page bytes.
    auto appendName = [&](const std::u16string& name) {
        if (j4) {
            Append16(t, static_cast<std::uint16_t>(name.size() * 2));
            for (char16_t ch : name) Append16(t, ch);
        } else {
            Bytes b = EncodeJet3Text(name, m_codePage);
            Append8(t, static_cast<std::uint8_t>(b.size()));
            t.insert(t.end(), b.begin(), b.end());
        }
    };
    for (const CJetColumn* c : order) appendName(c->name);
    for (const auto& index : m_physical) {
        if (j4) Append32(t, kJet4IndexMagic);
        // There are always 10 column slots. Unused ones hold column 0xFFFF. The direction byte is
        // 0x01 for ascending and 0x00 for descending.
        for (int k = 0; k < 10; ++k) {
            if (k < static_cast<int>(index.columns.size())) {
                Append16(t, index.columns[k].number);
                Append8(t, index.columns[k].descending ? 0x00 : 0x01);
            } else {
                Append16(t, 0xFFFF);
                Append8(t, 0x00);
            }
        }
        Append32(t, index.mapPointer);
        Append32(t, index.rootPage);
        if (j4) Append32(t, 0);
        Append8(t, index.flags);
        if (j4) for (int k = 0; k < 5; ++k) Append8(t, 0);
    }
    std::vector<const CJetLogicalIndex*> logical;
    for (const auto& l : m_logical) logical.push_back(&l);
    // Logical blocks are always ordered by name, whatever m_sortBlocksByName says, and their names
    // follow in that same order.
    std::stable_sort(logical.begin(), logical.end(), [](const CJetLogicalIndex* a, const CJetLogicalIndex* b) {
        return CompareNoCase(a->name, b->name) < 0;
    });
    for (const CJetLogicalIndex* l : logical) {
        if (j4) Append32(t, kJet4BlockMagic);
        Append32(t, l->number);
        Append32(t, l->physical);
        Append8(t, l->fkSide);
        Append32(t, static_cast<std::uint32_t>(l->fkOtherIndex));
        Append32(t, l->fkOtherTdef);
        Append8(t, l->cascadeUpdates);
        Append8(t, l->cascadeDeletes);
        Append8(t, l->kind);
        if (j4) Append32(t, 0);
    }
    for (const CJetLogicalIndex* l : logical) appendName(l->name);
    std::size_t lv = 0;
    // Long-value columns are visited in the same order Finish used to build lvMaps, so lvMaps[lv]
    // belongs to this column.
    for (const auto& c : m_columns) {
        if (!IsLongValue(c.type)) continue;
        Append16(t, c.number);
        Append32(t, lvMaps[lv].first);
        Append32(t, lvMaps[lv].second);
        ++lv;
    }
    Append16(t, 0xFFFF);
    Put32(t, 8, static_cast<std::uint32_t>(t.size()));
    return t;
}

}  // namespace jm::db
