// The search window's found files, shown as the rows of its list: one row
// per file, each path once whatever the case of its letters.
#pragma once

#include "frontend/search/FileSearch.h"

#include <QAbstractTableModel>
#include <QHashFunctions>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVector>

#include <cstddef>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

// The found files, shown as the list view's rows.
class TFoundFileModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const captions[] = {"Name", "Directory", "Size(bytes)", "Created", "Last Accessed",
                                               "Last Modified"};
        if (orientation != Qt::Horizontal || section < 0 || section >= 6)
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromLatin1(captions[section]);
        if (role == Qt::TextAlignmentRole && section == 2)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const TFileRecord& r = m_rows[index.row()];
        if (role == Qt::TextAlignmentRole && index.column() == 2)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        const QLocale locale = QLocale::system();
        switch (index.column()) {
        case 0: return r.FileName;
        case 1: return r.Directory;
        case 2: return QString::number(r.FileSize);
        case 3: return locale.toString(r.CreateDate, QLocale::ShortFormat);
        case 4: return locale.toString(r.LastAccess, QLocale::ShortFormat);
        case 5: return locale.toString(r.LastModified, QLocale::ShortFormat);
        }
        return {};
    }

    const TFileRecord& at(int row) const { return m_rows[row]; }

    // Adds the files not listed yet. A path already listed, compared without
    // regard to case, is the same file unless both records know their file
    // identity and it differs: on Linux "a.mdb" and "A.mdb" are two files.
    void Add(const QVector<TFileRecord>& files)
    {
        std::vector<TFileRecord> fresh;
        auto row = [&](size_t i) -> const TFileRecord& { return i < m_rows.size() ? m_rows[i] : fresh[i - m_rows.size()]; };
        for (const TFileRecord& f : files) {
            const QString key = f.Path().toCaseFolded();
            const size_t hash = qHash(key);
            bool listed = false;
            for (auto [it, end] = m_index.equal_range(hash); it != end && !listed; ++it) {
                const TFileRecord& old = row(it->second);
                if (old.Path().toCaseFolded() != key)
                    continue;
                const bool identityKnown = old.Inode != 0 && f.Inode != 0;
                listed = !identityKnown || (old.Device == f.Device && old.Inode == f.Inode) || old.Path() == f.Path();
            }
            if (listed)
                continue;
            m_index.emplace(hash, m_rows.size() + fresh.size());
            fresh.push_back(f);
        }
        if (fresh.empty())
            return;
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + fresh.size() - 1));
        std::move(fresh.begin(), fresh.end(), std::back_inserter(m_rows));
        endInsertRows();
    }

    void Clear()
    {
        beginResetModel();
        m_rows.clear();
        m_index.clear();
        endResetModel();
    }

private:
    // Neither container moves what it holds as it grows, so adding to a long
    // list costs the same as adding to a short one.
    std::deque<TFileRecord> m_rows;
    std::unordered_multimap<size_t, size_t> m_index;  // hash of the case-folded path -> row
};
