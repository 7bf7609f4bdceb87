#include "engine/jet/MdbFile.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/core/RunContext.h"
#include "engine/jet/JetRecords.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jm {

std::size_t CMemStream::Read(void* buffer, std::size_t count) {
    if (m_position >= m_data.size()) return 0;
    std::size_t n = std::min(count, m_data.size() - m_position);
    std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += n;
    return n;
}

CMDBFile::CMDBFile(CRunContext* run, CFileEx* file, int jetVersion, unsigned pageSize, PageShape shape)
    : m_pRun(run), m_pFile(file), m_pageBuffer(pageSize), m_nJetVersion(jetVersion),
      m_nPageSize(pageSize), m_shape(shape) {}

CMDBFile::~CMDBFile() = default;

bool CMDBFile::SpendLongValueWork(std::size_t bytes) {
    if (m_nLongValueBudget == 0) {
        const std::uint64_t length = m_pFile ? m_pFile->GetLength() : 0;
        m_nLongValueBudget = std::max(kLongValueWorkFloor, kLongValueWorkPerByte * length);
    }
    // A hop through a row of no bytes still costs its header.
    const std::uint64_t cost = std::max<std::uint64_t>(bytes, 4);
    if (m_nLongValueWork + cost > m_nLongValueBudget) return false;
    m_nLongValueWork += cost;
    return true;
}

namespace {

// perByte units per byte of the file, at least floor.
std::uint64_t BudgetFor(CFileEx* file, std::uint64_t perByte, std::uint64_t floor) {
    const std::uint64_t length = file ? file->GetLength() : 0;
    return std::max(floor, perByte * length);
}

}  // namespace

bool CMDBFile::SpendCandidateWork(std::uint64_t bytes) {
    if (m_candidateWorkBudget == 0) m_candidateWorkBudget = BudgetFor(m_pFile, kCandidateWorkPerByte, kCandidateWorkFloor);
    const std::uint64_t budget = m_candidateWorkBudget;
    if (m_candidateWork + bytes > budget) {
        m_candidateWork = budget;
        return false;
    }
    m_candidateWork += bytes;
    return true;
}

bool CMDBFile::SpendRowBytes(std::size_t bytes) {
    if (m_rowBytesBudget == 0) m_rowBytesBudget = BudgetFor(m_pFile, kRowBytesPerByte, kRowBytesFloor);
    if (m_rowBytes + bytes > m_rowBytesBudget) return false;
    m_rowBytes += bytes;
    return true;
}

std::uint64_t CMDBFile::GeneratedTableLimit() const {
    const std::uint64_t length = m_pFile ? m_pFile->GetLength() : 0;
    return std::max(kGeneratedTablesFloor, length / kBytesPerGeneratedTable);
}

bool CMDBFile::ShouldStop() const { return m_pRun && m_pRun->ShouldStop(); }

void CMDBFile::SendLogLine(const std::u16string& text) const {
    if (m_pRun) m_pRun->SendLogLine(text);
}

bool CMDBFile::RecoverIndexes() const { return !m_pRun || m_pRun->m_options.m_bRecoverIndex != 0; }

bool CMDBFile::RecoverDeletedRows() const { return !m_pRun || m_pRun->m_options.m_bRecoverDelRec != 0; }

unsigned CMDBFile::CodePage() const { return m_pRun ? m_pRun->m_nCodePage : 1252; }

namespace {

// Only a byte of 1 (data page) or 2 / 8 (definition page) can start a page;
// every other offset fails both tests on its first byte.
inline bool MayStartPage(std::uint8_t b) { return b == 1 || b == 2 || b == 8; }

// Bit i set when byte i of the 32 at p may start a page: a byte b with
// b - 1 in [0, 1] or b == 8.
inline std::uint32_t CandidateMask32(const std::uint8_t* p) {
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1), eight = _mm_set1_epi8(8);
    auto half = [&](const std::uint8_t* q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i d = _mm_sub_epi8(v, one);
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(d, one), d);
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(v, eight))));
    };
    return half(p) | (half(p + 16) << 16);
#else
    std::uint32_t mask = 0;
    for (unsigned i = 0; i < 32; ++i) mask |= MayStartPage(p[i]) ? 1u << i : 0u;
    return mask;
#endif
}

}  // namespace

inline bool CMDBFile::WorthTesting(const std::uint8_t* p, std::size_t available) const {
    // The first checks of IsDataPage and GetTableDefType, on bytes at hand;
    // whatever they cannot see is left to the tests.
    if (p[0] == 1) {
        const std::size_t header = m_shape.dataHeaderSize;
        if (available < header) return true;
        const unsigned rows = LoadU16(p + header - 2);
        if (rows < 1 || rows > m_shape.maxRows) return false;
        if (available < header + 2 * rows) return true;
        // The last row starts right after the free space.
        const unsigned last = LoadU16(p + header + 2 * (rows - 1)) & kRowOffsetMask;
        return last <= m_nPageSize && last == LoadU16(p + 2) + header + 2 * rows;
    }
    if (p[0] == 2 || p[0] == 8) {
        const std::size_t at = m_shape.tableTypeAt;
        if (available < at + 7) return true;
        if (p[at] != 'S' && p[at] != 'N') return false;
        const unsigned columns = LoadU16(p + at + 5);
        return columns >= 1 && columns <= 255;
    }
    return false;
}

std::int32_t CMDBFile::ScanPages(int progressBase) {
    m_pageManager.Clear();
    m_nBaseShift = 0;
    if (!m_pFile) return 0;
    const std::uint64_t length = std::min(m_pFile->GetLength(), m_scanLimit.load(std::memory_order_relaxed));
    const std::uint64_t step = length * 3 / 100;
    std::uint64_t last = 0;
    // The stop question before the first offset and then once per question
    // span: its answer only changes when a person asks, and asking at every
    // offset would cost more than the page tests themselves.
    std::uint64_t nextQuestion = 0;
    m_pFile->Seek(0, CFileEx::begin);

    // Each stretch leaves a page of room in the cache block behind it, so
    // the page tests at its offsets are served from the same block.
    const std::size_t stretch = CFileEx::kBlockSize - m_nPageSize;
    std::uint64_t pos = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t available = 0;

    // Both page tests at pos + i; the cache may move, so the stretch's bytes
    // are looked up again afterwards (same file bytes, maybe a new address).
    // Whatever ends the scan, what it found is placed on the file's grid and
    // the damaged pages of found tables within the scanned stretch adopted.
    auto finish = [&](std::uint64_t end) {
        m_pFile->Seek(static_cast<std::int64_t>(end), CFileEx::begin);
        DetectBaseShift();
        AdoptDamagedDataPages(end);
        return m_pageManager.PageCount();
    };

    auto testOffset = [&](std::size_t i) -> bool {
        if (!WorthTesting(bytes + i, available - i)) return true;
        const std::uint64_t at = pos + i;
        std::uint64_t owner = 0;
        if (IsDataPage(at, owner)) {
            m_pageManager.AddPage(std::make_unique<CPage>(at), CPageManager::kDataPage, owner);
        } else if (GetTableDefType(at) != 0) {
            m_pageManager.AddPage(std::make_unique<CPage>(at), CPageManager::kTableDefPage);
        }
        const std::size_t had = available;
        bytes = View(pos, had, available);
        return bytes && available == had;
    };

    while (pos < length) {
        if (pos == nextQuestion) {
            if (pos >= m_scanLimit.load(std::memory_order_relaxed) || ShouldStop()) return finish(pos);
            nextQuestion += kStopQuestionSpan;
        }
        bytes = View(pos, static_cast<std::size_t>(std::min<std::uint64_t>(CFileEx::kBlockSize, length - pos)),
                     available);
        if (!bytes || available == 0) break;  // the file ended early
        // A piece ends before the next question and at the offset whose
        // test is followed by the next progress report.
        const std::uint64_t reportAt = last + step;
        const std::uint64_t toReport = reportAt >= pos ? reportAt - pos + 1 : 1;
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>({available, stretch, nextQuestion - pos, toReport}));
        std::size_t i = 0;
        for (; i + 32 <= count; i += 32) {
            for (std::uint32_t mask = CandidateMask32(bytes + i); mask; mask &= mask - 1) {
                if (!testOffset(i + static_cast<std::size_t>(__builtin_ctz(mask)))) return finish(pos + i);
            }
        }
        for (; i < count; ++i) {
            if (MayStartPage(bytes[i]) && !testOffset(i)) return finish(pos + i);
        }
        pos += count;
        const std::uint64_t at = pos - 1;
        if (at >= last + step) {
            if (m_pRun) m_pRun->SendProgress(static_cast<std::uint8_t>(progressBase + at * 100 / (3 * length)));
            last = at;
        }
    }
    return finish(pos);
}

void CMDBFile::AdoptDamagedDataPages(std::uint64_t end) {
    const std::uint64_t length = std::min(m_pFile->GetLength(), end);
    const std::size_t header = m_shape.dataHeaderSize;
    std::vector<CDataPageArray*> grown;
    for (std::uint32_t page = 0;; ++page) {
        // A run stopped after the scan ends this walk too.
        if (page % kAdoptionPagesPerQuestion == kAdoptionPagesPerQuestion - 1 && ShouldStop()) break;
        const std::uint64_t at = PageOffset(page);
        if (at == UINT64_MAX) continue;
        if (at + header > length) break;
        std::size_t available = 0;
        const std::uint8_t* p = View(at, header, available);
        if (!p || available < header || p[0] != 1) continue;
        const unsigned rows = LoadU16(p + header - 2);
        if (rows < 1 || rows > m_shape.maxRows) continue;
        // The owner is a found definition, or a table whose other pages name
        // it (its definition page may be damaged past the page test). Usage
        // maps (owner 0), page 1 and long values are no table's.
        const std::uint32_t ownerPage = LoadU32(p + 4);
        const std::uint64_t owner = PageOffset(ownerPage);
        if (owner == UINT64_MAX || ownerPage <= 1 || ownerPage == kLongValueOwner) continue;
        if (!m_pageManager.FindTableDef(owner) && !m_pageManager.FindPageGroup(owner)) continue;
        std::uint64_t recordedOwner = 0;
        if (IsDataPage(at, recordedOwner)) continue;  // recorded by the scan
        m_pageManager.AddPage(std::make_unique<CPage>(at), CPageManager::kDataPage, owner);
        grown.push_back(m_pageManager.FindPageGroup(owner));
    }
    // Groups stay in file order, as the scan made them.
    for (CDataPageArray* group : grown) {
        std::sort(group->m_pages.begin(), group->m_pages.end(),
                  [](const auto& a, const auto& b) { return a->m_offset < b->m_offset; });
    }
}

void CMDBFile::DetectBaseShift() {
    // Votes of every recorded page for its position within a page.
    std::map<std::uint64_t, std::size_t> votes;
    std::size_t total = 0;
    for (const auto& page : m_pageManager.TableDefs()) {
        ++votes[page->m_offset % m_nPageSize];
        ++total;
    }
    for (const auto& [owner, group] : m_pageManager.Groups()) {
        for (const auto& page : *group) {
            ++votes[page->m_offset % m_nPageSize];
            ++total;
        }
    }
    if (total == 0) return;
    auto best = std::max_element(votes.begin(), votes.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    // Only a clear majority of the pages on one grid says where the pages
    // lie; a few stray copies of pages say nothing.
    if (2 * best->second <= total) return;
    const auto residue = static_cast<std::int64_t>(best->first);
    const auto pageSize = static_cast<std::int64_t>(m_nPageSize);

    // The owners named by the data pages tell how far the file moved: count
    // the groups whose owner definition is found.
    auto hits = [&](std::int64_t shift) {
        std::size_t n = 0;
        for (const auto& [owner, group] : m_pageManager.Groups()) {
            const std::int64_t at = static_cast<std::int64_t>(owner) + shift;
            if (at >= 0 && m_pageManager.FindTableDef(static_cast<std::uint64_t>(at))) ++n;
        }
        return n;
    };
    // Bytes added before page 0 move it forward by the residue; bytes lost
    // move it back by a page less the residue.
    std::int64_t shift = 0;
    std::size_t found = hits(0);
    if (residue != 0) {
        const std::int64_t added = residue, lost = residue - pageSize;
        const std::size_t hitsAdded = hits(added), hitsLost = hits(lost);
        shift = hitsLost > hitsAdded ? lost : added;
        found = std::max(hitsLost, hitsAdded);
    }
    // Whole pages added as well (a prefix of any length, also gigabytes)
    // leave the pages on their grid but every reference that many pages
    // short: then the catalogue definition (page 2) is not where the
    // references put it, and hardly any owner is found. A damaged file that
    // lost a few definitions, its catalogue's among them, still finds most
    // owners and stays as it is. A distance is taken only when it finds a
    // system table's definition at page 2 and more than half the owners.
    // The largest groups vote for the distances tried: from their owner to
    // each definition ahead of it on the grid (their own definition gives
    // every group the same distance, other ones scatter).
    auto catalogueAt = [&](std::int64_t candidate) {
        const std::int64_t at = 2 * pageSize + candidate;
        return at >= 0 && GetTableDefType(static_cast<std::uint64_t>(at)) == 'S';
    };
    const std::size_t groups = m_pageManager.Groups().size();
    if (catalogueAt(shift) || 4 * found >= groups) {
        SetBaseShift(shift);
        return;
    }
    std::vector<std::uint64_t> sampleOwners;
    {
        std::vector<std::pair<std::size_t, std::uint64_t>> bySize;
        for (const auto& [owner, group] : m_pageManager.Groups()) bySize.push_back({group->size(), owner});
        const std::size_t n = std::min<std::size_t>(bySize.size(), kShiftSampleGroups);
        std::partial_sort(bySize.begin(), bySize.begin() + static_cast<std::ptrdiff_t>(n), bySize.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < n; ++i) sampleOwners.push_back(bySize[i].second);
    }
    std::map<std::int64_t, std::size_t> distances;
    for (const std::uint64_t owner : sampleOwners) {
        const std::int64_t at = static_cast<std::int64_t>(owner) + shift;
        for (const auto& page : m_pageManager.TableDefs()) {
            const std::int64_t distance = static_cast<std::int64_t>(page->m_offset) - at;
            if (distance > 0 && distance % pageSize == 0) ++distances[distance];
        }
    }
    std::vector<std::pair<std::size_t, std::int64_t>> ranked;
    for (const auto& [distance, count] : distances) ranked.push_back({count, distance});
    const std::size_t tried = std::min<std::size_t>(ranked.size(), kShiftCandidates);
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(tried), ranked.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    std::int64_t wholePages = 0;
    for (std::size_t i = 0; i < tried; ++i) {
        if (!catalogueAt(shift + ranked[i].second)) continue;
        const std::size_t n = hits(shift + ranked[i].second);
        if (n > found && 2 * n > groups) {
            found = n;
            wholePages = ranked[i].second;
        }
    }
    SetBaseShift(shift + wholePages);
}

void CMDBFile::SetBaseShift(std::int64_t shift) {
    if (shift == 0) return;
    m_nBaseShift = shift;
    m_pageManager.ShiftGroupKeys(shift);
}

CMDBFile* SelectReader(CMDBFile* jet3, CMDBFile* jet4) {
    if (!jet3) return jet4;
    if (!jet4) return jet3;
    const std::int32_t n3 = jet3->Pages().PageCount();
    const std::int32_t n4 = jet4->Pages().PageCount();
    if (n3 > n4) return jet3;
    if (n4 > n3) return jet4;
    const bool s3 = jet3->GetTableDefType(jet3->PageOffset(2)) == 'S';
    const bool s4 = jet4->GetTableDefType(jet4->PageOffset(2)) == 'S';
    if (s3 && !s4) return jet3;
    if (!s3 && s4) return jet4;
    std::uint8_t header[21] = {};
    if (jet3->ReadAt(0, header, sizeof header) == sizeof header && header[0] == 0 && header[20] == 0) return jet3;
    return jet4;
}

}  // namespace jm
