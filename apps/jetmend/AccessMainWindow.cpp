/*
 * Drives the Access repair window: it adds the recovery and output-format options to the
 * framework's tabs, packs them into the engine's options record, and turns the engine's messages
 * into log lines. BeginRepair empties the report list and RunRepair fills FReports from a worker
 * thread, dropping the engine's catalogue copies. GetSuccessMessage, RecoveredSummary and
 * CreateResultForm then read FReports, and EndRepair hands it to a pool thread to free.
 * FCurrentReport, set by each report-table message, decides whether the log lines after it reach
 * the log. Options pass through a TAccessSettings object that lives from LoadOptions until
 * SaveOptions.
 */
#include "apps/jetmend/AccessMainWindow.h"

#include "apps/jetmend/AccessEngineWorker.h"
#include "apps/jetmend/AccessResultWindow.h"
#include "apps/jetmend/ReportModel.h"
#include "apps/jetmend/AccessSettings.h"
#include "engine/core/Options.h"
#include "frontend/framework/Panel.h"
#include "frontend/framework/TextAndPaths.h"
#include "frontend/framework/DragEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QThreadPool>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Table names the engine uses for its own catalogue copies; their log lines are hidden and most of
// them are dropped from the results.
const QString kTempMSysObjects = QStringLiteral("TempMSysObjects");
const QString kTempMSysRelationships = QStringLiteral("TempMSysRelationships");
const QString kTempMSysQueries = QStringLiteral("TempMSysQueries");
// Names of the two report tables whose rows are counted as relationships and queries rather than
// as records.
const QString kRelationshipsReport = QStringLiteral("ZembrixAccessRepairMSysRelationships");
const QString kQueriesReport = QStringLiteral("ZembrixAccessRepairMSysQueries");

// Null data gives an empty string; otherwise the text must end with a zero char16_t.
QString EngineText(const void* data) {
    return data ? QString::fromUtf16(static_cast<const char16_t*>(data)) : QString();
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QString YesNo(const QCheckBox* box) {
    // Gives "caption: Yes" or "caption: No", with the caption passed through ControlCaption first.
    return ControlCaption(box->text()) + QStringLiteral(": ") + (box->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"));
}

// The extension with its dot when the last of '.', '/', '\' or ':' is a '.'.
QString FileExt(const QString& path) { return path.mid(StripFileExt(path).size()); }

// Items of the output format list; an item's index is the options record's format value.
constexpr int kFormatJet3 = 1;
constexpr int kFormatJet4 = 2;
constexpr int kFormatAce = 3;

}  // namespace

// Integer division rounds the margin down: a 1,000,000-byte source needs 1,010,000 bytes, and a
// 50-byte source needs just 50.
qint64 RequiredDstSpace(qint64 sourceSize) { return sourceSize + sourceSize / 100; }

// Sorts each table by name. For example, a user table of 10 rows, the relationship report with 3
// rows and TempMSysObjects with 50 rows give Tables 1, Records 10, Relationships 3, Queries 0.
TRecoveredCounts CountRecovered(const TMDBTableList& reports) {
    TRecoveredCounts counts;
    for (const auto& table : reports) {
        // Null entries in the list are skipped rather than counted.
        if (!table) continue;
        const QString& name = table->TableName();
        const qsizetype rows = ReportRowCount(*table, ReportColumns(*table).size());
        if (name == kRelationshipsReport) counts.Relationships += rows;
        else if (name == kQueriesReport) counts.Queries += rows;
        else if (name != kTempMSysObjects && name != kTempMSysRelationships && name != kTempMSysQueries) {
            ++counts.Tables;
            counts.Records += rows;
        }
    }
    return counts;
}

TAccessMainWindow::TAccessMainWindow(QWidget* parent) : TMainWindow(parent) {
    chkOpenFixed->setText(QStringLiteral("Op&en the fixed file when finished"));

    chkRecoverDelTable = MakeCheck(palOptionsSubTab, "chkRecoverDelTable", QStringLiteral("Re&cover deleted tables"));
    chkRecoverDelRec = MakeCheck(palOptionsSubTab, "chkRecoverDelRec", QStringLiteral("Reco&ver deleted records"));
    chkRecoverIndex = MakeCheck(palOptionsSubTab, "chkRecoverIndex", QStringLiteral("Recover &indexes"));
    chkRecoverRelation = MakeCheck(palOptionsSubTab, "chkRecoverRelation", QStringLiteral("Recover re&lations"));
    chkRecoverQueries = MakeCheck(palOptionsSubTab, "chkRecoverQueries", QStringLiteral("Recover &queries"));
    chkBroadMatching = MakeCheck(palOptionsSubTab, "chkBroadMatching", QStringLiteral("&Heuristic recovery algorithm"));
    chkBroadMatching->setVisible(false);
    // chkBroadMatching is left out of this loop, so the hidden box never joins the option list.
    for (QCheckBox* box : {chkRecoverDelTable, chkRecoverDelRec, chkRecoverIndex, chkRecoverRelation, chkRecoverQueries})
        AddOptionControl(box);
    // Both boxes run the same handler, which reads only the relation box, so toggling queries just
    // applies the relation rule again.
    connect(chkRecoverRelation, &QCheckBox::toggled, this, &TAccessMainWindow::chkRecoverRelationClick);
    connect(chkRecoverQueries, &QCheckBox::toggled, this, &TAccessMainWindow::chkRecoverRelationClick);

    chkUseTempFileInReport =
        MakeCheck(palAdvOptionsSubTab, "chkUseTempFileInReport", QStringLiteral("U&se temporary file in report"));
    AddAdvOptionControl(chkUseTempFileInReport);
    auto* formatRow = new QWidget(palAdvOptionsSubTab);
    formatRow->setObjectName(QStringLiteral("palDatabaseFormat"));
    auto* formatLayout = new QHBoxLayout(formatRow);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    labDatabaseFormat = new QLabel(QStringLiteral("O&utput database format:"), formatRow);
    labDatabaseFormat->setObjectName(QStringLiteral("labDatabaseFormat"));
    cmbDstFormat = new QComboBox(formatRow);
    cmbDstFormat->setObjectName(QStringLiteral("cmbDstFormat"));
    cmbDstFormat->addItems({QStringLiteral("Automatically Determined"), QStringLiteral("Microsoft Access 95/97 format"),
                            QStringLiteral("Microsoft Access 2000 format"),
                            QStringLiteral("Microsoft Access 2007 and later format (.accdb)")});
    labDatabaseFormat->setBuddy(cmbDstFormat);
    formatLayout->addWidget(labDatabaseFormat);
    formatLayout->addWidget(cmbDstFormat);
    formatLayout->addStretch(1);
    AddAdvOptionControl(formatRow);
    // The list starts at item 0, which is the format the first proposed name is taken to use. The
    // signal is connected only after this, so later changes, including the one LoadOptions makes,
    // go through cmbDstFormatChange and keep FProposedFormat in step.
    FProposedFormat = cmbDstFormat->currentIndex();
    connect(cmbDstFormat, &QComboBox::currentIndexChanged, this, &TAccessMainWindow::cmbDstFormatChange);
    // Caps the buffer-size box at the largest value a signed 16-bit integer can hold.
    txtBufSize->setMaximum(32767);
}

TAccessMainWindow::~TAccessMainWindow() {
    // Saving reads the controls, so it must run while they still exist.
    FormDestroy();
}

TAccessSettings& TAccessMainWindow::Setting() const { return static_cast<TAccessSettings&>(*FSetting); }

void TAccessMainWindow::chkRecoverRelationClick() {
    // Relations need the indexes they are built on.
    if (chkRecoverRelation->isChecked()) {
        chkRecoverIndex->setChecked(true);
        // Disabling the box while relations are on stops the user from unchecking indexes alone;
        // unchecking relations gives the choice back.
        chkRecoverIndex->setEnabled(false);
    } else {
        chkRecoverIndex->setEnabled(true);
    }
}

void TAccessMainWindow::GetRepairOptionsStruct(void* record) {
    // The third flag is always passed as true. currentIndex is -1 when the list has no current
    // item, so it is raised to 0 before being narrowed to 16 bits.
    jm::COptions::StoreRecord(static_cast<std::uint8_t*>(record), chkRecoverDelTable->isChecked(),
                              chkRecoverDelRec->isChecked(), true, chkRecoverIndex->isChecked(),
                              chkRecoverRelation->isChecked(), chkRecoverQueries->isChecked(),
                              static_cast<std::uint16_t>(std::max(0, cmbDstFormat->currentIndex())));
}

void TAccessMainWindow::HandleEngineMessage(std::uint32_t code, const void* data, bool& handled) {
    // The four codes handled here leave handled as the caller set it; only an unknown code clears
    // it, so the framework handles that code instead.
    switch (code) {
    case jm::kMsgLogLine: {
        // The engine's lines about its own catalogue copies are not the user's business.
        if (FCurrentReport == kTempMSysObjects || FCurrentReport == kTempMSysRelationships ||
            FCurrentReport == kTempMSysQueries)
            return;
        const QString text = EngineText(data);
        // A line that is only "-" becomes the framework's separator line.
        AddLog(text == QStringLiteral("-") ? kLogSeparator : text);
        return;
    }
    case jm::kMsgReportTable:
        // The worker keeps the table itself (and its cells, which never come here).
        FCurrentReport = EngineText(data);
        return;
    case jm::kMsgErrorText:
        // The reason is kept for later and also framed by separators in the log.
        FFailureReason = EngineText(data);
        AddLog(kLogSeparator);
        AddLog(FFailureReason);
        AddLog(kLogSeparator);
        return;
    case jm::kMsgNotice:
        ShowMessage(TMsgKind::Information, EngineText(data));
        return;
    default:
        handled = false;
    }
}

QString TAccessMainWindow::GetDefaultDstFile(const QString& srcFile) {
    return DefaultDstFileFor(srcFile, cmbDstFormat->currentIndex());
}

QString TAccessMainWindow::DefaultDstFileFor(const QString& srcFile, int format) {
    // A format chosen by hand gives the proposed name that format's extension,
    // so that an .accdb is never named .mdb nor the other way round.
    QString ext = FileExt(srcFile);
    // Automatic (0) keeps the source's extension. For example, "C:/db/sales.accdb" with format 2
    // gives "C:/db/sales_fixed.mdb", and "sales.mdb" with format 3 gives "sales_fixed.accdb".
    if ((format == kFormatJet3 || format == kFormatJet4) && ext.compare(QStringLiteral(".accdb"), Qt::CaseInsensitive) == 0)
        ext = QStringLiteral(".mdb");
    else if (format == kFormatAce && ext.compare(QStringLiteral(".mdb"), Qt::CaseInsensitive) == 0)
        ext = QStringLiteral(".accdb");
    return StripFileExt(srcFile) + QStringLiteral("_fixed") + ext;
}

void TAccessMainWindow::cmbDstFormatChange(int format) {
    // An output name the user left as proposed follows the new format; one
    // typed by hand stays.
    const QString src = txtSrcFile->text();
    // The check uses the format the current name was proposed for. With source sales.mdb and
    // output sales_fixed.mdb, choosing format 3 changes the output to sales_fixed.accdb, while an
    // output of other.mdb is left as it is.
    if (!src.isEmpty() && txtDstFile->text() == DefaultDstFileFor(src, FProposedFormat))
        txtDstFile->setText(DefaultDstFileFor(src, format));
    // This is updated even when the name was kept, so the next comparison uses the current choice.
    FProposedFormat = format;
}

bool TAccessMainWindow::IsValidDstExt(const QString& dstFile) {
    const QString ext = FileExt(dstFile);
    // The comparison ignores case and trims leading spaces from each entry, so "x.MDB" and
    // "x.accdb" pass and "x.bak" fails.
    for (const QString& entry : QStringLiteral(".mdb;.accdb").split(QLatin1Char(';'))) {
        QString e = entry;
        while (e.startsWith(QLatin1Char(' '))) e.remove(0, 1);
        if (ext.compare(e, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool TAccessMainWindow::HasEnoughDstSpace(const QString& srcFile, const QString& dstFile) {
    const qint64 available = AvailableBytesOn(ExpandFileName(dstFile));
    // A negative free-space figure never blocks the run.
    if (available < 0) return true;
    return available >= RequiredDstSpace(GetFileSize64(srcFile));
}

bool TAccessMainWindow::RunRepair(const QString& srcFile, const QString& dstFile) {
    std::int32_t successful = 0;
    FEngineRunning = true;
    try {
        // The worker takes this window as its options source and lives only inside this block. The
        // reports are taken only after WaitForWorker returns, once the thread has ended.
        TAccessEngineWorker thread(this, srcFile.toStdU16String(), dstFile.toStdU16String(),
                                   chkUseTempFileInReport->isChecked());
        successful = WaitForWorker(thread);
        FReports = thread.TakeReports();
    } catch (...) {
        // On any exception the running flag is cleared and the catalogue copies are dropped first,
        // so the window is left as after a normal run before the exception is passed on.
        FEngineRunning = false;
        RemoveCatalogueReports();
        throw;
    }
    FEngineRunning = false;
    RemoveCatalogueReports();
    // A nonzero engine result counts as success.
    return successful != 0;
}

void TAccessMainWindow::RemoveCatalogueReports() {
    // The loop walks backwards, so erasing an entry never shifts the ones still to be visited. The
    // i-- > 0 form stops cleanly at index 0 of an unsigned count.
    for (auto i = FReports.size(); i-- > 0;) {
        const QString& name = FReports[i]->TableName();
        if (name == kTempMSysRelationships || name == kTempMSysObjects) FReports.erase(FReports.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TAccessMainWindow::BeginRepair(const QString& srcFile, const QString& dstFile) {
    // The base class runs first; then the previous run's tables and the current report name are
    // cleared so that its lines are not filtered.
    TMainWindow::BeginRepair(srcFile, dstFile);
    FReports.clear();
    FCurrentReport.clear();
}

void TAccessMainWindow::EndRepair() {
    // Removing the temporary file of a large report table can keep the file
    // system busy for most of a second: the tables are freed on a pool
    // thread, so a stopped or finished run frees the window at once. The
    // application waits for the pool before it ends.
    auto reports = std::make_shared<TMDBTableList>(std::move(FReports));
    // A moved-from vector is valid but its contents are not specified; clearing it makes sure the
    // window holds no tables.
    FReports.clear();
    // The shared_ptr copied into the task keeps the tables alive until the task has freed them,
    // even after this method has returned.
    QThreadPool::globalInstance()->start([reports] {
        reports->clear();
#ifdef __GLIBC__
        // The report of a large database is millions of small blocks; once
        // they are freed, give the memory back to the system instead of
        // keeping it for a repair that may never come.
        malloc_trim(0);
#endif
    });
    TMainWindow::EndRepair();
}

QString TAccessMainWindow::GetSuccessMessage(const QString& srcFile, const QString&) {
    const QString recovered = RecoveredSummary();
    const QString success = QStringLiteral("Database '%1' has been recovered successfully!").arg(ExtractFileName(srcFile));
    // The <BR> starts a new line in the message label, giving for example
    // "...successfully!<BR>Recovered: 1 table, 0 records."
    return recovered.isEmpty() ? success : success + QStringLiteral("<BR>Recovered: ") + recovered + QLatin1Char('.');
}

QString TAccessMainWindow::RecoveredSummary() {
    const TRecoveredCounts counts = CountRecovered(FReports);
    // The singular word is used only when n is exactly 1, so 0 takes the plural.
    auto amount = [](qint64 n, const char* one, const char* many) {
        return FormatThousands(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    // Tables and records are always listed, even at zero, while relationships and queries appear
    // only when above zero: counts 2, 5, 0, 1 give "2 tables, 5 records, 1 query".
    QStringList parts{amount(counts.Tables, "table", "tables"), amount(counts.Records, "record", "records")};
    if (counts.Relationships > 0) parts << amount(counts.Relationships, "relationship", "relationships");
    if (counts.Queries > 0) parts << amount(counts.Queries, "query", "queries");
    return parts.join(QStringLiteral(", "));
}

std::unique_ptr<QDialog> TAccessMainWindow::CreateResultForm(const QString& message) {
    // The form borrows FReports, which must still be filled and alive while it is open.
    auto form = std::make_unique<TAccessResultWindow>(this, FReports, txtSrcFile->text(), message);
    const QString repaired = ExpandFileName(txtDstFile->text());
    // The expanded output path is copied into the lambda, so an export later uses the file this
    // run wrote even if the edit box changes.
    form->EnableExport(repaired, [repaired](jm::ExportFormat format, const std::filesystem::path& target,
                                            const jm::ExportProgressFn& progress) {
        return jm::ExportAccessDatabase(repaired.toStdString(), format, target, progress);
    });
    return form;
}

void TAccessMainWindow::LoadOptions() {
    FReports.clear();
    // A new settings object is made each time and kept in FSetting until SaveOptions saves and
    // releases it.
    auto setting = std::make_unique<TAccessSettings>();
    setting->LoadSetting();
    FSetting = std::move(setting);
    const TAccessSettings& s = Setting();
    chkOpenFixed->setChecked(s.OpenFixed);
    chkBroadMatching->setChecked(s.BroadMatching);
    chkRecoverDelTable->setChecked(s.RecoverDelTable);
    chkRecoverDelRec->setChecked(s.RecoverDelRec);
    chkRecoverIndex->setChecked(s.RecoverIndex);
    chkRecoverRelation->setChecked(s.RecoverRelation);
    // setChecked sends toggled only when the state changes, so the rule is applied here explicitly
    // for the case where the stored value matches the box already.
    chkRecoverRelationClick();
    chkRecoverQueries->setChecked(s.RecoverQueries);
    // A stored value outside the list would leave no format chosen.
    cmbDstFormat->setCurrentIndex(s.JetVersion >= 0 && s.JetVersion < cmbDstFormat->count() ? s.JetVersion : 0);
    txtTempDir->setText(s.TempDir);
    txtBufSize->setValue(s.BufSize);
    chkUseTempFileInReport->setChecked(s.UseTempFileInReport);
    chkAutoUpdate->setChecked(s.AutoUpdate);
}

void TAccessMainWindow::SaveOptions() {
    FReports.clear();
    // Without a loaded settings object there is nothing to write. Releasing it at the end makes a
    // second call return here.
    if (!FSetting) return;
    TAccessSettings& s = Setting();
    s.OpenFixed = chkOpenFixed->isChecked();
    s.BroadMatching = chkBroadMatching->isChecked();
    s.RecoverDelTable = chkRecoverDelTable->isChecked();
    s.RecoverDelRec = chkRecoverDelRec->isChecked();
    s.RecoverIndex = chkRecoverIndex->isChecked();
    s.RecoverRelation = chkRecoverRelation->isChecked();
    s.RecoverQueries = chkRecoverQueries->isChecked();
    s.JetVersion = cmbDstFormat->currentIndex();
    s.TempDir = txtTempDir->text();
    s.BufSize = txtBufSize->value();
    s.UseTempFileInReport = chkUseTempFileInReport->isChecked();
    s.AutoUpdate = chkAutoUpdate->isChecked();
    s.SaveSetting();
    FSetting.reset();
}

void TAccessMainWindow::AddSettingInfo(QStringList& list) {
    // The options as the window shows them: only those it has, by their captions.
    list << QStringLiteral("Setting Information:");
    // Lists the boxes the user can see, so the hidden heuristic box is left out.
    for (const QCheckBox* box : {chkOpenFixed, chkRecoverDelTable, chkRecoverDelRec, chkRecoverIndex, chkRecoverRelation,
                                 chkRecoverQueries, chkUseTempFileInReport})
        list << YesNo(box);
    list << ControlCaption(labDatabaseFormat->text()) + QLatin1Char(' ') + cmbDstFormat->currentText();
    list << ControlCaption(labTempDir->text()) + QLatin1Char(' ') + txtTempDir->text();
    list << kLogSeparator << QStringLiteral("End of Setting Information") << kLogSeparator;
}
