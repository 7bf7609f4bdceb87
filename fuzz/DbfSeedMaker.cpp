// Seeds of the DBF target: small well-formed tables of each family (dBASE
// III with a DBT memo, dBASE IV, FoxPro with an FPT memo, Visual FoxPro
// with its binary field types) and damaged variants, in the target's input
// layout. There is no DBF corpus, so they are built here.
//   jmfuzz-dbf-seeds OUT_DIR
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One descriptor's source: a name (cut to 10 bytes when written), a type letter, a width in bytes
// and the decimals byte.
struct Field {
    std::string name;
    char type;
    std::uint8_t length, decimals;
};

// These stores are little-endian into an already sized buffer. Put32BE is the big-endian form for
// the FoxPro memo file.
void Put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put32BE(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// A table: header, descriptors, terminator (and the Visual FoxPro back
// link), records of the given field texts, end-of-file mark.
Bytes MakeTable(std::uint8_t version, const std::vector<Field>& fields, const std::vector<std::vector<Bytes>>& rows,
                bool visualFoxPro) {
    // Each record starts with one byte for the deletion flag, followed by the field widths.
    unsigned recordLength = 1;
    for (const auto& f : fields) recordLength += f.length;
    // The header holds 32 fixed bytes, 32 bytes per descriptor and the 0x0D terminator, plus 263
    // more bytes for Visual FoxPro. With the five plain fields that is 32 + 160 + 1 = 193.
    const unsigned headerSize = 32 + 32 * static_cast<unsigned>(fields.size()) + 1 + (visualFoxPro ? 263 : 0);
    Bytes b(headerSize, 0);
    b[0] = version;
    b[1] = 126, b[2] = 12, b[3] = 13;
    // Record count at offset 4, header size at offset 8 and record length at offset 10, all
    // little-endian.
    Put32(b, 4, static_cast<std::uint32_t>(rows.size()));
    Put16(b, 8, headerSize);
    Put16(b, 10, recordLength);
    b[29] = 0x03;
    unsigned offset = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t at = 32 + 32 * i;
        std::memcpy(&b[at], fields[i].name.data(), std::min<std::size_t>(fields[i].name.size(), 10));
        b[at + 11] = static_cast<std::uint8_t>(fields[i].type);
        // Visual FoxPro descriptors carry each field's offset within the record, starting at 1,
        // just after the deletion flag.
        if (visualFoxPro) Put32(b, at + 12, offset);
        b[at + 16] = fields[i].length;
        b[at + 17] = fields[i].decimals;
        offset += fields[i].length;
    }
    b[32 + 32 * fields.size()] = 0x0D;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        b.push_back(r == 1 ? '*' : ' ');  // the second record is deleted
        for (std::size_t i = 0; i < fields.size(); ++i) {
            Bytes value = rows[r][i];
            // Each value is cut or padded to its field's width, with spaces for character fields
            // and zero bytes for the rest. "Anna" in the 12-byte NAME field becomes "Anna"
            // followed by eight spaces.
            value.resize(fields[i].length, fields[i].type == 'C' ? ' ' : 0);
            b.insert(b.end(), value.begin(), value.end());
        }
    }
    b.push_back(0x1A);
    return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Block(std::uint32_t n, bool binary) {
    // A memo pointer is four little-endian bytes for binary fields. Otherwise it is the block
    // number right-aligned in 10 spaces, so 2 becomes nine spaces and "2".
    Bytes b(binary ? 4 : 10, binary ? 0 : ' ');
    if (binary) {
        Put32(b, 0, n);
    } else {
        const std::string s = std::to_string(n);
        // A uint32 has at most 10 decimal digits, so the copy always fits.
        std::memcpy(&b[10 - s.size()], s.data(), s.size());
    }
    return b;
}

// dBASE III memo: 512-byte blocks, block 0 holds the next free block.
Bytes MakeDbt(const std::vector<std::string>& memos) {
    // Block 0 is the header, so memos start at block 1. "first memo" fills block 1 and
    // "second\r\nmemo" fills block 2, as the plain rows point.
    Bytes b(512, 0);
    for (const auto& m : memos) {
        Bytes block(Text(m));
        block.push_back(0x1A);
        block.push_back(0x1A);
        // Each memo ends with two 0x1A bytes and is padded to whole 512-byte blocks.
        block.resize((block.size() + 511) / 512 * 512, 0);
        b.insert(b.end(), block.begin(), block.end());
    }
    // The next free block equals the blocks written so far; with two short memos that is 3.
    Put32(b, 0, static_cast<std::uint32_t>(b.size() / 512));
    return b;
}

// FoxPro memo: big-endian header with the block size, blocks with a type and a length.
Bytes MakeFpt(const std::vector<std::string>& memos, unsigned blockSize) {
    Bytes b(512, 0);
    // The header is 512 bytes, with the block size stored big-endian at bytes 6 and 7.
    b[6] = static_cast<std::uint8_t>(blockSize >> 8);
    b[7] = static_cast<std::uint8_t>(blockSize);
    for (const auto& m : memos) {
        Bytes block(8 + m.size(), 0);
        // Each block begins with a big-endian type of 1 and the text's length. "fox memo" then
        // takes 16 bytes, padded to one 64-byte block.
        Put32BE(block, 0, 1);
        Put32BE(block, 4, static_cast<std::uint32_t>(m.size()));
        std::memcpy(&block[8], m.data(), m.size());
        block.resize((block.size() + blockSize - 1) / blockSize * blockSize, 0);
        b.insert(b.end(), block.begin(), block.end());
    }
    // The 512-byte header counts as blocks too. With a block size of 64 and two one-block memos,
    // that is 8 + 2 = 10.
    Put32BE(b, 0, static_cast<std::uint32_t>(b.size() / blockSize));
    return b;
}

Bytes Input(std::uint8_t bits, std::uint8_t format, const Bytes& table, const Bytes& memo) {
    // Input layout: option bits, the format byte and a little-endian table length, then the table
    // and memo bytes, which are split at that length.
    Bytes in{bits, format, 0, 0, 0, 0};
    Put32(in, 2, static_cast<std::uint32_t>(table.size()));
    in.insert(in.end(), table.begin(), table.end());
    in.insert(in.end(), memo.begin(), memo.end());
    return in;
}

void Write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    // Every option bit is set except the split file (0x08), the FPT memo (0x10) and the forced
    // empty memo file (0x80). The FoxPro seeds add 0x10.
    const std::uint8_t allOn = 0x01 | 0x02 | 0x04 | 0x20 | 0x40;

    std::vector<std::pair<std::string, Bytes>> seeds;
    const std::vector<Field> plain = {{"NAME", 'C', 12, 0}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8, 0},
                                      {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0}};
    const std::vector<std::vector<Bytes>> plainRows = {
        {Text("Anna"), Text("   12.50"), Text("19800229"), Text("T"), Block(1, false)},
        {Text("Bert"), Text("   -3.00"), Text("20011301"), Text("?"), Block(2, false)},
        {Text("Carla"), Text("********"), Text("        "), Text("F"), Block(0, false)}};
    const Bytes dbf3 = MakeTable(0x83, plain, plainRows, false);
    seeds.emplace_back("dbase3", Input(allOn, 0, dbf3, MakeDbt({"first memo", "second\r\nmemo"})));
    seeds.emplace_back("dbase4", Input(allOn, 2, MakeTable(0x8B, plain, plainRows, false), MakeDbt({"x", "y"})));

    std::vector<std::vector<Bytes>> foxRows = plainRows;
    // FoxPro rows keep 0 where the row had no memo and otherwise point to block 1, so Bert's 2
    // also becomes 1.
    for (auto& row : foxRows) row[4] = Block(row[4] == Block(0, false) ? 0 : 1, false);
    seeds.emplace_back("foxpro", Input(allOn | 0x10, 6, MakeTable(0xF5, plain, foxRows, false),
                                       MakeFpt({"fox memo", "another"}, 64)));

    const std::vector<Field> visual = {{"ID", 'I', 4, 0},  {"PRICE", 'Y', 8, 4}, {"RATE", 'B', 8, 2},
                                       {"STAMP", 'T', 8, 0}, {"TEXT", 'V', 10, 0}, {"MEMO", 'M', 4, 0}};
    Bytes id(4, 0), price(8, 0), rate(8, 0), stamp(8, 0);
    Put32(id, 0, 7);
    price[0] = 0x10, price[1] = 0x27;           // 1.0000
    rate[6] = 0xF0, rate[7] = 0x3F;             // 1.0
    Put32(stamp, 0, 2451545), Put32(stamp, 4, 3600000);
    const std::vector<std::vector<Bytes>> visualRows = {{id, price, rate, stamp, Text("abc"), Block(1, true)},
                                                        {id, price, rate, stamp, Text("de"), Block(0, true)}};
    seeds.emplace_back("visualfoxpro", Input(allOn | 0x10, 8, MakeTable(0x30, visual, visualRows, true),
                                             MakeFpt({"vfp memo"}, 64)));

    // Damage: the header's counts wrong, descriptors cut, records shifted,
    // bytes flipped, the memo lost.
    std::mt19937 random(20261213);
    // Only the intact seeds are damaged; the variants appended in this loop are not damaged again.
    const std::size_t intact = seeds.size();
    for (std::size_t s = 0; s < intact; ++s) {
        const auto [name, input] = seeds[s];  // a copy: the list grows below
        Bytes counts = input;
        // The offsets skip the 6-byte input header. The record count is set huge, and the header
        // size is set to 7, smaller than the 32 fixed header bytes.
        Put32(counts, 6 + 4, 0xFFFFFF);
        Put16(counts, 6 + 8, 7);
        seeds.emplace_back(name + "-counts", counts);
        Bytes shifted = input;
        // Three bytes at table offset 200 shift everything after them, including records and memo,
        // out of place.
        shifted.insert(shifted.begin() + 6 + 200, 3, 'Z');
        seeds.emplace_back(name + "-shifted", shifted);
        Bytes flipped = input;
        // Sixteen random bytes are XORed somewhere past the 6-byte input header. The fixed
        // generator seed yields the same files on each run.
        for (int i = 0; i < 16; ++i) flipped[6 + random() % (flipped.size() - 6)] ^= static_cast<std::uint8_t>(random());
        seeds.emplace_back(name + "-flipped", flipped);
        // Only the first 70 table bytes are kept, with the length field set to match. That is the
        // 32-byte header, one full descriptor and 6 bytes of the next.
        Bytes cut(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(6 + 70));
        Put32(cut, 2, 70);
        seeds.emplace_back(name + "-cut", cut);
    }
    // Each seed becomes a file named after it in OUT_DIR, such as "foxpro-cut".
    for (const auto& [name, bytes] : seeds) Write(out, name, bytes);
    std::printf("seeds: dbf %zu\n", seeds.size());
    return 0;
}
