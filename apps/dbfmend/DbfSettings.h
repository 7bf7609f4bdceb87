// Settings of the DBF repair program (store "dbfmend", group "Misc").
#pragma once

#include "frontend/framework/ProgramSettings.h"

class TDbfSettings : public TProgramSettings {
public:
    explicit TDbfSettings(const QString& programBaseName = QString());

    QString GetDefaultOpenDirectory() override { return {}; }
    void SaveSetting() override;
    void LoadSetting() override;

    // Each initializer from here down matches LoadSetting's fallback for the same key; change both
    // together or a new object and an empty store disagree.
    bool OpenFixed = false;
    bool RecoverDeleted = true;
    bool RepairDate = true;
    bool SplitTable = true;
    int MaxFieldCount = 255;
    bool SplitFile = false;
    int MaxFileSize = 1024;  // megabytes
    bool ReadSrcMemoFile = true;
    bool IgnoreAllZeroSrcMemoFile = true;
    // Left empty here; the constructor fills it from DefaultTempDir.
    QString TempDir;
    int BufSize = 512;
};
