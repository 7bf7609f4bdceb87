/*
 * Saves and loads the DBF program's options in the settings store. Both SaveSetting and
 * LoadSetting call the base class first and then handle one key per member, each key spelled like
 * its member. The fallback passed to each Read call matches the member's initializer in the
 * header, so a store without the key gives the same value as a new object. TempDir has no
 * initializer: the constructor and LoadSetting both take it from DefaultTempDir. Renaming a key
 * here drops that option back to its default for existing users.
 */
#include "apps/dbfmend/DbfSettings.h"

// TempDir is the only member filled here, because the header leaves it empty while every other
// member has an in-class default.
TDbfSettings::TDbfSettings(const QString& programBaseName) : TProgramSettings(programBaseName), TempDir(DefaultTempDir()) {}

void TDbfSettings::SaveSetting() {
    TProgramSettings::SaveSetting();
    WriteBool(QStringLiteral("OpenFixed"), OpenFixed);
    WriteBool(QStringLiteral("RecoverDeleted"), RecoverDeleted);
    WriteBool(QStringLiteral("RepairDate"), RepairDate);
    WriteBool(QStringLiteral("SplitTable"), SplitTable);
    WriteInteger(QStringLiteral("MaxFieldCount"), MaxFieldCount);
    WriteBool(QStringLiteral("SplitFile"), SplitFile);
    // The value is in megabytes, the unit the header notes for this member.
    WriteInteger(QStringLiteral("MaxFileSize"), MaxFileSize);
    WriteBool(QStringLiteral("ReadSrcMemoFile"), ReadSrcMemoFile);
    WriteBool(QStringLiteral("IgnoreAllZeroSrcMemoFile"), IgnoreAllZeroSrcMemoFile);
    WriteString(QStringLiteral("TempDir"), TempDir);
    WriteInteger(QStringLiteral("BufSize"), BufSize);
}

void TDbfSettings::LoadSetting() {
    // The base settings load before the program's own keys, in the same order SaveSetting writes
    // them.
    TProgramSettings::LoadSetting();
    OpenFixed = ReadBool(QStringLiteral("OpenFixed"), false);
    RecoverDeleted = ReadBool(QStringLiteral("RecoverDeleted"), true);
    RepairDate = ReadBool(QStringLiteral("RepairDate"), true);
    SplitTable = ReadBool(QStringLiteral("SplitTable"), true);
    MaxFieldCount = ReadInteger(QStringLiteral("MaxFieldCount"), 255);
    SplitFile = ReadBool(QStringLiteral("SplitFile"), false);
    // The 1024 fallback equals the reader's FMaxFileSize default, so a missing key and an unused
    // SetOptions give the same limit.
    MaxFileSize = ReadInteger(QStringLiteral("MaxFileSize"), 1024);
    ReadSrcMemoFile = ReadBool(QStringLiteral("ReadSrcMemoFile"), true);
    IgnoreAllZeroSrcMemoFile = ReadBool(QStringLiteral("IgnoreAllZeroSrcMemoFile"), true);
    TempDir = ReadString(QStringLiteral("TempDir"), DefaultTempDir());
    BufSize = ReadInteger(QStringLiteral("BufSize"), 512);
}
