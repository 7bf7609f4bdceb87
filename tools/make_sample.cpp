// Writes the project's own sample database (Jet 4, through the engine's
// database layer) and, on request, a damaged copy of it for the demo:
//   make-sample SAMPLE.mdb [--damaged DAMAGED.mdb]
// The damage: the header page, the catalogue's definition (page 2) and every
// third row page of the user tables are overwritten with zeros.
#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/core/Variant.h"
#include "engine/db/Dao.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using jm::Variant;

struct Column {
    const char16_t* name;
    short type;
    long size;
};

void AddTable(jm::CDaoDatabase& db, const std::u16string& name, const std::vector<Column>& columns,
              const std::vector<std::vector<Variant>>& rows) {
    jm::CDaoTableDef table(&db);
    table.Create(name);
    for (const auto& column : columns) {
        jm::CDaoFieldInfo field;
        field.m_strName = column.name;
        field.m_nType = column.type;
        field.m_lSize = column.size;
        field.m_bAllowZeroLength = column.type == jm::dbText || column.type == jm::dbMemo;
        table.CreateField(field);
    }
    table.Append();
    jm::CDaoRecordset records(&db);
    records.Open(&table);
    for (const auto& row : rows) {
        records.AddNew();
        for (std::size_t i = 0; i < row.size(); ++i) records.SetFieldValue(static_cast<int>(i), row[i]);
        records.Update();
    }
    records.Close();
    table.Close();
}

// Days since 30 December 1899 of a civil date.
double OleDate(int year, unsigned month, unsigned day, double hours = 0) {
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long daysSince1970 = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
    return static_cast<double>(daysSince1970 + 25569) + hours / 24.0;
}

void WriteSample(const std::string& path) {
    const std::vector<const char16_t*> names = {u"Ada Lovelace",  u"Émile Zola",   u"Grace Hopper", u"Alan Turing",
                                                u"Jürgen Habermas", u"Linus Torvalds", u"Barbara Liskov",
                                                u"Tim Berners-Lee", u"Margaret Hamilton", u"Donald Knuth"};
    std::vector<std::vector<Variant>> customers;
    for (std::size_t i = 0; i < 60; ++i) {
        const auto n = static_cast<std::int32_t>(i + 1);
        customers.push_back({Variant::FromInt32(n), Variant::FromText(names[i % names.size()]),
                             Variant::FromDate(OleDate(2001 + static_cast<int>(i % 20), 1 + i % 12, 1 + i % 28, 9.5)),
                             Variant::FromCurrency(static_cast<std::int64_t>(n) * 12345),
                             Variant::FromBool(i % 3 != 0),
                             Variant::FromText(u"Customer since the early days; notes line " +
                                               jm::FromUtf8(std::to_string(n)) + u" with some more text.")});
    }
    std::vector<std::vector<Variant>> orders;
    for (std::size_t i = 0; i < 400; ++i) {
        const auto n = static_cast<std::int32_t>(i + 1);
        orders.push_back({Variant::FromInt32(n), Variant::FromInt32(static_cast<std::int32_t>(1 + i % 60)),
                          Variant::FromText(u"Item " + jm::FromUtf8(std::to_string(i % 37))),
                          Variant::FromInt16(static_cast<std::int16_t>(1 + i % 9)),
                          Variant::FromDouble(static_cast<double>(i % 97) * 1.25)});
    }

    jm::CDaoDatabase db;
    db.Create(jm::FromUtf8(path), jm::dbLangGeneral, jm::dbVersion40);
    AddTable(db, u"Customers",
             {{u"CustomerID", jm::dbLong, 4}, {u"Name", jm::dbText, 50}, {u"Joined", jm::dbDate, 8},
              {u"Balance", jm::dbCurrency, 8}, {u"Active", jm::dbBoolean, 1}, {u"Notes", jm::dbMemo, 0}},
             customers);
    AddTable(db, u"Orders",
             {{u"OrderID", jm::dbLong, 4}, {u"CustomerID", jm::dbLong, 4}, {u"Item", jm::dbText, 40},
              {u"Quantity", jm::dbInteger, 2}, {u"Price", jm::dbDouble, 8}},
             orders);
    db.Close();
}

std::uint32_t U32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void WriteDamaged(const std::string& sample, const std::string& damaged) {
    constexpr std::size_t kPage = 4096;
    std::ifstream in(sample, std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto zeroPage = [&](std::size_t page) {
        if ((page + 1) * kPage <= bytes.size()) std::fill_n(bytes.begin() + static_cast<long>(page * kPage), kPage, 0);
    };
    // Row pages of user tables: data pages whose owner is a definition beyond
    // the system tables the database starts with.
    std::size_t seen = 0, zeroed = 0;
    for (std::size_t page = 3; (page + 1) * kPage <= bytes.size(); ++page) {
        const std::size_t at = page * kPage;
        if (bytes[at] != 1) continue;
        const std::uint32_t owner = U32(bytes, at + 4);
        if (owner < 6 || owner == 0x4C41564C) continue;
        if (seen++ % 3 == 1) {
            zeroPage(page);
            ++zeroed;
        }
    }
    zeroPage(0);
    zeroPage(2);
    std::ofstream out(damaged, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::cout << "damaged copy: header page, catalogue definition and " << zeroed << " of " << seen
              << " row pages zeroed\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--damaged")) {
        std::cerr << "usage: make-sample SAMPLE.mdb [--damaged DAMAGED.mdb]\n";
        return 2;
    }
    try {
        WriteSample(argv[1]);
        if (argc == 4) WriteDamaged(argv[1], argv[3]);
    } catch (const jm::CException& e) {
        std::cerr << "make-sample: " << jm::ToUtf8(e.GetErrorMessage()) << '\n';
        return 1;
    }
    return 0;
}
