// Index pages of one Jet index: leaves (page type 0x04) holding every entry
// and, when one leaf is not enough, node pages (type 0x03) above them.
//
// What the table definition needs from a build (IndexPagesResult):
//   - physical index block, root page field (J3 offset 34 / J4 offset 38 of
//     the block): rootPage;
//   - the index's usage map (row pointer at J3 30 / J4 34 of the block):
//     a bit for every page in `pages` (root, nodes and leaves);
//   - the per-physical-index statistics right after the TDEF header
//     (J3 8 / J4 12 bytes each): +0 u32 entryCount, +4 u32 distinctKeys,
//     J4 +8 u32 0;
//   - the global usage map: every page in `pages` is in use.
// An empty index is a single empty leaf at the root page.
//
// Per row, for each physical index: take the values of the block's columns
// in block order, IndexKeyColumn{type, descending = order byte 0x00}, build
// the key with MakeIndexKey and add {key, data page, row slot}. An index
// with flag 0x02 (ignore nulls) leaves out rows whose key values are all
// null (AllKeyValuesNull); flag 0x01 (unique) refuses a second row with the
// same key bytes unless a key value is null (AnyKeyValueNull). Flags: 0x01
// unique, 0x02 ignore nulls, 0x08 required, J4 adds 0x80; a primary key is
// 0x09 / 0x89. The usage map of the index (and the TDEF statistics) must be
// rewritten whenever the index is rebuilt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jm {

// One entry: the key (IndexKey.h) and the row it points to.
struct IndexEntry {
    std::vector<std::uint8_t> key;
    std::uint32_t dataPage = 0;  // < 2^24
    std::uint8_t row = 0;        // slot on the data page
};

// Jet's entry order: keys as byte strings, equal keys by row pointer.
bool IndexEntryLess(const IndexEntry& a, const IndexEntry& b);
void SortIndexEntries(std::vector<IndexEntry>& entries);

// Where the built pages go. The writer owns page numbering and the file.
class IndexPageSink {
public:
    virtual ~IndexPageSink() = default;
    // A fresh page number for a new index page.
    virtual std::uint32_t AllocatePage() = 0;
    // The full page (PageSize bytes) for that page number.
    virtual void WritePage(std::uint32_t page, const std::vector<std::uint8_t>& bytes) = 0;
};

struct IndexPagesRequest {
    int jetVersion = 4;          // 3: 2048-byte pages, 4: 4096-byte pages
    std::uint32_t tdefPage = 0;  // owning table's first TDEF page, written into every index page
    // The root goes to this page when non-zero (the page the writer reserved
    // when the index was created); otherwise it is allocated.
    std::uint32_t rootPage = 0;
    // Pages of an earlier build of the same index, used before allocating new
    // ones (rebuilding an index after more rows were added).
    std::vector<std::uint32_t> reusePages;
};

struct IndexPagesResult {
    std::uint32_t rootPage = 0;
    std::vector<std::uint32_t> pages;   // every page written, root first
    std::vector<std::uint32_t> unusedReusePages;  // reusePages not needed this time: free them
    std::uint32_t entryCount = 0;
    std::uint32_t distinctKeys = 0;
    unsigned levels = 1;                // 1 = the root is a leaf
};

// Builds the pages of an index from its entries, which must be sorted with
// SortIndexEntries (throws CDaoException when they are not strictly
// ascending, i.e. unsorted or the same row twice, or when one entry is too
// long for a page).
IndexPagesResult BuildIndexPages(const IndexPagesRequest& request, const std::vector<IndexEntry>& entries,
                                 IndexPageSink& sink);

// One entry of an index page as read back: key bytes and the pointer that
// follows them (for node pages the child page too).
struct IndexPageEntry {
    std::vector<std::uint8_t> key;
    std::uint32_t dataPage = 0;
    std::uint8_t row = 0;
    std::uint32_t childPage = 0;  // node pages only
};

struct IndexPageContent {
    std::uint8_t pageType = 0;  // 0x03 node, 0x04 leaf
    std::uint32_t tdefPage = 0;
    std::uint32_t prevPage = 0;
    std::uint32_t nextPage = 0;
    std::uint32_t tailPage = 0;  // nodes: rightmost child, which has no entry of its own
    std::vector<IndexPageEntry> entries;
};

// Decodes one index page (prefix compression and the entry bitmap undone).
// Returns false when the bytes are not a well-formed index page.
bool ParseIndexPage(int jetVersion, const std::uint8_t* page, std::size_t size, IndexPageContent& out);

}  // namespace jm
