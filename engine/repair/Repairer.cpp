// The repair driver: the order of the phases, which option switches which
// phase, the progress values and the numbered errors that end a run.
#include "engine/repair/Repairer.h"

#include "engine/core/EngineTexts.h"
#include "engine/core/Exceptions.h"
#include "engine/core/FileEx.h"
#include "engine/core/UString.h"
#include "engine/db/Dao.h"
#include "engine/jet/FileHeader.h"
#include "engine/jet/MdbFile.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/output/RelationRecovery.h"
#include "engine/query/QueryRecovery.h"
#include "engine/repair/BothPageScans.h"
#include "engine/repair/TableAssembly.h"

#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

namespace jm {
namespace {

// Text after the last folder separator of a path, or the whole path.
std::u16string FileNamePart(const std::u16string& path) {
    const auto slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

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

unsigned ProbeAccessVersion() { return 9; }

int ChooseOutputVersion(std::uint16_t formatOption, const FileHeaderInfo& header, const std::u16string& sourcePath) {
    switch (formatOption) {
        case kOutputFormatJet3: return dbVersion30;
        case kOutputFormatAce: return AceVersionOption(header.format == FileFormat::Ace ? header.versionCode : 2);
        case kOutputFormatAuto: break;
        default: return dbVersion40;
    }
    // ACE in, ACE out; a header too damaged to tell goes by the file name.
    if (header.format == FileFormat::Ace) return AceVersionOption(header.versionCode);
    if (header.format == FileFormat::Unknown && HasAccdbExtension(sourcePath)) return AceVersionOption(2);
    return ProbeAccessVersion() < 9 ? dbVersion30 : dbVersion40;
}

std::u16string OutputVersionText(int versionOption) {
    switch (versionOption) {
        case dbVersion30: return u"Jet 3 (Access 95/97)";
        case dbVersion40: return u"Jet 4 (Access 2000/2002/2003)";
        case dbVersion120: return u"ACE 12 (Access 2007)";
        case dbVersion140: return u"ACE 14 (Access 2010)";
        case dbVersion150: return u"ACE 15 (Access 2013)";
        case dbVersion160: return u"ACE 16 (Access 2016)";
        case dbVersion170: return u"ACE 17 (Access 2019)";
        default: return {};
    }
}

std::unique_ptr<CFileEx> CRepairer::MakeSourceFile() const { return std::make_unique<CFileEx>(); }

int CRepairer::Repair(const std::uint8_t* optionsRecord, const std::u16string& sourcePath,
                      const std::u16string& outputPath) {
    // Options; without a record the defaults stand.
    if (optionsRecord) m_options.LoadRecord(optionsRecord);
    std::int32_t total = 0;
    m_stopAnswered = false;
    // The end step: the only way out of a run.
    auto endRun = [&] {
        ShutdownDatabaseEngine();
        SendProgress(100);
        return total != 0 ? 1 : 0;
    };

    SendProgress(0);

    CSysObjArray objects;
    CMSysTableMap systemTables;
    TempDatabaseFiles tempFiles(systemTables);
    auto output = std::make_unique<CDaoDatabase>();
    bool outputCreated = false;
    bool outputFinished = false;  // closed, so its file is in place
    bool writeFailed = false;

    try {
        Send(kMsgSourceFile, sourcePath.c_str());

        // The source: read-only, others may read it but not write it.
        const std::unique_ptr<CFileEx> sourceFile = MakeSourceFile();
        CFileEx& source = *sourceFile;
        try {
            source.Open(sourcePath);
        } catch (const CFileException& e) {
            const std::u16string text =
                e.m_cause == CFileException::sharingViolation
                    ? FormatText(LoadEngineText(kTextError6),
                                 {std::u16string_view(FileNamePart(e.m_strFileName.empty() ? sourcePath
                                                                                           : e.m_strFileName))})
                    : FormatErrorText(e, kTextError1);
            SendText(kMsgErrorText, text);
            SendText(kMsgNotice, text);
            return endRun();
        }

        SendResourceMessage(kTextAnalyzing, kMsgLogLine);

        // What the header says names the source and, when the user leaves
        // the output format open, chooses it. A protection that hides the
        // rows ends the run before any output is made.
        std::vector<std::uint8_t> firstPage(0x1000);
        firstPage.resize(source.ReadAt(0, firstPage.data(), firstPage.size()));
        const FileHeaderInfo header = ReadFileHeader(firstPage.data(), firstPage.size());
        SendLogLine(FormatText(LoadEngineText(kTextSourceFormat), {std::u16string_view(DescribeFileFormat(header))}));
        if (ProtectionHidesData(header.protection)) {
            const std::u16string text =
                FormatText(LoadEngineText(kTextError7), {std::u16string_view(DescribeProtection(header))});
            SendText(kMsgErrorText, text);
            SendText(kMsgNotice, text);
            return endRun();
        }
        if (header.protection != FileProtection::None) SendLogLine(DescribeProtection(header));
        m_nDbVersion = ChooseOutputVersion(m_options.m_nJetVersion, header, sourcePath);
        SendLogLine(FormatText(LoadEngineText(kTextOutputFormat), {std::u16string_view(OutputVersionText(m_nDbVersion))}));

        // The output database; it must never replace the file being rescued.
        if (SameFile(sourcePath, outputPath))
            throw CFileException(CFileException::accessDenied, 0, outputPath,
                                 u"The output database would overwrite the source file.");
        output->Create(outputPath, dbLangGeneral, m_nDbVersion);
        outputCreated = true;

        // Both readers scan the whole file; the one that recognised more is
        // kept. Beside the first, the second reads through a handle of its own.
        std::unique_ptr<CFileEx> secondSource;
        if (m_bSecondThread) {
            secondSource = MakeSourceFile();
            try {
                secondSource->Open(sourcePath);
            } catch (const CFileException&) {
                secondSource.reset();  // the scans then run one after the other
            }
        }
        auto jet3 = std::make_unique<CMDBJ3File>(this, &source);
        auto jet4 = std::make_unique<CMDBJ4File>(this, secondSource ? secondSource.get() : &source);
        ScanWithBothReaders(*this, *jet3, *jet4, secondSource != nullptr);

        CMDBFile& reader = *SelectReader(jet3.get(), jet4.get());

        // Usage maps (owner 0), page 1 and the long-value pages never become
        // tables.
        CPageManager& pages = reader.Pages();
        pages.ExcludePageGroup(reader.PageOffset(0));
        pages.MarkTableDefDone(reader.PageOffset(1));
        pages.ExcludePageGroup(reader.PageOffset(1));
        pages.ExcludePageGroup(reader.PageOffset(kLongValueOwner));

        // A dropped table's rows are stale data like deleted rows: without
        // deleted-record recovery they do not come back either.
        if (m_options.m_bRecoverDelTable == 0 || m_options.m_bRecoverDelRec == 0) ExcludeDeletedTables(reader);
        if (m_options.m_bRecoverDelRec == 0) ExcludeStaleGroups(reader);

        // The catalogue's own count is not a recovery. Its pages with a
        // damaged owner join it first; those of the tables it names join
        // them once it is read.
        AdoptOwnedOrphanPages(reader, {reader.PageOffset(2)});
        RecoverCatalogue(reader, objects);
        if (m_options.m_bRecoverDelTable == 0 || m_options.m_bRecoverDelRec == 0)
            ExcludeReplacedDefinitions(reader, objects);

        // Tables in steps of decreasing certainty.
        AdoptOwnedOrphanPages(reader, CatalogueTableDefinitions(reader, objects));
        total += RecoverCatalogueTables(reader, objects, systemTables, output.get());
        // Only Access 2007 and later make complex-column templates; a header
        // too damaged to tell goes by the file name, as the output does.
        const bool aceSource = header.format == FileFormat::Ace ||
                               (header.format == FileFormat::Unknown && HasAccdbExtension(sourcePath));
        ExcludeSystemDefinitions(reader, aceSource);
        SendProgress(72);
        total += RecoverUnlistedTables(reader, output.get());
        SendProgress(78);
        if (m_options.m_bMatchOrphanPages != 0) total += MatchOrphanGroups(reader, output.get());
        SendProgress(84);
        total += RecoverEmptyTables(reader, output.get());
        SendProgress(90);
        total += RecoverGroupsWithoutDefinition(reader, output.get());
        SendProgress(96);

        if (m_options.m_bRecoverRelation != 0) total += RecoverRelations(*this, systemTables, output.get());
        if (m_options.m_bRecoverQueries != 0) total += RecoverQueries(*this, systemTables, objects, output.get());

        // Clean up. An output without anything recovered is never put in
        // place: an existing file of its name stays as it was.
        tempFiles.DeleteAll();
        source.Close();
        if (secondSource) secondSource->Close();
        objects.clear();
        jet3.reset();
        jet4.reset();
        if (total != 0) {
            output->Close();
            outputFinished = true;
        }
    } catch (const COutputFileError& e) {
        // A full disk or a missing folder says so in its own words, and
        // nothing more is attempted on the output.
        writeFailed = true;
        SendText(kMsgErrorText, e.Message());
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
    if (outputCreated && total != 0 && !writeFailed && output->IsOpen()) {
        try {
            output->Close();
            outputFinished = true;
        } catch (const COutputFileError& e) {
            SendText(kMsgErrorText, e.Message());
        } catch (...) {
        }
    }
    output.reset();
    tempFiles.DeleteAll();
    // What could not be written out was not recovered: an output that was
    // never finished (a full disk, a write error) is no success.
    if (!outputFinished) total = 0;
    return endRun();
}

}  // namespace jm
