// Settings of the Access repair program (store "jetmend", group "Misc").
#pragma once

#include "frontend/framework/ProgramSettings.h"

class TAccessSettings : public TProgramSettings {
public:
    explicit TAccessSettings(const QString& programBaseName = QString());

    QString GetDefaultOpenDirectory() override { return {}; }
    void SaveSetting() override;
    void LoadSetting() override;

    bool OpenFixed = false;
    bool BroadMatching = true;
    bool RecoverDelTable = true;
    bool RecoverDelRec = true;
    bool RecoverIndex = false;
    bool RecoverRelation = false;
    bool RecoverQueries = true;
    int JetVersion = 0;  // 0 automatic, 1 Access 95/97, 2 Access 2000, 3 Access 2007 and later (.accdb)
    QString TempDir;
    int BufSize = 512;
    bool UseTempFileInReport = true;
};
