// The Jet reader: one abstract class, two concrete versions (Jet 3 with
// 2048-byte pages, Jet 4 with 4096-byte pages) built on one template. Both
// readers scan the same open file; the one that recognises more pages is
// kept. The virtual operations keep the order of the original reader's
// table of operations.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/FileEx.h"
#include "engine/core/Variant.h"
#include "engine/jet/CalculatedColumns.h"
#include "engine/jet/PageManager.h"

namespace jm {

class CRunContext;
class CRowSink;
class CTableDesc;

// A definition gathered from its page chain, parsed from memory.
class CMemStream {
public:
    std::vector<std::uint8_t> m_data;

    std::size_t Read(void* buffer, std::size_t count);
    void Seek(std::size_t position) { m_position = position; }
    std::size_t GetPosition() const { return m_position; }
    std::size_t GetLength() const { return m_data.size(); }
    void Truncate() {
        m_data.clear();
        m_position = 0;
    }
    void Append(const std::uint8_t* bytes, std::size_t count) { m_data.insert(m_data.end(), bytes, bytes + count); }

private:
    std::size_t m_position = 0;
};

// Entry of a data page's row offset table.
struct CRowSlot {
    std::uint16_t m_offset = 0;  // from the start of the page
    std::uint16_t m_flags = 0;   // top 3 bits of the entry
    // Bit 0x4000 marks a deleted row.
    bool IsDeleted() const { return (m_flags & 0x4000) != 0; }
    // 0x4000 without 0x8000: the slot keeps only a 4-byte pointer to the
    // row's new place (which carries 0x8000); the bytes are no row at all.
    bool IsOverflowPointer() const { return (m_flags & 0xC000) == 0x4000; }
};

class CMDBFile {
public:
    // Where a page's first bytes say whether it can be a page at all: the
    // data page header (its size, where the row count lies, the most rows)
    // and the table type of a definition page (from the page start; the
    // column count follows it at +5).
    struct PageShape {
        std::size_t dataHeaderSize;
        unsigned maxRows;
        std::size_t tableTypeAt;
    };
    CMDBFile(CRunContext* run, CFileEx* file, int jetVersion, unsigned pageSize, PageShape shape);
    virtual ~CMDBFile();                                                              // slot 0
    CMDBFile(const CMDBFile&) = delete;
    CMDBFile& operator=(const CMDBFile&) = delete;

    virtual void Reserved() {}                                                        // slot 1
    // True with the owner definition's offset when a data page starts here.
    virtual bool IsDataPage(std::uint64_t offset, std::uint64_t& ownerOffset) = 0;   // slot 2
    // 'S' or 'N' when a definition page of this version starts here, else 0.
    virtual int GetTableDefType(std::uint64_t offset) = 0;                           // slot 3
    virtual bool ReadTableDef(std::uint64_t offset, CTableDesc& table) = 0;          // slot 4
    // Transfers the group's rows; the number transferred.
    virtual std::int32_t ReadRows(CTableDesc& table, CDataPageArray* group, CRowSink* sink) = 0;  // slot 5
    virtual bool PagesFitTableDef(std::uint64_t offset, CDataPageArray* group) = 0;  // slot 8
    virtual bool BuildTableDefFromRows(CDataPageArray* group, CTableDesc& table) = 0;  // slot 9
    virtual std::uint64_t PageOffset(std::uint32_t page) = 0;                        // slot 10
    // One name at the stream's position; advances past it.
    virtual std::u16string ReadName(CMemStream& stream) = 0;                          // slot 11
    virtual std::u16string DecodeText(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars) = 0;  // 12
    virtual bool BinaryToVariant(const std::uint8_t* bytes, std::size_t size, std::size_t maxLength,
                                 Variant& out) = 0;                                   // slot 13
    virtual bool TransferRow(const CTableDesc& table, const std::vector<std::uint8_t>& row, CRowSink* sink) = 0;  // 14
    virtual bool RowFitsTableDef(const CTableDesc& table, const std::vector<std::uint8_t>& row) = 0;  // 15
    virtual bool CountVarColumns(const std::vector<std::uint8_t>& row, unsigned& count) = 0;           // 16

    // --- row access (after the original slots) ---
    // Entry i of the page's row offset table; false when i is beyond the row
    // count or the entry points outside the page.
    virtual bool ReadRowOffset(std::uint64_t pageOffset, unsigned i, CRowSlot& slot) = 0;
    // The bytes of row i (up to where row i - 1 starts, or the page end).
    virtual bool ReadRowBytes(std::uint64_t pageOffset, unsigned i, std::vector<std::uint8_t>& bytes,
                              CRowSlot* slot = nullptr) = 0;
    // Row count of the data page at pageOffset, 0 when the header cannot be
    // read or the count is not 1 to the most a page holds.
    virtual unsigned ReadRowCount(std::uint64_t pageOffset) = 0;
    // Concatenation of bytes 8.. of every page of the definition's chain.
    virtual std::size_t GatherTableDef(std::uint64_t offset, CMemStream& stream) = 0;
    // DecodeText into a text the caller keeps (its storage is reused).
    virtual void DecodeTextInto(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars,
                                std::u16string& text) {
        text = DecodeText(bytes, size, maxChars);
    }

    CRunContext* m_pRun;
    CFileEx* m_pFile;
    // The calculated columns the catalogue's table properties name, by the
    // offset of their table's definition; ReadTableDef gives them their
    // expressions.
    std::map<std::uint64_t, std::map<std::u16string, CCalculatedColumn>> m_calculatedColumns;

    unsigned PageSize() const { return m_nPageSize; }
    int JetVersion() const { return m_nJetVersion; }
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
        return m_pFile ? m_pFile->ReadAt(offset, buffer, count) : 0;
    }
    CPageManager& Pages() { return m_pageManager; }
    const CPageManager& Pages() const { return m_pageManager; }

    // Tests every byte offset of the file for a data page and a definition
    // page, asking the stop question before the first offset and then once
    // per kStopQuestionSpan offsets, and reporting progress from progressBase
    // to progressBase + 33. Returns the pages recorded.
    std::int32_t ScanPages(int progressBase);
    static constexpr std::uint64_t kStopQuestionSpan = 65536;
    // Later scans look only at the file's first bytes (a stopped run
    // rescanning what an earlier scan saw). Another thread may set it while
    // the scan runs: the scan then ends at its next stop question past end.
    void LimitScan(std::uint64_t end) { m_scanLimit.store(end, std::memory_order_relaxed); }

    // Where page 0 lies relative to offset 0: non-zero when bytes were lost
    // or added before the first page and every page moved with them. Page
    // references of the file (owners, chains, long values, catalogue ids)
    // are page numbers, so PageOffset adds it to find the pages again.
    std::int64_t BaseShift() const { return m_nBaseShift; }

    // Long-value rows are each part of one value, so a run reads about the
    // file's size of them (a few times over when a group is matched to
    // several definitions). Rows shared by many references, or chains
    // through every row of the file, would make that grow with the square of
    // the file; the chains of one reader stop once they have taken this many
    // bytes per byte of the file (and at least kLongValueWorkFloor).
    static constexpr std::uint64_t kLongValueWorkPerByte = 8;
    static constexpr std::uint64_t kLongValueWorkFloor = 1u << 20;
    // Takes bytes from the budget; false (taking nothing) once it is spent.
    bool SpendLongValueWork(std::size_t bytes);

    // Weak evidence is tried on candidates: orphan groups tested against
    // definitions, definitions rebuilt from a group's rows. A flood of page
    // candidates (one every few bytes, each claiming a page of rows) would
    // make those tries grow far faster than the file, so the bytes they read
    // come from a budget of kCandidateWorkPerByte per byte of the file (at
    // least kCandidateWorkFloor); a spent budget fails the try.
    static constexpr std::uint64_t kCandidateWorkPerByte = 128;
    static constexpr std::uint64_t kCandidateWorkFloor = std::uint64_t{128} << 20;
    bool SpendCandidateWork(std::uint64_t bytes);
    std::uint64_t CandidateWork() const { return m_candidateWork; }

    // Rows handed to the output. Recognised pages of a real file do not
    // overlap, so its rows add up to less than the file; overlapping page
    // candidates would each deliver a page of the same bytes again. The rows
    // of one reader stop at kRowBytesPerByte bytes per byte of the file (at
    // least kRowBytesFloor), which bounds the output by a small multiple of
    // the source.
    static constexpr std::uint64_t kRowBytesPerByte = 2;
    static constexpr std::uint64_t kRowBytesFloor = std::uint64_t{1} << 20;
    bool SpendRowBytes(std::size_t bytes);

    // Tables under generated names (definitions without a catalogue entry,
    // orphan groups): each costs the output a definition and its maps, and a
    // flood of candidates would make tens of thousands of them. At most one
    // per kBytesPerGeneratedTable of the file (at least
    // kGeneratedTablesFloor) are made.
    static constexpr std::uint64_t kBytesPerGeneratedTable = 16384;
    static constexpr std::uint64_t kGeneratedTablesFloor = 64;
    std::uint64_t GeneratedTableLimit() const;
    std::uint64_t GeneratedTablesLeft() const {
        const std::uint64_t limit = GeneratedTableLimit();
        return limit > m_generatedTables ? limit - m_generatedTables : 0;
    }
    void CountGeneratedTable() { ++m_generatedTables; }

protected:
    const std::uint8_t* View(std::uint64_t offset, std::size_t count, std::size_t& available) {
        available = 0;
        return m_pFile ? m_pFile->View(offset, count, available) : nullptr;
    }
    // The stop question; false without a run.
    bool ShouldStop() const;
    void SendLogLine(const std::u16string& text) const;
    bool RecoverIndexes() const;
    bool RecoverDeletedRows() const;
    unsigned CodePage() const;

    CPageManager m_pageManager;
    std::vector<std::uint8_t> m_pageBuffer;  // one page, for gathering definitions
    std::int64_t m_nBaseShift = 0;
    std::atomic<std::uint64_t> m_scanLimit{UINT64_MAX};
    std::uint64_t m_nLongValueWork = 0;
    std::uint64_t m_nLongValueBudget = 0;  // learnt from the file's length at first use
    std::uint64_t m_candidateWork = 0;
    std::uint64_t m_rowBytes = 0;
    // Learnt from the file's length at first use too: they are asked for
    // every candidate page and every row, and the length costs a system call.
    std::uint64_t m_candidateWorkBudget = 0;
    std::uint64_t m_rowBytesBudget = 0;
    std::uint64_t m_generatedTables = 0;

private:
    // False when the bytes at p (available of them) fail the first checks of
    // both page tests; the tests themselves decide the rest.
    bool WorthTesting(const std::uint8_t* p, std::size_t available) const;
    // After a scan: learns the base shift from where most pages lie and
    // moves the group keys (owner offsets) with it.
    void DetectBaseShift();
    void SetBaseShift(std::int64_t shift);
    // Groups that vote for the whole pages of a shift, and distances tried.
    static constexpr std::size_t kShiftSampleGroups = 32;
    static constexpr std::size_t kShiftCandidates = 4;
    // After the base shift: a page on the page grid that starts like a data
    // page and names a recorded definition as its owner joins that owner's
    // group even when its row offset table failed the page test (a damaged
    // entry); its rows are then read one by one. Only pages before end, the
    // stretch the scan saw.
    void AdoptDamagedDataPages(std::uint64_t end);
    static constexpr std::uint32_t kAdoptionPagesPerQuestion = 4096;

    int m_nJetVersion;
    unsigned m_nPageSize;
    PageShape m_shape;
};

// The reader the repair continues with once both have scanned: more pages
// recorded wins; on a tie, the one that sees the catalogue definition
// ('S') at page 2; otherwise the header's version byte (Jet 3 only when the
// first 21 bytes exist and bytes 0 and 20 are 0).
CMDBFile* SelectReader(CMDBFile* jet3, CMDBFile* jet4);

}  // namespace jm
