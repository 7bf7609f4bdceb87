// jetmend-cli: repairs a damaged Access database from the command line, or
// shows what a damaged file still holds (--inspect).
#include "cli/CliOptions.h"
#include "cli/Inspect.h"
#include "cli/RepairSession.h"

#include "engine/core/UString.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kExitRecovered = 0;
constexpr int kExitNothing = 1;
constexpr int kExitUsage = 2;

void OnInterrupt(int) {
    jmcli::RepairSession::RequestStop();
    // A second interrupt ends the program the ordinary way.
    std::signal(SIGINT, SIG_DFL);
}

int RunRepair(const jmcli::CliOptions& options) {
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

    std::signal(SIGINT, OnInterrupt);
    jmcli::RepairSession session(options, log, std::cerr, progress, reportFile.is_open() ? &reportFile : nullptr);
    const bool recovered = session.Run();
    std::signal(SIGINT, SIG_DFL);

    if (!options.quiet) {
        std::size_t tables = 0;
        for (const auto& table : session.Reports()) {
            if (table.name.rfind(u"TempMSys", 0) == 0) continue;
            ++tables;
            std::cout << jm::ToUtf8(table.name) << ": " << table.Rows() << " rows\n";
        }
        const std::string into = options.exportChoice.only ? std::string() : " into " + options.output;
        std::cout << (recovered ? "Recovered " + std::to_string(tables) + " tables" + into
                                : std::string("Nothing could be recovered from ") + options.source)
                  << '\n';
    }
    if (reportFile.is_open()) {
        reportFile.close();
        if (!reportFile) std::cerr << "jetmend-cli: writing the report file '" << options.reportJson << "' failed\n";
    }
    if (recovered && options.exportChoice.format &&
        !jmcli::RunExport(options.exportChoice, options.output, false, options.quiet, "jetmend-cli", std::cout, std::cerr))
        return jmcli::kExitExportFailed;
    return recovered ? kExitRecovered : kExitNothing;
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
