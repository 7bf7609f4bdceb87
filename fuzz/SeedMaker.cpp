// Makes the seed inputs of the fuzz targets from real databases: windows of
// their pages, damaged variants of them, and rows with the description of
// their table and the long-value pages they point into, in the layout the
// rows target reads. The seeds are written at run time and never kept.
//   jmfuzz-seeds CORPUS_DIR OUT_DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/core/UString.h"
#include "engine/jet/JetRecords.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/jet/TableDesc.h"
#include "engine/repair/Repairer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A missing or unreadable file gives an empty vector, which later steps treat as a file too short
// to damage.
Bytes ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Both bounds are clamped, so a start past the end yields an empty slice and a count running past
// the end is cut at the end; Slice(bytes, 1000, bytes.size()) therefore returns everything after
// the first 1000 bytes.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    from = std::min(from, bytes.size());
    count = std::min(count, bytes.size() - from);
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The kinds of damage a rescued file shows: cut short, a page lost to
// zeros, bytes lost or added in front (every page moves), flipped bits.
std::vector<std::pair<std::string, Bytes>> Damaged(const Bytes& bytes, unsigned pageSize, std::mt19937& random) {
    // The calls to random run in a fixed order, so with a fixed generator state every variant is
    // reproduced exactly.
    std::vector<std::pair<std::string, Bytes>> out;
    // Below two pages there is no page after the first to zero, and the cut length below could
    // wrap around.
    if (bytes.size() < 2 * pageSize) return out;
    const std::size_t pages = bytes.size() / pageSize;
    // Drops between half a page and one and a half pages minus one byte from the end; with
    // 2048-byte pages a 16384-byte head keeps 13313 to 15360 bytes.
    out.emplace_back("cut", Slice(bytes, 0, bytes.size() - pageSize / 2 - random() % pageSize));
    Bytes zeroed = bytes;
    // Picks page 1 to pages-1, so the first page is never zeroed and the zeroed range always lies
    // inside the bytes.
    const std::size_t lost = 1 + random() % (pages - 1);
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(lost * pageSize),
              zeroed.begin() + static_cast<std::ptrdiff_t>((lost + 1) * pageSize), 0);
    out.emplace_back("zeroed", zeroed);
    // 300 filler bytes in front, a count that is not a multiple of either page size, so no page
    // stays aligned.
    Bytes shifted(300, 0x5A);
    shifted.insert(shifted.end(), bytes.begin(), bytes.end());
    out.emplace_back("shifted", shifted);
    out.emplace_back("dropped", Slice(bytes, 1000, bytes.size()));
    Bytes flipped = bytes;
    // 64 random single-bit flips; the same bit may be hit twice and flipped back.
    for (int i = 0; i < 64; ++i) flipped[random() % flipped.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    out.emplace_back("flipped", flipped);
    return out;
}

// Little-endian, the order in which the rows target's U16 reads its two bytes.
void PutU16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Rows of every table definition the chosen reader finds, with the table
// description and the long-value pages of the file.
int RowSeeds(const fs::path& file, const Bytes& bytes, const fs::path& out) {
    jm::CRepairer repairer;
    jm::CFileEx source;
    source.Open(jm::FromUtf8(file.string()));
    jm::CMDBJ3File jet3(&repairer, &source);
    jm::CMDBJ4File jet4(&repairer, &source);
    jet3.ScanPages(0);
    jet4.ScanPages(33);
    jm::CMDBFile& reader = *jm::SelectReader(&jet3, &jet4);
    const unsigned pageSize = reader.PageSize();

    Bytes longValuePages;
    // At most six long-value pages are taken, and the loop stops at the first page not on a page
    // boundary, because its number would not place it where it was read.
    if (auto* group = reader.Pages().FindPageGroup(reader.PageOffset(jm::kLongValueOwner))) {
        std::size_t taken = 0;
        for (const auto& page : *group) {
            if (taken++ == 6 || page->m_offset % pageSize) break;
            PutU16(longValuePages, static_cast<unsigned>(page->m_offset / pageSize));
            const Bytes p = Slice(bytes, page->m_offset, pageSize);
            longValuePages.insert(longValuePages.end(), p.begin(), p.end());
        }
    }

    int written = 0;
    for (const auto& definition : reader.Pages().TableDefs()) {
        jm::CTableDesc table;
        if (!reader.ReadTableDef(definition->m_offset, table)) continue;
        const auto* group = reader.Pages().FindPageGroup(definition->m_offset);
        if (!group || group->empty()) continue;
        const std::uint64_t page = (*group)[0].m_offset;
        const unsigned rows = std::min(reader.ReadRowCount(page), 3u);
        for (unsigned i = 0; i < rows; ++i) {
            Bytes row;
            // Rows the reader cannot return are skipped, and so are rows over 0xFFFF bytes, whose
            // length would not fit the u16 field.
            if (!reader.ReadRowBytes(page, i, row) || row.size() > 0xFFFF) continue;
            Bytes seed;
            // Bit 0 tells the rows target which reader to build, and bit 1 asks it to take deleted
            // rows.
            seed.push_back(static_cast<std::uint8_t>((reader.JetVersion() == 4 ? 1 : 0) | 2));
            seed.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(table.m_columns.size(), 255)));
            for (const auto& c : table.m_columns) {
                seed.push_back(static_cast<std::uint8_t>(c->m_type));
                // Only the fixed flag is written; bit 1 stays clear, so the rows target treats
                // every column as created.
                seed.push_back(static_cast<std::uint8_t>(c->m_fixed ? 1 : 0));
                seed.push_back(static_cast<std::uint8_t>(c->m_columnNumber));
                PutU16(seed, c->m_length);
                PutU16(seed, c->m_fixedOffset);
                seed.push_back(static_cast<std::uint8_t>(c->m_varIndex));
            }
            PutU16(seed, static_cast<unsigned>(row.size()));
            seed.insert(seed.end(), row.begin(), row.end());
            seed.insert(seed.end(), longValuePages.begin(), longValuePages.end());
            // The name holds the definition's offset and the row index, so the rows of different
            // tables do not overwrite one another.
            Write(out, file.stem().string() + "-" + std::to_string(definition->m_offset) + "-" + std::to_string(i),
                  seed);
            ++written;
        }
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2 and writes nothing.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1], out = argv[2];
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().extension() == ".mdb") files.push_back(entry.path());
    // With the files sorted, each file draws the same part of the generator's sequence on every
    // run.
    std::sort(files.begin(), files.end());
    std::mt19937 random(20261213);
    std::size_t counts[4] = {};
    std::size_t fileIndex = 0;
    for (const auto& file : files) {
        const Bytes bytes = ReadAll(file);
        // A zero byte at 0x14 selects 2048-byte pages and anything else 4096; a file of 0x14 bytes
        // or fewer gets 4096.
        const unsigned pageSize = bytes.size() > 0x14 && bytes[0x14] == 0 ? 2048 : 4096;
        const std::string stem = file.stem().string();
        // Scan and definitions: the first pages, where the catalogue lives
        // (kept small: the scan tests every byte offset).
        const Bytes head = Slice(bytes, 0, 16384);
        Write(out / "page_scan", stem, head);
        Write(out / "table_def", stem, head);
        // counts holds page_scan, table_def, repair and rows, in the order the summary line prints
        // them.
        counts[0]++, counts[1]++;
        for (const auto& [kind, damaged] : Damaged(head, pageSize, random)) {
            Write(out / "page_scan", stem + "-" + kind, damaged);
            Write(out / "table_def", stem + "-" + kind, damaged);
            counts[0]++, counts[1]++;
        }
        // Whole repairs: the first pages of every file, damaged variants of
        // every third one.
        const Bytes whole = Slice(bytes, 0, 98304);
        Write(out / "repair", stem, whole);
        counts[2]++;
        // Files 0, 3, 6 and so on get damaged variants. Skipped files draw no random numbers, so
        // the files after them still get the same variants.
        if (fileIndex++ % 3 == 0) {
            for (const auto& [kind, damaged] : Damaged(whole, pageSize, random)) {
                Write(out / "repair", stem + "-" + kind, damaged);
                counts[2]++;
            }
        }
        // RowSeeds opens the file again through the engine, so its rows come from the whole file
        // and not from the slices above.
        counts[3] += static_cast<std::size_t>(RowSeeds(file, bytes, out / "rows"));
    }
    std::printf("seeds: page_scan %zu, table_def %zu, repair %zu, rows %zu\n", counts[0], counts[1], counts[2],
                counts[3]);
    return 0;
}
