// CDaoDatabase: a new database written by CJetDatabase, or an existing one
// opened for reading through DatabaseReader.
#include <algorithm>
#include <cctype>
#include <set>

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/db/DaoErrors.h"
#include "engine/db/DaoImpl.h"

namespace jm {

namespace {
// Every open database of the process, for ShutdownDatabaseEngine.
std::set<CDaoDatabase*>& OpenDatabases() {
    static std::set<CDaoDatabase*> open;
    return open;
}
}  // namespace

unsigned CodePageFromLocale(const std::u16string& locale) {
    // ";LANGID=0x0409;CP=1252;COUNTRY=0"
    std::string text = ToUtf8(locale);
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto at = text.find(";CP=");
    if (at == std::string::npos) at = text.rfind("CP=", 0) == 0 ? 0 : std::string::npos;
    if (at == std::string::npos) return 1252;
    at = text.find('=', at) + 1;
    unsigned cp = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) cp = cp * 10 + (text[at++] - '0');
    return cp == 0 ? 1252 : cp;
}

CDaoDatabase::CDaoDatabase() : m_impl(std::make_unique<Impl>()) {}

CDaoDatabase::~CDaoDatabase() {
    // An unclosed new database is discarded: its temporary file goes away.
    OpenDatabases().erase(this);
}

void CDaoDatabase::Create(const std::u16string& path, const std::u16string& locale, int versionOption) {
    if (IsOpen()) throw CDaoException(u"The database is already open.");
    int version = 4;
    unsigned aceCode = 0;
    switch (versionOption) {
        case dbVersionDefault:
        case dbVersion40: break;
        case dbVersion30: version = 3; break;
        case dbVersion120: aceCode = 2; break;
        case dbVersion140: aceCode = 3; break;
        case dbVersion150: aceCode = 4; break;
        case dbVersion160: aceCode = 5; break;
        case dbVersion170: aceCode = 6; break;
        default: throw CDaoException(u"Invalid argument: unknown database version option.");
    }
    std::filesystem::path target(ToUtf8(path));
    // An existing file is replaced only when the new database is complete
    // (Close renames over it); until then it stays as it was.
    std::error_code ec;
    if (std::filesystem::exists(target, ec) && !std::filesystem::is_regular_file(target, ec))
        throw COutputFileError(u"Cannot create the database '" + path + u"': the name is taken by a folder.");
    m_impl->writer = std::make_unique<db::CJetDatabase>(target, version, CodePageFromLocale(locale), aceCode);
    m_impl->path = path;
    m_impl->version = version;
    m_impl->aceCode = aceCode;
    OpenDatabases().insert(this);
}

void CDaoDatabase::Open(const std::u16string& path, bool, bool, const std::u16string&) {
    if (IsOpen()) throw CDaoException(u"The database is already open.");
    m_impl->reader = std::make_unique<DatabaseReader>(path);
    m_impl->path = path;
    m_impl->version = m_impl->reader->JetVersion();
    m_impl->aceCode = m_impl->reader->AceVersionCode();
    OpenDatabases().insert(this);
}

void CDaoDatabase::Close() {
    OpenDatabases().erase(this);
    if (m_impl->writer) {
        auto writer = std::move(m_impl->writer);
        writer->Close();  // a failure leaves no file at the target; the temporary one is removed
    }
    m_impl->sql.reset();
    m_impl->reader.reset();
}

bool CDaoDatabase::IsOpen() const { return m_impl->writer || m_impl->reader; }

int CDaoDatabase::GetJetVersion() const { return m_impl->version; }

unsigned CDaoDatabase::GetAceVersionCode() const { return m_impl->aceCode; }

int AceVersionOption(unsigned versionCode) {
    switch (versionCode) {
        case 0:
        case 1:
        case 2: return dbVersion120;
        case 3: return dbVersion140;
        case 4: return dbVersion150;
        case 5: return dbVersion160;
        default: return dbVersion170;
    }
}

std::vector<std::u16string> CDaoDatabase::GetTableNames() const {
    if (m_impl->writer) return m_impl->writer->UserTableNames();
    if (m_impl->reader) return m_impl->reader->TableNames(false);
    throw CDaoException(db::kErrClosed);
}

std::u16string CDaoDatabase::GetComplexValueTableName(const std::u16string& table,
                                                     const std::u16string& field) const {
    if (!m_impl->writer) throw CDaoException(m_impl->reader ? db::kErrNotUpdatable : db::kErrClosed);
    const db::CJetTable* flat = m_impl->writer->FindComplexValueTable(table, field);
    return flat ? flat->Name() : std::u16string();
}

void CDaoDatabase::CreateRelation(const std::u16string& name, const std::u16string& table,
                                  const std::u16string& foreignTable, long attributes,
                                  const std::vector<CDaoRelationFieldInfo>& fields) {
    if (!m_impl->writer) throw CDaoException(m_impl->reader ? db::kErrNotUpdatable : db::kErrClosed);
    std::vector<db::CJetRelationColumn> columns;
    for (const auto& f : fields) columns.push_back({f.m_strName, f.m_strForeignName});
    m_impl->writer->AddRelation(name, table, foreignTable, static_cast<std::int32_t>(attributes), columns);
}

void ShutdownDatabaseEngine() {
    // Closing keeps what was stored, as closing the engine's workspace does;
    // a database that cannot be finished is discarded.
    auto open = OpenDatabases();
    for (CDaoDatabase* database : open) {
        try {
            database->Close();
        } catch (const CException&) {
        }
    }
    OpenDatabases().clear();
}

}  // namespace jm
