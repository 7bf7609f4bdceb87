// Shared pieces of the output tests: a repairer that records its messages,
// table descriptions built from short lists, and a reader stand-in that
// hands fixed rows to a sink the way the row decoder does.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Exceptions.h"
#include "engine/core/Variant.h"
#include "engine/db/Dao.h"
#include "engine/jet/RowSink.h"
#include "engine/jet/TableDesc.h"
#include "engine/repair/Repairer.h"
#include "tests/support/TestSupport.h"

namespace jmtest {

struct Message {
    std::uint32_t code;
    std::u16string text;
    bool operator==(const Message&) const = default;
};

// A repairer whose callback keeps every text message (progress as its value).
class RecordingRepairer : public jm::CRepairer {
public:
    RecordingRepairer() : jm::CRepairer(&Record, 0) { m_pUserData = reinterpret_cast<std::uintptr_t>(this); }
    std::vector<Message> messages;
    int stopAfter = -1;  // answer 1575 with "stop" once this many were asked (-1: never)

    std::vector<std::u16string> Texts(std::uint32_t code) const {
        std::vector<std::u16string> out;
        for (const auto& m : messages)
            if (m.code == code) out.push_back(m.text);
        return out;
    }

private:
    int m_stopQueries = 0;
    static std::int32_t Record(std::uint32_t code, const void* payload, std::uintptr_t user) {
        auto* self = reinterpret_cast<RecordingRepairer*>(user);
        if (code == jm::kMsgStopQuery) {
            ++self->m_stopQueries;
            return self->stopAfter >= 0 && self->m_stopQueries > self->stopAfter ? 1 : 0;
        }
        if (code == jm::kMsgProgress) {
            self->messages.push_back({code, std::u16string(1, static_cast<char16_t>(*static_cast<const std::uint8_t*>(payload)))});
            return 0;
        }
        self->messages.push_back({code, payload ? std::u16string(static_cast<const char16_t*>(payload)) : u""});
        return 0;
    }
};

// Points TMPDIR at a fresh folder of its own for its lifetime, so that the
// temporary databases of this process can be counted without those of other
// processes sharing the machine's temporary folder.
class PrivateTempFolder {
public:
    PrivateTempFolder() {
        if (const char* old = std::getenv("TMPDIR")) m_old = old, m_hadOld = true;
        setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    ~PrivateTempFolder() {
        if (m_hadOld) setenv("TMPDIR", m_old.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
    std::string m_old;
    bool m_hadOld = false;
};

struct ColumnSpec {
    std::uint16_t number;
    std::u16string name;
    std::uint16_t type;
    std::uint16_t length;
};

// Columns in the given order; fixed/variable and places do not matter to the
// output builder.
inline jm::CTableDesc MakeTable(std::initializer_list<ColumnSpec> columns) {
    jm::CTableDesc table;
    for (const auto& shape : columns) {
        auto column = std::make_unique<jm::CFieldDesc>();
        column->m_columnNumber = shape.number;
        column->m_name = shape.name;
        column->m_type = shape.type;
        column->m_length = shape.length;
        column->m_fixed = shape.type == 10 || shape.type == 9 || shape.type == 11 || shape.type == 12 ? 0 : 1;
        table.m_columns.push_back(std::move(column));
    }
    return table;
}

inline void AddIndex(jm::CTableDesc& table, std::u16string name, std::initializer_list<std::uint16_t> columnNumbers,
                     bool primary = false, bool unique = false, bool foreign = false) {
    auto index = std::make_unique<jm::CIndexDesc>();
    index->m_name = std::move(name);
    std::size_t k = 0;
    for (auto number : columnNumbers) index->m_columns[k++].columnNumber = number;
    index->m_primary = primary;
    index->m_unique = unique || primary;
    index->m_foreign = foreign;
    table.m_indexes.push_back(std::move(index));
}

// One source row: value per column number.
using SourceRow = std::vector<std::pair<std::uint16_t, jm::Variant>>;

// Hands the rows to the sink column by column in list order, absorbing a
// failing value and not counting a row whose record fails, as the row
// decoder does; cells are reported through the repairer.
inline std::int32_t FeedRows(const jm::CRunContext& repairer, const jm::CTableDesc& table,
                             const std::vector<SourceRow>& rows, jm::CRowSink* sink) {
    std::int32_t counted = 0;
    for (const auto& row : rows) {
        try {
            if (sink) sink->BeginRecord();
            for (std::size_t i = 0; i < table.m_columns.size(); ++i) {
                jm::Variant value;
                for (const auto& [number, v] : row)
                    if (number == table.m_columns[i]->m_columnNumber) value = v;
                try {
                    if (sink) sink->SetValue(i, value);
                } catch (const jm::CException&) {
                }
                repairer.SendReportCell(jm::VariantToText(value));
            }
            if (sink) sink->StoreRecord();
            ++counted;
        } catch (const jm::CException&) {
        }
    }
    return counted;
}

}  // namespace jmtest
