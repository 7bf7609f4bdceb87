// Receiver of decoded records (the output table's recordset, or a test).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/Variant.h"

namespace jm {

class CRowSink {
public:
    virtual ~CRowSink() = default;
    virtual void BeginRecord() = 0;
    // i = position of the column in the table's column list.
    virtual void SetValue(std::size_t i, const Variant& value) = 0;
    virtual void StoreRecord() = 0;
    // Waits until every record handed over is stored; how many of them were
    // refused since the last flush. A sink that stores at once refuses
    // through StoreRecord's exceptions instead.
    virtual std::uint32_t Flush() { return 0; }
};

}  // namespace jm
