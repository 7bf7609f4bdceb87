// Settings of the launcher (store "dbsuite", group "Misc").
#pragma once

#include "frontend/framework/ProgramSettings.h"

class TLauncherSettings : public TProgramSettings {
public:
    explicit TLauncherSettings(const QString& programBaseName = QString());

    QString GetDefaultOpenDirectory() override { return {}; }
    void SaveSetting() override;
    void LoadSetting() override;

    // These initializers match LoadSetting's fallbacks; keep them in step.
    bool OpenFixed = false;
    // Empty until the constructor fills it.
    QString TempDir;
    int BufSize = 512;
};
