/*
 * Derives the exported type and length of a calculated column from its stored length, and parses a
 * table's property blob into each calculated column's expression and result type. The blob is a
 * sequence of length-prefixed chunks. Name chunks append to one shared list of property names, and
 * column chunks refer to those names by index, so a name chunk must come before the column chunks
 * that use it.
 */
#include "engine/jet/CalculatedColumns.h"

#include <algorithm>
#include <vector>

#include "engine/jet/JetRecords.h"
#include "engine/jet/TableDesc.h"

namespace jm {

namespace {

constexpr std::uint16_t kTextType = 10;
constexpr std::uint16_t kMemoType = 12;
constexpr std::uint16_t kNamesChunk = 0x80;
constexpr std::uint16_t kColumnChunk = 0x01;

std::u16string Utf16At(const std::uint8_t* p, std::size_t bytes) {
    std::u16string text(bytes / 2, u'\0');
    // An odd byte count drops its last byte.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(LoadU16(p + 2 * i));
    return text;
}

}  // namespace

void DescribeCalculatedColumn(CFieldDesc& column, unsigned storedLength) {
    if (column.m_type != kTextType) return;
    if (storedLength == 0) {
        column.m_type = kMemoType;
        column.m_length = 0;
        return;
    }
    // The stored length counts bytes including the wrap. For example, 123 gives (123 - 23) / 2 =
    // 50 characters, anything up to 23 gives 1, and 1000 gives 488, which is clamped to 255.
    const unsigned chars = storedLength > kCalculatedWrapSize ? (storedLength - kCalculatedWrapSize) / 2 : 1;
    column.m_length = static_cast<std::uint16_t>(std::clamp(chars, 1u, 255u));
}

std::map<std::u16string, CCalculatedColumn> ReadCalculatedColumns(const std::uint8_t* blob, std::size_t size) {
    std::map<std::u16string, CCalculatedColumn> columns;
    if (!blob || size < 4 || blob[0] != 'M' || blob[1] != 'R' || blob[2] != '2' || blob[3] != 0) return columns;
    std::vector<std::u16string> names;
    std::size_t at = 4;
    while (at + 6 <= size) {
        const std::uint32_t length = LoadU32(blob + at);
        const std::uint16_t kind = LoadU16(blob + at + 4);
        // Each chunk's length covers its 6-byte head; a length shorter than that or running past
        // the end stops the walk and keeps what was read.
        if (length < 6 || length > size - at) break;
        const std::uint8_t* body = blob + at + 6;
        const std::size_t bodySize = length - 6;
        if (kind == kNamesChunk) {
            // Each name is a 2-byte byte count followed by that many bytes of UTF-16 text.
            for (std::size_t p = 0; p + 2 <= bodySize;) {
                const std::size_t bytes = LoadU16(body + p);
                if (bytes > bodySize - p - 2) break;
                names.push_back(Utf16At(body + p + 2, bytes));
                p += 2 + bytes;
            }
        } else if (kind == kColumnChunk && bodySize >= 6) {
            const std::size_t headSize = LoadU32(body);
            const std::size_t nameBytes = LoadU16(body + 4);
            if (headSize >= 6 && headSize <= bodySize && nameBytes <= headSize - 6) {
                const std::u16string column = Utf16At(body + 6, nameBytes);
                CCalculatedColumn found;
                for (std::size_t p = headSize; p + 8 <= bodySize;) {
                    const std::size_t entry = LoadU16(body + p);
                    const std::size_t valueSize = LoadU16(body + p + 6);
                    // Each property entry has its size at 0, the name index at 4, the value size
                    // at 6 and the value from 8; an entry that does not fit ends this column's
                    // entries.
                    if (entry < 8 || entry > bodySize - p || valueSize > entry - 8) break;
                    const std::uint16_t nameIndex = LoadU16(body + p + 4);
                    const std::uint8_t* value = body + p + 8;
                    if (nameIndex < names.size()) {
                        if (names[nameIndex] == u"Expression") found.expression = Utf16At(value, valueSize);
                        else if (names[nameIndex] == u"ResultType" && valueSize >= 1) found.resultType = value[0];
                    }
                    p += entry;
                }
                // A column without an Expression is left out; a later chunk for the same column
                // name replaces an earlier one.
                if (!found.expression.empty()) columns[column] = std::move(found);
            }
        }
        at += length;
    }
    return columns;
}

}  // namespace jm
