// The Jet 4 reader (Access 2000/2003): 4096-byte pages, UTF-16 names and text.
#pragma once

#include "engine/jet/JetRecords.h"
#include "engine/jet/MdbFileTmpl.h"

namespace jm {

// Instantiated once, in MdbJ4File.cpp.
extern template class CMDBFileTmpl<CJ4DataPageHeader, CJ4TDEFHeader, CJ4FieldDefBlk, CJ4IndexDefBlk1,
                                   CJ4IndexDefBlk2, 4, 0x1000, 12>;

class CMDBJ4File
    : public CMDBFileTmpl<CJ4DataPageHeader, CJ4TDEFHeader, CJ4FieldDefBlk, CJ4IndexDefBlk1, CJ4IndexDefBlk2, 4,
                          0x1000, 12> {
public:
    CMDBJ4File(CRunContext* run, CFileEx* file) : CMDBFileTmpl(run, file) {}

    std::u16string ReadName(CMemStream& stream) override;
    std::u16string DecodeText(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars) override;
    void DecodeTextInto(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars,
                        std::u16string& text) override;
    bool BinaryToVariant(const std::uint8_t* bytes, std::size_t size, std::size_t maxLength, Variant& out) override;
    bool TransferRow(const CTableDesc& table, const std::vector<std::uint8_t>& row, CRowSink* sink) override;
    bool RowFitsTableDef(const CTableDesc& table, const std::vector<std::uint8_t>& row) override;
    bool CountVarColumns(const std::vector<std::uint8_t>& row, unsigned& count) override;
};

}  // namespace jm
