/*
 * Builds a test database holding one table of six fields, then appends `rows` generated records to
 * it through a recordset opened on that table. Order matters: all fields are created before Append
 * adds the table to the database, and the recordset opens only after that. Any CException thrown
 * while creating, setting up or writing is caught, printed on standard error as UTF-8, and turned
 * into a false result.
 */
#include "OrdersDatabase.h"

#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/core/Variant.h"
#include "engine/db/Dao.h"

#include <cstdint>
#include <cstdio>

bool MakeOrdersDatabase(const QString& path, long rows) {
    using namespace jm;
    try {
        CDaoDatabase db;
        db.Create(path.toStdU16String(), dbLangGeneral, dbVersion40);
        CDaoTableDef table(&db);
        table.Create(u"Orders");
        auto field = [&](const char16_t* name, short type, long size) {
            CDaoFieldInfo info;
            info.m_strName = name;
            info.m_nType = type;
            info.m_lSize = size;
            // Only the text fields accept zero-length strings; the number and date fields get
            // false.
            info.m_bAllowZeroLength = type == dbText;
            table.CreateField(info);
        };
        field(u"Id", dbLong, 4);
        field(u"Customer", dbText, 50);
        field(u"City", dbText, 40);
        field(u"Amount", dbDouble, 8);
        field(u"Ordered", dbDate, 8);
        field(u"Note", dbText, 120);
        table.Append();
        CDaoRecordset rs(&db);
        rs.Open(&table);
        static const char16_t* const kCities[] = {u"Lisbon", u"Tromsø", u"Kraków", u"Nagoya", u"Quito", u"Perth"};
        for (long row = 0; row < rows; ++row) {
            const std::u16string number = QString::number(row).toStdU16String();
            rs.AddNew();
            rs.SetFieldValue(0, Variant::FromInt32(std::int32_t(row)));
            rs.SetFieldValue(1, Variant::FromText(u"Customer number " + number));
            // Cities cycle with the row number: row 8 takes index 8 % 6 = 2, "Kraków".
            rs.SetFieldValue(2, Variant::FromText(kCities[row % 6]));
            // Amounts repeat every 9973 rows; row 10 stores 10 * 1.25 = 12.5.
            rs.SetFieldValue(3, Variant::FromDouble(double(row % 9973) * 1.25));
            rs.SetFieldValue(4, Variant::FromDate(36526.0 + double(row % 5000)));
            rs.SetFieldValue(5, Variant::FromText(u"Delivered to the back door, ring twice; order " + number +
                                                  u" was paid in advance by bank transfer."));
            rs.Update();
        }
        // Closed in the reverse order of opening before reporting success.
        rs.Close();
        table.Close();
        db.Close();
        return true;
    } catch (const CException& e) {
        std::fprintf(stderr, "cannot make the database: %s\n", ToUtf8(e.GetErrorMessage()).c_str());
        return false;
    }
}
