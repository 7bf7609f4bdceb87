// An export's file or folder under a hidden temporary name beside its
// target, renamed into place by Commit and removed when dropped before.
#pragma once

#include <filesystem>

namespace jm {

class TemporaryOutput {
public:
    enum class Kind { File, Folder };
    // Creates the empty file or folder. Throws ExportError.
    TemporaryOutput(std::filesystem::path target, Kind kind);
    ~TemporaryOutput();  // removes what is there unless committed
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    const std::filesystem::path& Target() const { return m_target; }
    // Flushes to disk and renames over the target. A file replaces an
    // existing file; a folder replaces only an empty folder. Throws
    // ExportError.
    void Commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_path;
    Kind m_kind;
    bool m_committed = false;
};

}  // namespace jm
