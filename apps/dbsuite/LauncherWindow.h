// The launcher's window: one large button per repair program and one for
// the help file, on the framework window with its repair parts hidden.
#pragma once

#include "apps/dbsuite/LauncherSettings.h"
#include "frontend/framework/MainWindow.h"

#include <QIcon>
#include <QList>

class QCheckBox;
class QPushButton;

class TLauncherWindow : public TMainWindow {
    Q_OBJECT
public:
    explicit TLauncherWindow(QWidget* parent = nullptr);
    ~TLauncherWindow() override;

    // Folder the repair programs are started from: the launcher's own folder
    // unless set otherwise.
    QString ProgramFolder() const;
    void SetProgramFolder(const QString& folder) { FProgramFolder = folder; }

    // Relative paths of the two programs.
    static const QString kAccessRepairPath;
    static const QString kDBFRepairPath;

protected:
    void HandleEngineMessage(std::uint32_t code, const void* data, bool& handled) override;
    QString GetDefaultDstFile(const QString& srcFile) override;
    bool IsDstSingleFile() override { return true; }
    bool RunRepair(const QString& srcFile, const QString& dstFile) override;
    QString GetSuccessMessage(const QString& srcFile, const QString& dstFile) override;
    std::unique_ptr<QDialog> CreateResultForm(const QString& message) override;
    void LoadOptions() override;
    void SaveOptions() override;
    void AddSettingInfo(QStringList& list) override;
    void MainTabChanged(int tabIndex) override;

    void btnAccessRepairClick();
    void btnDBFRepairClick();
    void btnHelpButtonClick();
    void chkAutoUpdate1Click();
    // Starts a program detached, without arguments; false after the message.
    bool RunProgram(const QString& relativePath);

    TLauncherSettings& Setting() { return static_cast<TLauncherSettings&>(*FSetting); }

    QList<QIcon> ilButtonIcons;  // 48 x 48: Access, DBF, help
    QPushButton* btnAccessRepair = nullptr;
    QPushButton* btnDBFRepair = nullptr;
    QPushButton* btnHelpButton = nullptr;
    QCheckBox* chkAutoUpdate1 = nullptr;

private:
    void CreateProductControls();

    QString FProgramFolder;
};

// The three button images, drawn for the launcher (48 x 48 and larger).
QList<QIcon> MakeButtonIcons();
