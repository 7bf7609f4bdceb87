#include "engine/jet/MdbJ3File.h"

#include <algorithm>
#include <optional>

#include "engine/core/UString.h"
#include "engine/jet/RowDecoder.h"
#include "engine/jet/TextDecode.h"

namespace jm {

template class CMDBFileTmpl<CJ3DataPageHeader, CJ3TDEFHeader, CJ3FieldDefBlk, CJ3IndexDefBlk1, CJ3IndexDefBlk2, 3,
                            0x800, 8>;

std::u16string CMDBJ3File::ReadName(CMemStream& stream) {
    std::uint8_t length = 0;
    if (stream.Read(&length, 1) != 1 || length == 0) return {};
    std::uint8_t bytes[255];
    const std::size_t got = stream.Read(bytes, length);
    const std::size_t size = std::find(bytes, bytes + got, 0) - bytes;
    std::optional<std::u16string> text = DecodeCodePage(bytes, size, CodePage());
    return text ? *text : std::u16string();
}

std::u16string CMDBJ3File::DecodeText(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars) {
    return DecodeTextJ3(bytes, size, maxChars, CodePage());
}

void CMDBJ3File::DecodeTextInto(const std::uint8_t* bytes, std::size_t size, std::size_t maxChars,
                               std::u16string& text) {
    DecodeTextJ3(bytes, size, maxChars, CodePage(), text);
}

bool CMDBJ3File::BinaryToVariant(const std::uint8_t* bytes, std::size_t size, std::size_t maxLength, Variant& out) {
    return jm::BinaryToVariant(bytes, size, maxLength, out);
}

bool CMDBJ3File::TransferRow(const CTableDesc& table, const std::vector<std::uint8_t>& row, CRowSink* sink) {
    return TransferRowJ3(*this, table, row, sink);
}

bool CMDBJ3File::RowFitsTableDef(const CTableDesc& table, const std::vector<std::uint8_t>& row) {
    return RowFitsTableDefJ3(table, row);
}

bool CMDBJ3File::CountVarColumns(const std::vector<std::uint8_t>& row, unsigned& count) {
    return CountVarColumnsJ3(row, count);
}

}  // namespace jm
