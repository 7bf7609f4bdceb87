// CDaoTableDef: a table definition collected field by field and index by
// index, checked as the engine checks it, and appended as a new table.
#include "engine/db/DaoErrors.h"
#include "engine/db/DaoImpl.h"

namespace jm {

using db::EqualNoCase;

namespace {

bool IsComplexType(short type) {
    return (type >= dbAttachment && type <= dbComplexText) || type == dbVersionHistory;
}

bool IsAcceptedType(short type, bool ace) {
    return (type >= dbBoolean && type <= dbMemo) || type == dbGUID || type == dbDecimal ||
           (ace && (type == dbBigInt || type == dbExtendedDateTime || IsComplexType(type)));
}

// The element type of a multi-value field, and the name of its template table.
struct ComplexElement {
    short type;
    const char16_t* templateName;
};
ComplexElement ElementOf(short complexType) {
    switch (complexType) {
        case dbComplexByte: return {dbByte, u"MSysComplexType_UnsignedByte"};
        case dbComplexInteger: return {dbInteger, u"MSysComplexType_Short"};
        case dbComplexLong: return {dbLong, u"MSysComplexType_Long"};
        case dbComplexSingle: return {dbSingle, u"MSysComplexType_IEEESingle"};
        case dbComplexDouble: return {dbDouble, u"MSysComplexType_IEEEDouble"};
        case dbComplexGUID: return {dbGUID, u"MSysComplexType_GUID"};
        case dbComplexDecimal: return {dbDecimal, u"MSysComplexType_Decimal"};
        case dbComplexText: return {dbText, u"MSysComplexType_Text"};
        default: return {0, u"MSysComplexType_Attachment"};
    }
}

// The column a field gives in the table being built.
db::CJetColumn& AddFieldColumn(db::CJetTable& table, const CDaoFieldInfo& f, int version) {
    std::uint16_t length = 0;
    if (f.m_nType == dbText) length = static_cast<std::uint16_t>(version == 4 ? 2 * f.m_lSize : f.m_lSize);
    if (f.m_nType == dbBinary) length = static_cast<std::uint16_t>(f.m_lSize);
    const bool complex = IsComplexType(f.m_nType);
    auto& c = table.AddColumn(f.m_strName, complex ? db::kComplexFieldType : static_cast<std::uint8_t>(f.m_nType),
                              length);
    c.required = f.m_bRequired;
    c.allowZeroLength = f.m_bAllowZeroLength && (f.m_nType == dbText || f.m_nType == dbMemo);
    c.defaultValue = f.m_strDefaultValue;
    if (f.m_nType == dbDecimal) {
        c.precision = static_cast<std::uint8_t>(f.m_nPrecision);
        c.scale = static_cast<std::uint8_t>(f.m_nScale);
    }
    if (f.m_nType == dbLong && (f.m_lAttributes & dbAutoIncrField)) {
        c.autoIncrement = true;
        c.flags |= 0x04;
    }
    if (f.m_nType == dbGUID && ((f.m_lAttributes & dbSystemField) || f.m_strDefaultValue == u"GenGUID()")) {
        c.autoGuid = true;
        c.flags |= 0x40;
    }
    if (complex) c.flags |= 0x04;  // as Access marks them: the key is generated
    if (f.m_nType == dbVersionHistory) c.extraFlags = 0x20;  // hidden, as Access writes it
    if (version == 4 && (f.m_nType == dbText || f.m_nType == dbMemo)) c.extraFlags = 0x01;
    if (!f.m_strExpression.empty())
        table.MakeCalculated(c, f.m_strExpression, static_cast<std::uint8_t>(f.m_nResultType));
    return c;
}

// A name cut to the 64 characters a Jet name may have.
std::u16string Cut(std::u16string name) {
    if (name.size() > 64) name.resize(64);
    return name;
}

// Access names a flat table "f_" + a GUID's 32 hex digits + "_" + the
// column. Only its uniqueness matters; these digits follow from the
// complex id and the names, so that the same input gives the same file.
std::u16string FlatTableName(const std::u16string& table, const std::u16string& column, std::uint32_t complexId) {
    std::uint64_t h1 = 0xcbf29ce484222325ull ^ complexId, h2 = 0x9E3779B97F4A7C15ull * (complexId + 1);
    for (char16_t ch : table + u'\0' + column) {
        h1 = (h1 ^ ch) * 0x100000001b3ull;
        h2 = (h2 ^ (h1 >> 29)) * 0xff51afd7ed558ccdull;
    }
    std::u16string name = u"f_";
    for (std::uint64_t h : {h1, h2})
        for (int shift = 60; shift >= 0; shift -= 4) name.push_back(u"0123456789ABCDEF"[(h >> shift) & 0xF]);
    return Cut(name + u"_" + column);
}

// The flat table of a complex field: the key back to the row, the value
// columns of its template, and the number of each value. history: the
// append-only memos a version history keeps.
std::unique_ptr<db::CJetTable> BuildFlatTable(const db::CJetDatabase& writer, const std::u16string& table,
                                              const CDaoFieldInfo& field, std::uint32_t complexId,
                                              const std::vector<std::u16string>& history) {
    auto flat = std::make_unique<db::CJetTable>(writer.Format(), FlatTableName(table, field.m_strName, complexId),
                                                true, writer.CodePage());
    auto add = [&](const std::u16string& name, short type, long size = 0) -> db::CJetColumn& {
        CDaoFieldInfo f;
        f.m_strName = name;
        f.m_nType = type;
        f.m_lSize = size;
        f.m_bAllowZeroLength = true;
        f.m_nPrecision = field.m_nPrecision;
        f.m_nScale = field.m_nScale;
        return AddFieldColumn(*flat, f, writer.Version());
    };
    // Access marks the key back to the row (0x08) and the number (0x04) in
    // the extra flags; readers find them by these.
    flat->AddColumn(Cut(u"_" + field.m_strName), dbLong, 4).extraFlags = 0x08;
    const ComplexElement element = ElementOf(field.m_nType);
    if (field.m_nType == dbVersionHistory) {
        for (const auto& memo : history) add(memo, dbMemo);
        add(std::u16string(kVersionHistoryDateColumn), dbDate);
    } else if (element.type == 0) {
        add(u"FileData", dbLongBinary);
        add(u"FileFlags", dbLong);
        add(u"FileName", dbText, 255);
        add(u"FileTimeStamp", dbDate);
        add(u"FileType", dbText, 255);
        add(u"FileURL", dbMemo);
    } else {
        add(u"Value", element.type, field.m_lSize);
    }
    db::CJetColumn& number = flat->AddColumn(Cut(table + u"_" + field.m_strName), dbLong, 4);
    number.autoIncrement = true;
    number.flags |= 0x04;
    number.extraFlags = 0x04;
    return flat;
}

// The template of a version history, one per field as Access makes them:
// the memos it keeps and the date each text was replaced.
std::unique_ptr<db::CJetTable> BuildHistoryTemplate(const db::CJetDatabase& writer, const std::u16string& flatName,
                                                    const std::vector<std::u16string>& history) {
    // "MSysComplexTypeVH_" and 32 hex digits, from the flat table's (unique) name.
    std::uint64_t h1 = 0x84222325cbf29ce4ull, h2 = 0xC2B2AE3D27D4EB4Full;
    for (char16_t ch : flatName) {
        h1 = (h1 ^ ch) * 0x100000001b3ull;
        h2 = (h2 ^ (h1 >> 31)) * 0x9E3779B97F4A7C15ull;
    }
    std::u16string name = u"MSysComplexTypeVH_";
    for (std::uint64_t h : {h1, h2})
        for (int shift = 60; shift >= 0; shift -= 4) name.push_back(u"0123456789ABCDEF"[(h >> shift) & 0xF]);
    auto t = std::make_unique<db::CJetTable>(writer.Format(), name, true, writer.CodePage());
    for (const auto& memo : history) {
        CDaoFieldInfo f;
        f.m_strName = memo;
        f.m_nType = dbMemo;
        AddFieldColumn(*t, f, writer.Version());
    }
    t->AddColumn(std::u16string(kVersionHistoryDateColumn), dbDate, 8);
    return t;
}

db::CJetDatabase& Writer(CDaoDatabase* database) {
    if (!database || !database->IsOpen()) throw CDaoException(db::kErrClosed);
    auto& impl = database->impl();
    if (!impl.writer) throw CDaoException(db::kErrNotUpdatable);
    return *impl.writer;
}

}  // namespace

CDaoTableDef::CDaoTableDef(CDaoDatabase* database) : m_database(database), m_impl(std::make_unique<Impl>()) {}
CDaoTableDef::~CDaoTableDef() = default;

void CDaoTableDef::Create(const std::u16string& name, long, const std::u16string& sourceTable,
                          const std::u16string& connect) {
    Writer(m_database);
    if (!sourceTable.empty() || !connect.empty()) throw CDaoException(u"Linked tables are not supported.");
    if (!db::IsValidJetName(name)) throw CDaoException(db::InvalidNameText(name));
    *m_impl = Impl{};
    m_impl->name = name;
    m_impl->created = true;
}

void CDaoTableDef::CreateField(const CDaoFieldInfo& field) {
    if (!m_impl->created) throw CDaoException(db::kErrClosed);
    if (m_impl->table) throw CDaoException(u"Fields cannot be added to a table that holds rows in this engine.");
    if (!db::IsValidJetName(field.m_strName)) throw CDaoException(db::InvalidNameText(field.m_strName));
    for (const auto& f : m_impl->fields)
        if (EqualNoCase(f.m_strName, field.m_strName)) throw CDaoException(u"Cannot define field more than once.");
    if (m_impl->fields.size() >= 255) throw CDaoException(u"Too many fields defined.");
    if (!IsAcceptedType(field.m_nType, Writer(m_database).AceCode() != 0)) throw CDaoException(db::kErrInvalidFieldType);
    if ((field.m_nType == dbText || field.m_nType == dbBinary) && (field.m_lSize < 1 || field.m_lSize > 255))
        throw CDaoException(db::kErrInvalidSize);
    if (!field.m_strExpression.empty() && Writer(m_database).AceCode() == 0)
        throw CDaoException(u"Calculated fields need an Access 2007 or later database.");
    if (field.m_nType == dbComplexText && (field.m_lSize < 1 || field.m_lSize > 255))
        throw CDaoException(db::kErrInvalidSize);
    if (IsComplexType(field.m_nType) && !field.m_strExpression.empty()) throw CDaoException(db::kErrInvalidFieldType);
    if ((field.m_nType == dbDecimal || field.m_nType == dbComplexDecimal) && field.m_strExpression.empty() &&
        (field.m_nPrecision < 1 || field.m_nPrecision > 28 || field.m_nScale < 0 || field.m_nScale > field.m_nPrecision))
        throw CDaoException(db::kErrInvalidSize);
    if ((field.m_lAttributes & dbAutoIncrField) && field.m_nType != dbLong)
        throw CDaoException(u"Only a Long Integer field can be an AutoNumber field.");
    if (field.m_bAppendOnly && field.m_nType != dbMemo) throw CDaoException(u"Only a Memo field can be append-only.");
    if (field.m_nType == dbVersionHistory)
        for (const auto& f : m_impl->fields)
            if (f.m_nType == dbVersionHistory) throw CDaoException(u"A table has one version history field.");
    m_impl->fields.push_back(field);
}

void CDaoTableDef::DeleteField(const std::u16string& name) {
    if (!m_impl->created) throw CDaoException(db::kErrClosed);
    if (m_impl->table) throw CDaoException(u"Fields cannot be deleted from an appended table in this engine.");
    for (auto it = m_impl->fields.begin(); it != m_impl->fields.end(); ++it) {
        if (EqualNoCase(it->m_strName, name)) {
            for (const auto& index : m_impl->indexes)
                for (const auto& f : index.m_fields)
                    if (EqualNoCase(f.m_strName, name))
                        throw CDaoException(u"Cannot delete a field that is part of an index.");
            m_impl->fields.erase(it);
            return;
        }
    }
    throw CDaoException(db::NotFoundText(name));
}

void CDaoTableDef::CreateIndex(const CDaoIndexInfo& index) {
    if (!m_impl->created) throw CDaoException(db::kErrClosed);
    if (m_impl->table) throw CDaoException(u"Indexes cannot be added to an appended table in this engine.");
    if (!db::IsValidJetName(index.m_strName)) throw CDaoException(db::InvalidNameText(index.m_strName));
    if (index.m_bForeign) throw CDaoException(u"Foreign indexes are created with relationships.");
    for (const auto& i : m_impl->indexes) {
        if (EqualNoCase(i.m_strName, index.m_strName)) throw CDaoException(db::AlreadyExistsText(index.m_strName));
        if (index.m_bPrimary && i.m_bPrimary) throw CDaoException(u"Primary key already exists.");
    }
    if (m_impl->indexes.size() >= 32) throw CDaoException(u"Too many indexes on table.");
    if (index.m_fields.empty() || index.m_fields.size() > 10)
        throw CDaoException(u"An index must have 1 to 10 fields.");
    for (std::size_t k = 0; k < index.m_fields.size(); ++k) {
        const auto& name = index.m_fields[k].m_strName;
        const CDaoFieldInfo* field = nullptr;
        for (const auto& f : m_impl->fields)
            if (EqualNoCase(f.m_strName, name)) field = &f;
        if (!field) throw CDaoException(db::NotFoundText(name));
        if (IsComplexType(field->m_nType)) throw CDaoException(u"Cannot index a complex field.");
        if (field->m_nType == dbMemo || field->m_nType == dbLongBinary)
            throw CDaoException(u"Cannot index a Memo or OLE Object field.");
        // The key form of decimals is not known well enough to write keys
        // Access would agree with.
        if (field->m_nType == dbDecimal || field->m_nType == dbExtendedDateTime)
            throw CDaoException(u"Indexes on Decimal and extended Date/Time fields are not supported.");
        for (std::size_t j = 0; j < k; ++j)
            if (EqualNoCase(index.m_fields[j].m_strName, name))
                throw CDaoException(u"Cannot use the same field twice in one index.");
    }
    m_impl->indexes.push_back(index);
}

void CDaoTableDef::Append() {
    auto& writer = Writer(m_database);
    if (!m_impl->created) throw CDaoException(db::kErrClosed);
    if (m_impl->table) throw CDaoException(db::AlreadyExistsText(m_impl->name));
    if (m_impl->fields.empty()) throw CDaoException(u"No field defined--cannot append TableDef or Index.");
    if (writer.NameInUse(m_impl->name)) throw CDaoException(db::AlreadyExistsText(m_impl->name));
    // The append-only memos the version history keeps; without one they
    // have no history and are written as ordinary memos.
    bool hasHistory = false;
    for (const auto& f : m_impl->fields) hasHistory = hasHistory || f.m_nType == dbVersionHistory;
    std::vector<std::u16string> history;
    for (const auto& f : m_impl->fields)
        if (f.m_bAppendOnly && hasHistory) history.push_back(f.m_strName);
    if (hasHistory && history.empty()) throw CDaoException(u"A version history needs an append-only Memo field.");
    const int version = writer.Version();
    auto table = std::make_unique<db::CJetTable>(writer.Format(), m_impl->name, false, writer.CodePage());
    for (const auto& f : m_impl->fields) {
        db::CJetColumn& c = AddFieldColumn(*table, f, version);
        if (IsComplexType(f.m_nType)) c.complexId = writer.NextComplexId();
        c.appendOnly = f.m_bAppendOnly && hasHistory;
    }
    table->Seal();
    for (const auto& index : m_impl->indexes) {
        std::vector<db::CJetIndexColumn> columns;
        for (const auto& f : index.m_fields)
            columns.push_back({static_cast<std::uint16_t>(table->FindColumn(f.m_strName)), f.m_bDescending});
        std::uint8_t flags = 0;
        if (index.m_bUnique || index.m_bPrimary) flags |= 0x01;
        if (index.m_bIgnoreNulls) flags |= 0x02;
        if (index.m_bRequired || index.m_bPrimary) flags |= 0x08;
        std::uint32_t physical = table->AddPhysicalIndex(std::move(columns), flags);
        table->AddLogicalIndex(index.m_strName, physical, index.m_bPrimary ? 1 : 0);
    }
    m_impl->table = &writer.AddTable(std::move(table));
    const auto& columns = m_impl->table->Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].type != db::kComplexFieldType) continue;
        const CDaoFieldInfo& f = m_impl->fields[i];
        auto flat = BuildFlatTable(writer, m_impl->name, f, columns[i].complexId, history);
        std::unique_ptr<db::CJetTable> own;
        if (f.m_nType == dbVersionHistory) own = BuildHistoryTemplate(writer, flat->Name(), history);
        writer.AddComplexValueTable(std::move(flat), *m_impl->table, i,
                                    own ? std::u16string() : ElementOf(f.m_nType).templateName, std::move(own));
    }
}

void CDaoTableDef::Close() { *m_impl = Impl{}; }

bool CDaoTableDef::IsOpen() const { return m_impl->created; }

const std::u16string& CDaoTableDef::GetName() const { return m_impl->name; }

int CDaoTableDef::GetFieldCount() const { return static_cast<int>(m_impl->fields.size()); }

}  // namespace jm
