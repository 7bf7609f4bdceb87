// The worker thread of the Access program: calls the engine library's entry
// and keeps the run's report tables on its own thread.
#pragma once

#include "apps/jetmend/ReportTable.h"
#include "frontend/framework/EngineWorker.h"

class TAccessEngineWorker : public TEngineWorker {
    Q_OBJECT
public:
    // reportsInTempFiles: each report table keeps its cells in a temporary file.
    TAccessEngineWorker(TRepairOptionsSource* options, const std::u16string& srcFile, const std::u16string& dstFile,
                        bool reportsInTempFiles);

    // The report tables the engine sent, in order; only once the thread has ended.
    TMDBTableList TakeReports() { return std::move(FReports); }

protected:
    std::int32_t CallEngine(const std::u16string& src, const std::u16string& dst, const void* options) override;
    // Report tables and their cells stay here; the window still learns each
    // table's name, which tells it whose log lines follow.
    bool KeepMessage(std::uint32_t code, const char16_t* text) override;

private:
    bool FReportsInTempFiles;
    TMDBTableList FReports;
};
