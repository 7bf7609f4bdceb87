/*
 * Reads page 0 of a database and decides which engine wrote it and how it is protected. It checks
 * the zero first byte, the engine name at offset 4 and the version byte, then unscrambles a copy
 * of the header block and inspects its key and password areas. DescribeFileFormat and
 * DescribeProtection only turn the resulting FileHeaderInfo into log text, so ReadFileHeader comes
 * first. HasAccdbExtension looks at nothing but the path's suffix.
 */
#include "engine/jet/FileHeader.h"

#include <array>
#include <cstring>

#include "engine/core/UString.h"

namespace jm {

namespace {

// Offsets into page 0; everything from kScrambledAt on is read only after Rc4Unscramble has run
// over the copy.
constexpr std::size_t kVersionAt = 0x14;
constexpr std::size_t kScrambledAt = 0x18;
constexpr std::size_t kDatabaseKeyAt = 0x3E;
constexpr std::size_t kPasswordAt = 0x42;
constexpr std::size_t kCreationDateAt = 0x72;

// The header block from 0x18 is XORed with the RC4 key stream of a fixed
// four-byte key; the stream is regenerated here rather than stored.
void Rc4Unscramble(std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
    // RC4 key schedule with the key repeated every four bytes, then the keystream XORed over the
    // data; XOR makes the same call scramble and unscramble.
    std::array<std::uint8_t, 256> s{};
    for (unsigned i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    unsigned j = 0;
    for (unsigned i = 0; i < 256; ++i) {
        j = (j + s[i] + kKey[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    unsigned a = 0, b = 0;
    for (std::size_t k = 0; k < size; ++k) {
        a = (a + 1) & 0xFF;
        b = (b + s[a]) & 0xFF;
        std::swap(s[a], s[b]);
        data[k] ^= s[(s[a] + s[b]) & 0xFF];
    }
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

FileHeaderInfo ReadFileHeader(const std::uint8_t* page, std::size_t size) {
    FileHeaderInfo info;
    static constexpr char kJet[] = "Standard Jet DB";
    static constexpr char kAce[] = "Standard ACE DB";
    // The whole 0x18 + 128 byte block is copied below, so a shorter page returns Unknown format
    // and None protection.
    if (!page || size < kScrambledAt + 128 || page[0] != 0) return info;
    // sizeof includes the terminating zero, so 16 bytes are compared and the name must end in a
    // zero byte.
    const bool jetName = std::memcmp(page + 4, kJet, sizeof kJet) == 0;
    const bool aceName = std::memcmp(page + 4, kAce, sizeof kAce) == 0;
    if (!jetName && !aceName) return info;
    // One byte; ACE files keep other values in the bytes after it.
    info.versionCode = page[kVersionAt];
    // Only 0 and 1 are Jet; every other code, such as 2 to 6 or later ones, counts as ACE.
    if (info.versionCode == 0) info.format = FileFormat::Jet3;
    else if (info.versionCode == 1) info.format = FileFormat::Jet4;
    else info.format = FileFormat::Ace;

    // Jet 3 unscrambles 126 bytes and the others 128, but the copy is always 0x18 + 128 bytes
    // long.
    const std::size_t scrambled = info.format == FileFormat::Jet3 ? 126 : 128;
    std::array<std::uint8_t, 0x18 + 128> plain{};
    std::memcpy(plain.data(), page, plain.size());
    Rc4Unscramble(plain.data() + kScrambledAt, scrambled);
    // A nonzero database key settles it: no password check follows. For Jet it means encoded
    // pages, for ACE encryption.
    if (!AllZero(plain.data() + kDatabaseKeyAt, 4)) {
        info.protection = info.format == FileFormat::Ace ? FileProtection::Encrypted : FileProtection::EncodedPages;
        return info;
    }
    if (info.format == FileFormat::Jet3) {
        if (!AllZero(plain.data() + kPasswordAt, 20)) info.protection = FileProtection::Password;
    } else if (info.format == FileFormat::Jet4) {
        // Without a password the area holds exactly the mask made of the
        // whole days of the creation date.
        double created = 0;
        std::memcpy(&created, plain.data() + kCreationDateAt, 8);
        // The double is truncated toward zero and reinterpreted as 32 bits. For example, 36526.75
        // gives 36526 = 0x8EAE, so the mask bytes cycle AE 8E 00 00 over all 40 bytes.
        const auto days = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
        for (std::size_t i = 0; i < 40; ++i) {
            const auto mask = static_cast<std::uint8_t>(days >> (8 * (i % 4)));
            // A single byte that differs from the mask marks a password. ACE files never reach
            // this test and stay None.
            if ((plain[kPasswordAt + i] ^ mask) != 0) {
                info.protection = FileProtection::Password;
                break;
            }
        }
    }
    return info;
}

std::u16string DescribeFileFormat(const FileHeaderInfo& header) {
    switch (header.format) {
        case FileFormat::Jet3: return u"Jet 3 (Access 95/97)";
        case FileFormat::Jet4: return u"Jet 4 (Access 2000/2002/2003)";
        case FileFormat::Ace: {
            switch (header.versionCode) {
                case 2: return u"ACE 12 (Access 2007)";
                case 3: return u"ACE 14 (Access 2010)";
                case 4: return u"ACE 15 (Access 2013)";
                case 5: return u"ACE 16 (Access 2016)";
                case 6: return u"ACE 17 (Access 2019)";
                default:
                    // Codes past 6 are printed as a number rather than named.
                    return FormatText(u"ACE, version code %u (Access 2019 or later)",
                                      {static_cast<unsigned long long>(header.versionCode)});
            }
        }
        case FileFormat::Unknown: break;
    }
    // Reached for Unknown and for any value outside the enum.
    return u"unknown (the file header is damaged or missing)";
}

std::u16string DescribeProtection(const FileHeaderInfo& header) {
    switch (header.protection) {
        case FileProtection::None: return {};
        case FileProtection::Password:
            return u"The database has a database password. It only guards opening the file in Access; the data "
                   u"itself is not encrypted and is read as usual.";
        case FileProtection::EncodedPages:
            return u"The database is encoded: every page is scrambled with a key stored in the file. This program "
                   u"does not decode such pages, so their data cannot be read. The source file was left unchanged.";
        case FileProtection::Encrypted:
            return u"The database is encrypted with a password (Access 2007 or later). Its data cannot be read "
                   u"without the password's key. The source file was left unchanged; open it in Access with the "
                   u"password, remove the password (File, Info, Decrypt Database) and repair the decrypted copy.";
    }
    return {};
}

bool HasAccdbExtension(const std::u16string& path) {
    static constexpr char16_t kExt[] = u".accdb";
    constexpr std::size_t n = 6;
    if (path.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = path[path.size() - n + i];
        // Only ASCII A to Z are folded to lower case; other characters must match exactly.
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kExt[i]) return false;
    }
    return true;
}

}  // namespace jm
