// The four C entries of libdbfmend.so.
#include "engine/dbf/DbfEngineAbi.h"
#include "engine/dbf/DbfFieldText.h"
#include "engine/dbf/DbfMemo.h"
#include "engine/dbf/DbfRepair.h"

#include "engine/core/UString.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::filesystem::path PathOf(const char16_t* text) {
    if (!text) return {};
    return std::filesystem::path(jm::ToUtf8(std::u16string_view(text)));
}

}  // namespace

extern "C" {

std::int32_t DbfRepairEntry(const void* scrambledBlock) {
    if (!scrambledBlock) return 0;
    dbf::ArgBlock block;
    std::memcpy(&block, scrambledBlock, sizeof block);
    jm::ScrambleArgBlock(&block);
    const auto* source = reinterpret_cast<const char16_t*>(block.sourcePath);
    const auto* output = reinterpret_cast<const char16_t*>(block.outputPath);
    const auto* optionBytes = reinterpret_cast<const std::uint8_t*>(block.options);
    const auto callback = reinterpret_cast<dbf::MessageCallback>(block.callback);
    if (!source || !output || !*source || !*output) return 0;
    const dbf::Options options = optionBytes ? dbf::DecodeOptions(optionBytes) : dbf::Options{};
    return dbf::RepairTable(PathOf(source), PathOf(output), options, callback, block.userData);
}

void DbfFieldText(std::uint8_t* field, const std::uint8_t* descriptor, const std::uint8_t* options,
                  std::int32_t /*maxFileSizeMb*/) {
    const dbf::Options decoded = options ? dbf::DecodeOptions(options) : dbf::Options{};
    dbf::FieldToDisplay(field, descriptor, decoded);
}

void DbfMemoFieldText(const std::uint8_t* field, const std::uint8_t* descriptor, std::intptr_t memoHandle,
                      std::int32_t memoBlockSize, const char16_t* memoPath, char* output, std::int32_t outputSize) {
    if (!output || outputSize <= 0) return;
    const auto limit = static_cast<std::size_t>(outputSize);
    std::string text;
    try {
        text = dbf::MemoToDisplay(field, descriptor, static_cast<int>(memoHandle), memoBlockSize, PathOf(memoPath),
                                  limit);
    } catch (...) {
        text.clear();  // nothing may cross the C boundary
    }
    std::memcpy(output, text.data(), std::min(text.size(), limit));
    if (text.size() < limit) output[text.size()] = '\0';
}

std::int32_t DbfIsMemoFileAllZero(const char16_t* memoPath) {
    if (!memoPath || !*memoPath) return 0;
    return dbf::IsAllZeroFile(PathOf(memoPath)) ? -1 : 0;
}

}  // extern "C"
