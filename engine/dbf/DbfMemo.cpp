/*
 * Finds a table's memo file, reads memo values from it, and writes new memo files in the dBASE
 * III, dBASE IV and FoxPro block layouts. MemoReader works over either a file object or a raw
 * descriptor and gets its block size from the caller, else from the file header, else from a
 * default. Read turns a block number into a byte offset and picks a decoder from the style and the
 * block's first bytes. MemoWriter starts the file with a zeroed header block and appends each
 * value as whole blocks, returning its first block number. Commit must come after the last Append,
 * because only then is the next free block known for the header.
 */
#include "engine/dbf/DbfMemo.h"

#include "engine/core/UString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace dbf {

namespace fs = std::filesystem;

namespace {

// FoxPro files reserve 512 header bytes, so with 64-byte blocks the first value block is 8.
constexpr std::size_t kFptHeaderSize = 512;
constexpr std::uint32_t kFptDefaultBlock = 64;
constexpr std::uint32_t kDbtBlock = 512;


// The signature that opens every dBASE IV value block; the length word follows it.
bool IsDbt4Block(const std::uint8_t* p) { return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0x08 && p[3] == 0x00; }

}  // namespace

// Tries the three spellings of the preferred extension first, then those of the other kind. With
// preferFpt false, pass 0 gives lookFpt = false, so the .dbt names come first. Filesystem errors
// count as absent, and an empty path means no file was found.
fs::path FindMemoFile(const fs::path& table, bool preferFpt) {
    const char* dbt[] = {".dbt", ".DBT", ".Dbt"};
    const char* fpt[] = {".fpt", ".FPT", ".Fpt"};
    std::error_code ec;
    for (int kind = 0; kind < 2; ++kind) {
        const bool lookFpt = (kind == 0) == preferFpt;
        for (const char* ext : lookFpt ? fpt : dbt) {
            fs::path candidate = table;
            candidate.replace_extension(ext);
            if (fs::is_regular_file(candidate, ec)) return candidate;
        }
    }
    return {};
}

// True only when the whole file was read and every byte is zero, so an empty file is true. A file
// that cannot be opened, or a read that stops before the end, gives false.
bool IsAllZeroFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < n; ++i)
            if (buffer[i] != 0) return false;
    }
    return in.eof();
}

// A 4-byte field is a binary little-endian block number. Any other width is decimal digits with
// blanks or NULs around them, so "   12" gives 12. A stray byte, a value above 32 bits, or digits
// split by a blank gives 0, and Read treats 0 as no memo.
std::uint64_t ParseMemoBlock(const std::uint8_t* bytes, std::uint32_t length) {
    if (length == 4) return Le32(bytes);
    std::uint64_t value = 0;
    bool digits = false;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint8_t c = bytes[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            digits = true;
            if (value > 0xFFFFFFFFull) return 0;
        } else if (c == ' ' || c == 0) {
            if (digits && i + 1 < length && bytes[i + 1] >= '0' && bytes[i + 1] <= '9') return 0;  // "12 34"
        } else {
            return 0;
        }
    }
    return value;
}

// ---- MemoReader -------------------------------------------------------------

MemoReader::MemoReader(std::unique_ptr<jm::CFileEx> file, MemoStyle style, std::uint32_t blockSize)
    : m_file(std::move(file)), m_style(style) {
    // Without a file the size is 0, so every Read returns nothing.
    m_size = m_file ? m_file->GetLength() : 0;
    Init(blockSize);
}

MemoReader::MemoReader(int fd, MemoStyle style, std::uint32_t blockSize) : m_fd(fd), m_style(style) {
    struct stat st {};
    // A bad descriptor or a failed fstat also leaves the size at 0.
    m_size = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    Init(blockSize);
}

MemoReader::~MemoReader() = default;

// A short header read leaves zeros, which fall through to the defaults. For FoxPro the big-endian
// word at bytes 6–7 is used, and 0 means 64. For DBT the word at bytes 20–21 counts only as a
// multiple of 64 from 64 up: 1024 is kept, while 100 or 0 gives 512.
void MemoReader::Init(std::uint32_t blockSize) {
    std::uint8_t header[32] = {};
    ReadAt(0, header, sizeof header);
    if (m_style == MemoStyle::kFpt) {
        const std::uint32_t own = std::uint32_t(header[6]) << 8 | header[7];
        m_blockSize = blockSize ? blockSize : own ? own : kFptDefaultBlock;
    } else {
        const std::uint32_t own = std::uint32_t(header[20]) | std::uint32_t(header[21]) << 8;
        // dBASE III files keep 512-byte blocks and leave this word empty.
        m_blockSize = blockSize ? blockSize : (own >= 64 && own % 64 == 0) ? own : kDbtBlock;
    }
}

// Returns the number of bytes read. It loops over short preads, retries on EINTR, and stops early
// at the file's end or on an error.
std::size_t MemoReader::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
    if (m_file) return m_file->ReadAt(offset, buffer, size);
    std::size_t done = 0;
    while (done < size && m_fd >= 0) {
        const ssize_t n = ::pread(m_fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Reads 512-byte chunks until a 0x1A, the end of the file, or kMaxMemoSize. It always yields a
// value, which may be empty.
std::optional<MemoValue> MemoReader::ReadDbt3(std::uint64_t offset) {
    MemoValue value;
    std::uint8_t chunk[512];
    // A value ends at 0x1A; NULs are part of it (binary values hold them).
    while (offset < m_size && value.data.size() < kMaxMemoSize) {
        const std::size_t n = ReadAt(offset, chunk, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, m_size - offset)));
        if (n == 0) break;
        const auto* end = std::find(chunk, chunk + n, std::uint8_t{0x1A});
        value.data.insert(value.data.end(), static_cast<const std::uint8_t*>(chunk), end);
        if (end != chunk + n) break;
        offset += n;
    }
    // Only NULs up to the mark or the file's end: a zeroed block.
    if (std::all_of(value.data.begin(), value.data.end(), [](std::uint8_t c) { return c == 0; })) value.data.clear();
    return value;
}

// Block 0 means the field holds no memo. Comparing against size / blockSize first keeps block *
// blockSize from overflowing.
std::optional<MemoValue> MemoReader::Read(std::uint64_t block, bool text) {
    if (block == 0 || m_blockSize == 0) return std::nullopt;
    if (block > m_size / m_blockSize) return std::nullopt;
    const std::uint64_t offset = block * m_blockSize;
    if (offset >= m_size) return std::nullopt;
    const bool headerFits = m_size - offset >= 8;
    std::uint8_t head[8] = {};
    const std::size_t got = ReadAt(offset, head, sizeof head);
    if (m_style == MemoStyle::kFpt) {
        // Values begin after the 512-byte file header.
        if (got < 8 || !headerFits || offset < kFptHeaderSize) return std::nullopt;
        MemoValue value;
        value.fptType = Be32(head);
        const std::uint64_t length = Be32(head + 4);
        // A type above kFptObject, or a length that runs past the file, is treated as damage
        // rather than read.
        if (value.fptType > kFptObject || length > m_size - offset - 8) return std::nullopt;
        // Longer values are cut at kMaxMemoSize, and the second resize trims the value to what was
        // actually read.
        value.data.resize(static_cast<std::size_t>(std::min(length, kMaxMemoSize)));
        value.data.resize(ReadAt(offset + 8, value.data.data(), value.data.size()));
        return value;
    }
    if (got >= 8 && headerFits && IsDbt4Block(head)) {
        // The length counts the 8-byte block header and is the value's whole
        // extent, binary bytes included; without a usable length a text
        // ends at its terminator.
        const std::uint64_t stored = Le32(head + 4);
        const std::uint64_t room = m_size - offset - 8;
        // The stored length may include the 8 header bytes, so it can be up to room + 8.
        if (stored > room + 8) return std::nullopt;
        MemoValue value;
        if (stored >= 8) {
            // Some writers count the header, some do not: a text runs on to
            // the 0x1F that ends it when one follows within those 8 bytes.
            value.data.resize(static_cast<std::size_t>(std::min(std::min(stored, room), kMaxMemoSize)));
            value.data.resize(ReadAt(offset + 8, value.data.data(), value.data.size()));
            // Example: stored 20 reads 20 bytes and counts 12 of them as data. If a 0x1F follows
            // at index 13, the value keeps 13 bytes; otherwise it keeps 12.
            const std::size_t counted = static_cast<std::size_t>(std::min<std::uint64_t>(stored - 8, value.data.size()));
            const auto end = std::find(value.data.begin() + static_cast<std::ptrdiff_t>(counted), value.data.end(), 0x1F);
            value.data.resize(end != value.data.end() ? static_cast<std::size_t>(end - value.data.begin()) : counted);
            return value;
        }
        // A length under 8 is unusable: read up to the end of the file and cut at the first
        // terminator.
        value.data.resize(static_cast<std::size_t>(std::min(room, kMaxMemoSize)));
        value.data.resize(ReadAt(offset + 8, value.data.data(), value.data.size()));
        const auto term = std::find_if(value.data.begin(), value.data.end(), [text](std::uint8_t c) {
            return c == 0x1A || (text && c == 0x1F);
        });
        value.data.erase(term, value.data.end());
        return value;
    }
    if (m_style == MemoStyle::kDbt4 && got >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 0)
        return std::nullopt;  // a dBASE IV block without its header is damage
    // Any other block, and any block in a DBT3 or FPT-less file, is read as dBASE III text ended
    // by 0x1A.
    return ReadDbt3(offset);
}

// ---- MemoWriter -------------------------------------------------------------

MemoWriter::MemoWriter(const fs::path& target, MemoStyle style)
    : m_file(target), m_style(style), m_blockSize(style == MemoStyle::kFpt ? kFptDefaultBlock : kDbtBlock),
      m_nextBlock(style == MemoStyle::kFpt ? kFptHeaderSize / kFptDefaultBlock : 1) {
    // The zeroed header reserves block 0 for DBT, or blocks 0–7 for FoxPro, which is why
    // m_nextBlock starts at 1 or 8.
    const std::vector<std::uint8_t> header(style == MemoStyle::kFpt ? kFptHeaderSize : kDbtBlock, 0);
    m_file.Append(header);
}

// Gives the bytes Append will use for this value, counting the same overhead. dBASE III adds 2
// terminators, FoxPro an 8-byte header, and dBASE IV a header plus 2 terminators. Example: a
// 100-byte dBASE IV value needs 110 bytes, which rounds up to 512.
std::uint64_t MemoWriter::CostOf(const MemoValue& value) const {
    if (value.data.empty()) return 0;
    std::uint64_t bytes = value.data.size();
    bytes += m_style == MemoStyle::kDbt3 ? 2 : 8 + (m_style == MemoStyle::kDbt4 ? 2 : 0);
    return (bytes + m_blockSize - 1) / m_blockSize * m_blockSize;
}

// Returns the value's first block number, or 0 for an empty value, which matches the reader's "no
// memo".
std::uint64_t MemoWriter::Append(const MemoValue& value) {
    if (value.data.empty()) return 0;
    std::vector<std::uint8_t> block;
    block.reserve(value.data.size() + 16);
    if (m_style == MemoStyle::kFpt) {
        block.resize(8);
        PutBe32(block.data(), value.fptType);
        PutBe32(block.data() + 4, static_cast<std::uint32_t>(value.data.size()));
        block.insert(block.end(), value.data.begin(), value.data.end());
    } else if (m_style == MemoStyle::kDbt4) {
        block = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
        // The stored length counts the 8-byte header, which is the form Read accepts when stored
        // is at least 8.
        PutLe32(block.data() + 4, static_cast<std::uint32_t>(value.data.size() + 8));
        block.insert(block.end(), value.data.begin(), value.data.end());
        // Readers that take the length as the data's own stop at these.
        block.push_back(0x1F);
        block.push_back(0x1A);
    } else {
        block = value.data;
        block.push_back(0x1A);
        block.push_back(0x1A);
    }
    PadTo(block, m_blockSize);
    const std::uint64_t first = m_nextBlock;
    m_file.Append(block);
    m_nextBlock += block.size() / m_blockSize;
    return first;
}

// Puts the next free block number at offset 0, big-endian for FoxPro and little-endian for DBT.
// The block size goes in the same bytes Init reads, 6–7 and 20–21. dBASE III leaves bytes 20–21 at
// zero, so Init falls back to 512.
void MemoWriter::WriteHeader() {
    std::uint8_t header[32] = {};
    if (m_style == MemoStyle::kFpt) {
        PutBe32(header, static_cast<std::uint32_t>(m_nextBlock));
        header[6] = static_cast<std::uint8_t>(m_blockSize >> 8);
        header[7] = static_cast<std::uint8_t>(m_blockSize);
    } else {
        PutLe32(header, static_cast<std::uint32_t>(m_nextBlock));
        if (m_style == MemoStyle::kDbt4) {
            header[20] = static_cast<std::uint8_t>(m_blockSize);
            header[21] = static_cast<std::uint8_t>(m_blockSize >> 8);
        } else {
            header[16] = 0x03;
        }
    }
    m_file.WriteAt(0, header, sizeof header);
}

// The header is written last because m_nextBlock is final only after every Append.
void MemoWriter::Commit() {
    WriteHeader();
    m_file.Commit();
}

}  // namespace dbf
