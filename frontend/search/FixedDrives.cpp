#include "frontend/search/FixedDrives.h"

#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

QString FixedDrivesFrom(const QList<TMountInfo>& mounts)
{
    static const QSet<QString> excluded = {
        // network
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("ncpfs"), QStringLiteral("afs"), QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("9p"), QStringLiteral("davfs"), QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.gvfsd-fuse"),
        // memory and pseudo
        QStringLiteral("tmpfs"), QStringLiteral("devtmpfs"), QStringLiteral("ramfs"), QStringLiteral("proc"),
        QStringLiteral("sysfs"), QStringLiteral("devpts"), QStringLiteral("cgroup"), QStringLiteral("cgroup2"),
        QStringLiteral("debugfs"), QStringLiteral("tracefs"), QStringLiteral("securityfs"), QStringLiteral("pstore"),
        QStringLiteral("bpf"), QStringLiteral("autofs"), QStringLiteral("mqueue"), QStringLiteral("hugetlbfs"),
        QStringLiteral("configfs"), QStringLiteral("fusectl"), QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"), QStringLiteral("nsfs"),
        // read-only media and packed images
        QStringLiteral("iso9660"), QStringLiteral("udf"), QStringLiteral("squashfs"), QStringLiteral("erofs"),
    };
    QList<TMountInfo> kept;
    QList<TMountInfo> sorted = mounts;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TMountInfo& a, const TMountInfo& b) { return a.Root < b.Root; });
    for (const TMountInfo& m : sorted) {
        const QString fs = m.FileSystem.toLower();
        if (m.Root.isEmpty() || excluded.contains(fs) || m.Device.contains(QLatin1String(":/"))
            || m.Device.startsWith(QLatin1String("//")))
            continue;
        // A read-only mount of a disk is still a drive; only media types are left out above.
        // The root of a container is an overlay of local disks: keep it.
        if (!m.Device.startsWith(QLatin1Char('/')) && fs != QLatin1String("overlay") && fs != QLatin1String("zfs")
            && fs != QLatin1String("btrfs"))
            continue;
        kept.append(m);
    }
    QString out;
    for (const TMountInfo& m : kept)
        out += m.Root + QLatin1Char(';');
    return out;
}

QString GetFixedDrives()
{
    QList<TMountInfo> mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid())
            continue;
        // A single file mounted over another (containers do it for /etc/hosts) is no drive.
        if (!QFileInfo(volume.rootPath()).isDir())
            continue;
        mounts.append({volume.rootPath(), QString::fromLocal8Bit(volume.device()),
                       QString::fromLatin1(volume.fileSystemType()), volume.isReadOnly()});
    }
    return FixedDrivesFrom(mounts);
}
