// The database engine layer: create, write and read Access (Jet 3 / Jet 4)
// databases. Class and operation names follow the DAO wrappers the repair
// logic was designed around. Every refusal is a CDaoException with a
// description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Exceptions.h"
#include "engine/core/Variant.h"

namespace jm {

// Version options of CDaoDatabase::Create: Jet 3, Jet 4 and the ACE
// versions of Access 2007, 2010, 2013, 2016 and 2019.
enum : int {
    dbVersionDefault = 0,
    dbVersion30 = 32,
    dbVersion40 = 64,
    dbVersion120 = 128,
    dbVersion140 = 256,
    dbVersion150 = 512,
    dbVersion160 = 1024,
    dbVersion170 = 2048,
};

// The version option of an ACE file whose header holds versionCode (2 =
// Access 2007 ... 6 = Access 2019; later codes write Access 2019's).
int AceVersionOption(unsigned versionCode);

// Field attributes.
enum : long {
    dbFixedField = 0x1,
    dbVariableField = 0x2,
    dbAutoIncrField = 0x10,
    dbUpdatableField = 0x20,
    dbSystemField = 0x2000,  // on a GUID field: the value is generated (default "GenGUID()")
};

// Jet field types.
enum : short {
    dbBoolean = 1, dbByte = 2, dbInteger = 3, dbLong = 4, dbCurrency = 5, dbSingle = 6, dbDouble = 7,
    dbDate = 8, dbBinary = 9, dbText = 10, dbLongBinary = 11, dbMemo = 12, dbGUID = 15, dbDecimal = 16,
    dbBigInt = 19, dbExtendedDateTime = 20,  // ACE only
    // ACE complex fields: an attachment field, or a multi-value field of the
    // named element type (text: m_lSize characters; decimal: m_nPrecision,
    // m_nScale). The field's value in a row is the key of its values, which
    // live in the field's hidden table (CDaoDatabase::GetComplexValueTableName):
    // "_<field>" holds the key, "<table>_<field>" numbers the values, and the
    // value columns are "Value" or FileData (as Access encodes it), FileFlags,
    // FileName, FileTimeStamp, FileType, FileURL.
    dbAttachment = 101, dbComplexByte = 102, dbComplexInteger = 103, dbComplexLong = 104, dbComplexSingle = 105,
    dbComplexDouble = 106, dbComplexGUID = 107, dbComplexDecimal = 108, dbComplexText = 109,
    // The version history of a table's append-only memo fields (one such
    // field per table, hidden in Access): its hidden table holds "_<field>",
    // one column per append-only memo (of its name) with an earlier text,
    // kVersionHistoryDateColumn (when that text was replaced) and
    // "<table>_<field>".
    dbVersionHistory = 110,
};

// The column of a version history's tables that holds when each earlier
// text was replaced, named so by Access.
inline constexpr std::u16string_view kVersionHistoryDateColumn = u"Modified_F9B5E312-4155-4c59-9AAE-391C1B295827";

// Relation attributes.
enum : long {
    dbRelationUnique = 0x1,
    dbRelationDontEnforce = 0x2,
    dbRelationInherited = 0x4,
    dbRelationUpdateCascade = 0x100,
    dbRelationDeleteCascade = 0x1000,
    dbRelationLeft = 0x1000000,
    dbRelationRight = 0x2000000,
};

// The default locale text of a new database (General sort order).
inline constexpr char16_t dbLangGeneral[] = u";LANGID=0x0409;CP=1252;COUNTRY=0";

struct CDaoFieldInfo {
    std::u16string m_strName;
    short m_nType = 0;
    long m_lSize = 0;
    long m_lAttributes = 0;
    short m_nOrdinalPosition = 0;
    bool m_bRequired = false;
    bool m_bAllowZeroLength = false;
    long m_lCollatingOrder = 0;
    std::u16string m_strDefaultValue;
    short m_nPrecision = 18;  // decimal fields: digits in all (1..28) and after the point (0..precision)
    short m_nScale = 0;
    // Access 2007+ calculated field: its expression (empty for an ordinary
    // field) and the type code of its results. Values written to it are the
    // stored results; precision and scale of a calculated decimal field are
    // written as given.
    std::u16string m_strExpression;
    short m_nResultType = 0;
    // An append-only memo field: Access keeps its earlier texts in the
    // table's dbVersionHistory field; in a table without one it is written
    // as an ordinary memo.
    bool m_bAppendOnly = false;
};

struct CDaoIndexFieldInfo {
    std::u16string m_strName;
    bool m_bDescending = false;
};

struct CDaoIndexInfo {
    std::u16string m_strName;
    std::vector<CDaoIndexFieldInfo> m_fields;  // 1..10
    bool m_bPrimary = false;
    bool m_bUnique = false;
    bool m_bClustered = false;
    bool m_bIgnoreNulls = false;
    bool m_bRequired = false;
    bool m_bForeign = false;
};

struct CDaoRelationFieldInfo {
    std::u16string m_strName;         // field of the primary (referenced) table
    std::u16string m_strForeignName;  // field of the foreign table
};

class CDaoDatabase {
public:
    CDaoDatabase();
    ~CDaoDatabase();  // closes; an unclosed new database is discarded, never left looking complete
    CDaoDatabase(const CDaoDatabase&) = delete;
    CDaoDatabase& operator=(const CDaoDatabase&) = delete;

    // A new empty database at path. The file is written under a temporary
    // name beside it and renamed into place by Close().
    void Create(const std::u16string& path, const std::u16string& locale = dbLangGeneral,
                int versionOption = dbVersionDefault);
    // An existing database, for reading (table and SQL recordsets).
    void Open(const std::u16string& path, bool exclusive = false, bool readOnly = true,
              const std::u16string& connect = u"");
    void Close();
    bool IsOpen() const;
    int GetJetVersion() const;  // 3 or 4 (4 also for ACE files, which share Jet 4's layout)
    unsigned GetAceVersionCode() const;  // the header's version code of an ACE database, 0 for Jet

    std::vector<std::u16string> GetTableNames() const;  // user tables, in creation order
    // The hidden table holding the values of a complex field of a new
    // database; empty when the field is not complex.
    std::u16string GetComplexValueTableName(const std::u16string& table, const std::u16string& field) const;

    void CreateRelation(const std::u16string& name, const std::u16string& table, const std::u16string& foreignTable,
                        long attributes, const std::vector<CDaoRelationFieldInfo>& fields);

    struct Impl;
    Impl& impl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

class CDaoTableDef {
public:
    explicit CDaoTableDef(CDaoDatabase* database);
    ~CDaoTableDef();
    CDaoTableDef(const CDaoTableDef&) = delete;
    CDaoTableDef& operator=(const CDaoTableDef&) = delete;

    void Create(const std::u16string& name, long attributes = 0, const std::u16string& sourceTable = u"",
                const std::u16string& connect = u"");
    void CreateField(const CDaoFieldInfo& field);
    void DeleteField(const std::u16string& name);
    void CreateIndex(const CDaoIndexInfo& index);
    void Append();  // the table now exists in the database
    void Close();
    bool IsOpen() const;
    const std::u16string& GetName() const;
    int GetFieldCount() const;

    struct Impl;
    Impl& impl() const { return *m_impl; }

private:
    CDaoDatabase* m_database;
    std::unique_ptr<Impl> m_impl;
};

class CDaoRecordset {
public:
    explicit CDaoRecordset(CDaoDatabase* database);
    ~CDaoRecordset();
    CDaoRecordset(const CDaoRecordset&) = delete;
    CDaoRecordset& operator=(const CDaoRecordset&) = delete;

    void Open(CDaoTableDef* tableDef);              // table-type recordset
    void OpenTable(const std::u16string& tableName);  // table-type recordset by name
    void OpenSql(const std::u16string& sql);          // dynaset over an SQL statement
    void Close();
    bool IsOpen() const;

    bool CanUpdate() const;  // rows may be added
    void AddNew();
    void SetFieldValue(int position, const Variant& value);
    void SetFieldValue(const std::u16string& name, const Variant& value);
    void Update();  // stores the new row; refusals are CDaoExceptions

    int GetFieldCount() const;
    std::u16string GetFieldName(int position) const;
    Variant GetFieldValue(int position) const;
    Variant GetFieldValue(const std::u16string& name) const;
    void MoveFirst();
    void MoveNext();
    bool IsEOF() const;
    bool IsBOF() const;
    void SetAbsolutePosition(long position);
    long GetRecordCount() const;

    struct Impl;

private:
    CDaoDatabase* m_database;
    std::unique_ptr<Impl> m_impl;
};

class CDaoQueryDef {
public:
    explicit CDaoQueryDef(CDaoDatabase* database);
    ~CDaoQueryDef();
    CDaoQueryDef(const CDaoQueryDef&) = delete;
    CDaoQueryDef& operator=(const CDaoQueryDef&) = delete;

    void Create(const std::u16string& name, const std::u16string& sql);
    void Append();  // the saved query now exists in the database
    void Close();

private:
    CDaoDatabase* m_database;
    std::u16string m_name;
    std::u16string m_sql;
    bool m_created = false;
};

// Closes every open database of the process; a new database keeps what was
// stored in it (only a database that cannot be finished is discarded).
void ShutdownDatabaseEngine();

}  // namespace jm
