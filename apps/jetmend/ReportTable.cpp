#include "apps/jetmend/ReportTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPendingUnits = 128 * 1024;  // 256 KiB of text per write

void ToLittleEndian(char16_t* units, std::size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i)
            units[i] = static_cast<char16_t>((units[i] >> 8) | (units[i] << 8));
    }
}

// The text up to its first NUL. A plain scan: cells are short, and a
// general search costs more to set up than the scan itself.
QStringView UpToNul(QStringView s) {
    const QChar* const end = s.end();
    const QChar* const nul = std::find(s.begin(), end, QChar(u'\0'));
    return nul == end ? s : s.first(nul - s.begin());
}

bool WriteAll(int fd, const char* data, std::size_t size, std::int64_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

}  // namespace

TReportTempFile MakeReportTempFileName() {
    // An empty answer means the folder does not exist; never fall back to the working folder.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty()) return {};
    // The process id in the name lets a later run prove the file stale when this one was killed.
    const QString name = QStringLiteral("AOR%1-XXXXXX.tmp").arg(QCoreApplication::applicationPid());
    QByteArray pattern = QFile::encodeName(QDir(folder).filePath(name));
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0) return {};
    return TReportTempFile{QFile::decodeName(pattern), fd};
}

TReportTable::TReportTable(const QString& ATableName, bool AUseTempFile) : FTableName(ATableName) {
    if (AUseTempFile) {
        TReportTempFile file = MakeReportTempFileName();
        if (file.FFd >= 0) {
            FUseTempFile = true;
            FTempFileName = file.FName;
            FTempFile = file.FFd;
            FCellRefs = std::make_unique<TCellRefList>();
            return;
        }
    }
    FCells = std::make_unique<QStringList>();
}

TReportTable::~TReportTable() {
    if (FTempFile >= 0) ::close(FTempFile);
    if (!FTempFileName.isEmpty()) QFile::remove(FTempFileName);
}

qsizetype TReportTable::Add(QStringView S) { return AddCell(UpToNul(S)); }

qsizetype TReportTable::Add(const char16_t* text) { return AddCell(text ? QStringView(text) : QStringView()); }

qsizetype TReportTable::AddCell(QStringView text) {
    if (!FUseTempFile) {
        if (!FCells) return -1;
        FCells->append(text.toString());
        return FCells->size() - 1;
    }
    if (FTempFile < 0 || !FCellRefs) return -1;
    const auto units = static_cast<std::size_t>(text.size());
    if (FPending.size() + units > kPendingUnits) Flush();
    const std::size_t at = FPending.size();
    FPending.append(reinterpret_cast<const char16_t*>(text.utf16()), units);
    ToLittleEndian(FPending.data() + at, units);
    FCellRefs->Append(static_cast<std::int64_t>(units) * 2);
    if (FPending.size() >= kPendingUnits) Flush();
    return static_cast<qsizetype>(FCellRefs->Count()) - 1;
}

bool TReportTable::Flush() const {
    if (FPending.empty()) return true;
    if (!WriteAll(FTempFile, reinterpret_cast<const char*>(FPending.data()), FPending.size() * 2, FFlushed))
        FWriteOk = false;
    FFlushed += static_cast<std::int64_t>(FPending.size()) * 2;
    FPending.clear();
    return FWriteOk;
}

qsizetype TReportTable::Count() const {
    if (FUseTempFile) return FCellRefs ? static_cast<qsizetype>(FCellRefs->Count()) : 0;
    return FCells ? FCells->size() : 0;
}

QString TReportTable::Get(qsizetype Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    ++FCellReads;
    if (!FUseTempFile) return FCells->at(Index);
    const TCellRef ref = FCellRefs->At(static_cast<std::size_t>(Index));
    if (ref.FOffset + ref.FLength > FFlushed) Flush();
    // A zero-filled buffer: a short read ends the text at the first missing unit.
    std::u16string units(static_cast<std::size_t>(ref.FLength / 2), u'\0');
    auto* dst = reinterpret_cast<char*>(units.data());
    std::int64_t done = 0;
    while (done < ref.FLength) {
        const ssize_t n = ::pread(FTempFile, dst + done, static_cast<std::size_t>(ref.FLength - done),
                                  static_cast<off_t>(ref.FOffset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    ToLittleEndian(units.data(), units.size());
    const std::size_t nul = units.find(u'\0');
    if (nul != std::u16string::npos) units.resize(nul);
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}
