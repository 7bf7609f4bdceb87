// The result window of the DBF program: the success message and one virtual
// list of the recoverable records, read from the source when shown.
#pragma once

#include "frontend/framework/DOZOMgfm.h"

#include <QAbstractTableModel>

class QTableView;
class QScrollBar;
class TDBase;
class TGSFRPanel;

// Rows of the list: "Record No." and one column per field descriptor; every
// cell is read through the reader only when the view asks for it.
class TDBFRecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDBFRecordModel(TDBase* dbase, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TDBase* FDBase;
};

class TMsgForm : public TGSFRMsgForm {
    Q_OBJECT
public:
    // The window borrows the reader; it must outlive the window.
    TMsgForm(QWidget* owner, TDBase* dbase, const QString& srcFileName, const QString& message);

    // The text of one cell: the record number in column 0, then the fields.
    QString ReportListData(int row, int column) const;
    TDBase* DBase() const { return FDBase; }

protected:
    void FormShow() override;

    TGSFRPanel* Panel = nullptr;
    QTableView* ReportList = nullptr;
    QScrollBar* vsbReportList = nullptr;
    QScrollBar* hsbReportList = nullptr;

private:
    void SetColumnWidths();

    TDBase* FDBase;
    QString FSrcFileName;
    TDBFRecordModel* FModel = nullptr;
};
