// The engine's numbered texts (19000-19022).
#pragma once

#include <string>

namespace jm {

enum EngineText : unsigned {
    kTextRecoveredField = 19000,
    kTextRecoveredTable = 19001,
    kTextAnalyzing = 19002,
    kTextRecoverTable = 19003,
    kTextAddRecords = 19004,
    kTextError1 = 19005,
    kTextError2 = 19006,
    kTextError3 = 19007,
    kTextError4 = 19008,
    kTextRecoveredIndex = 19010,
    kTextRecoveredRelation = 19011,
    kTextRecoverRelation = 19012,
    kTextError6 = 19013,
    kTextDaoHint = 19014,
    kTextRecoverQuery = 19015,
    kTextRecoveredQuery = 19016,
    kTextError5 = 19017,
    kTextSourceFormat = 19018,
    kTextOutputFormat = 19019,
    kTextError7 = 19020,
    kTextColumnToChildTable = 19021,
    kTextColumnTypeChanged = 19022,
};

// The numbered text, or an empty text for a number that has none.
std::u16string LoadEngineText(unsigned number);

// Address named in the database-engine installation hint (text 19014).
// Taken from the environment variable JETMEND_DB_ENGINE_URL when set.
std::u16string DatabaseEngineDownloadUrl();

}  // namespace jm
