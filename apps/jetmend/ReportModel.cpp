#include "apps/jetmend/ReportModel.h"

#include "apps/jetmend/ReportTable.h"

#include <algorithm>
#include <climits>

namespace {
const QString kEndOfHeader = QStringLiteral("\r\n");
}

QStringList ReportColumns(const TReportTable& table) {
    QStringList columns;
    for (qsizetype i = 0; i < table.Count(); ++i) {
        QString cell = table.Get(i);
        if (cell == kEndOfHeader) break;
        columns.append(std::move(cell));
    }
    return columns;
}

qsizetype ReportRowCount(const TReportTable& table, qsizetype columns) {
    if (columns <= 0) return 0;
    return std::max<qsizetype>(0, (table.Count() - columns - 1) / columns);
}

TReportTableModel::TReportTableModel(const TReportTable* table, QObject* parent)
    : QAbstractTableModel(parent), FTable(table) {
    if (!FTable) return;
    FColumns = ReportColumns(*FTable);
    // A view counts rows in int; a table beyond that shows its first INT_MAX rows.
    FRows = static_cast<int>(std::min<qsizetype>(ReportRowCount(*FTable, FColumns.size()), INT_MAX));
}

int TReportTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRows; }

int TReportTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QString TReportTableModel::CellText(qsizetype r, int c) const {
    const qsizetype n = FColumns.size();
    const qsizetype index = n * (r + 1) + c + 1;
    if (!FTable || index > FTable->Count() - 1) return {};
    return FTable->Get(index);
}

QVariant TReportTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return CellText(index.row(), index.column());
}

QVariant TReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section >= 0 && section < FColumns.size() ? FColumns[section] : QVariant();
    return section + 1;
}
