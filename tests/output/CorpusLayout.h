// What damaging a real database needs to know of its layout: the page size,
// the page-aligned data pages with their owners and row counts, and the
// definition page of every user table (from the catalogue as mdbtools reads it).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/IndependentReaders.h"

namespace jmtest {

using Bytes = std::vector<unsigned char>;

// --- the source file's own layout, as far as damaging needs it ------------

struct Layout {
    unsigned pageSize = 4096;
    bool jet3 = false;
    std::size_t pages = 0;
};

inline Layout LayoutOf(const Bytes& bytes) {
    Layout layout;
    layout.jet3 = bytes.size() > 0x14 && bytes[0x14] == 0;
    layout.pageSize = layout.jet3 ? 2048 : 4096;
    layout.pages = bytes.size() / layout.pageSize;
    return layout;
}

inline std::uint32_t U32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
inline std::uint16_t U16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

struct DataPage {
    std::size_t page;
    std::uint32_t owner;
    unsigned rows;
};

// Every page-aligned data page (type 1) with its owner and row count.
inline std::vector<DataPage> DataPages(const Bytes& bytes, const Layout& layout) {
    std::vector<DataPage> out;
    for (std::size_t p = 1; p < layout.pages; ++p) {
        const std::size_t at = p * layout.pageSize;
        if (bytes[at] != 1) continue;
        out.push_back({p, U32(bytes, at + 4), U16(bytes, at + (layout.jet3 ? 8 : 12))});
    }
    return out;
}

inline void ZeroPage(Bytes& bytes, const Layout& layout, std::size_t page) {
    std::fill_n(bytes.begin() + static_cast<long>(page * layout.pageSize), layout.pageSize, 0);
}

// User table name -> definition page, from the catalogue as mdbtools reads it.
inline std::map<std::string, std::uint32_t> DefinitionPages(const std::filesystem::path& file) {
    std::map<std::string, std::uint32_t> out;
    auto catalogue = MdbToolsExport(file, "MSysObjects");
    if (!catalogue) return out;
    auto column = [&](const char* name) {
        auto it = std::find(catalogue->columns.begin(), catalogue->columns.end(), name);
        return static_cast<std::size_t>(it - catalogue->columns.begin());
    };
    const std::size_t id = column("Id"), name = column("Name"), type = column("Type");
    if (id >= catalogue->columns.size() || name >= catalogue->columns.size() || type >= catalogue->columns.size())
        return out;
    for (const auto& row : catalogue->rows) {
        if (!row[id] || !row[name] || !row[type] || std::stol(*row[type]) != 1) continue;
        if (row[name]->rfind("MSys", 0) == 0) continue;
        out[*row[name]] = static_cast<std::uint32_t>(std::stol(*row[id]) & 0xFFFFFF);
    }
    return out;
}

}  // namespace jmtest
