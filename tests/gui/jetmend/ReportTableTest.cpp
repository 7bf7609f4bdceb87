// Report tables in both storage modes and the preview model over them.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "apps/jetmend/ReportTable.h"
#include "apps/jetmend/AccessResultWindow.h"
#include "apps/jetmend/ReportModel.h"

namespace {

// Builds a cell of `units` UTF-16 units cycling through a..z, so LongCell(28) ends in "ab".
// Content and length are predictable, so comparisons need no stored copy.
QString LongCell(qsizetype units) {
    QString s;
    s.reserve(units);
    for (qsizetype i = 0; i < units; ++i) s.append(QChar(u'a' + static_cast<char16_t>(i % 26)));
    return s;
}

// A report table: the captions, the end-of-header cell, then the values.
void Fill(TReportTable& t, const QStringList& columns, const QStringList& values) {
    for (const QString& c : columns) t.Add(c);
    // The CRLF cell ends the header; the cells before it are the captions, and the cells after it
    // are the values.
    t.Add(QStringLiteral("\r\n"));
    for (const QString& v : values) t.Add(v);
}

}  // namespace

// Each private slot is one test. A slot ending in _data supplies the rows for the slot of the same
// name.
class ReportTableTest : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void outOfBoundsRaisesListError_data();
    void outOfBoundsRaisesListError();
    void tempFileHoldsCellsBackToBackAndIsDeleted();
    void uncreatableTempFileKeepsCellsInMemory();
    void tenMillionCellsInTempFile();
    void cellIndexBeyondFourGiB();
    void modelShowsCompleteRowsOnly_data();
    void modelShowsCompleteRowsOnly();
    void viewReadsOnlyTheRowsShown();
    void resultWindowHasOnePagePerTable();
    void manyTablesAreListedBesideOnePreview();
};

void ReportTableTest::roundTrip_data() {
    QTest::addColumn<bool>("tempFile");
    // One row per storage mode, so every roundTrip check runs on memory and on the temporary file.
    for (bool temp : {false, true}) QTest::newRow(temp ? "temp file" : "memory") << temp;
}

// Every kind of cell reads back as written, in both modes, also after
// thousands of cells (offsets across blocks and buffer flushes).
void ReportTableTest::roundTrip() {
    QFETCH(bool, tempFile);
    TReportTable t(QStringLiteral("Orders"), tempFile);
    QCOMPARE(t.UseTempFile(), tempFile);
    QCOMPARE(t.TableName(), QStringLiteral("Orders"));

    // Characters outside the BMP are stored as surrogate pairs, so a cell's unit count differs
    // from its character count.
    const QString nonBmp = QString::fromUtf16(u"grin \U0001F600 deseret \U00010437 end");
    // Includes an empty cell, the header marker, and cells of 70000 and 200000 units, which are
    // longer than 65535 units.
    QStringList expected{QString(), QStringLiteral("\r\n"), QStringLiteral("plain"), nonBmp,
                         QString::fromUtf16(u"\u00e9\u4e2d"), LongCell(70000), LongCell(200000)};
    // A fixed seed gives the same cell lengths on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) expected.append(LongCell(static_cast<qsizetype>(rng() % 300)) + QString::number(i));
    // Add returns the index of the new cell, so the i-th Add on an empty table returns i.
    for (qsizetype i = 0; i < expected.size(); ++i) QCOMPARE(t.Add(expected[i]), i);
    QCOMPARE(t.Count(), expected.size());

    // Text after a NUL is not kept.
    const qsizetype nulAt = t.Add(QString::fromUtf16(u"before\0after", 12));
    QCOMPARE(t.Get(nulAt), QStringLiteral("before"));

    for (qsizetype i = 0; i < expected.size(); ++i) QCOMPARE(t.Strings(i), expected[i]);
    // Random order as a scrolling view reads them.
    for (int k = 0; k < 2000; ++k) {
        const qsizetype i = static_cast<qsizetype>(rng() % expected.size());
        QCOMPARE(t.Get(i), expected[i]);
    }
    // Adding after reading keeps both old and new cells right.
    QCOMPARE(t.Add(nonBmp), nulAt + 1);
    QCOMPARE(t.Get(nulAt + 1), nonBmp);
    // Cell 3 was written long before this Add; it must still read back the same.
    QCOMPARE(t.Get(3), nonBmp);
}

void ReportTableTest::outOfBoundsRaisesListError_data() {
    QTest::addColumn<bool>("tempFile");
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<QString>("message");
    for (bool temp : {false, true}) {
        // -1 and 2, the Count after two Adds, are the first bad indices on each side. The message
        // carries the bad index.
        QTest::newRow(temp ? "temp -1" : "mem -1") << temp << qsizetype(-1) << "List index out of bounds (-1)";
        QTest::newRow(temp ? "temp count" : "mem count") << temp << qsizetype(2) << "List index out of bounds (2)";
    }
}

void ReportTableTest::outOfBoundsRaisesListError() {
    QFETCH(bool, tempFile);
    QFETCH(qsizetype, index);
    QFETCH(QString, message);
    TReportTable t(QStringLiteral("T"), tempFile);
    t.Add(QStringLiteral("a"));
    t.Add(QStringLiteral("b"));
    try {
        (void)t.Get(index);
        QFAIL("no error raised");
    } catch (const EListError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void ReportTableTest::tempFileHoldsCellsBackToBackAndIsDeleted() {
    QString name;
    {
        TReportTable t(QStringLiteral("T"), true);
        name = t.TempFileName();
        // The owner's process id in the name lets a later run prove the file stale.
        QVERIFY2(QRegularExpression(QStringLiteral("^AOR%1-[A-Za-z0-9]{6}\\.tmp$").arg(QCoreApplication::applicationPid()))
                     .match(QFileInfo(name).fileName())
                     .hasMatch(),
                 qPrintable(name));
        // The file sits directly in QDir::tempPath(), not in a subfolder.
        QCOMPARE(QFileInfo(name).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        t.Add(QStringLiteral("ab"));
        t.Add(QString());
        t.Add(QString::fromUtf16(u"\U0001F600"));
        QCOMPARE(t.Get(2), QString::fromUtf16(u"\U0001F600"));  // forces the write
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // UTF-16 little-endian, no terminators or separators.
        QCOMPARE(bytes, QByteArray("a\0b\0\x3d\xd8\x00\xde", 8));
    }
    // Destroying the table removes its temporary file.
    QVERIFY(!QFile::exists(name));
}

void ReportTableTest::uncreatableTempFileKeepsCellsInMemory() {
    const QByteArray saved = qgetenv("TMPDIR");
    // With TMPDIR naming a folder that does not exist, the temporary file cannot be created.
    // TMPDIR is restored right after the constructor, which is the only call that needs it.
    qputenv("TMPDIR", "/nonexistent/folder/for/reports");
    TReportTable t(QStringLiteral("T"), true);
    qputenv("TMPDIR", saved);
    // The table then falls back to memory and reports no file name, yet still stores and returns
    // cells.
    QVERIFY(!t.UseTempFile());
    QVERIFY(t.TempFileName().isEmpty());
    QCOMPARE(t.Add(QStringLiteral("x")), 0);
    QCOMPARE(t.Get(0), QStringLiteral("x"));
}

// A report of ten million cells keeps a few bytes per cell in memory and
// reads any of them back exactly.
void ReportTableTest::tenMillionCellsInTempFile() {
    constexpr qsizetype kCells = 10'000'000;
    QString name;
    {
        TReportTable t(QStringLiteral("Big"), true);
        name = t.TempFileName();
        const QString special = QString::fromUtf16(u"\U00010437\u00e9");
        // Every 1000th cell holds the non-BMP text; the others hold their own index as decimal
        // text.
        for (qsizetype i = 0; i < kCells; ++i) t.Add(i % 1000 == 0 ? special : QString::number(i));
        QCOMPARE(t.Count(), kCells);
        // The bound is under 3 bytes of index per cell, 30 million bytes for ten million cells.
        QVERIFY2(t.IndexMemoryBytes() < 3 * static_cast<std::size_t>(kCells),
                 qPrintable(QString::number(t.IndexMemoryBytes())));
        // The first and last cells, middle cells, and 0 and 9'999'000, two of the multiples of
        // 1000 that hold the special text.
        for (qsizetype i : {qsizetype(0), qsizetype(1), qsizetype(4'999'999), qsizetype(7'654'321), kCells - 1,
                            qsizetype(9'999'000)})
            QCOMPARE(t.Get(i), i % 1000 == 0 ? special : QString::number(i));
        // WriteOk stays true only when no write to the file failed.
        QVERIFY(t.WriteOk());
    }
    QVERIFY(!QFile::exists(name));
}

// The index of the temporary file: offsets past 32 bits and cells longer than
// its two-byte entries stay exact.
void ReportTableTest::cellIndexBeyondFourGiB() {
    TCellRefList refs;
    // 3 << 30 = 3221225472, more than a 32-bit offset can hold.
    const std::int64_t huge = std::int64_t(3) << 30;  // 3 GiB in one cell
    // Append takes lengths only; each cell's offset is the sum of the lengths before it. Cell 0
    // starts at 0, so cell 1 starts at 10.
    refs.Append(10);
    refs.Append(huge);
    refs.Append(huge);
    for (int i = 0; i < 200; ++i) refs.Append(2 * i);
    refs.Append(131070);  // 65535 units: the first length kept aside
    refs.Append(0);
    QCOMPARE(refs.Count(), std::size_t(205));
    QCOMPARE(refs.At(1).FOffset, std::int64_t(10));
    QCOMPARE(refs.At(1).FLength, huge);
    // After two 3 GiB cells, cell 3 starts at 10 + 2 * huge = 6442450954.
    QCOMPARE(refs.At(3).FOffset, 10 + 2 * huge);
    std::int64_t offset = 10 + 2 * huge;
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(refs.At(3 + i).FOffset, offset);
        QCOMPARE(refs.At(3 + i).FLength, std::int64_t(2 * i));
        offset += 2 * i;
    }
    QCOMPARE(refs.At(203).FLength, std::int64_t(131070));
    QCOMPARE(refs.At(204).FOffset, offset + 131070);
    // The last cell is empty, so End, the offset just past all cells, equals that cell's own
    // offset.
    QCOMPARE(refs.End(), offset + 131070);
}

void ReportTableTest::modelShowsCompleteRowsOnly_data() {
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<int>("rows");
    const QString m = QStringLiteral("\r\n");
    QStringList ten;
    for (int i = 0; i < 10; ++i) ten << QString::number(i);
    // Ten values over three columns make three complete rows; the tenth value is not shown.
    QTest::newRow("3 columns, 10 values") << (QStringList{"A", "B", "C", m} + ten) << QStringList{"A", "B", "C"} << 3;
    QTest::newRow("header only") << QStringList{"A", "B", m} << QStringList{"A", "B"} << 0;
    // With the marker first there are no columns, and the values after it form no rows.
    QTest::newRow("no columns") << QStringList{m, "x", "y"} << QStringList{} << 0;
    // Without the marker the cells still count as captions, but no row is shown.
    QTest::newRow("no marker") << QStringList{"A", "B"} << QStringList{"A", "B"} << 0;
    QTest::newRow("empty") << QStringList{} << QStringList{} << 0;
}

void ReportTableTest::modelShowsCompleteRowsOnly() {
    QFETCH(QStringList, cells);
    QFETCH(QStringList, columns);
    QFETCH(int, rows);
    TReportTable t(QStringLiteral("T"), false);
    for (const QString& c : cells) t.Add(c);
    TReportTableModel model(&t);
    QCOMPARE(model.Columns(), columns);
    QCOMPARE(model.columnCount(), columns.size());
    QCOMPARE(model.rowCount(), rows);
    for (int c = 0; c < columns.size(); ++c) QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), columns[c]);
    const qsizetype n = columns.size();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < n; ++c) QCOMPARE(model.data(model.index(r, c)).toString(), cells[n * (r + 1) + c + 1]);
}

// A table of 200 000 rows in a view: showing and scrolling reads only the
// cells of the rows on screen.
void ReportTableTest::viewReadsOnlyTheRowsShown() {
    TReportTable t(QStringLiteral("T"), true);
    QStringList values;
    constexpr int kRows = 200'000;
    // Two cells per row: the id and "v" followed by the id.
    for (int i = 0; i < kRows; ++i) values << QString::number(i) << QStringLiteral("v%1").arg(i);
    Fill(t, {"Id", "Value"}, values);
    TReportTableModel model(&t);
    QCOMPARE(model.rowCount(), kRows);
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // CellReads counts the reads served by the table. Showing the view must read only a screenful
    // of rows, well under 2000.
    const qsizetype afterShow = t.CellReads();
    QVERIFY2(afterShow < 2000, qPrintable(QString::number(afterShow)));
    view.scrollTo(model.index(150'000, 1), QAbstractItemView::PositionAtTop);
    // QTRY_VERIFY keeps processing events until the scroll has moved the top row.
    QTRY_VERIFY(view.rowAt(0) >= 149'990);
    QCoreApplication::processEvents();
    QVERIFY2(t.CellReads() - afterShow < 2000, qPrintable(QString::number(t.CellReads())));
    const int top = view.rowAt(0);
    // The top row shows its own value, so after the jump rows still map to the right cells.
    QCOMPARE(model.data(model.index(top, 1)).toString(), QStringLiteral("v%1").arg(top));
}

// Pages in the engine's order: every table but the query catalogue copy
// (duplicates included) under "Tables", then relationships, then queries.
void ReportTableTest::resultWindowHasOnePagePerTable() {
    std::vector<std::unique_ptr<TReportTable>> reports;
    auto add = [&](const QString& name, const QStringList& columns, const QStringList& values) {
        // Tables alternate storage: even positions use a temporary file, odd positions stay in
        // memory.
        reports.push_back(std::make_unique<TReportTable>(name, reports.size() % 2 == 0));
        Fill(*reports.back(), columns, values);
    };
    add(QStringLiteral("ZembrixAccessRepairMSysQueries"), {"Query Name", "SQL"}, {"q1", "SELECT 1;"});
    add(QStringLiteral("Orders"), {"Id", "Item"}, {"1", "tea", "2", "cake"});
    add(QStringLiteral("TempMSysQueries"), {"Attribute"}, {"0"});
    add(QStringLiteral("Orders"), {"Id"}, {"7"});
    add(QStringLiteral("ZembrixAccessRepairMSysRelationships"), {"Relation Name"}, {"r1"});
    // The window is also given a null entry among the tables.
    reports.push_back(nullptr);

    TAccessResultWindow form(nullptr, reports, QStringLiteral("/data/shop.mdb"), QStringLiteral("Database 'shop.mdb' has been recovered successfully!"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Successful!"));
    auto* label = form.findChild<QLabel*>(QStringLiteral("labMsg"));
    QCOMPARE(label->text(), QStringLiteral("Database 'shop.mdb' has been recovered successfully!"
                                           "<BR><BR><B>Below is the preview of the recovered database:</B>"));
    QStringList top, tables;
    for (int i = 0; i < form.PageControl->count(); ++i) top << form.PageControl->tabText(i);
    for (int i = 0; i < form.TablePageControl->count(); ++i) tables << form.TablePageControl->tabText(i);
    // The three top pages in order, each caption padded with trailing spaces.
    QCOMPARE(top, (QStringList{"Tables   ", "Relationships   ", "Queries   "}));
    // Only the two Orders tables appear, both kept although they share a name. The three names
    // containing MSysQueries or MSysRelationships get no page here.
    QCOMPARE(tables, (QStringList{"    Orders    ", "    Orders    "}));
    QVERIFY(!form.PageControl->tabIcon(1).isNull());
    QVERIFY(!form.PageControl->tabIcon(2).isNull());
    auto* first = qobject_cast<QTableView*>(form.TablePageControl->widget(0));
    QVERIFY(first);
    QCOMPARE(first->model()->rowCount(), 2);
    QCOMPARE(first->model()->data(first->model()->index(1, 1)).toString(), QStringLiteral("cake"));
    // The Queries page shows the rows of the ZembrixAccessRepairMSysQueries table, with the SQL
    // text in column 1.
    auto* queries = qobject_cast<QTableView*>(form.PageControl->widget(2));
    QCOMPARE(queries->model()->data(queries->model()->index(0, 1)).toString(), QStringLiteral("SELECT 1;"));

    // Layout: the preview 17 pixels below the message, Close 512 below it.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // QRect::bottom() is the last pixel row inside the label, so one is added to get the row just
    // below it.
    const int labelBottom = label->geometry().bottom() + 1;
    QCOMPARE(form.PageControl->y(), labelBottom + 17);
    auto* close = form.findChild<QPushButton*>(QStringLiteral("btnClose"));
    QCOMPARE(close->y(), labelBottom + 512);
    QCOMPARE(form.height(), label->height() + close->height() + 567);
    QVERIFY(form.PageControl->geometry().bottom() < close->y());
    QCOMPARE(label->width(), 599);
    // Once the page has its size, columns are as wide as their texts need
    // ("Item"/"cake" wider than "Id"/"1") and together fill the page.
    QTRY_VERIFY(first->columnWidth(0) + first->columnWidth(1) >= first->viewport()->width() - 2);
    QVERIFY(first->columnWidth(1) > first->columnWidth(0));
}

// Hundreds of tables make no tab bar: their names are listed beside one
// preview, which shows the table chosen.
void ReportTableTest::manyTablesAreListedBesideOnePreview() {
    std::vector<std::unique_ptr<TReportTable>> reports;
    for (int i = 0; i < 300; ++i) {
        reports.push_back(std::make_unique<TReportTable>(QStringLiteral("T%1").arg(i), false));
        Fill(*reports.back(), {"Id"}, {QString::number(i), QString::number(i * 10)});
    }
    TAccessResultWindow form(nullptr, reports, QStringLiteral("/data/big.mdb"), QStringLiteral("done"));
    // With 300 tables no table tabs are made; the names go to lstTables instead.
    QCOMPARE(form.TablePageControl->count(), 0);
    QVERIFY(form.lstTables);
    QCOMPARE(form.lstTables->count(), 300);
    QCOMPARE(form.lstTables->item(299)->text(), QStringLiteral("T299"));
    auto* view = form.tsTables->findChild<QTableView*>(QStringLiteral("ListView"));
    QVERIFY(view);
    // At first the preview shows table T0, whose second row holds 0 * 10 = 0.
    QCOMPARE(view->model()->data(view->model()->index(1, 0)).toString(), QStringLiteral("0"));
    // Choosing row 299 switches the preview to T299, whose second row holds 2990.
    form.lstTables->setCurrentRow(299);
    QCOMPARE(view->model()->rowCount(), 2);
    QCOMPARE(view->model()->data(view->model()->index(1, 0)).toString(), QStringLiteral("2990"));
}

QTEST_MAIN(ReportTableTest)
#include "ReportTableTest.moc"
