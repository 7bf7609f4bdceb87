// Names of the objects created in the output database.
#pragma once

#include <string>

namespace jm {

// The name without leading white space when the database engine accepts it
// (1 to 64 characters, none of . ! ` [ ] " and no control character);
// otherwise the next generated name of the kind.
std::u16string MakeValidObjectName(const std::u16string& name, unsigned textNumber);

// The kind's numbered format (kTextRecoveredTable, kTextRecoveredField,
// kTextRecoveredIndex, kTextRecoveredRelation, kTextRecoveredQuery) filled
// with the kind's process-wide counter, which then advances.
std::u16string NextGeneratedName(unsigned textNumber);

}  // namespace jm
