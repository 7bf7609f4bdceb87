// dbfmend-cli: repairs a damaged dBASE / FoxPro table from the command line.
#include "cli/ExportStep.h"
#include "cli/Progress.h"
#include "cli/dbfmend/DbfCliOptions.h"

#include "engine/core/UString.h"
#include "engine/dbf/DbfEngineAbi.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kExitRecovered = 0;
constexpr int kExitNothing = 1;
constexpr int kExitUsage = 2;

volatile std::sig_atomic_t g_stop = 0;

void OnInterrupt(int) {
    g_stop = 1;
    // A second interrupt ends the program the ordinary way.
    std::signal(SIGINT, SIG_DFL);
}

const std::string kSeparator(56, '-');

struct Session {
    std::ostream* log = nullptr;
    jmcli::ProgressDisplay* progress = nullptr;
    std::uint32_t records = 0;
    bool haveRecords = false;

    void Line(const std::string& text) {
        if (!log) return;
        if (progress && log == &std::cerr) progress->Clear();
        *log << text << '\n';
    }
};

std::int32_t OnMessage(std::uint32_t code, const void* payload, std::uintptr_t userData) {
    auto& session = *reinterpret_cast<Session*>(userData);
    auto text = [&] { return jm::ToUtf8(static_cast<const char16_t*>(payload)); };
    switch (code) {
        case dbf::kMsgProgress:
            if (session.progress) session.progress->Show(*static_cast<const std::uint8_t*>(payload));
            break;
        case dbf::kMsgStopQuery: return g_stop ? -1 : 0;
        case dbf::kMsgLogLine: {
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

    std::signal(SIGINT, OnInterrupt);
    const std::int32_t result = DbfRepairEntry(&block);
    std::signal(SIGINT, SIG_DFL);
    progress.Clear();

    if (!options.quiet) {
        if (g_stop) std::cout << "Stopped; nothing was written\n";
        else if (result)
            std::cout << "Recovered " << session.records << " records"
                      << (options.exportChoice.only ? std::string() : " into " + options.output) << '\n';
        else
            std::cout << "Nothing could be recovered from " << options.source << '\n';
    }
    if (result && !g_stop && options.exportChoice.format &&
        !jmcli::RunExport(options.exportChoice, options.output, true, options.quiet, "dbfmend-cli", std::cout, std::cerr))
        return jmcli::kExitExportFailed;
    return result ? kExitRecovered : kExitNothing;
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
