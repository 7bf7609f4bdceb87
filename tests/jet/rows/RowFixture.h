// Builders of Jet 3 / Jet 4 rows and a small reader double for the row tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Variant.h"
#include "engine/jet/MdbFile.h"
#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"
#include "engine/repair/Repairer.h"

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

Bytes BuildJ3Row(const RowSpec& shape);
Bytes BuildJ4Row(const RowSpec& shape);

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

// The real readers with long-value rows served from a map keyed by row
// pointer instead of a file; converts to the CMDBFile& the decoders take.
class FakeReader {
public:
    FakeReader(int jetVersion, jm::CRepairer* repairer);
    ~FakeReader();
    std::map<std::uint32_t, Bytes> lvalRows;  // (page << 8 | row) -> row bytes
    int rowReads = 0;

    operator jm::CMDBFile&() { return *m_reader; }

private:
    std::unique_ptr<jm::CMDBFile> m_reader;
};

// 12-byte long-value reference followed by inline bytes.
Bytes LongValueRef(std::uint32_t lengthAndKind, std::uint32_t pointer, const Bytes& inlineBytes = {});

}  // namespace jmrows
