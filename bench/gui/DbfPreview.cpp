// Figures of the DBF program's result window: how long the window takes to
// open over a large table, what it costs in memory, and how fast cells are
// read from the source on demand through the engine's field routines.
// Usage: bench_gui_dbf_preview [records]   (default 1000000)
#include "apps/dbfmend/DbfRecordReader.h"
#include "apps/dbfmend/DbfResultWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

// One column of the generated table: its name, the type letter put in its descriptor and its width
// in bytes within each record.
struct FieldSpec {
    const char* name;
    char type;
    std::uint8_t length;
};
// With the leading byte these make a 56-byte record (1+20+10+8+1+4+12), and WriteTable formats
// each record's fields in exactly this order and these widths.
const FieldSpec kFields[] = {{"NAME", 'C', 20}, {"PRICE", 'N', 10}, {"SOLD", 'D', 8},
                             {"OK", 'L', 1},    {"QTY", 'I', 4},    {"CODE", 'C', 12}};

// Returns the VmRSS number from /proc/self/status as the file gives it in kB, e.g. 12345 from
// "VmRSS:   12345 kB", or -1 when the file cannot be opened or has no such line.
long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Header, descriptors and records written straight to disk.
bool WriteTable(const QString& path, std::uint32_t records, std::vector<std::array<std::uint8_t, 32>>& descs) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const int fieldCount = static_cast<int>(std::size(kFields));
    int recordSize = 1;
    for (const FieldSpec& f : kFields) recordSize += f.length;
    // A 32-byte header with the record count at offset 4, the header size at 8 and the record size
    // at 10, each copied in host byte order; the field descriptors are appended after it.
    QByteArray header(32, '\0');
    header[0] = 0x03;
    std::memcpy(header.data() + 4, &records, 4);
    // The header, one 32-byte descriptor per field and one closing byte: 32 + 32*6 + 1 = 225, the
    // same offset main passes as the first record's position.
    const std::uint16_t headerSize = static_cast<std::uint16_t>(32 + 32 * fieldCount + 1);
    std::memcpy(header.data() + 8, &headerSize, 2);
    std::memcpy(header.data() + 10, &recordSize, 2);
    for (const FieldSpec& f : kFields) {
        // Each descriptor holds the name from byte 0, the type letter at 11 and the width at 16; a
        // copy goes into descs so main can register the same fields with the reader.
        std::array<std::uint8_t, 32> d{};
        std::memcpy(d.data(), f.name, std::strlen(f.name));
        d[11] = static_cast<std::uint8_t>(f.type);
        d[16] = f.length;
        descs.push_back(d);
        header.append(reinterpret_cast<const char*>(d.data()), 32);
    }
    header.append('\x0D');
    file.write(header);
    QByteArray chunk;
    // Record 1234, for instance: a blank leading byte, "item 1234" padded to 20, "12.34"
    // right-aligned in 10, a fixed date, 'F' for an even r, the raw 4-byte QTY 234 and "C8638"
    // padded to 12.
    for (std::uint32_t r = 0; r < records; ++r) {
        const std::int32_t qty = static_cast<std::int32_t>(r % 1000);
        chunk += ' ';
        chunk += QByteArray("item ").append(QByteArray::number(r)).leftJustified(20, ' ');
        chunk += QByteArray::number(r % 10000 / 100.0, 'f', 2).rightJustified(10, ' ');
        chunk += "20240517";
        chunk += (r % 2 ? 'T' : 'F');
        chunk.append(reinterpret_cast<const char*>(&qty), 4);
        chunk += QByteArray("C").append(QByteArray::number(r * 7)).leftJustified(12, ' ');
        // Writing out once the buffer passes 1 MiB keeps a table of a million records from sitting
        // in memory all at once.
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    // A closing byte follows the last record, and the return value reflects only whether this
    // final write went through in full.
    chunk += '\x1A';
    return file.write(chunk) == chunk.size();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::uint32_t records = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000u;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.dbf"));
    std::vector<std::array<std::uint8_t, 32>> descs;
    if (!WriteTable(path, records, descs)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("table: %u records, %lld bytes\n", records, static_cast<long long>(QFile(path).size()));

    TDbfRecordReader dbase;
    for (const auto& d : descs) dbase.AddFieldDesc(d.data());
    std::uint8_t info[12];
    // The first record's offset (225 here) as 8 bytes, then the record count as 4, packed for
    // SetRecordInfo; the offset must match headerSize in WriteTable.
    const std::int64_t start = 32 + 32 * static_cast<std::int64_t>(descs.size()) + 1;
    std::memcpy(info, &start, 8);
    std::memcpy(info + 8, &records, 4);
    dbase.SetRecordInfo(info);
    dbase.OpenFile(path);

    const long rssBefore = ResidentKb();
    QElapsedTimer timer;
    timer.start();
    TDbfResultWindow form(nullptr, &dbase, path, QStringLiteral("%1 records are recoverable.").arg(records));
    form.show();
    // Processing pending events puts the show and the first paint inside the timed span and before
    // the second memory reading.
    QApplication::processEvents();
    const qint64 openMs = timer.elapsed();
    const long rssAfter = ResidentKb();
    std::printf("result window open and painted: %lld ms, resident memory +%ld KiB\n", static_cast<long long>(openMs),
                rssAfter - rssBefore);

    // The table is found by its object name, so the scroll timing depends on the window naming it
    // "ReportList".
    auto* list = form.findChild<QTableView*>(QStringLiteral("ReportList"));
    timer.restart();
    list->scrollToBottom();
    QApplication::processEvents();
    std::printf("scroll to the last record and paint: %lld ms\n", static_cast<long long>(timer.elapsed()));

    // The fixed seed 7 makes every run read the same rows: 20000 rows times 6 fields gives 120000
    // timed cells.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> pick(0, records - 1);
    const int samples = 20000;
    timer.restart();
    std::size_t chars = 0;
    for (int i = 0; i < samples; ++i) {
        const std::uint32_t row = pick(random);
        for (std::size_t f = 0; f < descs.size(); ++f) chars += static_cast<std::size_t>(dbase.GetField(row, f).size());
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double cells = static_cast<double>(samples) * static_cast<double>(descs.size());
    std::printf("random cells read from the source: %.0f cells/s (%.2f us per cell, %zu characters)\n", cells / seconds,
                seconds * 1e6 / cells, chars);
    return 0;
}
