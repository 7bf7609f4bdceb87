#include "apps/jetmend/AccessEngineWorker.h"

#include "engine/core/EngineAbi.h"
#include "frontend/framework/EngineCall.h"

// reportsInTempFiles is kept and passed to each report table this worker creates.
TAccessEngineWorker::TAccessEngineWorker(TRepairOptionsSource* options, const std::u16string& srcFile,
                                         const std::u16string& dstFile, bool reportsInTempFiles)
    : TEngineWorker(options, srcFile, dstFile), FReportsInTempFiles(reportsInTempFiles) {}

// Engine messages come back through TEngineWorker::EngineMessageCallback, with this worker's
// CallbackContext passed along.
std::int32_t TAccessEngineWorker::CallEngine(const std::u16string& src, const std::u16string& dst, const void* options) {
    return RepairEngineCall(&EngineEntry, src.c_str(), options, 0, dst.c_str(), &TEngineWorker::EngineMessageCallback,
                            CallbackContext());
}

// Report tables come from messages: a table message starts a new table, and each cell message goes
// to the latest table. Cells therefore depend on the order in which the engine sends its messages.
bool TAccessEngineWorker::KeepMessage(std::uint32_t code, const char16_t* text) {
    switch (code) {
    case jm::kMsgReportTable:
        // A null text gives a table with an empty title.
        FReports.push_back(std::make_unique<TReportTable>(text ? QString::fromUtf16(text) : QString(), FReportsInTempFiles));
        return false;
    case jm::kMsgReportCell:
        // A cell before any table has nowhere to go.
        if (!FReports.empty()) FReports.back()->Add(text);
        // Only a cell message returns true; table messages and every other code return false.
        return true;
    default:
        return false;
    }
}
