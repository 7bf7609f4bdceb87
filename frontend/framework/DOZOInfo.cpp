/*
 * Builds a plain-text system report for the log on Linux, under Windows-style headings: version,
 * kernel, the folders playing the Windows and system directories, memory, environment and mounted
 * volumes. Version numbers come from the JM_VERSION macro built into the program, and are given
 * only when the path names the running executable. Memory figures combine sysinfo with
 * /proc/meminfo. Each mounted volume is classed by its file-system type, its device and the
 * kernel's removable flag under /sys/block. Values that cannot be read stay -1 and are passed to
 * FormatThousands as they are.
 */
#include "frontend/framework/DOZOInfo.h"

#include "frontend/framework/DOZOUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

// The process environment from the C runtime, a null-terminated array walked near the end of
// AddSystemInfo.
extern char** environ;

#ifndef JM_VERSION
// A build without a defined version reports 0.0.0 in every version line.
#define JM_VERSION "0.0.0"
#endif

namespace {

// Four version numbers from JM_VERSION ("1.2.3" -> 1, 2, 3, 0).
std::array<int, 4> CompiledVersion() {
    // Missing parts stay 0, a non-numeric part becomes 0 through toInt, and parts after the fourth
    // are ignored.
    std::array<int, 4> parts{0, 0, 0, 0};
    const QStringList texts = QStringLiteral(JM_VERSION).split(u'.');
    for (int i = 0; i < 4 && i < texts.size(); ++i) parts[std::size_t(i)] = texts[i].toInt();
    return parts;
}

QString NoInfo() {
    // errno is read when this runs, so the code is whatever the most recent failing C library call
    // left.
    return QStringLiteral("Cannot get the required infomation. Error Code: %1.").arg(errno);
}

QString FolderOrError(const QString& folder) {
    return QFileInfo(folder).isDir() ? folder : NoInfo();
}

// Values of /proc/meminfo in bytes; -1 when absent.
qint64 MemInfoValue(const QByteArray& text, const char* key) {
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(wanted)) continue;
        // simplified collapses runs of blanks, so the number is the first word and a unit, if any,
        // the second.
        const QList<QByteArray> words = line.mid(wanted.size()).simplified().split(' ');
        if (words.isEmpty()) return -1;
        bool ok = false;
        const qint64 n = words[0].toLongLong(&ok);
        if (!ok) return -1;
        // Example: "MemAvailable:   2048 kB" gives 2048 * 1024 = 2097152. A value with no kB unit
        // is returned unchanged.
        return words.size() > 1 && words[1] == "kB" ? n * 1024 : n;
    }
    return -1;
}

QString DriveType(const QStorageInfo& volume) {
    // The type lists are checked before the device, so a tmpfs or network mount is never tested
    // for the removable flag.
    const QByteArray fs = volume.fileSystemType().toLower();
    static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "afs", "ceph", "glusterfs", "davfs"};
    static const char* const ram[] = {"tmpfs", "ramfs", "devtmpfs"};
    static const char* const optical[] = {"iso9660", "udf"};
    for (const char* t : remote) if (fs == t) return QStringLiteral("Remote Network Drive");
    for (const char* t : ram) if (fs == t) return QStringLiteral("RAM Disk");
    for (const char* t : optical) if (fs == t) return QStringLiteral("CD-ROM Drive");
    const QByteArray device = volume.device();
    if (device.startsWith("/dev/")) {
        // A block device the kernel marks removable (USB sticks, card readers).
        QString name = QString::fromLocal8Bit(device.mid(5));
        while (!name.isEmpty() && name.back().isDigit() && !QFile::exists(QStringLiteral("/sys/block/%1").arg(name))) name.chop(1);
        // A partition name is reduced to the block device that has a /sys/block entry. Trailing
        // digits go first, then a trailing p: sda1 becomes sda, and nvme0n1p2 loses the 2 above
        // and the p here, giving nvme0n1.
        if (name.endsWith(u'p') && !QFile::exists(QStringLiteral("/sys/block/%1").arg(name))) name.chop(1);
        QFile removable(QStringLiteral("/sys/block/%1/removable").arg(name));
        // If the flag file cannot be read, or holds anything but 1, the volume counts as a Fixed
        // Drive.
        if (removable.open(QIODevice::ReadOnly) && removable.readAll().trimmed() == "1") return QStringLiteral("Removable Drive");
        return QStringLiteral("Fixed Drive");
    }
    // A device outside /dev counts as fixed unless the file system reports no type at all.
    if (fs.isEmpty()) return QStringLiteral("Unknown Drive Type");
    return QStringLiteral("Fixed Drive");
}

}  // namespace

QString GetFileVersionText(const QString& path, int kind) {
    const QString running = QCoreApplication::applicationFilePath();
    // Returns empty unless the path resolves to the same canonical file as the running executable.
    // A missing file has an empty canonical path, so it also gives empty.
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

void AddSystemInfo(QStringList& list) {
    const QString program = QCoreApplication::applicationFilePath();
    list << QStringLiteral("Version Information:")
         << QStringLiteral("File Version: %1").arg(GetFileVersionText(program, 2))
         << QStringLiteral("Product Version: %1").arg(GetFileVersionText(program, 5))
         << kLogSeparator;

    // Operating system: kernel name and release as major.minor(two digits).build.
    utsname un{};
    if (uname(&un) == 0) {
        int major = 0, minor = 0, build = 0;
        // Fields sscanf cannot read stay 0, and the minor number is padded to two digits: release
        // "6.1-x" prints as 6.01.0.
        std::sscanf(un.release, "%d.%d.%d", &major, &minor, &build);
        list << QStringLiteral("Operating System: %1 %2.%3.%4")
                    .arg(QString::fromLocal8Bit(un.sysname))
                    .arg(major)
                    .arg(minor, 2, 10, QLatin1Char('0'))
                    .arg(build);
    } else {
        list << QStringLiteral("Operating System:  0.00.0");
    }
    list << kLogSeparator;

    // The folders that play the roles of the Windows and system folders.
    list << QStringLiteral("Windows Directory: %1").arg(FolderOrError(QStringLiteral("/usr")))
         << QStringLiteral("System Directory: %1").arg(FolderOrError(QStringLiteral("/usr/lib")))
         << QStringLiteral("Temporary Directory: %1").arg(FolderOrError(QDir::tempPath()))
         << kLogSeparator;

    // Memory: physical memory, physical + swap as the page file, the kernel's
    // commit limit as virtual memory.
    struct sysinfo si{};
    qint64 totalPhys = -1, freePhys = -1, totalPage = -1, freePage = -1, totalVirt = -1, freeVirt = -1;
    int load = 0;
    QFile memFile(QStringLiteral("/proc/meminfo"));
    const QByteArray meminfo = memFile.open(QIODevice::ReadOnly) ? memFile.readAll() : QByteArray();
    // If sysinfo fails, the physical and page-file figures stay -1 and the load stays 0.
    if (sysinfo(&si) == 0) {
        // A zero mem_unit is taken as 1, so the products below are still bytes.
        const qint64 unit = si.mem_unit ? qint64(si.mem_unit) : 1;
        totalPhys = qint64(si.totalram) * unit;
        // MemAvailable is preferred as the free figure; without it, free plus buffer RAM from
        // sysinfo is used.
        freePhys = MemInfoValue(meminfo, "MemAvailable");
        if (freePhys < 0) freePhys = qint64(si.freeram + si.bufferram) * unit;
        totalPage = totalPhys + qint64(si.totalswap) * unit;
        freePage = freePhys + qint64(si.freeswap) * unit;
        // Percent of physical memory in use, e.g. 8 GiB total and 2 GiB free gives 6 * 100 / 8 =
        // 75.
        if (totalPhys > 0) load = int((totalPhys - freePhys) * 100 / totalPhys);
    }
    // The virtual figures come only from meminfo, apart from sysinfo. Free is the commit limit
    // minus the committed amount, clamped at 0; if either value is absent, free stays -1.
    totalVirt = MemInfoValue(meminfo, "CommitLimit");
    const qint64 committed = MemInfoValue(meminfo, "Committed_AS");
    if (totalVirt >= 0 && committed >= 0) freeVirt = std::max<qint64>(0, totalVirt - committed);
    list << QStringLiteral("Memory Status:")
         << QStringLiteral("Memory in use: %1%").arg(load)
         << QStringLiteral("Total physical memory: %1 bytes").arg(FormatThousands(totalPhys))
         << QStringLiteral("Free physical memory: %1 bytes").arg(FormatThousands(freePhys))
         << QStringLiteral("Total page file memory: %1 bytes").arg(FormatThousands(totalPage))
         << QStringLiteral("Free page file memory: %1 bytes").arg(FormatThousands(freePage))
         << QStringLiteral("Total virtual memory: %1 bytes").arg(FormatThousands(totalVirt))
         << QStringLiteral("Free virtual memory: %1 bytes").arg(FormatThousands(freeVirt))
         << kLogSeparator;

    list << QStringLiteral("Environment Information:");
    for (char** e = environ; e && *e; ++e) list << QString::fromLocal8Bit(*e);
    list << kLogSeparator;

    // Mounted volumes stand for drive letters, in the order of their roots.
    list << QStringLiteral("Drive Information:");
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    // Sorting the root paths as strings puts / before /boot and /home.
    std::sort(volumes.begin(), volumes.end(),
              [](const QStorageInfo& a, const QStorageInfo& b) { return a.rootPath() < b.rootPath(); });
    for (const QStorageInfo& volume : volumes) {
        const QString root = IncludeTrailingPathDelimiter(volume.rootPath());
        const QString type = DriveType(volume);
        // Only fixed drives report sizes; a volume that is not valid or not ready shows -1 for
        // both.
        if (type == QStringLiteral("Fixed Drive")) {
            const bool ready = volume.isValid() && volume.isReady();
            const qint64 total = ready ? volume.bytesTotal() : -1;
            const qint64 free = ready ? volume.bytesAvailable() : -1;
            list << QStringLiteral("%1, %2, Total Disk Spaces: %3 bytes, Free Disk Spaces: %4 bytes.")
                        .arg(root, type, FormatThousands(total < 0 ? -1 : total), FormatThousands(free < 0 ? -1 : free));
        } else {
            list << QStringLiteral("%1, %2").arg(root, type);
        }
    }
    list << kLogSeparator << QStringLiteral("End of System Information") << kLogSeparator;
}
