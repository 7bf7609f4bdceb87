// Small builders of Jet pages for the reader tests: data pages from rows,
// definition streams from column and index lists, files from pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace jrtest {

using Bytes = std::vector<std::uint8_t>;

inline unsigned PageSizeOf(int version) { return version == 3 ? 2048 : 4096; }
inline unsigned DataHeaderOf(int version) { return version == 3 ? 10 : 14; }

inline void Put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rows packed from the page end downwards, row 0 last; flags go into the top
// bits of each entry. freeSpaceDelta spoils the free-space field.
inline Bytes MakeDataPage(int version, std::uint32_t owner, const std::vector<Bytes>& rows,
                          const std::vector<std::uint16_t>& flags = {}, int freeSpaceDelta = 0) {
    const unsigned ps = PageSizeOf(version), h = DataHeaderOf(version);
    Bytes page(ps, 0);
    page[0] = 1;
    page[1] = 1;
    Put32(page, 4, owner);
    Put16(page, h - 2, static_cast<unsigned>(rows.size()));
    unsigned end = ps;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const unsigned start = end - static_cast<unsigned>(rows[i].size());
        std::copy(rows[i].begin(), rows[i].end(), page.begin() + start);
        Put16(page, h + 2 * i, start | (i < flags.size() ? flags[i] : 0));
        end = start;
    }
    const int freeSpace = static_cast<int>(end) - static_cast<int>(h) - 2 * static_cast<int>(rows.size());
    Put16(page, 2, static_cast<unsigned>(freeSpace + freeSpaceDelta));
    return page;
}

struct ColumnLayout {
    std::uint8_t type = 4;
    std::uint16_t number = 0;
    std::uint16_t varIndex = 0;
    std::uint8_t flags = 0x03;  // fixed
    std::uint16_t fixedOffset = 0;
    std::uint16_t length = 4;
    std::u16string name;
};

struct IndexLayout {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> columns;  // number, order
    std::uint8_t flags = 0;
};

struct LogicalLayout {
    std::uint32_t physical = 0;
    std::uint8_t kind = 0;  // 1 primary, 2 foreign
    std::u16string name;
    long number = -1;  // logical index number; -1 = position in the list
};

struct TableDefLayout {
    int version = 4;
    char tableType = 'N';
    std::vector<ColumnLayout> columns;
    std::vector<IndexLayout> physical;
    std::vector<LogicalLayout> logical;
    // Header values; -1 = derived from the lists.
    long columnCount = -1, columnSlots = -1, varCount = -1, logicalCount = -1, physicalCount = -1;
};

inline void AppendName(Bytes& out, int version, const std::u16string& name) {
    if (version == 3) {
        out.push_back(static_cast<std::uint8_t>(name.size()));
        for (char16_t c : name) out.push_back(static_cast<std::uint8_t>(c));
    } else {
        const std::size_t at = out.size();
        out.resize(at + 2);
        Put16(out, at, static_cast<unsigned>(2 * name.size()));
        for (char16_t c : name) {
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    }
}

// The definition stream (what follows the 8-byte page header).
inline Bytes MakeTableDefStream(const TableDefLayout& s) {
    const bool j3 = s.version == 3;
    const std::size_t hs = j3 ? 35 : 55, e = j3 ? 8 : 12, cb = j3 ? 18 : 25, pb = j3 ? 39 : 52, lb = j3 ? 20 : 28;
    const std::size_t typeAt = j3 ? 12 : 32;
    auto val = [](long v, std::size_t dflt) { return v >= 0 ? static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(dflt); };
    unsigned varCount = 0, highest = 0;
    for (const auto& c : s.columns) {
        if (!(c.flags & 1)) ++varCount;
        highest = std::max<unsigned>(highest, c.number + 1u);
    }
    Bytes out(hs, 0);
    out[typeAt] = static_cast<std::uint8_t>(s.tableType);
    Put16(out, typeAt + 1, val(s.columnSlots, std::max<unsigned>(highest, static_cast<unsigned>(s.columns.size()))));
    Put16(out, typeAt + 3, val(s.varCount, varCount));
    Put16(out, typeAt + 5, val(s.columnCount, s.columns.size()));
    Put32(out, typeAt + 7, val(s.logicalCount, s.logical.size()));
    Put32(out, typeAt + 11, val(s.physicalCount, s.physical.size()));
    out.resize(out.size() + e * val(s.physicalCount, s.physical.size()), 0);
    for (const auto& c : s.columns) {
        Bytes b(cb, 0);
        b[0] = c.type;
        Put16(b, j3 ? 1 : 5, c.number);
        Put16(b, j3 ? 3 : 7, c.varIndex);
        b[j3 ? 13 : 15] = c.flags;
        Put16(b, j3 ? 14 : 21, c.fixedOffset);
        Put16(b, j3 ? 16 : 23, c.length);
        out.insert(out.end(), b.begin(), b.end());
    }
    for (const auto& c : s.columns) AppendName(out, s.version, c.name);
    for (const auto& ix : s.physical) {
        Bytes b(pb, 0);
        const std::size_t at = j3 ? 0 : 4;
        for (int k = 0; k < 10; ++k) {
            Put16(b, at + 3 * k, 0xFFFF);
            b[at + 3 * k + 2] = 0;
        }
        for (std::size_t k = 0; k < ix.columns.size() && k < 10; ++k) {
            Put16(b, at + 3 * k, ix.columns[k].first);
            b[at + 3 * k + 2] = ix.columns[k].second;
        }
        b[j3 ? 38 : 46] = ix.flags;
        out.insert(out.end(), b.begin(), b.end());
    }
    std::uint32_t number = 0;
    for (const auto& l : s.logical) {
        Bytes b(lb, 0);
        Put32(b, j3 ? 0 : 4, l.number >= 0 ? static_cast<std::uint32_t>(l.number) : number);
        ++number;
        Put32(b, j3 ? 4 : 8, l.physical);
        b[j3 ? 19 : 23] = l.kind;
        out.insert(out.end(), b.begin(), b.end());
    }
    for (const auto& l : s.logical) AppendName(out, s.version, l.name);
    out.push_back(0xFF);
    out.push_back(0xFF);
    Put32(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

// Definition pages carrying the stream, chained through the given page
// numbers (next of the last one: lastNext).
inline std::vector<Bytes> MakeTableDefPages(int version, const Bytes& stream, const std::vector<std::uint32_t>& pages,
                                            std::uint32_t lastNext = 0, std::uint8_t pageType = 2) {
    const unsigned ps = PageSizeOf(version);
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Bytes page(ps, 0);
        page[0] = pageType;
        page[1] = 1;
        Put32(page, 4, i + 1 < pages.size() ? pages[i + 1] : lastNext);
        const std::size_t from = i * (ps - 8);
        if (from < stream.size()) {
            const std::size_t n = std::min<std::size_t>(ps - 8, stream.size() - from);
            std::copy(stream.begin() + from, stream.begin() + from + n, page.begin() + 8);
        }
        out.push_back(std::move(page));
    }
    return out;
}

// A file of pageCount zero pages with the given pages placed by number.
struct PagedFile {
    int version = 4;
    Bytes bytes;
    explicit PagedFile(int v, std::size_t pageCount) : version(v), bytes(pageCount * PageSizeOf(v), 0) {}
    void Place(std::uint32_t pageNumber, const Bytes& page) {
        const std::size_t at = std::size_t{pageNumber} * PageSizeOf(version);
        if (bytes.size() < at + page.size()) bytes.resize(at + page.size(), 0);
        std::copy(page.begin(), page.end(), bytes.begin() + at);
    }
    void PlaceAt(std::size_t offset, const Bytes& page) {
        if (bytes.size() < offset + page.size()) bytes.resize(offset + page.size(), 0);
        std::copy(page.begin(), page.end(), bytes.begin() + offset);
    }
};

inline std::filesystem::path WriteTemp(const jmtest::TempDir& dir, const std::string& name, const Bytes& bytes) {
    auto path = dir / name;
    jmtest::WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    return path;
}

}  // namespace jrtest
