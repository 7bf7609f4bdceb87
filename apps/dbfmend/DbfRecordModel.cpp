/*
 * Presents the reader's records as a table model. Column 0 numbers the records from 1, and each
 * further column is one field. A cell is read from the file through the reader only when the view
 * asks for it, and is then shaped for display by its field type. Numeric fields align right, and
 * with no reader the model is empty.
 */
#include "apps/dbfmend/DbfRecordModel.h"

#include "apps/dbfmend/DbfRecordReader.h"

#include <QDate>

#include <algorithm>
#include <climits>

namespace {

bool IsNumeric(char type) { return type == 'N' || type == 'F'; }

// D fields in yyyyMMdd become month/day/year without zero padding, so month 03 and day 05 start
// "3/5/"; unparsable text comes back untrimmed. L fields: a single T or Y gives True, F or N gives
// False, and any other single character gives nothing. Numeric fields are trimmed on both sides,
// and every other type loses only its trailing blanks.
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

}  // namespace

TDBFRecordModel::TDBFRecordModel(TDbfRecordReader* dbase, QObject* parent) : QAbstractTableModel(parent), FRecordReader(dbase) {}

int TDBFRecordModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || FRecordReader == nullptr) return 0;
    // The count comes from a damaged file; a view holds at most INT_MAX rows.
    return static_cast<int>(std::min<std::uint32_t>(FRecordReader->RecordInfo().FCount, INT_MAX));
}

int TDBFRecordModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || FRecordReader == nullptr) return 0;
    // One extra column holds the record number.
    return static_cast<int>(FRecordReader->FieldCount()) + 1;
}

QVariant TDBFRecordModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || FRecordReader == nullptr) return {};
    if (role == Qt::TextAlignmentRole && index.column() > 0) {
        const char type = static_cast<char>(FRecordReader->FieldDesc(static_cast<std::size_t>(index.column() - 1))[kFieldTypeOffset]);
        return QVariant::fromValue(Qt::AlignVCenter | (IsNumeric(type) ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole) return {};
    // Rows are numbered from 1.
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
