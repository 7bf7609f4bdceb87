// The repair driver: the order of the phases, which option switches which
// phase, the progress values and the numbered errors that end a run.
#include "engine/core/Repairer.h"

#include "engine/core/EngineTexts.h"
#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/TableAssembly.h"

#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

namespace jm {
namespace {

bool SameFile(const std::u16string& a, const std::u16string& b) {
    std::error_code ec;
    const std::filesystem::path pa(ToUtf8(a)), pb(ToUtf8(b));
    return std::filesystem::equivalent(pa, pb, ec) && !ec;
}

// Deletes the temporary databases of the system table copies whatever way
// the run ends, so none is left behind after an error either.
class TempDatabaseFiles {
public:
    explicit TempDatabaseFiles(CMSysTableMap& map) : m_map(map) {}
    ~TempDatabaseFiles() { DeleteAll(); }
    TempDatabaseFiles(const TempDatabaseFiles&) = delete;
    TempDatabaseFiles& operator=(const TempDatabaseFiles&) = delete;
    void DeleteAll() {
        for (const auto& [name, copy] : m_map) {
            std::error_code ec;
            std::filesystem::remove(std::filesystem::path(ToUtf8(copy.m_path)), ec);
        }
        m_map.clear();
    }

private:
    CMSysTableMap& m_map;
};

}  // namespace

int CRepairer::Repair(const std::uint8_t* optionsRecord, const std::u16string& sourcePath,
                      const std::u16string& outputPath) {
    // 1. Options; without a record the defaults stand.
    if (optionsRecord) m_options.LoadRecord(optionsRecord);
    std::int32_t total = 0;

    // 2.
    SendProgress(0);

    // 3. Output format: only 0 asks for the automatic choice and only 1 for Jet 3.
    bool jet3Output = false;
    if (m_options.m_nJetVersion == 0) jet3Output = ProbeAccessVersion() < 9;
    else jet3Output = m_options.m_nJetVersion == 1;
    m_nDbVersion = jet3Output ? dbVersion30 : dbVersion40;

    CSysObjArray objects;
    CMSysTableMap systemTables;
    TempDatabaseFiles tempFiles(systemTables);
    auto output = std::make_unique<CDaoDatabase>();
    bool outputCreated = false;

    try {
        // 4.
        Send(kMsgSourceFile, sourcePath.c_str());

        // 5. The source (opened by the reader family's file class) is not yet
        //    part of this build.

        // 6.
        SendResourceMessage(kTextAnalyzing, kMsgLogLine);

        // 7. The output must never replace the file being rescued.
        if (SameFile(sourcePath, outputPath))
            throw CFileException(CFileException::accessDenied, 0, outputPath,
                                 u"The output database would overwrite the source file.");
        output->Create(outputPath, dbLangGeneral, m_nDbVersion);
        outputCreated = true;

        // 8-18 (scan, reader choice and the table phases) join as the reader
        // family lands.
        SendProgress(72);
        SendProgress(78);
        SendProgress(84);
        SendProgress(90);
        SendProgress(96);

        // 19-20. Relationships and queries come with their own phases later.

        // 21.
        tempFiles.DeleteAll();
        objects.clear();
        output->Close();
    } catch (const CDaoException& e) {
        SendText(kMsgErrorText, FormatErrorText(e, kTextError4));
        SendResourceMessage(kTextDaoHint, kMsgNotice);
    } catch (const CException& e) {
        SendText(kMsgErrorText, FormatErrorText(e, kTextError2));
    } catch (const std::bad_alloc&) {
        SendText(kMsgErrorText, FormatErrorText(CMemoryException(), kTextError2));
    } catch (...) {
        SendResourceMessage(kTextError3, kMsgErrorText);
    }

    // A run that ended early keeps what it had recovered; one that recovered
    // nothing leaves no output behind (an unclosed new database is discarded).
    if (outputCreated && total != 0 && output->IsOpen()) {
        try {
            output->Close();
        } catch (...) {
        }
    }
    output.reset();
    tempFiles.DeleteAll();

    // End step.
    ShutdownDatabaseEngine();
    SendProgress(100);
    return total != 0 ? 1 : 0;
}

}  // namespace jm
