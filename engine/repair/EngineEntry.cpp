// The library's single entry: unscrambles the caller's argument block and runs
// one repair.
#include "engine/core/EngineAbi.h"
#include "engine/repair/Repairer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace jm {
namespace {

std::u16string CopyPath(std::uintptr_t address) {
    const auto* text = reinterpret_cast<const char16_t*>(address);
    return text ? std::u16string(text) : std::u16string();
}

// Code page of 8-bit text in Jet 3 sources; the options record has no room
// for it, so it comes from the environment.
unsigned CodePageFromEnvironment() {
    const char* value = std::getenv("JETMEND_CODEPAGE");
    if (!value || !*value) return 1252;
    char* end = nullptr;
    unsigned long codePage = std::strtoul(value, &end, 10);
    if (*end != '\0' || codePage == 0 || codePage > 65535) return 1252;
    return static_cast<unsigned>(codePage);
}

}  // namespace
}  // namespace jm

extern "C" std::int32_t EngineEntry(const void* scrambledBlock) {
    using namespace jm;
    if (!scrambledBlock) return 0;
    // Work on a copy: the caller's block stays scrambled and untouched.
    EngineArgBlock block;
    std::memcpy(&block, scrambledBlock, sizeof block);
    ScrambleArgBlock(&block);
    try {
        auto repairer = std::make_unique<CRepairer>(reinterpret_cast<EngineMessageCallback>(block.callback),
                                                    block.userData);
        repairer->m_nCodePage = CodePageFromEnvironment();
        const std::u16string source = CopyPath(block.sourcePath);
        const std::u16string output = CopyPath(block.outputPath);
        return repairer->Repair(reinterpret_cast<const std::uint8_t*>(block.options), source, output) ? 1 : 0;
    } catch (...) {
        // Nothing may cross the C boundary; Repair itself reports what escapes
        // its phases, so only a failure to set up the run lands here.
        return 0;
    }
}
