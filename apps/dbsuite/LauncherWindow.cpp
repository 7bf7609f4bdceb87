/*
 * Builds the launcher on the framework's main window. CreateProductControls hides the Repair
 * page's own children, adds three large buttons in a column, and puts a visible update check box
 * in place of the framework's. The framework's update box stays hidden and copies the visible
 * one's state. The repair hooks do nothing, so the framework's repair flow has no effect here.
 * LoadOptions creates the settings object and SaveOptions writes it back and releases it, so
 * Setting() is usable only between those two calls. Button clicks start the repair programs
 * detached, from ProgramFolder.
 */
#include "apps/dbsuite/LauncherWindow.h"

#include "frontend/framework/SuiteDialog.h"
#include "frontend/framework/Panel.h"
#include "frontend/framework/TextAndPaths.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Both paths are relative to ProgramFolder; with folder F the Access program is started as
// F/jetmend/jetmend.
const QString TLauncherWindow::kAccessRepairPath = QStringLiteral("jetmend/jetmend");
const QString TLauncherWindow::kDBFRepairPath = QStringLiteral("dbfmend/dbfmend");

namespace {

// name becomes the button's object name, read as Latin-1.
struct ToolButton {
    const char* name;
    QString title;
    QString description;
};

QPushButton* MakeToolButton(QWidget* parent, const ToolButton& tool, const QIcon& icon)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(tool.name));
    // Name, a blank line, the description; the style aligns it to the left
    // beside the icon, which the original did by padding with blanks.
    button->setText(tool.title + QStringLiteral("\n\n") + tool.description);
    button->setIcon(icon);
    button->setIconSize(QSize(48, 48));
    button->setMinimumHeight(86);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setProperty("skin", QStringLiteral("toolbutton"));
    // The style sheet on the button itself gives the left text alignment and padding.
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 16px;"));
    return button;
}

}  // namespace

TLauncherWindow::TLauncherWindow(QWidget* parent) : TMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    FTexts.AppTitle = QStringLiteral("Zembrix Database Recovery");
    FTexts.Formats = QStringLiteral(
        "Starts the Access repair program (Jet 3 and Jet 4 databases, .mdb) and the DBF repair program "
        "(dBASE, FoxBase, FoxPro and Visual FoxPro tables with .dbt/.fpt memo files).");
    // Runs after the base constructor and uses the framework widgets it inherits.
    CreateProductControls();
}

TLauncherWindow::~TLauncherWindow() = default;

void TLauncherWindow::CreateProductControls()
{
    btnRepairTab->setText(QStringLiteral("&Repair Tools"));
    btnRepairTab->setToolTip(QStringLiteral("Run Different Repair Tools"));
    btnBatchRepairTab->hide();

    // The Repair page shows only the three buttons.
    for (QWidget* child : palRepairTab->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->hide();
    // QList::value returns an empty QIcon for a missing index, so a shorter icon list leaves a
    // button without an image instead of failing.
    ilButtonIcons = MakeButtonIcons();
    btnAccessRepair = MakeToolButton(
        palRepairTab,
        {"btnAccessRepair", QStringLiteral("Zembrix Access Repair"),
         QStringLiteral("Repair and recover corrupt Microsoft Access databases(.MDB and .ACCDB).")},
        ilButtonIcons.value(0));
    btnDBFRepair = MakeToolButton(
        palRepairTab,
        {"btnDBFRepair", QStringLiteral("Zembrix DBF Repair"),
         QStringLiteral("Repair corrupt dBASE, FoxBASE and FoxPro databases(.DBF, .DBT and .FPT).")},
        ilButtonIcons.value(1));
    btnHelpButton = MakeToolButton(
        palRepairTab,
        {"btnHelpButton", QStringLiteral("Help Topics"),
         QStringLiteral("Read how to use the repair tools and what to do with a damaged database.")},
        ilButtonIcons.value(2));
    auto* column = new QWidget(palRepairTab);
    column->setObjectName(QStringLiteral("palToolButtons"));
    auto* buttons = new QVBoxLayout(column);
    buttons->setSpacing(14);
    buttons->addWidget(btnAccessRepair);
    buttons->addWidget(btnDBFRepair);
    buttons->addWidget(btnHelpButton);
    buttons->addStretch(1);
    // In a grid, the column goes into a new row under the old ones and spans every column. For
    // example, a grid of 4 rows and 2 columns gets it at row 4, spanning 2. qMax keeps the span at
    // 1 or more when columnCount is 0.
    if (auto* grid = qobject_cast<QGridLayout*>(palRepairTab->layout())) {
        // The rows of the hidden controls give up their stretch.
        for (int row = 0; row < grid->rowCount(); ++row)
            grid->setRowStretch(row, 0);
        const int row = grid->rowCount();
        grid->addWidget(column, row, 0, 1, qMax(1, grid->columnCount()));
        // Stretch 1 on the new row alone makes it take all the spare height.
        grid->setRowStretch(row, 1);
    }
    else if (palRepairTab->layout())
        palRepairTab->layout()->addWidget(column);
    // this is the context object, so each connection ends when the window is destroyed.
    connect(btnAccessRepair, &QPushButton::clicked, this, [this] { btnAccessRepairClick(); });
    connect(btnDBFRepair, &QPushButton::clicked, this, [this] { btnDBFRepairClick(); });
    connect(btnHelpButton, &QPushButton::clicked, this, [this] { btnHelpButtonClick(); });

    // Options: the launcher's own update box; the framework's stays hidden
    // and follows it, since the after-show check reads that one.
    chkOpenFixed->hide();
    chkAutoUpdate->hide();
    // The box starts unchecked; LoadOptions sets its state from the settings.
    chkAutoUpdate1 = new QCheckBox(QStringLiteral("&Auto check and apply product updates"));
    chkAutoUpdate1->setObjectName(QStringLiteral("chkAutoUpdate1"));
    AddOptionControl(chkAutoUpdate1);
    // Every toggle copies the new state into the hidden framework box.
    connect(chkAutoUpdate1, &QCheckBox::toggled, this, [this] { chkAutoUpdate1Click(); });
    // The launcher repairs nothing: a temporary folder and a buffer are of no use to it.
    for (QWidget* w : std::initializer_list<QWidget*>{labTempDir, txtTempDir, btnMoreDir, btnAdvOptionsSubTab}) w->hide();
}

QString TLauncherWindow::ProgramFolder() const
{
    // An empty FProgramFolder means the launcher's own executable folder.
    return FProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : FProgramFolder;
}

// ---- hooks -----------------------------------------------------------------

void TLauncherWindow::HandleEngineMessage(std::uint32_t, const void*, bool&) {}

// The hooks from here to CreateResultForm do no work: no destination, no message, no result
// window.
QString TLauncherWindow::GetDefaultDstFile(const QString&) { return {}; }

// Reports success without running anything.
bool TLauncherWindow::RunRepair(const QString&, const QString&) { return true; }

QString TLauncherWindow::GetSuccessMessage(const QString&, const QString&) { return {}; }

std::unique_ptr<QDialog> TLauncherWindow::CreateResultForm(const QString&) { return nullptr; }

void TLauncherWindow::LoadOptions()
{
    resize(887, 500);
    // Setting() casts FSetting to TLauncherSettings, which holds only while this object is the one
    // created here.
    FSetting = std::make_unique<TLauncherSettings>();
    FSetting->LoadSetting();
    txtTempDir->setText(Setting().TempDir);
    txtBufSize->setValue(Setting().BufSize);
    // A package-manager install leaves the box unchecked and disabled, whatever the stored value.
    chkAutoUpdate1->setChecked(Setting().AutoUpdate && !InstalledByPackageManager());
    chkAutoUpdate1->setEnabled(!InstalledByPackageManager());
    // setChecked emits toggled only when the state changes, so without this call an unchanged box
    // would leave the hidden box out of step.
    chkAutoUpdate1Click();  // also when the state did not change
}

void TLauncherWindow::SaveOptions()
{
    // Guards a call before LoadOptions or a second call, since the settings are released after
    // saving.
    if (!FSetting)
        return;
    Setting().TempDir = txtTempDir->text();
    Setting().BufSize = txtBufSize->value();
    // The stored value comes from the visible box, even when that box is disabled.
    Setting().AutoUpdate = chkAutoUpdate1->isChecked();
    FSetting->SaveSetting();
    FSetting.reset();
}

void TLauncherWindow::AddSettingInfo(QStringList&) {}

// On every tab change the progress and footer panels are hidden.
void TLauncherWindow::MainTabChanged(int)
{
    palProgress->hide();
    palFooter->hide();
}

// ---- handlers --------------------------------------------------------------

void TLauncherWindow::btnAccessRepairClick() { RunProgram(kAccessRepairPath); }

void TLauncherWindow::btnDBFRepairClick() { RunProgram(kDBFRepairPath); }

void TLauncherWindow::btnHelpButtonClick() { FormHelp(); }

// Copies the visible box's state into the hidden framework box.
void TLauncherWindow::chkAutoUpdate1Click() { chkAutoUpdate->setChecked(chkAutoUpdate1->isChecked()); }

bool TLauncherWindow::RunProgram(const QString& relativePath)
{
    // QDir::filePath joins the folder and the relative path.
    const QString path = QDir(ProgramFolder()).filePath(relativePath);
    // Started on its own: no arguments, no working folder, nothing awaited.
    if (QFileInfo(path).isFile() && QProcess::startDetached(path, {}))
        return true;
    // The message names only the last part of the path; "dbfmend/dbfmend" shows as "dbfmend".
    ShowMessage(TMsgKind::Error,
                FormatText(QStringLiteral("Cannot run file '%s', please make sure it is installed on your computer!"),
                           {QFileInfo(relativePath).fileName()}));
    return false;
}
