// The binary contract between the DBF repair program and libdbfmend.so: the
// four entries, the argument block (shared with the Access engine), the
// 31-byte options record, the callback codes and their payloads.
#pragma once

#include "engine/core/EngineAbi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dbf {

// The argument block of entry 1 is the Access engine's block: six
// pointer-sized slots (source path, options record, 0, output path, callback,
// context), XORed byte by byte with the same constant. Callers fill a
// jm::EngineArgBlock and scramble it with jm::ScrambleArgBlock.
using ArgBlock = jm::EngineArgBlock;
inline constexpr std::uint8_t kArgBlockScrambleByte = jm::kArgBlockScrambleByte;

// Callback: int32_t (uint32_t code, const void* payload, uintptr_t userData).
using MessageCallback = jm::EngineMessageCallback;

enum Message : std::uint32_t {
    kMsgProgress = 1524,        // payload: const uint8_t* percentage 0..100
    kMsgLogLine = 1568,         // payload: const char16_t*; exactly "-" asks for a separator
    kMsgStopQuery = 1575,       // payload: null; a non-zero answer stops the run
    kMsgFieldDescriptor = 1578, // payload: const uint8_t[32], one field descriptor (FieldDescriptor)
    kMsgRecordInfo = 1579,      // payload: const uint8_t[12] (RecordInfo)
    kMsgFramedLog = 1580,       // payload: const char16_t*; shown between two separators
    kMsgInfoBox = 1581,         // payload: const char16_t*; shown in an information box
};

// Source formats, in the order of the program's format list.
enum class SourceFormat : std::uint8_t {
    kAutoDetect = 0,
    kDBase3 = 1,
    kDBase4 = 2,
    kDBase5 = 3,
    kFoxBase = 4,
    kFoxPro20 = 5,
    kFoxPro25 = 6,
    kFoxPro26 = 7,
    kVisualFoxPro = 8,
};
inline constexpr std::uint8_t kSourceFormatCount = 9;

// ---- options record: 31 bytes, packed, little-endian ----------------------
inline constexpr std::size_t kOptionsRecordSize = 31;
inline constexpr std::size_t kOptRecoverDeleted = 0;    // 32-bit boolean
inline constexpr std::size_t kOptRepairDate = 4;        // 32-bit boolean
inline constexpr std::size_t kOptSplitTable = 8;        // 32-bit boolean
inline constexpr std::size_t kOptMaxFieldCount = 12;    // 16-bit integer
inline constexpr std::size_t kOptSplitFile = 14;        // 32-bit boolean
inline constexpr std::size_t kOptMaxFileSize = 18;      // 32-bit integer, megabytes
inline constexpr std::size_t kOptSourceFormat = 22;     // 8-bit SourceFormat
inline constexpr std::size_t kOptReadSourceMemo = 23;   // 32-bit boolean
inline constexpr std::size_t kOptIgnoreZeroMemo = 27;   // 32-bit boolean

// The record decoded. Booleans in the record are -1 (true) or 0; any
// non-zero value reads as true.
struct Options {
    bool recoverDeleted = true;
    bool repairDate = true;
    bool splitTable = true;
    std::uint16_t maxFieldCount = 255;
    bool splitFile = false;
    std::int32_t maxFileSizeMb = 1024;
    SourceFormat sourceFormat = SourceFormat::kAutoDetect;
    bool readSourceMemo = true;
    bool ignoreAllZeroMemo = true;
};

namespace abi_detail {
inline void Put32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t Get32(const std::uint8_t* in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}
inline void PutBool(std::uint8_t* out, bool v) { Put32(out, v ? 0xFFFFFFFFu : 0u); }
}  // namespace abi_detail

inline void EncodeOptions(const Options& o, std::uint8_t (&out)[kOptionsRecordSize]) {
    using namespace abi_detail;
    std::memset(out, 0, kOptionsRecordSize);
    PutBool(out + kOptRecoverDeleted, o.recoverDeleted);
    PutBool(out + kOptRepairDate, o.repairDate);
    PutBool(out + kOptSplitTable, o.splitTable);
    out[kOptMaxFieldCount] = static_cast<std::uint8_t>(o.maxFieldCount);
    out[kOptMaxFieldCount + 1] = static_cast<std::uint8_t>(o.maxFieldCount >> 8);
    PutBool(out + kOptSplitFile, o.splitFile);
    Put32(out + kOptMaxFileSize, static_cast<std::uint32_t>(o.maxFileSizeMb));
    out[kOptSourceFormat] = static_cast<std::uint8_t>(o.sourceFormat);
    PutBool(out + kOptReadSourceMemo, o.readSourceMemo);
    PutBool(out + kOptIgnoreZeroMemo, o.ignoreAllZeroMemo);
}

inline Options DecodeOptions(const std::uint8_t* in) {
    using namespace abi_detail;
    Options o;
    o.recoverDeleted = Get32(in + kOptRecoverDeleted) != 0;
    o.repairDate = Get32(in + kOptRepairDate) != 0;
    o.splitTable = Get32(in + kOptSplitTable) != 0;
    o.maxFieldCount = static_cast<std::uint16_t>(in[kOptMaxFieldCount] | in[kOptMaxFieldCount + 1] << 8);
    o.splitFile = Get32(in + kOptSplitFile) != 0;
    o.maxFileSizeMb = static_cast<std::int32_t>(Get32(in + kOptMaxFileSize));
    o.sourceFormat = in[kOptSourceFormat] < kSourceFormatCount ? static_cast<SourceFormat>(in[kOptSourceFormat])
                                                                : SourceFormat::kAutoDetect;
    o.readSourceMemo = Get32(in + kOptReadSourceMemo) != 0;
    o.ignoreAllZeroMemo = Get32(in + kOptIgnoreZeroMemo) != 0;
    return o;
}

// ---- payloads ---------------------------------------------------------------
// 1578: a field descriptor in the layout of a DBF file's descriptor.
inline constexpr std::size_t kFieldDescriptorSize = 32;
inline constexpr std::size_t kFdName = 0;          // 11 bytes, NUL-padded
inline constexpr std::size_t kFdNameSize = 11;
inline constexpr std::size_t kFdType = 11;         // type letter
inline constexpr std::size_t kFdDisplacement = 12; // 32-bit offset in the record (FoxPro)
inline constexpr std::size_t kFdLength = 16;       // length in bytes
inline constexpr std::size_t kFdDecimals = 17;
inline constexpr std::size_t kFdFlags = 18;        // Visual FoxPro field flags

// 1579: where the recoverable records lie in the source file.
inline constexpr std::size_t kRecordInfoSize = 12;
struct RecordInfo {
    std::int64_t startOffset = 0;  // file offset of the first record
    std::uint32_t count = 0;       // number of recoverable records
};
inline void EncodeRecordInfo(const RecordInfo& info, std::uint8_t (&out)[kRecordInfoSize]) {
    const auto start = static_cast<std::uint64_t>(info.startOffset);
    abi_detail::Put32(out, static_cast<std::uint32_t>(start));
    abi_detail::Put32(out + 4, static_cast<std::uint32_t>(start >> 32));
    abi_detail::Put32(out + 8, info.count);
}
inline RecordInfo DecodeRecordInfo(const std::uint8_t* in) {
    RecordInfo info;
    info.startOffset =
        static_cast<std::int64_t>(std::uint64_t(abi_detail::Get32(in)) | std::uint64_t(abi_detail::Get32(in + 4)) << 32);
    info.count = abi_detail::Get32(in + 8);
    return info;
}

// Longest text entry 3 writes (without its NUL).
inline constexpr std::int32_t kMemoTextMax = 255;

// The repair names each table it wrote in a log line "Output table: PATH (N
// fields, M records)"; a split output has several. The PATH of such a line,
// empty for any other line.
inline std::u16string_view OutputTableOfLogLine(std::u16string_view line) {
    constexpr std::u16string_view kLead = u"Output table: ";
    if (!line.starts_with(kLead)) return {};
    const std::size_t details = line.rfind(u" (");
    if (details == std::u16string_view::npos || details < kLead.size()) return {};
    return line.substr(kLead.size(), details - kLead.size());
}

}  // namespace dbf

extern "C" {
// Entry 1: repairs the source table into the output. `scrambledBlock` is the
// address of a scrambled dbf::ArgBlock. Non-zero when records were recovered.
__attribute__((visibility("default"))) std::int32_t DbfRepairEntry(const void* scrambledBlock);

// Entry 2: rewrites one field's bytes in place (length = descriptor byte 16)
// into the value to display: damaged numbers, dates and logicals blanked,
// Visual FoxPro binary values (B, Y, T) turned into text that fits. Integer
// (I) fields stay binary. `options` may be null; `maxFileSizeMb` is unused.
__attribute__((visibility("default"))) void DbfFieldText(std::uint8_t* field, const std::uint8_t* descriptor,
                                                         const std::uint8_t* options, std::int32_t maxFileSizeMb);

// Entry 3: the text to display for a memo-type field (M, G, P, V, and the
// dBASE binary memo B): at most `outputSize` bytes into `output`, ended by a
// NUL when shorter. `memoHandle` is an open POSIX descriptor of the memo file
// (read with pread; its position is not moved) or -1, in which case
// `memoPath` is opened. `memoBlockSize` <= 0 means the file's own.
__attribute__((visibility("default"))) void DbfMemoFieldText(const std::uint8_t* field,
                                                             const std::uint8_t* descriptor,
                                                             std::intptr_t memoHandle, std::int32_t memoBlockSize,
                                                             const char16_t* memoPath, char* output,
                                                             std::int32_t outputSize);

// Entry 4: -1 when the memo file holds only zero bytes (an empty file
// included), 0 otherwise or when it cannot be read.
__attribute__((visibility("default"))) std::int32_t DbfIsMemoFileAllZero(const char16_t* memoPath);
}
