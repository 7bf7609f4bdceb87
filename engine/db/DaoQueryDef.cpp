// CDaoQueryDef: a saved query, stored as its catalogue entry and MSysQueries rows.
#include "engine/db/DaoErrors.h"
#include "engine/db/DaoImpl.h"
#include "engine/db/QueryRows.h"

namespace jm {

CDaoQueryDef::CDaoQueryDef(CDaoDatabase* database) : m_database(database) {}
CDaoQueryDef::~CDaoQueryDef() = default;

void CDaoQueryDef::Create(const std::u16string& name, const std::u16string& sql) {
    if (!m_database || !m_database->IsOpen()) throw CDaoException(db::kErrClosed);
    if (!m_database->impl().writer) throw CDaoException(db::kErrNotUpdatable);
    if (!db::IsValidJetName(name)) throw CDaoException(db::InvalidNameText(name));
    if (m_database->impl().writer->NameInUse(name)) throw CDaoException(db::AlreadyExistsText(name));
    // Refuse what cannot be stored now, as the engine checks the SQL on creation.
    db::ParseQuerySql(sql);
    m_name = name;
    m_sql = sql;
    m_created = true;
}

void CDaoQueryDef::Append() {
    if (!m_created) throw CDaoException(db::kErrClosed);
    if (!m_database || !m_database->IsOpen() || !m_database->impl().writer) throw CDaoException(db::kErrClosed);
    db::CParsedQuery parsed = db::ParseQuerySql(m_sql);
    m_database->impl().writer->AddQuery(m_name, parsed.objectFlags, parsed.rows);
}

void CDaoQueryDef::Close() {
    m_created = false;
    m_name.clear();
    m_sql.clear();
}

}  // namespace jm
