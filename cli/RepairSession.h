// One repair through the engine entry, the way the desktop program calls it:
// a scrambled argument block, and every engine message turned into log lines,
// progress and report tables.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/Json.h"
#include "cli/Progress.h"

namespace jmcli {

// What the session keeps of one report table; the cells themselves are only
// streamed (to the JSON report when asked), so memory stays flat.
struct ReportSummary {
    std::u16string name;
    std::size_t columns = 0;
    std::size_t cells = 0;
    bool captionsEnded = false;
    std::size_t Rows() const { return columns ? (cells + columns - 1) / columns : 0; }
};

class RepairSession {
public:
    // log: where the repair log goes (may be null); diagnostics: standard error.
    // reportJson: stream for the JSON report (may be null).
    RepairSession(const CliOptions& options, std::ostream* log, std::ostream& diagnostics, ProgressStyle progress,
                  std::ostream* reportJson);
    ~RepairSession();
    RepairSession(const RepairSession&) = delete;
    RepairSession& operator=(const RepairSession&) = delete;

    // Runs the repair; true when the engine recovered something.
    bool Run();

    const std::vector<ReportSummary>& Reports() const { return m_reports; }

    // The last error the engine reported, empty when none.
    const std::string& LastError() const { return m_lastError; }

private:
    static std::int32_t Callback(std::uint32_t code, const void* payload, std::uintptr_t userData);
    std::int32_t OnMessage(std::uint32_t code, const void* payload);
    std::int32_t AnswerStopQuestion();
    void AddLogLine(const std::string& line);
    bool InTemporaryCatalogueTable() const;
    void JsonBeginTable(const std::u16string& name);
    void JsonCell(std::u16string_view text);
    void JsonEndTable();

    const CliOptions& m_options;
    std::ostream* m_log;
    std::ostream& m_diagnostics;
    ProgressDisplay m_progress;
    std::string m_lastError;
    std::vector<ReportSummary> m_reports;

    std::unique_ptr<JsonWriter> m_json;
    bool m_jsonTableOpen = false;
    bool m_jsonRowOpen = false;
    bool m_jsonInReports = false;

    // Where the run is (its last progress value) and how a Ctrl-C was taken.
    unsigned m_lastPercent = 0;
    enum class StopKind { None, EndTheScan, ScanEnded, EndTheRun } m_stop = StopKind::None;
};

// True for the report tables a repair shows that are not tables of its output.
bool IsInternalReportTable(std::u16string_view name);

// The log's separator line.
inline constexpr const char* kLogSeparator = "--------------------------------------------------------";

}  // namespace jmcli
