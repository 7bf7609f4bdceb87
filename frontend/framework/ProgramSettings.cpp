/*
 * Keeps one program's per-user options in a native QSettings store under one group, and tells
 * whether the running binary came from the suite's dpkg package. The store is named after the
 * given base name, or after the running executable when none is given. LoadSetting syncs from disk
 * and then reads each field through typed readers that fall back to defaults. SaveSetting writes
 * the fields and then syncs. Numbers are read back as trimmed text and parsed, so a hand-edited
 * value with spaces still loads.
 */
#include "frontend/framework/ProgramSettings.h"

#include "frontend/framework/TextAndPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
// Prefix for every key, so all values sit in one group: "OpenDirectory" is stored as
// "Misc/OpenDirectory".
const QString kGroup = QStringLiteral("Misc/");

QString RunningProgramBaseName() {
    return StripFileExt(ExtractFileName(QCoreApplication::applicationFilePath()));
}
}  // namespace

// Members are built in declaration order, so FStore is created from the already resolved name,
// which serves as both organization and application name.
TProgramSettings::TProgramSettings(const QString& programBaseName)
    : FProgramBaseName(programBaseName.isEmpty() ? RunningProgramBaseName() : programBaseName),
      FStore(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, FProgramBaseName, FProgramBaseName)) {}

TProgramSettings::~TProgramSettings() = default;

QString TProgramSettings::FileName() const { return FStore->fileName(); }

void TProgramSettings::SaveSetting() {
    WriteString(QStringLiteral("OpenDirectory"), OpenDirectory);
    WriteInteger(QStringLiteral("OpenFilterIndex"), OpenFilterIndex);
    WriteInteger(QStringLiteral("SaveFilterIndex"), SaveFilterIndex);
    WriteBool(QStringLiteral("AutoUpdate"), AutoUpdate);
    // Flushes at once, so the values are kept even if the program ends abruptly afterwards.
    FStore->sync();
}

void TProgramSettings::LoadSetting() {
    // Rereads the file first, picking up values another instance has written since.
    FStore->sync();
    OpenDirectory = ReadString(QStringLiteral("OpenDirectory"), GetDefaultOpenDirectory());
    OpenFilterIndex = ReadInteger(QStringLiteral("OpenFilterIndex"), 1);
    SaveFilterIndex = ReadInteger(QStringLiteral("SaveFilterIndex"), 1);
    // Nothing goes to the network unless the user asks for it.
    AutoUpdate = ReadBool(QStringLiteral("AutoUpdate"), false);
}

bool TProgramSettings::ReadBool(const QString& name, bool defaultValue) const {
    const QVariant v = FStore->value(kGroup + name);
    if (!v.isValid()) return defaultValue;
    bool ok = false;
    // Parsed as a trimmed number: "1", " 2 " and "-1" are true, "0" is false, and "yes" fails to
    // parse, so the default is returned.
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n != 0 : defaultValue;
}

int TProgramSettings::ReadInteger(const QString& name, int defaultValue) const {
    const QVariant v = FStore->value(kGroup + name);
    if (!v.isValid()) return defaultValue;
    bool ok = false;
    // Text that is not a number, or a number outside int range, fails toInt and gives the default.
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : defaultValue;
}

QString TProgramSettings::ReadString(const QString& name, const QString& defaultValue) const {
    const QVariant v = FStore->value(kGroup + name);
    // Only a missing key gives the default; a stored empty text is returned as it is.
    return v.isValid() ? v.toString() : defaultValue;
}

void TProgramSettings::WriteBool(const QString& name, bool value) {
    // Written as text, the form that ReadBool parses back.
    FStore->setValue(kGroup + name, value ? QStringLiteral("1") : QStringLiteral("0"));
}
void TProgramSettings::WriteInteger(const QString& name, int value) { FStore->setValue(kGroup + name, value); }
void TProgramSettings::WriteString(const QString& name, const QString& value) { FStore->setValue(kGroup + name, value); }

QString TProgramSettings::DefaultTempDir() { return QDir::toNativeSeparators(QDir::tempPath()); }

bool InstalledByPackageManager(const QString& program, const QString& packageList) {
    // dpkg lists every file of an installed package, one absolute path a line.
    QFile list(packageList);
    if (!list.open(QIODevice::ReadOnly)) return false;
    // Canonicalizing resolves symlinks, so a program started through a link matches the real path
    // that dpkg lists; a missing file yields an empty path and the check fails.
    const QString canonical = QFileInfo(program).canonicalFilePath();
    if (canonical.isEmpty()) return false;
    // Compared in the file system's byte encoding, the form the list file holds.
    const QByteArray wanted = QFile::encodeName(canonical);
    // Only whole-line equality counts, so a listed folder that merely starts the program's path
    // does not match.
    for (const QByteArray& line : list.readAll().split('\n'))
        if (line == wanted) return true;
    return false;
}

bool InstalledByPackageManager() {
    // Computed once per process; the list file is read only on the first call.
    static const bool installed = InstalledByPackageManager(QCoreApplication::applicationFilePath(),
                                                            QStringLiteral("/var/lib/dpkg/info/dbsuite.list"));
    return installed;
}
