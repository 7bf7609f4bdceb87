/*
 * Saves and loads the launcher's own three options, OpenFixed, TempDir and BufSize, after the base
 * class has handled its settings. Keys are spelled like the members, and the Read fallbacks match
 * the header's initializers.
 */
#include "apps/dbsuite/LauncherSettings.h"

// TempDir is filled here from DefaultTempDir, the same value LoadSetting uses when the key is
// missing.
TLauncherSettings::TLauncherSettings(const QString& programBaseName) : TProgramSettings(programBaseName), TempDir(DefaultTempDir()) {}

void TLauncherSettings::SaveSetting()
{
    TProgramSettings::SaveSetting();
    WriteBool(QStringLiteral("OpenFixed"), OpenFixed);
    WriteString(QStringLiteral("TempDir"), TempDir);
    WriteInteger(QStringLiteral("BufSize"), BufSize);
}

void TLauncherSettings::LoadSetting()
{
    TProgramSettings::LoadSetting();
    OpenFixed = ReadBool(QStringLiteral("OpenFixed"), false);
    TempDir = ReadString(QStringLiteral("TempDir"), DefaultTempDir());
    BufSize = ReadInteger(QStringLiteral("BufSize"), 512);
}
