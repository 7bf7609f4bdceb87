#include "RowFixture.h"

#include <stdexcept>

#include "engine/core/Exceptions.h"
#include "engine/jet/RowDecoder.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"

namespace jmrows {

namespace {

void PutMask(Bytes& row, const RowSpec& shape) {
    Bytes mask((shape.columns + 7) / 8, 0);
    for (unsigned i = 0; i < shape.present.size() && i / 8 < mask.size(); ++i) {
        if (shape.present[i]) mask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    row.insert(row.end(), mask.begin(), mask.end());
}

void Put16(Bytes& row, unsigned value) {
    row.push_back(static_cast<std::uint8_t>(value & 0xFF));
    row.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

Bytes BuildJ3Row(const RowSpec& shape) {
    Bytes row{static_cast<std::uint8_t>(shape.columns)};
    row.insert(row.end(), shape.fixed.begin(), shape.fixed.end());
    std::vector<unsigned> offsets;  // variable columns 0..V-1, then end of data
    for (const auto& value : shape.variable) {
        offsets.push_back(static_cast<unsigned>(row.size()));
        row.insert(row.end(), value.begin(), value.end());
    }
    offsets.push_back(static_cast<unsigned>(row.size()));
    if (!shape.variable.empty()) {
        const unsigned v = static_cast<unsigned>(shape.variable.size());
        const unsigned mask = (shape.columns + 7) / 8;
        const unsigned jumps = offsets.back() / 256;
        // Access writes one jump entry per 256 bytes of the whole row; those
        // the variable data does not need hold 0xFF (seen in the corpus).
        unsigned entries = jumps;
        while ((offsets.back() + 1 + v + entries + 1 + mask - 1) / 256 > entries) ++entries;
        row.push_back(static_cast<std::uint8_t>(offsets.back() & 0xFF));  // end of data
        for (unsigned k = v; k-- > 0;) row.push_back(static_cast<std::uint8_t>(offsets[k] & 0xFF));
        // Jump m (1-based) names the first offset at or past 256 * m; the
        // first jump sits at the highest address.
        for (unsigned m = entries; m > jumps; --m) row.push_back(0xFF);
        for (unsigned m = jumps; m >= 1; --m) {
            unsigned k = 0;
            while (offsets[k] < 256 * m) ++k;
            row.push_back(static_cast<std::uint8_t>(k));
        }
        row.push_back(static_cast<std::uint8_t>(v));
    }
    PutMask(row, shape);
    return row;
}

Bytes BuildJ4Row(const RowSpec& shape) {
    Bytes row;
    Put16(row, shape.columns);
    row.insert(row.end(), shape.fixed.begin(), shape.fixed.end());
    std::vector<unsigned> offsets;
    for (const auto& value : shape.variable) {
        offsets.push_back(static_cast<unsigned>(row.size()));
        row.insert(row.end(), value.begin(), value.end());
    }
    if (!shape.variable.empty()) {
        Put16(row, static_cast<unsigned>(row.size()));  // end of data: the entry's own position
        for (unsigned k = static_cast<unsigned>(offsets.size()); k-- > 0;) Put16(row, offsets[k]);
        Put16(row, static_cast<unsigned>(shape.variable.size()));
    }
    PutMask(row, shape);
    return row;
}

jm::CFieldDesc FixedColumn(std::uint16_t number, std::uint16_t type, std::uint16_t length, std::uint16_t offset) {
    jm::CFieldDesc col;
    col.m_created = 1;
    col.m_type = type;
    col.m_columnNumber = number;
    col.m_length = length;
    col.m_fixed = 1;
    col.m_fixedOffset = offset;
    col.m_name = u"c" + std::u16string(1, static_cast<char16_t>(u'0' + number % 10));
    return col;
}

jm::CFieldDesc VarColumn(std::uint16_t number, std::uint16_t type, std::uint16_t length, std::uint16_t varIndex) {
    jm::CFieldDesc col = FixedColumn(number, type, length, 0);
    col.m_fixed = 0;
    col.m_varIndex = varIndex;
    return col;
}

jm::CTableDesc MakeTable(const std::vector<jm::CFieldDesc>& columns) {
    jm::CTableDesc table;
    for (const auto& c : columns) table.m_columns.push_back(std::make_unique<jm::CFieldDesc>(c));
    return table;
}

void CaptureSink::BeginRecord() {
    if (throwOnBegin) throw jm::CDaoException(u"cannot add");
    ++begun;
    m_current = Record{};
}

void CaptureSink::SetValue(std::size_t i, const jm::Variant& value) {
    if (i == throwOnColumn) throw jm::CDaoException(u"value refused");
    m_current.values[i] = value;
}

void CaptureSink::StoreRecord() {
    if (throwOnStore) throw jm::CDaoException(u"cannot store");
    stored.push_back(m_current);
}

namespace {
std::int32_t RecordCell(std::uint32_t code, const void* payload, std::uintptr_t user) {
    if (code == jm::kMsgReportCell)
        reinterpret_cast<CellRecorder*>(user)->cells.emplace_back(static_cast<const char16_t*>(payload));
    return 0;
}
}  // namespace

CellRecorder::CellRecorder() : repairer(&RecordCell, reinterpret_cast<std::uintptr_t>(this)) {}

namespace {

template <class Reader>
class MapRowsReader : public Reader {
public:
    MapRowsReader(jm::CRepairer* repairer, FakeReader& owner) : Reader(repairer, nullptr), m_owner(owner) {}
    bool ReadRowBytes(std::uint64_t pageOffset, unsigned i, Bytes& bytes, jm::CRowSlot* = nullptr) override {
        ++m_owner.rowReads;
        auto it = m_owner.lvalRows.find(static_cast<std::uint32_t>(pageOffset / this->PageSize() << 8 | i));
        if (it == m_owner.lvalRows.end()) return false;
        bytes = it->second;
        return true;
    }

private:
    FakeReader& m_owner;
};

}  // namespace

FakeReader::FakeReader(int jetVersion, jm::CRepairer* repairer) {
    if (jetVersion == 3) m_reader = std::make_unique<MapRowsReader<jm::CMDBJ3File>>(repairer, *this);
    else m_reader = std::make_unique<MapRowsReader<jm::CMDBJ4File>>(repairer, *this);
}

FakeReader::~FakeReader() = default;

Bytes LongValueRef(std::uint32_t lengthAndKind, std::uint32_t pointer, const Bytes& inlineBytes) {
    Bytes ref;
    for (std::uint32_t word : {lengthAndKind, pointer, 0u}) {
        for (int i = 0; i < 4; ++i) ref.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    ref.insert(ref.end(), inlineBytes.begin(), inlineBytes.end());
    return ref;
}

}  // namespace jmrows
