/*
 * Turns the argument list of jetmend-cli into a CliOptions, or into a one-line usage error.
 * ParseCommandLine reads the arguments in a single pass. On/off switches go through the Switches
 * table of member pointers, export options go to TakeExportOption, and value options take their
 * value after '=' or from the next argument. After the loop it settles the mode: --inspect refuses
 * every repair-only option, while a repair fills in a default output name, lets ResolveExport
 * settle the export paths and asks FindWrittenFileClash whether any written file lands on the
 * source or on another written file.
 */
#include "cli/CliOptions.h"

#include "cli/FileChecks.h"

#include <cctype>

#include "engine/core/UString.h"

#include <cstdlib>
#include <filesystem>
#include <map>

namespace jmcli {
namespace {

// Binds an option name to the bool member of CliOptions it sets and the value it puts there, so
// each yes/no pair needs no code of its own.
struct Switch {
    bool CliOptions::*field;
    bool value;
};

// Built once on the first call and shared after that; no entry turns quiet off.
const std::map<std::string, Switch>& Switches() {
    static const std::map<std::string, Switch> switches = {
        {"--deleted-tables", {&CliOptions::deletedTables, true}},
        {"--no-deleted-tables", {&CliOptions::deletedTables, false}},
        {"--deleted-records", {&CliOptions::deletedRecords, true}},
        {"--no-deleted-records", {&CliOptions::deletedRecords, false}},
        {"--indexes", {&CliOptions::indexes, true}},
        {"--no-indexes", {&CliOptions::indexes, false}},
        {"--relations", {&CliOptions::relations, true}},
        {"--no-relations", {&CliOptions::relations, false}},
        {"--queries", {&CliOptions::queries, true}},
        {"--no-queries", {&CliOptions::queries, false}},
        {"--match-orphans", {&CliOptions::matchOrphans, true}},
        {"--no-match-orphans", {&CliOptions::matchOrphans, false}},
        {"--quiet", {&CliOptions::quiet, true}},
        {"-q", {&CliOptions::quiet, true}},
    };
    return switches;
}

// Accepts only decimal digits, at most five of them, so strtoul cannot overflow; then only 1 to
// 65535; then only a page EncodeCodePage can convert a test text into. For example, '70000' fails
// the range and '+1252' fails the digit check. codePage is left untouched on any rejection.
bool ParseCodePage(const std::string& text, unsigned& codePage) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5) return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value == 0 || value > 65535) return false;
    // Only code pages the converter knows are useful for Jet 3 text.
    if (!jm::EncodeCodePage(u"A", static_cast<unsigned>(value))) return false;
    codePage = static_cast<unsigned>(value);
    return true;
}

}  // namespace

// JMCLI_EXPORT_USAGE is a string literal, so it joins this text by literal concatenation.
const char* UsageText() {
    return "Usage: jetmend-cli [OPTIONS] SOURCE [-o OUTPUT]\n"
           "       jetmend-cli --inspect SOURCE [--json FILE]\n"
           "\n"
           "Repairs a damaged Microsoft Access database (.mdb of Jet 3 or Jet 4, .accdb of\n"
           "Access 2007 and later): everything that can be recovered from SOURCE is\n"
           "written to a new database OUTPUT (default: SOURCE's name with \"_fixed\"\n"
           "before its extension). SOURCE is only read.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE        the repaired database to write\n"
           "  --deleted-tables         recover tables marked deleted (default)\n"
           "  --no-deleted-tables\n"
           "  --deleted-records        recover rows marked deleted (default)\n"
           "  --no-deleted-records\n"
           "  --indexes                recreate indexes (always on with --relations)\n"
           "  --no-indexes             (default)\n"
           "  --relations              recover relationships\n"
           "  --no-relations           (default)\n"
           "  --queries                recover saved queries (default)\n"
           "  --no-queries\n"
           "  --match-orphans          match row pages without a readable owner to\n"
           "                           table definitions (default)\n"
           "  --no-match-orphans\n"
           "  --format auto|jet3|jet4|ace  format of the output database (default auto: ACE\n"
           "                           (.accdb) for an ACE source, else Jet 4)\n"
           "  --codepage N             code page of Jet 3 text (default 1252)\n"
           "  --log FILE               write the repair log to FILE instead of standard error\n"
           "  --report-json FILE       write every table of the output (name, captions, rows) as\n"
           "                           JSON, the lists of relationships and queries apart\n"
           "  -q, --quiet              no progress and no log on standard error\n"
           JMCLI_EXPORT_USAGE
           "  --inspect                only show what SOURCE still holds; writes nothing\n"
           "  --json FILE              with --inspect: the findings as JSON\n"
           "  -h, --help               show this help\n"
           "  --version                show the version\n"
           "\n"
           "Ctrl-C stops the scan and keeps what it found; a second Ctrl-C quits at once.\n"
           "An existing OUTPUT is replaced only when something was recovered.\n"
           "\n"
           "Exit status: 0 when something was recovered, 1 when nothing was or the run\n"
           "failed, 2 on a usage error (also when two files named would be one), 3 when\n"
           "the repair worked but its export could not be written, 130 when interrupted\n"
           "before anything was recovered.\n";
}

// 'db/shop.mdb' gives 'db/shop_fixed.mdb', but in 'db.old/shop' the last '.' comes before the last
// '/', so the name has no extension and becomes 'db.old/shop_fixed'.
std::string DefaultOutputPath(const std::string& source) {
    // The extension starts at the last '.' that comes after the last folder separator.
    const auto cut = source.find_last_of("./");
    if (cut != std::string::npos && source[cut] == '.') return source.substr(0, cut) + "_fixed" + source.substr(cut);
    return source + "_fixed";
}

// equivalent only succeeds when both files exist; otherwise both names are made absolute and
// resolved as far as they exist, so 'out.mdb' and './out.mdb' match before either is written.
bool SamePath(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return pa == pb;
}

// Returns at the first problem. repairOnly and repairOnlyName keep the last option that only a
// repair uses, for the check against --inspect after the loop.
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    CliOptions options;
    std::vector<std::string> positional;
    bool inspect = false, optionsEnded = false, repairOnly = false;
    std::string repairOnlyName;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone '-', an empty argument, any word without a leading '-' and everything after '--'
        // count as file names, so '-- -odd.mdb' names a source that starts with a dash.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        // Only long options split at '=': '--output=a.mdb' gives arg '--output' and inlineValue
        // 'a.mdb'. A short '-o=a.mdb' stays whole and ends up as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Help and version return at once without reading the rest, so 'x y --help' does not
        // complain about two sources.
        if (arg == "-h" || arg == "--help") {
            options.mode = CliOptions::Mode::Help;
            return options;
        }
        if (arg == "--version") {
            options.mode = CliOptions::Mode::Version;
            return options;
        }
        // A later switch overrides an earlier one: '--indexes --no-indexes' leaves indexes off. An
        // inline value such as '--quiet=1' is refused.
        if (auto s = Switches().find(arg); s != Switches().end()) {
            if (inlineValue) {
                error = "option '" + arg + "' takes no value";
                return std::nullopt;
            }
            options.*(s->second.field) = s->second.value;
            if (arg != "--quiet" && arg != "-q") {
                repairOnly = true;
                repairOnlyName = arg;
            }
            continue;
        }
        if (arg == "--inspect") {
            inspect = true;
            continue;
        }
        // TakeExportOption gets the untouched args[i] because it splits '--export=csv' itself. A
        // true return with error set means a recognised option with a bad or missing value.
        if (TakeExportOption(args, i, options.exportChoice, error)) {
            if (!error.empty()) return std::nullopt;
            repairOnly = true;
            repairOnlyName = arg;
            continue;
        }
        // Options with a value.
        std::string* target = nullptr;
        std::string value;
        // '--log=run.txt' and '--log run.txt' end the same. A separate value is taken as it
        // stands, so '-o --quiet' names a file called '--quiet'.
        if (arg == "-o" || arg == "--output" || arg == "--log" || arg == "--report-json" || arg == "--json" ||
            arg == "--format" || arg == "--codepage") {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                error = "option '" + arg + "' needs a value";
                return std::nullopt;
            }
        } else {
            // Quotes the argument as typed, including any '=value'.
            error = "unknown option '" + args[i] + "'";
            return std::nullopt;
        }
        // An empty value counts as missing, so '--output=' is refused here.
        if (value.empty()) {
            error = "option '" + arg + "' needs a value";
            return std::nullopt;
        }
        if (arg == "--format") {
            if (value == "auto") options.format = 0;
            else if (value == "jet3") options.format = 1;
            else if (value == "jet4") options.format = 2;
            else if (value == "ace") options.format = 3;
            else {
                error = "--format takes auto, jet3, jet4 or ace, not '" + value + "'";
                return std::nullopt;
            }
            repairOnly = true;
            repairOnlyName = arg;
            continue;
        }
        // Sets no repairOnly mark, so --codepage may go with --inspect.
        if (arg == "--codepage") {
            if (!ParseCodePage(value, options.codePage)) {
                error = "--codepage takes the number of a known code page, not '" + value + "'";
                return std::nullopt;
            }
            continue;
        }
        // arg can only be one of the value options here, so the last else means --json.
        if (arg == "-o" || arg == "--output") target = &options.output;
        else if (arg == "--log") target = &options.logFile;
        else if (arg == "--report-json") target = &options.reportJson;
        else target = &options.inspectJson;
        // --json is the only value option meant for --inspect.
        if (arg != "--json") {
            repairOnly = true;
            repairOnlyName = arg;
        }
        *target = value;
    }

    // Exactly one positional argument must remain. The error quotes the second one, since it is
    // usually an output named without -o.
    if (positional.empty()) {
        error = "no source database given";
        return std::nullopt;
    }
    if (positional.size() > 1) {
        error = "more than one source given ('" + positional[1] + "'); name the output with -o";
        return std::nullopt;
    }
    options.source = positional[0];

    // Reports the last repair-only option seen: '--inspect --no-queries' fails naming
    // '--no-queries'.
    if (inspect) {
        if (repairOnly) {
            error = "option '" + repairOnlyName + "' does not go with --inspect";
            return std::nullopt;
        }
        options.mode = CliOptions::Mode::Inspect;
        // The JSON file is the only file inspect mode writes, so it is the only one checked
        // against the source.
        if (!options.inspectJson.empty() && SamePath(options.source, options.inspectJson)) {
            error = "the JSON file would overwrite the source '" + options.source + "'";
            return std::nullopt;
        }
        return options;
    }
    if (!options.inspectJson.empty()) {
        error = "--json goes with --inspect; a repair writes its report with --report-json";
        return std::nullopt;
    }
    // Relationships need their indexes, as in the desktop program.
    if (options.relations) options.indexes = true;
    // Read before the default fills output, because ResolveExport must know whether -o named the
    // export.
    const bool outputGiven = !options.output.empty();
    // With source 'shop.accdb' and --format jet4 the default becomes 'shop_fixed.mdb'; with
    // --format ace, 'x.MDB' gives 'x_fixed.accdb', because the extension is compared in lower
    // case. Format auto, or a name given with -o, is never changed.
    if (!outputGiven) {
        options.output = DefaultOutputPath(options.source);
        // A format chosen by hand gives the default name that format's extension.
        const auto dot = options.output.find_last_of("./");
        const std::string extension =
            dot != std::string::npos && options.output[dot] == '.' ? options.output.substr(dot) : "";
        auto lower = extension;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((options.format == 1 || options.format == 2) && lower == ".accdb")
            options.output.replace(dot, std::string::npos, ".mdb");
        else if (options.format == 3 && lower == ".mdb")
            options.output.replace(dot, std::string::npos, ".accdb");
    }
    // With --export-only this may replace options.output with a hidden scratch name, so the clash
    // check below sees the file the repair will really write.
    if (!ResolveExport(options.exportChoice, options.source, outputGiven, options.output, error)) return std::nullopt;
    // Nothing this program writes may land on the file it rescues, nor two
    // of its files on one another.
    std::vector<RoleFile> written{{options.output, "the output"}};
    if (!options.logFile.empty()) written.push_back({options.logFile, "the log file"});
    if (!options.reportJson.empty()) written.push_back({options.reportJson, "the JSON report"});
    if (!options.exportChoice.target.empty()) written.push_back({options.exportChoice.target, "the export"});
    error = FindWrittenFileClash({{options.source, "the source"}}, written);
    if (!error.empty()) return std::nullopt;
    return options;
}

}  // namespace jmcli
