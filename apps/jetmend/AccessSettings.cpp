/*
 * Writes and reads each option under its own key, after the base class has handled its part. Every
 * default in LoadSetting matches the member's initial value, so a key never written loads as a
 * fresh object would hold it. JetVersion is stored and loaded without a range check, and the
 * window checks it when it applies it.
 */
#include "apps/jetmend/AccessSettings.h"

// TempDir starts as DefaultTempDir here, which is also the fallback when the key is missing on
// load.
TAccessSettings::TAccessSettings(const QString& programBaseName) : TProgramSettings(programBaseName), TempDir(DefaultTempDir()) {}

void TAccessSettings::SaveSetting() {
    TProgramSettings::SaveSetting();
    WriteBool(QStringLiteral("OpenFixed"), OpenFixed);
    WriteBool(QStringLiteral("BroadMatching"), BroadMatching);
    WriteBool(QStringLiteral("RecoverDelTable"), RecoverDelTable);
    WriteBool(QStringLiteral("RecoverDelRec"), RecoverDelRec);
    WriteBool(QStringLiteral("RecoverIndex"), RecoverIndex);
    WriteBool(QStringLiteral("RecoverRelation"), RecoverRelation);
    WriteBool(QStringLiteral("RecoverQueries"), RecoverQueries);
    WriteInteger(QStringLiteral("JetVersion"), JetVersion);
    WriteString(QStringLiteral("TempDir"), TempDir);
    WriteInteger(QStringLiteral("BufSize"), BufSize);
    WriteBool(QStringLiteral("UseTempFileInReport"), UseTempFileInReport);
}

void TAccessSettings::LoadSetting() {
    TProgramSettings::LoadSetting();
    OpenFixed = ReadBool(QStringLiteral("OpenFixed"), false);
    BroadMatching = ReadBool(QStringLiteral("BroadMatching"), true);
    RecoverDelTable = ReadBool(QStringLiteral("RecoverDelTable"), true);
    RecoverDelRec = ReadBool(QStringLiteral("RecoverDelRec"), true);
    RecoverIndex = ReadBool(QStringLiteral("RecoverIndex"), false);
    RecoverRelation = ReadBool(QStringLiteral("RecoverRelation"), false);
    RecoverQueries = ReadBool(QStringLiteral("RecoverQueries"), true);
    JetVersion = ReadInteger(QStringLiteral("JetVersion"), 0);
    TempDir = ReadString(QStringLiteral("TempDir"), DefaultTempDir());
    BufSize = ReadInteger(QStringLiteral("BufSize"), 512);
    UseTempFileInReport = ReadBool(QStringLiteral("UseTempFileInReport"), true);
}
