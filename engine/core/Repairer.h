// One repair run: its options, its callback and the driver that runs the phases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/EngineAbi.h"
#include "engine/core/Options.h"

namespace jm {

class CException;
class CFileEx;

class CRepairer {
public:
    CRepairer() = default;
    CRepairer(EngineMessageCallback callback, std::uintptr_t userData)
        : m_pfnCallback(callback), m_pUserData(userData) {}
    virtual ~CRepairer() = default;

    COptions m_options;
    EngineMessageCallback m_pfnCallback = nullptr;
    std::uintptr_t m_pUserData = 0;
    std::int32_t m_nDbVersion = 0;  // the output's version option: 32 Jet 3, 64 Jet 4, 128 and up ACE
    // Code page of 8-bit (Jet 3) text in the source; not part of the options
    // record, EngineEntry takes it from JETMEND_CODEPAGE (default 1252).
    unsigned m_nCodePage = 1252;
    // Rows are written on a second thread while the next are decoded; off,
    // the calling thread does both (the output is the same).
    bool m_bWriterThread = true;

    // Runs one repair; non-zero when anything was recovered.
    int Repair(const std::uint8_t* optionsRecord, const std::u16string& sourcePath, const std::u16string& outputPath);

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

    // The file layer the source is read through; fault-injection tests hand
    // in one whose reads fail.
    virtual std::unique_ptr<CFileEx> MakeSourceFile() const;
};

// The exception's message (or "No error message is available.") put in place
// of "%1" in the numbered text.
std::u16string FormatErrorText(const CException& error, unsigned textNumber);

// Major version of an automatable Access installation; 9 when it cannot be learnt
// (always here: no Access can be automated on this platform).
unsigned ProbeAccessVersion();

struct FileHeaderInfo;
// The database version option of the output for the options record's format
// value (auto, Jet 3, Jet 4, ACE): automatic follows an ACE source (by its
// header, or its name when the header is unreadable), else the Access rule.
int ChooseOutputVersion(std::uint16_t formatOption, const FileHeaderInfo& header, const std::u16string& sourcePath);
// "Jet 4 (Access 2000/2002/2003)", "ACE 14 (Access 2010)" ... for a version option.
std::u16string OutputVersionText(int versionOption);

}  // namespace jm
