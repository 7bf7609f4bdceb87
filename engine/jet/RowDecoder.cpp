#include "engine/jet/RowDecoder.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/core/Exceptions.h"
#include "engine/core/Repairer.h"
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
};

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
    unsigned d = U16(lay.row + lay.MaskPos() - 2);
    lay.dataSize -= 2;
    if (lay.dataSize >= 2 * static_cast<std::size_t>(d) + 2) {
        lay.varCount = d;
        lay.dataSize -= 2 * static_cast<std::size_t>(d) + 2;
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

// The bytes of a non-boolean column that the row holds; empty when absent.
ByteRange ColumnBytes(const RowLayout& lay, const CFieldDesc& col, bool jet4) {
    const std::uint8_t* base = lay.row + lay.dataStart;
    if (col.m_fixed) return ExtractRange(col.m_length, col.m_fixedOffset, base, lay.dataSize);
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
    const CRepairer* repairer = reader.m_pRepairer;
    if (!repairer || !repairer->m_pfnCallback) return;
    if (!column) {
        repairer->SendReportCell(std::u16string());
    } else if (value.kind() == Variant::Kind::Text && column->m_type != kOle) {
        repairer->SendReportCell(value.AsText());
    } else {
        repairer->SendReportCell(ValueToText(value, *column));
    }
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
    if (decoded.size() < table.m_columns.size()) decoded.resize(table.m_columns.size());
    static const Variant kNull;
    try {
        if (sink) sink->BeginRecord();
        for (std::size_t i = 0; i < table.m_columns.size(); ++i) {
            const CFieldDesc* col = table.m_columns[i].get();
            const Variant* value = &kNull;
            try {
                if (col && col->m_columnNumber < lay.columns && col->m_created) {
                    Variant& slot = decoded[i];
                    if (col->m_type == kBoolean) {
                        bool inMask = false;
                        slot = Variant::FromBool(MaskBit(lay, col->m_columnNumber, inMask));
                        value = &slot;
                    } else if (col->m_fromRows || IsPresent(lay, col->m_columnNumber)) {
                        const ByteRange bytes = ColumnBytes(lay, *col, jet4);
                        if (!bytes.empty() && ColumnToVariant(reader, *col, bytes.data, bytes.size, slot))
                            value = &slot;
                    }
                }
                if (sink) sink->SetValue(i, *value);
            } catch (const CException&) {
                // the column keeps what it had; the row goes on
            } catch (const std::exception&) {
            }
            ReportCell(reader, *value, col);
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
            unsigned d = U16(lay.row + maskPos - 2);
            if (d < 1 || d > lay.columns) return false;
            if (lay.dataSize - 2 < 2 * static_cast<std::size_t>(d) + 2) return false;
            const std::size_t eodPos = maskPos - 4 - 2 * static_cast<std::size_t>(d);
            if (U16(lay.row + eodPos) != eodPos) return false;
            unsigned first = U16(lay.row + maskPos - 4);
            if (first < 2) return false;
            varCount = d;
            fixedArea = first - 2;
        }
    }
    for (const auto& col : table.m_columns) {
        if (!col || col->m_type == kBoolean || !IsPresent(lay, col->m_columnNumber)) continue;
        if (col->m_fixed) {
            std::size_t begin = col->m_fixedOffset, size = col->m_length;
            if (begin >= fixedArea || begin + size > fixedArea) return false;
        } else if (col->m_varIndex >= varCount) {
            return false;
        }
    }
    return true;
}

void PutGuid(const std::uint8_t* bytes, Variant& out) { out = Variant::FromText(GuidToText(bytes)); }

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
