// SQLite export of a large database: writes a database of the size asked
// (default 1 GiB: rows of numbers, dates, text, a memo and an OLE value of
// about 4 KB in all) under the temporary folder, exports it to SQLite in a
// child process and prints the file's MiB per second of wall-clock time,
// the child's CPU time and its peak resident memory. Both files are removed.
//
//   bench_ExportSqlite [MiB]      (TMPDIR chooses the folder)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/export/ExportRun.h"

namespace fs = std::filesystem;

namespace {

void MakeDatabase(const fs::path& path, std::uint64_t bytes) {
    jm::CDaoDatabase db;
    db.Create(jm::FromUtf8(path.string()), jm::dbLangGeneral, jm::dbVersion40);
    jm::CDaoTableDef table(&db);
    table.Create(u"Rows");
    auto field = [&](const char16_t* name, short type, long size) {
        jm::CDaoFieldInfo f;
        f.m_strName = name;
        f.m_nType = type;
        f.m_lSize = size;
        f.m_bAllowZeroLength = true;
        table.CreateField(f);
    };
    field(u"Id", jm::dbLong, 4);
    field(u"Name", jm::dbText, 50);
    field(u"Amount", jm::dbCurrency, 8);
    field(u"Taken", jm::dbDate, 8);
    field(u"Ratio", jm::dbDouble, 8);
    field(u"Notes", jm::dbMemo, 0);
    field(u"Picture", jm::dbLongBinary, 0);
    jm::CDaoIndexInfo key;
    key.m_strName = u"PrimaryKey";
    key.m_fields.push_back({u"Id", false});
    key.m_bPrimary = key.m_bUnique = true;
    table.CreateIndex(key);
    table.Append();
    jm::CDaoRecordset rows(&db);
    rows.Open(&table);
    std::vector<std::uint8_t> picture(2000);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
    const std::uint64_t rowCount = bytes / 4300 + 1;
    for (std::uint64_t i = 0; i < rowCount; ++i) {
        rows.AddNew();
        rows.SetFieldValue(0, jm::Variant::FromInt32(static_cast<std::int32_t>(i)));
        rows.SetFieldValue(1, jm::Variant::FromText(u"row " + jm::FromUtf8(std::to_string(i))));
        rows.SetFieldValue(2, jm::Variant::FromCurrency(static_cast<std::int64_t>(i) * 12345));
        rows.SetFieldValue(3, jm::Variant::FromDate(36526.0 + static_cast<double>(i % 10000) + 0.25));
        rows.SetFieldValue(4, jm::Variant::FromDouble(static_cast<double>(i) / 7));
        rows.SetFieldValue(5, jm::Variant::FromText(std::u16string(600 + i % 400, static_cast<char16_t>(u'a' + i % 26))));
        picture[0] = static_cast<std::uint8_t>(i);
        rows.SetFieldValue(6, jm::Variant::FromBytes(picture));
        rows.Update();
    }
    rows.Close();
    table.Close();
    db.Close();
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const fs::path folder = fs::temp_directory_path();
    const std::string stem = "bench-export-" + std::to_string(::getpid());
    const fs::path database = folder / (stem + ".mdb"), sqlite = folder / (stem + ".sqlite");

    auto made = std::chrono::steady_clock::now();
    MakeDatabase(database, mib << 20);
    const double makeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count();
    const double size = static_cast<double>(fs::file_size(database)) / (1 << 20);
    std::printf("database: %.0f MiB written in %.1f s\n", size, makeSeconds);

    std::fflush(stdout);  // the child must not print the parent's buffered lines again
    // The export runs in a child, so that its CPU time and peak memory are its own.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            const jm::ExportSummary summary = jm::ExportAccessDatabase(database, jm::ExportFormat::Sqlite, sqlite);
            std::printf("exported %llu rows\n", static_cast<unsigned long long>(summary.rows));
            std::fflush(stdout);
            ::_exit(0);
        } catch (const jm::ExportError& e) {
            std::fprintf(stderr, "export failed: %s\n", e.what());
            ::_exit(1);
        }
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) {
        std::printf("SQLite export: %.1f s wall, %.1f MiB/s of database; CPU %.1f s user + %.1f s system "
                    "(%.1f MiB/s of CPU time); peak resident memory %ld MiB; SQLite file %.0f MiB\n",
                    wall, size / wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime),
                    size / (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)), usage.ru_maxrss / 1024,
                    static_cast<double>(fs::file_size(sqlite)) / (1 << 20));
    }
    std::error_code ignored;
    fs::remove(database, ignored);
    fs::remove(sqlite, ignored);
    return ok ? 0 : 1;
}
