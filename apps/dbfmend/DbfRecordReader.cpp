/*
 * Reads the records of a DBF table for preview, using the field descriptors and record information
 * the engine delivers rather than the file's own header. Files are opened read-only under a shared
 * lock. GetField locates a field from the reported start offset and the record length, then turns
 * its raw bytes into text through the engine's field routines. Memo fields are fetched from an
 * opened DBT or FPT memo file, whose block size comes from that file's own header.
 */
#include "apps/dbfmend/DbfRecordReader.h"

#include <QFileInfo>

#include <sys/file.h>

#include <algorithm>
#include <cstring>

#include "engine/core/UString.h"
#include "engine/dbf/DbfEngineAbi.h"
#include "frontend/framework/TextAndPaths.h"



namespace {

constexpr std::size_t kNameBytes = 11;
constexpr std::size_t kTypeOffset = 11;
constexpr std::size_t kLengthOffset = 16;
constexpr std::size_t kMemoTextSize = dbf::kMemoTextMax;

std::uint8_t FieldType(const TFieldDesc& desc) { return desc[kTypeOffset]; }
std::size_t FieldLength(const TFieldDesc& desc) { return desc[kLengthOffset]; }

bool IsMemoType(std::uint8_t type) { return type == 'M' || type == 'G' || type == 'P' || type == 'V'; }

// Read-only and, like a share-deny-write open, refused while another
// process holds the file exclusively; also keeps writers that lock out.
std::unique_ptr<QFile> OpenDenyWrite(const QString& fileName) {
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return nullptr;
    // Returning null destroys the file object, which closes the file.
    if (::flock(file->handle(), LOCK_SH | LOCK_NB) != 0) return nullptr;
    return file;
}

// Stops at the first NUL or after size bytes, whichever comes first.
QString TextUpToNul(const std::uint8_t* bytes, std::size_t size) {
    const auto* end = std::find(bytes, bytes + size, std::uint8_t{0});
    return AnsiToQString(bytes, static_cast<std::size_t>(end - bytes));
}

QString ReplaceExt(const QString& path, const QString& ext) { return StripFileExt(path) + ext; }

}  // namespace

QString AnsiToQString(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return {};
    // Decoded as code page 1252; if that yields nothing, each byte is taken as Latin-1.
    if (auto text = jm::DecodeCodePage(bytes, size, 1252))
        return QString::fromUtf16(text->data(), static_cast<qsizetype>(text->size()));
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
}

TDBFFieldRoutines EngineFieldRoutines() { return TDBFFieldRoutines{&DbfFieldText, &DbfMemoFieldText}; }

TDbfRecordReader::TDbfRecordReader() : TDbfRecordReader(EngineFieldRoutines()) {}

TDbfRecordReader::TDbfRecordReader(const TDBFFieldRoutines& routines) : FRoutines(routines) {}

TDbfRecordReader::~TDbfRecordReader() = default;

void TDbfRecordReader::AddFieldDesc(const void* desc32) {
    if (desc32 == nullptr) return;
    auto desc = std::make_unique<TFieldDesc>();
    // Copied, so the engine's buffer only needs to last for this call.
    std::memcpy(desc->data(), desc32, kFieldDescSize);
    FFieldDescList.push_back(std::move(desc));
}

void TDbfRecordReader::SetRecordInfo(const void* info12) {
    if (info12 == nullptr) return;
    std::memcpy(&FRecordInfo, info12, sizeof(FRecordInfo));
}

void TDbfRecordReader::SetOptions(const std::uint8_t* options, std::int32_t maxFileSizeMB) {
    // Keeps the pointer, not the bytes, so the options buffer must outlive any later GetField
    // calls.
    FPOptions = options;
    FMaxFileSize = maxFileSizeMB;
}

bool TDbfRecordReader::OpenFile(const QString& fileName) {
    // Closes any previous file first, so a failed open leaves no file and a zeroed header.
    CloseFile();
    auto file = OpenDenyWrite(fileName);
    if (!file) return false;
    TDBFHeader header{};
    if (file->read(reinterpret_cast<char*>(&header), sizeof(header)) != static_cast<qint64>(sizeof(header)))
        return false;
    FDBFHeader = header;
    FFileStream = std::move(file);
    return true;
}

void TDbfRecordReader::CloseFile() {
    FFileStream.reset();
    FDBFHeader = TDBFHeader{};
}

bool TDbfRecordReader::OpenMemoFile(const QString& fileName) {
    CloseMemoFile();
    auto file = OpenDenyWrite(fileName);
    if (!file) return false;
    std::uint8_t head[512];
    const qint64 got = file->read(reinterpret_cast<char*>(head), sizeof(head));
    std::int32_t blockSize = 0;
    if (QFileInfo(fileName).suffix().toUpper() != QLatin1String("FPT")) {
        // DBT block size is a little-endian word at bytes 20 and 21, so 00 02 gives 512. A zero
        // word, or a header shorter than 22 bytes, gives the default.
        const unsigned word = got > 21 ? head[20] | (head[21] << 8) : 0;
        blockSize = word != 0 ? static_cast<std::int32_t>(word) : kDefaultMemoBlkSize;
    } else {
        // FPT block size is a big-endian word at bytes 6 and 7, so 02 00 gives 512.
        const unsigned word = got > 7 ? (head[6] << 8) | head[7] : 0;
        blockSize = word != 0 ? static_cast<std::int32_t>(word) : kDefaultFptBlkSize;
    }
    FMemoStream = std::move(file);
    FMemoFileName = fileName;
    FMemoBlkSize = blockSize;
    return true;
}

void TDbfRecordReader::CloseMemoFile() {
    FMemoStream.reset();
    FMemoFileName.clear();
    FMemoBlkSize = kDefaultMemoBlkSize;
}

std::uint64_t TDbfRecordReader::RecordLength() const {
    // One byte comes before the fields of each record, so fields of 10 and 8 bytes give a length
    // of 19.
    std::uint64_t length = 1;
    for (const auto& desc : FFieldDescList) length += FieldLength(*desc);
    return length;
}

QString TDbfRecordReader::FieldName(std::size_t index) const {
    return TextUpToNul(FieldDesc(index).data(), kNameBytes);
}

std::size_t TDbfRecordReader::FieldWidth(std::size_t index) const { return FieldLength(FieldDesc(index)); }

QString TDbfRecordReader::GetField(std::uint32_t recIndex, std::size_t fieldIndex) const {
    if (FFieldDescList.empty() || !FFileStream || recIndex >= FRecordInfo.FCount ||
        fieldIndex >= FFieldDescList.size())
        return {};
    const TFieldDesc& desc = *FFieldDescList[fieldIndex];
    const std::size_t len = FieldLength(desc);
    // Pre-filled with blanks so that a skipped seek or a short read yields a blank field.
    std::vector<std::uint8_t> buffer(len, ' ');

    std::uint64_t before = 0;
    for (std::size_t i = 0; i < fieldIndex; ++i) before += FieldLength(*FFieldDescList[i]);
    // Offsets the engine reports come from a damaged file; anything the
    // arithmetic cannot place is read as a record past the end.
    const std::uint64_t position = static_cast<std::uint64_t>(FRecordInfo.FStartOff) +
                                   static_cast<std::uint64_t>(recIndex) * RecordLength() + 1 + before;
    // With a start of 66, a record length of 19, record 2 and field 1 after a 10-byte field, the
    // position is 66 + 38 + 1 + 10 = 115. A negative start, a position past INT64_MAX or an empty
    // field skips the read.
    if (FRecordInfo.FStartOff >= 0 && position <= static_cast<std::uint64_t>(INT64_MAX) && len > 0 &&
        FFileStream->seek(static_cast<qint64>(position))) {
        const qint64 got = FFileStream->read(reinterpret_cast<char*>(buffer.data()), static_cast<qint64>(len));
        (void)got;  // a short read leaves the rest blank
    }

    const std::uint8_t type = FieldType(desc);
    if (!IsMemoType(type)) {
        // The routine works on the raw field in the buffer, which is then read back as text.
        if (FRoutines.FieldToText)
            FRoutines.FieldToText(buffer.data(), desc.data(), FPOptions, FMaxFileSize);
        if (type == 'I') {
            std::int32_t value = 0;
            std::memcpy(&value, buffer.data(), std::min<std::size_t>(len, sizeof(value)));
            return QString::number(value);
        }
        return TextUpToNul(buffer.data(), len);
    }
    if (!FMemoStream || !FRoutines.MemoToText) return {};
    // The extra zero byte keeps the output terminated even when the routine fills all
    // kMemoTextSize bytes.
    char out[kMemoTextSize + 1] = {};
    const std::u16string memoPath = FMemoFileName.toStdU16String();
    FRoutines.MemoToText(buffer.data(), desc.data(), FMemoStream->handle(), FMemoBlkSize, memoPath.c_str(), out,
                         static_cast<std::int32_t>(kMemoTextSize));
    return TextUpToNul(reinterpret_cast<const std::uint8_t*>(out), kMemoTextSize);
}

QString TDbfRecordReader::ChooseMemoFile(const QString& source, const TDBFHeader& header) {
    // Windows finds either case; here both spellings are looked for.
    for (const char* ext : {".DBT", ".dbt", ".FPT", ".fpt"}) {
        const QString candidate = ReplaceExt(source, QLatin1String(ext));
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    // Used only when no memo file exists: these header bytes choose FPT, and any other value
    // chooses DBT.
    const bool fox = header.FMagic == 0x30 || header.FMagic == 0x31 || header.FMagic == 0xF5 || header.FMagic == 0xFB;
    const QString ext = fox ? QStringLiteral(".FPT") : QStringLiteral(".DBT");
    const QString sourceExt = QFileInfo(source).suffix();
    // The default extension follows the case of the source's extension: a.dbf gives a.fpt or
    // a.dbt, while A.DBF, or a name without an extension, gets uppercase.
    return ReplaceExt(source, sourceExt == sourceExt.toLower() && !sourceExt.isEmpty() ? ext.toLower() : ext);
}


