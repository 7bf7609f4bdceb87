/*
 * Converts one Variant into the ExportCell form that writers consume: null, 64-bit integer, real,
 * UTF-8 text or a pointer to bytes. Booleans and the integer kinds become integers, while
 * currency, decimals and dates become text. A date with no calendar text falls back to its day
 * number as a real.
 */
#include "engine/export/ExportCell.h"

#include "engine/core/UString.h"
#include "engine/export/ValueText.h"

namespace jm {

namespace {
// Currency units carry four implied decimal places: 12345 units with scale 4 stand for 1.2345.
constexpr int kCurrencyScale = 4;
}

void ToCell(const Variant& value, ExportCell& cell) {
    using K = Variant::Kind;
    // Cleared on every call because the cell is reused; only Bytes sets it again, pointing into
    // value, so the cell is valid only while value lives.
    cell.blob = nullptr;
    switch (value.kind()) {
        case K::Null:
        case K::Empty: cell.kind = ExportCell::Kind::Null; return;
        // true and false go out as 1 and 0.
        case K::Bool: cell.kind = ExportCell::Kind::Integer, cell.integer = value.AsBool() ? 1 : 0; return;
        case K::Byte: cell.kind = ExportCell::Kind::Integer, cell.integer = value.AsByte(); return;
        case K::Int16: cell.kind = ExportCell::Kind::Integer, cell.integer = value.AsInt16(); return;
        case K::Int32: cell.kind = ExportCell::Kind::Integer, cell.integer = value.AsInt32(); return;
        case K::Currency:
            cell.kind = ExportCell::Kind::Text;
            cell.text = ScaledDecimal(value.AsCurrencyUnits(), kCurrencyScale);
            return;
        case K::Single: cell.kind = ExportCell::Kind::Real, cell.real = WidenedSingle(value.AsSingle()); return;
        case K::Double: cell.kind = ExportCell::Kind::Real, cell.real = value.AsDouble(); return;
        case K::Date:
            cell.kind = ExportCell::Kind::Text;
            cell.text = IsoDateTime(value.AsDateDays());
            // A day number no calendar holds keeps its number rather than vanish.
            if (cell.text.empty()) cell.kind = ExportCell::Kind::Real, cell.real = value.AsDateDays();
            return;
        case K::Text: cell.kind = ExportCell::Kind::Text, cell.text = ToUtf8(value.AsText()); return;
        case K::Bytes: cell.kind = ExportCell::Kind::Blob, cell.blob = &value.AsBytes(); return;
        case K::Int64: cell.kind = ExportCell::Kind::Integer, cell.integer = value.AsInt64(); return;
        case K::Decimal: cell.kind = ExportCell::Kind::Text, cell.text = ToUtf8(DecimalToText(value.AsDecimal())); return;
    }
    // A kind added later (wider integers, decimals) goes out as its text.
    cell.kind = ExportCell::Kind::Text;
    cell.text = ToUtf8(VariantToText(value));
}

}  // namespace jm
