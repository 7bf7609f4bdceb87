// Output files of a repair: written under a hidden temporary name in the
// target's folder and renamed into place only when complete, so a failed or
// refused run never leaves a half table that looks finished.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dbf {

class OutputFile {
public:
    // Creates the temporary file; throws jm::CFileException.
    explicit OutputFile(std::filesystem::path target);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends at the end (buffered).
    void Append(const std::uint8_t* bytes, std::size_t size);
    void Append(const std::vector<std::uint8_t>& bytes) { Append(bytes.data(), bytes.size()); }
    // Overwrites bytes already written (the header once the counts are known).
    void WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size);
    std::uint64_t Size() const { return m_size; }
    const std::filesystem::path& Target() const { return m_target; }

    // Flushes, closes and renames over the target. Throws jm::CFileException.
    void Commit();
    // Closes and removes the temporary file.
    void Abandon();

private:
    void Flush();

    std::filesystem::path m_target;
    std::string m_tempPath;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint64_t m_flushed = 0;
    std::vector<std::uint8_t> m_buffer;
};

// Fills the rest of `bytes` with zeros up to a multiple of `unit`.
void PadTo(std::vector<std::uint8_t>& bytes, std::size_t unit);

}  // namespace dbf
