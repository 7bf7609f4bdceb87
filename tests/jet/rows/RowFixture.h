// Builders of Jet 3 / Jet 4 rows and a small reader double for the row tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Repairer.h"
#include "engine/core/Variant.h"
#include "engine/jet/MdbFile.h"
#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"

namespace jmrows {

using Bytes = std::vector<std::uint8_t>;

// A row as the writer lays it out. Variable values are stored in column
// order after the fixed area; present[i] is the null-mask bit of column i.
struct RowSpec {
    unsigned columns = 0;           // n, the row's own column count
    Bytes fixed;                    // the fixed data area
    std::vector<Bytes> variable;    // variable column k's bytes
    std::vector<bool> present;      // null mask, bit per column number
};

Bytes BuildJ3Row(const RowSpec& spec);
Bytes BuildJ4Row(const RowSpec& spec);

jm::CFieldDesc FixedColumn(std::uint16_t number, std::uint16_t type, std::uint16_t length, std::uint16_t offset);
jm::CFieldDesc VarColumn(std::uint16_t number, std::uint16_t type, std::uint16_t length, std::uint16_t varIndex);
jm::CTableDesc MakeTable(const std::vector<jm::CFieldDesc>& columns);

// Receives records; can be told to throw at one point.
class CaptureSink : public jm::CRowSink {
public:
    struct Record {
        std::map<std::size_t, jm::Variant> values;
    };
    std::vector<Record> stored;
    int begun = 0;
    std::size_t throwOnColumn = SIZE_MAX;
    bool throwOnBegin = false;
    bool throwOnStore = false;

    void BeginRecord() override;
    void SetValue(std::size_t i, const jm::Variant& value) override;
    void StoreRecord() override;

private:
    Record m_current;
};

// A repairer whose callback keeps the report cells (1569).
class CellRecorder {
public:
    CellRecorder();
    jm::CRepairer repairer;
    std::vector<std::u16string> cells;
};

// Reader double: texts and binary values as the concrete readers decode
// them, long-value rows served from a map keyed by row pointer.
class FakeReader : public jm::CMDBFile {
public:
    FakeReader(int jetVersion, jm::CRepairer* repairer);
    std::map<std::uint32_t, Bytes> lvalRows;  // (page << 8 | row) -> row bytes
    int rowReads = 0;

    bool IsDataPage(std::uint64_t, std::uint64_t&) override { return false; }
    int GetTableDefType(std::uint64_t) override { return 0; }
    bool ReadTableDef(std::uint64_t, jm::CTableDesc&) override { return false; }
    std::int32_t ReadRows(jm::CTableDesc&, jm::CDataPageArray*, jm::CRowSink*) override { return 0; }
    std::int32_t RecoverTable(jm::CTableDesc&, const std::u16string&, jm::CDataPageArray*, jm::CDaoDatabase*) override {
        return 0;
    }
    std::int32_t RecoverTableAt(std::uint64_t, const std::u16string&, jm::CDataPageArray*, jm::CDaoDatabase*) override {
        return 0;
    }
    bool PagesFitTableDef(std::uint64_t, jm::CDataPageArray*) override { return false; }
    bool BuildTableDefFromRows(jm::CDataPageArray*, jm::CTableDesc&) override { return false; }
    std::uint64_t PageOffset(std::uint32_t page) override { return std::uint64_t(page) * PageSize(); }
    std::u16string ReadName(jm::CMemStream&) override { return {}; }
    std::u16string DecodeText(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars) override;
    bool BinaryToVariant(const std::uint8_t* bytes, std::size_t size, std::size_t maxLength,
                         jm::Variant& out) override;
    bool TransferRow(const jm::CTableDesc& table, const Bytes& row, jm::CRowSink* sink) override;
    bool RowFitsTableDef(const jm::CTableDesc& table, const Bytes& row) override;
    bool CountVarColumns(const Bytes& row, unsigned& count) override;
    bool ReadRowOffset(std::uint64_t, unsigned, jm::CRowSlot&) override { return false; }
    bool ReadRowBytes(std::uint64_t pageOffset, unsigned i, Bytes& bytes, jm::CRowSlot* slot = nullptr) override;
    unsigned ReadRowCount(std::uint64_t) override { return 0; }
    std::size_t GatherTableDef(std::uint64_t, jm::CMemStream&) override { return 0; }
};

// 12-byte long-value reference followed by inline bytes.
Bytes LongValueRef(std::uint32_t lengthAndKind, std::uint32_t pointer, const Bytes& inlineBytes = {});

}  // namespace jmrows
