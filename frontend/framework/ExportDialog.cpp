/*
 * Exports the repaired file to SQLite or a CSV folder on a thread of its own, through the runner
 * passed in. The click handler checks the target, disables the controls and starts the thread. The
 * runner's progress callback posts each report to the dialog's thread and returns false once FStop
 * is set. At the end the thread posts Done, which joins and deletes it, re-enables the controls
 * and emits finished. A non-null FThread marks a running export: it blocks a second start and
 * turns Close into Stop.
 */
#include "frontend/framework/ExportDialog.h"

#include "frontend/framework/MessageBox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

std::filesystem::path PathOf(const QString& text) { return std::filesystem::path(text.toStdString()); }

}  // namespace

TExportDialog::TExportDialog(QWidget* parent, const QString& repairedFile, TExportRunner runner)
    : TSuiteDialog(parent), FRepairedFile(repairedFile), FRunner(std::move(runner)) {
    setObjectName(QStringLiteral("ExportDialog"));
    setWindowTitle(QStringLiteral("Export"));
    auto* layout = new QVBoxLayout(this);
    auto* source = new QLabel(QStringLiteral("Export the data of '%1' to:").arg(QFileInfo(repairedFile).fileName()), this);
    source->setObjectName(QStringLiteral("labSource"));
    layout->addWidget(source);
    rbSqlite = new QRadioButton(QStringLiteral("&SQLite database (one table per table, keys, indexes and views)"), this);
    rbSqlite->setObjectName(QStringLiteral("rbSqlite"));
    rbSqlite->setChecked(true);
    rbCsv = new QRadioButton(QStringLiteral("&CSV folder (one UTF-8 file per table and schema.json)"), this);
    rbCsv->setObjectName(QStringLiteral("rbCsv"));
    layout->addWidget(rbSqlite);
    layout->addWidget(rbCsv);
    auto* targetRow = new QHBoxLayout;
    txtTarget = new QLineEdit(this);
    txtTarget->setObjectName(QStringLiteral("txtTarget"));
    txtTarget->setMinimumWidth(420);
    btnBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    targetRow->addWidget(txtTarget);
    targetRow->addWidget(btnBrowse);
    layout->addLayout(targetRow);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("ExportProgress"));
    Progress->setRange(0, 100);
    Progress->setValue(0);
    layout->addWidget(Progress);
    labStatus = new QLabel(this);
    labStatus->setObjectName(QStringLiteral("labStatus"));
    labStatus->setWordWrap(true);
    // Room for a two-line status, so that the window need not grow when it comes.
    labStatus->setMinimumHeight(2 * labStatus->fontMetrics().lineSpacing() + 4);
    layout->addWidget(labStatus);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnExport = new QPushButton(QStringLiteral("&Export"), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnExport);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    // Only rbSqlite's toggled signal is connected: with two exclusive buttons, every switch
    // toggles it, so one signal covers both directions.
    connect(rbSqlite, &QRadioButton::toggled, this, &TExportDialog::FormatChanged);
    connect(btnBrowse, &QPushButton::clicked, this, &TExportDialog::btnBrowseClick);
    connect(btnExport, &QPushButton::clicked, this, &TExportDialog::btnExportClick);
    connect(btnClose, &QPushButton::clicked, this, &TExportDialog::reject);
    // Called once here so the target starts as the default path for the checked SQLite format.
    FormatChanged();
}

TExportDialog::~TExportDialog() {
    // The thread's lambda reads FStop and FRunner through this, so a running export is asked to
    // stop and joined before the dialog goes.
    if (FThread) {
        FStop = true;
        FThread->wait();
    }
}

jm::ExportFormat TExportDialog::Format() const {
    return rbCsv->isChecked() ? jm::ExportFormat::Csv : jm::ExportFormat::Sqlite;
}

QString TExportDialog::Target() const { return txtTarget->text(); }

void TExportDialog::FormatChanged() {
    // Switching format replaces any typed path with the default for the repaired file and the new
    // format.
    txtTarget->setText(QString::fromStdString(jm::DefaultExportPath(PathOf(FRepairedFile), Format()).string()));
}

void TExportDialog::btnBrowseClick() {
    QFileDialog chooser(this);
    chooser.setDirectory(QFileInfo(Target()).absolutePath());
    if (Format() == jm::ExportFormat::Csv) {
        // CSV picks a folder and SQLite a file name to save. Only the first selected entry is
        // used, and a cancel leaves the field as it was.
        chooser.setFileMode(QFileDialog::Directory);
        chooser.setOption(QFileDialog::ShowDirsOnly);
    } else {
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setNameFilter(QStringLiteral("SQLite databases (*.sqlite *.db)"));
        chooser.selectFile(QFileInfo(Target()).fileName());
    }
    if (ExecModal(chooser) == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
        txtTarget->setText(chooser.selectedFiles().first());
}

void TExportDialog::btnExportClick() {
    // Refuses a second start while a thread exists; Done clears FThread.
    if (FThread) return;
    const QString target = Target().trimmed();
    if (target.isEmpty()) {
        labStatus->setText(QStringLiteral("Please choose where the export goes."));
        return;
    }
    // Both paths are made absolute first, so a relative target that names the repaired file is
    // refused too.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(FRepairedFile).absoluteFilePath()) {
        labStatus->setText(QStringLiteral("The export cannot replace the repaired file."));
        return;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{rbSqlite, rbCsv, txtTarget, btnBrowse, btnExport}) w->setEnabled(false);
    btnClose->setText(QStringLiteral("&Stop"));
    Progress->setValue(0);
    // Starting from -1 makes the first progress report set the bar, even when it is at 0.
    FLastPercent = -1;
    FStop = false;
    labStatus->setText(QStringLiteral("Exporting ..."));
    const jm::ExportFormat format = Format();
    const std::filesystem::path path = PathOf(target);
    // format, path and target are captured by value, so edits to the controls during the run never
    // reach it.
    FThread = QThread::create([this, format, path, target] {
        bool written = false;
        QString status;
        try {
            const jm::ExportSummary summary = FRunner(format, path, [this](const jm::ExportProgress& p) {
                // Each report is copied into a queued call, so ShowProgress runs on the dialog's
                // thread while the runner goes on.
                QMetaObject::invokeMethod(this, [this, p] { ShowProgress(p); }, Qt::QueuedConnection);
                return !FStop.load();
            });
            // Only a runner that returned sets written; any exception leaves it false and its
            // message becomes the status.
            written = true;
            status = QStringLiteral("Exported %1 table(s), %2 row(s) to '%3'.")
                         .arg(summary.tables)
                         .arg(summary.rows)
                         .arg(target);
            // Only the first note's text is shown, along with the count of all notes.
            if (!summary.notes.empty())
                status += QStringLiteral(" %1 item(s) could not be kept as they were: %2")
                              .arg(summary.notes.size())
                              .arg(QString::fromStdString(summary.notes.front()));
        } catch (const jm::ExportError& e) {
            status = QStringLiteral("The export failed: %1").arg(QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            status = QStringLiteral("The export failed: %1").arg(QString::fromUtf8(e.what()));
        }
        // Done is posted queued as well, so it runs after every progress call posted before it.
        QMetaObject::invokeMethod(this, [this, written, status] { Done(written, status); }, Qt::QueuedConnection);
    });
    FThread->start();
}

void TExportDialog::ShowProgress(const jm::ExportProgress& p) {
    // Reports that arrive after Done has cleared FThread are dropped.
    if (!FThread) return;
    // Mixes table position with row progress. Table index 1 of 4, half done, gives 100 × (1 + 0.5)
    // / 4 = 37. A zero total counts as 0 within the table, and a zero tableCount is divided as 1.
    const double within = p.total ? double(p.done) / double(p.total) : 0.0;
    const int percent = int(100.0 * (double(p.tableIndex) + within) / double(p.tableCount ? p.tableCount : 1));
    if (percent != FLastPercent) Progress->setValue(FLastPercent = percent);
    labStatus->setText(QStringLiteral("Exporting table '%1' (%2 of %3) ...")
                           .arg(QString::fromStdU16String(p.table))
                           .arg(p.tableIndex + 1)
                           .arg(p.tableCount));
}

void TExportDialog::Done(bool written, const QString& status) {
    if (FThread) {
        // The thread posted this call as its last step, so the wait ends once its function has
        // returned.
        FThread->wait();
        delete FThread;
        FThread = nullptr;
    }
    // The bar reaches 100 only on success; a failure leaves it where progress stopped.
    if (written) Progress->setValue(100);
    labStatus->setText(status);
    for (QWidget* w : std::initializer_list<QWidget*>{rbSqlite, rbCsv, txtTarget, btnBrowse, btnExport}) w->setEnabled(true);
    btnClose->setText(QStringLiteral("&Close"));
    emit finished(written, status);
}

void TExportDialog::reject() {
    // While it runs, the first close stops the export; the window stays to say so.
    if (FThread) {
        // Only the flag is set; the runner sees it at its next progress callback, and Done later
        // restores Close.
        FStop = true;
        return;
    }
    TSuiteDialog::reject();
}
