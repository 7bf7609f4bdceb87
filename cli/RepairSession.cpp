#include "cli/RepairSession.h"

#include "cli/RunSignals.h"
#include "engine/core/EngineAbi.h"
#include "engine/core/Options.h"
#include "engine/core/UString.h"

#include <csignal>
#include <cstdlib>
#include <string_view>

namespace jmcli {
namespace {

// Log texts may hold "\r\n"; a plain text log uses "\n".
std::string LogText(std::u16string_view text) {
    std::string line = jm::ToUtf8(text);
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') continue;
        out += line[i];
    }
    return out;
}

}  // namespace

RepairSession::RepairSession(const CliOptions& options, std::ostream* log, std::ostream& diagnostics,
                             ProgressStyle progress, std::ostream* reportJson)
    : m_options(options), m_log(log), m_diagnostics(diagnostics), m_progress(diagnostics, progress) {
    if (reportJson) m_json = std::make_unique<JsonWriter>(*reportJson);
}

RepairSession::~RepairSession() = default;

bool RepairSession::Run() {
    std::uint8_t record[jm::kOptionsRecordSize];
    jm::COptions::StoreRecord(record, m_options.deletedTables, m_options.deletedRecords, m_options.matchOrphans,
                              m_options.indexes, m_options.relations, m_options.queries, m_options.format);
    const std::u16string source = jm::FromUtf8(m_options.source);
    const std::u16string output = jm::FromUtf8(m_options.output);
    // The engine takes the Jet 3 code page from its environment.
    ::setenv("JETMEND_CODEPAGE", std::to_string(m_options.codePage).c_str(), 1);

    if (m_json) {
        m_json->BeginObject();
        m_json->Key("source");
        m_json->String(m_options.source);
        m_json->Key("output");
        m_json->String(m_options.output);
        m_json->Key("tables");
        m_json->BeginArray();
    }

    jm::EngineArgBlock block{};
    block.sourcePath = reinterpret_cast<std::uintptr_t>(source.c_str());
    block.options = reinterpret_cast<std::uintptr_t>(record);
    block.reserved = 0;
    block.outputPath = reinterpret_cast<std::uintptr_t>(output.c_str());
    block.callback = reinterpret_cast<std::uintptr_t>(&RepairSession::Callback);
    block.userData = reinterpret_cast<std::uintptr_t>(this);
    jm::ScrambleArgBlock(&block);
    const bool recovered = EngineEntry(&block) != 0;
    m_progress.Clear();

    if (m_json) {
        JsonEndTable();
        m_json->EndArray();
        if (!m_jsonInReports) {
            m_json->Key("reports");
            m_json->BeginArray();
            m_json->EndArray();
        }
        m_json->Key("recovered");
        m_json->Bool(recovered);
        m_json->EndObject();
    }
    return recovered;
}

std::int32_t RepairSession::Callback(std::uint32_t code, const void* payload, std::uintptr_t userData) {
    return reinterpret_cast<RepairSession*>(userData)->OnMessage(code, payload);
}

bool RepairSession::InTemporaryCatalogueTable() const {
    if (m_reports.empty()) return false;
    const std::u16string& name = m_reports.back().name;
    return name == u"TempMSysObjects" || name == u"TempMSysRelationships" || name == u"TempMSysQueries";
}

bool IsInternalReportTable(std::u16string_view name) {
    // The copies of the catalogue and the repair's own lists of relationships
    // and queries: shown by the desktop program, never part of the output.
    return name.starts_with(u"TempMSys") || name.starts_with(u"ZembrixAccessRepairMSys");
}

// The two page scans report progress from 0 to 33 and from 33 to 66.
constexpr unsigned kScansEndPercent = 66;

std::int32_t RepairSession::AnswerStopQuestion() {
    if (!RunSignals::StopRequested()) return 0;
    // A Ctrl-C during the page scans ends the scan under way, and the run
    // then recovers what was found; the engine asks again in every later
    // loop, so those questions are answered "go on". A Ctrl-C after the
    // scans ends the run: every later loop is told to stop.
    if (m_stop == StopKind::None) m_stop = m_lastPercent < kScansEndPercent ? StopKind::EndTheScan : StopKind::EndTheRun;
    switch (m_stop) {
    case StopKind::EndTheScan:
        m_stop = StopKind::ScanEnded;
        return 1;
    case StopKind::ScanEnded:
        return 0;
    default:
        return 1;
    }
}

std::int32_t RepairSession::OnMessage(std::uint32_t code, const void* payload) {
    const auto* text = static_cast<const char16_t*>(payload);
    switch (code) {
    case jm::kMsgProgress:
        if (payload) {
            m_lastPercent = *static_cast<const std::uint8_t*>(payload);
            m_progress.Show(m_lastPercent);
        }
        return 0;
    case jm::kMsgStopQuery:
        return AnswerStopQuestion();
    case jm::kMsgLogLine:
        // The copies of the system catalogue are internal: their lines stay out
        // of the log, as in the desktop program.
        if (!text || InTemporaryCatalogueTable()) return 0;
        AddLogLine(std::u16string_view(text) == u"-" ? std::string(kLogSeparator) : LogText(text));
        return 0;
    case jm::kMsgErrorText:
        if (!text) return 0;
        m_lastError = LogText(text);
        AddLogLine(kLogSeparator);
        AddLogLine(m_lastError);
        AddLogLine(kLogSeparator);
        // Errors reach the user even when the log goes elsewhere or is silenced.
        if (m_log != &m_diagnostics) {
            m_progress.Clear();
            m_diagnostics << "jetmend-cli: " << m_lastError << '\n';
        }
        return 0;
    case jm::kMsgNotice:
        if (!text) return 0;
        // The desktop program shows these in a message box; here they go to
        // standard error unless the same text was just shown there.
        if (LogText(text) != m_lastError) {
            m_progress.Clear();
            m_diagnostics << LogText(text) << '\n';
        }
        return 0;
    case jm::kMsgReportTable:
        if (!text) return 0;
        JsonEndTable();
        m_reports.push_back(ReportSummary{text});
        if (std::u16string_view(text).starts_with(u"TempMSys")) return 0;
        // The repair's own lists of relationships and queries come last and
        // go apart from the tables of the output.
        if (IsInternalReportTable(text) && m_json && !m_jsonInReports) {
            m_json->EndArray();
            m_json->Key("reports");
            m_json->BeginArray();
            m_jsonInReports = true;
        }
        JsonBeginTable(text);
        return 0;
    case jm::kMsgReportCell:
        if (!text || m_reports.empty()) return 0;
        {
            ReportSummary& table = m_reports.back();
            if (!table.captionsEnded) {
                if (std::u16string_view(text) == u"\r\n") table.captionsEnded = true;
                else ++table.columns;
            } else {
                ++table.cells;
            }
        }
        JsonCell(text);
        return 0;
    default:
        return 0;  // 1535 and anything unknown
    }
}

void RepairSession::AddLogLine(const std::string& line) {
    if (!m_log) return;
    if (m_log == &m_diagnostics) m_progress.Clear();
    *m_log << line << '\n';
}

void RepairSession::JsonBeginTable(const std::u16string& name) {
    if (!m_json) return;
    m_json->BeginObject();
    m_json->Key("name");
    m_json->String(name);
    m_json->Key("captions");
    m_json->BeginArray();
    m_jsonTableOpen = true;
}

void RepairSession::JsonCell(std::u16string_view text) {
    if (!m_json || !m_jsonTableOpen) return;
    const ReportSummary& table = m_reports.back();
    if (!table.captionsEnded) {
        m_json->String(text);
        return;
    }
    if (table.cells == 0) {  // the end of the captions
        m_json->EndArray();
        m_json->Key("rows");
        m_json->BeginArray();
        return;
    }
    if (table.columns == 0) return;
    if ((table.cells - 1) % table.columns == 0) {
        if (m_jsonRowOpen) m_json->EndArray();
        m_json->BeginArray();
        m_jsonRowOpen = true;
    }
    m_json->String(text);
}

void RepairSession::JsonEndTable() {
    if (!m_json || !m_jsonTableOpen) return;
    if (m_jsonRowOpen) m_json->EndArray();
    m_jsonRowOpen = false;
    if (!m_reports.back().captionsEnded) {
        m_json->EndArray();  // captions never ended
        m_json->Key("rows");
        m_json->BeginArray();
    }
    m_json->EndArray();
    m_json->EndObject();
    m_jsonTableOpen = false;
}

}  // namespace jmcli
