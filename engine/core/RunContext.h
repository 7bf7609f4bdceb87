// What every layer of one run sees of it: the options, the code page of the
// source's 8-bit text, and the caller's callback through which progress, log
// lines, report cells and the stop question travel.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/EngineAbi.h"
#include "engine/core/Options.h"

namespace jm {

class CException;

class CRunContext {
public:
    CRunContext() = default;
    CRunContext(EngineMessageCallback callback, std::uintptr_t userData)
        : m_pfnCallback(callback), m_pUserData(userData) {}
    virtual ~CRunContext() = default;

    COptions m_options;
    EngineMessageCallback m_pfnCallback = nullptr;
    std::uintptr_t m_pUserData = 0;
    std::int32_t m_nDbVersion = 0;  // the output's version option: 32 Jet 3, 64 Jet 4, 128 and up ACE
    // Code page of 8-bit (Jet 3) text in the source; not part of the options
    // record, EngineEntry takes it from JETMEND_CODEPAGE (default 1252).
    unsigned m_nCodePage = 1252;
    // A second thread runs the Jet 4 page scan beside the Jet 3 one and
    // writes rows while the next are decoded; off, the calling thread does
    // all of it (the output is the same).
    bool m_bSecondThread = true;

    // --- reporting; every send is a no-op with a null callback ---
    std::int32_t Send(std::uint32_t code, const void* payload) const {
        return m_pfnCallback ? m_pfnCallback(code, payload, m_pUserData) : 0;
    }
    void SendText(std::uint32_t code, const std::u16string& text) const { Send(code, text.c_str()); }
    void SendProgress(std::uint8_t percent) const { Send(kMsgProgress, &percent); }
    // Message 1575: true when the caller asks the run to stop. The answer
    // ends only the loop that asked; every later loop asks again, so a
    // caller that keeps answering "stop" brings the run quickly to its end.
    bool ShouldStop() const {
        const bool stop = Send(kMsgStopQuery, nullptr) != 0;
        if (stop) m_stopAnswered = true;
        return stop;
    }
    // Some stop question of this run was answered "stop".
    bool StopAnswered() const { return m_stopAnswered; }
    void SendLogLine(const std::u16string& text) const { SendText(kMsgLogLine, text); }
    void SendSeparator() const { SendText(kMsgLogLine, u"-"); }
    void SendReportTable(const std::u16string& name) const { SendText(kMsgReportTable, name); }
    void SendReportCell(const std::u16string& text) const { SendText(kMsgReportCell, text); }
    void SendEndOfCaptions() const { SendText(kMsgReportCell, u"\r\n"); }

    // Loads the numbered text and sends it with the code.
    void SendResourceMessage(unsigned textNumber, std::uint32_t code) const;

protected:
    // Some stop question was answered "stop" during this run.
    mutable bool m_stopAnswered = false;
};

// The exception's message (or "No error message is available.") put in place
// of "%1" in the numbered text.
std::u16string FormatErrorText(const CException& error, unsigned textNumber);

}  // namespace jm
