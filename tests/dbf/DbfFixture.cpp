/*
 * Builds DBF tables and their memo files byte by byte from a Spec of columns and text rows, reads
 * tables back through the dbfread Python library, and runs the repair while gathering what it
 * reports. SampleSpec makes a Spec whose column set depends on the format. WriteTable lays out the
 * header, descriptors, records and end mark, and hands each memo value to a MemoBuilder whose
 * block numbers go into the memo fields. ReadWithDbfRead turns the dump script's JSON into a
 * ReadBack for comparison. Repair gives dbf::RepairTable the CollectMessage callback and the
 * address of one RunResult, so every message during the call lands in that RunResult.
 */
#include "tests/dbf/DbfFixture.h"

#include "engine/core/UString.h"
#include "engine/dbf/DbfRepair.h"
#include "tests/support/JsonValue.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace dbftest {

namespace fs = std::filesystem;

namespace {

// Stores the low 16 bits of v least significant byte first; higher bits are dropped, so a header
// size above 65535 would wrap.
void Le16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Big-endian, as FPT memo headers and block headers store their numbers: 0x00000102 becomes 00 00
// 01 02.
void Be32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

bool IsVfp(dbf::SourceFormat f) { return f == dbf::SourceFormat::kVisualFoxPro; }
// Visual FoxPro counts as FoxPro here, so it also gets field offsets in its descriptors and an
// .fpt memo file.
bool IsFox(dbf::SourceFormat f) {
    return f == dbf::SourceFormat::kFoxPro20 || f == dbf::SourceFormat::kFoxPro25 ||
           f == dbf::SourceFormat::kFoxPro26 || IsVfp(f);
}
bool IsDb4(dbf::SourceFormat f) { return f == dbf::SourceFormat::kDBase4 || f == dbf::SourceFormat::kDBase5; }

// A 'B' column is a memo-block reference outside Visual FoxPro; in Visual FoxPro it is an 8-byte
// double stored in the record.
bool IsMemoColumn(const Column& c, dbf::SourceFormat f) {
    return c.type == 'M' || c.type == 'G' || c.type == 'P' || (c.type == 'B' && !IsVfp(f));
}

// Integer-only Gregorian-to-Julian-day conversion in which January and February count as months of
// the previous year; 2000-01-01 gives 2451545.
long long JulianDay(int y, int m, int d) {
    const int a = (14 - m) / 12;
    const long long yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// A fresh memo file in the format's layout; Add returns the block number.
class MemoBuilder {
public:
    // FPT files use the Spec's block size; dBASE memo files always use 512. The first 512 bytes
    // are a header, so the first free block is 512 / block: 1 for dBASE, 8 for a 64-byte FPT
    // block.
    MemoBuilder(dbf::SourceFormat format, std::uint32_t fptBlock)
        : m_fpt(IsFox(format)), m_db4(IsDb4(format)), m_block(m_fpt ? fptBlock : 512) {
        m_bytes.assign(m_fpt ? 512 : 512, 0);
        m_next = m_bytes.size() / m_block;
    }
    // An empty value takes no block and returns 0, which callers treat as "no memo". fptType
    // matters only for FPT blocks.
    std::uint32_t Add(const std::string& data, std::uint32_t fptType) {
        if (data.empty()) return 0;
        std::vector<std::uint8_t> block;
        // FPT block: 8-byte big-endian header of type and data length; the data is read by length,
        // so it may hold any bytes.
        if (m_fpt) {
            block.resize(8);
            Be32(block.data(), fptType);
            Be32(block.data() + 4, static_cast<std::uint32_t>(data.size()));
            block.insert(block.end(), data.begin(), data.end());
        } else if (m_db4) {
            block = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
            Le32(block.data() + 4, static_cast<std::uint32_t>(data.size() + 8));
            block.insert(block.end(), data.begin(), data.end());
            block.push_back(0x1F);
            block.push_back(0x1A);
        } else {
            block.assign(data.begin(), data.end());
            block.push_back(0x1A);
            block.push_back(0x1A);
        }
        while (block.size() % m_block) block.push_back(0);
        const auto first = static_cast<std::uint32_t>(m_next);
        m_bytes.insert(m_bytes.end(), block.begin(), block.end());
        m_next += block.size() / m_block;
        return first;
    }
    // Call after the last Add: the header records the next free block, which is only final then.
    // The FPT block size goes big-endian in bytes 6 and 7; dBASE IV puts its block size at byte
    // 20.
    std::vector<std::uint8_t> Finish() {
        if (m_fpt) {
            Be32(m_bytes.data(), static_cast<std::uint32_t>(m_next));
            m_bytes[6] = static_cast<std::uint8_t>(m_block >> 8);
            m_bytes[7] = static_cast<std::uint8_t>(m_block);
        } else {
            Le32(m_bytes.data(), static_cast<std::uint32_t>(m_next));
            if (m_db4) Le16(m_bytes.data() + 20, m_block);
        }
        return m_bytes;
    }

private:
    bool m_fpt, m_db4;
    std::uint32_t m_block;
    std::uint64_t m_next = 0;
    std::vector<std::uint8_t> m_bytes;
};

// The version byte depends both on the format and on whether any memo column exists, so a
// memo-less FoxPro table gets the plain byte.
std::uint8_t VersionOf(dbf::SourceFormat f, bool memo) {
    switch (f) {
        case dbf::SourceFormat::kVisualFoxPro: return 0x30;
        case dbf::SourceFormat::kFoxPro20:
        case dbf::SourceFormat::kFoxPro25:
        case dbf::SourceFormat::kFoxPro26: return memo ? 0xF5 : 0x03;
        case dbf::SourceFormat::kDBase4:
        case dbf::SourceFormat::kDBase5: return memo ? 0x8B : 0x03;
        case dbf::SourceFormat::kFoxBase: return memo ? 0x83 : 0x02;  // FoxBASE+ memo tables use dBASE III's byte
        default: return memo ? 0x83 : 0x03;
    }
}

}  // namespace

// Rows vary with their index so that every special case appears in a 12-row table. Row 2 has an
// empty memo (i % 4 == 2). Row 11's memo carries 407 'x's (11*37 % 700), making it longer than 255
// bytes. Row 3 has a blank date (i % 7 == 3).
Spec SampleSpec(dbf::SourceFormat format, int rows) {
    Spec shape;
    shape.format = format;
    const bool vfp = IsVfp(format);
    // Visual FoxPro memo fields hold a 4-byte binary block number; the other formats hold 10 ASCII
    // digits.
    const std::uint8_t memoLength = vfp ? 4 : 10;
    shape.columns = {{"NAME", 'C', 20}, {"AMOUNT", 'N', 10, 2}};
    // dBASE III and FoxBASE get neither the float nor the general column.
    const bool db3 = format == dbf::SourceFormat::kDBase3 || format == dbf::SourceFormat::kFoxBase;
    if (!db3) shape.columns.push_back({"RATE", 'F', 12, 4});
    shape.columns.push_back({"BORN", 'D', 8});
    shape.columns.push_back({"ACTIVE", 'L', 1});
    shape.columns.push_back({"NOTES", 'M', memoLength});
    if (!db3) shape.columns.push_back({"PICTURE", 'G', memoLength});
    if (IsDb4(format)) shape.columns.push_back({"BLOB", 'B', 10});
    if (vfp) {
        shape.columns.push_back({"QTY", 'I', 4});
        shape.columns.push_back({"RATIO", 'B', 8, 2});
        shape.columns.push_back({"PRICE", 'Y', 8, 4});
        shape.columns.push_back({"STAMP", 'T', 8});
        shape.columns.push_back({"CODE", 'V', 12});
        // The null-flags column's flags byte is written into descriptor byte 18 by WriteTable.
        shape.columns.push_back({"_NullFlags", '0', 1, 0, 0x05});
    }
    for (int i = 0; i < rows; ++i) {
        std::vector<std::string> row;
        for (const Column& c : shape.columns) {
            char buffer[64];
            switch (c.type) {
                case 'C': {
                    std::string name = "Name " + std::to_string(i);
                    if (i % 5 == 0) name += " caf\xE9";  // Windows-1252
                    row.push_back(name);
                    break;
                }
                case 'N':
                    // Right-aligned to the column width: row 0 of a 10.2 column gives "
                    // -100.00".
                    std::snprintf(buffer, sizeof buffer, "%*.*f", c.length, c.decimals, i * 12.5 - 100);
                    row.push_back(buffer);
                    break;
                case 'F':
                    std::snprintf(buffer, sizeof buffer, "%*.*f", c.length, c.decimals, i / 8.0);
                    row.push_back(buffer);
                    break;
                case 'D':
                    if (i % 7 == 3) {
                        row.push_back("        ");
                    } else {
                        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", 1990 + i % 30, 1 + i % 12, 1 + i % 28);
                        row.push_back(buffer);
                    }
                    break;
                case 'L': row.push_back(i % 3 == 0 ? "T" : i % 3 == 1 ? "F" : "?"); break;
                case 'M':
                    // The CR LF is kept raw, so readers can be tested on how they show line
                    // breaks.
                    row.push_back(i % 4 == 2 ? "" : "Memo of row " + std::to_string(i) + "\r\nsecond line " + std::string(static_cast<std::size_t>(i * 37 % 700), 'x'));
                    break;
                case 'G':
                case 'B':
                    // Visual FoxPro 'B' is a double kept as %.17g text so that WriteTable's stod
                    // gives back the same bits. Elsewhere the column is binary memo data with
                    // bytes from 0x80 up, empty when i % 3 == 1.
                    if (c.type == 'B' && vfp) {
                        std::snprintf(buffer, sizeof buffer, "%.17g", i / 3.0);
                        row.push_back(buffer);
                    } else {
                        std::string blob;
                        for (int k = 0; k < 40 + i; ++k) blob.push_back(static_cast<char>(0x80 + (k * 7 + i) % 0x70));
                        row.push_back(i % 3 == 1 ? "" : blob);
                    }
                    break;
                case 'I': row.push_back(std::to_string(i * 1000 - 5)); break;
                case 'V': row.push_back("V" + std::to_string(i * 7)); break;
                case '0': row.push_back(std::string(1, static_cast<char>(i % 2))); break;
                // Currency as its raw scaled integer; WriteTable stores it unchanged as 8 bytes.
                case 'Y': row.push_back(std::to_string(i * 10000 + 1234)); break;
                case 'T':
                    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", 2001 + i % 20, 1 + i % 12,
                                  1 + i % 28, i % 24, i % 60, (i * 7) % 60);
                    // Every sixth row has an empty timestamp, which WriteTable leaves as eight
                    // zero bytes.
                    row.push_back(i % 6 == 5 ? "" : buffer);
                    break;
                default: row.push_back("");
            }
        }
        shape.rows.push_back(std::move(row));
    }
    return shape;
}

// The whole table is built in memory and written once. The memo file is written only if some
// column is a memo for this format; otherwise written.memo stays empty.
Written WriteTable(const Spec& shape, const fs::path& path) {
    const bool vfp = IsVfp(shape.format);
    bool hasMemo = false;
    for (const Column& c : shape.columns) hasMemo = hasMemo || IsMemoColumn(c, shape.format);
    Written written;
    written.table = path;
    // 32-byte header, 32 bytes per descriptor and the 0x0D terminator; Visual FoxPro adds the
    // 263-byte back-link area, left zeroed. Seven FoxPro 2.6 sample columns give 32 + 224 + 1 =
    // 257.
    written.headerSize = static_cast<std::uint32_t>(32 + 32 * shape.columns.size() + 1 + (vfp ? 263 : 0));
    // Starts at 1 for the deletion flag that opens every record.
    written.recordLength = 1;
    for (const Column& c : shape.columns) written.recordLength += c.length;

    std::vector<std::uint8_t> out(written.headerSize, 0);
    out[0] = VersionOf(shape.format, hasMemo);
    out[1] = 124;
    out[2] = 6;
    out[3] = 15;
    Le32(&out[4], static_cast<std::uint32_t>(shape.rows.size()));
    Le16(&out[8], written.headerSize);
    Le16(&out[10], written.recordLength);
    if (vfp && hasMemo) out[28] = 0x02;
    out[29] = 0x03;
    std::uint32_t offset = 1;
    for (std::size_t i = 0; i < shape.columns.size(); ++i) {
        const Column& c = shape.columns[i];
        std::uint8_t* d = &out[32 + 32 * i];
        // Names are cut at 10 bytes, and the zeroed descriptor leaves byte 10 as their terminator.
        std::memcpy(d, c.name.data(), std::min<std::size_t>(c.name.size(), 10));
        d[11] = static_cast<std::uint8_t>(c.type);
        // Field offsets within the record are written for FoxPro formats only; they count from 1,
        // after the flag byte.
        if (IsFox(shape.format)) Le32(d + 12, offset);
        d[16] = static_cast<std::uint8_t>(c.length);
        // A character field's width above 255 keeps its high byte here: 300 becomes 44 in byte 16
        // and 1 in byte 17.
        d[17] = c.type == 'C' ? static_cast<std::uint8_t>(c.length >> 8) : c.decimals;
        d[18] = c.flags;
        offset += c.length;
    }
    out[32 + 32 * shape.columns.size()] = 0x0D;

    MemoBuilder memo(shape.format, shape.fptBlockSize);
    for (std::size_t r = 0; r < shape.rows.size(); ++r) {
        // Rows beyond the end of the deleted list count as not deleted.
        const bool deleted = r < shape.deleted.size() && shape.deleted[r];
        out.push_back(deleted ? '*' : ' ');
        for (std::size_t i = 0; i < shape.columns.size(); ++i) {
            const Column& c = shape.columns[i];
            const std::string& v = shape.rows[r][i];
            std::vector<std::uint8_t> field(c.length, ' ');
            if (IsMemoColumn(c, shape.format)) {
                // The type passed is used only by FPT blocks: 1 for 'M', 0 for 'P', 2 for 'G' and
                // 'B'.
                const std::uint32_t block = memo.Add(v, c.type == 'M' ? 1 : c.type == 'P' ? 0 : 2);
                // A 4-byte field always gets the binary number, so a value without a memo stores
                // 0; a 10-byte field stays blank for it and otherwise holds the number
                // right-aligned.
                if (c.length == 4) {
                    Le32(field.data(), block);
                } else if (block) {
                    char digits[16];
                    std::snprintf(digits, sizeof digits, "%10u", block);
                    std::memcpy(field.data(), digits, 10);
                }
            } else if (c.type == 'I') {
                Le32(field.data(), static_cast<std::uint32_t>(std::stol(v)));
            } else if (c.type == 'B') {
                const double d = std::stod(v);
                std::memcpy(field.data(), &d, 8);
            } else if (c.type == 'Y') {
                const long long y = std::stoll(v);
                std::memcpy(field.data(), &y, 8);
            } else if (c.type == 'T') {
                // A timestamp with no value is eight zero bytes, not spaces.
                std::fill(field.begin(), field.end(), 0);
                if (!v.empty()) {
                    const int year = std::stoi(v.substr(0, 4)), month = std::stoi(v.substr(4, 2)),
                              day = std::stoi(v.substr(6, 2)), h = std::stoi(v.substr(8, 2)),
                              m = std::stoi(v.substr(10, 2)), s = std::stoi(v.substr(12, 2));
                    // Julian day, then milliseconds since midnight, both little-endian.
                    Le32(field.data(), static_cast<std::uint32_t>(JulianDay(year, month, day)));
                    Le32(field.data() + 4, static_cast<std::uint32_t>(((h * 60 + m) * 60 + s) * 1000));
                }
            } else {
                // Text and numeric values are cut to the field width and padded with the field's
                // initial spaces.
                std::memcpy(field.data(), v.data(), std::min<std::size_t>(v.size(), c.length));
            }
            out.insert(out.end(), field.begin(), field.end());
        }
    }
    // The end-of-file mark after the last record.
    out.push_back(0x1A);
    Store(path, out);
    if (hasMemo) {
        written.memo = path;
        written.memo.replace_extension(IsFox(shape.format) ? ".fpt" : ".dbt");
        Store(written.memo, memo.Finish());
    }
    return written;
}

std::vector<std::uint8_t> Bytes(const fs::path& file) {
    auto bytes = jmtest::ReadFileBytes(file);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void Store(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    jmtest::WriteFileBytes(file, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// Debian's python3-dbfread lives with the system interpreter, which another
// python3 earlier on the PATH may hide.
const std::string& DbfReadPython() {
    // The static lambda runs once per process, so the interpreter probe is not repeated for each
    // table. An empty result means no candidate could import dbfread.
    static const std::string python = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"})
            if (jmtest::RunCommand(std::string(candidate) + " -c 'import dbfread' 2>/dev/null").exitCode == 0)
                return std::string(candidate);
        return std::string();
    }();
    return python;
}

bool HaveDbfRead() { return !DbfReadPython().empty(); }

// Runs the dump script on the table and parses its standard output as JSON. A reported "error" or
// any exception thrown while reading the output returns nullopt; the message goes to *error only
// when error is not null.
std::optional<ReadBack> ReadWithDbfRead(const fs::path& table, std::string* error) {
    const auto run = jmtest::RunCommand(DbfReadPython() + " " + jmtest::ShellQuote(DBF_DUMP_SCRIPT) + " " +
                                        jmtest::ShellQuote(table.string()));
    try {
        const jmtest::JsonValue json = jmtest::JsonParser(run.out).Parse();
        if (const auto* failure = json.Find("error")) {
            if (error) *error = failure->text;
            return std::nullopt;
        }
        ReadBack back;
        for (const auto& f : json["fields"].items) back.fields.push_back(f.text);
        back.headerCount = static_cast<std::uint32_t>(json["count"].UInt());
        back.version = static_cast<int>(json["version"].Int());
        for (const auto& r : json["records"].items) {
            std::vector<std::optional<std::string>> row;
            for (const auto& v : r.items) {
                // A JSON null becomes nullopt, which keeps an empty value distinct from an empty
                // string.
                if (v.type == jmtest::JsonValue::Type::Null) row.push_back(std::nullopt);
                else row.push_back(v.text);
            }
            back.records.push_back(std::move(row));
        }
        return back;
    } catch (const std::exception& e) {
        // Includes at most 400 characters of the script's output, enough to show what it printed.
        if (error) *error = std::string(e.what()) + " in: " + run.out.substr(0, 400);
        return std::nullopt;
    }
}

bool RunResult::LogContains(const std::string& part) const {
    for (const auto& line : log)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// The repair engine's callback. userData must be the address of the RunResult that collects this
// run, and each message code decides how payload is read: UTF-16 text, a progress byte, a raw
// field descriptor or an encoded record info.
std::int32_t CollectMessage(std::uint32_t code, const void* payload, std::uintptr_t userData) {
    auto& run = *reinterpret_cast<RunResult*>(userData);
    switch (code) {
        case dbf::kMsgLogLine:
        case dbf::kMsgFramedLog: run.log.push_back(jm::ToUtf8(static_cast<const char16_t*>(payload))); break;
        case dbf::kMsgInfoBox: run.infoBoxes.push_back(jm::ToUtf8(static_cast<const char16_t*>(payload))); break;
        case dbf::kMsgProgress: run.progress.push_back(*static_cast<const std::uint8_t*>(payload)); break;
        case dbf::kMsgFieldDescriptor: {
            const auto* bytes = static_cast<const std::uint8_t*>(payload);
            run.fields.emplace_back(bytes, bytes + dbf::kFieldDescriptorSize);
            break;
        }
        case dbf::kMsgRecordInfo: run.info = dbf::DecodeRecordInfo(static_cast<const std::uint8_t*>(payload)); break;
        case dbf::kMsgStopQuery:
            ++run.stopQuestions;
            // A negative stopAfterQuestions never stops the run. With 2, the first two questions
            // get 0 and the third gets -1.
            return run.stopAfterQuestions >= 0 && run.stopQuestions > run.stopAfterQuestions ? -1 : 0;
        default: break;
    }
    return 0;
}

// The RunResult lives in this frame for the whole RepairTable call, so the address CollectMessage
// receives stays valid until it returns.
RunResult Repair(const fs::path& source, const fs::path& output, const dbf::Options& options,
                 int stopAfterQuestions) {
    RunResult run;
    run.stopAfterQuestions = stopAfterQuestions;
    run.result = dbf::RepairTable(source, output, options, &CollectMessage, reinterpret_cast<std::uintptr_t>(&run));
    return run;
}

}  // namespace dbftest
