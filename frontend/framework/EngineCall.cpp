/*
 * Turns the pointers into integer slots of a block on the stack, masks the whole block and hands
 * its address to the entry.
 */
#include "frontend/framework/EngineCall.h"

#include <cstddef>

std::int32_t RepairEngineCall(EngineEntryFunc entry, const char16_t* source, const void* options,
                              std::uintptr_t reserved, const char16_t* output,
                              jm::EngineMessageCallback callback, std::uintptr_t context,
                              std::uint8_t scrambleByte) {
    jm::EngineArgBlock block{};
    block.sourcePath = reinterpret_cast<std::uintptr_t>(source);
    block.options = reinterpret_cast<std::uintptr_t>(options);
    block.reserved = reserved;
    block.outputPath = reinterpret_cast<std::uintptr_t>(output);
    block.callback = reinterpret_cast<std::uintptr_t>(callback);
    block.userData = context;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&block);
    // The loop runs over sizeof block, so padding bytes are masked too; a null entry returns 0
    // without any call.
    for (std::size_t i = 0; i < sizeof block; ++i) bytes[i] ^= scrambleByte;
    return entry ? entry(&block) : 0;
}
