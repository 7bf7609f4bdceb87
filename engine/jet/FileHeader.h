// What the first page of a database says about the file: which engine wrote
// it (Jet 3, Jet 4 or ACE with its Access version) and how it is protected.
// Nothing here is trusted for the repair itself; it names the source in the
// log and chooses the output format when the user leaves that open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace jm {

enum class FileFormat { Unknown, Jet3, Jet4, Ace };

enum class FileProtection {
    None,
    // Jet 3 / Jet 4 database password: only a check value in the header,
    // the pages themselves are plain.
    Password,
    // Jet "encoded" database: every page RC4-scrambled with a key kept in the header.
    EncodedPages,
    // ACE password: the pages are encrypted with a key derived from the
    // password (Office document encryption); without it they cannot be read.
    Encrypted,
};

struct FileHeaderInfo {
    FileFormat format = FileFormat::Unknown;
    std::uint32_t versionCode = 0;  // the byte at offset 0x14
    FileProtection protection = FileProtection::None;
};

// Decodes page 0 (at least its first 0x80 bytes + 128 are needed for the
// protection; a shorter or unrecognisable page gives Unknown).
FileHeaderInfo ReadFileHeader(const std::uint8_t* page, std::size_t size);

// "Jet 4 (Access 2000/2003)", "ACE 14 (Access 2010)" and so on.
std::u16string DescribeFileFormat(const FileHeaderInfo& header);

// A plain-words account of the protection, or empty for none.
std::u16string DescribeProtection(const FileHeaderInfo& header);

// True when the protection keeps the rows from being read.
inline bool ProtectionHidesData(FileProtection protection) {
    return protection == FileProtection::EncodedPages || protection == FileProtection::Encrypted;
}

// The file name ends in ".accdb" (any case).
bool HasAccdbExtension(const std::u16string& path);

}  // namespace jm
