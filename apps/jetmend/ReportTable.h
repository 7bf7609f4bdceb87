// One report table sent by the engine (its name, then cells: column
// captions, an end-of-header cell of "\r\n", then the values row after row),
// kept either in memory or in a temporary file so that tables with millions
// of cells do not fill the memory of the program.
#pragma once

#include "apps/jetmend/CellRefList.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// Raised for a cell index outside the table.
class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A unique, exclusively created file "AOR<pid>-XXXXXX.tmp" in the system's
// temporary folder; returns its path and the open descriptor, or an empty path and -1.
struct TReportTempFile {
    QString FName;
    int FFd = -1;
};
TReportTempFile MakeReportTempFileName();

class TReportTable {
public:
    // In temporary-file mode, a file that cannot be created leaves the table
    // in memory: the preview of that table must not cost the repair.
    TReportTable(const QString& ATableName, bool AUseTempFile);
    ~TReportTable();
    TReportTable(const TReportTable&) = delete;
    TReportTable& operator=(const TReportTable&) = delete;

    // Appends a cell (its text up to the first NUL); returns its index, -1 when
    // the table has no storage.
    qsizetype Add(QStringView S);
    // The same for a NUL-terminated text (an engine message), read only once.
    qsizetype Add(const char16_t* text);
    // The cell at Index; EListError "List index out of bounds (%d)" outside.
    QString Get(qsizetype Index) const;
    QString Strings(qsizetype Index) const { return Get(Index); }
    qsizetype Count() const;

    const QString& TableName() const { return FTableName; }
    bool UseTempFile() const { return FUseTempFile; }
    const QString& TempFileName() const { return FTempFileName; }
    // False once a write to the temporary file failed; such cells read back empty.
    bool WriteOk() const { return FWriteOk; }
    // Cells read back so far (how much of a table the preview has touched).
    qsizetype CellReads() const { return FCellReads; }
    // Bytes of memory the cell index holds (temporary-file mode).
    std::size_t IndexMemoryBytes() const { return FCellRefs ? FCellRefs->MemoryBytes() : 0; }

private:
    qsizetype AddCell(QStringView text);
    bool Flush() const;

    QString FTableName;
    bool FUseTempFile = false;
    QString FTempFileName;
    int FTempFile = -1;
    std::unique_ptr<TCellRefList> FCellRefs;
    std::unique_ptr<QStringList> FCells;

    // Cells not yet written to the file; flushed when full or before a read.
    mutable std::u16string FPending;
    mutable std::int64_t FFlushed = 0;
    mutable bool FWriteOk = true;
    mutable qsizetype FCellReads = 0;
};

// The report tables of one run, in the order the engine sent them.
using TMDBTableList = std::vector<std::unique_ptr<TReportTable>>;
