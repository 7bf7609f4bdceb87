// Test tables written byte by byte, independently of the engine's writer,
// and read back with an independent reader (Python's dbfread).
#pragma once

#include "engine/dbf/DbfEngineAbi.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dbftest {

struct Column {
    std::string name;
    char type;
    std::uint16_t length;  // character fields may be wider than 255
    std::uint8_t decimals = 0;
    std::uint8_t flags = 0;  // Visual FoxPro field flags
};

// Values are given as text: the field's own characters for C, N, F, D and
// L; the memo's bytes for memo fields ("" = no memo); decimal text for I,
// B (8-byte double), Y; "YYYYMMDDhhmmss" or "" for T.
struct Spec {
    dbf::SourceFormat format = dbf::SourceFormat::kDBase3;
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> deleted;  // per row; missing = active
    std::uint32_t fptBlockSize = 64;
};

struct Written {
    std::filesystem::path table;
    std::filesystem::path memo;    // empty without memo fields
    std::uint32_t headerSize = 0;
    std::uint32_t recordLength = 0;
};

// A table of the format's usual field types with `rows` rows.
Spec SampleSpec(dbf::SourceFormat format, int rows);
// Writes the table (and its memo file, extension in lower case) at `path`.
Written WriteTable(const Spec& shape, const std::filesystem::path& path);

// What dbfread reads from a table: field names and every active record, each
// value as text (null for None). nullopt when the reader fails; `error`
// then holds its message.
struct ReadBack {
    std::vector<std::string> fields;
    std::uint32_t headerCount = 0;
    int version = 0;
    std::vector<std::vector<std::optional<std::string>>> records;
};
bool HaveDbfRead();
std::optional<ReadBack> ReadWithDbfRead(const std::filesystem::path& table, std::string* error = nullptr);

std::vector<std::uint8_t> Bytes(const std::filesystem::path& file);
void Store(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// Runs a repair with the given options, collecting the messages.
struct RunResult {
    std::int32_t result = 0;
    std::vector<std::string> log;                   // 1568, 1580 texts
    std::vector<std::vector<std::uint8_t>> fields;  // 1578 payloads
    std::optional<dbf::RecordInfo> info;            // 1579
    std::vector<std::string> infoBoxes;             // 1581
    std::vector<int> progress;
    int stopQuestions = 0;
    int stopAfterQuestions = -1;  // answer "stop" from this question on
    bool LogContains(const std::string& part) const;
};
RunResult Repair(const std::filesystem::path& source, const std::filesystem::path& output,
                 const dbf::Options& options = {}, int stopAfterQuestions = -1);
// The callback the runs use (userData = RunResult*).
std::int32_t CollectMessage(std::uint32_t code, const void* payload, std::uintptr_t userData);

}  // namespace dbftest
