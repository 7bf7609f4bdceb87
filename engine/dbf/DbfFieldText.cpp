// Entries 2 to 4: the display form of one field of a source record, read by
// the program's preview straight from the damaged table.
#include "engine/dbf/DbfFieldText.h"

#include "engine/dbf/DbfFormat.h"
#include "engine/dbf/DbfMemo.h"

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace dbf {

namespace {

// Writes text into the field's bytes when it fits, else blanks them.
void PutText(std::uint8_t* field, std::uint32_t length, const std::string& text) {
    // Blanking first pads shorter text and leaves the field blank when the text is too long.
    std::memset(field, ' ', length);
    if (text.size() <= length) std::memcpy(field, text.data(), text.size());
}

// The most precise form of a number that fits the width; empty when none does.
std::string FitNumber(double value, std::uint32_t width) {
    // NaN and infinities give empty text, which PutText shows as blanks.
    if (!std::isfinite(value)) return {};
    // Lowers the precision until the %g form fits. 1234.5678 in width 8 is "1234.5678" (9
    // characters) at precision 8 and "1234.568" at precision 7.
    for (int precision = 15; precision >= 1; --precision) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strlen(buffer) <= width) return buffer;
    }
    return {};
}

}  // namespace

void FieldToDisplay(std::uint8_t* field, const std::uint8_t* descriptor, const Options& options) {
    // Null pointers or a zero width leave the field untouched.
    if (!field || !descriptor) return;
    const char type = static_cast<char>(descriptor[kFdType]);
    const std::uint32_t length = DescriptorLength(descriptor);
    if (length == 0) return;
    switch (type) {
        case 'C':
        case 'V':
            // Control bytes become blanks so the text shows on one line.
            for (std::uint32_t i = 0; i < length; ++i)
                if (field[i] < 0x20) field[i] = ' ';
            break;
        case 'N':
        case 'F':
            // An unreadable number is blanked whole; a readable one only has its NUL padding
            // turned into spaces.
            if (!IsReadableNumber(field, length)) std::memset(field, ' ', length);
            for (std::uint32_t i = 0; i < length; ++i)
                if (field[i] == 0) field[i] = ' ';
            break;
        case 'D':
            // Empty dates are always blanked; malformed ones only when the options ask for date
            // repair.
            if (IsEmptyDate(field, length) || (options.repairDate && (length != 8 || !IsValidDateText(field))))
                std::memset(field, ' ', length);
            break;
        case 'L': {
            const std::uint8_t c = field[0];
            // T, t, Y and y show as T; F, f, N and n as F; everything else, including ? and NUL,
            // as a blank. The && c guards against strchr matching the terminator.
            field[0] = std::strchr("TtYy", c) && c ? 'T' : std::strchr("FfNn", c) && c ? 'F' : ' ';
            break;
        }
        case 'B':
            if (length == 8) {
                double value;
                // The eight bytes are read as a double in host byte order.
                std::memcpy(&value, field, 8);
                PutText(field, length, FitNumber(value, length));
            }
            break;
        case 'Y':
            if (length == 8) {
                std::int64_t raw;
                std::memcpy(&raw, field, 8);
                // The stored integer counts ten-thousandths, so a raw value of 123450 shows as
                // 12.345.
                PutText(field, length, FitNumber(static_cast<double>(raw) / 10000.0, length));
            }
            break;
        case 'T':
            if (length == 8) {
                std::string text;
                // Only the date half (the Julian day in the first four bytes) is shown, as
                // YYYYMMDD, which fills exactly 8 bytes; an invalid value shows blank.
                if (IsValidDateTime(field)) {
                    int y, m, d;
                    CivilFromJulian(Le32(field), y, m, d);
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", y, m, d);
                    text = buffer;
                }
                PutText(field, length, text);
            }
            break;
        case '0':
            // These fields are blanked entirely.
            std::memset(field, ' ', length);
            break;
        default: break;
    }
}

std::string MemoToDisplay(const std::uint8_t* field, const std::uint8_t* descriptor, int memoFd,
                          std::int32_t memoBlockSize, const std::filesystem::path& memoPath, std::size_t limit) {
    if (!field || !descriptor) return {};
    const char type = static_cast<char>(descriptor[kFdType]);
    // Only the low length byte is read.
    const std::uint32_t length = descriptor[kFdLength];
    std::string text;
    // B names a memo only at width 10; any other B is treated as in-record text.
    const bool memoRef = type == 'M' || type == 'G' || type == 'P' || type == 'W' || (type == 'B' && length == 10);
    if (!memoRef) {
        // A varying-length text kept in the record itself.
        text.assign(reinterpret_cast<const char*>(field), length);
        while (!text.empty() && (text.back() == ' ' || text.back() == 0)) text.pop_back();
    } else {
        const std::uint64_t block = ParseMemoBlock(field, length);
        // Block 0 is an empty reference, so there is nothing to read.
        if (block == 0) return {};
        std::string ext = memoPath.extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The extension is compared case-insensitively; anything but .fpt is read in dBASE III
        // style.
        const MemoStyle style = ext == ".fpt" ? MemoStyle::kFpt : MemoStyle::kDbt3;
        // A non-positive block size is passed on as 0.
        const std::uint32_t blockSize = memoBlockSize > 0 ? static_cast<std::uint32_t>(memoBlockSize) : 0;
        std::optional<MemoValue> value;
        try {
            // An already open descriptor is preferred; the path is opened only when none is given.
            if (memoFd >= 0) {
                MemoReader reader(memoFd, style, blockSize);
                value = reader.Read(block, type == 'M');
            } else if (!memoPath.empty()) {
                auto file = std::make_unique<jm::CFileEx>();
                file->Open(jm::FromUtf8(memoPath.string()));
                MemoReader reader(std::move(file), style, blockSize);
                value = reader.Read(block, type == 'M');
            }
        } catch (const jm::CException&) {
            return {};
        }
        if (!value) return {};
        // Non-M types and FPT values not marked as text get a size note instead of their bytes.
        if (type != 'M' || value->fptType != kFptText) {
            text = "<binary data, " + std::to_string(value->data.size()) + " bytes>";
        } else {
            // Copies at most limit bytes from the memo value.
            text.assign(value->data.begin(), value->data.begin() + std::min(value->data.size(), limit));
        }
    }
    // One line of text: line breaks and control bytes become blanks, and
    // nothing inside it ends it early.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    // Also trims the binary note and in-record text to limit.
    if (text.size() > limit) text.resize(limit);
    return text;
}

}  // namespace dbf
