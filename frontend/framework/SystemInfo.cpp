/*
 * Builds the system-information block of a saved log and answers version queries about the running
 * program from the compiled-in JM_VERSION. AddSystemInfo appends one line each for program,
 * version, operating system, Qt, processor and memory, taken from QSysInfo and the Linux /proc
 * files, then one line per (role, path) pair and a closing separator block. Any value that cannot
 * be read is written as "unknown" rather than failing. GetFileVersionText splits JM_VERSION into
 * four numbers and answers only for the path of the running executable.
 */
#include "frontend/framework/SystemInfo.h"

#include "frontend/framework/TextAndPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>

#include <array>

#ifndef JM_VERSION
// Builds without the define still compile and report "0.0.0", which CompiledVersion turns into 0,
// 0, 0, 0.
#define JM_VERSION "0.0.0"
#endif

namespace {

// Four version numbers from JM_VERSION ("1.2.3" -> 1, 2, 3, 0).
std::array<int, 4> CompiledVersion() {
    std::array<int, 4> parts{0, 0, 0, 0};
    const QStringList texts = QStringLiteral(JM_VERSION).split(u'.');
    // Missing parts stay 0, non-numeric parts become 0 through toInt, and parts past the fourth
    // are ignored: "1.2.3.4.5" gives 1, 2, 3, 4.
    for (int i = 0; i < 4 && i < texts.size(); ++i) parts[std::size_t(i)] = texts[i].toInt();
    return parts;
}

// Values of /proc/meminfo in bytes; -1 when absent.
qint64 MemInfoValue(const QByteArray& text, const char* key) {
    // The colon is part of the match, so a key that is only the start of a longer key (such as
    // "Mem" against "MemTotal") is not found.
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(wanted)) continue;
        // "MemTotal:       16318480 kB" leaves the words "16318480" and "kB", giving 16318480 *
        // 1024 bytes.
        const QList<QByteArray> words = line.mid(wanted.size()).simplified().split(' ');
        if (words.isEmpty()) return -1;
        bool ok = false;
        const qint64 n = words[0].toLongLong(&ok);
        if (!ok) return -1;
        // A number with no "kB" unit is taken as bytes as it stands.
        return words.size() > 1 && words[1] == "kB" ? n * 1024 : n;
    }
    return -1;
}

QString Megabytes(qint64 bytes) {
    // Integer division rounds down, so 1,572,864 bytes shows as "1 MB"; any negative value, such
    // as the -1 of a missing entry, shows as "unknown".
    return bytes < 0 ? QStringLiteral("unknown") : FormatThousands(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

// The processor's model name as the kernel reports it.
QString CpuModel() {
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.startsWith("model name")) continue;
            const qsizetype colon = line.indexOf(':');
            // The first "model name" line with text before its colon wins; the rest of the file is
            // not read.
            if (colon > 0) return QString::fromUtf8(line.mid(colon + 1)).simplified();
        }
    }
    // Reached when the file cannot be opened or has no usable model line.
    return QSysInfo::currentCpuArchitecture();
}

// The volume holding a path (or its nearest existing folder): mount point,
// file system type and free space.
QString FileSystemOf(const QString& path) {
    // A blank path reports "(none)" instead of being resolved against the current folder.
    if (path.trimmed().isEmpty()) return QStringLiteral("(none)");
    QFileInfo info(ExpandFileName(path));
    while (!info.exists() && info.absolutePath() != info.absoluteFilePath()) info = QFileInfo(info.absolutePath());
    const QStorageInfo volume(info.absoluteFilePath());
    if (!volume.isValid()) return QStringLiteral("unknown");
    return QStringLiteral("%1 (%2), %3 free")
        .arg(volume.rootPath(), QString::fromLatin1(volume.fileSystemType()), Megabytes(volume.bytesAvailable()));
}

}  // namespace

QString GetFileVersionText(const QString& path, int kind) {
    const QString running = QCoreApplication::applicationFilePath();
    // Both sides are compared after resolving links, so a symbolic link to the executable also
    // counts as the running program.
    if (path.isEmpty() || running.isEmpty() || QFileInfo(path).canonicalFilePath() != QFileInfo(running).canonicalFilePath())
        return {};
    const auto v = CompiledVersion();  // file and product versions are the same
    const QString high = QStringLiteral("%1.%2").arg(v[0]).arg(v[1]);
    const QString low = QStringLiteral("%1.%2").arg(v[2]).arg(v[3]);
    switch (kind) {
    case 0: case 3: return high;
    case 1: case 4: return low;
    case 2: case 5: return high + u'.' + low;
    default: return {};
    }
}

void AddSystemInfo(QStringList& list, const QList<QPair<QString, QString>>& files) {
    // Only what helps to understand a repair: never the environment, which
    // can carry tokens and passwords.
    QString name = QGuiApplication::applicationDisplayName();
    // The display name is used when one is set; otherwise the plain application name.
    if (name.isEmpty()) name = QCoreApplication::applicationName();
    list << QStringLiteral("Program: %1").arg(name)
         << QStringLiteral("Version: %1").arg(QStringLiteral(JM_VERSION))
         << QStringLiteral("Operating system: %1 (%2 %3, %4)")
                .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                     QSysInfo::currentCpuArchitecture())
         << QStringLiteral("Qt version: %1").arg(QString::fromLatin1(qVersion()))
         << QStringLiteral("CPU: %1, %2 logical processors").arg(CpuModel()).arg(QThread::idealThreadCount());
    QFile memFile(QStringLiteral("/proc/meminfo"));
    // An unreadable file leaves an empty array, so both memory values come out -1 and print as
    // "unknown".
    const QByteArray meminfo = memFile.open(QIODevice::ReadOnly) ? memFile.readAll() : QByteArray();
    list << QStringLiteral("Memory: %1 in all, %2 available")
                .arg(Megabytes(MemInfoValue(meminfo, "MemTotal")), Megabytes(MemInfoValue(meminfo, "MemAvailable")));
    // Lines follow the order of the pairs; the default empty list adds none.
    for (const auto& [role, path] : files) list << QStringLiteral("File system of the %1: %2").arg(role, FileSystemOf(path));
    list << kLogSeparator << QStringLiteral("End of System Information") << kLogSeparator;
}
