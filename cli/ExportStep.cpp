/*
 * Carries the export options through a run in three steps that must come in order.
 * TakeExportOption records the format while the command line is read. ResolveExport turns it into
 * final paths once the output name is known. RunExport writes the export after the repair and
 * deletes the scratch repair files. ExportChoice is the state the three share; with --export-only
 * the repaired file lives under a hidden scratch name only until RunExport has read it.
 */
#include "cli/ExportStep.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "cli/CliOptions.h"
#include "cli/Progress.h"
#include "engine/core/UString.h"
#include "engine/export/ExportRun.h"

namespace jmcli {

// '--export-only=x' matches none of the forms and returns false. The inline value starts at index
// 9, the length of '--export='.
bool TakeExportOption(const std::vector<std::string>& args, std::size_t& i, ExportChoice& choice, std::string& error) {
    const std::string& arg = args[i];
    if (arg == "--export-only") {
        choice.only = true;
        return true;
    }
    std::string value;
    if (arg == "--export") {
        if (i + 1 >= args.size()) {
            error = "option '--export' needs a value";
            return true;
        }
        value = args[++i];
    } else if (arg.rfind("--export=", 0) == 0) {
        value = arg.substr(9);
    } else {
        return false;
    }
    jm::ExportFormat format;
    if (!jm::ParseExportFormat(value, format)) {
        error = "--export takes sqlite or csv, not '" + value + "'";
        return true;
    }
    choice.format = format;
    return true;
}

bool ResolveExport(ExportChoice& choice, const std::string& source, bool outputGiven, std::string& output,
                   std::string& error) {
    // Without a format nothing is set, and this fails only when --export-only stands alone.
    if (!choice.format) {
        if (choice.only) error = "--export-only goes with --export sqlite|csv";
        return !choice.only;
    }
    namespace fs = std::filesystem;
    if (!choice.only) {
        choice.target = jm::DefaultExportPath(output, *choice.format).string();
    } else {
        choice.target = outputGiven ? output : jm::DefaultExportPath(DefaultOutputPath(source), *choice.format).string();
        const fs::path target(choice.target);
        const std::string name = target.filename().empty() ? target.parent_path().filename().string()
                                                            : target.filename().string();
        const fs::path folder = target.filename().empty() ? target.parent_path().parent_path() : target.parent_path();
        // Target 'out/data.sqlite', pid 77 and source 'orders.mdb' give
        // 'out/.data.sqlite.repair-77.mdb'. The pid keeps concurrent runs apart. A CSV target
        // written 'out/csv/' has an empty filename, so its name is 'csv' and its folder is 'out'.
        choice.scratchOutput = (folder / ("." + name + ".repair-" + std::to_string(::getpid()) +
                                          fs::path(source).extension().string()))
                                   .string();
        output = choice.scratchOutput;
        choice.sourceStem = fs::path(source).stem().string();
    }
    if (SamePath(source, choice.target)) {
        error = "'" + choice.target + "' would overwrite the source '" + source + "'";
        return false;
    }
    return true;
}

bool RunExport(const ExportChoice& choice, const std::vector<std::string>& repaired, bool dbfTables, bool quiet,
               const char* program, std::ostream& out, std::ostream& err) {
    namespace fs = std::filesystem;
    ProgressDisplay progress(err, ProgressStyleFor(quiet));
    auto show = [&](const jm::ExportProgress& p) {
        // Whole tables plus the share of the current one: table 2 of 4 with 50 of 200 rows done
        // shows 100 × 2.25 / 4 = 56. A zero total or table count avoids division by zero.
        const double within = p.total ? static_cast<double>(p.done) / static_cast<double>(p.total) : 0.0;
        progress.Show(static_cast<unsigned>(100.0 * (static_cast<double>(p.tableIndex) + within) /
                                            static_cast<double>(p.tableCount ? p.tableCount : 1)));
        return true;
    };
    // A table of a scratch output is named after the source instead:
    // ".x.sqlite.repair-77_2.dbf" becomes "orders_2".
    const std::string scratchStem = fs::path(choice.scratchOutput).stem().string();
    auto tableName = [&](const std::string& file) {
        std::string name = fs::path(file).stem().string();
        // Only names that begin with the scratch stem are renamed; tables of an ordinary output
        // keep their own stem.
        if (!choice.scratchOutput.empty() && name.starts_with(scratchStem))
            name = choice.sourceStem + name.substr(scratchStem.size());
        return jm::FromUtf8(name);
    };
    bool written = false;
    try {
        jm::ExportSummary summary;
        if (dbfTables) {
            std::vector<jm::DbfExportPart> parts;
            for (const auto& file : repaired) parts.push_back({file, tableName(file)});
            summary = jm::ExportDbfTables(parts, *choice.format, choice.target, show);
        } else {
            // An Access repair exports only its first repaired file.
            summary = jm::ExportAccessDatabase(repaired.at(0), *choice.format, choice.target, show);
        }
        progress.Clear();
        written = true;
        if (!quiet) {
            for (const auto& note : summary.notes) err << program << ": export: " << note << '\n';
            out << "Exported " << summary.tables << " tables (" << summary.rows << " rows) into " << choice.target
                << '\n';
        }
    } catch (const jm::ExportError& e) {
        progress.Clear();
        err << program << ": the export to '" << choice.target << "' failed: " << e.what() << '\n';
    }
    // Runs after a failed export too. Besides the scratch output, it deletes the repaired files in
    // that folder whose stem starts with the scratch stem, and the memo files beside each; removal
    // errors are ignored.
    if (!choice.scratchOutput.empty()) {
        std::vector<std::string> scratch{choice.scratchOutput};
        for (const auto& file : repaired)
            if (fs::path(file).parent_path() == fs::path(choice.scratchOutput).parent_path() &&
                fs::path(file).stem().string().starts_with(scratchStem))
                scratch.push_back(file);
        std::error_code ignored;
        for (const auto& file : scratch) {
            fs::remove(file, ignored);
            // A DBF repair writes its memo files beside the tables.
            for (const char* memo : {".dbt", ".fpt", ".DBT", ".FPT"})
                fs::remove(fs::path(file).replace_extension(memo), ignored);
        }
    }
    return written;
}

}  // namespace jmcli
