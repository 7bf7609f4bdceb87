// Temporary definitions of the database layer's operations so the engine
// links while the layer is being written; each refuses with a database error.
// Replaced file by file by the real implementation.
#include "engine/db/Dao.h"

namespace jm {

namespace {
[[noreturn]] void Unavailable() { throw CDaoException(u"The database engine layer is not available."); }
}  // namespace

struct CDaoDatabase::Impl {};
struct CDaoTableDef::Impl {};
struct CDaoRecordset::Impl {};

CDaoDatabase::CDaoDatabase() = default;
CDaoDatabase::~CDaoDatabase() = default;
void CDaoDatabase::Create(const std::u16string&, const std::u16string&, int) { Unavailable(); }
void CDaoDatabase::Open(const std::u16string&, bool, bool, const std::u16string&) { Unavailable(); }
void CDaoDatabase::Close() {}
bool CDaoDatabase::IsOpen() const { return false; }
int CDaoDatabase::GetJetVersion() const { return 4; }
std::vector<std::u16string> CDaoDatabase::GetTableNames() const { Unavailable(); }
void CDaoDatabase::CreateRelation(const std::u16string&, const std::u16string&, const std::u16string&, long,
                                  const std::vector<CDaoRelationFieldInfo>&) { Unavailable(); }

CDaoTableDef::CDaoTableDef(CDaoDatabase* database) : m_database(database) {}
CDaoTableDef::~CDaoTableDef() = default;
void CDaoTableDef::Create(const std::u16string&, long, const std::u16string&, const std::u16string&) { Unavailable(); }
void CDaoTableDef::CreateField(const CDaoFieldInfo&) { Unavailable(); }
void CDaoTableDef::DeleteField(const std::u16string&) { Unavailable(); }
void CDaoTableDef::CreateIndex(const CDaoIndexInfo&) { Unavailable(); }
void CDaoTableDef::Append() { Unavailable(); }
void CDaoTableDef::Close() {}
bool CDaoTableDef::IsOpen() const { return false; }
const std::u16string& CDaoTableDef::GetName() const { static const std::u16string none; return none; }
int CDaoTableDef::GetFieldCount() const { return 0; }

CDaoRecordset::CDaoRecordset(CDaoDatabase* database) : m_database(database) {}
CDaoRecordset::~CDaoRecordset() = default;
void CDaoRecordset::Open(CDaoTableDef*) { Unavailable(); }
void CDaoRecordset::OpenTable(const std::u16string&) { Unavailable(); }
void CDaoRecordset::OpenSql(const std::u16string&) { Unavailable(); }
void CDaoRecordset::Close() {}
bool CDaoRecordset::IsOpen() const { return false; }
bool CDaoRecordset::CanUpdate() const { return false; }
void CDaoRecordset::AddNew() { Unavailable(); }
void CDaoRecordset::SetFieldValue(int, const Variant&) { Unavailable(); }
void CDaoRecordset::SetFieldValue(const std::u16string&, const Variant&) { Unavailable(); }
void CDaoRecordset::Update() { Unavailable(); }
int CDaoRecordset::GetFieldCount() const { return 0; }
std::u16string CDaoRecordset::GetFieldName(int) const { Unavailable(); }
Variant CDaoRecordset::GetFieldValue(int) const { Unavailable(); }
Variant CDaoRecordset::GetFieldValue(const std::u16string&) const { Unavailable(); }
void CDaoRecordset::MoveFirst() { Unavailable(); }
void CDaoRecordset::MoveNext() { Unavailable(); }
bool CDaoRecordset::IsEOF() const { return true; }
bool CDaoRecordset::IsBOF() const { return true; }
void CDaoRecordset::SetAbsolutePosition(long) { Unavailable(); }
long CDaoRecordset::GetRecordCount() const { return 0; }

CDaoQueryDef::CDaoQueryDef(CDaoDatabase* database) : m_database(database) {}
CDaoQueryDef::~CDaoQueryDef() = default;
void CDaoQueryDef::Create(const std::u16string&, const std::u16string&) { Unavailable(); }
void CDaoQueryDef::Append() { Unavailable(); }
void CDaoQueryDef::Close() {}

void ShutdownDatabaseEngine() {}

}  // namespace jm
