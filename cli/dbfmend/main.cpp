// dbfmend-cli: repairs a damaged dBASE / FoxPro table from the command line.
#include "cli/ExportStep.h"
#include "cli/FileChecks.h"
#include "cli/Progress.h"
#include "cli/RunSignals.h"
#include "cli/TemporaryFiles.h"
#include "cli/dbfmend/DbfCliOptions.h"

#include "engine/core/UString.h"
#include "engine/dbf/DbfEngineAbi.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kExitRecovered = 0;
constexpr int kExitNothing = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

const std::string kSeparator(56, '-');

struct Session {
    std::ostream* log = nullptr;
    jmcli::ProgressDisplay* progress = nullptr;
    std::uint32_t records = 0;
    bool haveRecords = false;
    bool errorShown = false;
    std::vector<std::string> outputTables;  // as the log names them, the first first

    void Line(const std::string& text) {
        // Errors reach the user even when the log goes elsewhere or is silenced.
        if (text.rfind("Error", 0) == 0 && log != &std::cerr) {
            if (progress) progress->Clear();
            std::cerr << "dbfmend-cli: " << text << '\n';
            errorShown = true;
        }
        if (!log) return;
        if (progress && log == &std::cerr) progress->Clear();
        *log << text << '\n';
        if (text.rfind("Error", 0) == 0) errorShown = true;
    }
};

std::int32_t OnMessage(std::uint32_t code, const void* payload, std::uintptr_t userData) {
    auto& session = *reinterpret_cast<Session*>(userData);
    auto text = [&] { return jm::ToUtf8(static_cast<const char16_t*>(payload)); };
    switch (code) {
        case dbf::kMsgProgress:
            if (session.progress) session.progress->Show(*static_cast<const std::uint8_t*>(payload));
            break;
        case dbf::kMsgStopQuery: return jmcli::RunSignals::StopRequested() ? -1 : 0;
        case dbf::kMsgLogLine: {
            if (const auto table = dbf::OutputTableOfLogLine(static_cast<const char16_t*>(payload)); !table.empty())
                session.outputTables.push_back(jm::ToUtf8(std::u16string(table)));
            const std::string line = text();
            session.Line(line == "-" ? kSeparator : line);
            break;
        }
        case dbf::kMsgFramedLog:
            session.Line(kSeparator);
            session.Line(text());
            session.Line(kSeparator);
            break;
        case dbf::kMsgInfoBox:
            if (session.progress) session.progress->Clear();
            std::cerr << "dbfmend-cli: " << text() << '\n';
            break;
        case dbf::kMsgRecordInfo:
            session.records = dbf::DecodeRecordInfo(static_cast<const std::uint8_t*>(payload)).count;
            session.haveRecords = true;
            break;
        default: break;
    }
    return 0;
}

int RunRepair(const dbfcli::CliOptions& options) {
    // Refused before anything is opened or created: a read that could block,
    // an output that cannot be made.
    for (const std::string& problem :
         {jmcli::SourceKindProblem(options.source), jmcli::OutputLocationProblem(options.output)}) {
        if (problem.empty()) continue;
        std::cerr << "dbfmend-cli: " << problem << '\n';
        return kExitNothing;
    }
    const std::filesystem::path outputFolder = std::filesystem::path(options.output).parent_path().empty()
                                                   ? std::filesystem::path(".")
                                                   : std::filesystem::path(options.output).parent_path();
    jmcli::RemoveStaleTemporaryFiles({outputFolder});

    std::ofstream logFile;
    Session session;
    if (!options.logFile.empty()) {
        logFile.open(options.logFile, std::ios::out | std::ios::trunc);
        if (!logFile) {
            std::cerr << "dbfmend-cli: cannot write the log file '" << options.logFile << "'\n";
            return kExitUsage;
        }
        session.log = &logFile;
    } else if (!options.quiet) {
        session.log = &std::cerr;
    }
    jmcli::ProgressDisplay progress(std::cerr, jmcli::ProgressStyleFor(options.quiet));
    session.progress = &progress;

    std::uint8_t record[dbf::kOptionsRecordSize];
    dbf::EncodeOptions(options.engine, record);
    const std::u16string source = jm::FromUtf8(options.source);
    const std::u16string output = jm::FromUtf8(options.output);
    dbf::ArgBlock block{};
    block.sourcePath = reinterpret_cast<std::uintptr_t>(source.c_str());
    block.options = reinterpret_cast<std::uintptr_t>(record);
    block.reserved = 0;
    block.outputPath = reinterpret_cast<std::uintptr_t>(output.c_str());
    block.callback = reinterpret_cast<std::uintptr_t>(&OnMessage);
    block.userData = reinterpret_cast<std::uintptr_t>(&session);
    jm::ScrambleArgBlock(&block);

    std::int32_t result = 0;
    {
        const jmcli::RunSignals signals("dbfmend-cli", [outputFolder] {
            jmcli::RemoveTemporaryFilesOf(::getpid(), {outputFolder});
        });
        result = DbfRepairEntry(&block);
    }
    progress.Clear();
    const bool interrupted = jmcli::RunSignals::StopRequested();

    if (result) {
        if (interrupted) std::cerr << "dbfmend-cli: interrupted; the output holds what was read until then\n";
        if (!options.quiet)
            std::cout << "Recovered " << session.records << " records"
                      << (options.exportChoice.only ? std::string() : " into " + options.output) << '\n';
        if (!interrupted && options.exportChoice.format &&
            !jmcli::RunExport(options.exportChoice,
                              session.outputTables.empty() ? std::vector<std::string>{options.output}
                                                           : session.outputTables,
                              true, options.quiet, "dbfmend-cli", std::cout,
                              std::cerr))
            return jmcli::kExitExportFailed;
        return kExitRecovered;
    }
    if (interrupted) {
        std::cerr << "dbfmend-cli: interrupted before anything was recovered; no output was written\n";
        return kExitInterrupted;
    }
    if (!options.quiet)
        std::cout << (session.errorShown ? "The repair failed; no output was written"
                                         : "Nothing could be recovered from " + options.source)
                  << '\n';
    return kExitNothing;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = dbfcli::ParseCommandLine(args, error);
    if (!options) {
        std::cerr << "dbfmend-cli: " << error << "\nTry 'dbfmend-cli --help' for more information.\n";
        return kExitUsage;
    }
    switch (options->mode) {
        case dbfcli::CliOptions::Mode::Help: std::cout << dbfcli::UsageText(); return 0;
        case dbfcli::CliOptions::Mode::Version: std::cout << "dbfmend-cli " << JM_VERSION << '\n'; return 0;
        case dbfcli::CliOptions::Mode::Repair: break;
    }
    return RunRepair(*options);
}
