/*
 * Reads a DBF table and its memo file for export. The constructor reads the header and field
 * descriptors once, picks the memo file and memo style, and builds two parallel lists: the
 * decoders in Impl::columns and the column descriptions in Impl::table, leaving Visual FoxPro's
 * hidden null-flag field out of both. ReadRecords then reads records in blocks of
 * kRecordsPerBlock, skips deleted ones and decodes each field through Impl::Value into a Variant.
 * Text is decoded in the code page that CodePageOfDriver takes from the language driver byte.
 */
#include "engine/export/DbfTableReader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/Exceptions.h"
#include "engine/core/FileEx.h"
#include "engine/core/UString.h"
#include "engine/dbf/DbfFormat.h"
#include "engine/dbf/DbfLayout.h"
#include "engine/dbf/DbfMemo.h"
#include "engine/export/ExportWriter.h"

namespace jm {

namespace {

// Windows code page of a language driver byte (byte 29 of the header).
unsigned CodePageOfDriver(std::uint8_t driver) {
    struct Entry {
        std::uint8_t driver;
        unsigned codePage;
    };
    static constexpr Entry kPages[] = {
        {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x08, 865},  {0x09, 437},  {0x0A, 850},  {0x0B, 437},
        {0x0D, 437},  {0x0E, 850},  {0x0F, 437},  {0x10, 850},  {0x11, 437},  {0x12, 850},  {0x13, 932},
        {0x14, 850},  {0x15, 437},  {0x16, 850},  {0x17, 865},  {0x18, 437},  {0x19, 437},  {0x1A, 850},
        {0x1B, 437},  {0x1C, 863},  {0x1D, 850},  {0x1F, 852},  {0x22, 852},  {0x23, 852},  {0x24, 860},
        {0x25, 850},  {0x26, 866},  {0x37, 850},  {0x40, 852},  {0x4D, 936},  {0x4E, 949},  {0x4F, 950},
        {0x50, 874},  {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x64, 852},  {0x65, 866},  {0x66, 865},
        {0x67, 861},  {0x6A, 737},  {0x6B, 857},  {0x78, 950},  {0x79, 949},  {0x7A, 936},  {0x7B, 932},
        {0x7C, 874},  {0x7D, 1255}, {0x7E, 1256}, {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253},
        {0xCC, 1257},
    };
    // Linear search; a driver byte missing from the table falls back to 1252.
    for (const auto& e : kPages)
        if (e.driver == driver) return e.codePage;
    return 1252;
}

constexpr std::uint8_t kHiddenField = 0x01;  // Visual FoxPro field flag: system column
// Subtracted from a stored day number in Decode::DateTime before the time of day is added.
constexpr double kJulianDayOf1899_12_30 = 2415019;
// Records fetched per ReadAt call in ReadRecords, and so the step at which progress is reported.
constexpr std::size_t kRecordsPerBlock = 1024;

// Chooses how Impl::Value reads a field's bytes; Raw keeps the bytes for any type or width the
// constructor does not match.
enum class Decode { Text, Number, Date, Logical, Memo, Int32, Double, Currency, DateTime, Raw };

// field carries the offset, length, type and decimals from the descriptor, so Value needs nothing
// else to decode.
struct ReadColumn {
    dbf::FieldDesc field;
    Decode decode = Decode::Raw;
};

// Strips spaces and NUL bytes from both ends; an all-blank field gives an empty string.
std::string Trimmed(const std::uint8_t* bytes, std::size_t size) {
    std::size_t begin = 0, end = size;
    while (begin < end && (bytes[begin] == ' ' || bytes[begin] == 0)) ++begin;
    while (end > begin && (bytes[end - 1] == ' ' || bytes[end - 1] == 0)) --end;
    return std::string(reinterpret_cast<const char*>(bytes + begin), end - begin);
}

// A DBF number as exact decimal text: sign, digits, one point; a decimal
// comma read as a point and an exponent kept. Empty when not a number.
std::string NumberText(const std::uint8_t* bytes, std::size_t size) {
    std::string text = Trimmed(bytes, size);
    std::replace(text.begin(), text.end(), ',', '.');
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    // E.g. " +1,50 " becomes "1.50"; "N/A" fails the character check and returns empty, which
    // Value turns into null.
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c != '-' && c != '.' && c != 'e' && c != 'E' && c != '+') return {};
    }
    // A field holding only signs or points, such as "-", has no digit and counts as not a number.
    return digit ? text : std::string();
}

}  // namespace

struct DbfTableReader::Impl {
    std::filesystem::path path;
    CFileEx file;
    dbf::TableLayout layout;
    dbf::Family family = dbf::Family::kDBase3;
    std::unique_ptr<dbf::MemoReader> memo;
    std::vector<ReadColumn> columns;
    ExportTable table;
    unsigned codePage = 1252;

    std::u16string Text(const std::uint8_t* bytes, std::size_t size) const {
        // The whole span is decoded at once first; the per-byte loop below runs only when that
        // fails.
        if (auto text = DecodeCodePage(bytes, size, codePage)) return *text;
        // A byte the code page leaves undefined spoils only itself: it
        // becomes the control character of its value, as Windows decodes it.
        std::u16string text;
        for (std::size_t i = 0; i < size; ++i) {
            auto one = DecodeCodePage(bytes + i, 1, codePage);
            text += one && one->size() == 1 ? *one : std::u16string(1, static_cast<char16_t>(bytes[i]));
        }
        return text;
    }

    Variant Value(const ReadColumn& c, const std::uint8_t* at) {
        // n is the field's width in the record; decoders read that span, or the fixed 4 or 8 bytes
        // whose width the constructor checked.
        const std::uint32_t n = c.field.length;
        switch (c.decode) {
            case Decode::Text: {
                // Only trailing spaces and NULs are dropped; leading spaces stay as data, unlike
                // Trimmed.
                std::size_t end = n;
                while (end > 0 && (at[end - 1] == ' ' || at[end - 1] == 0)) --end;
                return Variant::FromText(Text(at, end));
            }
            case Decode::Number: {
                const std::string text = NumberText(at, n);
                if (text.empty()) return Variant();
                // Same test as the constructor's Integer type (no decimals, width at most 9): nine
                // digits stay below 1,000,000,000, so stoi fits an int32; a point or exponent in
                // such a field still sends the value out as text.
                if (c.field.decimals == 0 && n <= 9 && text.find_first_of(".eE") == std::string::npos)
                    return Variant::FromInt32(std::stoi(text));
                return Variant::FromText(FromUtf8(text));
            }
            case Decode::Date: {
                // The eight bytes yyyymmdd become the text yyyy-mm-dd; blank or invalid dates are
                // null.
                if (!dbf::IsValidDateText(at)) return Variant();
                const std::string d(reinterpret_cast<const char*>(at), 8);
                return Variant::FromText(FromUtf8(d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2)));
            }
            case Decode::Logical:
                // strchr also matches the string's terminating NUL, so the at[0] test keeps a zero
                // byte from reading as true or false; any other byte, such as '?' or a blank,
                // gives null.
                if (std::strchr("TtYy", at[0]) && at[0]) return Variant::FromBool(true);
                if (std::strchr("FfNn", at[0]) && at[0]) return Variant::FromBool(false);
                return Variant();
            case Decode::Memo: {
                // Block 0 means the record has no memo; a missing memo file or a failed read also
                // gives null.
                const std::uint64_t block = dbf::ParseMemoBlock(at, n);
                if (!block || !memo) return Variant();
                auto value = memo->Read(block, c.field.type == 'M');
                if (!value) return Variant();
                // Only 'M' fields become text, and from an FPT file only when the block's type
                // marks it as text; every other memo value stays bytes.
                const bool text = c.field.type == 'M' && (memo->Style() != dbf::MemoStyle::kFpt || value->fptType == dbf::kFptText);
                if (text) return Variant::FromText(Text(value->data.data(), value->data.size()));
                return Variant::FromBytes(std::move(value->data));
            }
            // A little-endian 4-byte value, reinterpreted as signed.
            case Decode::Int32: return Variant::FromInt32(static_cast<std::int32_t>(dbf::Le32(at)));
            case Decode::Double: {
                double d;
                // memcpy avoids an unaligned read; the 8 bytes are taken in host byte order.
                std::memcpy(&d, at, 8);
                return Variant::FromDouble(d);
            }
            case Decode::Currency: {
                std::int64_t units;
                std::memcpy(&units, at, 8);
                return Variant::FromCurrency(units);
            }
            case Decode::DateTime: {
                // Day number, then milliseconds since midnight: e.g. ms 43,200,000 adds 0.5 day.
                // All eight bytes zero mean an empty value.
                const std::uint32_t day = dbf::Le32(at), ms = dbf::Le32(at + 4);
                if (day == 0 && ms == 0) return Variant();
                return Variant::FromDate(static_cast<double>(day) - kJulianDayOf1899_12_30 + ms / 86'400'000.0);
            }
            case Decode::Raw: return Variant::FromBytes(std::vector<std::uint8_t>(at, at + n));
        }
        return Variant();
    }
};

DbfTableReader::DbfTableReader(const std::filesystem::path& path) : m_impl(std::make_unique<Impl>()) {
    Impl& m = *m_impl;
    m.path = path;
    try {
        m.file.Open(FromUtf8(path.string()));
    } catch (const CFileException& e) {
        // The CFileException is rethrown as ExportError, so callers catch a single type.
        throw ExportError("cannot open " + path.string() + ": " + ToUtf8(e.GetErrorMessage()));
    }
    const std::uint64_t size = m.file.GetLength();
    // Reads at most the header, one more descriptor than the maximum, the backlink and one
    // terminator byte, and never more than the file holds; resizing to ReadAt's count keeps only
    // the bytes actually read.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(
        size, dbf::kHeaderSize + (dbf::kMaxDescriptors + 1) * dbf::kDescriptorSize + dbf::kBacklinkSize + 1)));
    head.resize(m.file.ReadAt(0, head.data(), head.size()));
    // Anything shorter than a header plus one descriptor holds no field.
    if (head.size() < dbf::kHeaderSize + dbf::kDescriptorSize) throw ExportError(path.string() + " is no DBF table");
    const dbf::Family announced = dbf::FamilyOf(dbf::FormatFromVersion(head[0]));
    // The version byte only steers which memo file FindMemoFile prefers; the extension of the file
    // actually found then sets fpt for parsing the layout and for the memo style.
    const bool preferFpt = announced == dbf::Family::kFoxPro || announced == dbf::Family::kVisualFoxPro;
    const std::filesystem::path memoPath = dbf::FindMemoFile(path, preferFpt);
    std::string extension = memoPath.extension().string();
    // Lower-cased so that ".FPT" and ".fpt" compare alike.
    for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool fpt = extension == ".fpt";
    std::vector<std::string> notes;
    m.layout = dbf::ParseLayout(head, dbf::SourceFormat::kAutoDetect, fpt, notes);
    m.family = dbf::FamilyOf(m.layout.format);
    m.codePage = CodePageOfDriver(m.layout.languageDriver);
    // No fields, or a zero record size, would leave nothing to read, and ReadRecords divides by
    // the record size.
    if (m.layout.fields.empty() || m.layout.headerRecordSize == 0) throw ExportError(path.string() + " is no DBF table");
    if (!memoPath.empty()) {
        try {
            auto memoFile = std::make_unique<CFileEx>();
            memoFile->Open(FromUtf8(memoPath.string()));
            // kFpt when the memo file is an .fpt; otherwise kDbt4 for versions 0x8B and 0xCB or
            // the kDBase4 family, and kDbt3 for the rest.
            const dbf::MemoStyle style = fpt ? dbf::MemoStyle::kFpt
                                         : (m.layout.version == 0x8B || m.layout.version == 0xCB ||
                                            m.family == dbf::Family::kDBase4)
                                             ? dbf::MemoStyle::kDbt4
                                             : dbf::MemoStyle::kDbt3;
            m.memo = std::make_unique<dbf::MemoReader>(std::move(memoFile), style);
        } catch (const CFileException&) {
            // Memo values then read as null.
        }
    }

    // The table takes the file name without its extension.
    m.table.name = FromUtf8(path.stem().string());
    for (const dbf::FieldDesc& f : m.layout.fields) {
        // Skipped before either list is filled, so columns and table.columns keep matching
        // indexes.
        if (m.family == dbf::Family::kVisualFoxPro && (f.flags & kHiddenField) && f.type == '0') continue;
        ReadColumn c{f, Decode::Raw};
        ExportColumn column;
        column.name = FromUtf8(f.name);
        column.sourceType = std::string(1, f.type);
        column.length = f.length;
        column.decimals = f.decimals;
        // Binary with Decode::Raw is the default for any type or width not matched below.
        column.type = ValueType::Binary;
        // A memo field is found by the descriptor's memo flag or by IsMemoField for the family;
        // only type 'M' is described as text.
        if (f.memo || dbf::IsMemoField(f.type, f.length, m.family)) {
            c.decode = Decode::Memo;
            column.type = f.type == 'M' ? ValueType::Text : ValueType::Binary;
        } else {
            switch (f.type) {
                case 'C':
                case 'V': c.decode = Decode::Text, column.type = ValueType::Text; break;
                case 'N':
                case 'F':
                    c.decode = Decode::Number;
                    // Width at most 9 with no decimals is Integer; wider or fractional numbers are
                    // Decimal and are read as exact text.
                    column.type = f.decimals == 0 && f.length <= 9 ? ValueType::Integer : ValueType::Decimal;
                    break;
                case 'D': c.decode = Decode::Date, column.type = ValueType::Date; break;
                case 'L': c.decode = Decode::Logical, column.type = ValueType::Boolean; break;
                // The binary types decode only at their expected width; any other width stays Raw.
                case 'I':
                    if (f.length == 4) c.decode = Decode::Int32, column.type = ValueType::Integer;
                    break;
                case 'B':
                case 'O':
                    // 'O', and a 'B' field of any width but 8, stay Raw.
                    if (f.length == 8 && f.type == 'B') c.decode = Decode::Double, column.type = ValueType::Real;
                    break;
                case 'Y':
                    // The currency column is described with length 19 instead of its 8 stored
                    // bytes.
                    if (f.length == 8) c.decode = Decode::Currency, column.type = ValueType::Decimal, column.length = 19;
                    break;
                case 'T':
                    if (f.length == 8) c.decode = Decode::DateTime, column.type = ValueType::DateTime;
                    break;
                default: break;
            }
        }
        m.columns.push_back(std::move(c));
        m.table.columns.push_back(std::move(column));
    }
}

DbfTableReader::~DbfTableReader() = default;

const ExportTable& DbfTableReader::Table() const { return m_impl->table; }
unsigned DbfTableReader::CodePage() const { return m_impl->codePage; }
std::uint32_t DbfTableReader::RecordCount() const { return m_impl->layout.headerCount; }

void DbfTableReader::ReadRecords(const std::function<void(const std::vector<Variant>&)>& row,
                                 const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    Impl& m = *m_impl;
    // Both sizes come from the header; a file shorter than the header claims is handled by the
    // short-read check below.
    const std::uint32_t recordSize = m.layout.headerRecordSize;
    const std::uint64_t count = m.layout.headerCount;
    // The buffer and values are reused for every block and record, so row must copy whatever it
    // keeps.
    std::vector<std::uint8_t> block(recordSize * kRecordsPerBlock);
    std::vector<Variant> values(m.columns.size());
    for (std::uint64_t first = 0; first < count; first += kRecordsPerBlock) {
        // E.g. 2,500 records are read as blocks of 1,024, 1,024 and 452.
        const std::uint64_t records = std::min<std::uint64_t>(kRecordsPerBlock, count - first);
        const std::size_t want = static_cast<std::size_t>(records * recordSize);
        const std::size_t got = m.file.ReadAt(m.layout.headerSize + first * recordSize, block.data(), want);
        // A partial record at the end of a short read is dropped.
        const std::uint64_t whole = got / recordSize;
        for (std::uint64_t r = 0; r < whole; ++r) {
            const std::uint8_t* record = block.data() + r * recordSize;
            // Deleted records are skipped here but still counted in the progress figure.
            if (record[0] == dbf::kDeletedFlag) continue;
            for (std::size_t c = 0; c < m.columns.size(); ++c) {
                const dbf::FieldDesc& f = m.columns[c].field;
                // A field reaching past the record size gives null instead of reading beyond the
                // record.
                values[c] = f.offset + f.length <= recordSize ? m.Value(m.columns[c], record + f.offset) : Variant();
            }
            row(values);
        }
        if (progress) progress(first + whole, count);
        if (whole < records) break;  // the file ends before the header's count
    }
}

}  // namespace jm
