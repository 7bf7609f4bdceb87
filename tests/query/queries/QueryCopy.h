// A small copy of the query catalogue, as the catalogue phase leaves it in a
// temporary database: rows in, database path out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <map>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/DatabaseReader.h"
#include "engine/query/QueryRecovery.h"

namespace jmtest {

struct QueryRow {
    std::int32_t objectId;
    int attribute;
    std::u16string name1, name2, expression;
    std::optional<std::int16_t> flag;  // nullopt: null, as Access leaves it on many rows
};

inline constexpr char16_t kCopyTable[] = u"TempMSysQueries";

// Writes the rows (their Order in list order) to a new database at path.
// lvExtra gives the LvExtra value (a Text parameter's size) of rows by index.
inline void WriteQueryCopy(const std::filesystem::path& path, const std::vector<QueryRow>& rows,
                           const std::map<std::size_t, std::int32_t>& lvExtra = {}) {
    jm::CDaoDatabase database;
    database.Create(jm::FromUtf8(path.string()), jm::dbLangGeneral, jm::dbVersion40);
    jm::CDaoTableDef table(&database);
    table.Create(kCopyTable);
    auto field = [&](const char16_t* name, short type, long size) {
        jm::CDaoFieldInfo info;
        info.m_strName = name;
        info.m_nType = type;
        info.m_lSize = size;
        info.m_bAllowZeroLength = type == jm::dbText || type == jm::dbMemo;
        table.CreateField(info);
    };
    field(u"ObjectId", jm::dbLong, 4);
    field(u"Attribute", jm::dbByte, 1);
    field(u"Order", jm::dbBinary, 255);
    field(u"Name1", jm::dbText, 255);
    field(u"Name2", jm::dbText, 255);
    field(u"Expression", jm::dbMemo, 0);
    field(u"Flag", jm::dbInteger, 2);
    field(u"LvExtra", jm::dbLong, 4);
    table.Append();
    jm::CDaoRecordset set(&database);
    set.Open(&table);
    std::uint16_t order = 0;
    for (const auto& row : rows) {
        set.AddNew();
        set.SetFieldValue(u"ObjectId", jm::Variant::FromInt32(row.objectId));
        set.SetFieldValue(u"Attribute", jm::Variant::FromByte(static_cast<std::uint8_t>(row.attribute)));
        set.SetFieldValue(u"Order", jm::Variant::FromBytes({static_cast<std::uint8_t>(order >> 8),
                                                            static_cast<std::uint8_t>(order & 0xFF)}));
        ++order;
        if (!row.name1.empty()) set.SetFieldValue(u"Name1", jm::Variant::FromText(row.name1));
        if (!row.name2.empty()) set.SetFieldValue(u"Name2", jm::Variant::FromText(row.name2));
        if (!row.expression.empty()) set.SetFieldValue(u"Expression", jm::Variant::FromText(row.expression));
        if (row.flag) set.SetFieldValue(u"Flag", jm::Variant::FromInt16(*row.flag));
        if (const auto extra = lvExtra.find(order - 1u); extra != lvExtra.end())
            set.SetFieldValue(u"LvExtra", jm::Variant::FromInt32(extra->second));
        set.Update();
    }
    set.Close();
    table.Close();
    database.Close();
}

// The saved queries of a database written by the layer, rebuilt again from
// its own MSysQueries: name -> text. nullopt when they cannot be collected
// or a query's id has no catalogue name.
inline std::optional<std::map<std::u16string, std::u16string>> StoredQueryTexts(const std::filesystem::path& file) {
    const std::u16string path = jm::FromUtf8(file.string());
    jm::DatabaseReader reader(path);
    const jm::RowSet objects = reader.ReadTable(u"MSysObjects");
    std::size_t idColumn = objects.columns.size(), nameColumn = objects.columns.size();
    for (std::size_t c = 0; c < objects.columns.size(); ++c) {
        if (objects.columns[c] == u"Id") idColumn = c;
        if (objects.columns[c] == u"Name") nameColumn = c;
    }
    if (idColumn == objects.columns.size() || nameColumn == objects.columns.size()) return std::nullopt;
    std::map<std::int32_t, std::u16string> names;
    for (const auto& row : objects.rows)
        if (row[idColumn].kind() == jm::Variant::Kind::Int32 && row[nameColumn].kind() == jm::Variant::Kind::Text)
            names[row[idColumn].AsInt32()] = row[nameColumn].AsText();
    jm::CQueryInfoArray queries;
    jm::CollectQueries(path, u"MSysQueries", queries);
    std::map<std::u16string, std::u16string> texts;
    for (const auto& query : queries) {
        const auto name = names.find(query.m_nObjectId);
        if (name == names.end()) return std::nullopt;
        texts[name->second] = query.m_strSql;
    }
    return texts;
}

}  // namespace jmtest
