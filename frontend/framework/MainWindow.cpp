// The main window's life: creation, the command line, showing and closing,
// help and About, tabs, and the default behaviour of the product hooks.
#include "frontend/framework/MainWindow.h"

#include "frontend/framework/Panel.h"
#include "frontend/framework/ProgramSettings.h"
#include "frontend/framework/StyleSheet.h"
#include "frontend/framework/SuiteDialog.h"
#include "frontend/framework/TextAndPaths.h"
#include "frontend/framework/DragEdit.h"

#include "frontend/update/UpdateCheckWindow.h"

#include "AboutBuildInfo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

bool IsSwitch(const QString& arg) {
    // Absolute paths begin with '/', so only "-x" and the two known "/x"
    // switches count as switches.
    return arg.startsWith(u'-') || arg.compare(QStringLiteral("/O"), Qt::CaseInsensitive) == 0 ||
           arg.compare(QStringLiteral("/E"), Qt::CaseInsensitive) == 0;
}

// True when any argument is exactly a dash or slash plus the letter, in either case: for 'E' both
// "-e" and "/E" match, "-eo" does not.
bool HasSwitch(const QStringList& args, QChar letter) {
    for (const QString& a : args)
        if (a.size() == 2 && (a[0] == u'-' || a[0] == u'/') && a[1].toUpper() == letter.toUpper()) return true;
    return false;
}


}  // namespace

// Only the base controls are built here; the product's virtual hooks are reached later, from
// FormCreate, since during this constructor virtual calls resolve to this class.
TMainWindow::TMainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setStyleSheet(SuiteStyleSheet());
    CreateControls();
}

TMainWindow::~TMainWindow() = default;

bool TMainWindow::FormCreate(const QStringList& arguments) {
    // A second call returns true at once without reloading options or rerunning the command line.
    if (FCreated) return true;
    FCreated = true;
    SetProductTitle(FTexts.AppTitle);
    resize(955, 545);

    OpenDialog->setNameFilters(FilterToNameFilters(FTexts.OpenFilter));
    SaveDialog->setNameFilters(FilterToNameFilters(FTexts.SaveFilter));

    labProgress->setText(ProgressText(0));
    labBatchProgress->setText(ProgressText(0));
    labConsumedTime->setText(FormatElapsed(kElapsedLabelFormat, 0));
    labBatchConsumedTime->setText(FormatElapsed(kElapsedLabelFormat, 0));

    labVersion->setText(QStringLiteral("Version %1").arg(QStringLiteral(JM_VERSION)));
    labAboutDetails->setText(AboutDetails());

    Timer->stop();
    FInRepair = FIsStopping = FInBatchRepair = FIsBatchStopping = false;
    FCheckSrcFileExists = true;
    FActiveMainTabIndex = 1;
    FActiveSubTabIndex = 1;

    LoadOptions();
    txtSrcFile->SetAcceptFiles(true);

    // Stays true unless ProcessCommandLine sees switch E.
    bool keepRunning = true;
    ProcessCommandLine(arguments, keepRunning);
    return keepRunning;
}

void TMainWindow::ProcessCommandLine(const QStringList& arguments, bool& keepRunning) {
    // With no arguments the window is not shown here; RunMainWindow shows it.
    if (arguments.isEmpty()) return;
    show();
    // E ends the program whatever became of the repair, also when the file
    // could not even be opened.
    const bool endAfterRepair = HasSwitch(arguments, u'E');
    if (endAfterRepair) keepRunning = false;
    QString source;
    // The first argument that is not a switch is the source; any further ones are ignored.
    for (const QString& a : arguments) {
        if (!IsSwitch(a)) {
            source = a;
            break;
        }
    }
    // When every argument was a switch the source is empty and the message names an empty file.
    if (source.isEmpty() || !FileExists(source)) {
        ShowMessage(TMsgKind::Error, FormatText(QStringLiteral("Cannot open file '%s'!"), {source}));
        return;
    }
    txtSrcFile->setText(source);
    // O opens this run's output only; the option the user set stays as it is.
    FOpenOutputOnce = HasSwitch(arguments, u'O');
    FEndAfterRepair = endAfterRepair;
    // The output field is filled from the source as a change of it would, then the repair runs
    // with the O and E flags in force; they are cleared once btnRepairClick returns, so runs the
    // user starts later ignore them.
    txtSrcFileChange();
    btnRepairClick();
    FOpenOutputOnce = false;
    FEndAfterRepair = false;
}

void TMainWindow::FormDestroy() {
    // Runs once and only after FormCreate: closeEvent and RunMainWindow can both call it, and the
    // flag keeps SaveOptions from running twice.
    if (FDestroyed || !FCreated) return;
    FDestroyed = true;
    SaveOptions();
}

void TMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormShow runs on the first show only, not when the window is shown again.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TMainWindow::FormShow() {
    if (InstalledByPackageManager()) {
        // The package manager brings the updates of an installed package.
        chkAutoUpdate->setChecked(false);
        chkAutoUpdate->setEnabled(false);
        chkAutoUpdate->setToolTip(QStringLiteral("Updates of this installation come from the package manager."));
    }
    btnRepairTab->setFocus();
    MainTabChange(btnRepairTab);
    // Queued, so AfterShow and its update check run only after control is back in the event loop,
    // not inside showEvent.
    QMetaObject::invokeMethod(this, [this] { AfterShow(); }, Qt::QueuedConnection);
}

void TMainWindow::AfterShow() {
    if (chkAutoUpdate->isChecked() && !InstalledByPackageManager()) updates::RunUpdateCheck(this);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    if (FInRepair || FInBatchRepair) {
        // The repair flow is still on the stack below us: stop it and close
        // once it has unwound, never free the window under it.
        if (FInBatchRepair) FIsBatchStopping = true;
        else FIsStopping = true;
        FCloseRequested = true;
        ShowStopping();
        if (!FCloseWhenIdle) {
            // Made once and reused by later close attempts; every 50 ms it checks both run flags
            // and, once neither is set, calls close() again, which then takes the path below.
            FCloseWhenIdle = new QTimer(this);
            FCloseWhenIdle->setInterval(50);
            connect(FCloseWhenIdle, &QTimer::timeout, this, [this] {
                if (FInRepair || FInBatchRepair) return;
                FCloseWhenIdle->stop();
                close();
            });
        }
        FCloseWhenIdle->start();
        // Ignoring the event keeps the window open for now.
        event->ignore();
        return;
    }
    FormDestroy();
    event->accept();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Delete on the file list goes to FileListKeyDown and is consumed; every other key and object
    // takes the normal path.
    if (watched == FileList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            FileListKeyDown(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainWindow::FormHelp() { OpenProgramHelp(this); }

QString TMainWindow::HelpFileName() const { return ProgramHelpFileName(); }

void TMainWindow::btnHelpClick() { FormHelp(); }

QString TMainWindow::AboutDetails() const {
    // Stays empty for a compiler other than Clang or GCC.
    QString compiler;
#if defined(__clang__)
    compiler = QStringLiteral("Clang " __clang_version__);
#elif defined(__GNUC__)
    compiler = QStringLiteral("GCC " __VERSION__);
#endif
    QStringList lines;
    // The formats text is left out when empty; an empty line then separates the licence and build
    // lines from it.
    if (!FTexts.Formats.isEmpty()) lines << FTexts.Formats;
    lines << QString() << QStringLiteral("Licence: %1").arg(QString::fromUtf8(JM_ABOUT_LICENSE));
    QString build = QStringLiteral("Build: %1, Qt %2 (running on Qt %3)").arg(compiler, QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()));
    // The build type is added only when it is non-empty.
    if (!QString::fromUtf8(JM_ABOUT_BUILD_TYPE).isEmpty()) build += QStringLiteral(", ") + QString::fromUtf8(JM_ABOUT_BUILD_TYPE);
    lines << build;
    return lines.join(u'\n');
}

void TMainWindow::SetProductTitle(const QString& title) {
    FTexts.AppTitle = title;
    QGuiApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    labTitle->setText(title);
}

// Unpolish and polish make the style sheet re-evaluate rules that depend on the "skin" property;
// setting the property alone would not restyle the widget.
void TMainWindow::SetSkin(QWidget* widget, const QString& skin) {
    widget->setProperty("skin", skin);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

TMsgAnswer TMainWindow::ShowMessage(TMsgKind kind, const QString& text, TMsgButtons buttons) {
    return TMessageBox::Show(this, kind, text, buttons);
}

void TMainWindow::AddOptionControl(QWidget* control) {
    control->setParent(palOptionsSubTab);
    // Inserted before the layout's last item, so each control follows those added before it and
    // the last item stays last.
    FOptionsLayout->insertWidget(FOptionsLayout->count() - 1, control);
}

void TMainWindow::AddAdvOptionControl(QWidget* control) {
    control->setParent(palAdvOptionsSubTab);
    FAdvOptionsLayout->insertWidget(FAdvOptionsLayout->count() - 1, control);
}

// ---------------------------------------------------------------------------
// tabs

void TMainWindow::MainTabChange(QAbstractButton* sender) {
    // Tags 1 to 4 select Repair, Batch Repair, Options and About; any other tag is ignored. Every
    // page is hidden first so exactly one shows, and the footer is hidden only on About.
    const int tag = sender->property("tag").toInt();
    if (tag < 1 || tag > 4) return;
    FActiveMainTabIndex = tag;
    for (TPanel* p : {palRepairTab, palBatchRepairTab, palOptionsTab, palAboutTab}) p->hide();
    switch (tag) {
    case 1: palRepairTab->show(); palFooter->show(); break;
    case 2: palBatchRepairTab->show(); palFooter->show(); break;
    case 3:
        palOptionsTab->show();
        // The Options page restores whichever sub-tab button is checked, Options when Advanced is
        // not.
        SubTabChange(btnAdvOptionsSubTab->isChecked() ? btnAdvOptionsSubTab : btnOptionsSubTab);
        palFooter->show();
        break;
    case 4: palAboutTab->show(); palFooter->hide(); break;
    }
    sender->setChecked(true);
    MainTabChanged(FActiveMainTabIndex);
}

void TMainWindow::SubTabChange(QAbstractButton* sender) {
    const int tag = sender->property("tag").toInt();
    // Tag 1 is Options, 2 Advanced Options; other tags change nothing.
    if (tag != 1 && tag != 2) return;
    FActiveSubTabIndex = tag;
    palOptionsSubTab->setVisible(tag == 1);
    palAdvOptionsSubTab->setVisible(tag == 2);
    sender->setChecked(true);
    SubTabChanged(FActiveSubTabIndex);
}

// ---------------------------------------------------------------------------
// default hooks

void TMainWindow::GetRepairOptionsStruct(void*) {}
// The default hooks accept any output extension and any temporary folder and report enough space;
// products override what they check.
bool TMainWindow::IsValidDstExt(const QString&) { return true; }
bool TMainWindow::DstFileExists(const QString& dstFile) { return FileExists(dstFile); }
bool TMainWindow::HasEnoughDstSpace(const QString&, const QString&) { return true; }
bool TMainWindow::IsTempDirReady(const QString&) { return true; }
bool TMainWindow::HasEnoughTempSpace(const QString&, const QString&) { return true; }
void TMainWindow::MainTabChanged(int) {}
void TMainWindow::SubTabChanged(int) {}
void TMainWindow::BeginBatchRepair() {}
void TMainWindow::EndBatchRepair() {}
QString TMainWindow::RecoveredSummary() { return {}; }

qint64 TMainWindow::GetFileSize64(const QString& path) {
    const QFileInfo info(path);
    // Missing paths and folders count as size 0.
    return info.exists() && !info.isDir() ? info.size() : 0;
}

void TMainWindow::EnableInputControls(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{txtSrcFile, btnSrcMore, btnSrcSearch, txtDstFile, btnDstMore,
                                                      btnSaveLog, btnAddFiles, btnSearchFiles, btnRemoveFiles,
                                                      btnRemoveAll, btnSaveBatchLog})
        w->setEnabled(enabled);
}

// ---------------------------------------------------------------------------

int RunMainWindow(TMainWindow& form) {
    // A local timer: it lives only until this function returns, after the main loop.
    QTimer autoQuit;
    bool ok = false;
    // ok stays false when the variable is unset or not a number, and then no timer runs.
    if (const int ms = qEnvironmentVariableIntValue("JM_AUTOQUIT_MS", &ok); ok) {
        // Repeats: an exit that came while no main loop ran is tried again.
        autoQuit.setInterval(ms);
        QObject::connect(&autoQuit, &QTimer::timeout, &form, [&form] {
            // While InEngineCall is true the tick passes, so the exit waits until the engine is
            // done.
            if (!form.InEngineCall()) QCoreApplication::exit(0);
        });
        autoQuit.start();
    }
    QStringList arguments = QCoreApplication::arguments();
    // The program name is dropped, as FormCreate expects.
    if (!arguments.isEmpty()) arguments.removeFirst();
    // False means switch E ended the run: the window closes and the main loop never starts.
    if (!form.FormCreate(arguments)) {
        form.close();
        return 0;
    }
    form.show();
    const int status = QApplication::exec();
    form.FormDestroy();  // also when the application quit without closing the window
    return status;
}
