/*
 * Adds the DBF repair product to the shared main window. It builds the format lists and option
 * controls, packs them into the engine's options record, and runs the engine synchronously with a
 * direct callback. During a repair the engine's messages fill a fresh TDbfRecordReader with field
 * descriptors and record information, and they collect the names of the tables it wrote. The
 * result form then reopens the source through that reader to preview records, and it offers export
 * of those tables. The reader lives from BeginRepair to EndRepair and is dropped when options are
 * loaded or saved and around batch runs, while the settings object exists only from LoadOptions to
 * SaveOptions.
 */
#include "apps/dbfmend/DbfMainWindow.h"

#include "apps/dbfmend/DbfResultWindow.h"
#include "apps/dbfmend/DbfSettings.h"
#include "frontend/framework/EngineCall.h"
#include "frontend/framework/EngineWorker.h"
#include "frontend/framework/Panel.h"
#include "frontend/framework/TextAndPaths.h"
#include "frontend/framework/DragEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Shown when the result form has no reader to work from, or when building the form throws.
const QString kInvalidReport = QStringLiteral("Invalid repair report!");

// Bytes an output needs on its drive for a source of the given size: the
// size plus one hundredth of it.
qint64 RequiredDstSpace(qint64 sourceSize) { return sourceSize + sourceSize / 100; }

// Count with thousands grouping and a singular or plural noun: 1 gives "1 record", while 0 and 2
// take "records".
QString RecordCount(unsigned count) {
    return FormatThousands(count) + (count == 1 ? QStringLiteral(" record") : QStringLiteral(" records"));
}

// The engine passes NUL-terminated UTF-16 text; a null pointer yields an empty string.
QString EngineText(const void* data) {
    return data != nullptr ? QString::fromUtf16(static_cast<const char16_t*>(data)) : QString();
}

// One "Caption: Yes" or "Caption: No" line of the settings report, with the caption passed through
// ControlCaption and trimmed.
QString CheckBoxLine(const QCheckBox* box) {
    return ControlCaption(box->text()).trimmed() + QStringLiteral(": ") +
           (box->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"));
}

// A check box with its spin and unit on one line of the Options page.
QWidget* OptionRow(QWidget* parent, QCheckBox* box, QSpinBox* spin, QLabel* unit) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    // Zero margins so the row sits flush with the single controls around it on the Options page.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    layout->addWidget(spin);
    layout->addWidget(unit);
    // The stretch keeps the three controls packed at the left when the page is wider.
    layout->addStretch(1);
    return row;
}

// Moves every item of the grid at or below `row` one row down, leaving that
// row free for a product's controls.
void InsertGridRow(QGridLayout* grid, int row) {
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> moved;
    // Walks backwards so that takeAt does not shift the indices still to be visited; items are
    // re-added only after the loop, so every position is read before the grid changes.
    for (int i = grid->count() - 1; i >= 0; --i) {
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        if (r >= row) moved.push_back({grid->takeAt(i), r, c, rs, cs});
    }
    // Stretches are saved per row so they can follow their items one row down.
    std::vector<int> stretches;
    for (int r = 0; r < grid->rowCount(); ++r) stretches.push_back(grid->rowStretch(r));
    for (const Placed& p : moved) grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
    // Works from the bottom up so no stretch is overwritten before it moves; with row 2 and a
    // stretch of 1 on row 3, row 4 gets 1, row 3 gets row 2's old stretch, and row 2 ends at 0.
    for (int r = static_cast<int>(stretches.size()) - 1; r >= row; --r) {
        grid->setRowStretch(r + 1, stretches[static_cast<std::size_t>(r)]);
        grid->setRowStretch(r, 0);
    }
}

// A label and a combo box on a new row of a tab page's grid.
void AddGridRow(QWidget* page, int row, QLabel* label, QComboBox* combo) {
    // A page without a grid layout is left unchanged.
    auto* grid = qobject_cast<QGridLayout*>(page->layout());
    if (grid == nullptr) return;
    InsertGridRow(grid, row);
    auto* line = new QHBoxLayout();
    line->setSpacing(8);  // the caption never touches its box
    line->addWidget(label);
    line->addWidget(combo);
    line->addStretch(1);
    // The line spans every column so the pair is not squeezed into column 0.
    grid->addLayout(line, row, 0, 1, grid->columnCount());
}

QSpinBox* MakeSpin(QWidget* parent, const QString& name) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // Both option spins share this range; GetRepairOptionsStruct clamps the field count because
    // the top value does not fit in 16 bits.
    spin->setRange(1, 65536);
    spin->setMinimumWidth(90);
    return spin;
}

QCheckBox* MakeCheck(QWidget* parent, const QString& name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

}  // namespace

// Index 0 is Auto Detect, which LoadOptions selects. GetRepairOptionsStruct casts the chosen index
// straight to dbf::SourceFormat, so this order must match the engine's codes.
const QStringList& SourceFormatNames() {
    static const QStringList names = {
        QStringLiteral("Auto Detect"), QStringLiteral("dBASE III"),  QStringLiteral("dBASE IV"),
        QStringLiteral("dBASE 5"),     QStringLiteral("FoxBase"),    QStringLiteral("FoxPro 2.0"),
        QStringLiteral("FoxPro 2.5"),  QStringLiteral("FoxPro 2.6"), QStringLiteral("Visual FoxPro")};
    return names;
}

// Sets the product's texts and tooltips on controls the base window creates, then adds the
// product's own controls; the engine entries are copied into FEngine, so a test can pass its own.
TDbfMainWindow::TDbfMainWindow(QWidget* parent, const TDBFEngine& engine) : TMainWindow(parent), FEngine(engine) {
    setObjectName(QStringLiteral("MainForm"));
    FTexts.AppTitle = QStringLiteral("Zembrix DBF Repair");
    FTexts.OpenFilter = QStringLiteral("DBF files (*.dbf)|*.dbf|All files (*.*)|*.*");
    FTexts.SaveFilter = FTexts.OpenFilter;
    FTexts.SearchTexts = TSearchTexts::Dbf();
    // The two %s placeholders take the drive first, then the destination directory.
    FTexts.Warning3 = QStringLiteral(
        "Free spaces on drive '%s' may not be enough for recovered files and directories outputted to "
        "destination directory '%s'! Still proceed?");
    FTexts.CannotOpenOutput = QStringLiteral("Cannot open the fixed database '%s'!");
    FTexts.Formats = QStringLiteral(
        "Repairs dBASE III, IV and 5, FoxBase, FoxPro 2.x and Visual FoxPro tables (.dbf) with their memo files "
        "(.dbt, .fpt) into new tables of the same kind.");

    labSelSrcFile->setText(QStringLiteral("Select &DBF file to be repaired:"));
    btnRepairTab->setToolTip(QStringLiteral("Repair a single DBF file"));
    btnBatchRepairTab->setToolTip(QStringLiteral("Repair a batch of DBF files"));
    txtSrcFile->setToolTip(QStringLiteral("Set DBF file to be repaired"));
    btnSrcMore->setToolTip(QStringLiteral("Browse and select DBF file to be repaired"));
    btnSrcSearch->setToolTip(QStringLiteral("Search DBF file to be repaired on local computer"));
    txtDstFile->setToolTip(QStringLiteral("Set fixed DBF file name"));
    btnDstMore->setToolTip(QStringLiteral("Browse and select fixed DBF file"));
    btnAddFiles->setToolTip(QStringLiteral("Add one or multiple DBF files to list"));
    btnSearchFiles->setToolTip(QStringLiteral("Search and add one or multiple DBF files to list"));
    btnRemoveFiles->setToolTip(QStringLiteral("Remove selected files from list"));
    btnRemoveAll->setToolTip(QStringLiteral("Remove all files in list"));

    // Runs after the base constructor has built the tab pages, because the new rows go into their
    // grids.
    CreateProductControls();
}

TDbfMainWindow::~TDbfMainWindow() = default;

void TDbfMainWindow::CreateProductControls() {
    // Repair tab: the source format.
    labSrcFormat = new QLabel(QStringLiteral("Format:"), palRepairTab);
    labSrcFormat->setObjectName(QStringLiteral("labSrcFormat"));
    cmbSrcFormat = new QComboBox(palRepairTab);
    cmbSrcFormat->setObjectName(QStringLiteral("cmbSrcFormat"));
    // Both lists get the same items, so an index means the same format on either tab.
    cmbSrcFormat->addItems(SourceFormatNames());
    labSrcFormat->setBuddy(cmbSrcFormat);
    // Below the output file, above the progress.
    AddGridRow(palRepairTab, 2, labSrcFormat, cmbSrcFormat);

    // Batch Repair tab: its own format list.
    labSrcFileFormatBatch = new QLabel(QStringLiteral("Source File Format:"), palBatchRepairTab);
    labSrcFileFormatBatch->setObjectName(QStringLiteral("labSrcFileFormatBatch"));
    cmbSrcFormatBatch = new QComboBox(palBatchRepairTab);
    cmbSrcFormatBatch->setObjectName(QStringLiteral("cmbSrcFormatBatch"));
    cmbSrcFormatBatch->addItems(SourceFormatNames());
    labSrcFileFormatBatch->setBuddy(cmbSrcFormatBatch);
    // Below the file list, above the progress.
    AddGridRow(palBatchRepairTab, 2, labSrcFileFormatBatch, cmbSrcFormatBatch);

    // Options sub-tab.
    chkOpenFixed->setText(QStringLiteral("Op&en the fixed file when finished"));
    // Each control is parented to the Options page; the AddOptionControl calls below place them in
    // that order.
    chkRecoverDeleted = MakeCheck(palOptionsSubTab, QStringLiteral("chkRecoverDeleted"),
                                  QStringLiteral("Recover &deleted records"));
    chkRepairDate = MakeCheck(palOptionsSubTab, QStringLiteral("chkRepairDate"),
                              QStringLiteral("Repair incorrect da&te fields"));
    chkSplitTable = MakeCheck(palOptionsSubTab, QStringLiteral("chkSplitTable"),
                              QStringLiteral("Split table when there are more than"));
    txtMaxFieldCount = MakeSpin(palOptionsSubTab, QStringLiteral("txtMaxFieldCount"));
    labFields = new QLabel(QStringLiteral("Fields"), palOptionsSubTab);
    labFields->setObjectName(QStringLiteral("labFields"));
    chkSplitFile = MakeCheck(palOptionsSubTab, QStringLiteral("chkSplitFile"),
                             QStringLiteral("Split file when it is larger than"));
    txtMaxFileSize = MakeSpin(palOptionsSubTab, QStringLiteral("txtMaxFileSize"));
    labMB = new QLabel(QStringLiteral("MB"), palOptionsSubTab);
    labMB->setObjectName(QStringLiteral("labMB"));
    chkReadSrcMemoFile = MakeCheck(palOptionsSubTab, QStringLiteral("chkReadSrcMemoFile"),
                                   QStringLiteral("Read source DBT/FPT file for the memo or binary data fields "));
    chkIgnoreAllZeroSrcMemoFile = MakeCheck(palOptionsSubTab, QStringLiteral("chkIgnoreAllZeroSrcMemoFile"),
                                            QStringLiteral("Ignore source DBT/FPT file filled with all zeros"));

    // Both spins line up.
    const int boxWidth = std::max(chkSplitTable->sizeHint().width(), chkSplitFile->sizeHint().width());
    // Giving both split check boxes the wider of the two hinted widths starts both spins at the
    // same x position.
    chkSplitTable->setMinimumWidth(boxWidth);
    chkSplitFile->setMinimumWidth(boxWidth);
    AddOptionControl(chkRecoverDeleted);
    AddOptionControl(chkRepairDate);
    AddOptionControl(OptionRow(palOptionsSubTab, chkSplitTable, txtMaxFieldCount, labFields));
    AddOptionControl(OptionRow(palOptionsSubTab, chkSplitFile, txtMaxFileSize, labMB));
    AddOptionControl(chkReadSrcMemoFile);
    AddOptionControl(chkIgnoreAllZeroSrcMemoFile);

    // Programmatic changes (loading the options, restoring after a run)
    // must move the spins along too, hence toggled rather than clicked.
    connect(chkSplitTable, &QCheckBox::toggled, this, &TDbfMainWindow::chkSplitTableClick);
    connect(chkSplitFile, &QCheckBox::toggled, this, &TDbfMainWindow::chkSplitFileClick);
}

// Valid only while FSetting holds a TDbfSettings, that is, after LoadOptions and before
// SaveOptions releases it.
TDbfSettings& TDbfMainWindow::Setting() const { return static_cast<TDbfSettings&>(*FSetting); }

// The spin is enabled exactly when its check box is checked; called by the toggled signal and
// directly wherever the state may not have changed.
void TDbfMainWindow::chkSplitTableClick() { txtMaxFieldCount->setEnabled(chkSplitTable->isChecked()); }

void TDbfMainWindow::chkSplitFileClick() { txtMaxFileSize->setEnabled(chkSplitFile->isChecked()); }

// Reads every option control into dbf::Options and writes the encoded form; record must have room
// for dbf::kOptionsRecordSize bytes.
void TDbfMainWindow::GetRepairOptionsStruct(void* record) {
    dbf::Options options;
    options.recoverDeleted = chkRecoverDeleted->isChecked();
    options.repairDate = chkRepairDate->isChecked();
    options.splitTable = chkSplitTable->isChecked();
    // The spin goes to 65536, the record holds 16 bits: 65536 would wrap to
    // a limit of 0 fields.
    options.maxFieldCount = static_cast<std::uint16_t>(std::min(txtMaxFieldCount->value(), 0xFFFF));
    options.splitFile = chkSplitFile->isChecked();
    options.maxFileSizeMb = txtMaxFileSize->value();
    // A batch repairs with the format chosen on its own tab.
    const QComboBox* formats = FInBatchRepair ? cmbSrcFormatBatch : cmbSrcFormat;
    // An empty combo reports -1, which becomes 0, Auto Detect.
    options.sourceFormat = static_cast<dbf::SourceFormat>(std::max(0, formats->currentIndex()));
    options.readSourceMemo = chkReadSrcMemoFile->isChecked();
    options.ignoreAllZeroMemo = chkIgnoreAllZeroSrcMemoFile->isChecked();
    // Encoding into a local array of the exact record size keeps EncodeOptions within bounds
    // before the bytes are copied out.
    std::uint8_t bytes[dbf::kOptionsRecordSize];
    dbf::EncodeOptions(options, bytes);
    std::memcpy(record, bytes, sizeof(bytes));
}

// Called from the engine's callback while RunRepair waits. For a code it does not know it sets
// handled to false; for every known code it leaves handled as the caller passed it.
void TDbfMainWindow::HandleEngineMessage(std::uint32_t code, const void* data, bool& handled) {
    switch (code) {
    case dbf::kMsgLogLine: {
        const QString text = EngineText(data);
        // A lone hyphen asks for a separator and is not logged as text.
        if (text == QLatin1String("-")) {
            AddLogSeparator();
            break;
        }
        // The engine's errors are the reason a failed repair gives.
        if (text.startsWith(QLatin1String("Error: "))) FFailureReason = text.mid(7);
        // The view points into the line, so the line must outlive it.
        const std::u16string line = text.toStdU16String();
        // A log line that names an output table adds it to FOutputTables, which OutputTables then
        // exports instead of the single destination.
        if (const auto table = dbf::OutputTableOfLogLine(line); !table.empty())
            FOutputTables << QString::fromStdU16String(std::u16string(table));
        AddLog(text);
        break;
    }
    case dbf::kMsgFieldDescriptor:
        // Descriptors and record information are kept only between BeginRepair and EndRepair; with
        // no reader they are dropped.
        if (FRecordReader) FRecordReader->AddFieldDesc(data);
        break;
    case dbf::kMsgRecordInfo:
        if (FRecordReader) FRecordReader->SetRecordInfo(data);
        break;
    case dbf::kMsgFramedLog:
        // The engine frames its summary; a separator already there is not doubled.
        AddLogSeparator();
        AddLog(EngineText(data));
        AddLog(kLogSeparator);
        break;
    case dbf::kMsgInfoBox:
        ShowMessage(TMsgKind::Information, EngineText(data), TMsgButton::OK);
        break;
    default:
        handled = false;
        break;
    }
}

// Inserts _fixed before the extension: /data/sales.dbf gives /data/sales_fixed.dbf, and a name
// without an extension just gets the suffix.
QString TDbfMainWindow::GetDefaultDstFile(const QString& srcFile) {
    const QString base = StripFileExt(srcFile);
    return base + QStringLiteral("_fixed") + srcFile.mid(base.size());
}

bool TDbfMainWindow::HasEnoughDstSpace(const QString& srcFile, const QString& dstFile) {
    const qint64 available = AvailableBytesOn(ExpandFileName(dstFile));
    // A negative answer means the free space is unknown, and the repair goes ahead.
    if (available < 0) return true;
    // A 2,000,000-byte source needs 2,020,000 free bytes.
    return available >= RequiredDstSpace(GetFileSize64(srcFile));
}

bool TDbfMainWindow::RunRepair(const QString& srcFile, const QString& dstFile) {
    // The user may change these while the engine runs; the run keeps what
    // it started with and the window gets it back afterwards.
    const bool splitFile = chkSplitFile->isChecked();
    const int maxFileSize = txtMaxFileSize->value();

    // The options record is rebuilt from the controls for each file. The reader keeps a pointer to
    // it, not a copy, so FOptionsStruct must stay in place while the reader formats fields.
    GetRepairOptionsStruct(FOptionsStruct.data());
    if (FRecordReader) FRecordReader->SetOptions(FOptionsStruct.data(), maxFileSize);

    const std::u16string src = srcFile.toStdU16String();
    const std::u16string dst = dstFile.toStdU16String();
    // The callback's context is the address of this local base pointer, so the callback gets a
    // TMainWindow* whatever the derived type is; the engine call returns before the local goes out
    // of scope.
    TMainWindow* self = this;
    const std::int32_t result =
        RepairEngineCall(FEngine.Repair, src.c_str(), FOptionsStruct.data(), 0, dst.c_str(), &DirectEngineCallback,
                         reinterpret_cast<std::uintptr_t>(&self), dbf::kArgBlockScrambleByte);

    // Restores the split-file controls to their values at the start and then calls the handler
    // directly, since setChecked emits no toggled signal when the state is unchanged.
    chkSplitFile->setChecked(splitFile);
    txtMaxFileSize->setValue(maxFileSize);
    chkSplitFileClick();
    // A nonzero engine result counts as success.
    return result != 0;
}

void TDbfMainWindow::BeginRepair(const QString& srcFile, const QString& dstFile) {
    TMainWindow::BeginRepair(srcFile, dstFile);
    // Cleared so that a repair whose log names no output table falls back to the destination file
    // in OutputTables.
    FOutputTables.clear();
    // A fresh reader for each repair, so field descriptors from a previous file do not pile up.
    FRecordReader = std::make_unique<TDbfRecordReader>(FEngine.FieldRoutines);
}

void TDbfMainWindow::EndRepair() {
    // Memo and table files are closed before the reader is destroyed, and the reader is gone
    // before the base class finishes the repair.
    if (FRecordReader) {
        FRecordReader->CloseMemoFile();
        FRecordReader->CloseFile();
        FRecordReader.reset();
    }
    TMainWindow::EndRepair();
}

QString TDbfMainWindow::GetSuccessMessage(const QString& srcFile, const QString&) {
    // Without a reader the count reads as 0.
    const unsigned count = FRecordReader ? FRecordReader->RecordInfo().FCount : 0u;
    return FormatText(QStringLiteral("%s of file '%s' have been recovered."), {RecordCount(count), ExtractFileName(srcFile)});
}

QString TDbfMainWindow::RecoveredSummary() { return RecordCount(FRecordReader ? FRecordReader->RecordInfo().FCount : 0u); }

std::unique_ptr<QDialog> TDbfMainWindow::CreateResultForm(const QString& message) {
    // Needs the reader that still holds the field descriptors and record information the engine
    // sent.
    if (!FRecordReader) {
        ShowMessage(TMsgKind::Error, kInvalidReport);
        return nullptr;
    }
    try {
        // The preview reads the source file itself at the offsets the engine reported, not the
        // repaired output.
        const QString source = ExpandFileName(txtSrcFile->text().trimmed());
        FRecordReader->OpenFile(source);
        const QString memo = TDbfRecordReader::ChooseMemoFile(source, FRecordReader->DBFHeader());
        // With the all-zero option on, the memo file is opened only when the engine's check
        // returns 0. With the read option off, no memo is opened and memo cells stay empty.
        if (chkReadSrcMemoFile->isChecked()) {
            const std::u16string memoPath = memo.toStdU16String();
            if (!chkIgnoreAllZeroSrcMemoFile->isChecked() || FEngine.IsMemoFileAllZero(memoPath.c_str()) == 0)
                FRecordReader->OpenMemoFile(memo);
        }
        auto form = std::make_unique<TDbfResultWindow>(this, FRecordReader.get(), source, message);
        const QString repaired = ExpandFileName(txtDstFile->text());
        // The list of output tables is computed now and captured by value, so the form exports
        // what this repair wrote.
        form->EnableExport(repaired, [tables = OutputTables(repaired)](jm::ExportFormat format,
                                                                       const std::filesystem::path& target,
                                                                       const jm::ExportProgressFn& progress) {
            return jm::ExportDbfTables(tables, format, target, progress);
        });
        return form;
    } catch (const std::exception&) {
        ShowMessage(TMsgKind::Error, kInvalidReport);
        return nullptr;
    }
}

jm::ExportSummary TDbfMainWindow::ExportRepairedFile(const QString& dstFile, jm::ExportFormat format, const QString& target,
                                                const jm::ExportProgressFn& progress) {
    // The target path is converted with toStdString, which gives UTF-8.
    return jm::ExportDbfTables(OutputTables(dstFile), format, target.toStdString(), progress);
}

std::vector<jm::DbfExportPart> TDbfMainWindow::OutputTables(const QString& dstFile) const {
    // With no tables named in the log, /out/a_fixed.dbf gives one part exported as a_fixed;
    // completeBaseName strips only the last suffix.
    const QStringList files = FOutputTables.isEmpty() ? QStringList{dstFile} : FOutputTables;
    std::vector<jm::DbfExportPart> parts;
    for (const QString& file : files) parts.push_back({file.toStdString(), QFileInfo(file).completeBaseName().toStdU16String()});
    return parts;
}

void TDbfMainWindow::LoadOptions() {
    // Drops any reader so that no repair state survives an options reload.
    FRecordReader.reset();
    // The format choices are not stored in the settings and always start at Auto Detect.
    cmbSrcFormat->setCurrentIndex(0);
    cmbSrcFormatBatch->setCurrentIndex(0);
    // A new settings object each time; Setting() casts it back to TDbfSettings.
    FSetting = std::make_unique<TDbfSettings>();
    FSetting->LoadSetting();
    const TDbfSettings& s = Setting();
    chkOpenFixed->setChecked(s.OpenFixed);
    chkRecoverDeleted->setChecked(s.RecoverDeleted);
    chkRepairDate->setChecked(s.RepairDate);
    chkSplitTable->setChecked(s.SplitTable);
    txtMaxFieldCount->setValue(s.MaxFieldCount);
    // Called directly because setChecked emits toggled only when the state changes, and the spin
    // must still match its box.
    chkSplitTableClick();
    chkSplitFile->setChecked(s.SplitFile);
    txtMaxFileSize->setValue(s.MaxFileSize);
    chkSplitFileClick();
    chkReadSrcMemoFile->setChecked(s.ReadSrcMemoFile);
    chkIgnoreAllZeroSrcMemoFile->setChecked(s.IgnoreAllZeroSrcMemoFile);
    txtTempDir->setText(s.TempDir);
    txtBufSize->setValue(s.BufSize);
    chkAutoUpdate->setChecked(s.AutoUpdate);
}

void TDbfMainWindow::SaveOptions() {
    FRecordReader.reset();
    // Without a loaded settings object there is nothing to write to.
    if (!FSetting) return;
    TDbfSettings& s = Setting();
    s.OpenFixed = chkOpenFixed->isChecked();
    s.RecoverDeleted = chkRecoverDeleted->isChecked();
    s.RepairDate = chkRepairDate->isChecked();
    s.SplitTable = chkSplitTable->isChecked();
    s.MaxFieldCount = txtMaxFieldCount->value();
    s.SplitFile = chkSplitFile->isChecked();
    s.MaxFileSize = txtMaxFileSize->value();
    s.ReadSrcMemoFile = chkReadSrcMemoFile->isChecked();
    s.IgnoreAllZeroSrcMemoFile = chkIgnoreAllZeroSrcMemoFile->isChecked();
    s.TempDir = txtTempDir->text();
    s.BufSize = txtBufSize->value();
    s.AutoUpdate = chkAutoUpdate->isChecked();
    s.SaveSetting();
    // Released after saving, so LoadOptions must run again before Setting() is used.
    FSetting.reset();
}

// Appends one line per option and closes the block with separators. A checked split option adds
// its value and unit, as in "Split table when there are more than: Yes (255 Fields)".
void TDbfMainWindow::AddSettingInfo(QStringList& list) {
    // The options as the window shows them.
    list << QStringLiteral("Setting Information:");
    list << CheckBoxLine(chkOpenFixed) << CheckBoxLine(chkRecoverDeleted) << CheckBoxLine(chkRepairDate);
    list << CheckBoxLine(chkSplitTable) + (chkSplitTable->isChecked()
                                               ? QStringLiteral(" (%1 %2)").arg(txtMaxFieldCount->value()).arg(labFields->text())
                                               : QString());
    list << CheckBoxLine(chkSplitFile) + (chkSplitFile->isChecked()
                                              ? QStringLiteral(" (%1 %2)").arg(txtMaxFileSize->value()).arg(labMB->text())
                                              : QString());
    list << CheckBoxLine(chkReadSrcMemoFile) << CheckBoxLine(chkIgnoreAllZeroSrcMemoFile);
    // Only the Repair tab's format list appears in the report.
    list << ControlCaption(labSrcFormat->text()) + u' ' + cmbSrcFormat->currentText();
    list << ControlCaption(labTempDir->text()) + u' ' + txtTempDir->text();
    list << kLogSeparator << QStringLiteral("End of Setting Information") << kLogSeparator;
}

void TDbfMainWindow::BeginBatchRepair() { FRecordReader.reset(); }

void TDbfMainWindow::EndBatchRepair() { FRecordReader.reset(); }
