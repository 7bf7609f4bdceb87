#include "cli/dbfmend/DbfCliOptions.h"

#include "cli/CliOptions.h"
#include "cli/FileChecks.h"

#include <cstdlib>
#include <filesystem>
#include <map>

namespace dbfcli {
namespace {

struct Switch {
    bool dbf::Options::*field;
    bool value;
};

const std::map<std::string, Switch>& Switches() {
    static const std::map<std::string, Switch> switches = {
        {"--deleted-records", {&dbf::Options::recoverDeleted, true}},
        {"--no-deleted-records", {&dbf::Options::recoverDeleted, false}},
        {"--repair-dates", {&dbf::Options::repairDate, true}},
        {"--no-repair-dates", {&dbf::Options::repairDate, false}},
        {"--split-table", {&dbf::Options::splitTable, true}},
        {"--no-split-table", {&dbf::Options::splitTable, false}},
        {"--split-file", {&dbf::Options::splitFile, true}},
        {"--no-split-file", {&dbf::Options::splitFile, false}},
        {"--read-memo", {&dbf::Options::readSourceMemo, true}},
        {"--no-read-memo", {&dbf::Options::readSourceMemo, false}},
        {"--ignore-zero-memo", {&dbf::Options::ignoreAllZeroMemo, true}},
        {"--no-ignore-zero-memo", {&dbf::Options::ignoreAllZeroMemo, false}},
    };
    return switches;
}

// Names of the formats, in the order of the program's format list.
const char* const kFormatNames[dbf::kSourceFormatCount] = {"auto",     "dbase3",   "dbase4",   "dbase5", "foxbase",
                                                           "foxpro20", "foxpro25", "foxpro26", "vfp"};

bool ParseNumber(const std::string& text, unsigned long low, unsigned long high, unsigned long& value) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

}  // namespace

const char* UsageText() {
    return "Usage: dbfmend-cli [OPTIONS] SOURCE [-o OUTPUT]\n"
           "\n"
           "Repairs a damaged dBASE, FoxBase, FoxPro or Visual FoxPro table (.dbf with its\n"
           ".dbt or .fpt memo file): every recoverable record of SOURCE is written to a new\n"
           "table OUTPUT (default: SOURCE's name with \"_fixed\" before its extension) with\n"
           "its own memo file. SOURCE is only read.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE        the repaired table to write\n"
           "  --format NAME            source format: auto (default), dbase3, dbase4, dbase5,\n"
           "                           foxbase, foxpro20, foxpro25, foxpro26, vfp\n"
           "  --deleted-records        recover records marked deleted (default)\n"
           "  --no-deleted-records\n"
           "  --repair-dates           blank date fields that hold no valid date (default)\n"
           "  --no-repair-dates\n"
           "  --split-table            split the table when it has more fields than\n"
           "                           --max-fields (default)\n"
           "  --no-split-table\n"
           "  --max-fields N           fields per output table, 1-65535 (default 255)\n"
           "  --split-file             start a new output table when one would grow beyond\n"
           "                           --max-file-size\n"
           "  --no-split-file          (default)\n"
           "  --max-file-size MB       largest output table with its memo file, 1-65536\n"
           "                           (default 1024)\n"
           "  --read-memo              read the source's .dbt/.fpt for memo and binary\n"
           "                           fields (default)\n"
           "  --no-read-memo\n"
           "  --ignore-zero-memo       ignore a source memo file holding only zero bytes\n"
           "                           (default)\n"
           "  --no-ignore-zero-memo\n"
           "  --log FILE               write the repair log to FILE instead of standard error\n"
           JMCLI_EXPORT_USAGE
           "  -q, --quiet              no log, no progress, no summary\n"
           "  -h, --help               show this help\n"
           "  --version                show the version\n"
           "\n"
           "Further output tables of a split are named OUTPUT's name with _2, _3, ...\n"
           "\n"
           "Ctrl-C stops the repair; a second Ctrl-C quits at once. An existing OUTPUT is\n"
           "replaced only when something was recovered.\n"
           "\n"
           "Exit status: 0 when a repaired table was written, 1 when nothing could be\n"
           "recovered or the run failed, 2 on a usage error (also when a file named would\n"
           "overwrite a source file or another file named), 3 when the repair worked but its\n"
           "export could not be written, 130 when interrupted before anything was recovered.\n";
}

std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    CliOptions options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "option '" + arg + "' needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            options.mode = CliOptions::Mode::Help;
            return options;
        } else if (arg == "--version") {
            options.mode = CliOptions::Mode::Version;
            return options;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(options.output)) return std::nullopt;
        } else if (arg == "--log") {
            if (!value(options.logFile)) return std::nullopt;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--format") {
            std::string name;
            if (!value(name)) return std::nullopt;
            std::size_t index = 0;
            while (index < dbf::kSourceFormatCount && name != kFormatNames[index]) ++index;
            if (index == dbf::kSourceFormatCount) {
                error = "unknown format '" + name + "'";
                return std::nullopt;
            }
            options.engine.sourceFormat = static_cast<dbf::SourceFormat>(index);
        } else if (arg == "--max-fields" || arg == "--max-file-size") {
            std::string text;
            if (!value(text)) return std::nullopt;
            unsigned long number = 0;
            const bool fields = arg == "--max-fields";
            if (!ParseNumber(text, 1, fields ? 65535 : 65536, number)) {
                error = "'" + text + "' is not a valid value for " + arg;
                return std::nullopt;
            }
            if (fields) options.engine.maxFieldCount = static_cast<std::uint16_t>(number);
            else options.engine.maxFileSizeMb = static_cast<std::int32_t>(number);
        } else if (jmcli::TakeExportOption(args, i, options.exportChoice, error)) {
            if (!error.empty()) return std::nullopt;
        } else if (auto it = Switches().find(arg); it != Switches().end()) {
            options.engine.*(it->second.field) = it->second.value;
        } else {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    if (positional.empty()) {
        error = "no source table given";
        return std::nullopt;
    }
    if (positional.size() > 1) {
        error = "more than one source table given";
        return std::nullopt;
    }
    options.source = positional[0];
    const bool outputGiven = !options.output.empty();
    if (options.output.empty()) options.output = jmcli::DefaultOutputPath(options.source);
    if (!jmcli::ResolveExport(options.exportChoice, options.source, outputGiven, options.output, error))
        return std::nullopt;
    // Nothing this program writes may land on a file the table it rescues
    // consists of, nor two of its files on one another.
    std::vector<jmcli::RoleFile> written{{options.output, "the output"}};
    for (const char* memoExtension : {".dbt", ".fpt", ".DBT", ".FPT"}) {
        std::filesystem::path memo(options.output);
        memo.replace_extension(memoExtension);
        if (memo == std::filesystem::path(options.output)) {
            error = "the output '" + options.output + "' would share its name with its own memo file; name it .dbf";
            return std::nullopt;
        }
        written.push_back({memo.string(), "the output's memo file"});
    }
    if (!options.logFile.empty()) written.push_back({options.logFile, "the log file"});
    if (!options.exportChoice.target.empty()) written.push_back({options.exportChoice.target, "the export"});
    error = jmcli::FindWrittenFileClash(jmcli::DbfSourceFiles(options.source), written);
    if (!error.empty()) return std::nullopt;
    return options;
}

}  // namespace dbfcli
