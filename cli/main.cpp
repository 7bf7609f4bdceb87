// jetmend-cli: repairs a damaged Access database from the command line, or
// shows what a damaged file still holds (--inspect).
#include "cli/CliOptions.h"
#include "cli/FileChecks.h"
#include "cli/Inspect.h"
#include "cli/RepairSession.h"
#include "cli/RunSignals.h"
#include "cli/TemporaryFiles.h"

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/jet/DatabaseReader.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kExitRecovered = 0;
constexpr int kExitNothing = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// The tables the finished output holds; nullopt when it cannot be read.
std::optional<std::set<std::u16string>> OutputTables(const std::string& output) {
    try {
        const jm::DatabaseReader reader(jm::FromUtf8(output));
        const auto names = reader.TableNames(false);
        return std::set<std::u16string>(names.begin(), names.end());
    } catch (const jm::CException&) {
        return std::nullopt;
    }
}

int RunRepair(const jmcli::CliOptions& options) {
    // Refused before anything is opened or created: a read that could block,
    // an output that cannot be made.
    for (const std::string& problem :
         {jmcli::SourceKindProblem(options.source), jmcli::OutputLocationProblem(options.output)}) {
        if (problem.empty()) continue;
        std::cerr << "jetmend-cli: " << problem << '\n';
        return kExitNothing;
    }
    const std::vector<std::filesystem::path> temporaryFolders{
        std::filesystem::path(options.output).parent_path().empty() ? std::filesystem::path(".")
                                                                    : std::filesystem::path(options.output).parent_path(),
        jmcli::TemporaryFolder()};
    jmcli::RemoveStaleTemporaryFiles(temporaryFolders);

    std::ofstream logFile;
    std::ostream* log = nullptr;
    if (!options.logFile.empty()) {
        logFile.open(options.logFile, std::ios::out | std::ios::trunc);
        if (!logFile) {
            std::cerr << "jetmend-cli: cannot write the log file '" << options.logFile << "'\n";
            return kExitUsage;
        }
        log = &logFile;
    } else if (!options.quiet) {
        log = &std::cerr;
    }
    std::ofstream reportFile;
    if (!options.reportJson.empty()) {
        reportFile.open(options.reportJson, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!reportFile) {
            std::cerr << "jetmend-cli: cannot write the report file '" << options.reportJson << "'\n";
            return kExitUsage;
        }
    }
    const jmcli::ProgressStyle progress = jmcli::ProgressStyleFor(options.quiet);

    bool recovered = false;
    std::vector<jmcli::ReportSummary> reports;
    std::string lastError;
    {
        const jmcli::RunSignals signals("jetmend-cli", [temporaryFolders] {
            jmcli::RemoveTemporaryFilesOf(::getpid(), temporaryFolders);
        });
        jmcli::RepairSession session(options, log, std::cerr, progress, reportFile.is_open() ? &reportFile : nullptr);
        recovered = session.Run();
        reports = session.Reports();
        lastError = session.LastError();
    }
    const bool interrupted = jmcli::RunSignals::StopRequested();

    if (recovered) {
        // Only tables the output really holds are counted.
        const auto inOutput = OutputTables(options.output);
        std::size_t tables = 0;
        for (const auto& table : reports) {
            if (jmcli::IsInternalReportTable(table.name)) continue;
            if (inOutput && !inOutput->count(table.name)) continue;
            ++tables;
            if (!options.quiet) std::cout << jm::ToUtf8(table.name) << ": " << table.Rows() << " rows\n";
        }
        if (interrupted) std::cerr << "jetmend-cli: interrupted; the output holds what was found until then\n";
        const std::string into = options.exportChoice.only ? std::string() : " into " + options.output;
        if (!options.quiet) std::cout << "Recovered " << tables << " tables" << into << '\n';
    } else if (interrupted) {
        std::cerr << "jetmend-cli: interrupted before anything was recovered; no output was written\n";
    } else if (!lastError.empty()) {
        // The error itself has been shown already.
        if (!options.quiet) std::cout << "The repair failed; no output was written\n";
    } else if (!options.quiet) {
        std::cout << "Nothing could be recovered from " << options.source << '\n';
    }
    if (reportFile.is_open()) {
        reportFile.close();
        if (!reportFile) std::cerr << "jetmend-cli: writing the report file '" << options.reportJson << "' failed\n";
    }
    if (recovered && options.exportChoice.format &&
        !jmcli::RunExport(options.exportChoice, {options.output}, false, options.quiet, "jetmend-cli", std::cout, std::cerr))
        return jmcli::kExitExportFailed;
    if (recovered) return kExitRecovered;
    return interrupted ? kExitInterrupted : kExitNothing;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = jmcli::ParseCommandLine(args, error);
    if (!options) {
        std::cerr << "jetmend-cli: " << error << "\nTry 'jetmend-cli --help' for more information.\n";
        return kExitUsage;
    }
    switch (options->mode) {
    case jmcli::CliOptions::Mode::Help:
        std::cout << jmcli::UsageText();
        return 0;
    case jmcli::CliOptions::Mode::Version:
        std::cout << "jetmend-cli " << JM_VERSION << '\n';
        return 0;
    case jmcli::CliOptions::Mode::Inspect:
        return jmcli::RunInspect(*options, std::cout, std::cerr);
    case jmcli::CliOptions::Mode::Repair:
        break;
    }
    return RunRepair(*options);
}
