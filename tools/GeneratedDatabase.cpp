#include "tools/GeneratedDatabase.h"

#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine/core/UString.h"
#include "engine/core/Variant.h"
#include "engine/db/Dao.h"

namespace jmtools {
namespace {

using jm::Variant;

// Words of ordinary business text; some carry letters outside Latin-1 so
// that the text columns hold more than one kind of character.
constexpr std::array<const char16_t*, 48> kWords = {
    u"order",    u"delivery", u"invoice",  u"customer", u"payment", u"account", u"the",      u"and",
    u"of",       u"to",       u"for",      u"with",     u"was",     u"is",      u"received", u"shipped",
    u"pending",  u"returned", u"credit",   u"balance",  u"discount", u"service", u"contract", u"address",
    u"Müller",   u"Straße",   u"café",     u"façade",   u"Ørsted",  u"Łódź",    u"Ελλάδα",   u"Москва",
    u"warehouse", u"pallet",  u"quantity", u"price",    u"tax",     u"note",    u"urgent",   u"monthly",
    u"report",   u"phone",    u"email",    u"meeting",  u"agreed",  u"renewal", u"branch",   u"supplier",
};
constexpr std::array<const char16_t*, 12> kCities = {u"London", u"Paris",  u"Berlin",  u"Madrid",
                                                     u"Rome",   u"Vienna", u"Zürich",  u"Kraków",
                                                     u"Oslo",   u"Dublin", u"Lisbon",  u"Αθήνα"};
constexpr std::array<const char16_t*, 10> kNames = {u"Anna",  u"Ben",   u"Chloé", u"David", u"Eva",
                                                    u"Frank", u"Greta", u"Hugo",  u"Inés",  u"Jürgen"};

class Generator {
public:
    explicit Generator(std::uint64_t seed) : m_random(seed) {}

    std::uint64_t Below(std::uint64_t n) { return m_random() % n; }

    // Sentences of words up to about length characters.
    std::u16string Text(std::size_t length) {
        std::u16string text;
        text.reserve(length + 16);
        bool sentenceStart = true;
        while (text.size() < length) {
            std::u16string word = kWords[Below(kWords.size())];
            if (sentenceStart && word[0] >= u'a' && word[0] <= u'z') word[0] = static_cast<char16_t>(word[0] - 32);
            text += word;
            sentenceStart = Below(9) == 0;
            text += sentenceStart ? u". " : u" ";
        }
        text.resize(length);
        return text;
    }

    // Bytes that look like a small file: a header, runs and noise.
    std::vector<std::uint8_t> Blob(std::size_t length) {
        std::vector<std::uint8_t> blob(length);
        const std::uint8_t header[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        for (std::size_t i = 0; i < length; ++i) {
            if (i < sizeof header) blob[i] = header[i];
            else if ((i / 256) % 3 == 0) blob[i] = static_cast<std::uint8_t>(i);
            else blob[i] = static_cast<std::uint8_t>(m_random());
        }
        return blob;
    }

    std::u16string Person() {
        return std::u16string(kNames[Below(kNames.size())]) + u" " + kWords[Below(kWords.size())];
    }
    std::u16string City() { return kCities[Below(kCities.size())]; }
    double Day() { return 36526.0 + static_cast<double>(Below(9000)) + static_cast<double>(Below(86400)) / 86400.0; }

private:
    std::mt19937_64 m_random;
};

struct Column {
    const char16_t* name;
    short type;
    long size;
    long attributes = 0;
};

class TableWriter {
public:
    TableWriter(jm::CDaoDatabase& db, const char16_t* name, const std::vector<Column>& columns)
        : m_table(&db), m_records(&db) {
        m_table.Create(name);
        for (const Column& column : columns) {
            jm::CDaoFieldInfo info;
            info.m_strName = column.name;
            info.m_nType = column.type;
            info.m_lSize = column.size;
            info.m_lAttributes = column.attributes;
            info.m_bAllowZeroLength = column.type == jm::dbText || column.type == jm::dbMemo;
            m_table.CreateField(info);
        }
        m_table.Append();
        m_records.Open(&m_table);
    }
    ~TableWriter() {
        m_records.Close();
        m_table.Close();
    }
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // values[i] goes to field i + 1 (field 0 is the counter).
    void Add(std::vector<Variant> values) {
        m_records.AddNew();
        for (std::size_t i = 0; i < values.size(); ++i) m_records.SetFieldValue(static_cast<int>(i + 1), values[i]);
        m_records.Update();
    }

private:
    jm::CDaoTableDef m_table;
    jm::CDaoRecordset m_records;
};

}  // namespace

GeneratedDatabaseInfo WriteGeneratedDatabase(const std::filesystem::path& path, std::uint64_t valueBytes,
                                             std::uint64_t seed, int versionOption) {
    Generator gen(seed);
    GeneratedDatabaseInfo info;
    jm::CDaoDatabase db;
    db.Create(jm::FromUtf8(path.string()), jm::dbLangGeneral, versionOption);

    // Shares of the values: customers 5 %, orders 15 %, documents 50 %,
    // pictures 30 %; the tables are written one after the other.
    const std::uint64_t customersBytes = valueBytes / 20, ordersBytes = valueBytes * 3 / 20,
                        documentsBytes = valueBytes / 2, picturesBytes = valueBytes - customersBytes - ordersBytes -
                                                                         documentsBytes;
    std::uint64_t customers = 0;
    {
        TableWriter t(db, u"Customers",
                      {{u"Id", jm::dbLong, 4, jm::dbAutoIncrField},
                       {u"Name", jm::dbText, 60},
                       {u"City", jm::dbText, 40},
                       {u"Email", jm::dbText, 100},
                       {u"Joined", jm::dbDate, 8},
                       {u"Balance", jm::dbCurrency, 8},
                       {u"Active", jm::dbBoolean, 1},
                       {u"Remarks", jm::dbMemo, 0}});
        for (std::uint64_t written = 0; written < customersBytes || customers == 0; ++customers) {
            std::u16string name = gen.Person(), remarks = gen.Text(20 + gen.Below(400));
            std::u16string email = u"customer" + jm::FromUtf8(std::to_string(customers)) + u"@example.com";
            written += 2 * (name.size() + remarks.size() + email.size()) + 40;
            t.Add({Variant::FromText(std::move(name)), Variant::FromText(gen.City()), Variant::FromText(std::move(email)),
                   Variant::FromDate(gen.Day()), Variant::FromCurrency(static_cast<std::int64_t>(gen.Below(100000000))),
                   Variant::FromBool(gen.Below(4) != 0), Variant::FromText(std::move(remarks))});
        }
    }
    std::uint64_t orders = 0;
    {
        TableWriter t(db, u"Orders",
                      {{u"Id", jm::dbLong, 4, jm::dbAutoIncrField},
                       {u"Customer", jm::dbLong, 4},
                       {u"Product", jm::dbText, 120},
                       {u"Quantity", jm::dbInteger, 2},
                       {u"Price", jm::dbDouble, 8},
                       {u"Ordered", jm::dbDate, 8},
                       {u"Comment", jm::dbMemo, 0}});
        for (std::uint64_t written = 0; written < ordersBytes || orders == 0; ++orders) {
            std::u16string product = gen.Text(10 + gen.Below(60)), comment = gen.Text(gen.Below(300));
            written += 2 * (product.size() + comment.size()) + 30;
            t.Add({Variant::FromInt32(static_cast<std::int32_t>(1 + gen.Below(customers))),
                   Variant::FromText(std::move(product)), Variant::FromInt16(static_cast<std::int16_t>(1 + gen.Below(500))),
                   Variant::FromDouble(static_cast<double>(gen.Below(1000000)) / 100.0), Variant::FromDate(gen.Day()),
                   Variant::FromText(std::move(comment))});
        }
    }
    std::uint64_t documents = 0;
    {
        TableWriter t(db, u"Documents",
                      {{u"Id", jm::dbLong, 4, jm::dbAutoIncrField},
                       {u"Title", jm::dbText, 200},
                       {u"Author", jm::dbText, 60},
                       {u"Written", jm::dbDate, 8},
                       {u"Body", jm::dbMemo, 0},
                       {u"Attachment", jm::dbLongBinary, 0}});
        for (std::uint64_t written = 0; written < documentsBytes || documents == 0; ++documents) {
            std::u16string title = gen.Text(20 + gen.Below(120)), body = gen.Text(200 + gen.Below(6000));
            std::vector<std::uint8_t> attachment = gen.Blob(gen.Below(3) == 0 ? 0 : 500 + gen.Below(8000));
            written += 2 * (title.size() + body.size()) + attachment.size() + 40;
            t.Add({Variant::FromText(std::move(title)), Variant::FromText(gen.Person()), Variant::FromDate(gen.Day()),
                   Variant::FromText(std::move(body)),
                   attachment.empty() ? Variant() : Variant::FromBytes(std::move(attachment))});
        }
    }
    std::uint64_t pictures = 0;
    {
        TableWriter t(db, u"Pictures",
                      {{u"Id", jm::dbLong, 4, jm::dbAutoIncrField},
                       {u"Caption", jm::dbText, 100},
                       {u"Taken", jm::dbDate, 8},
                       {u"Picture", jm::dbLongBinary, 0}});
        for (std::uint64_t written = 0; written < picturesBytes || pictures == 0; ++pictures) {
            std::u16string caption = gen.Text(10 + gen.Below(80));
            std::vector<std::uint8_t> picture = gen.Blob(2000 + gen.Below(30000));
            written += 2 * caption.size() + picture.size() + 20;
            t.Add({Variant::FromText(std::move(caption)), Variant::FromDate(gen.Day()),
                   Variant::FromBytes(std::move(picture))});
        }
    }
    db.Close();
    info.rows = customers + orders + documents + pictures;
    info.tables = 4;
    return info;
}

void WriteOrdersDatabase(const std::filesystem::path& path, std::uint64_t rows) {
    jm::CDaoDatabase db;
    db.Create(jm::FromUtf8(path.string()), jm::dbLangGeneral, jm::dbVersion40);
    {
        TableWriter t(db, u"Orders",
                      {{u"Id", jm::dbLong, 4, jm::dbAutoIncrField},
                       {u"Customer", jm::dbText, 50},
                       {u"City", jm::dbText, 40},
                       {u"Amount", jm::dbDouble, 8},
                       {u"Ordered", jm::dbDate, 8},
                       {u"Note", jm::dbText, 120}});
        static const char16_t* const kOrderCities[] = {u"Lisbon", u"Tromsø", u"Kraków", u"Nagoya", u"Quito", u"Perth"};
        for (std::uint64_t row = 0; row < rows; ++row) {
            const std::u16string number = jm::FromUtf8(std::to_string(row));
            t.Add({Variant::FromText(u"Customer number " + number), Variant::FromText(kOrderCities[row % 6]),
                   Variant::FromDouble(static_cast<double>(row % 9973) * 1.25),
                   Variant::FromDate(36526.0 + static_cast<double>(row % 5000)),
                   Variant::FromText(u"Delivered to the back door, ring twice; order " + number +
                                     u" was paid in advance by bank transfer.")});
        }
    }
    db.Close();
}

}  // namespace jmtools
