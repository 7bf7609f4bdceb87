// TDbfRecordReader: reads the records of a repaired DBF table straight from the
// (damaged) source file, one field at a time, for the result window. The
// engine tells where the records lie and which fields they hold during the
// run; the engine's field routines turn each raw value into display text.
#pragma once

#include <QFile>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>



#pragma pack(push, 1)
// The first 32 bytes of a DBF file.
struct TDBFHeader {
    std::uint8_t FMagic;
    std::uint8_t FYear;
    std::uint8_t FMonth;
    std::uint8_t FDay;
    std::uint32_t FCount;
    std::uint16_t FHeaderSize;
    std::uint16_t FRecSize;
    std::uint16_t FReserved1;
    std::uint8_t FTransaction;
    std::uint8_t FEncryption;
    std::uint8_t FLan[12];
    std::uint8_t FMDX;
    std::uint8_t FLangID;
    std::uint16_t FReserved2;
};
// Where the records lie, as the engine sends it with code 1579.
struct TRecordInfo {
    std::int64_t FStartOff;
    std::uint32_t FCount;
};
#pragma pack(pop)
static_assert(sizeof(TDBFHeader) == 32);
static_assert(sizeof(TRecordInfo) == 12);

inline constexpr std::size_t kFieldDescSize = 32;
// Where a field descriptor keeps the field's type letter.
inline constexpr std::size_t kFieldTypeOffset = 11;
using TFieldDesc = std::array<std::uint8_t, kFieldDescSize>;

// The engine's two display routines (ordinals 2 and 3). The program binds
// them to libdbfmend.so; a test may put others in their place.
struct TDBFFieldRoutines {
    void (*FieldToText)(std::uint8_t* field, const std::uint8_t* descriptor, const std::uint8_t* options,
                        std::int32_t maxFileSizeMb);
    void (*MemoToText)(const std::uint8_t* field, const std::uint8_t* descriptor, std::intptr_t memoHandle,
                       std::int32_t memoBlockSize, const char16_t* memoPath, char* output, std::int32_t outputSize);
};
// The routines of the linked engine library.
TDBFFieldRoutines EngineFieldRoutines();

// 8-bit DBF text in the ANSI code page (Windows-1252, Latin-1 where 1252
// leaves a byte undefined).
QString AnsiToQString(const std::uint8_t* bytes, std::size_t size);

class TDbfRecordReader {
public:
    static constexpr std::int32_t kDefaultMemoBlkSize = 512;
    static constexpr std::int32_t kDefaultFptBlkSize = 64;

    TDbfRecordReader();
    explicit TDbfRecordReader(const TDBFFieldRoutines& routines);
    ~TDbfRecordReader();
    TDbfRecordReader(const TDbfRecordReader&) = delete;
    TDbfRecordReader& operator=(const TDbfRecordReader&) = delete;

    // Engine messages during a run: one field descriptor (32 bytes), the
    // record information (12 bytes).
    void AddFieldDesc(const void* desc32);
    void SetRecordInfo(const void* info12);
    // The options record and the maximum output size handed on to ordinal 2.
    void SetOptions(const std::uint8_t* options, std::int32_t maxFileSizeMB);

    // Opens for reading while others may read but not write. A failure
    // leaves no stream and a zero header; nothing escapes.
    bool OpenFile(const QString& fileName);
    void CloseFile();
    bool OpenMemoFile(const QString& fileName);
    void CloseMemoFile();

    // The display text of one field of one record; empty when out of range
    // or without a source.
    QString GetField(std::uint32_t recIndex, std::size_t fieldIndex) const;

    // The memo file beside a source: .DBT before .FPT when present, else by
    // the header's file type.
    static QString ChooseMemoFile(const QString& source, const TDBFHeader& header);

    std::size_t FieldCount() const { return FFieldDescList.size(); }
    const TFieldDesc& FieldDesc(std::size_t index) const { return *FFieldDescList.at(index); }
    // The descriptor's name bytes (up to 11, to the first NUL) as ANSI text.
    QString FieldName(std::size_t index) const;
    // Bytes the field takes in every record.
    std::size_t FieldWidth(std::size_t index) const;
    const TRecordInfo& RecordInfo() const { return FRecordInfo; }
    const TDBFHeader& DBFHeader() const { return FDBFHeader; }
    bool HasFile() const { return FFileStream != nullptr; }
    bool HasMemoFile() const { return FMemoStream != nullptr; }
    const QString& MemoFileName() const { return FMemoFileName; }
    std::int32_t MemoBlkSize() const { return FMemoBlkSize; }
    std::int32_t MaxFileSize() const { return FMaxFileSize; }
    // Sum of the field lengths plus the deletion flag byte.
    std::uint64_t RecordLength() const;

private:
    TDBFFieldRoutines FRoutines;
    std::vector<std::unique_ptr<TFieldDesc>> FFieldDescList;
    TRecordInfo FRecordInfo{};
    TDBFHeader FDBFHeader{};
    const std::uint8_t* FPOptions = nullptr;
    std::int32_t FMaxFileSize = 1024;
    std::unique_ptr<QFile> FFileStream;
    std::unique_ptr<QFile> FMemoStream;
    QString FMemoFileName;
    std::int32_t FMemoBlkSize = kDefaultMemoBlkSize;
};


