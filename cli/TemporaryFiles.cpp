#include "cli/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace jmcli {
namespace {

namespace fs = std::filesystem;

// The owner's process id when the name is one of a run's temporary files,
// else -1. Reads the name in place: no allocation.
long OwnerOf(const char* name) {
    const std::size_t length = std::strlen(name);
    auto number = [&](std::size_t from, std::size_t to) -> long {
        if (to <= from || to - from > 10) return -1;
        long value = 0;
        for (std::size_t i = from; i < to; ++i) {
            if (name[i] < '0' || name[i] > '9') return -1;
            value = value * 10 + (name[i] - '0');
        }
        return value;
    };
    // .<name>.<pid>.XXXXXX
    if (length > 9 && name[0] == '.' && name[length - 7] == '.') {
        std::size_t start = length - 8;
        while (start > 0 && name[start] != '.') --start;
        if (start > 0) {
            const long pid = number(start + 1, length - 7);
            if (pid > 0) return pid;
        }
    }
    // AOR<pid>-XXXX.MDB, AOR<pid>-XXXXXX.tmp
    if (length > 8 && std::strncmp(name, "AOR", 3) == 0 &&
        (std::strcmp(name + length - 4, ".MDB") == 0 || std::strcmp(name + length - 4, ".tmp") == 0)) {
        const char* dash = std::strchr(name + 3, '-');
        if (dash) return number(3, static_cast<std::size_t>(dash - name));
    }
    return -1;
}

bool Running(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

// Calls act(folder descriptor, name, owner) for every temporary file of a
// run in the folder, with system calls only.
template <typename Act>
void ForEachTemporaryFile(const fs::path& folder, Act act) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char buffer[8192];
    for (long n; (n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
            const long owner = OwnerOf(entry->d_name);
            if (owner > 0) act(dir, entry->d_name, static_cast<pid_t>(owner));
        }
    }
    ::close(dir);
}

}  // namespace

fs::path TemporaryFolder() {
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : folder;
}

void RemoveTemporaryFilesOf(pid_t owner, const std::vector<fs::path>& folders) {
    for (const auto& folder : folders)
        ForEachTemporaryFile(folder, [owner](int dir, const char* name, pid_t pid) {
            if (pid == owner) ::unlinkat(dir, name, 0);
        });
}

void RemoveStaleTemporaryFiles(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders)
        ForEachTemporaryFile(folder, [](int dir, const char* name, pid_t pid) {
            if (!Running(pid)) ::unlinkat(dir, name, 0);
        });
}

}  // namespace jmcli
