#include "engine/jet/LongValue.h"

#include <algorithm>
#include <unordered_set>

#include "engine/jet/MdbFile.h"

namespace jm {

namespace {

std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::size_t kReferenceSize = 12;

// Row `pointer & 0xFF` of page `pointer >> 8`; its deleted flag does not matter.
bool ReadRow(CMDBFile& reader, std::uint32_t pointer, std::vector<std::uint8_t>& row) {
    return reader.ReadRowBytes(reader.PageOffset(pointer >> 8), pointer & 0xFF, row);
}

}  // namespace

bool ReadLongValue(CMDBFile& reader, const std::uint8_t* ref, std::size_t refSize, std::vector<std::uint8_t>& out) {
    out.clear();
    if (ref == nullptr || refSize < kReferenceSize) return false;
    const std::uint32_t word = U32(ref);
    const std::size_t length = word & 0x3FFFFFFFu;
    const unsigned kind = word >> 30;
    std::uint32_t pointer = U32(ref + 4);

    if (kind >= 2) {
        out.assign(ref + kReferenceSize, ref + refSize);
    } else if (kind == 1) {
        if (pointer != 0 && (!ReadRow(reader, pointer, out) || !reader.SpendLongValueWork(out.size()))) out.clear();
    } else {
        // A chain ends at pointer 0, at a row that cannot be read or is too
        // short, at a row already visited (a loop), once the declared length
        // is collected (the walk never reads more than it may keep), or when
        // the reader's long-value budget is spent.
        // Rows visited: most chains are a few rows long and are checked in a
        // short list this thread keeps; a longer one moves to a set.
        constexpr std::size_t kListed = 64;
        thread_local std::vector<std::uint32_t> listed;
        thread_local std::vector<std::uint8_t> row;
        listed.clear();
        std::unordered_set<std::uint32_t> visited;
        auto firstVisit = [&](std::uint32_t p) {
            if (listed.size() < kListed) {
                if (std::find(listed.begin(), listed.end(), p) != listed.end()) return false;
                listed.push_back(p);
                return true;
            }
            if (visited.empty()) visited.insert(listed.begin(), listed.end());
            return visited.insert(p).second;
        };
        while (pointer != 0 && out.size() < length && firstVisit(pointer)) {
            if (!ReadRow(reader, pointer, row) || row.size() < 4) break;
            // The reader's budget for all chains of the run (see SpendLongValueWork).
            if (!reader.SpendLongValueWork(row.size())) break;
            pointer = U32(row.data());
            std::size_t take = std::min(row.size() - 4, length - out.size());
            out.insert(out.end(), row.begin() + 4, row.begin() + 4 + static_cast<std::ptrdiff_t>(take));
        }
    }
    if (out.size() > length) out.resize(length);
    return true;
}

}  // namespace jm
