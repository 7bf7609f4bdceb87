// The repair driver: one run over a source file, phase after phase (page
// scan, catalogue, tables, relationships, queries), into the output database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/RunContext.h"

namespace jm {

class CFileEx;

class CRepairer : public CRunContext {
public:
    using CRunContext::CRunContext;

    // Runs one repair; non-zero when anything was recovered.
    int Repair(const std::uint8_t* optionsRecord, const std::u16string& sourcePath, const std::u16string& outputPath);

protected:
    // The file layer the source is read through; fault-injection tests hand
    // in one whose reads fail.
    virtual std::unique_ptr<CFileEx> MakeSourceFile() const;
};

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
