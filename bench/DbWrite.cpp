// Writing speed and memory of the database layer: 100,000 rows with a memo
// column into a new Jet 4 and Jet 3 database, as rows per second, MB/s of
// file written, and resident memory while the rows are added.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"

namespace {

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void Run(int versionOption, bool withIndex, const std::filesystem::path& dir) {
    const int rows = 100000;
    const std::filesystem::path file = dir / (std::string("bench") + std::to_string(versionOption) +
                                              (withIndex ? "i" : "") + ".mdb");
    std::filesystem::remove(file);
    const long before = ResidentKb();
    const auto start = std::chrono::steady_clock::now();
    jm::CDaoDatabase db;
    db.Create(file.u16string(), jm::dbLangGeneral, versionOption);
    jm::CDaoTableDef def(&db);
    def.Create(u"Bench");
    auto field = [&](const char16_t* name, short type, long size, long attributes = 0) {
        jm::CDaoFieldInfo f;
        f.m_strName = name;
        f.m_nType = type;
        f.m_lSize = size;
        f.m_lAttributes = attributes;
        f.m_bAllowZeroLength = type == jm::dbText || type == jm::dbMemo;
        def.CreateField(f);
    };
    field(u"Id", jm::dbLong, 4, jm::dbAutoIncrField);
    field(u"Name", jm::dbText, 50);
    field(u"Amount", jm::dbCurrency, 8);
    field(u"Created", jm::dbDate, 8);
    field(u"Notes", jm::dbMemo, 0);
    if (withIndex) {
        jm::CDaoIndexInfo pk;
        pk.m_strName = u"PrimaryKey";
        pk.m_fields = {{u"Id", false}};
        pk.m_bPrimary = pk.m_bUnique = true;
        def.CreateIndex(pk);
    }
    def.Append();
    jm::CDaoRecordset rs(&db);
    rs.Open(&def);
    long rssAt[4] = {0, 0, 0, 0};
    for (int i = 0; i < rows; ++i) {
        rs.AddNew();
        rs.SetFieldValue(1, jm::Variant::FromText(u"Customer " + jm::FromUtf8(std::to_string(i))));
        rs.SetFieldValue(2, jm::Variant::FromCurrency(static_cast<std::int64_t>(i) * 31337));
        rs.SetFieldValue(3, jm::Variant::FromDate(40000.0 + i / 100.0));
        // Memo sizes 0..599 characters: inline, one long-value row, all kinds of pages.
        rs.SetFieldValue(4, jm::Variant::FromText(std::u16string(static_cast<std::size_t>(i % 600), u'a' + i % 26)));
        rs.Update();
        if (i == 0) rssAt[0] = ResidentKb();
        if (i == rows / 4) rssAt[1] = ResidentKb();
        if (i == rows / 2) rssAt[2] = ResidentKb();
    }
    rssAt[3] = ResidentKb();
    rs.Close();
    db.Close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    std::printf("%s%s: %d rows in %.2f s = %.0f rows/s, file %.1f MB = %.1f MB/s; RSS KB before %ld, "
                "after row 1 %ld, 25k %ld, 50k %ld, 100k %ld\n",
                versionOption == jm::dbVersion30 ? "Jet 3" : "Jet 4", withIndex ? " + primary key" : "", rows, seconds,
                rows / seconds, mb, mb / seconds, before, rssAt[0], rssAt[1], rssAt[2], rssAt[3]);
    std::filesystem::remove(file);
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path();
    try {
        for (int version : {jm::dbVersion40, jm::dbVersion30})
            for (bool index : {false, true}) Run(version, index, dir);
    } catch (const jm::CException& e) {
        std::fprintf(stderr, "error: %s\n", jm::ToUtf8(e.GetErrorMessage()).c_str());
        return 1;
    }
    return 0;
}
