// The search window: finds candidate source files on the local drives or
// under a folder and hands the chosen ones back to the main window.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "frontend/framework/SuiteDialog.h"
#include "frontend/search/FileSearch.h"
#include "frontend/search/FixedDrives.h"
#include "frontend/search/SearchTexts.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QTableView;
class QWidget;
class TFoundFileModel;

class TSearchWindow : public TSuiteDialog {
    Q_OBJECT
public:
    explicit TSearchWindow(const TSearchTexts& texts, QWidget* parent = nullptr);
    ~TSearchWindow() override;

    // Takes over the caller's style sheet, only if the window has none yet
    // (it is created with the suite's own).
    void SetSkins(const QString& styleSheet);
    // Multiple selection (batch list) or single selection (source file).
    void SetMultiSelect(bool isMultiSelect);
    void ClearSearchResults();

    // 1 when the window was closed by "&Add Selected"; callers set 0 before exec().
    int Tag = 0;
    // The selected found files in list order, each its folder, one "/" and its name.
    QStringList SelectedFiles() const;

    const QString& HardDrives() const { return FHardDrives; }
    bool InSearch() const { return FInSearch; }

    // Controls, named as the window definition names them (objectName too).
    QLabel* labBanner = nullptr;
    QComboBox* cmbFileName = nullptr;
    QComboBox* cmbDirectory = nullptr;
    QPushButton* btnSelectDir = nullptr;
    QCheckBox* RecurseSubDirs = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnAdvOptions = nullptr;
    QWidget* palAdvOptions = nullptr;
    QGroupBox* gbFileSize = nullptr;
    QCheckBox* chkFileMinSize = nullptr;
    QSpinBox* txtMinSize = nullptr;
    QCheckBox* chkFileMaxSize = nullptr;
    QSpinBox* txtMaxSize = nullptr;
    QGroupBox* gbFileAttr = nullptr;
    QCheckBox* chkFileReadOnlyAttr = nullptr;
    QCheckBox* chkFileHiddenAttr = nullptr;
    QCheckBox* chkFileSystemAttr = nullptr;
    QCheckBox* chkFileArchiveAttr = nullptr;
    QGroupBox* gbFileTime = nullptr;
    QCheckBox* chkFileCreatedTime = nullptr;
    QSpinBox* txtCreatedDays = nullptr;
    QCheckBox* chkFileLastAccessedTime = nullptr;
    QSpinBox* txtLastAccessedDays = nullptr;
    QCheckBox* chkFileModifiedTime = nullptr;
    QSpinBox* txtModifiedDays = nullptr;
    QLabel* labProgress = nullptr;
    QLabel* labDir = nullptr;
    QLabel* labConsumedTime = nullptr;
    QProgressBar* Gauge = nullptr;
    QTableView* fl = nullptr;  // columns Name, Directory, Size(bytes), Created, Last Accessed, Last Modified
    QPushButton* btnAddSelected = nullptr;
    QPushButton* btnSelectAll = nullptr;
    QPushButton* btnUnselectAll = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnHelp = nullptr;
    QWidget* palButtons = nullptr;  // the bottom row holding the five buttons above
    QTimer* Timer = nullptr;
    TFileSearch* lf = nullptr;

public slots:
    void SetAdvOptControls();
    void btnAdvOptionsClick();
    void btnSelectDirClick();
    void btnSearchClick();
    void btnSelectAllClick();
    void btnUnselectAllClick();
    void btnAddSelectedClick();
    void btnCloseClick();
    void btnHelpClick();
    void TimerTimer();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Escape follows the close rule
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void lfFound(const QVector<TFileRecord>& files);
    void lfDirChange(const QString& folder);
    void lfFinished();
    void lfCancel();
    void lfEnd();

private:
    void FormCreate();
    void ResetSearchControls();
    bool AllowClose();   // the close rule while a search runs
    void CloseWindow();  // closes with the result the window was asked for
    QString LocalDrivesItem() const;
    void PlaceButtons();

    TSearchTexts FTexts;
    TFoundFileModel* FModel = nullptr;
    QString FHardDrives;
    bool FInSearch = false;
    bool FPromptOnCancel = true;
    bool FPendingAccept = false;  // "&Add Selected" asked to close; Tag becomes 1 once it does
    QDateTime FStartTime;
    int FAddSelectedX = 527;
};
