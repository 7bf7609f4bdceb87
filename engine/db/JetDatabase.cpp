/*
 * Builds a new database file page by page, starting with its four system tables and their
 * catalogue and permission rows. It then registers tables, hidden complex-value tables,
 * relationships and queries, as a catalogue row and ACE rows each. All tables share one
 * CPageStore. m_namesInUse, m_relationNames and m_flatTables hold the names already taken. Close
 * must run last: it finishes every table's indexes and usage maps and writes pages 1 and 0 once
 * the page count is final. Each public method that adds something throws a CDaoException when the
 * name is taken, a lookup fails or the database is already closed.
 */
#include "engine/db/JetDatabase.h"

#include <array>
#include <cmath>
#include <cstring>
#include <ctime>

#include "engine/core/Exceptions.h"
#include "engine/db/DaoErrors.h"

namespace jm::db {

namespace {

// Header constants of an engine-made database.
constexpr std::uint8_t kHeaderMagic[] = {0x00, 0x01, 0x00, 0x00};
constexpr char kHeaderName[] = "Standard Jet DB";
constexpr char kAceHeaderName[] = "Standard ACE DB";
constexpr std::uint8_t kHeaderFixed[24] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                           0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
constexpr std::uint8_t kHeaderKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
// Jet 4 keeps the SIDs masked with two bytes that follow from the creation
// date in the header; this date's mask is known from engine-made files.
constexpr std::uint8_t kJet4CreationDate[8] = {0x81, 0xAF, 0xD4, 0x6B, 0x4F, 0xEC, 0xE4, 0x40};
constexpr std::uint8_t kJet4SidMask[2] = {0x04, 0xE9};

// Object ids of the catalogue's containers, used as the Id and ParentId of catalogue rows; a
// table's own id is its TDEF page number.
constexpr std::int32_t kTablesContainer = 0x0F000001;
constexpr std::int32_t kDatabasesContainer = 0x0F000002;
constexpr std::int32_t kRelationshipsContainer = 0x0F000003;
constexpr std::int32_t kRootContainer = 0x0F000000;
constexpr std::int32_t kMSysDb = 0x10000000;
// Only the top bit is set, so as an int32 this value is negative.
constexpr std::int32_t kSystemFlags = static_cast<std::int32_t>(0x80000000u);

// Standard RC4: the key schedule permutes s with the key repeated over its length, then each
// output byte XORs one keystream byte into data. Applying it twice with the same key restores the
// input.
void Rc4Xor(const std::uint8_t* key, std::size_t keyLen, std::uint8_t* data, std::size_t n) {
    std::array<std::uint8_t, 256> s;
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLen]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    int i = 0, j = 0;
    for (std::size_t k = 0; k < n; ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[k] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

// Short wrappers so row literals stay on one line.
Variant Text(const std::u16string& s) { return Variant::FromText(s); }
Variant I32(std::int32_t v) { return Variant::FromInt32(v); }

}  // namespace

// Works from the broken-down local time, so the result follows the local clock and time zone, not
// UTC.
double NowAsOleDate() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // Days from 1899-12-30 to the local calendar date, plus the time of day.
    long long y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
    // Days since 1970-01-01 of a civil date (proleptic Gregorian).
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    // After the decrement above, March counts as month 0 and January and February as months 10 and
    // 11 of the previous year, so a leap day falls at the end of the shifted year. For m=3 the
    // term is (0+2)/5=0, giving doy=d-1; for m=1 it is (1530+2)/5=306.
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = era * 146097 + doe - 719468;
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    // 25569 shifts the Unix-epoch day count onto the OLE day count. The time of day becomes the
    // fraction: noon adds 43200/86400 = 0.5.
    return static_cast<double>(days + 25569) + seconds / 86400.0;
}

// m_aceCode is forced to 0 unless version is 4, so a Jet 3 file never writes the ACE header name
// or code.
CJetDatabase::CJetDatabase(const std::filesystem::path& path, int version, unsigned codePage, unsigned aceCode)
    : m_format(JetFormat::For(version)), m_codePage(codePage), m_aceCode(version == 4 ? aceCode : 0),
      m_store(path, JetFormat::For(version).pageSize),
      m_now(NowAsOleDate()) {
    // Rows stop short of the format's size limit (Jet 3 1 GB, Jet 4 2 GB) so
    // that closing still finds room for the indexes and usage maps.
    m_store.SetPageLimit(MaxPages() - MaxPages() / 20);
    // Pages 0 and 1 are written at Close; 2 to 5 are the system TDEFs.
    m_store.Allocate();
    m_store.Allocate();
    // All four system TDEF pages are allocated before any row is added, so the rows' data pages
    // come after them.
    CreateSystemTables();
}

CJetDatabase::~CJetDatabase() = default;

// The two bytes identify a built-in account. Jet 4 stores them XORed with kJet4SidMask, and Jet 3
// stores them as given.
std::vector<std::uint8_t> CJetDatabase::Sid(std::uint8_t a, std::uint8_t b) const {
    if (m_format.version == 4) return {static_cast<std::uint8_t>(a ^ kJet4SidMask[0]), static_cast<std::uint8_t>(b ^ kJet4SidMask[1])};
    return {a, b};
}

void CJetDatabase::CreateSystemTables() {
    const bool j4 = m_format.version == 4;
    const std::uint16_t textLen = static_cast<std::uint16_t>(m_format.textMaxBytes);
    // Registers each system table under its folded name, so a user table or query with any case
    // variant of its name is rejected later.
    auto make = [&](const char16_t* name) {
        auto t = std::make_unique<CJetTable>(m_format, name, true, m_codePage);
        t->SetSortBlocksByName(true);
        t->SetTdefPage(m_store.Allocate());
        CJetTable* raw = t.get();
        m_namesInUse.emplace(FoldedName(raw->Name()), raw);
        m_tables.push_back(std::move(t));
        return raw;
    };
    m_objects = make(u"MSysObjects");
    m_aces = make(u"MSysACEs");
    m_queries = make(u"MSysQueries");
    m_relationships = make(u"MSysRelationships");

    CJetTable& o = *m_objects;
    o.AddColumn(u"Id", 4, 4);
    o.AddColumn(u"ParentId", 4, 4);
    o.AddColumn(u"Name", 10, textLen);
    o.AddColumn(u"Type", 3, 2);
    o.AddColumn(u"DateCreate", 8, 8);
    o.AddColumn(u"DateUpdate", 8, 8);
    o.AddColumn(u"Owner", 9, textLen).flags = 0x32;
    o.AddColumn(u"Flags", 4, 4);
    o.AddColumn(u"Database", 12, 0);
    o.AddColumn(u"Connect", 12, 0);
    o.AddColumn(u"ForeignName", 10, textLen);
    o.AddColumn(u"RmtInfoShort", 9, textLen);
    o.AddColumn(u"RmtInfoLong", 11, 0);
    o.AddColumn(u"Lv", 11, 0);
    o.AddColumn(u"LvProp", 11, 0);
    o.AddColumn(u"LvModule", 11, 0);
    o.AddColumn(u"LvExtra", 11, 0);
    // Seal precedes the index definitions here, and the catalogue rows below are added only after
    // all four tables are sealed.
    o.Seal();
    // Index over (ParentId, Name) first and Id second; AddPhysicalIndex returns the number that
    // AddLogicalIndex then refers to.
    std::uint32_t parentName = o.AddPhysicalIndex({{1, false}, {2, false}}, 0x01);
    std::uint32_t id = o.AddPhysicalIndex({{0, false}}, 0x01);
    o.AddLogicalIndex(u"ParentIdName", parentName, 0);
    o.AddLogicalIndex(u"Id", id, 1);

    CJetTable& a = *m_aces;
    a.AddColumn(u"ObjectId", 4, 4);
    a.AddColumn(u"SID", 9, textLen).flags = 0x32;
    a.AddColumn(u"ACM", 4, 4);
    a.AddColumn(u"FInheritable", 1, 1);
    a.Seal();
    a.AddLogicalIndex(u"ObjectId", a.AddPhysicalIndex({{0, false}}, 0x08), 0);

    CJetTable& q = *m_queries;
    q.AddColumn(u"ObjectId", 4, 4);
    q.AddColumn(u"Attribute", 2, 1);
    q.AddColumn(u"Order", 9, textLen);
    q.AddColumn(u"Name1", 10, textLen);
    q.AddColumn(u"Name2", 10, textLen);
    q.AddColumn(u"Expression", 12, 0);
    q.AddColumn(u"Flag", 3, 2);
    // LvExtra exists only in Jet 4, so AddQuery checks the row width before filling column 7.
    if (j4) q.AddColumn(u"LvExtra", 4, 4);
    q.Seal();
    q.AddLogicalIndex(u"ObjectIdAttribute", q.AddPhysicalIndex({{0, false}, {1, false}, {2, false}}, 0x01), 1);

    CJetTable& r = *m_relationships;
    r.AddColumn(u"szRelationship", 10, textLen);
    r.AddColumn(u"grbit", 4, 4);
    r.AddColumn(u"ccolumn", 4, 4);
    r.AddColumn(u"icolumn", 4, 4);
    r.AddColumn(u"szObject", 10, textLen);
    r.AddColumn(u"szColumn", 10, textLen);
    r.AddColumn(u"szReferencedObject", 10, textLen);
    r.AddColumn(u"szReferencedColumn", 10, textLen);
    r.Seal();
    r.AddLogicalIndex(u"szRelationship", r.AddPhysicalIndex({{0, false}}, 0x02), 0);
    r.AddLogicalIndex(u"szObject", r.AddPhysicalIndex({{4, false}}, 0x02), 0);
    r.AddLogicalIndex(u"szReferencedObject", r.AddPhysicalIndex({{6, false}}, 0x02), 0);

    // The catalogue rows and permissions of an engine-made empty database.
    const auto jet = Sid(0x02, 0x03), admin = Sid(0x03, 0x01), users = Sid(0x02, 0x01), creator = Sid(0x02, 0x04);
    // Three top containers hang from the root container, with MSysDb under Databases; then each
    // system table gets a row under Tables with its TDEF page as id.
    AddCatalogueRow(kTablesContainer, kRootContainer, u"Tables", 3, kSystemFlags, jet);
    AddCatalogueRow(kDatabasesContainer, kRootContainer, u"Databases", 3, kSystemFlags, jet);
    AddCatalogueRow(kRelationshipsContainer, kRootContainer, u"Relationships", 3, kSystemFlags, jet);
    AddCatalogueRow(kMSysDb, kDatabasesContainer, u"MSysDb", 2, kSystemFlags, admin);
    for (CJetTable* t : {m_objects, m_aces, m_queries, m_relationships})
        AddCatalogueRow(static_cast<std::int32_t>(t->TdefPage()), kTablesContainer, t->Name(), 1, kSystemFlags, jet);
    // The permission rows below refer to the system tables by the same TDEF page ids as their
    // catalogue rows.
    const std::int32_t pObjects = static_cast<std::int32_t>(m_objects->TdefPage());
    const std::int32_t pAces = static_cast<std::int32_t>(m_aces->TdefPage());
    const std::int32_t pQueries = static_cast<std::int32_t>(m_queries->TdefPage());
    const std::int32_t pRelations = static_cast<std::int32_t>(m_relationships->TdefPage());
    AddAce(pObjects, admin, 0x60000, false);
    AddAce(pAces, admin, 0x60000, false);
    AddAce(pQueries, admin, 0x60000, false);
    AddAce(pRelations, admin, 0xE0000, false);
    AddAce(kTablesContainer, creator, 0xF00FE, true);
    AddAce(kTablesContainer, admin, 0x60001, false);
    AddAce(kRelationshipsContainer, creator, 0xF00FE, true);
    AddAce(kRelationshipsContainer, admin, 0x60001, false);
    AddAce(kDatabasesContainer, admin, 0x60000, false);
    AddAce(kMSysDb, admin, 0x6000E, false);
    AddAce(kMSysDb, users, 0xE, false);
    AddAce(pQueries, users, 0x14, false);
    AddAce(pRelations, users, 0x14, false);
    AddAce(pObjects, users, 0x14, false);
    AddAce(kTablesContainer, users, 0xFFEFF, true);
    AddAce(kRelationshipsContainer, users, 0xFFFFF, true);
}

// Fills MSysObjects by column position: Id, ParentId, Name, Type, both dates, Owner (6), Flags
// (7), and LvProp (14) when properties are given. Every other column keeps a default-constructed
// Variant.
void CJetDatabase::AddCatalogueRow(std::int32_t id, std::int32_t parentId, const std::u16string& name,
                                   std::int16_t type, std::int32_t flags, const std::vector<std::uint8_t>& owner,
                                   const Bytes& properties) {
    std::vector<Variant> row(m_objects->Columns().size());
    row[0] = I32(id);
    row[1] = I32(parentId);
    row[2] = Text(name);
    row[3] = Variant::FromInt16(type);
    // Every catalogue row gets the same timestamp, taken once in the constructor, for both
    // creation and update.
    row[4] = Variant::FromDate(m_now);
    row[5] = Variant::FromDate(m_now);
    row[6] = Variant::FromBytes(owner);
    row[7] = I32(flags);
    if (!properties.empty()) row[14] = Variant::FromBytes(properties);
    m_objects->AddRow(row, m_store);
}

// One MSysACEs row in column order ObjectId, SID, ACM, FInheritable.
void CJetDatabase::AddAce(std::int32_t objectId, const std::vector<std::uint8_t>& sid, std::int32_t acm,
                          bool inheritable) {
    m_aces->AddRow({I32(objectId), Variant::FromBytes(sid), I32(acm), Variant::FromBool(inheritable)}, m_store);
}

// Unlike AddTable, it has no closed check, writes no property blob and switches the table to the
// user definition type. It can therefore also be called internally while building complex-column
// support.
CJetTable& CJetDatabase::AddHiddenTable(std::unique_ptr<CJetTable> table, std::int32_t flags) {
    // The check runs before a page is allocated, so a duplicate name leaves no orphaned TDEF page.
    if (NameInUse(table->Name())) throw CDaoException(AlreadyExistsText(table->Name()));
    table->SetTdefPage(m_store.Allocate());
    table->UseUserDefinitionType();
    table->Seal();
    const auto admin = Sid(0x03, 0x01), users = Sid(0x02, 0x01);
    AddCatalogueRow(static_cast<std::int32_t>(table->TdefPage()), kTablesContainer, table->Name(), 1, flags, admin);
    AddAce(static_cast<std::int32_t>(table->TdefPage()), admin, 0xFFEFF, false);
    AddAce(static_cast<std::int32_t>(table->TdefPage()), users, 0xFFEFF, false);
    // The raw pointer is taken before the move; it stays valid because m_tables owns the object
    // through its unique_ptr.
    m_namesInUse.emplace(FoldedName(table->Name()), table.get());
    m_tables.push_back(std::move(table));
    return *m_tables.back();
}

namespace {

// Catalogue flags Access gives the template tables of complex columns.
constexpr std::int32_t kTemplateFlags = static_cast<std::int32_t>(0x80030000u);

}  // namespace

// Runs once, on the first complex column. A second call would fail in AddHiddenTable, because
// MSysComplexColumns is already in use.
void CJetDatabase::CreateComplexSystemTables() {
    const std::uint16_t textLen = static_cast<std::uint16_t>(m_format.textMaxBytes);
    auto columns = std::make_unique<CJetTable>(m_format, u"MSysComplexColumns", true, m_codePage);
    columns->AddColumn(u"ColumnName", 10, textLen);
    CJetColumn& id = columns->AddColumn(u"ComplexID", 4, 4);
    // ComplexID numbers its rows itself; AddComplexValueTable leaves the column it fills to the id
    // taken from the column.
    id.autoIncrement = true;
    id.flags |= 0x04;
    columns->AddColumn(u"ComplexTypeObjectID", 4, 4);
    columns->AddColumn(u"ConceptualTableID", 4, 4);
    columns->AddColumn(u"FlatTableID", 4, 4);
    // MSysComplexColumns gets the system flags, the templates get kTemplateFlags.
    m_complexColumns = &AddHiddenTable(std::move(columns), kSystemFlags);

    // One template per kind of value, as Access makes them; the columns of
    // a flat table are those of its template plus the two keys.
    struct Value {
        const char16_t* name;
        std::uint8_t type;
    };
    const Value values[] = {{u"UnsignedByte", 2}, {u"Short", 3},   {u"Long", 4},     {u"IEEESingle", 6},
                            {u"IEEEDouble", 7},   {u"GUID", 15},   {u"Decimal", 16}, {u"Text", 10}};
    for (const Value& v : values) {
        auto t = std::make_unique<CJetTable>(m_format, std::u16string(u"MSysComplexType_") + v.name, true, m_codePage);
        // Only the Text template gets an explicit length; the other value types pass 0.
        CJetColumn& c = t->AddColumn(u"Value", v.type, v.type == 10 ? textLen : 0);
        if (v.type == 16) c.precision = 18;
        CJetTable& added = AddHiddenTable(std::move(t), kTemplateFlags);
        m_complexTemplates.emplace(added.Name(), &added);
    }
    auto a = std::make_unique<CJetTable>(m_format, u"MSysComplexType_Attachment", true, m_codePage);
    a->AddColumn(u"FileURL", 12, 0);
    a->AddColumn(u"FileName", 10, textLen);
    a->AddColumn(u"FileType", 10, textLen);
    a->AddColumn(u"FileData", 11, 0);
    a->AddColumn(u"FileTimeStamp", 8, 8);
    a->AddColumn(u"FileFlags", 4, 4);
    CJetTable& added = AddHiddenTable(std::move(a), kTemplateFlags);
    m_complexTemplates.emplace(added.Name(), &added);
}

// Checks and template lookup all run before the flat table is added, so an unknown templateName or
// a closed or non-ACE database throws before any page or catalogue row is used.
CJetTable& CJetDatabase::AddComplexValueTable(std::unique_ptr<CJetTable> flat, const CJetTable& table,
                                              std::size_t column, const std::u16string& templateName,
                                              std::unique_ptr<CJetTable> ownTemplate) {
    // Catalogue flags Access gives a flat table.
    constexpr std::int32_t kFlatTableFlags = static_cast<std::int32_t>(0x800A0000u);
    if (m_closed) throw CDaoException(kErrClosed);
    if (m_aceCode == 0) throw CDaoException(u"Complex fields need an Access 2007 or later database.");
    if (!m_complexColumns) CreateComplexSystemTables();
    const CJetTable* shape = nullptr;
    if (!ownTemplate) {
        const auto found = m_complexTemplates.find(templateName);
        if (found == m_complexTemplates.end()) throw CDaoException(kErrInvalidFieldType);
        shape = found->second;
    }
    // at() throws std::out_of_range for a bad column position, also before anything is added.
    const CJetColumn& c = table.Columns().at(column);
    CJetTable& added = AddHiddenTable(std::move(flat), kFlatTableFlags);
    // A version history's own template is registered after the flat table and is not put into
    // m_complexTemplates, so later lookups by name cannot find it.
    if (ownTemplate) shape = &AddHiddenTable(std::move(ownTemplate), kTemplateFlags);
    std::vector<Variant> row(m_complexColumns->Columns().size());
    row[0] = Text(c.name);
    row[1] = I32(static_cast<std::int32_t>(c.complexId));
    row[2] = I32(static_cast<std::int32_t>(shape->TdefPage()));
    row[3] = I32(static_cast<std::int32_t>(table.TdefPage()));
    row[4] = I32(static_cast<std::int32_t>(added.TdefPage()));
    m_complexColumns->AddRow(row, m_store);
    // The U+0000 separator keeps the keys of table "ab" column "c" and table "a" column "bc"
    // apart.
    m_flatTables[FoldedName(table.Name()) + u'\0' + FoldedName(c.name)] = &added;
    return added;
}

CJetTable* CJetDatabase::FindComplexValueTable(const std::u16string& table, const std::u16string& column) const {
    const auto found = m_flatTables.find(FoldedName(table) + u'\0' + FoldedName(column));
    return found == m_flatTables.end() ? nullptr : found->second;
}

// Also returns null for a query name, because queries are registered with a null table; use
// NameInUse to test whether a name is taken.
CJetTable* CJetDatabase::FindTable(const std::u16string& name) const {
    const auto found = m_namesInUse.find(FoldedName(name));
    return found == m_namesInUse.end() ? nullptr : found->second;
}

bool CJetDatabase::NameInUse(const std::u16string& name) const { return m_namesInUse.count(FoldedName(name)) != 0; }

// Keeps the order of creation; every table built with its system argument set is left out, system
// tables and hidden tables alike.
std::vector<std::u16string> CJetDatabase::UserTableNames() const {
    std::vector<std::u16string> names;
    for (const auto& t : m_tables)
        if (!t->IsSystem()) names.push_back(t->Name());
    return names;
}

// The table gets a TDEF page, is sealed, then gets a catalogue row with flags 0 and its property
// blob, plus full ACEs for admin and users.
CJetTable& CJetDatabase::AddTable(std::unique_ptr<CJetTable> table) {
    if (m_closed) throw CDaoException(kErrClosed);
    if (NameInUse(table->Name())) throw CDaoException(AlreadyExistsText(table->Name()));
    table->SetTdefPage(m_store.Allocate());
    table->Seal();
    const auto admin = Sid(0x03, 0x01), users = Sid(0x02, 0x01);
    AddCatalogueRow(static_cast<std::int32_t>(table->TdefPage()), kTablesContainer, table->Name(), 1, 0, admin,
                    BuildPropertyBlob(m_format, *table, m_codePage));
    AddAce(static_cast<std::int32_t>(table->TdefPage()), admin, 0xFFEFF, false);
    AddAce(static_cast<std::int32_t>(table->TdefPage()), users, 0xFFEFF, false);
    m_namesInUse.emplace(FoldedName(table->Name()), table.get());
    m_tables.push_back(std::move(table));
    return *m_tables.back();
}

void CJetDatabase::AddRelation(const std::u16string& name, const std::u16string& tableName,
                               const std::u16string& foreignTableName, std::int32_t attributes,
                               const std::vector<CJetRelationColumn>& columns) {
    if (m_closed) throw CDaoException(kErrClosed);
    if (!IsValidJetName(name)) throw CDaoException(InvalidNameText(name));
    // Relationships have a container of their own: only their names collide.
    for (const auto& n : m_relationNames)
        if (EqualNoCase(n, name)) throw CDaoException(AlreadyExistsText(name));
    CJetTable* table = FindTable(tableName);
    if (!table || table->IsSystem()) throw CDaoException(NotFoundText(tableName));
    CJetTable* foreign = FindTable(foreignTableName);
    if (!foreign || foreign->IsSystem()) throw CDaoException(NotFoundText(foreignTableName));
    // At most 10 pairs; the per-pair rows below record the count and position of each.
    if (columns.empty() || columns.size() > 10) throw CDaoException(u"A relationship needs 1 to 10 field pairs.");
    std::vector<std::pair<int, int>> resolved;
    for (const auto& c : columns) {
        int a = table->FindColumn(c.column);
        if (a < 0) throw CDaoException(NotFoundText(c.column));
        int b = foreign->FindColumn(c.foreignColumn);
        if (b < 0) throw CDaoException(NotFoundText(c.foreignColumn));
        if (table->Columns()[a].type != foreign->Columns()[b].type &&
            !(table->Columns()[a].type == 4 && foreign->Columns()[b].type == 4))
            throw CDaoException(u"Relationship must be on the same number of fields with the same data types.");
        resolved.emplace_back(a, b);
    }
    // The index named after the relationship is added to the referencing table, so an index of
    // that name there would clash even if the relationship name itself is new.
    if (foreign->FindLogicalIndex(name) >= 0) throw CDaoException(AlreadyExistsText(name));
    // Bit 0x2 clear means enforced: only then are the unique index, the existing data and the
    // foreign-key index checked and created.
    if ((attributes & 0x2) == 0) EnforceRelation(name, *table, *foreign, attributes, resolved);
    const std::int32_t count = static_cast<std::int32_t>(columns.size());
    for (std::int32_t i = 0; i < count; ++i) {
        // One MSysRelationships row per pair: szObject and szColumn name the referencing side, and
        // szReferenced* name the referenced side.
        m_relationships->AddRow({Text(name), I32(attributes), I32(count), I32(i), Text(foreign->Name()),
                                 Text(foreign->Columns()[resolved[i].second].name), Text(table->Name()),
                                 Text(table->Columns()[resolved[i].first].name)},
                                m_store);
    }
    // Relationships and queries have no TDEF page, so they take ids counting up from the most
    // negative int32, apart from the positive page-number ids of tables.
    const std::int32_t id = m_nextSyntheticId++;
    const auto admin = Sid(0x03, 0x01), users = Sid(0x02, 0x01);
    AddCatalogueRow(id, kRelationshipsContainer, name, 8, 0, admin);
    AddAce(id, admin, 0xF00FE, false);
    AddAce(id, users, 0xFFFFF, false);
    m_relationNames.push_back(name);
}

// Any throw happens before an index is added, so a rejected relationship leaves both tables
// unchanged.
void CJetDatabase::EnforceRelation(const std::u16string& name, CJetTable& table, CJetTable& foreign,
                                   std::int32_t attributes, const std::vector<std::pair<int, int>>& pairs) {
    // The referenced columns need a unique index, in the pairs' order.
    std::vector<std::uint16_t> referenced, referencing;
    for (const auto& [a, b] : pairs) {
        referenced.push_back(table.Columns()[a].number);
        referencing.push_back(foreign.Columns()[b].number);
    }
    // Looks for a physical index with flag bit 0x01 whose columns match the referenced columns
    // exactly, in the same order and count; (B,A) does not satisfy a pair list (A,B).
    int unique = -1;
    for (std::size_t x = 0; x < table.PhysicalIndexes().size() && unique < 0; ++x) {
        const auto& index = table.PhysicalIndexes()[x];
        if (!(index.flags & 0x01) || index.columns.size() != referenced.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < referenced.size(); ++k) same = same && index.columns[k].number == referenced[k];
        if (same) unique = static_cast<int>(x);
    }
    if (unique < 0) throw CDaoException(u"No unique index found for the referenced field of the primary table.");
    // Both sides get one more logical index below, so a table already holding 32 is rejected.
    if (table.LogicalIndexes().size() >= 32 || foreign.LogicalIndexes().size() >= 32)
        throw CDaoException(u"Too many indexes on table.");
    // Every complete foreign key already stored must name a referenced row.
    auto rows = foreign.ReadColumns(referencing, m_store);
    // Each stored referencing row is mapped onto a referenced-table key. A row with any null
    // component is skipped, so partial keys never fail the check.
    for (const auto& r : rows) {
        std::vector<Variant> values(table.Columns().size());
        bool complete = true;
        for (std::size_t k = 0; k < referenced.size(); ++k) {
            // values is indexed by column number on both sides, so a number must fall within the
            // column count of each table.
            values[referenced[k]] = r.values[referencing[k]];
            complete = complete && !values[referenced[k]].IsNull();
        }
        if (complete && !table.HoldsUniqueKey(static_cast<std::uint32_t>(unique), table.KeyFor(static_cast<std::uint32_t>(unique), values)))
            throw CDaoException(u"Data in the table '" + foreign.Name() + u"' violates referential integrity rules.");
    }
    std::vector<CJetIndexColumn> fkColumns;
    for (std::uint16_t n : referencing) fkColumns.push_back({n, false});
    // A non-unique physical index on the referencing columns, built from the rows just read.
    const std::uint32_t fkPhysical = foreign.AddPhysicalIndexOverRows(std::move(fkColumns), 0x00, rows);
    const auto referencedNumber = static_cast<std::uint32_t>(table.LogicalIndexes().size());
    // When a table references itself, the referenced-side index is added to the same table first,
    // so the referencing index gets the following number.
    const auto referencingNumber =
        static_cast<std::uint32_t>(foreign.LogicalIndexes().size()) + (&table == &foreign ? 1 : 0);
    const std::uint8_t cascadeUpdates = (attributes & 0x100) ? 1 : 0;
    // 0x1000 wins over 0x2000: attributes 0x3100 give cascadeUpdates 1 and cascadeDeletes 1, and
    // 0x2000 alone gives cascadeDeletes 2.
    const std::uint8_t cascadeDeletes = (attributes & 0x1000) ? 1 : ((attributes & 0x2000) ? 2 : 0);
    // The name takes a letter from the referenced table's index count: with 3 logical indexes it
    // is ".rD", and 26 indexes wrap to ".rA".
    std::u16string referencedName = u".r";
    referencedName.push_back(static_cast<char16_t>(u'A' + referencedNumber % 26));
    auto& one = table.AddLogicalIndex(referencedName, static_cast<std::uint32_t>(unique), 2);
    one.fkSide = 1;
    one.fkOtherIndex = static_cast<std::int32_t>(referencingNumber);
    one.fkOtherTdef = foreign.TdefPage();
    one.cascadeUpdates = cascadeUpdates;
    one.cascadeDeletes = cascadeDeletes;
    auto& many = foreign.AddLogicalIndex(name, fkPhysical, 2);
    many.fkSide = 2;
    many.fkOtherIndex = static_cast<std::int32_t>(referencedNumber);
    many.fkOtherTdef = table.TdefPage();
    many.cascadeUpdates = cascadeUpdates;
    many.cascadeDeletes = cascadeDeletes;
    // Keeps the pointer and column pairs (referencing number, referenced number) so the
    // referencing table can look up the referenced unique index.
    many.referenced = &table;
    many.referencedPhysical = static_cast<std::uint32_t>(unique);
    for (std::size_t k = 0; k < referenced.size(); ++k) many.referencedColumns.emplace_back(referencing[k], referenced[k]);
}

void CJetDatabase::AddQuery(const std::u16string& name, std::int32_t flags, const std::vector<CJetQueryRow>& rows) {
    if (m_closed) throw CDaoException(kErrClosed);
    if (!IsValidJetName(name)) throw CDaoException(InvalidNameText(name));
    if (NameInUse(name)) throw CDaoException(AlreadyExistsText(name));
    const std::int32_t id = m_nextSyntheticId++;
    // Counters for every possible attribute byte, so each attribute numbers its own rows starting
    // from 1.
    std::array<std::uint32_t, 256> sequence{};
    for (const auto& r : rows) {
        std::vector<Variant> v(m_queries->Columns().size());
        v[0] = I32(id);
        v[1] = Variant::FromByte(r.attribute);
        // The Order column stores the counter as 4 big-endian bytes: the second row with attribute
        // 5 gets 00 00 00 02.
        const std::uint32_t seq = ++sequence[r.attribute];
        v[2] = Variant::FromBytes({static_cast<std::uint8_t>(seq >> 24), static_cast<std::uint8_t>(seq >> 16),
                                   static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq)});
        if (r.hasName1) v[3] = Text(r.name1);
        if (r.hasName2) v[4] = Text(r.name2);
        if (r.hasExpression) v[5] = Text(r.expression);
        if (r.hasFlag) v[6] = Variant::FromInt16(r.flag);
        // Skipped on Jet 3, whose MSysQueries has no LvExtra column.
        if (r.hasExtra && v.size() > 7) v[7] = I32(r.extra);
        m_queries->AddRow(v, m_store);
    }
    const auto admin = Sid(0x03, 0x01), users = Sid(0x02, 0x01);
    AddCatalogueRow(id, kTablesContainer, name, 5, flags, admin);
    AddAce(id, admin, 0xFFEFF, false);
    AddAce(id, users, 0xFFEFF, false);
    // The query only takes the name in the Tables container, with no table behind it.
    m_namesInUse.emplace(FoldedName(name), nullptr);
}

// Writes the fixed header fields, then encrypts the block from 0x18 with kHeaderKey via RC4, then
// adds the Jet 4 tail and the words at the page end.
Bytes CJetDatabase::HeaderPage() const {
    const bool j4 = m_format.version == 4;
    Bytes page(m_format.pageSize, 0);
    std::memcpy(page.data(), kHeaderMagic, 4);
    // Both names have the same length, so sizeof kHeaderName covers the ACE name and its
    // terminator too.
    std::memcpy(page.data() + 4, m_aceCode ? kAceHeaderName : kHeaderName, sizeof kHeaderName);
    // The byte holds the ACE code when there is one, else 1 for Jet 4 and 0 for Jet 3.
    page[0x14] = static_cast<std::uint8_t>(m_aceCode ? m_aceCode : j4 ? 1 : 0);
    std::memcpy(page.data() + 0x18, kHeaderFixed, sizeof kHeaderFixed);
    Put16(page, 0x3C, static_cast<std::uint16_t>(m_codePage));
    if (j4) {
        double date;
        std::memcpy(&date, kJet4CreationDate, 8);
        // The integer day part of the stored creation date, truncated toward zero, fills all ten
        // words at 0x42.
        const std::uint32_t mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::trunc(date)));
        for (int i = 0; i < 10; ++i) Put32(page, 0x42 + 4 * i, mask);  // no password: the mask itself
        Put16(page, 0x6A, 0x11A6);
        Put32(page, 0x6E, 0x0409);
        std::memcpy(page.data() + 0x72, kJet4CreationDate, 8);
    } else {
        Put16(page, 0x38, 0x0001);
        Put16(page, 0x3A, 0x0409);
        Put16(page, 0x56, 0x251E);
    }
    // Jet 4 encrypts 128 bytes, 0x18 to 0x97, so the tail written next at 0x98 stays in clear; Jet
    // 3 encrypts 126 bytes.
    Rc4Xor(kHeaderKey, 4, page.data() + 0x18, j4 ? 128 : 126);
    if (j4) {
        const std::uint8_t tail[8] = {0x54, 0x06, 0x00, 0x00, 0x34, 0x2E, 0x30, 0x00};
        std::memcpy(page.data() + 0x98, tail, 8);
    }
    // The last 512 bytes of the page hold 256 words: the first is 0x0101 and the rest are 0x0100.
    const std::size_t words = m_format.pageSize - 512;
    Put16(page, words, 0x0101);
    for (int i = 1; i < 256; ++i) Put16(page, words + 2 * i, 0x0100);
    return page;
}

// Called from Close only after every table has finished allocating pages, so PageCount is final.
Bytes CJetDatabase::GlobalMapPage() const {
    // Bit set = page not in use; every page of the file is. A file longer
    // than one inline bitmap gets a reference map without bitmap pages, as
    // Access leaves it for a file with no free page: nothing beyond the
    // bitmap's reach may pass for free.
    CRowPage page(m_format, 1);
    Bytes free(m_format.MapRowSize(), 0);
    // Pages below count are in use and keep their bit clear. The bitmap starts at byte 5 of the
    // map row, after the map type and start page fields.
    const std::uint32_t count = m_store.PageCount();
    if (count > m_format.MapPagesPerInline()) {
        // Type byte 1 marks a reference map; its zero page references leave no page marked free.
        free[0] = 0x01;
    } else {
        // With count 10, pages 10 and up are marked free, starting with bit 2 of byte 6.
        for (std::uint32_t p = count; p < m_format.MapPagesPerInline(); ++p)
            free[5 + p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
    }
    page.Add(free);
    page.Add(Bytes(m_format.MapRowSize(), 0));
    return page.Data();
}

// A second call returns at once, so Close is idempotent; every adding method throws once m_closed
// is set.
void CJetDatabase::Close() {
    if (m_closed) return;
    // Lifts the limit set in the constructor to the full MaxPages, so finishing can use the
    // reserve the rows were kept out of.
    m_store.SetPageLimit(MaxPages());
    CMapWriter maps(m_format, m_store);
    // Each table writes its indexes and usage maps, then the map writer flushes. This must precede
    // pages 1 and 0, because GlobalMapPage reads the final page count.
    for (auto& t : m_tables) t->Finish(m_store, maps);
    maps.Flush();
    m_store.Write(1, GlobalMapPage());
    m_store.Write(0, HeaderPage());
    m_store.Commit();
    m_closed = true;
}

}  // namespace jm::db
