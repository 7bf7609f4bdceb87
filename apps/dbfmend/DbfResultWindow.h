// The result window of the DBF program: the success message and one virtual
// list of the recoverable records, read from the source when shown.
#pragma once

#include "frontend/framework/MessageWindow.h"

class QTableView;
class QScrollBar;
class TDbfRecordReader;
class TDBFRecordModel;
class TPanel;

class TDbfResultWindow : public TMessageWindow {
    Q_OBJECT
public:
    // The window borrows the reader; it must outlive the window.
    TDbfResultWindow(QWidget* owner, TDbfRecordReader* dbase, const QString& srcFileName, const QString& message);

    // The text of one cell: the record number in column 0, then the fields.
    QString ReportListData(int row, int column) const;
    TDbfRecordReader* RecordReader() const { return FRecordReader; }

protected:
    void FormShow() override;

    TPanel* Panel = nullptr;
    QTableView* ReportList = nullptr;
    QScrollBar* vsbReportList = nullptr;
    QScrollBar* hsbReportList = nullptr;

private:
    void SetColumnWidths();

    TDbfRecordReader* FRecordReader;
    QString FSrcFileName;
    TDBFRecordModel* FModel = nullptr;
};
