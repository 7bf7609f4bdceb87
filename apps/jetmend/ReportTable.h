// One report table sent by the engine (its name, then cells: column
// captions, an end-of-header cell of "\r\n", then the values row after row),
// kept either in memory or in a temporary file so that tables with millions
// of cells do not fill the memory of the program.
#pragma once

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

// Where one cell lies in the temporary file.
struct TCellRef {
    std::int64_t FOffset = 0;  // byte offset of the cell's first byte
    std::int64_t FLength = 0;  // bytes written for the cell
};

// The cell index of the temporary-file mode. Cells are written back to back,
// so a cell's offset is the sum of the lengths before it: the list keeps the
// length of each cell in two bytes (in UTF-16 code units) and the absolute
// offset of every 64th cell, about 2 bytes per cell in all. Longer cells keep
// their length in a side table. The lengths lie in chunks of 64K: the first
// grows as a small table needs, the later ones are made whole, so a large
// table allocates once per chunk and never copies more than the first.
class TCellRefList {
public:
    void Append(std::int64_t lengthBytes);
    TCellRef At(std::size_t index) const;
    std::size_t Count() const { return FCount; }
    std::int64_t End() const { return FEnd; }
    std::size_t MemoryBytes() const;

private:
    static constexpr std::size_t kBlock = 64;
    static constexpr std::size_t kChunk = std::size_t(1) << 16;  // lengths per chunk
    static constexpr std::uint16_t kLongCell = 0xFFFF;
    std::int64_t UnitsOf(std::size_t index) const;

    std::vector<std::vector<std::uint16_t>> FUnits;
    std::size_t FCount = 0;
    std::deque<std::int64_t> FBlockStart;
    std::unordered_map<std::size_t, std::int64_t> FLongUnits;
    std::int64_t FEnd = 0;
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
