#include "engine/jet/MdbFile.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Repairer.h"

namespace jm {

std::size_t CMemStream::Read(void* buffer, std::size_t count) {
    if (m_position >= m_data.size()) return 0;
    std::size_t n = std::min(count, m_data.size() - m_position);
    std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += n;
    return n;
}

CMDBFile::CMDBFile(CRepairer* repairer, CFileEx* file, int jetVersion, unsigned pageSize)
    : m_pRepairer(repairer), m_pFile(file), m_pageBuffer(pageSize), m_nJetVersion(jetVersion),
      m_nPageSize(pageSize) {}

CMDBFile::~CMDBFile() = default;

bool CMDBFile::ShouldStop() const { return m_pRepairer && m_pRepairer->ShouldStop(); }

void CMDBFile::SendLogLine(const std::u16string& text) const {
    if (m_pRepairer) m_pRepairer->SendLogLine(text);
}

bool CMDBFile::RecoverIndexes() const { return !m_pRepairer || m_pRepairer->m_options.m_bRecoverIndex != 0; }

bool CMDBFile::RecoverDeletedRows() const { return !m_pRepairer || m_pRepairer->m_options.m_bRecoverDelRec != 0; }

unsigned CMDBFile::CodePage() const { return m_pRepairer ? m_pRepairer->m_nCodePage : 1252; }

namespace {

// Only a byte of 1 (data page) or 2 / 8 (definition page) can start a page;
// every other offset fails both tests on its first byte.
inline bool MayStartPage(std::uint8_t b) { return b == 1 || b == 2 || b == 8; }

// First position in [0, n) whose byte may start a page, or n. Eight bytes at
// a time: a word without a 1, 2 or 8 byte is skipped whole.
std::size_t FindPageStart(const std::uint8_t* p, std::size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (hasZeroByte(w ^ kOnes) | hasZeroByte(w ^ (kOnes * 2)) | hasZeroByte(w ^ (kOnes * 8))) {
            for (std::size_t j = i; j < i + 8; ++j) {
                if (MayStartPage(p[j])) return j;
            }
        }
    }
    for (; i < n; ++i) {
        if (MayStartPage(p[i])) return i;
    }
    return n;
}

}  // namespace

std::int32_t CMDBFile::ScanPages(int progressBase) {
    m_pageManager.Clear();
    if (!m_pFile) return 0;
    const std::uint64_t length = m_pFile->GetLength();
    const std::uint64_t step = length * 3 / 100;
    std::uint64_t last = 0;
    // Without a callback the stop question and progress have no receiver, so
    // whole stretches without a candidate byte can be skipped at once.
    const bool silent = !m_pRepairer || !m_pRepairer->m_pfnCallback;
    m_pFile->Seek(0, CFileEx::begin);

    auto testOffset = [&](std::uint64_t pos) {
        std::uint64_t owner = 0;
        if (IsDataPage(pos, owner)) {
            m_pageManager.AddPage(std::make_unique<CPage>(pos), CPageManager::kDataPage, owner);
        } else if (GetTableDefType(pos) != 0) {
            m_pageManager.AddPage(std::make_unique<CPage>(pos), CPageManager::kTableDefPage);
        }
    };

    // Each stretch leaves a page of room in the cache block behind it, so
    // the page tests at its offsets are served from the same block.
    const std::size_t stretch = CFileEx::kBlockSize - m_nPageSize;
    std::uint64_t pos = 0;
    while (pos < length) {
        std::size_t available = 0;
        const std::uint8_t* bytes = View(pos, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                  CFileEx::kBlockSize, length - pos)),
                                         available);
        if (!bytes || available == 0) break;  // the file ended early
        const std::size_t count = std::min(available, stretch);
        if (silent) {
            std::size_t i = 0;
            while ((i += FindPageStart(bytes + i, count - i)) < count) {
                testOffset(pos + i);
                // The tests may have reloaded the cache: look again.
                bytes = View(pos, count, available);
                if (!bytes || available < count) return m_pageManager.PageCount();
                ++i;
            }
            pos += count;
            continue;
        }
        std::size_t i = 0;
        for (; i < count; ++i) {
            const std::uint64_t at = pos + i;
            if (m_pRepairer->ShouldStop()) {
                m_pFile->Seek(static_cast<std::int64_t>(at), CFileEx::begin);
                return m_pageManager.PageCount();
            }
            if (MayStartPage(bytes[i])) {
                testOffset(at);
                bytes = View(pos, count, available);
                if (!bytes || available < count) return m_pageManager.PageCount();
            }
            if (length > 0 && at >= last + step) {
                m_pRepairer->SendProgress(static_cast<std::uint8_t>(progressBase + at * 100 / (3 * length)));
                last = at;
            }
        }
        pos += count;
    }
    m_pFile->Seek(static_cast<std::int64_t>(pos), CFileEx::begin);
    return m_pageManager.PageCount();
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
