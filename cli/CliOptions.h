// The command line of jetmend-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/ExportStep.h"

namespace jmcli {

struct CliOptions {
    enum class Mode { Repair, Inspect, Help, Version };
    Mode mode = Mode::Repair;

    std::string source;
    std::string output;      // empty: beside the source, name_fixed.ext
    std::string logFile;     // empty: the log goes to standard error
    std::string reportJson;  // empty: no report file
    std::string inspectJson; // --inspect --json FILE

    // Defaults of the desktop program's settings.
    bool deletedTables = true;
    bool deletedRecords = true;
    bool indexes = false;
    bool relations = false;
    bool queries = true;
    bool matchOrphans = true;
    std::uint16_t format = 0;  // 0 auto, 1 Jet 3, 2 Jet 4, 3 ACE
    unsigned codePage = 1252;
    bool quiet = false;
    ExportChoice exportChoice;  // --export, --export-only
};

// Parses the arguments (without the program name). On a usage error returns
// nullopt and sets error to a one-line explanation.
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

// The output beside the source: "shop.mdb" gives "shop_fixed.mdb".
std::string DefaultOutputPath(const std::string& source);

// True when both paths name the same file (existing or not).
bool SamePath(const std::string& a, const std::string& b);

const char* UsageText();

}  // namespace jmcli
