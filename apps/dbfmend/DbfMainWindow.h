// The main window of the DBF repair program: its options and the engine's
// 31-byte options record, the engine called directly on the user-interface
// thread, the engine's log lines, field descriptors and record information,
// and the result window that previews the recoverable records.
#pragma once

#include "apps/dbfmend/DbfRecordReader.h"
#include "engine/dbf/DbfEngineAbi.h"
#include "engine/export/ExportRun.h"
#include "frontend/framework/MainWindow.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QComboBox;
class TDbfSettings;

using TDBFOptionsRecord = std::array<std::uint8_t, dbf::kOptionsRecordSize>;

// The engine library's entries as the window calls them; the program binds
// them to libdbfmend.so, a test may bind others.
struct TDBFEngine {
    std::int32_t (*Repair)(const void* scrambledBlock) = &DbfRepairEntry;
    std::int32_t (*IsMemoFileAllZero)(const char16_t* memoPath) = &DbfIsMemoFileAllZero;
    TDBFFieldRoutines FieldRoutines = EngineFieldRoutines();
};

// The items of both format lists, in the order of the engine's format codes.
const QStringList& SourceFormatNames();

class TDbfMainWindow : public TMainWindow {
    Q_OBJECT
public:
    explicit TDbfMainWindow(QWidget* parent = nullptr, const TDBFEngine& engine = TDBFEngine());
    ~TDbfMainWindow() override;

    void GetRepairOptionsStruct(void* record) override;

    // The reader of the current repair (null between repairs).
    TDbfRecordReader* RecordReader() const { return FRecordReader.get(); }
    const TDBFOptionsRecord& OptionsStruct() const { return FOptionsStruct; }

protected:
    void HandleEngineMessage(std::uint32_t code, const void* data, bool& handled) override;
    QString GetDefaultDstFile(const QString& srcFile) override;
    bool IsDstSingleFile() override { return true; }
    bool HasEnoughDstSpace(const QString& srcFile, const QString& dstFile) override;
    bool RunRepair(const QString& srcFile, const QString& dstFile) override;
    void BeginRepair(const QString& srcFile, const QString& dstFile) override;
    void EndRepair() override;
    QString GetSuccessMessage(const QString& srcFile, const QString& dstFile) override;
    std::unique_ptr<QDialog> CreateResultForm(const QString& message) override;
    void LoadOptions() override;
    void SaveOptions() override;
    void AddSettingInfo(QStringList& list) override;
    QString RecoveredSummary() override;
    void BeginBatchRepair() override;
    void EndBatchRepair() override;
    jm::ExportSummary ExportRepairedFile(const QString& dstFile, jm::ExportFormat format, const QString& target,
                                         const jm::ExportProgressFn& progress) override;

    void chkSplitTableClick();
    void chkSplitFileClick();

    TDbfSettings& Setting() const;
    // The tables the last repair wrote: its output and, when it split the
    // table, the further parts, each with the name it takes in an export.
    std::vector<jm::DbfExportPart> OutputTables(const QString& dstFile) const;

    TDBFEngine FEngine;
    std::unique_ptr<TDbfRecordReader> FRecordReader;
    TDBFOptionsRecord FOptionsStruct{};
    QStringList FOutputTables;  // as the repair's log names them

    // Repair tab
    QLabel* labSrcFormat = nullptr;
    QComboBox* cmbSrcFormat = nullptr;
    // Batch Repair tab
    QLabel* labSrcFileFormatBatch = nullptr;
    QComboBox* cmbSrcFormatBatch = nullptr;
    // Options sub-tab
    QCheckBox* chkRecoverDeleted = nullptr;
    QCheckBox* chkRepairDate = nullptr;
    QCheckBox* chkSplitTable = nullptr;
    QSpinBox* txtMaxFieldCount = nullptr;
    QLabel* labFields = nullptr;
    QCheckBox* chkSplitFile = nullptr;
    QSpinBox* txtMaxFileSize = nullptr;
    QLabel* labMB = nullptr;
    QCheckBox* chkReadSrcMemoFile = nullptr;
    QCheckBox* chkIgnoreAllZeroSrcMemoFile = nullptr;

private:
    void CreateProductControls();
};
