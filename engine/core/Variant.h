// A decoded column value: the kinds a Jet column can become.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace jm {

struct Currency {
    std::int64_t units = 0;  // 1/10000 of a unit
    bool operator==(const Currency&) const = default;
};

// An exact decimal number: (negative ? -1 : 1) x digits / 10^scale.
struct Decimal {
    unsigned __int128 digits = 0;  // the value without its point (at most 28 digits in Access)
    std::uint8_t scale = 0;        // digits after the point
    bool negative = false;
    bool operator==(const Decimal&) const = default;
};

// A 64-bit integer (Access's Large Number); a type of its own so that it
// stays apart from the currency held in the same width.
struct BigInt {
    std::int64_t value = 0;
    bool operator==(const BigInt&) const = default;
};

struct Date {
    double days = 0;  // days since 30 December 1899, OLE automation encoding
    bool operator==(const Date&) const = default;
};

class Variant {
public:
    enum class Kind { Null, Empty, Bool, Byte, Int16, Int32, Currency, Single, Double, Date, Text, Bytes, Decimal, Int64 };

    Variant() = default;  // null
    static Variant Null() { return Variant(); }
    static Variant Empty() { Variant v; v.m_value = EmptyTag{}; return v; }
    static Variant FromBool(bool b) { Variant v; v.m_value = b; return v; }
    static Variant FromByte(std::uint8_t b) { Variant v; v.m_value = b; return v; }
    static Variant FromInt16(std::int16_t i) { Variant v; v.m_value = i; return v; }
    static Variant FromInt32(std::int32_t i) { Variant v; v.m_value = i; return v; }
    static Variant FromCurrency(std::int64_t units) { Variant v; v.m_value = jm::Currency{units}; return v; }
    static Variant FromSingle(float f) { Variant v; v.m_value = f; return v; }
    static Variant FromDouble(double d) { Variant v; v.m_value = d; return v; }
    static Variant FromDate(double days) { Variant v; v.m_value = jm::Date{days}; return v; }
    static Variant FromText(std::u16string s) { Variant v; v.m_value = std::move(s); return v; }
    static Variant FromBytes(std::vector<std::uint8_t> b) { Variant v; v.m_value = std::move(b); return v; }
    static Variant FromDecimal(jm::Decimal d) { Variant v; v.m_value = d; return v; }
    static Variant FromInt64(std::int64_t i) { Variant v; v.m_value = jm::BigInt{i}; return v; }

    // The storage of a text (or binary) value, the value becoming one (empty
    // unless it was one already): a decoder that writes into it keeps its
    // capacity from one value to the next.
    std::u16string& TextStorage() {
        if (kind() != Kind::Text) m_value = std::u16string();
        return std::get<std::u16string>(m_value);
    }
    std::vector<std::uint8_t>& BytesStorage() {
        if (kind() != Kind::Bytes) m_value = std::vector<std::uint8_t>();
        return std::get<std::vector<std::uint8_t>>(m_value);
    }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool IsNull() const { return kind() == Kind::Null; }

    bool AsBool() const { return std::get<bool>(m_value); }
    std::uint8_t AsByte() const { return std::get<std::uint8_t>(m_value); }
    std::int16_t AsInt16() const { return std::get<std::int16_t>(m_value); }
    std::int32_t AsInt32() const { return std::get<std::int32_t>(m_value); }
    std::int64_t AsCurrencyUnits() const { return std::get<jm::Currency>(m_value).units; }
    float AsSingle() const { return std::get<float>(m_value); }
    double AsDouble() const { return std::get<double>(m_value); }
    double AsDateDays() const { return std::get<jm::Date>(m_value).days; }
    const std::u16string& AsText() const { return std::get<std::u16string>(m_value); }
    const std::vector<std::uint8_t>& AsBytes() const { return std::get<std::vector<std::uint8_t>>(m_value); }
    const jm::Decimal& AsDecimal() const { return std::get<jm::Decimal>(m_value); }
    std::int64_t AsInt64() const { return std::get<jm::BigInt>(m_value).value; }

    bool operator==(const Variant&) const = default;

private:
    struct NullTag { bool operator==(const NullTag&) const = default; };
    struct EmptyTag { bool operator==(const EmptyTag&) const = default; };
    // Order matches Kind.
    std::variant<NullTag, EmptyTag, bool, std::uint8_t, std::int16_t, std::int32_t, jm::Currency, float, double,
                 jm::Date, std::u16string, std::vector<std::uint8_t>, jm::Decimal, jm::BigInt>
        m_value;
};

// The standard value-to-text conversion with en-US defaults: "True"/"False",
// doubles with up to 15 significant digits, singles with up to 7, currency
// with up to 4 decimals, dates "M/D/YYYY h:mm:ss AM/PM" (date only when the
// time is 0, time only when the date is 0). Null and empty give "".
std::u16string VariantToText(const Variant& value);

// Civil date (proleptic Gregorian) of a day counted from 1970-01-01.
void CivilFromDays(long long days, long long& year, unsigned& month, unsigned& day);

// Date text of an OLE date (see VariantToText).
std::u16string DateToText(double days);

// Text of a decimal: its digits with the point where the scale puts it,
// trailing zeros after the point (and a bare point) left out.
std::u16string DecimalToText(const Decimal& value);
// A decimal from text such as "-12.3400" (no exponent); nullopt when the
// text is not such a number or has more than 38 digits.
std::optional<Decimal> DecimalFromText(std::u16string_view text);
// The decimal brought to another scale; digits lost by a smaller scale are
// rounded half away from zero. nullopt when the result would not fit.
std::optional<Decimal> Rescale(const Decimal& value, unsigned scale);

// Braced upper-case GUID text; the first three groups are little-endian.
std::u16string GuidToText(const std::uint8_t bytes[16]);

}  // namespace jm

namespace jm {
// Conversion to a 32-bit integer by the usual rules (numbers rounded half to
// even, booleans -1/0, numeric text parsed); nullopt when not convertible.
std::optional<std::int32_t> VariantToInt32(const Variant& value);
}  // namespace jm
