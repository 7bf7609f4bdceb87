/*
 * Decides, before anything is written, whether the files of a run collide and whether its source
 * and output are usable. A file's identity is its device and inode when stat finds it, else its
 * absolute, resolved path. FindWrittenFileClash compares those identities. DbfSourceFiles lists
 * the files a DBF source consists of by scanning its folder for memo files and reading a container
 * path from the table header.
 */
#include "cli/FileChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace jmcli {
namespace {

namespace fs = std::filesystem;

struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    fs::path resolved;

    // An existing file never equals a missing one; two missing files match by resolved path.
    bool operator==(const FileIdentity& other) const {
        if (exists && other.exists) return device == other.device && inode == other.inode;
        if (exists != other.exists) return false;
        return resolved == other.resolved;
    }
};

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity id;
    struct stat info {};
    // stat follows symbolic links, so a link and its target share device and inode.
    if (::stat(path.c_str(), &info) == 0) {
        id.exists = true;
        id.device = info.st_dev;
        id.inode = info.st_ino;
        return id;
    }
    std::error_code ec;
    id.resolved = fs::weakly_canonical(fs::absolute(path, ec), ec).lexically_normal();
    return id;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The relative path stored in a Visual FoxPro table's backlink area, if any.
std::optional<std::string> BacklinkOf(const std::string& table) {
    // Opening a FIFO for reading would wait for a writer.
    std::error_code ec;
    if (!fs::is_regular_file(table, ec)) return std::nullopt;
    std::ifstream in(table, std::ios::binary);
    unsigned char head[32] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    // Any other first byte gives nullopt.
    if (head[0] != 0x30 && head[0] != 0x31 && head[0] != 0x32) return std::nullopt;
    // Bytes 8 and 9 hold the header size, little-endian, and the link fills the last 263 bytes of
    // the header. The smallest accepted header, 296 bytes, puts the link at offset 33.
    const unsigned headerSize = head[8] | (head[9] << 8);
    constexpr unsigned kBacklinkSize = 263;
    if (headerSize < 32 + 1 + kBacklinkSize) return std::nullopt;
    std::string link(kBacklinkSize, '\0');
    in.seekg(headerSize - kBacklinkSize);
    if (!in.read(link.data(), kBacklinkSize)) return std::nullopt;
    // The link ends at its first zero byte; a control character or an empty result gives nullopt.
    link.resize(std::strlen(link.c_str()));
    for (char c : link)
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (link.empty()) return std::nullopt;
    for (char& c : link)
        if (c == '\\') c = '/';
    return link;
}

}  // namespace

// Each written file is compared with every source and then with the written files before it, so
// the first clash in list order is reported.
std::string FindWrittenFileClash(const std::vector<RoleFile>& sources, const std::vector<RoleFile>& written) {
    std::vector<FileIdentity> sourceIds;
    for (const auto& source : sources) sourceIds.push_back(IdentityOf(source.path));
    std::vector<FileIdentity> writtenIds;
    for (const auto& file : written) {
        const FileIdentity id = IdentityOf(file.path);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (id == sourceIds[i])
                return file.role + " '" + file.path + "' would overwrite " + sources[i].role + " '" + sources[i].path + "'";
        }
        for (std::size_t i = 0; i < writtenIds.size(); ++i) {
            if (id == writtenIds[i])
                return file.role + " '" + file.path + "' and " + written[i].role + " '" + written[i].path +
                       "' name the same file";
        }
        writtenIds.push_back(id);
    }
    return {};
}

std::vector<RoleFile> DbfSourceFiles(const std::string& table) {
    std::vector<RoleFile> files{{table, "the source"}};
    const fs::path tablePath(table);
    std::error_code ec;
    // A bare table name is scanned in '.', but memo paths are built from the table's own parent,
    // so they keep the form the table was given in.
    const fs::path folder = tablePath.parent_path().empty() ? fs::path(".") : tablePath.parent_path();
    const std::string stem = Lower(tablePath.stem().string());
    // A listing error ends the scan quietly. Stems and extensions are compared in lower case, so
    // 'ORDERS.FPT' belongs to 'orders.dbf'.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        const std::string ext = Lower(name.extension().string());
        if ((ext == ".dbt" || ext == ".fpt") && Lower(name.stem().string()) == stem)
            files.push_back({(tablePath.parent_path() / name).string(), "the source's memo file"});
    }
    if (const auto link = BacklinkOf(table)) {
        // A relative link is resolved against the table's folder.
        const fs::path container = fs::path(*link).is_absolute() ? fs::path(*link) : folder / *link;
        files.push_back({container.string(), "the database container the source names"});
    }
    return files;
}

std::string SourceKindProblem(const std::string& source) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) return {};  // the repair says what is missing
    // Regular files and block devices pass; every other kind gets its own message.
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) return "'" + source + "' is a folder, not a file";
    if (S_ISFIFO(info.st_mode)) return "'" + source + "' is a pipe, not a file; save what it delivers to a file first";
    if (S_ISSOCK(info.st_mode)) return "'" + source + "' is a socket, not a file";
    if (S_ISCHR(info.st_mode)) return "'" + source + "' is a character device, not a file or disk image";
    return "'" + source + "' is not a regular file";
}

std::string OutputLocationProblem(const std::string& output) {
    const fs::path path(output);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return "the output '" + output + "' is a folder; name a file in it";
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (!fs::exists(folder, ec)) return "the output folder '" + folder.string() + "' does not exist";
    if (!fs::is_directory(folder, ec)) return "the output folder '" + folder.string() + "' is not a folder";
    // Creating a file needs write and search permission on the folder; errno from access gives the
    // reason.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "the output folder '" + folder.string() + "' cannot be written: " + std::strerror(errno);
    return {};
}

}  // namespace jmcli
