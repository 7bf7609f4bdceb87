#include "engine/jet/MdbJ4File.h"

#include "engine/jet/RowDecoder.h"
#include "engine/jet/TextDecode.h"

namespace jm {

template class CMDBFileTmpl<CJ4DataPageHeader, CJ4TDEFHeader, CJ4FieldDefBlk, CJ4IndexDefBlk1, CJ4IndexDefBlk2, 4,
                            0x1000, 12>;

std::u16string CMDBJ4File::ReadName(CMemStream& stream) {
    std::uint8_t raw[2];
    if (stream.Read(raw, 2) != 2) return {};
    const std::size_t length = LoadU16(raw);
    if (length == 0) return {};
    std::vector<std::uint8_t> bytes(length);
    bytes.resize(stream.Read(bytes.data(), length));
    std::u16string name;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(LoadU16(&bytes[i]));
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}

std::u16string CMDBJ4File::DecodeText(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars) {
    return DecodeTextJ4(bytes, size, maxChars, CodePage());
}

void CMDBJ4File::DecodeTextInto(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars,
                               std::u16string& text) {
    DecodeTextJ4(bytes, size, maxChars, CodePage(), text);
}

bool CMDBJ4File::BinaryToVariant(const std::uint8_t* bytes, std::size_t size, std::size_t maxLength, Variant& out) {
    return jm::BinaryToVariant(bytes, size, maxLength, out);
}

bool CMDBJ4File::TransferRow(const CTableDesc& table, const std::vector<std::uint8_t>& row, CRowSink* sink) {
    return TransferRowJ4(*this, table, row, sink);
}

bool CMDBJ4File::RowFitsTableDef(const CTableDesc& table, const std::vector<std::uint8_t>& row) {
    return RowFitsTableDefJ4(table, row);
}

bool CMDBJ4File::CountVarColumns(const std::vector<std::uint8_t>& row, unsigned& count) {
    return CountVarColumnsJ4(row, count);
}

}  // namespace jm
