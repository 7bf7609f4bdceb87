// The DBF engine over arbitrary table and memo bytes: a whole repair, then
// the field and memo text routines of the preview over the same bytes.
// Input: [0] option bits, [1] source format and field limit, u32 length of
// the table part, the table bytes, then the memo file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/dbf/DbfEngineAbi.h"
#include "engine/dbf/DbfFormat.h"
#include "engine/dbf/DbfRepair.h"
#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

struct Folders {
    fs::path source, output;
    Folders() {
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        base /= "jmfuzz-dbf-" + std::to_string(::getpid());
        source = base / "in";
        output = base / "out";
        fs::create_directories(source);
        fs::create_directories(output);
    }
};

void WriteFile(const fs::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folders folders;
    if (size < 6) return 0;
    const std::uint8_t bits = data[0], format = data[1];
    std::size_t tableSize = static_cast<std::size_t>(data[2]) | (static_cast<std::size_t>(data[3]) << 8) |
                            (static_cast<std::size_t>(data[4]) << 16) | (static_cast<std::size_t>(data[5]) << 24);
    const std::uint8_t* table = data + 6;
    const std::size_t rest = size - 6;
    tableSize = std::min(tableSize, rest);
    const std::uint8_t* memo = table + tableSize;
    const std::size_t memoSize = rest - tableSize;

    const bool fpt = bits & 0x10;
    const fs::path source = folders.source / "t.dbf";
    const fs::path memoPath = folders.source / (fpt ? "t.fpt" : "t.dbt");
    fs::remove(folders.source / "t.fpt");
    fs::remove(folders.source / "t.dbt");
    WriteFile(source, table, tableSize);
    if (memoSize > 0 || (bits & 0x80)) WriteFile(memoPath, memo, memoSize);

    dbf::Options options;
    options.recoverDeleted = bits & 0x01;
    options.repairDate = bits & 0x02;
    options.splitTable = bits & 0x04;
    options.splitFile = bits & 0x08;
    options.readSourceMemo = bits & 0x20;
    options.ignoreAllZeroMemo = bits & 0x40;
    options.sourceFormat = static_cast<dbf::SourceFormat>((format & 0x0F) % 9);
    options.maxFieldCount = static_cast<std::uint16_t>(1 + (format >> 4) * 17);
    options.maxFileSizeMb = 1;

    std::size_t touched = 0;
    dbf::RepairSummary summary;
    const fs::path output = folders.output / "o.dbf";
    const std::int32_t result = dbf::RepairTable(source, output, options, &jmfuzz::TouchMessage,
                                                 reinterpret_cast<std::uintptr_t>(&touched), &summary);
    // Only finished tables (and their memo files) may be there, and a
    // success names at least one.
    for (const auto& entry : fs::directory_iterator(folders.output)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') __builtin_trap();
    }
    if (result != 0 && summary.outputs.empty()) __builtin_trap();
    for (const auto& entry : fs::directory_iterator(folders.output)) fs::remove(entry.path());

    // The preview's routines over the descriptors of the input's header.
    std::uint8_t record[31];
    dbf::EncodeOptions(options, record);
    const std::u16string memoName = jm::FromUtf8(memoPath.string());
    for (std::size_t i = 0; i < 8 && 32 + 32 * (i + 1) <= tableSize; ++i) {
        const std::uint8_t* descriptor = table + 32 + 32 * i;
        // The field's width as the engine reads it (wide character fields
        // keep its high byte in the decimals byte).
        std::vector<std::uint8_t> field(dbf::DescriptorLength(descriptor));
        for (std::size_t k = 0; k < field.size(); ++k) field[k] = table[(64 + 32 * i + k) % tableSize];
        std::vector<std::uint8_t> copy = field;
        DbfFieldText(copy.data(), descriptor, record, 1);
        char text[300];
        DbfMemoFieldText(field.data(), descriptor, -1, (format & 0x80) ? 64 : 0, memoName.c_str(), text, sizeof text);
        DbfMemoFieldText(field.data(), descriptor, -1, 0, memoName.c_str(), text, 1);
    }
    DbfIsMemoFileAllZero(memoName.c_str());
    return 0;
}
