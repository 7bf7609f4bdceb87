// The binary contract between a front-end and the engine library: argument
// block, options record, callback and message codes. Shared by both sides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jm {

// Every byte of the argument block is XORed with this value on the way in.
inline constexpr std::uint8_t kArgBlockScrambleByte = 0x5A;

using EngineMessageCallback = std::int32_t (*)(std::uint32_t code, const void* payload, std::uintptr_t userData);

// Six pointer-sized little-endian slots, in this order.
struct EngineArgBlock {
    std::uintptr_t sourcePath;   // const char16_t*, NUL-terminated
    std::uintptr_t options;      // const std::uint8_t* to the 26-byte options record
    std::uintptr_t reserved;     // never read
    std::uintptr_t outputPath;   // const char16_t*, NUL-terminated
    std::uintptr_t callback;     // EngineMessageCallback or 0
    std::uintptr_t userData;     // handed back as the callback's third argument
};
static_assert(sizeof(EngineArgBlock) == 6 * sizeof(void*));

inline constexpr std::size_t kOptionsRecordSize = 26;

enum EngineMessage : std::uint32_t {
    kMsgProgress = 1524,      // payload: const uint8_t* percentage
    kMsgSourceFile = 1535,    // payload: const char16_t* source path
    kMsgLogLine = 1568,       // payload: const char16_t*; "-" asks for a separator
    kMsgReportCell = 1569,    // payload: const char16_t*
    kMsgStopQuery = 1575,     // payload: null; non-zero answer stops the asking loop
    kMsgReportTable = 1578,   // payload: const char16_t* table name
    kMsgErrorText = 1579,     // payload: const char16_t*
    kMsgNotice = 1724,        // payload: const char16_t*; shown in a message box
};

// XORs every byte of the block in place (scrambling and unscrambling are the same).
inline void ScrambleArgBlock(void* block) {
    auto* bytes = static_cast<std::uint8_t*>(block);
    for (std::size_t i = 0; i < sizeof(EngineArgBlock); ++i) bytes[i] ^= kArgBlockScrambleByte;
}

}  // namespace jm

extern "C" {
// The library's single entry: the address of a scrambled EngineArgBlock.
// Returns 1 when the run recovered at least one table, relationship or query.
__attribute__((visibility("default"))) std::int32_t EngineEntry(const void* scrambledBlock);
}
