// Calling a repair engine: build the argument block, scramble it, call the
// engine's entry with its address.
#pragma once

#include "engine/core/EngineAbi.h"

#include <cstdint>

// The engine library's entry (EngineEntry of libjetmend.so, or the DBF
// engine's first entry): the address of the scrambled block -> result.
using EngineEntryFunc = std::int32_t (*)(const void* scrambledBlock);

// Fills the six slots in order (source, options, reserved, output, callback,
// context), XORs every byte with scrambleByte and returns the entry's result
// unchanged. The strings and the options record must outlive the call.
std::int32_t RepairEngineCall(EngineEntryFunc entry, const char16_t* source, const void* options,
                              std::uintptr_t reserved, const char16_t* output,
                              jm::EngineMessageCallback callback, std::uintptr_t context,
                              std::uint8_t scrambleByte = jm::kArgBlockScrambleByte);
