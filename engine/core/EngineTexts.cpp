#include "engine/core/EngineTexts.h"

#include "engine/core/UString.h"

#include <cstdlib>

namespace jm {

std::u16string DatabaseEngineDownloadUrl() {
    if (const char* url = std::getenv("JETMEND_DB_ENGINE_URL"); url && *url) return FromUtf8(url);
    return u"https://www.zembrix.com/download/dbengine.html";
}

std::u16string LoadEngineText(unsigned number) {
    switch (number) {
    case kTextRecoveredField: return u"Recovered_Field%lu";
    case kTextRecoveredTable: return u"Recovered_Table%lu";
    case kTextAnalyzing: return u"Analyzing the source file...";
    case kTextRecoverTable: return u"Recover table '%s'.";
    case kTextAddRecords: return u"Add %lu records.";
    case kTextError1: return u"Error 1: Cannot open the file to be repaired. %1";
    case kTextError2: return u"Error 2: General error. %1";
    case kTextError3: return u"Error 3: Unknown error.";
    case kTextError4: return u"Error 4: DAO error. %1";
    case kTextRecoveredIndex: return u"Recovered_Index%lu";
    case kTextRecoveredRelation: return u"Recovered_Relation%lu";
    case kTextRecoverRelation: return u"Recover relation '%s'.";
    case kTextError6:
        return u"Error 6: Share violation when opening the source file '%s'.\r\n"
               u"Please close any other applications accessing the file and try again.\r\n"
               u"If this still cannot work, then please make a copy of the source file, then repair the copy instead.";
    case kTextDaoHint:
        return u"DAO error. Please make sure you have installed Microsoft Access or DAO.\r\n"
               u"Otherwise, please download our DAO installer at " +
               DatabaseEngineDownloadUrl() +
               u", \r\nrun it to install DAO, and then repair your file again with Zembrix Access Repair.";
    case kTextRecoverQuery: return u"Recover query '%s'.";
    case kTextRecoveredQuery: return u"Recovered_Query%lu";
    case kTextError5: return u"Error 5: Fail to recover query '%s'. %s.";
    case kTextSourceFormat: return u"Source database: %s.";
    case kTextOutputFormat: return u"Output database: %s.";
    case kTextError7: return u"Error 7: The source database cannot be read. %s";
    case kTextColumnToChildTable:
        return u"Column '%s' of table '%s' holds several values per row (attachments, a multi-value list or the "
               u"earlier texts of an append-only memo); "
               u"the column keeps the number that ties a row to its values, and the values are in table '%s'.";
    case kTextColumnTypeChanged: return u"Column '%s' of table '%s': %s.";
    default: return {};
    }
}

}  // namespace jm
