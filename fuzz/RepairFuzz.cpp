// A complete repair of arbitrary bytes into a temporary output. Besides the
// sanitizers' findings, a run that leaves a temporary database behind, or a
// half output, is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/UString.h"
#include "engine/repair/Repairer.h"
#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

// Own folders under the fastest temporary file system there is: one for the
// output, one given to the engine as its temporary folder.
struct Folders {
    fs::path output, temp;
    Folders() {
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        base /= "jmfuzz-repair-" + std::to_string(::getpid());
        output = base / "out";
        temp = base / "tmp";
        fs::create_directories(output);
        fs::create_directories(temp);
        ::setenv("TMPDIR", temp.c_str(), 1);
    }
};

bool Empty(const fs::path& dir) { return fs::directory_iterator(dir) == fs::directory_iterator(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folders folders;
    jmfuzz::MemoryFile image(data, size);
    const fs::path target = folders.output / "out.mdb";

    // Every phase on; the last byte chooses the output format.
    std::uint8_t record[26] = {};
    for (int i = 0; i < 24; ++i) record[i] = 0xFF;
    record[24] = size > 0 && (data[size - 1] & 1) ? 1 : 2;

    std::size_t touched = 0;
    jm::CRepairer repairer(&jmfuzz::TouchMessage, reinterpret_cast<std::uintptr_t>(&touched));
    const int result = repairer.Repair(record, image.Path(), jm::FromUtf8(target.string()));

    if (!Empty(folders.temp)) __builtin_trap();
    // Only the finished database may be there, and only when it is reported.
    bool onlyTarget = true;
    for (const auto& entry : fs::directory_iterator(folders.output))
        if (entry.path() != target) onlyTarget = false;
    if (!onlyTarget) __builtin_trap();
    if (result != 0 && !fs::exists(target)) __builtin_trap();
    std::error_code ec;
    fs::remove(target, ec);
    return 0;
}
