#include "apps/jetmend/CellRefList.h"

void TCellRefList::Append(std::int64_t lengthBytes) {
    const std::size_t index = FCount;
    if (index % kBlock == 0) FBlockStart.push_back(FEnd);
    if (index % kChunk == 0) {
        FUnits.emplace_back();
        if (index > 0) FUnits.back().reserve(kChunk);
    }
    const std::int64_t units = lengthBytes / 2;
    if (units >= kLongCell) {
        FUnits.back().push_back(kLongCell);
        FLongUnits.emplace(index, units);
    } else {
        FUnits.back().push_back(static_cast<std::uint16_t>(units));
    }
    ++FCount;
    FEnd += lengthBytes;
}

std::int64_t TCellRefList::UnitsOf(std::size_t index) const {
    const std::uint16_t u = FUnits[index / kChunk][index % kChunk];
    return u == kLongCell ? FLongUnits.at(index) : u;
}

TCellRef TCellRefList::At(std::size_t index) const {
    const std::size_t block = index / kBlock;
    std::int64_t offset = FBlockStart[block];
    for (std::size_t i = block * kBlock; i < index; ++i) offset += 2 * UnitsOf(i);
    return TCellRef{offset, 2 * UnitsOf(index)};
}

std::size_t TCellRefList::MemoryBytes() const {
    std::size_t lengths = 0;
    for (const auto& chunk : FUnits) lengths += chunk.capacity() * sizeof(std::uint16_t);
    return lengths + FBlockStart.size() * sizeof(std::int64_t) +
           FLongUnits.size() * (sizeof(std::size_t) + sizeof(std::int64_t) + 2 * sizeof(void*));
}
