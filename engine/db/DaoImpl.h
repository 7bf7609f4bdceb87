// Inner state of the DAO-style classes (engine/db only).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/db/Dao.h"
#include "engine/db/JetDatabase.h"
#include "engine/db/SqlQuery.h"
#include "engine/jet/DatabaseReader.h"

namespace jm {

struct CDaoDatabase::Impl {
    std::unique_ptr<db::CJetDatabase> writer;  // a database being created
    std::unique_ptr<DatabaseReader> reader;    // an existing database, read only
    // Tables loaded for SQL recordsets, kept for the next statement on this
    // database. Declared after reader: it refers to it and goes first.
    std::unique_ptr<SqlSession> sql;
    std::u16string path;
    int version = 4;
    unsigned aceCode = 0;  // header version code of an ACE database, 0 for Jet
};

struct CDaoTableDef::Impl {
    std::u16string name;
    bool created = false;
    db::CJetTable* table = nullptr;  // set once appended
    std::vector<CDaoFieldInfo> fields;
    std::vector<CDaoIndexInfo> indexes;
};

// The code page named by a locale text such as ";LANGID=0x0409;CP=1252;COUNTRY=0".
unsigned CodePageFromLocale(const std::u16string& locale);

}  // namespace jm
