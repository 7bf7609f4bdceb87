#include "engine/output/RecordsetSink.h"

#include "engine/core/Exceptions.h"
#include "engine/db/Dao.h"

namespace jm {

void CRecordsetSink::BeginRecord() { m_recordset.AddNew(); }

void CRecordsetSink::SetValue(std::size_t i, const Variant& value) {
    try {
        m_recordset.SetFieldValue(static_cast<int>(i), value);
    } catch (const CException&) {
        // The field keeps the value the new record had.
    }
}

void CRecordsetSink::StoreRecord() { m_recordset.Update(); }

}  // namespace jm
