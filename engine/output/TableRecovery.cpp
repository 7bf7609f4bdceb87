#include "engine/output/TableRecovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "engine/core/EngineTexts.h"
#include "engine/core/Exceptions.h"
#include "engine/core/RunContext.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/JetRecords.h"
#include "engine/jet/MdbFile.h"
#include "engine/jet/ObjectNames.h"
#include "engine/jet/TableDesc.h"
#include "engine/output/RecordsetSink.h"
#include "engine/output/ThreadedRowSink.h"


namespace jm {

namespace {

constexpr long kAutoGuidAttribute = 8192;
constexpr short kCalculatedDecimalScale = 10;

}  // namespace

CDaoFieldInfo FieldInfoFor(const CFieldDesc& column, bool aceOutput, std::u16string* change) {
    CDaoFieldInfo info;
    info.m_strName = column.m_name;
    info.m_nType = static_cast<short>(column.m_type);
    info.m_lSize = column.m_length;
    std::u16string changed;
    // An .accdb keeps a calculated column as Access made it when its
    // expression is known; otherwise its stored results stay as plain values.
    const bool keepCalculated = column.m_calculated && aceOutput && !column.m_expression.empty();
    if (column.m_calculated && !keepCalculated)
        changed = u"a calculated column; its stored results are kept as plain values";
    if (keepCalculated) {
        info.m_strExpression = column.m_expression;
        info.m_nResultType = column.m_resultType;
    }
    if (column.m_type == kComplexColumnType && aceOutput && column.m_complexFieldType != 0) {
        info.m_nType = column.m_complexFieldType;
        info.m_lSize = column.m_complexValueLength;
        info.m_nPrecision = column.m_complexPrecision;
        info.m_nScale = column.m_complexScale;
    } else if (column.m_type == kComplexColumnType) {
        info.m_nType = dbLong;
        info.m_lSize = 4;
    } else if (column.m_type == dbBigInt && !aceOutput) {
        info.m_nType = dbDecimal;
        changed = u"Large Number stored as Decimal(19, 0)";
    } else if (column.m_type == kOpaqueVariableType || column.m_type == kOpaqueFixedType) {
        const bool fits = column.m_fixed && column.m_length >= 1 && column.m_length <= 255;
        info.m_nType = fits ? dbBinary : dbLongBinary;
        info.m_lSize = fits ? column.m_length : 0;
        changed = FormatText(u"a field type no reader interprets (code %u); its bytes are kept as binary data",
                             {static_cast<unsigned long long>(column.m_type)});
    } else if (column.m_type == dbExtendedDateTime && !aceOutput) {
        info.m_nType = dbText;
        info.m_lSize = 27;
        changed = u"extended Date/Time stored as text (YYYY-MM-DD hh:mm:ss.fffffff)";
    }
    if (change) *change = changed;
    if (column.m_type == dbLong && column.m_autoNumber) {
        info.m_lAttributes = dbAutoIncrField;
    } else if (column.m_type == dbGUID && column.m_autoGuid) {
        info.m_lAttributes = kAutoGuidAttribute;
        info.m_strDefaultValue = u"GenGUID()";
    }
    info.m_bAllowZeroLength = column.m_type == dbText || column.m_type == dbMemo;
    info.m_bAppendOnly = aceOutput && column.m_type == dbMemo && column.m_appendOnly;
    if (keepCalculated && column.m_type == dbDecimal) {
        // Access writes no precision or scale for these; the readers show
        // the stored results by what it writes.
        info.m_nPrecision = column.m_precision;
        info.m_nScale = column.m_scale;
    } else if (column.m_type == dbDecimal && column.m_calculated) {
        // Each calculated result has a scale of its own; this one keeps
        // every digit of the results Access writes (at most 28 in all).
        info.m_nPrecision = 28;
        info.m_nScale = kCalculatedDecimalScale;
    } else if (column.m_type == dbDecimal) {
        // A damaged definition may carry any bytes here; keep what a
        // decimal field can take.
        info.m_nScale = std::min<short>(column.m_scale, 28);
        info.m_nPrecision = std::clamp<short>(column.m_precision, std::max<short>(info.m_nScale, 1), 28);
    } else if (info.m_nType == dbDecimal) {
        info.m_nPrecision = 19;
        info.m_nScale = 0;
    }
    return info;
}

CDaoIndexInfo IndexInfoFor(const CTableDesc& table, const CIndexDesc& index) {
    CDaoIndexInfo info;
    info.m_strName = index.m_name;
    for (const CIndexColumn& entry : index.m_columns) {
        if (entry.columnNumber == 0xFFFF) continue;
        auto found = std::find_if(table.m_columns.begin(), table.m_columns.end(), [&](const auto& column) {
            return column && column->m_columnNumber == entry.columnNumber;
        });
        if (found != table.m_columns.end()) info.m_fields.push_back({(*found)->m_name, entry.order == 0});
    }
    info.m_bPrimary = index.m_primary != 0;
    info.m_bUnique = index.m_unique != 0;
    info.m_bIgnoreNulls = index.m_ignoreNulls != 0;
    info.m_bRequired = index.m_required != 0;
    return info;
}

namespace {

// Removes the given positions (ascending) from a list, highest first.
template <typename List>
void RemovePositions(List& list, const std::vector<std::size_t>& positions) {
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) list.erase(list.begin() + static_cast<long>(*it));
}

}  // namespace

int CreateTableFields(const CRunContext& run, CTableDesc& table, CDaoTableDef& definition) {
    std::vector<std::size_t> dropped;
    for (std::size_t i = 0; i < table.m_columns.size(); ++i) {
        CFieldDesc* column = table.m_columns[i].get();
        // An empty entry would shift every later field position against the
        // list position the row transfer uses, so it goes too.
        if (!column) {
            dropped.push_back(i);
            continue;
        }
        column->m_created = 0;
        try {
            std::u16string change;
            definition.CreateField(FieldInfoFor(*column, run.m_nDbVersion >= dbVersion120, &change));
            if (!change.empty())
                run.SendLogLine(FormatText(LoadEngineText(kTextColumnTypeChanged),
                                                {std::u16string_view(column->m_name),
                                                 std::u16string_view(definition.GetName()), std::u16string_view(change)}));
        } catch (const CException&) {
            dropped.push_back(i);
            continue;
        }
        column->m_created = 1;
    }
    RemovePositions(table.m_columns, dropped);
    return static_cast<int>(table.m_columns.size());
}

int CreateTableIndexes(CTableDesc& table, CDaoTableDef& definition) {
    int created = 0;
    std::vector<std::size_t> dropped;
    for (std::size_t i = 0; i < table.m_indexes.size(); ++i) {
        const CIndexDesc* index = table.m_indexes[i].get();
        if (!index || index->m_foreign) continue;
        const CDaoIndexInfo info = IndexInfoFor(table, *index);
        try {
            // An index none of whose columns exist cannot be made.
            if (info.m_fields.empty()) throw CDaoException(u"The index has no fields.");
            definition.CreateIndex(info);
            ++created;
        } catch (const CException&) {
            dropped.push_back(i);
        }
    }
    RemovePositions(table.m_indexes, dropped);
    return created;
}

int ReportColumnNames(const CRunContext& run, CTableDesc& table) {
    int count = 0;
    for (const auto& column : table.m_columns) {
        if (!column) continue;
        column->m_created = 1;
        run.SendReportCell(column->m_name);
        ++count;
    }
    run.SendEndOfCaptions();
    return count;
}

namespace {

// Rows through the transfer into an open recordset; returns how many it stored.
std::int32_t TransferInto(const CRunContext& run, CDaoRecordset& recordset, const RowTransfer& transfer) {
    CRecordsetSink sink(recordset);
    if (!run.m_bSecondThread) return transfer(&sink);
    CThreadedRowSink threaded(sink);
    const std::int32_t transferred = transfer(&threaded);
    // Rows refused after the reader counted them (one that does not flush
    // its sink) are no rows of the table.
    return transferred - static_cast<std::int32_t>(threaded.Flush());
}

}  // namespace

std::int32_t WriteRecoveredTable(const CRunContext& run, CTableDesc& table, const std::u16string& name,
                                 const RowTransfer& transfer, CDaoDatabase* database) {
    if (!database) {
        run.SendReportTable(name);
        run.SendSeparator();
        run.SendLogLine(FormatText(LoadEngineText(kTextRecoverTable), {std::u16string_view(name)}));
        ReportColumnNames(run, table);
        return transfer(nullptr) + 1;
    }

    std::int32_t result = 0;
    try {
        CDaoTableDef definition(database);
        definition.Create(name);
        CreateTableFields(run, table, definition);
        if (run.m_options.m_bRecoverIndex) CreateTableIndexes(table, definition);
        definition.Append();
        // Reported once the output holds it: a table the database refused
        // (a name in use, no field it accepted) is no table of the output.
        run.SendReportTable(name);
        run.SendSeparator();
        run.SendLogLine(FormatText(LoadEngineText(kTextRecoverTable), {std::u16string_view(name)}));
        ReportColumnNames(run, table);
        result = 1;
        try {
            CDaoRecordset recordset(database);
            recordset.Open(&definition);
            if (recordset.CanUpdate()) result = TransferInto(run, recordset, transfer) + 1;
            recordset.Close();
        } catch (const CException&) {
            // The table and the rows stored so far stay.
        }
        definition.Close();
    } catch (const CException&) {
        // Not written; what was already reported stays.
    }
    return result;
}

std::int32_t WriteRowsInto(const CRunContext& run, CTableDesc& table, const std::u16string& name,
                           const RowTransfer& transfer, CDaoDatabase& database) {
    run.SendReportTable(name);
    run.SendSeparator();
    run.SendLogLine(FormatText(LoadEngineText(kTextRecoverTable), {std::u16string_view(name)}));
    ReportColumnNames(run, table);
    std::int32_t result = 0;
    try {
        CDaoRecordset recordset(&database);
        recordset.OpenTable(name);
        if (recordset.CanUpdate()) result = TransferInto(run, recordset, transfer);
        recordset.Close();
    } catch (const CException&) {
        // The rows stored so far stay.
    }
    return result;
}

namespace {

// The run the reader serves; a reader without one reports to no one.
const CRunContext& RunOf(const CMDBFile& reader) {
    static const CRunContext silent;
    return reader.m_pRun ? *reader.m_pRun : silent;
}

}  // namespace

std::int32_t RecoverTable(CMDBFile& reader, CTableDesc& table, const std::u16string& name, CDataPageArray* group,
                          CDaoDatabase* database) {
    const std::u16string validName = MakeValidObjectName(name, kTextRecoveredTable);
    const CRunContext& run = RunOf(reader);
    return WriteRecoveredTable(
        run, table, validName, [&](CRowSink* sink) { return reader.ReadRows(table, group, sink); }, database);
}

std::int32_t RecoverTableAt(CMDBFile& reader, std::uint64_t offset, const std::u16string& name, CDataPageArray* group,
                            CDaoDatabase* database) {
    if (reader.Pages().IsTableDefDone(offset)) return 0;
    CTableDesc table;
    if (!reader.ReadTableDef(offset, table)) return 0;
    const std::int32_t result = RecoverTable(reader, table, name, group, database);
    reader.Pages().MarkTableDefDone(offset);
    return result;
}

std::int32_t RecoverTable(CMDBFile& reader, CTableDesc& table, const std::u16string& name,
                          const std::vector<CDataPageArray*>& groups, CDaoDatabase* database) {
    const std::u16string validName = MakeValidObjectName(name, kTextRecoveredTable);
    const CRunContext& run = RunOf(reader);
    return WriteRecoveredTable(
        run, table, validName,
        [&](CRowSink* sink) {
            std::int32_t rows = 0;
            for (CDataPageArray* group : groups) rows += reader.ReadRows(table, group, sink);
            return rows;
        },
        database);
}

std::u16string MakeTempDatabasePath() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error) folder.clear();

    // Successive names of one process differ even when each file is deleted
    // again at once; the start is random so that processes rarely collide.
    static unsigned next = std::random_device{}();
    auto tryIn = [&](const fs::path& dir, fs::path& out) {
        for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
            // The process id lets a later run prove the file stale when this one was killed.
            char name[32];
            std::snprintf(name, sizeof name, "AOR%ld-%04X.MDB", static_cast<long>(::getpid()), (next++) & 0xFFFFu);
            fs::path candidate = dir.empty() ? fs::current_path(error) / name : dir / name;
            int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                ::unlink(candidate.c_str());
                out = candidate;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    };
    fs::path path;
    if (folder.empty() || !tryIn(folder, path)) {
        if (!tryIn(fs::path(), path)) path = fs::path("AOR0000.MDB");
    }
    return FromUtf8(path.string());
}

}  // namespace jm
