// System information for the saved log, and the version text of a program.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Appends program, version, operating system, Qt, processor and memory, and
// the file system holding each of the files ({"source", path}, ...).
void AddSystemInfo(QStringList& list, const QList<QPair<QString, QString>>& files = {});

// Version of a program file of this suite (the version compiled into it; only
// the running program carries one). kind: 0 file version high half ("1.0"),
// 1 low half ("0.0"), 2 full file version ("1.0.0.0"), 3..5 the same for the
// product version. Any other file or kind gives an empty text.
QString GetFileVersionText(const QString& path, int kind);
