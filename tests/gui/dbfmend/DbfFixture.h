// Small dBASE III tables (with a .DBT memo file) written byte by byte for
// the DBF window's tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

namespace dbftest {

struct Field {
    QByteArray name;  // up to 10 characters
    char type;
    std::uint8_t length;
    std::uint8_t decimals = 0;
};

inline void Put16(QByteArray& out, int at, unsigned v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(QByteArray& out, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline int HeaderSize(const std::vector<Field>& fields) { return 32 + 32 * static_cast<int>(fields.size()) + 1; }
inline int RecordSize(const std::vector<Field>& fields) {
    int size = 1;
    for (const Field& f : fields) size += f.length;
    return size;
}

// Header, descriptors, terminator, then each record (its bytes after the
// deletion flag, padded or cut to the record size), then 0x1A.
inline QByteArray MakeTable(const std::vector<Field>& fields, const std::vector<QByteArray>& records,
                            std::uint8_t magic = 0x03, std::vector<bool> deleted = {}) {
    QByteArray out(HeaderSize(fields), '\0');
    out[0] = static_cast<char>(magic);
    out[1] = 124;  // 2024
    out[2] = 5;
    out[3] = 17;
    Put32(out, 4, static_cast<std::uint32_t>(records.size()));
    Put16(out, 8, static_cast<unsigned>(HeaderSize(fields)));
    Put16(out, 10, static_cast<unsigned>(RecordSize(fields)));
    int at = 32;
    for (const Field& f : fields) {
        for (int i = 0; i < f.name.size() && i < 10; ++i) out[at + i] = f.name[i];
        out[at + 11] = f.type;
        out[at + 16] = static_cast<char>(f.length);
        out[at + 17] = static_cast<char>(f.decimals);
        at += 32;
    }
    out[at] = 0x0D;
    for (std::size_t r = 0; r < records.size(); ++r) {
        QByteArray rec = records[r].left(RecordSize(fields) - 1);
        rec.append(QByteArray(RecordSize(fields) - 1 - rec.size(), ' '));
        out.append(r < deleted.size() && deleted[r] ? '*' : ' ');
        out.append(rec);
    }
    out.append('\x1A');
    return out;
}

// A dBASE III memo file: 512-byte header naming the next free block, then
// one block per text ended by two 0x1A bytes. Returns the file and the
// block number of each text.
inline QByteArray MakeDbt(const std::vector<QByteArray>& texts, std::vector<int>* blocks) {
    QByteArray out(512, '\0');
    int block = 1;
    for (const QByteArray& text : texts) {
        if (blocks) blocks->push_back(block);
        QByteArray data = text + "\x1A\x1A";
        const int count = (static_cast<int>(data.size()) + 511) / 512;
        data.append(QByteArray(count * 512 - data.size(), '\0'));
        out.append(data);
        block += count;
    }
    Put32(out, 0, static_cast<std::uint32_t>(block));
    return out;
}

// A memo field's bytes: the block number right-justified in 10 characters.
inline QByteArray MemoRef(int block) { return QByteArray::number(block).rightJustified(10, ' '); }

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace dbftest
