// CDaoRecordset: on a new database, a table-type recordset that adds rows
// (add new / set value / update); on an opened database, the rows of a
// table or of an SQL statement, read in turn.
#include "engine/db/DaoErrors.h"
#include "engine/db/DaoImpl.h"
#include "engine/db/SqlQuery.h"

namespace jm {

struct CDaoRecordset::Impl {
    bool open = false;
    // Adding rows to a table of a new database.
    db::CJetDatabase* writer = nullptr;
    db::CJetTable* table = nullptr;
    bool adding = false;
    // The new record's values. They stay from one record to the next, so a
    // value of the same kind reuses the storage of the one before; given
    // tells which of them belong to the record being added.
    std::vector<Variant> pending;
    std::vector<bool> given;
    // Reading rows.
    std::vector<std::u16string> columns;
    std::vector<std::vector<Variant>> rows;
    long position = 0;  // -1 before the first row (BOF)

    int FieldIndex(const std::u16string& name) const {
        if (table) return table->FindColumn(name);
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (db::EqualNoCase(columns[i], name)) return static_cast<int>(i);
        return -1;
    }
};

CDaoRecordset::CDaoRecordset(CDaoDatabase* database) : m_database(database), m_impl(std::make_unique<Impl>()) {}
CDaoRecordset::~CDaoRecordset() = default;

void CDaoRecordset::Open(CDaoTableDef* tableDef) {
    if (!tableDef || !tableDef->IsOpen()) throw CDaoException(db::kErrClosed);
    OpenTable(tableDef->GetName());
}

void CDaoRecordset::OpenTable(const std::u16string& tableName) {
    if (!m_database || !m_database->IsOpen()) throw CDaoException(db::kErrClosed);
    auto& dbImpl = m_database->impl();
    *m_impl = Impl{};
    if (dbImpl.writer) {
        db::CJetTable* table = dbImpl.writer->FindTable(tableName);
        if (!table) throw CDaoException(db::NotFoundText(tableName));
        m_impl->writer = dbImpl.writer.get();
        m_impl->table = table;
        for (const auto& c : table->Columns()) m_impl->columns.push_back(c.name);
    } else {
        RowSet set = dbImpl.reader->ReadTable(tableName);
        m_impl->columns = std::move(set.columns);
        m_impl->rows = std::move(set.rows);
    }
    m_impl->open = true;
}

void CDaoRecordset::OpenSql(const std::u16string& sql) {
    if (!m_database || !m_database->IsOpen()) throw CDaoException(db::kErrClosed);
    auto& dbImpl = m_database->impl();
    if (!dbImpl.reader) throw CDaoException(u"SQL recordsets need a database opened for reading.");
    *m_impl = Impl{};
    if (!dbImpl.sql) dbImpl.sql = std::make_unique<SqlSession>(*dbImpl.reader);
    RowSet set = dbImpl.sql->Run(sql);
    m_impl->columns = std::move(set.columns);
    m_impl->rows = std::move(set.rows);
    m_impl->open = true;
}

void CDaoRecordset::Close() { *m_impl = Impl{}; }

bool CDaoRecordset::IsOpen() const { return m_impl->open; }

bool CDaoRecordset::CanUpdate() const { return m_impl->open && m_impl->table != nullptr; }

void CDaoRecordset::AddNew() {
    if (!CanUpdate()) throw CDaoException(db::kErrNotUpdatable);
    m_impl->pending.resize(m_impl->table->Columns().size());
    m_impl->given.assign(m_impl->pending.size(), false);
    m_impl->adding = true;
}

void CDaoRecordset::SetFieldValue(int position, const Variant& value) {
    if (!m_impl->adding) throw CDaoException(db::kErrUpdateWithoutAddNew);
    if (position < 0 || static_cast<std::size_t>(position) >= m_impl->pending.size())
        throw CDaoException(db::kErrNoSuchField);
    // A value the field refuses is refused here, so the rest of the row stays.
    m_impl->table->CheckValue(static_cast<std::size_t>(position), value);
    m_impl->pending[static_cast<std::size_t>(position)] = value;
    m_impl->given[static_cast<std::size_t>(position)] = true;
}

void CDaoRecordset::SetFieldValue(const std::u16string& name, const Variant& value) {
    int i = m_impl->FieldIndex(name);
    if (i < 0) throw CDaoException(db::NotFoundText(name));
    SetFieldValue(i, value);
}

void CDaoRecordset::Update() {
    if (!m_impl->adding) throw CDaoException(db::kErrUpdateWithoutAddNew);
    for (std::size_t i = 0; i < m_impl->pending.size(); ++i)
        if (!m_impl->given[i]) m_impl->pending[i] = Variant();
    m_impl->writer->AddRow(*m_impl->table, m_impl->pending);
    m_impl->adding = false;
}

int CDaoRecordset::GetFieldCount() const { return static_cast<int>(m_impl->columns.size()); }

std::u16string CDaoRecordset::GetFieldName(int position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= m_impl->columns.size())
        throw CDaoException(db::kErrNoSuchField);
    return m_impl->columns[static_cast<std::size_t>(position)];
}

Variant CDaoRecordset::GetFieldValue(int position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= m_impl->columns.size())
        throw CDaoException(db::kErrNoSuchField);
    if (m_impl->adding)
        return m_impl->given[static_cast<std::size_t>(position)] ? m_impl->pending[static_cast<std::size_t>(position)]
                                                                  : Variant();
    if (m_impl->position < 0 || static_cast<std::size_t>(m_impl->position) >= m_impl->rows.size())
        throw CDaoException(db::kErrNoCurrentRecord);
    const auto& row = m_impl->rows[static_cast<std::size_t>(m_impl->position)];
    return static_cast<std::size_t>(position) < row.size() ? row[static_cast<std::size_t>(position)] : Variant();
}

Variant CDaoRecordset::GetFieldValue(const std::u16string& name) const {
    int i = m_impl->FieldIndex(name);
    if (i < 0) throw CDaoException(db::NotFoundText(name));
    return GetFieldValue(i);
}

void CDaoRecordset::MoveFirst() {
    if (!m_impl->open) throw CDaoException(db::kErrClosed);
    if (m_impl->rows.empty()) throw CDaoException(db::kErrNoCurrentRecord);
    m_impl->position = 0;
}

void CDaoRecordset::MoveNext() {
    if (!m_impl->open) throw CDaoException(db::kErrClosed);
    if (IsEOF()) throw CDaoException(db::kErrNoCurrentRecord);
    ++m_impl->position;
}

bool CDaoRecordset::IsEOF() const {
    return m_impl->rows.empty() || m_impl->position >= static_cast<long>(m_impl->rows.size());
}

bool CDaoRecordset::IsBOF() const { return m_impl->rows.empty() || m_impl->position < 0; }

void CDaoRecordset::SetAbsolutePosition(long position) {
    if (position < 0 || static_cast<std::size_t>(position) >= m_impl->rows.size())
        throw CDaoException(db::kErrNoCurrentRecord);
    m_impl->position = position;
}

long CDaoRecordset::GetRecordCount() const {
    if (m_impl->table) return static_cast<long>(m_impl->table->RowCount());
    return static_cast<long>(m_impl->rows.size());
}

}  // namespace jm
