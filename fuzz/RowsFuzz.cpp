// TransferRow and ReadLongValue over arbitrary rows and long-value pages.
// Input: a table description, one row, then pages placed by number into a
// small file image (the pages the row's long-value references point into):
//   [0]      bit 0: Jet 3 (0) or Jet 4 (1); bit 1: deleted rows wanted
//   [1]      column count n
//   n x 8    type, flags (bit 0 fixed, bit 1 not created), column number, length (u16),
//            fixed offset (u16), variable index
//   u16      row length, then the row bytes
//   pages    u16 page number (below kMaxPages), then one page of bytes
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/Variant.h"
#include "engine/jet/LongValue.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"
#include "engine/repair/Repairer.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr std::size_t kMaxPages = 1024;

class TextSink : public jm::CRowSink {
public:
    explicit TextSink(std::size_t columns) : m_columns(columns) {}
    void BeginRecord() override {
        if (m_open) __builtin_trap();
        m_open = true;
    }
    void SetValue(std::size_t i, const jm::Variant& value) override {
        if (!m_open || i >= m_columns) __builtin_trap();
        m_chars += jm::VariantToText(value).size();
    }
    void StoreRecord() override {
        if (!m_open) __builtin_trap();
        m_open = false;
    }

private:
    std::size_t m_columns;
    bool m_open = false;
    std::size_t m_chars = 0;
};

struct Reader {
    std::size_t at = 0;
    const std::uint8_t* data;
    std::size_t size;
    bool Has(std::size_t n) const { return size - at >= n; }
    std::uint8_t U8() { return Has(1) ? data[at++] : 0; }
    std::uint16_t U16() {
        const std::uint16_t lo = U8();
        return static_cast<std::uint16_t>(lo | (U8() << 8));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{0, data, size};
    const std::uint8_t mode = in.U8();
    const int version = (mode & 1) ? 4 : 3;
    const unsigned pageSize = version == 4 ? 4096 : 2048;

    jm::CTableDesc table;
    const unsigned columns = in.U8();
    for (unsigned i = 0; i < columns && in.Has(8); ++i) {
        auto column = std::make_unique<jm::CFieldDesc>();
        column->m_type = in.U8();
        const std::uint8_t flags = in.U8();
        column->m_fixed = flags & 1;
        column->m_created = (flags & 2) ? 0 : 1;  // only created columns are decoded
        column->m_columnNumber = in.U8();
        column->m_length = in.U16();
        column->m_fixedOffset = in.U16();
        column->m_varIndex = in.U8();
        column->m_name = u"c" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
        table.m_columns.push_back(std::move(column));
    }
    const std::size_t rowLength = in.U16();
    std::vector<std::uint8_t> row;
    while (row.size() < rowLength && in.Has(1)) row.push_back(in.U8());

    // The pages go into a sparse image as large as the highest page number.
    std::vector<std::pair<std::size_t, std::size_t>> pages;  // page number, input offset
    std::size_t highest = 0;
    while (in.Has(3)) {
        const std::size_t number = in.U16() % kMaxPages;
        pages.emplace_back(number, in.at);
        highest = std::max(highest, number + 1);
        in.at += std::min(in.size - in.at, std::size_t{pageSize});
    }
    jmfuzz::MemoryFile image(highest * pageSize);
    for (const auto& [number, from] : pages)
        image.WriteAt(number * pageSize, data + from, std::min(size - from, std::size_t{pageSize}));

    jm::CRepairer repairer;
    repairer.m_options.m_bRecoverDelRec = (mode & 2) ? 1 : 0;
    jm::CFileEx file;
    file.Open(image.Path());
    std::unique_ptr<jm::CMDBFile> reader;
    if (version == 4) reader = std::make_unique<jm::CMDBJ4File>(&repairer, &file);
    else reader = std::make_unique<jm::CMDBJ3File>(&repairer, &file);

    TextSink sink(table.m_columns.size());
    reader->TransferRow(table, row, &sink);
    reader->RowFitsTableDef(table, row);
    unsigned count = 0;
    reader->CountVarColumns(row, count);
    // Every 12-byte window of the row taken as a long-value reference.
    std::vector<std::uint8_t> value;
    for (std::size_t at = 0; at + 12 <= row.size() && at < 64; at += 4) {
        jm::ReadLongValue(*reader, row.data() + at, 12, value);
        for (std::size_t max : {std::size_t{0}, std::size_t{7}, value.size()})
            reader->DecodeText(value.data(), value.size(), max);
    }
    return 0;
}
