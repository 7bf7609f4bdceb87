// The MSysQueries rows of every saved query of a file as mdbtools reads
// them: query name -> multiset of "Attribute|Flag|Name1|Name2|Expression"
// (LvExtra appended for parameter rows of a Jet 4 file). ObjectId and Order
// are left aside: they number rows, they say nothing of the statement.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "tests/support/IndependentReaders.h"

namespace jmtest {

using QueryRowSet = std::multiset<std::string>;

inline std::optional<std::map<std::string, QueryRowSet>> MdbToolsQueryRows(const std::filesystem::path& file) {
    const auto objects = MdbToolsExport(file, "MSysObjects");
    const auto queries = MdbToolsExport(file, "MSysQueries");
    if (!objects || !queries) return std::nullopt;
    auto column = [](const TextTable& table, const std::string& name) {
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            if (table.columns[c] == name) return static_cast<int>(c);
        return -1;
    };
    const int id = column(*objects, "Id"), name = column(*objects, "Name"), type = column(*objects, "Type");
    if (id < 0 || name < 0 || type < 0) return std::nullopt;
    std::map<std::string, std::string> names;  // object id -> query name
    for (const auto& row : objects->rows)
        if (row[type] == "5" && row[id] && row[name]) names[*row[id]] = *row[name];
    const int objectId = column(*queries, "ObjectId"), extra = column(*queries, "LvExtra");
    std::map<std::string, QueryRowSet> result;
    for (const auto& row : queries->rows) {
        auto cell = [&](const char* columnName) {
            const int c = column(*queries, columnName);
            return c >= 0 && row[c] ? *row[c] : std::string();
        };
        std::string text = cell("Attribute") + "|" + cell("Flag") + "|" + cell("Name1") + "|" + cell("Name2") + "|" +
                           cell("Expression");
        if (extra >= 0 && cell("Attribute") == "2") text += "|" + cell("LvExtra");
        const auto owner = names.find(row[objectId].value_or(""));
        result[owner == names.end() ? "#" + row[objectId].value_or("") : owner->second].insert(text);
    }
    return result;
}

}  // namespace jmtest
