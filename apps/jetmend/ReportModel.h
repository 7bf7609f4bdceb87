// The preview of one report table: columns are the cells before the
// end-of-header marker, rows the complete groups of n cells after it. Only
// the cells a view asks for are read, so large tables stay on disk.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

class TReportTable;

class TReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TReportTableModel(const TReportTable* table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const TReportTable* Table() const { return FTable; }
    const QStringList& Columns() const { return FColumns; }
    // Text of item r, column c: cell n*(r+1)+c+1, empty past the last cell.
    QString CellText(qsizetype r, int c) const;

private:
    const TReportTable* FTable;
    QStringList FColumns;
    int FRows = 0;
};

// The column captions of a report table and the number of complete rows.
QStringList ReportColumns(const TReportTable& table);
qsizetype ReportRowCount(const TReportTable& table, qsizetype columns);
