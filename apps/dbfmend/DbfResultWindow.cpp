#include "apps/dbfmend/DbfResultWindow.h"

#include "apps/dbfmend/DbfRecordModel.h"
#include "apps/dbfmend/DbfRecordReader.h"
#include "frontend/framework/Panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {
const QString kRecordsHeading = QStringLiteral("<BR><BR><B>Below are the recoverable records in the database:</B>");
constexpr int kLabelWidth = 405;
constexpr int kFirstColumnWidth = 80;
constexpr int kMaxColumnWidth = 320;
// Characters a field's value can show: its width in the record, or the
// length of the text a date or logical becomes; 0 for memo references,
// whose text is elsewhere.
int ShownCharacters(char type, std::size_t width) {
    switch (type) {
    case 'D': return 10;  // 12/31/2000
    case 'L': return 5;   // False
    case 'M':
    case 'G':
    case 'B':
    case 'P': return 0;
    default: return static_cast<int>(std::min<std::size_t>(width, 1000));
    }
}

}  // namespace

TDbfResultWindow::TDbfResultWindow(QWidget* owner, TDbfRecordReader* dbase, const QString& srcFileName, const QString& message)
    : TMessageWindow(owner, message + kRecordsHeading), FRecordReader(dbase), FSrcFileName(srcFileName) {
    setObjectName(QStringLiteral("MsgForm"));
    setWindowTitle(QStringLiteral("Successful!"));
    labMsg->setFixedWidth(kLabelWidth);
    btnReport->setText(QStringLiteral("&Show Recovered Records"));
    btnReport->hide();

    Panel = new TPanel(this, QStringLiteral("Panel"));
    auto* layout = new QVBoxLayout(Panel);
    layout->setContentsMargins(0, 0, 0, 0);
    ReportList = new QTableView(Panel);
    ReportList->setObjectName(QStringLiteral("ReportList"));
    ReportList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ReportList->setSelectionMode(QAbstractItemView::SingleSelection);
    ReportList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ReportList->verticalHeader()->hide();
    ReportList->setWordWrap(false);
    // Every row has the same height, so the view never measures rows it
    // does not show.
    ReportList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height of the Access program's preview.
    ReportList->verticalHeader()->setDefaultSectionSize(ReportList->fontMetrics().height() + 6);
    vsbReportList = ReportList->verticalScrollBar();
    vsbReportList->setObjectName(QStringLiteral("vsbReportList"));
    hsbReportList = ReportList->horizontalScrollBar();
    hsbReportList->setObjectName(QStringLiteral("hsbReportList"));
    ReportList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(ReportList);

    FModel = new TDBFRecordModel(FRecordReader, this);
    ReportList->setModel(FModel);
    Panel->setGeometry(24, 0, width() - 48, 478);
    SetColumnWidths();
}

QString TDbfResultWindow::ReportListData(int row, int column) const {
    return FModel->data(FModel->index(row, column)).toString();
}

void TDbfResultWindow::SetColumnWidths() {
    const int columns = FModel->columnCount();
    if (columns < 1) return;
    // Each column as wide as its caption and the first rows need, within
    // bounds: reading every record for it would defeat the virtual view.
    ReportList->horizontalHeader()->setResizeContentsPrecision(200);
    ReportList->resizeColumnsToContents();
    ReportList->setColumnWidth(0, std::max(kFirstColumnWidth, ReportList->columnWidth(0)));
    // The rows read are only the first ones: a field is also given room for
    // as many characters as its width allows, so later values fit as well.
    const int digit = ReportList->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int margins = 2 * (ReportList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ReportList) + 1) + 4;
    for (int c = 1; c < columns; ++c) {
        const auto field = static_cast<std::size_t>(c - 1);
        const char type = static_cast<char>(FRecordReader->FieldDesc(field)[kFieldTypeOffset]);
        const int characters = ShownCharacters(type, FRecordReader->FieldWidth(field));
        const int byWidth = characters > 0 ? characters * digit + margins : 0;
        ReportList->setColumnWidth(c, std::min(kMaxColumnWidth, std::max(ReportList->columnWidth(c), byWidth)));
    }
}

void TDbfResultWindow::FormShow() {
    TMessageWindow::FormShow();
    const int labelBottom = labMsg->geometry().bottom() + 1;
    Panel->move(Panel->x(), labelBottom + 12);
    btnClose->move(btnClose->x(), labelBottom + 502);
    setFixedSize(width(), labMsg->height() + btnClose->height() + 559);
    SetColumnWidths();
}
