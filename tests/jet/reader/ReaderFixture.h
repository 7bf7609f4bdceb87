// Opens a byte image as a source file and builds a reader of either version
// over it, with a repairer whose callback the test can watch.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/core/FileEx.h"
#include "engine/core/UString.h"
#include "engine/jet/MdbFile.h"
#include "engine/jet/MdbJ3File.h"
#include "engine/jet/MdbJ4File.h"
#include "engine/repair/Repairer.h"
#include "tests/jet/reader/PageBuilders.h"

namespace jrtest {

// One recorded callback message: its code, the UTF-16 text payload when one is given, or the
// single byte a progress message carries.
struct Message {
    std::uint32_t code;
    std::u16string text;
    std::uint8_t byte = 0;
};

// Records every message; answers the stop question through `stop`.
class Listener {
public:
    std::vector<Message> messages;
    // By default it never asks to stop. Tests replace it with a predicate on the running question
    // count, which is 1 at the first stop query.
    std::function<bool(std::size_t askedSoFar)> stop = [](std::size_t) { return false; };
    std::size_t stopQuestions = 0;

    // The user value is the Listener address set in Source::Open. Stop queries are answered and
    // never recorded. Progress messages copy one byte. Other messages copy NUL-terminated UTF-16
    // text when the payload is non-null.
    static std::int32_t Callback(std::uint32_t code, const void* payload, std::uintptr_t user) {
        auto* self = reinterpret_cast<Listener*>(user);
        if (code == jm::kMsgStopQuery) return self->stop(++self->stopQuestions) ? 1 : 0;
        Message m{code, {}};
        if (code == jm::kMsgProgress) m.byte = *static_cast<const std::uint8_t*>(payload);
        else if (payload) m.text = static_cast<const char16_t*>(payload);
        self->messages.push_back(m);
        return 0;
    }
    // Returns copies of the recorded messages with this code, in arrival order.
    std::vector<Message> Of(std::uint32_t code) const {
        std::vector<Message> out;
        for (const auto& m : messages)
            if (m.code == code) out.push_back(m);
        return out;
    }
};

// Any version other than 3 gets the Jet 4 reader.
inline std::unique_ptr<jm::CMDBFile> MakeReader(int version, jm::CRepairer* repairer, jm::CFileEx* file) {
    if (version == 3) return std::make_unique<jm::CMDBJ3File>(repairer, file);
    return std::make_unique<jm::CMDBJ4File>(repairer, file);
}

// One source file and both readers over it.
class Source {
public:
    jmtest::TempDir dir;
    jm::CRepairer repairer;
    Listener listener;
    jm::CFileEx file;
    // Both readers share the one repairer and the one open file.
    std::unique_ptr<jm::CMDBFile> j3, j4;

    // Writes the bytes to source.mdb inside the temp dir, then opens that file.
    explicit Source(const Bytes& bytes, bool talking = false) {
        Open(WriteTemp(dir, "source.mdb", bytes), talking);
    }
    explicit Source(const std::filesystem::path& existing, bool talking = false) { Open(existing, talking); }
    jm::CMDBFile& Reader(int version) { return version == 3 ? *j3 : *j4; }

private:
    void Open(const std::filesystem::path& path, bool talking) {
        // Without talking, the repairer's callback and user data are left as constructed.
        if (talking) {
            repairer.m_pfnCallback = &Listener::Callback;
            repairer.m_pUserData = reinterpret_cast<std::uintptr_t>(&listener);
        }
        file.Open(jm::FromUtf8(path.string()));
        j3 = MakeReader(3, &repairer, &file);
        j4 = MakeReader(4, &repairer, &file);
    }
};

}  // namespace jrtest
