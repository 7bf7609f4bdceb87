#include "engine/output/RecordsetSink.h"

#include "engine/core/Exceptions.h"
#include "engine/db/Dao.h"

namespace jm {

namespace {

// The dates an Access date field holds: 1 January 100 to 31 December 9999.
constexpr double kFirstDay = -657434.0;
constexpr double kDayAfterLast = 2958466.0;

// A value no field of its kind takes: a date outside that range (what a
// damaged row's bytes often decode to) would make the output unreadable.
bool Unstorable(const Variant& value) {
    if (value.kind() != Variant::Kind::Date) return false;
    const double days = value.AsDateDays();
    return !(days >= kFirstDay && days < kDayAfterLast);
}

}  // namespace

void CRecordsetSink::BeginRecord() { m_recordset.AddNew(); }

void CRecordsetSink::SetValue(std::size_t i, const Variant& value) {
    if (Unstorable(value)) return;
    try {
        m_recordset.SetFieldValue(static_cast<int>(i), value);
    } catch (const CException&) {
        // The field keeps the value the new record had.
    }
}

void CRecordsetSink::StoreRecord() { m_recordset.Update(); }

}  // namespace jm
