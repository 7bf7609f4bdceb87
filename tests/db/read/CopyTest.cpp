// Every corpus database is read with DatabaseReader and written table by
// table (fields, indexes, rows) into a new database of the same version
// through the database engine layer; mdb-export then reads the same rows
// from the copy as from the original.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/DatabaseReader.h"
#include "tests/support/IndependentReaders.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct CopiedTable {
    std::string name;
    std::vector<std::string> dropped;  // columns the layer refused
    std::vector<jmtest::ValueKind> kinds;
    std::vector<std::string> columns;
};

struct CopyCounts {
    std::size_t rows = 0, refusedRows = 0, indexes = 0, refusedIndexes = 0;
};

// Writes one table: its fields (a refused field is left out, as the repair
// does), its indexes over the fields kept, then every row.
CopiedTable CopyTable(const jm::DatabaseReader& source, const std::u16string& name, jm::CDaoDatabase& target,
                      CopyCounts& counts) {
    CopiedTable copied;
    copied.name = jm::ToUtf8(name);
    const jm::CTableDesc def = source.TableDef(name);
    const jm::RowSet rows = source.ReadTable(name);

    jm::CDaoTableDef table(&target);
    table.Create(name);
    std::vector<std::size_t> kept;  // positions in rows.columns
    for (std::size_t i = 0; i < def.m_columns.size(); ++i) {
        const jm::CFieldDesc& column = *def.m_columns[i];
        jm::CDaoFieldInfo field;
        field.m_strName = column.m_name;
        field.m_nType = static_cast<short>(column.m_type);
        field.m_lSize = column.m_type == jm::dbText || column.m_type == jm::dbBinary ? column.m_length : 0;
        // Auto-numbered values are copied as they are, so the copy's fields
        // are plain.
        field.m_lAttributes = column.m_fixed ? jm::dbFixedField : jm::dbVariableField;
        field.m_bAllowZeroLength = column.m_type == jm::dbText || column.m_type == jm::dbMemo;
        if (column.m_type == jm::dbDecimal) {
            field.m_nPrecision = column.m_precision;
            field.m_nScale = column.m_scale;
        }
        try {
            table.CreateField(field);
            kept.push_back(i);
            copied.columns.push_back(jm::ToUtf8(column.m_name));
            copied.kinds.push_back(jmtest::KindOfJetType(column.m_type));
        } catch (const jm::CDaoException&) {
            copied.dropped.push_back(jm::ToUtf8(column.m_name));
        }
    }
    for (const auto& index : def.m_indexes) {
        if (index->m_foreign) continue;
        jm::CDaoIndexInfo info;
        info.m_strName = index->m_name;
        info.m_bPrimary = index->m_primary != 0;
        info.m_bUnique = index->m_unique != 0;
        info.m_bIgnoreNulls = index->m_ignoreNulls != 0;
        info.m_bRequired = index->m_required != 0;
        bool usable = true;
        for (const auto& c : index->m_columns) {
            if (c.columnNumber == 0xFFFF) break;
            auto it = std::find_if(kept.begin(), kept.end(),
                                   [&](std::size_t k) { return def.m_columns[k]->m_columnNumber == c.columnNumber; });
            if (it == kept.end()) {
                usable = false;
                break;
            }
            info.m_fields.push_back({def.m_columns[*it]->m_name, c.order == 0});
        }
        if (!usable || info.m_fields.empty()) continue;
        try {
            table.CreateIndex(info);
            ++counts.indexes;
        } catch (const jm::CDaoException& e) {
            ++counts.refusedIndexes;
            ADD_FAILURE() << copied.name << " index " << jm::ToUtf8(index->m_name) << ": "
                          << jm::ToUtf8(e.Description());
        }
    }
    table.Append();

    jm::CDaoRecordset recordset(&target);
    recordset.Open(&table);
    for (const auto& row : rows.rows) {
        try {
            recordset.AddNew();
            for (std::size_t k = 0; k < kept.size(); ++k) {
                const jm::Variant& value = row[kept[k]];
                if (value.kind() != jm::Variant::Kind::Null && value.kind() != jm::Variant::Kind::Empty)
                    recordset.SetFieldValue(static_cast<int>(k), value);
            }
            recordset.Update();
            ++counts.rows;
        } catch (const jm::CDaoException& e) {
            ++counts.refusedRows;
            ADD_FAILURE() << copied.name << " row refused: " << jm::ToUtf8(e.Description());
        }
    }
    recordset.Close();
    table.Close();
    return copied;
}

jmtest::TextTable Exported(const fs::path& file, const CopiedTable& copied) {
    auto exported = jmtest::MdbToolsExport(file, copied.name);
    EXPECT_TRUE(exported) << file << " " << copied.name;
    if (!exported) return {};
    // Columns refused by the layer are not compared.
    for (const std::string& drop : copied.dropped) {
        auto it = std::find(exported->columns.begin(), exported->columns.end(), drop);
        if (it == exported->columns.end()) continue;
        const std::size_t at = static_cast<std::size_t>(it - exported->columns.begin());
        exported->columns.erase(it);
        exported->kinds.erase(exported->kinds.begin() + at);
        for (auto& row : exported->rows) row.erase(row.begin() + at);
    }
    jmtest::TextTable kinds{copied.name, copied.columns, copied.kinds, {}};
    jmtest::AdoptKinds(*exported, kinds);
    return jmtest::Normalised(*exported);
}

// Each index other than a foreign key as one line: name, flags, columns by
// name with their order; sorted. Indexes over a dropped column are left out.
std::vector<std::string> IndexSummary(const jm::CTableDesc& def, const std::vector<std::string>& dropped = {}) {
    std::vector<std::string> lines;
    for (const auto& index : def.m_indexes) {
        if (index->m_foreign) continue;
        std::string line = jm::ToUtf8(index->m_name) + (index->m_primary ? " primary" : "") +
                           (index->m_unique ? " unique" : "") + (index->m_ignoreNulls ? " ignore-nulls" : "") +
                           (index->m_required ? " required" : "") + ":";
        bool usable = true;
        for (const auto& c : index->m_columns) {
            if (c.columnNumber == 0xFFFF) break;
            for (const auto& column : def.m_columns) {
                if (column->m_columnNumber != c.columnNumber) continue;
                const std::string name = jm::ToUtf8(column->m_name);
                usable = usable && std::find(dropped.begin(), dropped.end(), name) == dropped.end();
                line += " " + name + (c.order == 0 ? " desc" : "");
            }
        }
        if (usable) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(CopyDatabase, EveryCorpusTableCopiesToTheSameRows) {
    auto files = jmtest::CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!jmtest::HaveMdbTools()) GTEST_SKIP() << "mdbtools missing";
    jmtest::TempDir tmp;
    CopyCounts counts;
    std::size_t tables = 0, droppedColumns = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        jm::DatabaseReader source(jm::FromUtf8(file.string()));
        const fs::path copy = tmp / (file.parent_path().filename().string() + "-" + file.filename().string());
        std::vector<CopiedTable> copied;
        {
            jm::CDaoDatabase target;
            target.Create(jm::FromUtf8(copy.string()), jm::dbLangGeneral,
                          source.JetVersion() == 3 ? jm::dbVersion30 : jm::dbVersion40);
            for (const auto& name : source.TableNames()) copied.push_back(CopyTable(source, name, target, counts));
            target.Close();
        }
        ASSERT_TRUE(fs::exists(copy));
        EXPECT_EQ(jm::DatabaseReader(jm::FromUtf8(copy.string())).JetVersion(), source.JetVersion());

        auto originalNames = jmtest::MdbToolsTableNames(file);
        auto copyNames = jmtest::MdbToolsTableNames(copy);
        ASSERT_TRUE(originalNames && copyNames);
        std::sort(originalNames->begin(), originalNames->end());
        std::sort(copyNames->begin(), copyNames->end());
        EXPECT_EQ(*copyNames, *originalNames);

        // Our own reader reads the copy as mdb-reader does (one run of node
        // for the whole file).
        jm::DatabaseReader copyReader(jm::FromUtf8(copy.string()));
        auto js = jmtest::HaveMdbReader() ? jmtest::MdbReaderRead(copy) : std::nullopt;
        const jmtest::NormaliseOptions exact{.emptyAsNull = false, .maskNegativeDates = true};
        for (const CopiedTable& table : copied) {
            EXPECT_EQ(jmtest::DiffRows(Exported(file, table), Exported(copy, table)), "");
            // The indexes come back with their names, columns and flags.
            EXPECT_EQ(IndexSummary(copyReader.TableDef(jm::FromUtf8(table.name))),
                      IndexSummary(source.TableDef(jm::FromUtf8(table.name)), table.dropped))
                << table.name;
            if (!js || jmtest::ReaderMisreadsTable(file, table.name, jmtest::Reader::MdbReader)) continue;
            auto theirs = std::find_if(js->tables.begin(), js->tables.end(),
                                       [&](const jmtest::TextTable& t) { return t.name == table.name; });
            ASSERT_NE(theirs, js->tables.end()) << table.name;
            jm::RowSet back = copyReader.ReadTable(jm::FromUtf8(table.name));
            std::vector<std::string> columns;
            std::vector<jmtest::ValueKind> kinds;
            for (std::size_t i = 0; i < back.columns.size(); ++i) {
                columns.push_back(jm::ToUtf8(back.columns[i]));
                kinds.push_back(jmtest::KindOfJetType(back.types[i]));
            }
            EXPECT_EQ(jmtest::DiffRows(jmtest::Normalised(*theirs, exact),
                                       jmtest::TableFromValues(table.name, columns, kinds, back.rows, exact)),
                      "");
            ++tables;
            droppedColumns += table.dropped.size();
        }
    }
    std::printf("copied %zu tables: %zu rows (%zu refused), %zu indexes (%zu refused), %zu columns refused\n", tables,
                counts.rows, counts.refusedRows, counts.indexes, counts.refusedIndexes, droppedColumns);
}

}  // namespace
