// TDbfRecordReader: where each field of each record is read from, what reaches the
// engine's field routines, the memo file it chooses and its block size, and
// that failures leave empty fields instead of errors.
#include "apps/dbfmend/DbfRecordModel.h"
#include "apps/dbfmend/DbfRecordReader.h"
#include "apps/dbfmend/DbfResultWindow.h"
#include "tests/gui/dbfmend/DbfFixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstring>

using namespace dbftest;

namespace {

// What the fake field routines saw last.
struct Seen {
    int fieldCalls = 0;
    const std::uint8_t* options = nullptr;
    std::int32_t maxFileSize = 0;
    char lastType = 0;
    // Starts at -2, which EchoMemo never writes back unless it runs, so a test can tell that the
    // memo routine was not called.
    std::intptr_t memoHandle = -2;
    std::int32_t memoBlockSize = 0;
    QString memoPath;
    std::int32_t memoOutSize = 0;
} g_seen;

// Leaves the value as read: the raw bytes are what the list shows.
void KeepField(std::uint8_t*, const std::uint8_t* desc, const std::uint8_t* options, std::int32_t maxFileSize) {
    ++g_seen.fieldCalls;
    g_seen.options = options;
    g_seen.maxFileSize = maxFileSize;
    // Byte 11 of a descriptor holds the field type, as Descriptor lays it out.
    g_seen.lastType = static_cast<char>(desc[11]);
}

// "memo:" and the field's bytes, so the test sees which bytes were passed.
void EchoMemo(const std::uint8_t* field, const std::uint8_t* desc, std::intptr_t handle, std::int32_t blockSize,
              const char16_t* path, char* out, std::int32_t outSize) {
    g_seen.memoHandle = handle;
    g_seen.memoBlockSize = blockSize;
    g_seen.memoPath = QString::fromUtf16(path);
    g_seen.memoOutSize = outSize;
    // Byte 16 of the descriptor is the field length, so exactly the field's bytes are echoed, with
    // padding trimmed; a reference to block 1 yields "memo:1".
    const QByteArray text = "memo:" + QByteArray(reinterpret_cast<const char*>(field), desc[16]).trimmed();
    // Copies the text and its terminating NUL, but never more than outSize bytes into the reader's
    // buffer.
    std::memcpy(out, text.constData(), static_cast<std::size_t>(std::min<qsizetype>(text.size() + 1, outSize)));
}

// The first routine receives every non-memo field and the second every memo field, in this
// initializer order.
const TDBFFieldRoutines kFakeRoutines{&KeepField, &EchoMemo};

// Builds a 32-byte field descriptor with the name in bytes 0 to 10, the type in byte 11 and the
// length in byte 16, all other bytes zero; an 11-character name fills its slot with no NUL.
std::array<std::uint8_t, 32> Descriptor(const Field& f) {
    std::array<std::uint8_t, 32> d{};
    std::memcpy(d.data(), f.name.constData(), static_cast<std::size_t>(std::min<qsizetype>(f.name.size(), 11)));
    d[11] = static_cast<std::uint8_t>(f.type);
    d[16] = f.length;
    return d;
}

// Descriptors are added in list order, and that order is the reader's field and column order.
void GiveFields(TDbfRecordReader& db, const std::vector<Field>& fields) {
    for (const Field& f : fields) db.AddFieldDesc(Descriptor(f).data());
}

// Packs the 12 bytes SetRecordInfo reads: an 8-byte first-record offset followed by a 4-byte
// record count, both in native byte order.
void GiveRecordInfo(TDbfRecordReader& db, std::int64_t start, std::uint32_t count) {
    std::uint8_t info[12];
    std::memcpy(info, &start, 8);
    std::memcpy(info + 8, &count, 4);
    db.SetRecordInfo(info);
}

// Four native-order bytes, the stored form of an 'I' field in these test records.
QByteArray Int32Bytes(std::int32_t v) {
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Field lengths 8, 4, 3 and 10; NOTES is a memo field, whose bytes only reach EchoMemo.
const std::vector<Field> kFields = {{"NAME", 'C', 8}, {"QTY", 'I', 4}, {"CODE", 'C', 3}, {"NOTES", 'M', 10}};

}  // namespace

class DbfRecordReaderTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so counts and pointers never carry over from an earlier
    // test.
    void init() { g_seen = Seen{}; }

    void getFieldReadsFromTheReportedStart_data() {
        QTest::addColumn<uint>("rec");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first field") << 0u << 0 << QStringLiteral("alpha   ");
        // The four-byte integer -7 must come out as decimal text.
        QTest::newRow("integer as decimal text") << 1u << 1 << QStringLiteral("-7");
        QTest::newRow("after an integer") << 1u << 2 << QStringLiteral("xyz");
        // Stored bytes "ab\0cd   ": the text ends at the first NUL.
        QTest::newRow("text stops at NUL") << 2u << 0 << QStringLiteral("ab");
        // The bytes 0xE9 0x80 and a space must decode under the ANSI code page to é, € and a
        // space.
        QTest::newRow("ANSI text") << 2u << 2 << QStringLiteral("\u00e9\u20ac ");
        // A record inside the count but beyond the file's bytes reads as spaces, eight of them for
        // the 8-byte NAME field.
        QTest::newRow("record past the file end reads blanks") << 3u << 0 << QStringLiteral("        ");
        // Record 4 is not below the count of 4, so it reads as an empty string, not as spaces.
        QTest::newRow("record beyond the count") << 4u << 0 << QString();
        // Index 4 is past the four fields, so it reads as an empty string.
        QTest::newRow("field beyond the list") << 0u << 4 << QString();
    }
    void getFieldReadsFromTheReportedStart() {
        QFETCH(uint, rec);
        QFETCH(int, field);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.dbf"));
        // Three records of 8 + 4 + 3 + 10 bytes each; the third has a NUL inside its name and the
        // bytes 0xE9 0x80 in its code field.
        QByteArray table = MakeTable(kFields, {"alpha   " + Int32Bytes(1) + "abc" + MemoRef(0),
                                               "beta    " + Int32Bytes(-7) + "xyz" + MemoRef(0),
                                               QByteArray("ab\0cd   ", 8) + Int32Bytes(0) + "\xE9\x80 " + MemoRef(0)});
        // The header's own record size is wrong and records start 5 bytes
        // late: the reader must follow the engine's figures only.
        const int start = HeaderSize(kFields) + 5;
        // Inserting five bytes right after the header pushes every record five bytes later, so
        // only a start of HeaderSize + 5 lands on them.
        table.insert(HeaderSize(kFields), "JUNK!");
        // Writes 99 into the header's 16-bit record size; the reader must still step 26 bytes per
        // record, taken from the field lengths.
        Put16(table, 10, 99);
        // Dropping the final byte leaves exactly three records, so record 3 of the count of 4 lies
        // past the file's end.
        table.chop(1);  // no end-of-file mark: record 3 lies past the end
        QVERIFY(WriteFile(path, table));

        TDbfRecordReader db(kFakeRoutines);
        GiveFields(db, kFields);
        // The count of 4 exceeds the three records stored, which gives the past-the-end row
        // something to read.
        GiveRecordInfo(db, start, 4);
        QVERIFY(db.OpenFile(path));
        // 26 is the field lengths 8 + 4 + 3 + 10 = 25 plus one byte, and not the 99 written into
        // the header.
        QCOMPARE(db.RecordLength(), std::uint64_t{26});
        QCOMPARE(db.GetField(rec, static_cast<std::size_t>(field)), expected);
    }

    void fieldRoutineGetsTheOptionsAndMaxFileSize() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.dbf"));
        QVERIFY(WriteFile(path, MakeTable(kFields, {"alpha   " + Int32Bytes(1) + "abc" + MemoRef(0)})));
        TDbfRecordReader db(kFakeRoutines);
        // Before SetOptions, the maximum file size reads 1024.
        QCOMPARE(db.MaxFileSize(), 1024);
        const std::uint8_t options[31] = {0xFF};
        db.SetOptions(options, 77);
        GiveFields(db, kFields);
        GiveRecordInfo(db, HeaderSize(kFields), 1);
        QVERIFY(db.OpenFile(path));
        QCOMPARE(db.GetField(0, 2), QStringLiteral("abc"));
        // One GetField on a 'C' field makes exactly one field-routine call.
        QCOMPARE(g_seen.fieldCalls, 1);
        QCOMPARE(g_seen.lastType, 'C');
        // Compares pointers: the reader hands on the options pointer it was given.
        QVERIFY(g_seen.options == options);
        QCOMPARE(g_seen.maxFileSize, 77);
    }

    void memoFieldsGoThroughTheMemoRoutine() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.dbf"));
        std::vector<int> blocks;
        // The upper-case .DBT file sits beside t.dbf.
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("t.DBT")), MakeDbt({"hello"}, &blocks)));
        QVERIFY(WriteFile(path, MakeTable(kFields, {"alpha   " + Int32Bytes(1) + "abc" + MemoRef(blocks[0])})));
        TDbfRecordReader db(kFakeRoutines);
        GiveFields(db, kFields);
        GiveRecordInfo(db, HeaderSize(kFields), 1);
        QVERIFY(db.OpenFile(path));
        // Without a memo file a memo field is empty and the routine is not asked.
        QCOMPARE(db.GetField(0, 3), QString());
        // With no memo file open, EchoMemo was never entered.
        QCOMPARE(g_seen.memoHandle, std::intptr_t{-2});

        const QString memo = TDbfRecordReader::ChooseMemoFile(path, db.DBFHeader());
        QCOMPARE(memo, dir.filePath(QStringLiteral("t.DBT")));
        QVERIFY(db.OpenMemoFile(memo));
        QCOMPARE(db.GetField(0, 3), QStringLiteral("memo:1"));
        QVERIFY(g_seen.memoHandle >= 0);
        QCOMPARE(g_seen.memoBlockSize, 512);
        QCOMPARE(g_seen.memoPath, memo);
        // The reader gives EchoMemo a 255-byte output buffer.
        QCOMPARE(g_seen.memoOutSize, 255);
        // Memo fields never reach the ordinary field routine.
        QCOMPARE(g_seen.fieldCalls, 0);

        db.CloseMemoFile();
        QVERIFY(!db.HasMemoFile());
        QCOMPARE(db.MemoFileName(), QString());
        // Closing the memo file clears its name but keeps the block size last read.
        QCOMPARE(db.MemoBlkSize(), 512);
    }

    void choosesTheMemoFile_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<int>("magic");
        QTest::addColumn<QString>("expected");
        // With both files present the .DBT wins; a file found on disk keeps its own case, and with
        // none present the magic byte picks a lower-case .fpt (0x30, 0xF5) or .dbt (0x83).
        QTest::newRow("both: DBT wins") << QStringList{"t.DBT", "t.FPT"} << 0x30 << QStringLiteral("t.DBT");
        QTest::newRow("FPT only") << QStringList{"t.FPT"} << 0x83 << QStringLiteral("t.FPT");
        QTest::newRow("lower-case file found") << QStringList{"t.fpt"} << 0x83 << QStringLiteral("t.fpt");
        QTest::newRow("none, Visual FoxPro") << QStringList{} << 0x30 << QStringLiteral("t.fpt");
        QTest::newRow("none, FoxPro memo") << QStringList{} << 0xF5 << QStringLiteral("t.fpt");
        QTest::newRow("none, dBASE III memo") << QStringList{} << 0x83 << QStringLiteral("t.dbt");
    }
    void choosesTheMemoFile() {
        QFETCH(QStringList, present);
        QFETCH(int, magic);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The contents do not matter here, only which names exist.
        for (const QString& name : present) QVERIFY(WriteFile(dir.filePath(name), QByteArray(512, '\0')));
        // Only the magic byte is set; the rest of the header is zero.
        TDBFHeader header{};
        header.FMagic = static_cast<std::uint8_t>(magic);
        QCOMPARE(TDbfRecordReader::ChooseMemoFile(dir.filePath(QStringLiteral("t.dbf")), header), dir.filePath(expected));
    }

    void memoBlockSize_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("expected");
        QByteArray dbt(512, '\0');
        // A .dbt file's block size is the 16-bit word at offset 20, and zero there means 512.
        Put16(dbt, 20, 1024);
        // A .fpt file's block size is a big-endian word in bytes 6 and 7, and zero there means 64.
        QByteArray fpt(512, '\0');
        fpt[6] = 0x02;  // big-endian 512
        fpt[7] = 0x00;
        QTest::newRow("DBT word at 20") << QStringLiteral("m.dbt") << dbt << 1024;
        QTest::newRow("DBT word 0") << QStringLiteral("m.dbt") << QByteArray(512, '\0') << 512;
        // Twenty-one bytes hold byte 20 but not byte 21, so the word is incomplete and the default
        // of 512 applies.
        QTest::newRow("DBT too short") << QStringLiteral("m.dbt") << QByteArray(21, '\x04') << 512;
        QTest::newRow("FPT big-endian word") << QStringLiteral("m.FPT") << fpt << 512;
        QTest::newRow("FPT word 0") << QStringLiteral("m.fpt") << QByteArray(512, '\0') << 64;
        // Seven bytes stop before byte 7, so the .fpt default of 64 applies.
        QTest::newRow("FPT too short") << QStringLiteral("m.fpt") << QByteArray(7, '\x01') << 64;
    }
    void memoBlockSize() {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(name), head));
        TDbfRecordReader db(kFakeRoutines);
        QVERIFY(db.OpenMemoFile(dir.filePath(name)));
        QCOMPARE(db.MemoBlkSize(), expected);
    }

    void failuresLeaveNoStream() {
        QTemporaryDir dir;
        TDbfRecordReader db(kFakeRoutines);
        GiveFields(db, kFields);
        GiveRecordInfo(db, 0, 5);
        QVERIFY(!db.OpenFile(dir.filePath(QStringLiteral("missing.dbf"))));
        QVERIFY(!db.HasFile());
        // A failed open leaves the header zeroed.
        QCOMPARE(db.DBFHeader().FCount, 0u);
        QCOMPARE(db.GetField(0, 0), QString());
        QVERIFY(!db.OpenMemoFile(dir.filePath(QStringLiteral("missing.dbt"))));
        // A failed memo open leaves the 512 default and no memo file name.
        QCOMPARE(db.MemoBlkSize(), 512);
        QCOMPARE(db.MemoFileName(), QString());

        // Shorter than a header.
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("short.dbf")), QByteArray(10, '\x03')));
        QVERIFY(!db.OpenFile(dir.filePath(QStringLiteral("short.dbf"))));
        QVERIFY(!db.HasFile());
    }

    void refusedWhileAnotherProcessWritesExclusively() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.dbf"));
        QVERIFY(WriteFile(path, MakeTable(kFields, {})));
        // A separate descriptor holds an exclusive, non-blocking flock, the lock this test expects
        // the reader to respect.
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        TDbfRecordReader db(kFakeRoutines);
        QVERIFY(!db.OpenFile(path));
        ::close(fd);
        // With that descriptor closed the lock is gone, and the same open now succeeds.
        QVERIFY(db.OpenFile(path));
        QCOMPARE(db.DBFHeader().FMagic, std::uint8_t{0x03});
        db.CloseFile();
        QVERIFY(!db.HasFile());
        // CloseFile zeroes the header as well as dropping the file.
        QCOMPARE(db.DBFHeader().FMagic, std::uint8_t{0});
    }

    void offsetsFromADamagedFileStayHarmless() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.dbf"));
        QVERIFY(WriteFile(path, MakeTable(kFields, {"alpha   " + Int32Bytes(1) + "abc" + MemoRef(0)})));
        TDbfRecordReader db(kFakeRoutines);
        GiveFields(db, kFields);
        QVERIFY(db.OpenFile(path));
        // A start before the file and one near the end of the 64-bit range
        // read as a record past the end: blanks.
        for (std::int64_t start : {std::int64_t{-100}, std::int64_t{INT64_MAX - 10}}) {
            GiveRecordInfo(db, start, 0xFFFFFFFFu);
            QCOMPARE(db.GetField(0xFFFFFFFEu, 2), QStringLiteral("   "));
        }
    }

    void listModelClampsAHugeRecordCount() {
        TDbfRecordReader db(kFakeRoutines);
        GiveFields(db, kFields);
        GiveRecordInfo(db, 0, 0xFFFFFFFFu);
        TDBFRecordModel model(&db);
        // The model's int row count is capped at INT_MAX, although the reader reports 0xFFFFFFFF
        // records.
        QCOMPARE(model.rowCount(), INT_MAX);
        // One record-number column plus the four fields.
        QCOMPARE(model.columnCount(), 5);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Record No."));
        QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("NOTES"));
        // Row INT_MAX - 1 shows 2147483647, so record numbers are shown one-based.
        QCOMPARE(model.data(model.index(INT_MAX - 1, 0)).toString(), QStringLiteral("2147483647"));
        // No source open: fields read empty.
        QCOMPARE(model.data(model.index(0, 1)).toString(), QString());
    }

    void fieldNamesStopAtNul() {
        TDbfRecordReader db(kFakeRoutines);
        std::array<std::uint8_t, 32> d{};
        // The name uses all eleven name bytes with no NUL among them, and must still come out
        // whole.
        std::memcpy(d.data(), "ABCDEFGHIJK", 11);  // all 11 bytes used
        db.AddFieldDesc(d.data());
        std::array<std::uint8_t, 32> e{};
        // The NUL at index 3 ends the name, and the bytes after it are ignored.
        std::memcpy(e.data(), "QTY\0GARBAGE", 11);
        db.AddFieldDesc(e.data());
        QCOMPARE(db.FieldCount(), std::size_t{2});
        QCOMPARE(db.FieldName(0), QStringLiteral("ABCDEFGHIJK"));
        QCOMPARE(db.FieldName(1), QStringLiteral("QTY"));
    }
};

// Runs the tests under QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(DbfRecordReaderTest)
#include "DbfRecordReaderTest.moc"
