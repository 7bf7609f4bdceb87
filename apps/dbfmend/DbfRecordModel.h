// The DBF result window's list of recoverable records as a Qt model.
#pragma once

#include <QAbstractTableModel>

class TDbfRecordReader;

// Rows of the list: "Record No." and one column per field descriptor; every
// cell is read through the reader only when the view asks for it.
class TDBFRecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDBFRecordModel(TDbfRecordReader* dbase, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TDbfRecordReader* FRecordReader;
};
