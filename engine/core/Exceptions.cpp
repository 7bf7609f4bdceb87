#include "engine/core/Exceptions.h"

#include "engine/core/UString.h"

#include <cerrno>
#include <cstring>

namespace jm {

CFileException::Cause CFileException::CauseFromErrno(int err) {
    switch (err) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return accessDenied;
    case EISDIR: return invalidFile;
    case EWOULDBLOCK: return sharingViolation;
    case ENOSPC: return diskFull;
    case EIO: return hardIO;
    case ESPIPE:
    case EINVAL: return badSeek;
    default: return genericException;
    }
}

std::u16string CFileException::GetErrorMessage() const {
    if (!m_message.empty() || m_lOsError == 0) return m_message;
    char buffer[256];
    // GNU strerror_r: the text may be returned without using the buffer.
    const char* text = ::strerror_r(m_lOsError, buffer, sizeof buffer);
    return text ? FromUtf8(text) : std::u16string();
}

}  // namespace jm
