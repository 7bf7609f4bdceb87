#include "apps/dbfmend/DbfResultWindow.h"

#include "apps/dbfmend/DbfRecordReader.h"
#include "frontend/framework/Panel.h"

#include <QDate>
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
// Where a field descriptor keeps the field's type letter.
constexpr std::size_t kFieldTypeOffset = 11;

bool IsNumeric(char type) { return type == 'N' || type == 'F'; }

QString PreviewText(char type, const QString& raw) {
    // Dates and logicals read as the Access program's preview shows them;
    // the blanks that pad a field to its width are not shown.
    const QString text = raw.trimmed();
    if (type == 'D') {
        if (text.isEmpty()) return {};
        const QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
        return date.isValid() ? QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year()) : raw;
    }
    if (type == 'L') {
        if (text.size() != 1) return text;
        const QChar c = text[0].toUpper();
        if (c == u'T' || c == u'Y') return QStringLiteral("True");
        if (c == u'F' || c == u'N') return QStringLiteral("False");
        return {};  // '?' or blank: not set
    }
    if (IsNumeric(type)) return text;
    qsizetype end = raw.size();
    while (end > 0 && raw[end - 1] == u' ') --end;
    return raw.left(end);
}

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

TDBFRecordModel::TDBFRecordModel(TDbfRecordReader* dbase, QObject* parent) : QAbstractTableModel(parent), FRecordReader(dbase) {}

int TDBFRecordModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || FRecordReader == nullptr) return 0;
    // The count comes from a damaged file; a view holds at most INT_MAX rows.
    return static_cast<int>(std::min<std::uint32_t>(FRecordReader->RecordInfo().FCount, INT_MAX));
}

int TDBFRecordModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || FRecordReader == nullptr) return 0;
    return static_cast<int>(FRecordReader->FieldCount()) + 1;
}

QVariant TDBFRecordModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || FRecordReader == nullptr) return {};
    if (role == Qt::TextAlignmentRole && index.column() > 0) {
        const char type = static_cast<char>(FRecordReader->FieldDesc(static_cast<std::size_t>(index.column() - 1))[kFieldTypeOffset]);
        return QVariant::fromValue(Qt::AlignVCenter | (IsNumeric(type) ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole) return {};
    if (index.column() == 0) return QString::number(static_cast<unsigned>(index.row()) + 1u);
    const auto field = static_cast<std::size_t>(index.column() - 1);
    const char type = static_cast<char>(FRecordReader->FieldDesc(field)[kFieldTypeOffset]);
    return PreviewText(type, FRecordReader->GetField(static_cast<std::uint32_t>(index.row()), field));
}

QVariant TDBFRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || FRecordReader == nullptr) return {};
    if (section == 0) return QStringLiteral("Record No.");
    if (section - 1 < static_cast<int>(FRecordReader->FieldCount()))
        return FRecordReader->FieldName(static_cast<std::size_t>(section - 1)).trimmed();
    return {};
}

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
