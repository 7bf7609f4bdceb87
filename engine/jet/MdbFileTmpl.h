// The version-independent half of the reader: page tests, definitions, row
// access and the table assembly operations, written once over the record
// types and constants of a Jet version.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/EngineTexts.h"
#include "engine/core/UString.h"
#include "engine/jet/JetRecords.h"
#include "engine/jet/LayoutFromRows.h"
#include "engine/jet/MdbFile.h"
#include "engine/jet/ObjectNames.h"
#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"

namespace jm {

// No real definition needs more pages than this (255 columns and 255
// indexes with names of the longest length a database engine accepts take
// under 30); a longer chain is damage and would only grow the stream, and
// every definition page of a damaged file may start such a chain.
inline constexpr std::size_t kMaxTableDefPages = 64;

template <typename DataPageHeader, typename TDEFHeader, typename FieldDefBlk, typename IndexDefBlk1,
          typename IndexDefBlk2, int Version, unsigned PageSizeV, unsigned IndexEntrySize>
class CMDBFileTmpl : public CMDBFile {
public:
    static constexpr unsigned kPageSize = PageSizeV;
    static constexpr std::size_t kDataHeaderSize = DataPageHeader::kSize;
    static constexpr unsigned kMaxRows = (PageSizeV - DataPageHeader::kSize) / 2;
    static constexpr std::size_t kTDEFPageHeaderSize = 8;

    CMDBFileTmpl(CRunContext* run, CFileEx* file)
        : CMDBFile(run, file, Version, PageSizeV,
                   PageShape{DataPageHeader::kSize, kMaxRows, kTDEFPageHeaderSize + TDEFHeader::kTableTypeAt}) {}

    // --- slot 2 ---
    bool IsDataPage(std::uint64_t offset, std::uint64_t& ownerOffset) override {
        std::size_t available = 0;
        const std::uint8_t* p = View(offset, kDataHeaderSize, available);
        if (!p || available < kDataHeaderSize || p[0] != 1) return false;
        const DataPageHeader header = DataPageHeader::Decode(p);
        const unsigned rows = header.m_rowCount;
        if (rows < 1 || rows > kMaxRows) return false;
        const std::size_t tableEnd = kDataHeaderSize + 2 * rows;
        p = View(offset, tableEnd, available);
        if (!p || available < tableEnd) return false;
        const std::uint8_t* entries = p + kDataHeaderSize;
        auto entryOffset = [&](unsigned i) { return static_cast<unsigned>(LoadU16(entries + 2 * i) & kRowOffsetMask); };
        auto valid = [&](unsigned off) { return off >= tableEnd && off <= kPageSize; };
        const unsigned lastOffset = entryOffset(rows - 1);
        if (!valid(lastOffset) || header.m_freeSpace + tableEnd != lastOffset) return false;
        unsigned previous = entryOffset(0);
        if (!valid(previous)) return false;
        for (unsigned i = 1; i < rows; ++i) {
            const unsigned current = entryOffset(i);
            if (!valid(current) || current > previous) return false;
            previous = current;
        }
        ownerOffset = PageOffset(header.m_ownerPage);
        return true;
    }

    // --- slot 3 ---
    int GetTableDefType(std::uint64_t offset) override {
        constexpr std::size_t kHeaderEnd = kTDEFPageHeaderSize + TDEFHeader::kSize;
        std::size_t available = 0;
        const std::uint8_t* p = View(offset, kHeaderEnd, available);
        if (!p || available < kHeaderEnd || (p[0] != 2 && p[0] != 8)) return 0;
        const TDEFHeader h = TDEFHeader::Decode(p + kTDEFPageHeaderSize);
        if (!HeaderPlausible(h)) return 0;
        const std::size_t columnsAt = kHeaderEnd + std::size_t{IndexEntrySize} * h.m_physicalIndexCount;
        if (columnsAt > kPageSize) return h.m_tableType;
        const std::size_t blocks =
            std::min<std::size_t>(h.m_columnCount, (kPageSize - columnsAt) / FieldDefBlk::kSize);
        const std::size_t needed = columnsAt + blocks * FieldDefBlk::kSize;
        p = View(offset, needed, available);
        if (!p || available < needed) return 0;
        std::vector<std::uint16_t> numbers, varIndexes;
        struct Range {
            unsigned from, to;
        };
        std::vector<Range> fixedRanges;
        for (std::size_t i = 0; i < blocks; ++i) {
            const FieldDefBlk b = FieldDefBlk::Decode(p + columnsAt + i * FieldDefBlk::kSize);
            if (!IsAcceptedColumnType(b.m_type)) return 0;
            if (std::find(numbers.begin(), numbers.end(), b.m_columnNumber) != numbers.end()) return 0;
            numbers.push_back(b.m_columnNumber);
            if (!b.IsFixed()) {
                if (std::find(varIndexes.begin(), varIndexes.end(), b.m_varIndex) != varIndexes.end()) return 0;
                varIndexes.push_back(b.m_varIndex);
                continue;
            }
            // Booleans live in the null mask and take no room.
            if (b.m_type == 1 || b.m_length == 0) continue;
            const Range r{b.m_fixedOffset, static_cast<unsigned>(b.m_fixedOffset) + b.m_length};
            for (const Range& other : fixedRanges) {
                if (r.from < other.to && other.from < r.to) return 0;
            }
            fixedRanges.push_back(r);
        }
        return h.m_tableType;
    }

    // --- slot 4 ---
    bool ReadTableDef(std::uint64_t offset, CTableDesc& table) override {
        // The counts on the first page alone can rule the definition out;
        // then its chain need not be gathered.
        if (!FirstPageCountsValid(offset)) return false;
        CMemStream stream;
        if (GatherTableDef(offset, stream) == 0) return false;
        std::uint8_t raw[TDEFHeader::kSize];
        if (stream.Read(raw, sizeof raw) != sizeof raw) return false;
        const TDEFHeader h = TDEFHeader::Decode(raw);
        const unsigned columnCount = h.m_columnCount;
        if (columnCount < 1 || columnCount > 255 || h.m_physicalIndexCount > 255) return false;
        const std::size_t physicalCount = h.m_physicalIndexCount;
        const std::size_t columnsAt = TDEFHeader::kSize + std::size_t{IndexEntrySize} * physicalCount;

        table.m_columns.clear();
        bool haveAutoNumber = false, haveAutoGuid = false;
        std::vector<std::uint16_t> accepted;
        for (unsigned i = 0; i < columnCount; ++i) {
            std::uint8_t block[FieldDefBlk::kSize];
            stream.Seek(columnsAt + i * FieldDefBlk::kSize);
            if (stream.Read(block, sizeof block) != sizeof block) break;
            const FieldDefBlk b = FieldDefBlk::Decode(block);
            if (!IsAcceptedColumnType(b.m_type)) break;
            if (std::find(accepted.begin(), accepted.end(), b.m_columnNumber) != accepted.end()) break;
            accepted.push_back(b.m_columnNumber);
            auto column = std::make_unique<CFieldDesc>();
            column->m_created = 0;
            column->m_type = b.m_type;
            column->m_columnNumber = b.m_columnNumber;
            column->m_length = DescribedLength(b.m_type, b.m_length);
            column->m_fixed = b.IsFixed() ? 1 : 0;
            column->m_autoNumber = (b.m_flags & 0x04) && !haveAutoNumber ? 1 : 0;
            column->m_autoGuid = (b.m_flags & 0x40) && !haveAutoGuid ? 1 : 0;
            haveAutoNumber = haveAutoNumber || (b.m_flags & 0x04);
            haveAutoGuid = haveAutoGuid || (b.m_flags & 0x40);
            column->m_fixedOffset = b.m_fixedOffset;
            column->m_varIndex = b.m_varIndex;
            if (Version == 4) {
                column->m_precision = b.Precision();
                column->m_scale = b.Scale();
                column->m_calculated = (b.m_extraFlags & kCalculatedFlags) == kCalculatedFlags ? 1 : 0;
                if (column->m_calculated) DescribeCalculatedColumn(*column, b.m_length);
                if (b.m_type == kComplexColumnType) column->m_complexId = b.ComplexId();
            }
            table.m_columns.push_back(std::move(column));
        }
        // A column number beyond the header's column slots is a damaged
        // block (the number is the column's null-mask bit, so the column
        // would read as absent in every row): Jet numbers columns in block
        // order, so the block's position stands in when no other column
        // holds that number.
        for (std::size_t i = 0; i < table.m_columns.size(); ++i) {
            CFieldDesc& column = *table.m_columns[i];
            if (column.m_columnNumber < h.m_columnSlots) continue;
            const bool taken = std::any_of(table.m_columns.begin(), table.m_columns.end(),
                                           [&](const auto& other) { return other->m_columnNumber == i; });
            if (!taken) column.m_columnNumber = static_cast<std::uint16_t>(i);
        }
        // Likewise a variable column's index beyond the header's count of
        // variable columns (its offset would be missing from every row): the
        // lowest index no other variable column holds stands in.
        std::vector<bool> varIndexTaken(h.m_varColumnCount, false);
        for (const auto& column : table.m_columns) {
            if (!column->m_fixed && column->m_varIndex < h.m_varColumnCount) varIndexTaken[column->m_varIndex] = true;
        }
        for (auto& column : table.m_columns) {
            if (column->m_fixed || column->m_varIndex < h.m_varColumnCount) continue;
            const auto free = std::find(varIndexTaken.begin(), varIndexTaken.end(), false);
            if (free == varIndexTaken.end()) break;
            *free = true;
            column->m_varIndex = static_cast<std::uint16_t>(free - varIndexTaken.begin());
        }
        // Names follow all N blocks, whatever the loop accepted; names of
        // rejected blocks are not read.
        stream.Seek(columnsAt + std::size_t{columnCount} * FieldDefBlk::kSize);
        for (auto& column : table.m_columns) {
            column->m_name = MakeValidObjectName(ReadName(stream), kTextRecoveredField);
        }
        if (const auto calculated = m_calculatedColumns.find(offset); calculated != m_calculatedColumns.end()) {
            for (auto& column : table.m_columns) {
                const auto found = calculated->second.find(column->m_name);
                if (!column->m_calculated || found == calculated->second.end()) continue;
                column->m_expression = found->second.expression;
                column->m_resultType = found->second.resultType;
            }
        }
        std::stable_sort(table.m_columns.begin(), table.m_columns.end(),
                         [](const auto& a, const auto& b) { return a->m_columnNumber < b->m_columnNumber; });

        table.m_indexes.clear();
        if (RecoverIndexes()) ReadIndexes(stream, h, table);
        table.m_ownedPages.clear();
        std::uint8_t pointer[4];
        stream.Seek(TDEFHeader::kTableTypeAt + kOwnedMapPointerAfterType);
        if (stream.Read(pointer, sizeof pointer) == sizeof pointer) ReadUsageMap(LoadU32(pointer), table.m_ownedPages);
        return !table.m_columns.empty();
    }

    // --- slot 5 ---
    std::int32_t ReadRows(CTableDesc& table, CDataPageArray* group, CRowSink* sink) override {
        std::uint32_t count = 0;
        if (group && !group->m_excluded) {
            const bool withDeleted = RecoverDeletedRows();
            const bool onlyOwned = !withDeleted && OwnsAnyPage(table, *group);
            std::vector<std::uint8_t> row;
            bool rowsLeft = true;
            for (const auto& page : *group) {
                if (ShouldStop() || !rowsLeft) break;
                if (onlyOwned && !Owns(table, page->m_offset)) continue;
                const unsigned rows = ReadRowCount(page->m_offset);
                std::uint64_t owner = 0;
                // A page whose offset table failed the page test (it was
                // taken for its place and owner) has a damaged entry.
                const bool damaged = !IsDataPage(page->m_offset, owner);
                unsigned trims = 0;
                for (unsigned i = 0; i < rows; ++i) {
                    CRowSlot slot;
                    if (!ReadRowBytes(page->m_offset, i, row, &slot)) continue;
                    // A moved row's old slot holds only its new address; the
                    // row itself is read where it now lives.
                    if (slot.IsOverflowPointer()) continue;
                    if (slot.IsDeleted() && !withDeleted) continue;
                    // A real damaged page has a bad entry or two; a page of
                    // nothing but bad entries is not worth a search per row.
                    if (damaged && !EndIsCertain(page->m_offset, i) &&
                        (++trims > kMaxTrimsPerPage || !TrimToFit(table, row)))
                        continue;
                    if (!SpendRowBytes(row.size())) {
                        rowsLeft = false;
                        break;
                    }
                    if (TransferRow(table, row, sink)) ++count;
                }
            }
            group->m_excluded = 1;
        }
        // Rows a sink stores later count once it has stored them.
        if (sink) count -= std::min(count, sink->Flush());
        SendLogLine(FormatText(LoadEngineText(kTextAddRecords), {static_cast<unsigned long long>(count)}));
        return static_cast<std::int32_t>(count);
    }

    // --- slot 8 ---
    bool PagesFitTableDef(std::uint64_t offset, CDataPageArray* group) override {
        CTableDesc table;
        if (!SpendCandidateWork(kPageSize) || !ReadTableDef(offset, table)) return false;
        if (!group) return true;
        std::vector<std::uint8_t> row;
        // Live rows by their column count.
        std::map<unsigned, std::size_t> columnCounts;
        for (const auto& page : *group) {
            if (ShouldStop() || !SpendCandidateWork(kDataHeaderSize)) return false;
            std::uint8_t raw[kDataHeaderSize];
            if (ReadAt(page->m_offset, raw, sizeof raw) != sizeof raw) continue;
            const unsigned rows = DataPageHeader::Decode(raw).m_rowCount;
            if (rows > kMaxRows) return false;
            for (unsigned i = 0; i < rows; ++i) {
                CRowSlot slot;
                if (!ReadRowBytes(page->m_offset, i, row, &slot) || slot.IsOverflowPointer()) continue;
                if (!SpendCandidateWork(row.size()) || !RowFitsTableDef(table, row)) return false;
                if (!slot.IsDeleted() && row.size() >= 2) ++columnCounts[Version == 4 ? LoadU16(row.data()) : row[0]];
            }
        }
        // A definition of few columns reads its values from the first bytes
        // of almost any row (a one-column table takes every row whose first
        // value fits), so rows written with more columns than it has room for
        // are another table's. Jet 3 keeps long values on the table's own
        // pages, whose first byte is no column count: the most common count
        // decides, a tie going to the smaller.
        if (columnCounts.empty()) return true;
        const auto typical = std::max_element(columnCounts.begin(), columnCounts.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        return typical->first <= ColumnSlots(offset, table);
    }

    // --- slot 9 ---
    bool BuildTableDefFromRows(CDataPageArray* group, CTableDesc& table) override {
        unsigned most = 0;
        // The group's first live rows for the typed layout (deleted rows may
        // predate a change of the table).
        std::vector<std::vector<std::uint8_t>> sample;
        if (group) {
            std::vector<std::uint8_t> row;
            for (const auto& page : *group) {
                if (ShouldStop() || !SpendCandidateWork(kDataHeaderSize)) return false;
                const unsigned rows = ReadRowCount(page->m_offset);
                for (unsigned i = 0; i < rows; ++i) {
                    CRowSlot slot;
                    unsigned count = 0;
                    if (!ReadRowBytes(page->m_offset, i, row, &slot) || slot.IsOverflowPointer()) continue;
                    if (!SpendCandidateWork(row.size())) return false;
                    if (CountVarColumns(row, count)) most = std::max(most, count);
                    if (!slot.IsDeleted() && sample.size() < kLayoutSampleRows) sample.push_back(row);
                }
            }
        }
        if (InferLayoutFromRows(sample, Version == 4, table)) {
            for (auto& column : table.m_columns) column->m_name = NextGeneratedName(kTextRecoveredField);
            return true;
        }
        most = std::min(most, 255u);
        table.m_columns.clear();
        table.m_indexes.clear();
        for (unsigned i = 0; i < most; ++i) {
            auto column = std::make_unique<CFieldDesc>();
            column->m_type = 10;
            column->m_columnNumber = static_cast<std::uint16_t>(i);
            column->m_length = 255;
            column->m_fixed = 0;
            column->m_varIndex = static_cast<std::uint16_t>(i);
            column->m_fromRows = 1;
            column->m_name = NextGeneratedName(kTextRecoveredField);
            table.m_columns.push_back(std::move(column));
        }
        return most > 0;
    }

    // --- row access ---
    unsigned ReadRowCount(std::uint64_t pageOffset) override {
        std::uint8_t raw[kDataHeaderSize];
        if (ReadAt(pageOffset, raw, sizeof raw) != sizeof raw) return 0;
        const unsigned rows = DataPageHeader::Decode(raw).m_rowCount;
        return rows >= 1 && rows <= kMaxRows ? rows : 0;
    }

    bool ReadRowOffset(std::uint64_t pageOffset, unsigned i, CRowSlot& slot) override {
        const unsigned rows = ReadRowCount(pageOffset);
        if (i >= rows) return false;
        std::uint8_t raw[2];
        if (ReadAt(pageOffset + kDataHeaderSize + 2 * std::uint64_t{i}, raw, 2) != 2) return false;
        const std::uint16_t entry = LoadU16(raw);
        slot.m_offset = entry & kRowOffsetMask;
        slot.m_flags = entry & static_cast<std::uint16_t>(~kRowOffsetMask);
        return slot.m_offset >= kDataHeaderSize + 2 * rows && slot.m_offset <= kPageSize;
    }

    bool ReadRowBytes(std::uint64_t pageOffset, unsigned i, std::vector<std::uint8_t>& bytes,
                      CRowSlot* slotOut) override {
        bytes.clear();
        CRowSlot slot;
        if (!ReadRowOffset(pageOffset, i, slot)) return false;
        unsigned end = kPageSize;
        CRowSlot previous;
        if (i > 0 && ReadRowOffset(pageOffset, i - 1, previous) && previous.m_offset >= slot.m_offset) {
            end = previous.m_offset;
        } else if (i > 0) {
            // The entries are out of order (a damaged entry): the row ends
            // where the next row above it starts, so one bad entry costs only
            // its own row.
            end = RowEndFromAllEntries(pageOffset, i, slot.m_offset);
        }
        if (end < slot.m_offset) return false;
        bytes.resize(end - slot.m_offset);
        bytes.resize(ReadAt(pageOffset + slot.m_offset, bytes.data(), bytes.size()));
        if (slotOut) *slotOut = slot;
        return true;
    }

    std::size_t GatherTableDef(std::uint64_t offset, CMemStream& stream) override {
        stream.Truncate();
        std::set<std::uint64_t> visited;
        std::uint64_t p = offset;
        while (visited.size() < kMaxTableDefPages && visited.insert(p).second) {
            std::uint8_t header[kTDEFPageHeaderSize];
            if (ReadAt(p, header, sizeof header) != sizeof header) break;
            std::fill(m_pageBuffer.begin(), m_pageBuffer.end(), 0);
            ReadAt(p + kTDEFPageHeaderSize, m_pageBuffer.data(), kPageSize - kTDEFPageHeaderSize);
            stream.Append(m_pageBuffer.data(), kPageSize - kTDEFPageHeaderSize);
            const std::uint32_t next = LoadU32(header + 4);
            if (next == 0) break;
            p = PageOffset(next);
        }
        stream.Seek(0);
        return stream.GetLength();
    }

    std::uint64_t PageOffset(std::uint32_t page) override {
        const std::int64_t offset = static_cast<std::int64_t>(std::uint64_t{page} * kPageSize) + m_nBaseShift;
        // A page that would lie before the file's start is nowhere.
        return offset < 0 ? UINT64_MAX : static_cast<std::uint64_t>(offset);
    }

protected:
    static constexpr std::size_t kLayoutSampleRows = 4096;

    // The columns a row of this definition can have: the header's count of
    // column numbers given out (deleted columns keep theirs), or, should
    // that be damaged, what the columns read need.
    unsigned ColumnSlots(std::uint64_t offset, const CTableDesc& table) {
        unsigned slots = static_cast<unsigned>(table.m_columns.size());
        for (const auto& column : table.m_columns)
            if (column) slots = std::max(slots, column->m_columnNumber + 1u);
        std::uint8_t raw[2];
        if (ReadAt(offset + kTDEFPageHeaderSize + TDEFHeader::kTableTypeAt + 1, raw, sizeof raw) == sizeof raw)
            slots = std::max<unsigned>(slots, LoadU16(raw));
        return slots;
    }

    // The lowest start of another row at or above offset (a row before i at
    // the same offset leaves row i empty), else the page end. The starts of
    // the last page asked about are kept sorted, so reading every row of a
    // damaged page costs n log n, not n squared.
    unsigned RowEndFromAllEntries(std::uint64_t pageOffset, unsigned i, unsigned offset) {
        if (pageOffset != m_sortedStartsPage) {
            m_sortedStartsPage = pageOffset;
            m_sortedStarts.clear();
            const unsigned rows = ReadRowCount(pageOffset);
            std::size_t available = 0;
            const std::uint8_t* p = View(pageOffset, kDataHeaderSize + 2 * rows, available);
            if (!p || available < kDataHeaderSize + 2 * rows) return offset;
            const unsigned tableEnd = kDataHeaderSize + 2 * rows;
            for (unsigned j = 0; j < rows; ++j) {
                const unsigned start = LoadU16(p + kDataHeaderSize + 2 * j) & kRowOffsetMask;
                if (start >= tableEnd && start <= kPageSize) m_sortedStarts.push_back({start, j});
            }
            std::sort(m_sortedStarts.begin(), m_sortedStarts.end());
        }
        auto it = std::lower_bound(m_sortedStarts.begin(), m_sortedStarts.end(), std::pair<unsigned, unsigned>{offset, 0});
        for (; it != m_sortedStarts.end() && it->first == offset; ++it) {
            if (it->second < i) return offset;
        }
        return it == m_sortedStarts.end() ? kPageSize : it->first;
    }
    std::uint64_t m_sortedStartsPage = UINT64_MAX;
    std::vector<std::pair<unsigned, unsigned>> m_sortedStarts;  // (row start, entry number)

    // Whether row i's end is where the previous entry says: that entry and
    // the one before it are in order (rows are packed downwards).
    bool EndIsCertain(std::uint64_t pageOffset, unsigned i) {
        if (i == 0) return true;
        CRowSlot current, previous, beforePrevious;
        if (!ReadRowOffset(pageOffset, i, current) || !ReadRowOffset(pageOffset, i - 1, previous)) return false;
        if (previous.m_offset < current.m_offset) return false;
        return i == 1 || (ReadRowOffset(pageOffset, i - 2, beforePrevious) &&
                          beforePrevious.m_offset >= previous.m_offset);
    }
    // A row whose end is uncertain may run into the row above it: the
    // longest prefix whose columns all lie where the definition puts them
    // is taken for the row; false when none does.
    // Every prefix tried is a row test; a file made of damaged pages would
    // make that grow with its size times the page size, so the tests of one
    // reader stop after one per 16 bytes of the file (and at least 64 Ki).
    bool TrimToFit(const CTableDesc& table, std::vector<std::uint8_t>& row) {
        if (m_trimBudget == 0) m_trimBudget = std::max<std::uint64_t>(1u << 16, m_pFile ? m_pFile->GetLength() / 16 : 0);
        while (!row.empty() && m_trimWork < m_trimBudget) {
            ++m_trimWork;
            if (RowFitsTableDef(table, row)) return true;
            row.pop_back();
        }
        return false;
    }
    static constexpr unsigned kMaxTrimsPerPage = 8;
    std::uint64_t m_trimWork = 0;
    std::uint64_t m_trimBudget = 0;

    // Where the row pointer of the owned-pages usage map lies in the
    // definition, after the table type (the free-space map's follows it).
    static constexpr std::size_t kOwnedMapPointerAfterType = 15;

    // The page numbers a usage map lists, from the map row its pointer
    // (row number in the low byte, page above) names; nothing when the row
    // is not a usage map: not on a live data page of owner 0, deleted, or of
    // neither map type.
    void ReadUsageMap(std::uint32_t pointer, std::vector<std::uint32_t>& pages) {
        pages.clear();
        const std::uint64_t mapPage = PageOffset(pointer >> 8);
        std::uint64_t owner = 0;
        if (mapPage == UINT64_MAX || !IsDataPage(mapPage, owner) || owner != PageOffset(0)) return;
        std::vector<std::uint8_t> row;
        CRowSlot slot;
        if (!ReadRowBytes(mapPage, pointer & 0xFF, row, &slot) || slot.IsDeleted() || row.size() < 5) return;
        auto addBits = [&](const std::uint8_t* bits, std::size_t count, std::uint64_t first) {
            for (std::size_t k = 0; k < count * 8; ++k) {
                const std::uint64_t number = first + k;
                if (number > UINT32_MAX) return;
                if (bits[k / 8] & (1u << (k % 8))) pages.push_back(static_cast<std::uint32_t>(number));
            }
        };
        if (row[0] == 0) {
            // Inline: a start page, then one bit per page from it.
            addBits(row.data() + 5, row.size() - 5, LoadU32(row.data() + 1));
        } else if (row[0] == 1) {
            // Reference: page numbers of bitmap pages (05 01 00 00, then
            // bits), slot i covering the pages from i * (page size - 4) * 8.
            constexpr std::size_t kBitmapBytes = kPageSize - 4;
            std::vector<std::uint8_t> bitmap(kPageSize);
            for (std::size_t i = 0; 1 + 4 * i + 4 <= row.size(); ++i) {
                const std::uint32_t bitmapPage = LoadU32(row.data() + 1 + 4 * i);
                if (bitmapPage == 0) continue;
                const std::uint64_t at = PageOffset(bitmapPage);
                if (at == UINT64_MAX || ReadAt(at, bitmap.data(), kPageSize) != kPageSize) continue;
                if (bitmap[0] != 5 || bitmap[1] != 1) continue;
                addBits(bitmap.data() + 4, kBitmapBytes, std::uint64_t{i} * kBitmapBytes * 8);
            }
        } else {
            return;
        }
        std::sort(pages.begin(), pages.end());
    }

    // True when the page at offset lies on the page grid and the table's
    // usage map lists it.
    bool Owns(const CTableDesc& table, std::uint64_t offset) {
        const std::int64_t fromFirst = static_cast<std::int64_t>(offset) - m_nBaseShift;
        if (fromFirst < 0 || fromFirst % kPageSize != 0) return false;
        const std::uint64_t number = static_cast<std::uint64_t>(fromFirst) / kPageSize;
        return std::binary_search(table.m_ownedPages.begin(), table.m_ownedPages.end(), number);
    }
    // A map that lists none of the group's pages is not this table's (the
    // row it points at was damaged or reused), so it decides nothing.
    bool OwnsAnyPage(const CTableDesc& table, const CDataPageArray& group) {
        if (table.m_ownedPages.empty()) return false;
        return std::any_of(group.begin(), group.end(), [&](const auto& page) { return Owns(table, page->m_offset); });
    }

    // The column and index counts ReadTableDef requires, read from the first
    // page as the gathered stream would hold them (bytes past the file's end
    // as zeros); false as well when the page header cannot be read.
    bool FirstPageCountsValid(std::uint64_t offset) {
        std::uint8_t header[kTDEFPageHeaderSize];
        if (ReadAt(offset, header, sizeof header) != sizeof header) return false;
        std::uint8_t raw[TDEFHeader::kSize] = {};
        ReadAt(offset + kTDEFPageHeaderSize, raw, sizeof raw);
        const TDEFHeader h = TDEFHeader::Decode(raw);
        return h.m_columnCount >= 1 && h.m_columnCount <= 255 && h.m_physicalIndexCount <= 255;
    }

    static bool HeaderPlausible(const TDEFHeader& h) {
        return h.m_length >= TDEFHeader::kSize && (h.m_tableType == 'S' || h.m_tableType == 'N') &&
               h.m_columnSlots > 0 && h.m_varColumnCount <= h.m_columnSlots && h.m_columnCount >= 1 &&
               h.m_columnCount <= 255 && h.m_columnCount <= h.m_columnSlots &&
               h.m_logicalIndexCount <= kMaxIndexes && h.m_physicalIndexCount <= kMaxIndexes;
    }
    // Access tables may hold more indexes than columns (one per column plus
    // combinations, and a logical entry per foreign key), so the counts are
    // bounded by what a definition can describe, not by the column count.
    static constexpr std::uint32_t kMaxIndexes = 255;

    // Binary and text lengths of 0 or above 255 stand for 255; Jet 4 stores
    // text lengths in bytes.
    static std::uint16_t DescribedLength(unsigned type, unsigned stored) {
        if (type == 10 && Version == 4) stored /= 2;
        if ((type == 9 || type == 10) && (stored == 0 || stored > 255)) return 255;
        return static_cast<std::uint16_t>(stored);
    }

    void ReadIndexes(CMemStream& stream, const TDEFHeader& h, CTableDesc& table) {
        const std::size_t physicalCount = h.m_physicalIndexCount;
        const std::size_t logicalCount = h.m_logicalIndexCount;
        const std::size_t base = stream.GetPosition();
        for (std::size_t k = 0; k < physicalCount; ++k) {
            std::uint8_t raw[IndexDefBlk1::kSize];
            stream.Seek(base + k * IndexDefBlk1::kSize);
            if (stream.Read(raw, sizeof raw) != sizeof raw) break;
            const IndexDefBlk1 b = IndexDefBlk1::Decode(raw);
            auto index = std::make_unique<CIndexDesc>();
            for (int c = 0; c < CIndexDesc::kMaxColumns; ++c) {
                index->m_columns[c].columnNumber = b.m_columns[c].number;
                index->m_columns[c].order = b.m_columns[c].order;
            }
            index->m_unique = b.m_flags & 0x01 ? 1 : 0;
            index->m_ignoreNulls = b.m_flags & 0x02 ? 1 : 0;
            index->m_required = b.m_flags & 0x08 ? 1 : 0;
            index->m_name = NextGeneratedName(kTextRecoveredIndex);
            table.m_indexes.push_back(std::move(index));
        }
        // Logical entries name the physical index they use. Several may name
        // the same one: a foreign key shares the index of the primary key it
        // refers to. Such an index stays a real index under its own name; only
        // an index that nothing but foreign keys name counts as foreign.
        const std::size_t logicalAt = base + physicalCount * IndexDefBlk1::kSize;
        const std::size_t indexCount = table.m_indexes.size();
        std::vector<IndexDefBlk2> entries;
        std::vector<bool> plainUse(indexCount, false);
        for (std::size_t k = 0; k < logicalCount; ++k) {
            std::uint8_t raw[IndexDefBlk2::kSize];
            stream.Seek(logicalAt + k * IndexDefBlk2::kSize);
            if (stream.Read(raw, sizeof raw) != sizeof raw) break;
            const IndexDefBlk2 b = IndexDefBlk2::Decode(raw);
            entries.push_back(b);
            if (b.m_physicalIndex >= indexCount) continue;
            CIndexDesc& index = *table.m_indexes[b.m_physicalIndex];
            if (b.m_kind == 1) index.m_primary = 1;
            if (b.m_kind == 2) {
                if (!plainUse[b.m_physicalIndex]) index.m_foreign = 1;
            } else {
                plainUse[b.m_physicalIndex] = true;
                index.m_foreign = 0;
            }
        }
        stream.Seek(logicalAt + logicalCount * IndexDefBlk2::kSize);
        std::vector<bool> named(indexCount, false);
        for (const IndexDefBlk2& entry : entries) {
            std::u16string name = ReadName(stream);
            const std::uint32_t k = entry.m_physicalIndex;
            if (k >= indexCount || named[k] || (entry.m_kind == 2 && plainUse[k])) continue;
            table.m_indexes[k]->m_name = MakeValidObjectName(name, kTextRecoveredIndex);
            named[k] = true;
        }
        bool havePrimary = false;
        for (auto& index : table.m_indexes) {
            if (index->m_primary && havePrimary) index->m_primary = 0;
            havePrimary = havePrimary || index->m_primary;
        }
    }
};

}  // namespace jm
