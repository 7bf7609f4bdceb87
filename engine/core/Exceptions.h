// Exception kinds of the engine. Thrown by value, caught by reference.
// The repair driver maps them to its numbered errors (file, memory and other
// library errors, database errors, anything else).
#pragma once

#include <string>

namespace jm {

class CException {
public:
    CException() = default;
    explicit CException(std::u16string message) : m_message(std::move(message)) {}
    virtual ~CException() = default;

    // The error message, empty when the exception has none.
    virtual std::u16string GetErrorMessage() const { return m_message; }

protected:
    std::u16string m_message;
};

class CFileException : public CException {
public:
    enum Cause {
        none = 0,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    CFileException(Cause cause, int osError, std::u16string fileName, std::u16string message = {})
        : CException(std::move(message)), m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}

    Cause m_cause;
    int m_lOsError;
    std::u16string m_strFileName;

    // The message given, else the system's description of the OS error.
    std::u16string GetErrorMessage() const override;

    // Maps an errno value onto the cause the driver distinguishes.
    static Cause CauseFromErrno(int err);
};

class CMemoryException : public CException {
public:
    CMemoryException() : CException(u"Out of memory.") {}
};

// An error of the database engine layer: every refusal carries a description.
class CDaoException : public CException {
public:
    explicit CDaoException(std::u16string description, int code = 0)
        : CException(description), m_description(std::move(description)), m_code(code) {}
    const std::u16string& Description() const { return m_description; }
    int Code() const { return m_code; }

private:
    std::u16string m_description;
    int m_code;
};

// A file the run writes could not be created or written (full disk, file
// size limit, missing folder, I/O error). Deliberately outside the
// CException family: the steps that skip a bad table or field on a
// CException must not skip this one, the run stops at once.
class COutputFileError {
public:
    explicit COutputFileError(std::u16string message) : m_message(std::move(message)) {}
    const std::u16string& Message() const { return m_message; }

private:
    std::u16string m_message;
};

}  // namespace jm
