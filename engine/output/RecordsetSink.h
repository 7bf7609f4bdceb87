// The new table's recordset as the receiver of decoded rows: one new record
// per row, stored by its own update.
#pragma once

#include "engine/jet/RowSink.h"

namespace jm {

class CDaoRecordset;

class CRecordsetSink : public CRowSink {
public:
    explicit CRecordsetSink(CDaoRecordset& recordset) : m_recordset(recordset) {}

    // Errors of these two propagate: the row decoder catches them and does
    // not count the row.
    void BeginRecord() override;
    void StoreRecord() override;
    // A value the field refuses is skipped; the record keeps its other values.
    void SetValue(std::size_t i, const Variant& value) override;

private:
    CDaoRecordset& m_recordset;
};

}  // namespace jm
