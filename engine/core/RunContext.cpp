#include "engine/core/RunContext.h"

#include "engine/core/EngineTexts.h"
#include "engine/core/Exceptions.h"
#include "engine/core/UString.h"

namespace jm {

void CRunContext::SendResourceMessage(unsigned textNumber, std::uint32_t code) const {
    SendText(code, LoadEngineText(textNumber));
}

std::u16string FormatErrorText(const CException& error, unsigned textNumber) {
    std::u16string message = error.GetErrorMessage();
    constexpr std::size_t kBufferChars = 4096;  // the last character is the terminator
    if (message.size() > kBufferChars - 1) message.resize(kBufferChars - 1);
    if (message.empty()) message = u"No error message is available.";
    return ReplacePercentOne(LoadEngineText(textNumber), message);
}

}  // namespace jm
