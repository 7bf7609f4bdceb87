// One value in the form both export formats write: SQLite binds it, CSV
// prints it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Variant.h"

namespace jm {

struct ExportCell {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;                                  // UTF-8
    const std::vector<std::uint8_t>* blob = nullptr;  // points into the value converted
};

// The cell of a decoded value: booleans 1/0, whole numbers as integers,
// singles widened through their shortest text, currency as exact decimal
// text, dates as ISO 8601 text, text as UTF-8, bytes as they are. cell is
// reused between calls so that its text keeps its buffer.
void ToCell(const Variant& value, ExportCell& cell);

}  // namespace jm
