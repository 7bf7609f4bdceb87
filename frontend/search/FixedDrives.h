// Which mounted file systems count as the local fixed drives the search
// window offers as "Local disks".
#pragma once

#include <QList>
#include <QString>

// A mounted file system as the local-drives item sees it.
struct TMountInfo {
    QString Root;        // mount point
    QString Device;      // "/dev/sda1", "overlay", "server:/share", ...
    QString FileSystem;  // "ext4", "nfs", ...
    bool ReadOnly = false;
};

// The local fixed drives: mounted local disk file systems, each mount point
// followed by ";", sorted by mount point ("/;/home;"). Network, pseudo,
// memory and read-only media file systems are left out. Mounts of one disk
// at several places all stay: the walk enters each folder only once anyway.
QString FixedDrivesFrom(const QList<TMountInfo>& mounts);
QString GetFixedDrives();  // the same over the mounts of this system
