// The Jet 3 reader (Access 95/97): 2048-byte pages, 8-bit names and text.
#pragma once

#include "engine/jet/JetRecords.h"
#include "engine/jet/MdbFileTmpl.h"

namespace jm {

// Instantiated once, in MdbJ3File.cpp.
extern template class CMDBFileTmpl<CJ3DataPageHeader, CJ3TDEFHeader, CJ3FieldDefBlk, CJ3IndexDefBlk1,
                                   CJ3IndexDefBlk2, 3, 0x800, 8>;

class CMDBJ3File
    : public CMDBFileTmpl<CJ3DataPageHeader, CJ3TDEFHeader, CJ3FieldDefBlk, CJ3IndexDefBlk1, CJ3IndexDefBlk2, 3,
                          0x800, 8> {
public:
    CMDBJ3File(CRunContext* run, CFileEx* file) : CMDBFileTmpl(run, file) {}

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
