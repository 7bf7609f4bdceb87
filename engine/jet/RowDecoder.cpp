#include "engine/jet/RowDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "engine/core/Exceptions.h"
#include "engine/core/RunContext.h"
#include "engine/jet/JetRecords.h"
#include "engine/jet/LongValue.h"
#include "engine/jet/MdbFile.h"
#include "engine/jet/RowSink.h"

namespace jm {

namespace {

enum JetType : std::uint16_t {
    kBoolean = 1,
    kByte = 2,
    kInteger = 3,
    kLong = 4,
    kCurrency = 5,
    kSingle = 6,
    kDouble = 7,
    kDateTime = 8,
    kBinary = 9,
    kText = 10,
    kOle = 11,
    kMemo = 12,
    kGuid = 15,
    kDecimal = 16,
    kComplex = 18,
    kBigInt = 19,
    kExtendedDateTime = 20,
};

// A calculated column's value: 16 bytes, the length of the result, the
// result as a plain column of its type stores it, then 3 more bytes.
constexpr std::size_t kCalculatedLengthAt = 16;
constexpr std::size_t kCalculatedDataAt = 20;

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// What every decoder needs to know about one row before looking at columns.
struct RowLayout {
    const std::uint8_t* row = nullptr;
    std::size_t length = 0;    // L
    unsigned columns = 0;      // n, the row's own column count
    std::size_t maskSize = 0;  // c
    std::size_t dataStart = 0;  // 1 (Jet 3) or 2 (Jet 4)
    std::size_t dataSize = 0;   // bytes of the data area from dataStart
    unsigned varCount = 0;      // V or d; 0 when the variable area is unusable
    J3VarArea j3;               // Jet 3 only, valid when varCount > 0

    std::size_t MaskPos() const { return length - maskSize; }
};

bool HasVarColumnBelow(const CTableDesc& table, unsigned columns) {
    return std::any_of(table.m_columns.begin(), table.m_columns.end(), [&](const auto& col) {
        return col && !col->m_fixed && col->m_columnNumber < columns;
    });
}

// Count and mask; false when the row is too short for them.
bool LayoutHead(const std::vector<std::uint8_t>& row, bool jet4, RowLayout& lay) {
    lay.row = row.data();
    lay.length = row.size();
    lay.dataStart = jet4 ? 2 : 1;
    if (lay.length < lay.dataStart) return false;
    lay.columns = jet4 ? U16(lay.row) : lay.row[0];
    lay.maskSize = (lay.columns + 7) / 8;
    if (lay.length - lay.dataStart < lay.maskSize) return false;
    lay.dataSize = lay.length - lay.dataStart - lay.maskSize;
    return true;
}

// A Jet 4 row's count of variable-column entries. A count the row cannot
// hold (above its column count, or more entries than its bytes) is a damaged
// count; the count the definition expects (its variable columns below the
// row's column count: the entries a whole row written under it carries) is
// taken instead when the entry after that many, the end-of-data entry,
// holds its own position as it must.
std::optional<unsigned> Jet4VarCount(const RowLayout& lay, const CTableDesc& table) {
    if (lay.dataSize < 2) return std::nullopt;
    const std::size_t maskPos = lay.MaskPos();
    auto holds = [&](unsigned d) { return lay.dataSize - 2 >= 2 * static_cast<std::size_t>(d) + 2; };
    const unsigned stored = U16(lay.row + maskPos - 2);
    if (stored <= lay.columns && holds(stored)) return stored;
    // Only a damaged count pays for counting the definition's columns.
    const auto expected = static_cast<unsigned>(std::count_if(
        table.m_columns.begin(), table.m_columns.end(),
        [&](const auto& col) { return col && !col->m_fixed && col->m_columnNumber < lay.columns; }));
    if (expected < 1 || expected > lay.columns || !holds(expected)) return std::nullopt;
    const std::size_t eodPos = maskPos - 4 - 2 * static_cast<std::size_t>(expected);
    const unsigned first = U16(lay.row + maskPos - 4);
    if (U16(lay.row + eodPos) != eodPos || first < lay.dataStart || first > eodPos) return std::nullopt;
    return expected;
}

// Variable area as the row decoder reads it: a part that does not add up
// leaves every variable column absent.
void LayoutVarArea(const CTableDesc& table, bool jet4, RowLayout& lay) {
    lay.varCount = 0;
    if (!HasVarColumnBelow(table, lay.columns)) return;
    if (!jet4) {
        if (ParseJ3VarArea(lay.row + 1, lay.dataSize, lay.j3)) {
            lay.varCount = lay.j3.count;
            lay.dataSize -= lay.j3.count + lay.j3.jumpSize + 2;
        }
        return;
    }
    if (lay.dataSize < 2) return;
    const std::optional<unsigned> d = Jet4VarCount(lay, table);
    lay.dataSize -= 2;
    if (d) {
        lay.varCount = *d;
        lay.dataSize -= 2 * static_cast<std::size_t>(*d) + 2;
    }
}

bool MaskBit(const RowLayout& lay, unsigned columnNumber, bool& inMask) {
    std::size_t byte = columnNumber / 8;
    inMask = byte < lay.maskSize;
    if (!inMask) return false;
    return (lay.row[lay.MaskPos() + byte] >> (columnNumber % 8)) & 1;
}

bool IsPresent(const RowLayout& lay, unsigned columnNumber) {
    bool inMask = false;
    return columnNumber < lay.columns && MaskBit(lay, columnNumber, inMask);
}

// Bytes inside the row, not copied.
struct ByteRange {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool empty() const { return size == 0; }
};

// What ExtractBytes copies.
ByteRange ExtractRange(std::size_t length, std::size_t start, const std::uint8_t* base, std::size_t dataAreaSize) {
    if (base == nullptr || length == 0 || start >= dataAreaSize) return {};
    return {base + start, std::min(length, dataAreaSize - start)};
}

// Bytes a fixed column takes in the row: Jet 4 text lengths count
// characters of two bytes each.
std::size_t FixedColumnBytes(const CFieldDesc& col, bool jet4) {
    return jet4 && col.m_type == kText ? 2 * std::size_t{col.m_length} : col.m_length;
}

// The bytes of a non-boolean column that the row holds; empty when absent.
ByteRange ColumnBytes(const RowLayout& lay, const CFieldDesc& col, bool jet4) {
    const std::uint8_t* base = lay.row + lay.dataStart;
    if (col.m_fixed) return ExtractRange(FixedColumnBytes(col, jet4), col.m_fixedOffset, base, lay.dataSize);
    unsigned k = col.m_varIndex;
    if (k >= lay.varCount) return {};
    std::size_t start = 0, end = 0;
    if (jet4) {
        std::size_t entry = lay.MaskPos() - 4 - 2 * static_cast<std::size_t>(k);
        start = U16(lay.row + entry);
        end = U16(lay.row + entry - 2);
    } else {
        // The offset bytes lie in the part of the row the parse looked at.
        std::size_t size = lay.length - 1 - lay.maskSize;
        start = J3VarOffset(lay.row + 1, size, lay.j3, k);
        end = J3VarOffset(lay.row + 1, size, lay.j3, k + 1);
    }
    if (start < lay.dataStart || end < lay.dataStart || end < start) return {};
    return ExtractRange(end - start, start - lay.dataStart, base, lay.dataSize);
}

// Decoded values up to this size keep their storage for the next row;
// larger ones give it back, so that one huge value does not stay in memory.
constexpr std::size_t kKeptLongValueBytes = 65536;

std::size_t HeldBytes(const Variant& value) {
    if (value.kind() == Variant::Kind::Text) return 2 * value.AsText().size();
    if (value.kind() == Variant::Kind::Bytes) return value.AsBytes().size();
    return 0;
}

// The value's report cell; a text goes out as it stands, without a copy,
// and nothing is formatted when no one listens.
void ReportCell(CMDBFile& reader, const Variant& value, const CFieldDesc* column) {
    const CRunContext* run = reader.m_pRun;
    if (!run || !run->m_pfnCallback) return;
    if (!column) {
        run->SendReportCell(std::u16string());
    } else if (value.kind() == Variant::Kind::Text && column->m_type != kOle) {
        run->SendReportCell(value.AsText());
    } else {
        run->SendReportCell(ValueToText(value, *column));
    }
}

bool RowFitsImpl(const CTableDesc& table, const std::vector<std::uint8_t>& row, bool jet4) {
    if (row.empty()) return true;
    RowLayout lay;
    if (!LayoutHead(row, jet4, lay)) return false;
    unsigned varCount = 0;
    std::size_t fixedArea = lay.dataSize;
    if (HasVarColumnBelow(table, lay.columns)) {
        if (!jet4) {
            J3VarArea area;
            if (!ParseJ3VarArea(lay.row + 1, lay.dataSize, area) || area.count > lay.columns) return false;
            unsigned first = J3VarOffset(lay.row + 1, lay.dataSize, area, 0);
            if (first < 1) return false;
            varCount = area.count;
            fixedArea = first - 1;
        } else {
            if (lay.dataSize < 2) return false;
            const std::size_t maskPos = lay.MaskPos();
            const std::optional<unsigned> count = Jet4VarCount(lay, table);
            if (!count || *count < 1) return false;
            const unsigned d = *count;
            const std::size_t eodPos = maskPos - 4 - 2 * static_cast<std::size_t>(d);
            if (U16(lay.row + eodPos) != eodPos) return false;
            unsigned first = U16(lay.row + maskPos - 4);
            if (first < 2) return false;
            varCount = d;
            fixedArea = first - 2;
        }
    }
    for (const auto& col : table.m_columns) {
        if (!col || (col->m_type == kBoolean && !col->m_calculated) || !IsPresent(lay, col->m_columnNumber)) continue;
        if (col->m_fixed) {
            std::size_t begin = col->m_fixedOffset, size = FixedColumnBytes(*col, jet4);
            if (begin >= fixedArea || begin + size > fixedArea) return false;
        } else if (col->m_varIndex >= varCount) {
            return false;
        }
    }
    return true;
}

bool TransferRowImpl(CMDBFile& reader, const CTableDesc& table, const std::vector<std::uint8_t>& row,
                     CRowSink* sink, bool jet4) {
    RowLayout lay;
    if (row.empty() || !LayoutHead(row, jet4, lay)) return false;
    LayoutVarArea(table, jet4, lay);
    // One decoded value per column, kept from row to row (and table to
    // table) by the decoding thread, so that texts and binary values reuse
    // their storage instead of taking new memory for every row.
    thread_local std::vector<Variant> decoded;
    thread_local std::vector<const Variant*> values;
    if (decoded.size() < table.m_columns.size()) decoded.resize(table.m_columns.size());
    static const Variant kNull;
    values.assign(table.m_columns.size(), &kNull);
    // brokenPromise: a value the null mask promises whose bytes the row lacks.
    bool anyValue = false, brokenPromise = false;
    for (std::size_t i = 0; i < table.m_columns.size(); ++i) {
        const CFieldDesc* col = table.m_columns[i].get();
        try {
            if (!col || col->m_columnNumber >= lay.columns || !col->m_created) continue;
            Variant& slot = decoded[i];
            if (col->m_type == kBoolean && !col->m_calculated) {
                bool inMask = false;
                const bool set = MaskBit(lay, col->m_columnNumber, inMask);
                slot = Variant::FromBool(set);
                values[i] = &slot;
                anyValue = anyValue || set;
            } else if (col->m_fromRows || IsPresent(lay, col->m_columnNumber)) {
                const ByteRange bytes = ColumnBytes(lay, *col, jet4);
                if (!bytes.empty() && ColumnToVariant(reader, *col, bytes.data, bytes.size, slot)) {
                    values[i] = &slot;
                    anyValue = true;
                } else if (bytes.empty() && !col->m_fromRows && (col->m_fixed || col->m_varIndex >= lay.varCount)) {
                    brokenPromise = true;
                }
            }
        } catch (const CException&) {
            // the column stays empty; the row goes on
        } catch (const std::exception&) {
        }
    }
    // A layout the definition cannot hold, with values the null mask
    // promises that the row does not hold or with not one value: the bytes
    // are what a damaged row offset or null mask leaves (often a slice of
    // the neighbouring rows), not a row of the table.
    if ((brokenPromise || !anyValue) && !RowFitsImpl(table, row, jet4)) return false;
    try {
        if (sink) sink->BeginRecord();
        for (std::size_t i = 0; i < table.m_columns.size(); ++i) {
            const Variant* value = values[i];
            try {
                if (sink) sink->SetValue(i, *value);
            } catch (const CException&) {
                // the column keeps what it had; the row goes on
            } catch (const std::exception&) {
            }
            ReportCell(reader, *value, table.m_columns[i].get());
            if (value != &kNull && HeldBytes(*value) > kKeptLongValueBytes) decoded[i] = Variant();
        }
        if (sink) sink->StoreRecord();
        return true;
    } catch (const CException&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

void PutGuid(const std::uint8_t* bytes, Variant& out) { out = Variant::FromText(GuidToText(bytes)); }

}  // namespace

Decimal DecodeDecimal(const std::uint8_t* bytes, unsigned scale) {
    // A sign byte, then the 128-bit digits as four little-endian 32-bit
    // words, the most significant word first.
    Decimal value;
    value.negative = (bytes[0] & 0x80) != 0;
    value.scale = static_cast<std::uint8_t>(std::min(scale, 38u));
    for (int word = 0; word < 4; ++word) {
        const std::uint8_t* w = bytes + 1 + 4 * word;
        const std::uint32_t part = static_cast<std::uint32_t>(w[0]) | (static_cast<std::uint32_t>(w[1]) << 8) |
                                   (static_cast<std::uint32_t>(w[2]) << 16) | (static_cast<std::uint32_t>(w[3]) << 24);
        value.digits = (value.digits << 32) | part;
    }
    return value;
}

std::vector<std::uint8_t> UnwrapCalculatedValue(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size < kCalculatedDataAt) return {};
    const std::uint32_t length = static_cast<std::uint32_t>(bytes[kCalculatedLengthAt]) |
                                 (static_cast<std::uint32_t>(bytes[kCalculatedLengthAt + 1]) << 8) |
                                 (static_cast<std::uint32_t>(bytes[kCalculatedLengthAt + 2]) << 16) |
                                 (static_cast<std::uint32_t>(bytes[kCalculatedLengthAt + 3]) << 24);
    const std::size_t available = size - kCalculatedDataAt;
    const std::size_t take = std::min<std::size_t>(length, available);
    return std::vector<std::uint8_t>(bytes + kCalculatedDataAt, bytes + kCalculatedDataAt + take);
}

std::optional<Decimal> DecodeCalculatedDecimal(const std::uint8_t* data, std::size_t size) {
    // u16 length of what follows it, scale, sign, then the digits: their
    // big-endian bytes with leading zero bytes cut to a multiple of four,
    // stored as one little-endian 32-bit group when the count is not a
    // multiple of eight, then little-endian 64-bit groups, most significant
    // group first.
    if (size < 4) return std::nullopt;
    const std::size_t declared = static_cast<std::size_t>(data[0] | (data[1] << 8));
    std::size_t digitBytes = (declared > 2 ? declared : size - 2) - 2;
    digitBytes = std::min<std::size_t>(digitBytes / 4 * 4, 16);
    if (4 + digitBytes > size) return std::nullopt;
    Decimal value;
    value.scale = std::min<std::uint8_t>(data[2], 38);
    value.negative = data[3] != 0;
    const std::uint8_t* p = data + 4;
    std::size_t at = 0;
    auto group = [&](std::size_t width) {
        unsigned __int128 part = 0;
        for (std::size_t i = width; i-- > 0;) part = (part << 8) | p[at + i];
        value.digits = (value.digits << (8 * width)) | part;
        at += width;
    };
    if (digitBytes % 8 != 0) group(4);
    while (at < digitBytes) group(8);
    return value;
}

std::optional<std::u16string> ExtendedDateTimeToText(const std::uint8_t* bytes, std::size_t size) {
    // ASCII "<19 digits of days since 0001-01-01>:<12 digits of seconds of
    // the day><7 digits of 100 ns>:7".
    constexpr std::size_t kDays = 19, kSeconds = 12, kFraction = 7;
    if (!bytes || size < kDays + 1 + kSeconds + kFraction || bytes[kDays] != ':') return std::nullopt;
    auto number = [&](std::size_t from, std::size_t count) -> std::optional<unsigned long long> {
        unsigned long long n = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
            n = n * 10 + (bytes[i] - '0');
        }
        return n;
    };
    const auto days = number(0, kDays);
    const auto seconds = number(kDays + 1, kSeconds);
    const auto fraction = number(kDays + 1 + kSeconds, kFraction);
    if (!days || !seconds || !fraction || *days > 3652058 || *seconds >= 86400) return std::nullopt;
    long long year;
    unsigned month, day;
    // 719162 days lie between 0001-01-01 and 1970-01-01.
    CivilFromDays(static_cast<long long>(*days) - 719162, year, month, day);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02llu:%02llu:%02llu.%07llu", year, month, day, *seconds / 3600,
                  *seconds / 60 % 60, *seconds % 60, *fraction);
    std::u16string out;
    for (const char* c = text; *c; ++c) out.push_back(static_cast<char16_t>(*c));
    return out;
}

namespace {

}  // namespace

std::vector<std::uint8_t> ExtractBytes(std::size_t length, std::size_t start, const std::uint8_t* base,
                                       std::size_t dataAreaSize) {
    const ByteRange range = ExtractRange(length, start, base, dataAreaSize);
    return std::vector<std::uint8_t>(range.data, range.data + range.size);
}

bool ParseJ3VarArea(const std::uint8_t* data, std::size_t size, J3VarArea& out) {
    if (data == nullptr || size == 0) return false;
    const unsigned v = data[size - 1];
    if (v == 0 || static_cast<std::size_t>(v) + 2 > size) return false;
    // Growing the jump table by one adds an entry at its lowest address; the
    // high part of the end-of-data offset is 256 x (entries from the first one
    // that is <= V up to the top), which only changes when the new entry is.
    unsigned highEntries = 0;
    for (std::size_t j = 0; static_cast<std::size_t>(v) + j + 2 <= size; ++j) {
        if (j > 0 && data[size - 1 - j] <= v) highEntries = static_cast<unsigned>(j);
        std::size_t eod = data[size - 2 - v - j] + 256 * static_cast<std::size_t>(highEntries);
        if (eod + v + j + 2 == size + 1) {
            out.count = v;
            out.jumpSize = static_cast<unsigned>(j);
            out.endOfData = static_cast<unsigned>(eod);
            return true;
        }
    }
    return false;
}

unsigned J3VarOffset(const std::uint8_t* data, std::size_t size, const J3VarArea& area, unsigned k) {
    const std::size_t j = area.jumpSize;
    if (data == nullptr || size < 2 + j + k) return 0;
    unsigned offset = data[size - 2 - j - k];
    const std::uint8_t* jump = data + size - 1 - j;  // lowest address first
    for (std::size_t i = 0; i < j; ++i) {
        if (jump[i] <= k) return offset + 256 * static_cast<unsigned>(j - i);
    }
    return offset;
}

bool TransferRowJ3(CMDBFile& reader, const CTableDesc& table, const std::vector<std::uint8_t>& row,
                   CRowSink* sink) {
    return TransferRowImpl(reader, table, row, sink, false);
}

bool TransferRowJ4(CMDBFile& reader, const CTableDesc& table, const std::vector<std::uint8_t>& row,
                   CRowSink* sink) {
    return TransferRowImpl(reader, table, row, sink, true);
}

bool RowFitsTableDefJ3(const CTableDesc& table, const std::vector<std::uint8_t>& row) {
    return RowFitsImpl(table, row, false);
}

bool RowFitsTableDefJ4(const CTableDesc& table, const std::vector<std::uint8_t>& row) {
    return RowFitsImpl(table, row, true);
}

bool CountVarColumnsJ3(const std::vector<std::uint8_t>& row, unsigned& count) {
    RowLayout lay;
    if (row.empty() || !LayoutHead(row, false, lay)) return false;
    J3VarArea area;
    count = lay.dataSize > 0 && ParseJ3VarArea(lay.row + 1, lay.dataSize, area) ? area.count : 0;
    return true;
}

bool CountVarColumnsJ4(const std::vector<std::uint8_t>& row, unsigned& count) {
    RowLayout lay;
    if (!LayoutHead(row, true, lay)) return false;
    const std::size_t maskPos = lay.MaskPos();
    count = 0;
    if (maskPos < 4) return true;  // no word above position 2 to look at
    const std::size_t e = maskPos - 2;
    for (std::size_t p = e;; p -= 2) {
        if (U16(lay.row + p) == p) {
            count = U16(lay.row + e);
            return p + 2 + 2 * static_cast<std::size_t>(count) + 2 == maskPos;
        }
        if (p < 4) break;
    }
    return true;
}

bool BinaryToVariant(const std::uint8_t* bytes, std::size_t size, std::size_t maxLength, Variant& out) {
    if (maxLength != 0 && maxLength < size) size = maxLength;
    std::vector<std::uint8_t>& stored = out.BytesStorage();
    if (bytes) stored.assign(bytes, bytes + size);
    else stored.clear();
    return true;
}

bool ColumnToVariant(CMDBFile& reader, const CFieldDesc& column, const std::uint8_t* bytes, std::size_t size,
                     Variant& out) {
    if (column.m_calculated) {
        CFieldDesc plain = column;
        plain.m_calculated = 0;
        if (column.m_type == kMemo || column.m_type == kOle) {
            std::vector<std::uint8_t> value;
            ReadLongValue(reader, bytes, size, value);
            const auto result = UnwrapCalculatedValue(value.data(), value.size());
            out = column.m_type == kMemo ? Variant::FromText(reader.DecodeText(result.data(), result.size(), 0))
                                         : Variant::FromBytes(result);
            return true;
        }
        const auto result = UnwrapCalculatedValue(bytes, size);
        if (result.empty()) {
            // A whole wrap holding no result: what Access stores when the
            // expression gave Null. Kept apart from a null column.
            if (size < kCalculatedDataAt) return false;
            out = Variant::Empty();
            return true;
        }
        // Access stores the result in the type the expression gave, which
        // need not be the column's: a comparison as a one-byte Yes/No, a
        // quotient of decimals as a decimal, of currencies as a currency.
        // The table's properties name that type; without them the stored
        // shape tells them apart.
        switch (column.m_resultType) {
        case 0: break;
        case kBoolean: out = Variant::FromBool(result[0] != 0); return true;
        case kDecimal: {
            const auto value = DecodeCalculatedDecimal(result.data(), result.size());
            if (!value) return false;
            out = Variant::FromDecimal(*value);
            return true;
        }
        case kByte: case kInteger: case kLong: case kCurrency: case kSingle: case kDouble: case kDateTime:
        case kGuid: case kBigInt: case kText: {
            plain.m_type = column.m_resultType;
            if (plain.m_type == kText) plain.m_length = static_cast<std::uint16_t>(std::min<std::size_t>(result.size(), 510));
            return ColumnToVariant(reader, plain, result.data(), result.size(), out);
        }
        default: break;
        }
        const std::size_t declared = result.size() >= 2 ? static_cast<std::size_t>(result[0] | (result[1] << 8)) : 0;
        const bool decimalShape =
            result.size() >= 8 && result.size() % 4 == 0 && (declared == result.size() - 2 || declared == 0);
        if (column.m_type == kBoolean || (result.size() == 1 && column.m_type != kByte && column.m_type != kText)) {
            out = Variant::FromBool(result[0] != 0);
            return true;
        }
        if (decimalShape && column.m_type != kText && column.m_type != kMemo && column.m_type != kBinary) {
            const auto value = DecodeCalculatedDecimal(result.data(), result.size());
            if (!value) return false;
            out = Variant::FromDecimal(*value);
            return true;
        }
        if (result.size() == 8 && (column.m_type == kDouble || column.m_type == kDecimal)) {
            std::uint64_t bits = 0;
            for (int i = 7; i >= 0; --i) bits = (bits << 8) | result[i];
            const unsigned exponent = static_cast<unsigned>(bits >> 52) & 0x7FF;
            // Not a double Access computes (subnormal or NaN): a currency.
            if (bits != 0 && (exponent == 0 || exponent == 0x7FF)) {
                out = Variant::FromCurrency(static_cast<std::int64_t>(bits));
                return true;
            }
            double value;
            std::memcpy(&value, &bits, 8);
            out = Variant::FromDouble(value);
            return true;
        }
        if (result.size() == 4 && column.m_type == kDecimal) {
            // A floating-point quotient stored as a Single.
            plain.m_type = kSingle;
            return ColumnToVariant(reader, plain, result.data(), result.size(), out);
        }
        if (column.m_type == kDecimal) return false;
        return ColumnToVariant(reader, plain, result.data(), result.size(), out);
    }
    // Short values read as if padded with zeros.
    std::uint8_t b[16] = {};
    if (bytes) std::memcpy(b, bytes, std::min<std::size_t>(size, sizeof b));
    switch (column.m_type) {
    case kByte: out = Variant::FromByte(b[0]); return true;
    case kInteger: out = Variant::FromInt16(static_cast<std::int16_t>(U16(b))); return true;
    case kLong: {
        std::int32_t v;
        std::uint32_t u = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        std::memcpy(&v, &u, 4);
        out = Variant::FromInt32(v);
        return true;
    }
    case kCurrency: {
        std::int64_t v;
        std::memcpy(&v, b, 8);
        out = Variant::FromCurrency(v);
        return true;
    }
    case kSingle: {
        float v;
        std::memcpy(&v, b, 4);
        out = Variant::FromSingle(v);
        return true;
    }
    case kDouble:
    case kDateTime: {
        double v;
        std::memcpy(&v, b, 8);
        out = column.m_type == kDouble ? Variant::FromDouble(v) : Variant::FromDate(v);
        return true;
    }
    case kBinary: return reader.BinaryToVariant(bytes, size, column.m_length, out);
    case kText: reader.DecodeTextInto(bytes, size, column.m_length, out.TextStorage()); return true;
    case kOle: ReadLongValue(reader, bytes, size, out.BytesStorage()); return true;
    case kMemo: {
        // The memo's bytes, kept for the next memo this thread decodes.
        thread_local std::vector<std::uint8_t> value;
        ReadLongValue(reader, bytes, size, value);
        reader.DecodeTextInto(value.data(), value.size(), 0, out.TextStorage());
        if (value.capacity() > kKeptLongValueBytes) std::vector<std::uint8_t>().swap(value);
        return true;
    }
    case kGuid: PutGuid(b, out); return true;
    case kDecimal: {
        if (size < 17) return false;
        out = Variant::FromDecimal(DecodeDecimal(bytes, column.m_scale));
        return true;
    }
    case kComplex: {
        // The key of the row's values in the column's flat table.
        std::uint32_t u = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        out = Variant::FromInt32(static_cast<std::int32_t>(u));
        return true;
    }
    case kOpaqueVariableType:
    case kOpaqueFixedType: return jm::BinaryToVariant(bytes, size, 0, out);
    case kExtendedDateTime: {
        const auto text = ExtendedDateTimeToText(bytes, size);
        if (!text) return false;
        out = Variant::FromText(*text);
        return true;
    }
    case kBigInt: {
        std::uint64_t u = 0;
        for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
        out = Variant::FromInt64(static_cast<std::int64_t>(u));
        return true;
    }
    default:
        if (column.m_type >= 16 && column.m_type <= 23) {
            out = Variant::Empty();
            return true;
        }
        return false;
    }
}

std::u16string ValueToText(const Variant& value, const CFieldDesc& column) {
    if (value.IsNull()) return {};
    if (column.m_type == kOle) return u"OLE Data";
    if (value.kind() == Variant::Kind::Text) return value.AsText();
    try {
        return VariantToText(value);
    } catch (const std::exception&) {
        return {};
    } catch (const CException&) {
        return {};
    }
}

}  // namespace jm
