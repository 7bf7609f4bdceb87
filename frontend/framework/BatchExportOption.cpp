// The batch tab's export option: every file the run repairs is exported as
// well, to SQLite or to a CSV folder beside its output, reported in the log.
#include "frontend/framework/MainWindow.h"
#include "frontend/framework/TextAndPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>

namespace {
// Events are handled every this many progress calls, so the window stays
// responsive without the export paying for it on every page.
constexpr int kProgressCallsPerEventRound = 64;
}  // namespace

// Puts the checkbox and the format combo on one row spanning both grid columns. The combo starts
// disabled, and the toggled signal keeps it enabled only while the box is checked.
void TMainWindow::AddBatchExportOption(QGridLayout* layout, int row) {
    chkBatchExport = new QCheckBox(QStringLiteral("Also e&xport every repaired file to"), palBatchRepairTab);
    chkBatchExport->setObjectName(QStringLiteral("chkBatchExport"));
    cmbBatchExportFormat = new QComboBox(palBatchRepairTab);
    cmbBatchExportFormat->setObjectName(QStringLiteral("cmbBatchExportFormat"));
    cmbBatchExportFormat->addItems({QStringLiteral("a SQLite database"), QStringLiteral("a CSV folder")});
    cmbBatchExportFormat->setEnabled(false);
    connect(chkBatchExport, &QCheckBox::toggled, cmbBatchExportFormat, &QWidget::setEnabled);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 4, 0, 0);
    line->addWidget(chkBatchExport);
    line->addWidget(cmbBatchExportFormat);
    line->addStretch(1);
    layout->addLayout(line, row, 0, 1, 2);
}

// Converts the Qt strings to std::string and hands the call to the engine's exporter;
// ExportBatchOutput reaches the exporter only through this method.
jm::ExportSummary TMainWindow::ExportRepairedFile(const QString& dstFile, jm::ExportFormat format,
                                                    const QString& target, const jm::ExportProgressFn& progress) {
    return jm::ExportAccessDatabase(dstFile.toStdString(), format, target.toStdString(), progress);
}

// Runs after each successful row and does nothing unless the box exists and is checked. Combo
// index 1 picks CSV and any other index SQLite; the target is the default export path derived from
// the output file for that format.
void TMainWindow::ExportBatchOutput(const QString& dstFile) {
    if (!chkBatchExport || !chkBatchExport->isChecked()) return;
    const jm::ExportFormat format =
        cmbBatchExportFormat->currentIndex() == 1 ? jm::ExportFormat::Csv : jm::ExportFormat::Sqlite;
    const QString target = QString::fromStdString(jm::DefaultExportPath(dstFile.toStdString(), format).string());
    int calls = 0;
    // Events are processed on every 64th call (the 64th, 128th, and so on). The callback returns
    // false once the batch stop flag is set, so pressing Stop reaches the exporter through this
    // result.
    auto progress = [&](const jm::ExportProgress&) {
        if (++calls % kProgressCallsPerEventRound == 0) QCoreApplication::processEvents();
        return !FIsBatchStopping;
    };
    try {
        const jm::ExportSummary summary = ExportRepairedFile(dstFile, format, target, progress);
        AddLog(FormatText(QStringLiteral("Exported %d table(s), %d row(s) to '%s'."),
                          {QString::number(summary.tables), QString::number(summary.rows), target}));
        for (const auto& note : summary.notes) AddLog(QStringLiteral("Export: ") + QString::fromStdString(note));
    } catch (const jm::ExportError& e) {
        AddLog(FormatText(QStringLiteral("The export to '%s' failed: %s"), {target, QString::fromUtf8(e.what())}));
    }
}
