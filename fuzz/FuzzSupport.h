// Helpers the fuzz targets share: the input as an openable file held in
// memory, and a callback that takes every message the way a front-end does.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/EngineAbi.h"
#include "engine/core/UString.h"

namespace jmfuzz {

// An anonymous in-memory file with the given bytes; Path() opens it anew,
// so the engine reads it through its ordinary file layer.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) {
        m_fd = ::memfd_create("jmfuzz", MFD_CLOEXEC);
        if (m_fd < 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(m_fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
    // A file of size bytes whose pages are written one by one (holes read as zeros).
    explicit MemoryFile(std::size_t size) {
        m_fd = ::memfd_create("jmfuzz", MFD_CLOEXEC);
        if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(size)) != 0) std::abort();
    }
    ~MemoryFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void WriteAt(std::size_t offset, const std::uint8_t* data, std::size_t size) {
        if (size && ::pwrite(m_fd, data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) std::abort();
    }
    std::u16string Path() const { return jm::FromUtf8("/proc/self/fd/" + std::to_string(m_fd)); }

private:
    int m_fd = -1;
};

// Reads every text the engine sends (so a bad pointer or an unterminated
// text shows up under the sanitizers) and never asks the run to stop.
inline std::int32_t TouchMessage(std::uint32_t code, const void* payload, std::uintptr_t userData) {
    auto* sink = reinterpret_cast<std::size_t*>(userData);
    if (code == jm::kMsgProgress && payload) {
        *sink += *static_cast<const std::uint8_t*>(payload);
    } else if (code != jm::kMsgStopQuery && payload) {
        const auto* text = static_cast<const char16_t*>(payload);
        while (*text) *sink += static_cast<std::size_t>(*text++);
    }
    return 0;
}

}  // namespace jmfuzz
