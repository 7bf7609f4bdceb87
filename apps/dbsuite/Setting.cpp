/*
 * Saves and loads OpenFixed, TempDir and BufSize after the base class's own settings. The
 * constructor fills TempDir from DefaultTempDir, which LoadSetting also uses when the key is
 * missing.
 */
#include "apps/dbsuite/Setting.h"

TSetting::TSetting(const QString& programBaseName) : TGSFRSetting(programBaseName), TempDir(DefaultTempDir()) {}

void TSetting::SaveSetting()
{
    TGSFRSetting::SaveSetting();
    WriteBool(QStringLiteral("OpenFixed"), OpenFixed);
    WriteString(QStringLiteral("TempDir"), TempDir);
    WriteInteger(QStringLiteral("BufSize"), BufSize);
}

void TSetting::LoadSetting()
{
    TGSFRSetting::LoadSetting();
    OpenFixed = ReadBool(QStringLiteral("OpenFixed"), false);
    TempDir = ReadString(QStringLiteral("TempDir"), DefaultTempDir());
    BufSize = ReadInteger(QStringLiteral("BufSize"), 512);
}
