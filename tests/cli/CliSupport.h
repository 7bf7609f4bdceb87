// Running jetmend-cli from the tests and reading what it writes.
#pragma once

#include "tests/support/JsonValue.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace clitest {

using jmtest::JsonParser;
using jmtest::JsonValue;
using jmtest::ParseJson;

inline std::filesystem::path CliPath() { return std::filesystem::path(JM_BINARY_DIR) / "cli" / "jetmend-cli"; }

struct CliResult {
    int exitCode = -1;
    std::string out, err;
};

inline std::string ReadText(const std::filesystem::path& file) {
    const auto bytes = jmtest::ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the program with the arguments; standard output and error captured.
inline CliResult RunCli(const std::vector<std::string>& args, const std::string& environment = {}) {
    jmtest::TempDir scratch;
    const auto errFile = scratch / "stderr";
    std::string command = environment.empty() ? "" : environment + " ";
    command += jmtest::ShellQuote(CliPath().string());
    for (const auto& arg : args) command += " " + jmtest::ShellQuote(arg);
    command += " 2>" + jmtest::ShellQuote(errFile.string()) + " </dev/null";
    const auto result = jmtest::RunCommand(command);
    return CliResult{result.exitCode, result.out, ReadText(errFile)};
}

inline JsonValue ReadJsonFile(const std::filesystem::path& file) { return ParseJson(ReadText(file)); }

// Positions of the catalogue's Id, Name and Type columns in a definition.
struct CatalogueColumnPositions {
    std::size_t id, name, type;
};
inline std::optional<CatalogueColumnPositions> CatalogueColumns(const JsonValue& definition) {
    std::optional<std::size_t> id, name, type;
    const auto& columns = definition["columns"].items;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string& n = columns[i]["name"].text;
        if (n == "Id") id = i;
        else if (n == "Name") name = i;
        else if (n == "Type") type = i;
    }
    if (!id || !name || !type) return std::nullopt;
    return CatalogueColumnPositions{*id, *name, *type};
}

}  // namespace clitest
