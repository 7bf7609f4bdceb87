// What the reliability tests share: a repairer whose source is read through
// a file layer that can fail or count, a recorder of the engine's messages,
// snapshots of a file and folder listings to find what a run left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/EngineAbi.h"
#include "engine/core/FileEx.h"
#include "engine/core/Options.h"
#include "engine/core/UString.h"
#include "engine/repair/Repairer.h"
#include "tests/support/TestSupport.h"

namespace jmrel {

namespace fs = std::filesystem;

inline std::u16string U16(const fs::path& p) { return jm::FromUtf8(p.string()); }

// The file layer with a hook in front of the system's read: a test decides
// per request what happens and counts the work asked of the system.
class HookedFile : public jm::CFileEx {
public:
    using Read = std::function<ssize_t(std::uint64_t offset, void* buffer, std::size_t count)>;
    // Returns what the hook wants; null hook = the plain system read.
    std::function<ssize_t(std::uint64_t offset, void* buffer, std::size_t count, const Read& system)> hook;
    std::uint64_t calls = 0, bytes = 0;

protected:
    ssize_t ReadRaw(std::uint64_t offset, void* buffer, std::size_t count) override {
        ++calls;
        const Read system = [this](std::uint64_t o, void* b, std::size_t c) { return CFileEx::ReadRaw(o, b, c); };
        const ssize_t n = hook ? hook(offset, buffer, count, system) : system(offset, buffer, count);
        if (n > 0) bytes += static_cast<std::uint64_t>(n);
        return n;
    }
};

struct Message {
    std::uint32_t code;
    std::u16string text;
    int percent = -1;
};

// Runs repairs whose source goes through a HookedFile; records every message
// and answers the stop question through `stop` (asked with its count).
class TestRepairer : public jm::CRepairer {
public:
    std::vector<Message> messages;
    std::function<bool(std::size_t)> stop = [](std::size_t) { return false; };
    // Called on every message before it is recorded.
    std::function<void(const Message&)> onMessage;
    std::function<void(HookedFile&)> setUpFile;
    mutable HookedFile* file = nullptr;  // the last run's file layer (gone after the run)
    mutable std::uint64_t readCalls = 0, readBytes = 0;

    TestRepairer() : CRepairer(&Callback, 0) { m_pUserData = reinterpret_cast<std::uintptr_t>(this); }

    // Every option on unless changed; output format Jet 4.
    int Run(const fs::path& source, const fs::path& output, jm::COptions options = AllOn()) {
        messages.clear();
        stopQuestions = 0;
        std::vector<std::uint8_t> record(jm::kOptionsRecordSize, 0);
        const std::int32_t flags[6] = {options.m_bRecoverDelTable, options.m_bRecoverDelRec,
                                       options.m_bMatchOrphanPages, options.m_bRecoverIndex,
                                       options.m_bRecoverRelation, options.m_bRecoverQueries};
        for (int i = 0; i < 6; ++i)
            for (int b = 0; b < 4; ++b) record[4 * i + b] = static_cast<std::uint8_t>(flags[i] >> (8 * b));
        record[24] = static_cast<std::uint8_t>(options.m_nJetVersion);
        record[25] = static_cast<std::uint8_t>(options.m_nJetVersion >> 8);
        return Repair(record.data(), U16(source), U16(output));
    }
    static jm::COptions AllOn() {
        jm::COptions o;
        o.m_bRecoverDelTable = o.m_bRecoverDelRec = o.m_bMatchOrphanPages = -1;
        o.m_bRecoverIndex = o.m_bRecoverRelation = o.m_bRecoverQueries = -1;
        o.m_nJetVersion = 2;
        return o;
    }

    std::vector<std::u16string> Texts(std::uint32_t code) const {
        std::vector<std::u16string> out;
        for (const auto& m : messages)
            if (m.code == code) out.push_back(m.text);
        return out;
    }
    std::vector<int> Progress() const {
        std::vector<int> out;
        for (const auto& m : messages)
            if (m.code == jm::kMsgProgress) out.push_back(m.percent);
        return out;
    }
    std::size_t stopQuestions = 0;

protected:
    std::unique_ptr<jm::CFileEx> MakeSourceFile() const override {
        // Counts of the previous file are kept by the file's own destructor below.
        auto made = std::make_unique<CountingFile>(*this);
        file = made.get();
        if (setUpFile) setUpFile(*made);
        return made;
    }

private:
    class CountingFile : public HookedFile {
    public:
        explicit CountingFile(const TestRepairer& owner) : m_owner(owner) {}
        ~CountingFile() override {
            m_owner.readCalls = calls;
            m_owner.readBytes = bytes;
            if (m_owner.file == this) m_owner.file = nullptr;
        }

    private:
        const TestRepairer& m_owner;
    };

    static std::int32_t Callback(std::uint32_t code, const void* payload, std::uintptr_t user) {
        auto& self = *reinterpret_cast<TestRepairer*>(user);
        if (code == jm::kMsgStopQuery) return self.stop(++self.stopQuestions) ? 1 : 0;
        Message m{code, {}};
        if (code == jm::kMsgProgress) m.percent = *static_cast<const std::uint8_t*>(payload);
        else if (payload) m.text = static_cast<const char16_t*>(payload);
        if (self.onMessage) self.onMessage(m);
        self.messages.push_back(std::move(m));
        return 0;
    }
};

// Everything that tells whether a file was touched.
struct FileState {
    std::vector<unsigned char> bytes;
    std::uintmax_t size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};
inline FileState Snapshot(const fs::path& file) {
    FileState s;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return s;
    s.bytes = jmtest::ReadFileBytes(file);
    s.size = static_cast<std::uintmax_t>(st.st_size);
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    s.mode = st.st_mode;
    return s;
}

// Names of the entries of a folder (not recursive); empty when it is absent.
inline std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old) ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A temporary folder of the engine's own (TMPDIR) for one test, so that what
// a run leaves there can be seen.
class EngineTempDir {
public:
    EngineTempDir() : m_env("TMPDIR", m_dir.path().string()) {}
    const fs::path& path() const { return m_dir.path(); }
    // What the engine left there (the test's own folders made since are not counted).
    std::set<std::string> Leftovers() const {
        std::set<std::string> names = Listing(path());
        std::erase_if(names, [](const std::string& n) { return n.rfind("jmtest-", 0) == 0; });
        return names;
    }

private:
    jmtest::TempDir m_dir;
    ScopedEnv m_env;
};

// The corpus file of that name, or nullopt.
inline std::optional<fs::path> CorpusFile(const std::string& name) {
    for (const auto& f : jmtest::CorpusFiles())
        if (f.filename() == name) return f;
    return std::nullopt;
}

// A private copy of a corpus file, so a test may lock, truncate or stamp it.
inline std::optional<fs::path> CopyOfCorpusFile(const std::string& name, const jmtest::TempDir& dir) {
    auto from = CorpusFile(name);
    if (!from) return std::nullopt;
    fs::path to = dir / name;
    fs::copy_file(*from, to, fs::copy_options::overwrite_existing);
    return to;
}

}  // namespace jmrel
