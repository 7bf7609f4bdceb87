// The command line of dbfmend-cli: one long option per engine option.
#pragma once

#include "cli/ExportStep.h"
#include "engine/dbf/DbfEngineAbi.h"

#include <optional>
#include <string>
#include <vector>

namespace dbfcli {

struct CliOptions {
    enum class Mode { Repair, Help, Version };
    Mode mode = Mode::Repair;
    std::string source;
    std::string output;   // empty: beside the source, name_fixed.ext
    std::string logFile;  // empty: the log goes to standard error
    bool quiet = false;
    dbf::Options engine;  // the desktop program's defaults
    jmcli::ExportChoice exportChoice;  // --export, --export-only
};

// Parses the arguments (without the program name). On a usage error returns
// nullopt and sets error to a one-line explanation.
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

const char* UsageText();

}  // namespace dbfcli
