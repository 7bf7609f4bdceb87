/*
 * Rebuilds a field layout whose descriptors were lost, using only the bytes of sample records.
 * PlacePendingFields runs a dynamic program over pairs of field index and byte position. It scores
 * each placement by how many records fit a known field's type and by how many records switch
 * between blank and written bytes where a field starts. It then walks back through the stored
 * widths and lays out the offsets. InferRebuiltType tries memo, date, logical and number in that
 * order and keeps character when none holds. Its memo test goes through a caller-supplied probe of
 * the memo file.
 */
#include "engine/dbf/DbfFieldInference.h"

#include "engine/dbf/DbfMemo.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace dbf {

namespace {

// Space and NUL both count as empty filler in every test below.
bool Blank(std::uint8_t c) { return c == ' ' || c == 0; }
bool Digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// An all-blank field passes. Otherwise the value must be a readable number that ends on the last
// byte, so "  12" passes and "12  " fails.
bool RightAlignedNumber(const std::uint8_t* b, std::uint32_t n) {
    if (IsBlankBytes(b, n)) return true;
    return IsReadableNumber(b, n) && !Blank(b[n - 1]);
}

// The c != 0 test is needed because strchr also finds the string's terminating NUL.
bool LogicalByte(std::uint8_t c) { return std::strchr("TtFfYyNn?", c) != nullptr && c != 0; }

// How many records show a value of the field's type at `at`; binary types
// show nothing either way.
std::int64_t TypedFit(const FieldDesc& f, std::uint32_t at, const std::vector<const std::uint8_t*>& records,
                      bool& typed) {
    // Stays true only for types whose fit is evidence; the caller weighs a true result four times
    // as much.
    typed = true;
    std::int64_t fit = 0;
    for (const std::uint8_t* r : records) {
        const std::uint8_t* b = r + at;
        bool ok = true;
        switch (f.type) {
            case 'N':
            case 'F': ok = RightAlignedNumber(b, f.length); break;
            case 'D': ok = IsEmptyDate(b, f.length) || (f.length == 8 && IsValidDateText(b)); break;
            case 'L': ok = LogicalByte(b[0]) || Blank(b[0]); break;
            // Text is left aligned, so a written first byte or a fully blank field fits.
            case 'C': ok = !Blank(b[0]) || IsBlankBytes(b, f.length); typed = false; break;
            default:
                if (f.memo && f.length == 10) {
                    // A ten-byte memo reference is blank, or digits and blanks ending in a digit.
                    ok = IsBlankBytes(b, f.length) || (Digit(b[9]) && std::all_of(b, b + 10, [](std::uint8_t c) {
                                                           return Blank(c) || Digit(c);
                                                       }));
                } else {
                    // Other types give no evidence: zero fit, weighed as untyped.
                    typed = false;
                    ok = false;
                }
        }
        if (ok) ++fit;
    }
    return fit;
}

}  // namespace

bool PlacePendingFields(std::vector<FieldDesc>& fields, std::uint32_t recordLength,
                        const std::vector<const std::uint8_t*>& records) {
    const std::size_t n = fields.size();
    const std::uint32_t end = recordLength;  // one past the last data byte
    // Starts at 1 to count the deletion-flag byte that opens each record.
    std::uint64_t known = 1;
    std::size_t pending = 0;
    for (const auto& f : fields) {
        if (f.lengthPending) ++pending;
        else known += f.length;
    }
    if (pending == 0) return true;
    // Each pending field needs at least one byte.
    if (known + pending > recordLength) return false;
    const std::uint32_t room = static_cast<std::uint32_t>(recordLength - known);
    // Caps the score and width tables at 2 << 20 cells.
    if (std::uint64_t(n + 1) * (end + 1) > (std::uint64_t(2) << 20)) return false;
    std::uint32_t maxWidth = std::min<std::uint32_t>(room, 65534);
    // Bounds the width search. For example, 3 pending fields in a 4000-byte record allowed 65534
    // bytes each would far exceed 50,000,000 steps, so widths are cut to 254.
    if (std::uint64_t(pending) * end * maxWidth > 50'000'000ull) maxWidth = std::min<std::uint32_t>(maxWidth, 254);

    // Edges: records whose bytes change between blank and written there.
    std::vector<std::int64_t> edge(end + 1, 0);
    // Begins at 2 because byte 0 is the flag and the first field always starts at byte 1, so that
    // boundary needs no score.
    for (std::uint32_t p = 2; p < end; ++p)
        for (const std::uint8_t* r : records) edge[p] += Blank(r[p - 1]) != Blank(r[p]) ? 1 : 0;

    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    const std::size_t stride = end + 1;
    // best[i * stride + p] is the highest score with the first i fields placed and the next
    // starting at byte p. width holds the last field's width for walking back.
    std::vector<std::int64_t> best((n + 1) * stride, kNone);
    std::vector<std::uint32_t> width((n + 1) * stride, 0);
    // No fields placed, next field at byte 1, score 0.
    best[1] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const FieldDesc& f = fields[i];
        for (std::uint32_t p = 1; p < end; ++p) {
            const std::int64_t here = best[i * stride + p];
            if (here == kNone) continue;
            // The edge bonus rewards a boundary between two fields, so it is added only from the
            // second field on.
            const std::int64_t start = here + (i > 0 ? edge[p] : 0);
            auto offer = [&](std::uint32_t w, std::int64_t score) {
                const std::size_t to = (i + 1) * stride + p + w;
                // Strictly greater, so on a tie the first placement offered keeps the cell.
                if (score > best[to]) {
                    best[to] = score;
                    width[to] = w;
                }
            };
            if (!f.lengthPending) {
                if (p + f.length > end) continue;
                bool typed = false;
                const std::int64_t fit = TypedFit(f, p, records, typed);
                // With 10 records whose dates all fit, a D field adds 40, while a C field fitting
                // all of them adds 10.
                offer(f.length, start + (typed ? 4 : 1) * fit);
            } else {
                // A pending field earns nothing itself; only the edge bonus where the next field
                // starts rewards its width.
                for (std::uint32_t w = 1; w <= maxWidth && p + w <= end; ++w) offer(w, start);
            }
        }
    }
    // The last field must end exactly at the record's end.
    if (best[n * stride + end] == kNone) return false;
    std::uint32_t p = end;
    // Walks back from the end, subtracting each stored width to find where that field began.
    for (std::size_t i = n; i-- > 0;) {
        const std::uint32_t w = width[(i + 1) * stride + p];
        if (fields[i].lengthPending) fields[i].length = w;
        p -= w;
    }
    // Offsets are laid out contiguously from byte 1, so every field's offset is rewritten.
    std::uint32_t offset = 1;
    for (auto& f : fields) {
        f.lengthPending = false;
        f.offset = offset;
        offset += f.length;
    }
    return true;
}

void InferRebuiltType(FieldDesc& f, const std::vector<const std::uint8_t*>& records, Family family,
                      const MemoProbe& memoProbe) {
    // Starts as plain character; every early return leaves it that way.
    f.type = 'C';
    f.decimals = 0;
    f.memo = false;
    if (records.empty() || f.length == 0) return;
    // True only when every non-blank value passes and at least one exists, so an all-blank field
    // stays character.
    auto all = [&](auto&& test) {
        bool any = false;
        for (const std::uint8_t* r : records) {
            const std::uint8_t* b = r + f.offset;
            if (IsBlankBytes(b, f.length)) continue;
            if (!test(b)) return false;
            any = true;
        }
        return any;
    };
    // Memo references are 4 binary bytes in Visual FoxPro and 10 digits elsewhere.
    const std::uint32_t refLength = family == Family::kVisualFoxPro ? 4 : 10;
    if (memoProbe && f.length == refLength) {
        FieldDesc memo = f;
        memo.type = 'M';
        memo.memo = true;
        bool binary = false;
        const bool refs = all([&](const std::uint8_t* b) {
            // A zero binary reference means no memo and needs no probe.
            if (refLength == 4 && Le32(b) == 0) return true;
            if (refLength == 10 && !(RightAlignedNumber(b, 10) && std::all_of(b, b + 10, [](std::uint8_t c) {
                                       return Blank(c) || Digit(c);
                                   })))
                return false;
            const MemoFound found = memoProbe(memo, b);
            // One binary value is enough to make the whole field binary.
            binary = binary || found == MemoFound::kBinary;
            return found != MemoFound::kNone;
        });
        // Every record has a value of its own.
        std::vector<std::uint64_t> blocks;
        for (const std::uint8_t* r : records)
            if (!IsBlankBytes(r + f.offset, f.length)) blocks.push_back(ParseMemoBlock(r + f.offset, f.length));
        // Sorting puts equal blocks side by side for adjacent_find.
        std::sort(blocks.begin(), blocks.end());
        // Four NUL bytes in every record: an empty memo reference (a
        // number field would not be empty everywhere).
        const bool allEmpty = refLength == 4 && std::all_of(records.begin(), records.end(), [&](const std::uint8_t* r) {
            return Le32(r + f.offset) == 0;
        });
        // Accepted as a memo when every value names a memo the probe finds and no two records
        // share a block. Blocks 5 and 5 in two records reject it.
        if (allEmpty || (refs && std::adjacent_find(blocks.begin(), blocks.end()) == blocks.end())) {
            // A binary memo becomes B in the dBASE IV family and G otherwise.
            if (binary) memo.type = family == Family::kDBase4 ? 'B' : 'G';
            f = memo;
            return;
        }
    }
    // Every non-blank value must be a real YYYYMMDD date.
    if (f.length == 8 && all([](const std::uint8_t* b) { return IsValidDateText(b); })) {
        f.type = 'D';
        return;
    }
    // Blank bytes are skipped by all, so a blank logical still passes.
    if (f.length == 1 && all([](const std::uint8_t* b) { return LogicalByte(b[0]); })) {
        f.type = 'L';
        return;
    }
    std::uint32_t decimals = 0;
    const bool numbers = f.length <= 20 && all([&](const std::uint8_t* b) {
        if (!RightAlignedNumber(b, f.length)) return false;
        const std::uint8_t* first = std::find_if(b, b + f.length, [](std::uint8_t c) { return !Blank(c); });
        // A leading zero is a code kept as text ("0123"), not a number.
        if (first + 1 < b + f.length && *first == '0' && Digit(first[1])) return false;
        const std::uint8_t* dot = std::find(b, b + f.length, '.');
        // The decimals are the digits after the dot: "  12.50" in 7 bytes has its dot at index 4,
        // giving 7 - 4 - 1 = 2.
        if (dot != b + f.length) decimals = std::max<std::uint32_t>(decimals, static_cast<std::uint32_t>(b + f.length - dot - 1));
        // Exponents and commas keep the field as text.
        return std::none_of(b, b + f.length, [](std::uint8_t c) { return c == 'e' || c == 'E' || c == ','; });
    });
    if (numbers) {
        f.type = 'N';
        // Leaves room for at least one digit and the dot: width 3 allows at most 1 decimal, and
        // width 1 allows none.
        f.decimals = static_cast<std::uint8_t>(std::min<std::uint32_t>(decimals, f.length > 1 ? f.length - 2 : 0));
    }
}

}  // namespace dbf
