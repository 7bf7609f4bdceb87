/*
 * Creates an export's output under a hidden, uniquely named sibling of its target and lets the
 * writer fill it through Path. Commit sets the modes, flushes to disk and renames the output over
 * the target. Because the temporary sits in the target's folder, the rename never has to cross
 * file systems. Anything not committed is removed by the destructor, so an export that throws
 * leaves the target as it was.
 */
#include "engine/export/TemporaryOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "engine/export/ExportWriter.h"

namespace jm {

namespace {

// Best effort: a path that cannot be opened is not synced, and no error is reported.
void SyncPath(const std::filesystem::path& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

TemporaryOutput::TemporaryOutput(std::filesystem::path target, Kind kind) : m_target(std::move(target)), m_kind(kind) {
    // A target such as "out/" has an empty file name; it is taken as "out" so the pattern gets a
    // real name.
    if (m_target.filename().empty()) m_target = m_target.parent_path();
    std::filesystem::path folder = m_target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + m_target.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (kind == Kind::Folder) {
        if (!::mkdtemp(name.data()))
            throw ExportError("cannot create a folder in " + folder.string() + ": " + std::strerror(errno));
    } else {
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) throw ExportError("cannot create a file in " + folder.string() + ": " + std::strerror(errno));
        ::close(fd);
    }
    // mkdtemp and mkostemp replaced the six X's in the buffer, so it now holds the created name.
    m_path = name.data();
}

TemporaryOutput::~TemporaryOutput() {
    if (m_committed) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TemporaryOutput::Commit() {
    const bool folder = m_kind == Kind::Folder;
    // The temporary name was made private; the finished export gets the
    // modes of an ordinary new file or folder.
    if (folder)
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
            ::chmod(entry.path().c_str(), 0644);
            SyncPath(entry.path(), false);
        }
    ::chmod(m_path.c_str(), folder ? 0755 : 0644);
    SyncPath(m_path, folder);
    std::error_code error;
    if (folder && std::filesystem::is_directory(m_target, error) && !std::filesystem::is_empty(m_target, error))
        throw ExportError("the folder " + m_target.string() + " already exists and is not empty");
    if (!folder && std::filesystem::is_directory(m_target, error))
        throw ExportError(m_target.string() + " is a folder");
    if (::rename(m_path.c_str(), m_target.c_str()) != 0)
        throw ExportError("cannot rename the export to " + m_target.string() + ": " + std::strerror(errno));
    // Set right after the rename, because from then on the output lives at the target and the
    // destructor must leave it alone.
    m_committed = true;
    std::filesystem::path parent = m_target.parent_path();
    SyncPath(parent.empty() ? std::filesystem::path(".") : parent, true);
}

}  // namespace jm
