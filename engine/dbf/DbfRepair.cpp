#include "engine/dbf/DbfRepair.h"

#include "engine/core/Exceptions.h"
#include "engine/core/FileEx.h"
#include "engine/core/UString.h"
#include "engine/dbf/DbfFieldInference.h"
#include "engine/dbf/DbfFile.h"
#include "engine/dbf/DbfMemo.h"
#include "engine/dbf/DbfRecordProfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>

namespace dbf {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxRecordLength = 65535;
constexpr std::size_t kScoreRecords = 8;
constexpr std::uint64_t kStartSearchWindow = 64 * 1024;
constexpr std::uint32_t kStopQueryEvery = 1024;
constexpr std::size_t kWindowSize = 4 << 20;

std::string ShowPath(const fs::path& path) { return path.string(); }

struct OutputPart {
    std::vector<std::size_t> fields;  // indexes into the layout
    fs::path path;
    std::unique_ptr<OutputFile> table;
    std::unique_ptr<MemoWriter> memo;
    std::uint32_t records = 0;
    std::uint32_t recordLength = 1;
    std::uint32_t headerSize = 0;
    bool hasMemo = false;
};

struct FieldGroup {
    std::vector<std::size_t> fields;
    std::uint32_t recordLength = 1;
    bool hasMemo = false;
    std::unique_ptr<OutputPart> current;
};

class Repairer {
public:
    Repairer(const Options& options, MessageCallback callback, std::uintptr_t userData, RepairSummary& summary)
        : m_options(options), m_callback(callback), m_userData(userData), m_summary(summary) {}

    std::int32_t Run(const fs::path& source, const fs::path& output);

private:
    // reporting
    void Send(std::uint32_t code, const void* payload) {
        if (m_callback) m_callback(code, payload, m_userData);
    }
    void Log(const std::string& line) {
        const std::u16string text = jm::FromUtf8(line);
        Send(kMsgLogLine, text.c_str());
    }
    void Separator() { Send(kMsgLogLine, u"-"); }
    void Progress(std::uint64_t done, std::uint64_t total) {
        const auto percent = static_cast<std::uint8_t>(total ? std::min<std::uint64_t>(100, done * 100 / total) : 100);
        if (percent == m_lastPercent) return;
        m_lastPercent = percent;
        Send(kMsgProgress, &percent);
        AskStop();
    }
    bool AskStop() {
        if (!m_callback || m_stopped) return m_stopped;
        if (m_callback(kMsgStopQuery, nullptr, m_userData) != 0) m_stopped = true;
        return m_stopped;
    }

    // reading
    std::size_t ReadSource(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
        if (offset >= m_size) return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - offset));
        return m_source.ReadAt(offset, buffer, want);
    }
    // The record at an offset, from a window over the source.
    const std::uint8_t* RecordAt(std::uint64_t offset);
    bool FlagOk(std::uint8_t flag) const { return flag == kActiveFlag || flag == kDeletedFlag; }
    bool FieldsFit(const std::uint8_t* record) const;
    bool IsBinaryField(const FieldDesc& f) const;
    // Bytes of an unseen class a record may hold (new values bring some;
    // more when few records taught the profile).
    std::uint32_t StrayBytesAllowed() const {
        return 1 + m_layout.recordLength / (m_profile.Learned() < 16 ? 20 : 100);
    }
    bool ValidRecord(std::uint64_t offset);
    bool OnGrid(std::uint64_t offset);
    bool WorthKeeping(const std::uint8_t* record) const;
    std::size_t RunAt(std::uint64_t offset, std::size_t want);
    std::uint64_t Resync(std::uint64_t position, std::uint64_t searchFrom);
    bool FlagsOnStride(std::uint64_t start);
    bool TypedFieldsMostlyFit(const std::uint8_t* record) const;
    bool LooksLikeRecord(std::uint64_t offset);
    bool RecordUnderEndMark(std::uint64_t offset);
    bool EndAgrees(std::uint64_t offset) const;
    std::uint64_t Misfit(std::uint64_t offset);
    std::uint64_t RunMisfit(std::uint64_t offset, std::uint64_t records);
    std::uint64_t EndGridTakesOver(std::uint64_t position, std::uint64_t lastCopied);
    std::uint64_t FindStart();
    std::size_t ScoreStart(std::uint64_t start, std::size_t records = kScoreRecords);
    void ChooseFieldLengths();
    void RebuildLostFields();
    void LearnProfile();
    void OpenMemo(const fs::path& memoPath, bool fptPresent);

    // writing
    void PlanGroups();
    OutputPart& PartFor(FieldGroup& group, std::uint64_t growth);
    std::unique_ptr<OutputPart> OpenPart(const FieldGroup& group);
    void FinishPart(OutputPart& part);
    fs::path NextPartPath();
    void RefuseSourcePath(const fs::path& path) const;
    void RemoveCommitted();
    void CopyRecord(const std::uint8_t* record, bool damaged);
    std::optional<MemoValue> ReadMemo(const FieldDesc& field, const std::uint8_t* reference);

    const Options m_options;
    MessageCallback m_callback;
    std::uintptr_t m_userData;
    RepairSummary& m_summary;
    bool m_stopped = false;
    std::uint8_t m_lastPercent = 255;

    jm::CFileEx m_source;
    std::uint64_t m_size = 0;
    TableLayout m_layout;
    Family m_family = Family::kDBase3;
    std::unique_ptr<MemoReader> m_memo;
    RecordProfile m_profile;  // byte classes of each record column across good records
    std::uint64_t m_endMark = 0;  // offset of the closing 0x1A; 0 when the file has none
    // Damaged references can point many records at the same large memo;
    // what is copied stays within a few times the memo file's size.
    std::uint64_t m_memoBudget = 0;
    bool m_memoBudgetLogged = false;
    SourceFormat m_outFormat = SourceFormat::kDBase3;

    std::vector<std::uint8_t> m_window;
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowValid = 0;

    fs::path m_output;
    fs::path m_sourcePath;
    fs::path m_sourceMemoPath;
    std::vector<fs::path> m_committed;  // files this run has put in place
    int m_partsMade = 0;
    std::vector<FieldGroup> m_groups;
    std::vector<std::uint8_t> m_recordOut;
};

const std::uint8_t* Repairer::RecordAt(std::uint64_t offset) {
    const std::uint32_t length = m_layout.recordLength;
    if (offset + length > m_size) return nullptr;
    if (offset < m_windowStart || offset + length > m_windowStart + m_windowValid) {
        // Large enough for every look-ahead (the scores read up to 32
        // records ahead) to stay inside one window while the offset grows.
        const std::size_t capacity = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max<std::size_t>(kWindowSize, 12 * std::size_t(length)), m_size - offset));
        m_window.resize(capacity);
        m_windowStart = offset;
        m_windowValid = ReadSource(offset, m_window.data(), capacity);
        if (offset + length > m_windowStart + m_windowValid) return nullptr;
    }
    return m_window.data() + (offset - m_windowStart);
}

// Fields whose bytes are numbers in binary or references: any byte fits.
bool Repairer::IsBinaryField(const FieldDesc& f) const {
    switch (f.type) {
        case 'I': case 'Y': case 'T': case '0': case 'B': return true;
        default: return f.memo && f.length == 4;
    }
}

bool Repairer::FieldsFit(const std::uint8_t* r) const {
    for (const auto& f : m_layout.fields)
        if (!f.dropped && !IsPlausibleField(f, r + f.offset)) return false;
    return true;
}

// A record: its flag, every field's type, and hardly any byte of a class
// the records of this table never show in that column.
bool Repairer::ValidRecord(std::uint64_t offset) {
    const std::uint8_t* r = RecordAt(offset);
    if (!r || !FlagOk(r[0]) || !FieldsFit(r)) return false;
    return m_profile.Violations(r, StrayBytesAllowed() + 1) <= StrayBytesAllowed();
}

// A record with some damaged bytes: its flag right and few bytes of a class
// its columns never show.
bool Repairer::LooksLikeRecord(std::uint64_t offset) {
    const std::uint8_t* r = RecordAt(offset);
    if (!r || !FlagOk(r[0])) return false;
    const std::uint32_t allowed = 4 * StrayBytesAllowed();
    return m_profile.Violations(r, allowed + 1) <= allowed;
}

// An end-of-file mark written over a record's flag: every other byte is
// the record's.
bool Repairer::RecordUnderEndMark(std::uint64_t offset) {
    const std::uint8_t* r = RecordAt(offset);
    if (!r || r[0] != kEndOfFile || !FieldsFit(r)) return false;
    return m_profile.Violations(r, StrayBytesAllowed() + 1) <= StrayBytesAllowed();
}

// Whether a grid through `offset` ends where the table's end-of-file mark
// stands (true when there is no mark to tell).
bool Repairer::EndAgrees(std::uint64_t offset) const {
    if (m_endMark == 0 || offset > m_endMark) return true;
    return (m_endMark - offset) % m_layout.recordLength == 0;
}

// How badly the record at `offset` fits: bytes of unseen classes, or its
// whole length when it is no record.
std::uint64_t Repairer::Misfit(std::uint64_t offset) {
    const std::uint8_t* r = RecordAt(offset);
    if (!r) return m_layout.recordLength;
    return FlagOk(r[0]) && FieldsFit(r) ? m_profile.Violations(r) : m_layout.recordLength;
}

// The same over `records` records from `offset`.
std::uint64_t Repairer::RunMisfit(std::uint64_t offset, std::uint64_t records) {
    std::uint64_t misfit = 0;
    for (std::uint64_t k = 0; k < records; ++k) misfit += Misfit(offset + k * m_layout.recordLength);
    return misfit;
}

// When the grid through `position` misses the end-of-file mark, bytes were
// inserted or lost somewhere: where the grid the mark gives fits better
// than the current one, both for the record at hand and the few after it,
// the records continue on it. Returns where to go on (`position` itself
// while the current grid is the better one).
std::uint64_t Repairer::EndGridTakesOver(std::uint64_t position, std::uint64_t lastCopied) {
    if (m_endMark == 0 || EndAgrees(position) || position >= m_endMark) return position;
    const std::uint64_t length = m_layout.recordLength;
    const std::uint64_t here = Misfit(position);
    if (here == 0) return position;
    const std::uint64_t ahead = position + (m_endMark - position) % length;
    const std::uint64_t floor = lastCopied != ~std::uint64_t(0) ? lastCopied + 1 : position;
    const std::uint64_t behind = ahead >= length + floor ? ahead - length : ~std::uint64_t(0);
    // Every grid is judged on as many records, all before the end mark: a
    // record past it would count against the grid that reaches furthest.
    const std::uint64_t records =
        std::clamp<std::uint64_t>(ahead + length <= m_endMark ? (m_endMark - ahead) / length : 0, 1, 4);
    std::uint64_t best = position;
    std::uint64_t bestFirst = here, bestRun = RunMisfit(position, records);
    for (std::uint64_t other : {behind, ahead}) {
        if (other == ~std::uint64_t(0) || other + length > m_endMark) continue;
        const std::uint64_t first = Misfit(other), run = RunMisfit(other, records);
        if (first < bestFirst && run < bestRun) {
            best = other;
            bestFirst = first;
            bestRun = run;
        }
    }
    return best;
}

// The record at `offset` sits on the record grid: one of the next three is
// a record, or a damaged one where the grid agrees with the end of the file
// (a few damaged records in a row stay on it); or none follows and its own
// flag is right.
bool Repairer::OnGrid(std::uint64_t offset) {
    const std::uint64_t length = m_layout.recordLength;
    bool anyFollows = false;
    for (std::uint64_t k = 1; k <= 3; ++k) {
        const std::uint64_t next = offset + k * length;
        if (next + length > m_size) break;
        const std::uint8_t* n = RecordAt(next);
        if (n && n[0] == kEndOfFile && next + length + 1 >= m_size) break;
        anyFollows = true;
        if (ValidRecord(next) || RecordUnderEndMark(next) || (EndAgrees(offset) && LooksLikeRecord(next)))
            return true;
    }
    if (anyFollows) return false;
    const std::uint8_t* r = RecordAt(offset);
    return r && (FlagOk(r[0]) || RecordUnderEndMark(offset));
}

// A damaged record on the grid is kept when most of its bytes look like
// the table's records; garbage over it (random bytes, another file's
// data) is not a record.
bool Repairer::WorthKeeping(const std::uint8_t* r) const {
    if (m_profile.Learned() == 0) return FieldsFit(r);
    return m_profile.Violations(r) * 8 <= m_layout.recordLength;
}

std::size_t Repairer::RunAt(std::uint64_t offset, std::size_t want) {
    std::size_t run = 0;
    while (run < want && ValidRecord(offset + run * m_layout.recordLength)) ++run;
    return run;
}

// The next place where records line up again after `position`, searched
// from `searchFrom` (inside the record before when bytes went missing). A
// place counts when the records that follow it are records too (up to four,
// fewer near the end); places on the grid the damage left (the old one, or
// the one the file's end gives when bytes were inserted or lost) win over
// others in the same stretch. m_size when none is left.
std::uint64_t Repairer::Resync(std::uint64_t position, std::uint64_t searchFrom) {
    const std::uint64_t length = m_layout.recordLength;
    const std::uint64_t window = std::max<std::uint64_t>(64 * 1024, 64 * length);
    const std::uint64_t limit = std::min<std::uint64_t>(m_size, position + window);
    std::uint64_t first = m_size;
    for (std::uint64_t at = searchFrom; at + length <= m_size && at < limit; ++at) {
        if (m_stopped) break;
        const std::uint8_t* r = RecordAt(at);
        if (!r) break;
        if (!FlagOk(r[0])) continue;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(4, (m_size - at) / length));
        if (want == 0 || RunAt(at, want) < want) continue;
        const bool oldGrid = at > position && (at - position) % length == 0;
        const std::uint64_t toEnd = m_size - at;
        const bool endGrid = toEnd % length == 0 || toEnd % length == 1;
        if (oldGrid || endGrid) return at;
        if (first == m_size) first = at;
        if (((at - searchFrom) & 0xFFFF) == 0) Progress(at - m_layout.firstRecord, m_size - m_layout.firstRecord);
    }
    if (first != m_size) return first;
    return limit < m_size ? limit : m_size;
}

// Records on the grid from `start`; an end-of-file mark written over a
// flag leaves the record behind it in its place, so it counts too.
std::size_t Repairer::ScoreStart(std::uint64_t start, std::size_t records) {
    std::size_t score = 0;
    for (std::size_t i = 0; i < records; ++i) {
        const std::uint64_t at = start + i * m_layout.recordLength;
        if (at + m_layout.recordLength > m_size) break;
        const std::uint8_t* r = RecordAt(at);
        if (ValidRecord(at) || (r && r[0] == kEndOfFile && FieldsFit(r))) ++score;
    }
    return score;
}

// At least half the fields whose type shows in their bytes fit it.
bool Repairer::TypedFieldsMostlyFit(const std::uint8_t* r) const {
    std::size_t typed = 0, fit = 0;
    for (const auto& f : m_layout.fields) {
        const bool checkable = f.type == 'N' || f.type == 'F' || f.type == 'D' || f.type == 'L' || (f.memo && f.length == 10);
        if (f.dropped || !checkable) continue;
        ++typed;
        if (IsPlausibleField(f, r + f.offset)) ++fit;
    }
    return fit * 2 >= typed;
}

bool Repairer::FlagsOnStride(std::uint64_t start) {
    const std::uint64_t length = m_layout.recordLength;
    if (start >= m_size || length < 2) return false;
    const std::uint64_t slots = (m_size - start) / length;
    if (slots == 0) return false;
    const std::uint64_t step = std::max<std::uint64_t>(1, slots / 32);
    std::uint64_t looked = 0, right = 0;
    for (std::uint64_t k = 0; k < slots; k += step) {
        const std::uint8_t* r = RecordAt(start + k * length);
        if (!r) break;
        ++looked;
        if ((FlagOk(r[0]) || r[0] == kEndOfFile) && TypedFieldsMostlyFit(r)) ++right;
    }
    return looked > 0 && right * 4 >= looked * 3;
}

std::uint64_t Repairer::FindStart() {
    const std::uint64_t afterTerminator = m_layout.terminator + 1;
    const std::uint64_t expected = afterTerminator + (m_family == Family::kVisualFoxPro ? kBacklinkSize : 0);
    std::vector<std::uint64_t> preferred;
    if (m_layout.headerSize >= afterTerminator && m_layout.headerSize <= m_size) preferred.push_back(m_layout.headerSize);
    preferred.push_back(expected);
    preferred.push_back(expected + 1);
    if (expected != afterTerminator) preferred.push_back(afterTerminator);

    // Header size and descriptors agree on where the records begin, and a
    // record is there: later damage (bytes inserted, end marks over flags)
    // does not move the start, however well a place elsewhere scores where
    // text columns give spaces for flags.
    if (m_layout.headerSize == expected && ValidRecord(expected)) return expected;

    const std::uint64_t records = m_size > expected ? (m_size - expected) / m_layout.recordLength : 0;
    const std::size_t full = static_cast<std::size_t>(std::min<std::uint64_t>(kScoreRecords, records));
    std::uint64_t best = preferred.front();
    std::size_t bestScore = 0;
    for (std::uint64_t candidate : preferred) {
        const std::size_t score = ScoreStart(candidate);
        if (score > bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    // The header's own place wins unless most records there look wrong.
    if (bestScore > 0 && bestScore * 2 >= full) return best;
    // Damaged values (or end marks over flags) do not move the records: a
    // place where the flag bytes stand on their stride through the file
    // stays the start.
    for (std::uint64_t candidate : preferred)
        if (FlagsOnStride(candidate)) return candidate;
    // Records moved: look for the offset where the most records line up.
    const std::uint64_t end = std::min<std::uint64_t>(m_size, afterTerminator + kStartSearchWindow);
    for (std::uint64_t candidate = afterTerminator; candidate < end; ++candidate) {
        const std::uint8_t* r = RecordAt(candidate);
        if (!r) break;
        if (!FlagOk(r[0])) continue;
        const std::size_t score = ScoreStart(candidate);
        if (score > bestScore) {
            best = candidate;
            bestScore = score;
            if (score >= kScoreRecords) break;
        }
    }
    return bestScore > 0 ? best : (m_layout.headerSize >= afterTerminator ? m_layout.headerSize : expected);
}

// Descriptors whose lengths all look possible but do not add up to the
// stored record size: one of them is wrong. The record data decide which,
// by where the fields of the following records line up.
void Repairer::ChooseFieldLengths() {
    const std::uint32_t stored = m_layout.headerRecordSize;
    if (stored < 2 || stored == m_layout.recordLength) return;
    const std::uint64_t afterTerminator = m_layout.terminator + 1;
    const std::uint64_t expected = afterTerminator + (m_family == Family::kVisualFoxPro ? kBacklinkSize : 0);
    const std::size_t kRecords = std::clamp<std::size_t>(kWindowSize / 2 / m_layout.recordLength, kScoreRecords, 32);
    auto score = [&] {
        std::size_t best = ScoreStart(expected, kRecords);
        if (m_layout.headerSize != expected && m_layout.headerSize >= afterTerminator)
            best = std::max(best, ScoreStart(m_layout.headerSize, kRecords));
        return best;
    };
    auto relayout = [](TableLayout& layout) {
        std::uint32_t offset = 1;
        for (auto& f : layout.fields) {
            f.offset = offset;
            offset += f.length;
        }
        layout.recordLength = offset;
    };
    const TableLayout original = m_layout;
    std::size_t bestScore = score();
    std::optional<std::size_t> bestField;
    std::uint32_t bestLength = 0;
    for (std::size_t i = 0; i < original.fields.size(); ++i) {
        const FieldDesc& f = original.fields[i];
        if (f.dropped || FixedLength(f.type, m_family) != 0 || f.memo) continue;
        const std::int64_t alternative = std::int64_t(stored) - (std::int64_t(original.recordLength) - f.length);
        if (alternative < 1 || !IsValidLength(f.type, static_cast<std::uint32_t>(alternative), m_family)) continue;
        m_layout = original;
        m_layout.fields[i].length = static_cast<std::uint32_t>(alternative);
        relayout(m_layout);
        const std::size_t trial = score();
        if (trial > bestScore) {
            bestScore = trial;
            bestField = i;
            bestLength = static_cast<std::uint32_t>(alternative);
        }
    }
    m_layout = original;
    if (!bestField) return;
    Log(Printf("Field %s: length %u corrected to %u.", m_layout.fields[*bestField].name.c_str(),
               m_layout.fields[*bestField].length, bestLength));
    m_layout.fields[*bestField].length = bestLength;
    relayout(m_layout);
}

void Repairer::OpenMemo(const fs::path& memoPath, bool fptPresent) {
    if (!m_options.readSourceMemo || memoPath.empty()) return;
    if (m_options.ignoreAllZeroMemo && IsAllZeroFile(memoPath)) {
        Log("The memo file " + ShowPath(memoPath) + " holds only zero bytes and is ignored.");
        return;
    }
    try {
        auto file = std::make_unique<jm::CFileEx>();
        file->Open(jm::FromUtf8(memoPath.string()));
        const MemoStyle style = fptPresent ? MemoStyle::kFpt
                                : (m_layout.version == 0x8B || m_layout.version == 0xCB || m_family == Family::kDBase4)
                                    ? MemoStyle::kDbt4
                                    : MemoStyle::kDbt3;
        m_memo = std::make_unique<MemoReader>(std::move(file), style);
        m_memoBudget = 4 * m_memo->FileSize() + (16u << 20);
    } catch (const jm::CFileException& e) {
        Log("The memo file cannot be read (" + jm::ToUtf8(e.GetErrorMessage()) + "); memo fields are left empty.");
    }
}

// Fields whose descriptors were lost: their widths from where the surviving
// fields' values lie in the records (the stored record size gives the
// total), their types from their bytes.
void Repairer::RebuildLostFields() {
    const bool pending = std::any_of(m_layout.fields.begin(), m_layout.fields.end(),
                                     [](const FieldDesc& f) { return f.lengthPending; });
    const bool rebuilt = std::any_of(m_layout.fields.begin(), m_layout.fields.end(),
                                     [](const FieldDesc& f) { return f.rebuilt; });
    if (!rebuilt) return;
    const std::uint64_t afterTerminator = m_layout.terminator + 1;
    const std::uint64_t expected = afterTerminator + (m_family == Family::kVisualFoxPro ? kBacklinkSize : 0);
    const std::uint64_t start =
        m_layout.headerSize >= afterTerminator && m_layout.headerSize < m_size ? m_layout.headerSize : expected;
    const std::uint32_t length = pending ? m_layout.headerRecordSize : m_layout.recordLength;
    auto relayout = [this] {
        std::uint32_t offset = 1;
        for (auto& f : m_layout.fields) {
            f.offset = offset;
            offset += f.length;
        }
        m_layout.recordLength = offset;
    };
    // Sample records: places on the stored stride whose flag is right.
    std::vector<std::vector<std::uint8_t>> sample;
    constexpr std::size_t kSample = 64;
    if (length >= 2) {
        std::vector<std::uint8_t> record(length);
        const std::uint64_t slots = m_size > start ? (m_size - start) / length : 0;
        const std::uint64_t step = std::max<std::uint64_t>(1, slots / kSample);
        for (std::uint64_t k = 0; k < slots && sample.size() < kSample; k += step) {
            if (ReadSource(start + k * length, record.data(), length) != length) break;
            if (FlagOk(record[0])) sample.push_back(record);
        }
    }
    std::vector<const std::uint8_t*> records;
    for (const auto& r : sample) records.push_back(r.data());
    const std::uint64_t slots = length >= 2 && m_size > start ? (m_size - start) / length : 0;
    const bool strideHolds = !records.empty() && records.size() * 4 >= std::min<std::uint64_t>(slots, kSample) * 3;
    if (pending) {
        if (!strideHolds || !PlacePendingFields(m_layout.fields, length, records)) {
            // Nowhere to place them: the fields around keep their bytes.
            for (auto& f : m_layout.fields)
                if (f.lengthPending) {
                    f.lengthPending = false;
                    f.dropped = true;
                    f.length = 0;
                }
            Log("The widths of the damaged field descriptors cannot be found in the records.");
        }
        relayout();
    }
    const MemoProbe probe = [this](const FieldDesc& field, const std::uint8_t* bytes) {
        const std::uint64_t block = m_memo ? ParseMemoBlock(bytes, field.length) : 0;
        const auto value = block ? m_memo->Read(block, false) : std::nullopt;
        if (!value) return MemoFound::kNone;
        const bool binary = value->fptType != kFptText || std::any_of(value->data.begin(), value->data.end(), [](std::uint8_t c) {
            return c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A;
        });
        return binary ? MemoFound::kBinary : MemoFound::kText;
    };
    for (auto& f : m_layout.fields)
        if (f.rebuilt && !f.dropped) {
            InferRebuiltType(f, records, m_family, probe);
            f.memo = f.memo && IsMemoField(f.type, f.length, m_family);
        }
}

// The byte classes of every column in the records near the start (and
// near the end), read on the grid where the fields fit their types.
void Repairer::LearnProfile() {
    m_profile.Reset(m_layout.recordLength);
    const std::uint64_t length = m_layout.recordLength;
    const std::uint64_t start = m_layout.firstRecord;
    if (m_size <= start) return;
    RecordProfile profile;
    profile.Reset(m_layout.recordLength);
    for (const auto& f : m_layout.fields)
        if (IsBinaryField(f)) profile.AllowAll(f.offset, f.length);
    // Few from each end: records far from both may lie off the grid the
    // profile is to tell them from.
    constexpr std::size_t kHead = 32, kTail = 32;
    // When the grid from the start misses the end-of-file mark, bytes were
    // inserted or lost somewhere: each grid is learnt on its own half only,
    // so that records read off their place past the damage teach nothing.
    std::uint8_t last = 0;
    const bool endMark = ReadSource(m_size - 1, &last, 1) == 1 && last == kEndOfFile;
    const bool gridsDisagree = endMark && (m_size - 1 - start) % length != 0;
    const std::uint64_t headEnd = gridsDisagree ? start + (m_size - 1 - start) / 2 : m_size;
    std::size_t learned = 0;
    for (std::uint64_t at = start; at + length <= headEnd && learned < kHead; at += length) {
        const std::uint8_t* r = RecordAt(at);
        if (r && FlagOk(r[0]) && FieldsFit(r)) {
            profile.Learn(r);
            ++learned;
        }
    }
    // The records before the end-of-file mark, on the grid it gives (bytes
    // inserted or lost on the way move it), when they fit too.
    if (!endMark) {
        m_profile = profile;
        return;
    }
    const std::uint64_t end = m_size - 1;
    for (std::uint64_t k = 1; k <= kTail && end >= start + k * length; ++k) {
        const std::uint64_t at = end - k * length;
        if (at < (gridsDisagree ? headEnd : start + kHead * length)) break;
        const std::uint8_t* r = RecordAt(at);
        if (r && FlagOk(r[0]) && FieldsFit(r)) profile.Learn(r);
    }
    m_profile = profile;
}

void Repairer::PlanGroups() {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < m_layout.fields.size(); ++i)
        if (!m_layout.fields[i].dropped) kept.push_back(i);
    const std::size_t perGroup =
        m_options.splitTable && m_options.maxFieldCount > 0 ? m_options.maxFieldCount : kMaxDescriptors;
    FieldGroup group;
    for (std::size_t index : kept) {
        const FieldDesc& f = m_layout.fields[index];
        if (!group.fields.empty() &&
            (group.fields.size() >= perGroup || group.recordLength + f.length > kMaxRecordLength)) {
            m_groups.push_back(std::move(group));
            group = FieldGroup{};
        }
        group.fields.push_back(index);
        group.recordLength += f.length;
        group.hasMemo = group.hasMemo || f.memo;
    }
    if (!group.fields.empty()) m_groups.push_back(std::move(group));
}

fs::path Repairer::NextPartPath() {
    ++m_partsMade;
    if (m_partsMade == 1) return m_output;
    fs::path path = m_output;
    path.replace_filename(m_output.stem().string() + "_" + std::to_string(m_partsMade) + m_output.extension().string());
    return path;
}

// An output name (a split part or a memo file) that is the source table or
// its memo file would replace the source when renamed into place.
void Repairer::RefuseSourcePath(const fs::path& path) const {
    std::error_code ec;
    for (const fs::path* source : {&m_sourcePath, &m_sourceMemoPath}) {
        if (source->empty() || !fs::exists(path, ec)) continue;
        if (fs::equivalent(path, *source, ec))
            throw jm::CException(jm::FromUtf8("the output file " + ShowPath(path) + " would replace the source."));
    }
}

void Repairer::RemoveCommitted() {
    std::error_code ec;
    for (const auto& path : m_committed) fs::remove(path, ec);
    m_committed.clear();
    m_summary.outputs.clear();
}

std::unique_ptr<OutputPart> Repairer::OpenPart(const FieldGroup& group) {
    auto part = std::make_unique<OutputPart>();
    part->fields = group.fields;
    part->recordLength = group.recordLength;
    part->hasMemo = group.hasMemo;
    part->path = NextPartPath();
    RefuseSourcePath(part->path);
    part->table = std::make_unique<OutputFile>(part->path);
    const bool backlink = HasBacklink(m_outFormat);
    part->headerSize = static_cast<std::uint32_t>(kHeaderSize + group.fields.size() * kDescriptorSize + 1 +
                                                  (backlink ? kBacklinkSize : 0));
    // The header is rewritten with the final count when the part is done.
    std::vector<std::uint8_t> header(part->headerSize, 0);
    part->table->Append(header);
    if (part->hasMemo) {
        fs::path memoPath = part->path;
        const std::string ext = part->path.extension().string();
        const bool upper = !ext.empty() && std::none_of(ext.begin(), ext.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        const MemoStyle style = MemoStyleFor(m_outFormat);
        const char* memoExt = style == MemoStyle::kFpt ? (upper ? ".FPT" : ".fpt") : (upper ? ".DBT" : ".dbt");
        memoPath.replace_extension(memoExt);
        RefuseSourcePath(memoPath);
        part->memo = std::make_unique<MemoWriter>(memoPath, style);
    }
    return part;
}

void Repairer::FinishPart(OutputPart& part) {
    bool hasVar = false, hasAuto = false;
    for (std::size_t index : part.fields) {
        const FieldDesc& f = m_layout.fields[index];
        hasVar = hasVar || f.type == 'V' || f.type == 'Q';
        hasAuto = hasAuto || (f.flags & 0x0C) == 0x0C;
    }
    std::vector<std::uint8_t> header(part.headerSize, 0);
    header[0] = VersionByteFor(m_outFormat, part.hasMemo, hasVar, hasAuto);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    header[1] = static_cast<std::uint8_t>(local.tm_year % 100);
    header[2] = static_cast<std::uint8_t>(local.tm_mon + 1);
    header[3] = static_cast<std::uint8_t>(local.tm_mday);
    PutLe32(&header[4], part.records);
    PutLe16(&header[8], part.headerSize);
    PutLe16(&header[10], part.recordLength);
    if (m_outFormat == SourceFormat::kVisualFoxPro && part.hasMemo) header[28] = 0x02;
    header[29] = m_layout.languageDriver;
    std::uint32_t displacement = 1;
    const bool foxOffsets = m_family == Family::kFoxPro || m_family == Family::kVisualFoxPro;
    std::size_t at = kHeaderSize;
    for (std::size_t index : part.fields) {
        const FieldDesc& f = m_layout.fields[index];
        const auto bytes = f.Encode(foxOffsets ? displacement : 0);
        std::memcpy(&header[at], bytes.data(), kDescriptorSize);
        at += kDescriptorSize;
        displacement += f.length;
    }
    header[at] = kHeaderTerminator;
    part.table->WriteAt(0, header.data(), header.size());
    const std::uint8_t eof = kEndOfFile;
    part.table->Append(&eof, 1);
    if (part.memo) {
        part.memo->Commit();
        m_committed.push_back(part.memo->Path());
    }
    part.table->Commit();
    m_committed.push_back(part.path);
    Log(Printf("Output table: %s (%zu fields, %u records)", ShowPath(part.path).c_str(), part.fields.size(),
               part.records));
    m_summary.outputs.push_back(part.path);
}

OutputPart& Repairer::PartFor(FieldGroup& group, std::uint64_t growth) {
    if (!group.current) {
        group.current = OpenPart(group);
    } else if (m_options.splitFile && m_options.maxFileSizeMb > 0 && group.current->records > 0) {
        const std::uint64_t limit = std::uint64_t(m_options.maxFileSizeMb) << 20;
        const OutputPart& part = *group.current;
        const std::uint64_t size = part.table->Size() + 1 + (part.memo ? part.memo->Size() : 0);
        if (size + growth > limit) {
            FinishPart(*group.current);
            group.current = OpenPart(group);
        }
    }
    return *group.current;
}

std::optional<MemoValue> Repairer::ReadMemo(const FieldDesc& f, const std::uint8_t* reference) {
    const std::uint64_t block = ParseMemoBlock(reference, f.length);
    if (!block || !m_memo) return std::nullopt;
    if (m_memoBudget == 0) {
        if (!m_memoBudgetLogged)
            Log("The memo file is referenced far beyond its size; further memo values are left empty.");
        m_memoBudgetLogged = true;
        return std::nullopt;
    }
    auto value = m_memo->Read(block, f.type == 'M');
    if (!value) return std::nullopt;
    m_memoBudget -= std::min<std::uint64_t>(m_memoBudget, value->data.size());
    if (value->data.empty()) return std::nullopt;
    if (m_memo->Style() != MemoStyle::kFpt)
        value->fptType = f.type == 'G' || f.type == 'B' ? kFptObject : f.type == 'P' ? kFptPicture : kFptText;
    return value;
}

void Repairer::CopyRecord(const std::uint8_t* record, bool damaged) {
    const bool deleted = record[0] == kDeletedFlag;
    if (deleted && !m_options.recoverDeleted) return;
    bool blanked = false;
    for (FieldGroup& group : m_groups) {
        m_recordOut.assign(group.recordLength, ' ');
        // Memo values first: their size decides whether the part is full.
        struct PendingMemo {
            std::size_t pos;
            std::uint32_t width;
            MemoValue value;
        };
        std::vector<PendingMemo> memos;
        std::uint64_t memoGrowth = 0;
        std::size_t at = 1;
        for (std::size_t index : group.fields) {
            const FieldDesc& f = m_layout.fields[index];
            const std::uint8_t* in = record + f.offset;
            std::uint8_t* out = &m_recordOut[at];
            if (!f.memo) {
                switch (CopyFieldForOutput(f, in, out, m_options.repairDate)) {
                    case FieldFix::kBlanked: blanked = true; break;
                    case FieldFix::kDateRepaired: ++m_summary.datesRepaired; break;
                    case FieldFix::kKept: break;
                }
            } else {
                // The reference is written once the value has its place in
                // the output's memo file.
                std::memset(out, f.length == 4 ? 0 : ' ', f.length);
                if (auto value = ReadMemo(f, in)) memos.push_back({at, f.length, std::move(*value)});
            }
            at += f.length;
        }
        const OutputPart* probe = group.current.get();
        for (const auto& memo : memos)
            memoGrowth += probe && probe->memo ? probe->memo->CostOf(memo.value) : memo.value.data.size();
        OutputPart& part = PartFor(group, group.recordLength + memoGrowth);
        for (const auto& memo : memos) {
            const std::uint64_t block = part.memo ? part.memo->Append(memo.value) : 0;
            std::uint8_t* out = &m_recordOut[memo.pos];
            if (memo.width == 4) {
                PutLe32(out, static_cast<std::uint32_t>(block));
            } else if (block) {
                const std::string digits = std::to_string(block);
                if (digits.size() <= memo.width) std::memcpy(out + memo.width - digits.size(), digits.data(), digits.size());
            }
        }
        m_recordOut[0] = kActiveFlag;
        part.table->Append(m_recordOut);
        ++part.records;
    }
    ++m_summary.recovered;
    if (deleted) ++m_summary.deletedRecovered;
    if (damaged || blanked) ++m_summary.damagedRecords;
}

std::int32_t Repairer::Run(const fs::path& source, const fs::path& output) {
    m_output = output;
    Log("Source file: " + ShowPath(source));
    Log("Output file: " + ShowPath(output));
    std::error_code ec;
    if (fs::exists(output, ec) && fs::equivalent(source, output, ec)) {
        Log("Error: the output file must not be the source file.");
        return 0;
    }
    try {
        m_source.Open(jm::FromUtf8(source.string()));
    } catch (const jm::CFileException& e) {
        const std::string reason = jm::ToUtf8(e.GetErrorMessage());
        if (e.m_cause == jm::CFileException::sharingViolation) {
            const std::u16string text =
                jm::FromUtf8("The file '" + ShowPath(source) + "' is being written by another program.");
            Send(kMsgInfoBox, text.c_str());
        }
        Log("Error: cannot open the source file: " + reason);
        return 0;
    }
    m_size = m_source.GetLength();
    if (m_size < kHeaderSize + kDescriptorSize) {
        Log("Error: the file is too small to hold a DBF table.");
        return 0;
    }
    std::vector<std::uint8_t> head(static_cast<std::size_t>(
        std::min<std::uint64_t>(m_size, kHeaderSize + (kMaxDescriptors + 1) * kDescriptorSize + kBacklinkSize + 1)));
    head.resize(ReadSource(0, head.data(), head.size()));

    // The memo file tells FoxPro tables with a damaged version byte apart.
    const SourceFormat chosen = m_options.sourceFormat;
    const bool preferFpt = chosen == SourceFormat::kAutoDetect
                               ? FamilyOf(FormatFromVersion(head[0])) == Family::kFoxPro ||
                                     FamilyOf(FormatFromVersion(head[0])) == Family::kVisualFoxPro
                               : FamilyOf(chosen) == Family::kFoxPro || FamilyOf(chosen) == Family::kVisualFoxPro;
    const fs::path memoPath = FindMemoFile(source, preferFpt);
    m_sourcePath = source;
    m_sourceMemoPath = memoPath;
    const bool fptPresent = !memoPath.empty() && (memoPath.extension() == ".fpt" || memoPath.extension() == ".FPT" ||
                                                 memoPath.extension() == ".Fpt");

    std::vector<std::string> notes;
    m_layout = ParseLayout(head, chosen, fptPresent, notes);
    m_family = FamilyOf(m_layout.format);
    m_outFormat = m_layout.format;
    Log(Printf("Format: %s%s (version byte 0x%02X)", jm::ToUtf8(FormatName(m_layout.format)).c_str(),
               m_layout.formatChosen ? ", as chosen" : "", m_layout.version));
    Log(Printf("Header: %u records, header size %u, record size %u", m_layout.headerCount, m_layout.headerSize,
               m_layout.headerRecordSize));
    for (const auto& note : notes) Log(note);

    // The memo file first: whether a rebuilt field holds memo references
    // is read from it.
    const bool memoFields = std::any_of(m_layout.fields.begin(), m_layout.fields.end(),
                                        [](const FieldDesc& f) { return f.memo || f.rebuilt; });
    if (memoFields) OpenMemo(memoPath, fptPresent);

    RebuildLostFields();
    ChooseFieldLengths();

    std::size_t kept = 0;
    bool vfpTypes = false;
    for (const auto& f : m_layout.fields) {
        if (f.dropped) continue;
        ++kept;
        if (IsVisualFoxProType(f.type, f.length)) vfpTypes = true;
    }
    if (kept == 0) {
        Log("Error: no usable field descriptor was found; nothing can be recovered.");
        return 0;
    }
    if (vfpTypes && m_outFormat != SourceFormat::kVisualFoxPro) {
        Log("The table holds Visual FoxPro field types; the output is a Visual FoxPro table.");
        m_outFormat = SourceFormat::kVisualFoxPro;
    }
    // Every field of the source record, so a reader of the source finds them
    // where they are; damaged ones as character fields.
    for (const auto& f : m_layout.fields) {
        const auto bytes = f.Encode(f.offset);
        Send(kMsgFieldDescriptor, bytes.data());
        Log(Printf("Field %s: type %c, length %u, decimals %u%s", f.name.c_str(), f.type, f.length, f.decimals,
                   f.dropped ? " (damaged, not copied)" : f.rebuilt ? " (rebuilt from the records)" : ""));
    }
    if (m_layout.headerRecordSize != m_layout.recordLength)
        Log(Printf("Record size corrected from %u to %u.", m_layout.headerRecordSize, m_layout.recordLength));

    m_layout.firstRecord = FindStart();
    if (m_layout.firstRecord != m_layout.headerSize)
        Log(Printf("Header size corrected from %u to %llu.", m_layout.headerSize,
                   static_cast<unsigned long long>(m_layout.firstRecord)));
    Log(Printf("The first record starts at offset %llu.", static_cast<unsigned long long>(m_layout.firstRecord)));
    LearnProfile();
    {
        std::uint8_t last = 0;
        if (m_size > m_layout.firstRecord && ReadSource(m_size - 1, &last, 1) == 1 && last == kEndOfFile)
            m_endMark = m_size - 1;
    }

    if (std::any_of(m_layout.fields.begin(), m_layout.fields.end(), [](const FieldDesc& f) { return f.memo; })) {
        if (!m_options.readSourceMemo) {
            Log("Memo fields are left empty: reading the source memo file is off.");
        } else if (memoPath.empty()) {
            Log("No memo file was found next to the table; memo fields are left empty.");
        } else if (m_memo) {
            Log(Printf("Memo file: %s (block size %u)", ShowPath(memoPath).c_str(), m_memo->BlockSize()));
        }
    }

    PlanGroups();
    if (m_groups.size() > 1)
        Log(Printf("The %zu fields are split into %zu tables.", kept, m_groups.size()));

    // Records.
    Separator();
    std::uint64_t position = m_layout.firstRecord;
    const std::uint64_t total = m_size > position ? m_size - position : 0;
    const std::uint32_t length = m_layout.recordLength;
    std::uint32_t sinceQuery = 0;
    // Start of the record copied last; kNone after a skip.
    constexpr std::uint64_t kNone = ~std::uint64_t(0);
    std::uint64_t lastCopied = kNone;
    std::vector<std::uint8_t> copy(length);
    try {
        while (position + length <= m_size) {
            Progress(position - m_layout.firstRecord, total);
            if (++sinceQuery >= kStopQueryEvery) {
                sinceQuery = 0;
                AskStop();
            }
            if (m_stopped) break;
            const std::uint8_t* record = RecordAt(position);
            if (!record) break;
            if (const std::uint64_t moved = EndGridTakesOver(position, lastCopied); moved != position) {
                Log(Printf("The records move from offset %llu to %llu, where they end at the end of the file.",
                           static_cast<unsigned long long>(position), static_cast<unsigned long long>(moved)));
                if (moved > position) m_summary.skippedBytes += moved - position;
                lastCopied = kNone;
                position = moved;
                continue;
            }
            if (ValidRecord(position)) {
                CopyRecord(record, false);
                lastCopied = position;
                position += length;
                continue;
            }
            std::copy(record, record + length, copy.begin());
            if (!FlagOk(copy[0])) copy[0] = kActiveFlag;
            // The end-of-file mark, unless a record lies under it or whole
            // records still follow it.
            if (record[0] == kEndOfFile && !OnGrid(position) &&
                !(FieldsFit(copy.data()) && m_profile.Violations(copy.data()) <= StrayBytesAllowed()))
                break;
            if (OnGrid(position)) {
                // A damaged record on the grid: kept when it still looks
                // like one, else skipped without leaving the grid.
                if (WorthKeeping(copy.data())) {
                    CopyRecord(copy.data(), true);
                    lastCopied = position;
                } else {
                    Log(Printf("%u damaged bytes skipped at offset %llu.", length,
                               static_cast<unsigned long long>(position)));
                    m_summary.skippedBytes += length;
                    lastCopied = kNone;
                }
                position += length;
                continue;
            }
            // Off the grid: the next offset where records line up again. When
            // bytes went missing the next record began inside the one just
            // copied, so the search starts there.
            const std::uint64_t from =
                lastCopied != kNone ? std::max(lastCopied + 1, m_layout.firstRecord) : position + 1;
            std::uint64_t next = Resync(position, from);
            if (next + length > m_size) next = std::max(position, m_size);
            if (next < position) {
                Log(Printf("The record before offset %llu is %llu bytes short; the next one starts at %llu.",
                           static_cast<unsigned long long>(position),
                           static_cast<unsigned long long>(position - next), static_cast<unsigned long long>(next)));
            } else {
                Log(Printf("%llu damaged bytes skipped at offset %llu.",
                           static_cast<unsigned long long>(next - position), static_cast<unsigned long long>(position)));
                m_summary.skippedBytes += next - position;
            }
            lastCopied = kNone;
            position = next;
        }
        if (!m_stopped && position < m_size && m_size - position < length) {
            // A last record cut short: kept when every field but the last
            // is whole and fits, and the last is text already into its
            // padding, so what is missing is more padding.
            const std::uint64_t rest = m_size - position;
            std::fill(copy.begin(), copy.end(), std::uint8_t(' '));
            const std::size_t got = ReadSource(position, copy.data(), static_cast<std::size_t>(rest));
            const FieldDesc* last = nullptr;
            for (const auto& f : m_layout.fields)
                if (!last || f.offset > last->offset) last = &f;
            const bool keep = got == rest && last && rest > last->offset && last->type == 'C' &&
                              (copy[rest - 1] == ' ' || copy[rest - 1] == 0) && FlagOk(copy[0]) &&
                              FieldsFit(copy.data()) && m_profile.Violations(copy.data()) <= StrayBytesAllowed();
            if (keep) {
                Log(Printf("The last record is %llu bytes short of its padding; it is kept.",
                           static_cast<unsigned long long>(length - rest)));
                CopyRecord(copy.data(), true);
            } else if (copy[0] != kEndOfFile) {
                Log(Printf("The last %llu bytes do not hold a whole record and are left out.",
                           static_cast<unsigned long long>(rest)));
            }
        } else if (!m_stopped && position < m_size) {
            std::uint8_t first = 0;
            ReadSource(position, &first, 1);
            if (first != kEndOfFile)
                Log(Printf("The last %llu bytes do not hold a whole record and are left out.",
                           static_cast<unsigned long long>(m_size - position)));
        }
        if (m_stopped) {
            for (auto& group : m_groups)
                if (group.current) {
                    if (group.current->memo) group.current->memo->Abandon();
                    group.current->table->Abandon();
                }
            RemoveCommitted();
            Log("The repair was stopped; no output was written.");
            m_summary.stopped = true;
            return 0;
        }
        for (auto& group : m_groups) {
            if (!group.current) group.current = OpenPart(group);  // an empty table still carries the structure
            FinishPart(*group.current);
            group.current.reset();
        }
    } catch (const jm::CFileException& e) {
        RemoveCommitted();
        Log("Error: cannot write the output: " + jm::ToUtf8(e.GetErrorMessage()));
        return 0;
    } catch (const jm::CException& e) {
        RemoveCommitted();
        Log("Error: " + jm::ToUtf8(e.GetErrorMessage()));
        return 0;
    } catch (const std::bad_alloc&) {
        RemoveCommitted();
        Log("Error: out of memory.");
        return 0;
    }

    if (m_layout.headerCount != m_summary.recovered)
        Log(Printf("Record count corrected from %u to %u.", m_layout.headerCount, m_summary.recovered));
    RecordInfo info;
    info.startOffset = static_cast<std::int64_t>(m_layout.firstRecord);
    info.count = m_summary.recovered;
    std::uint8_t payload[kRecordInfoSize];
    EncodeRecordInfo(info, payload);
    Send(kMsgRecordInfo, payload);
    const std::u16string framed = jm::FromUtf8(
        Printf("%u records recovered (%u of them deleted), %u damaged records, %u dates repaired, %llu bytes skipped.",
               m_summary.recovered, m_summary.deletedRecovered, m_summary.damagedRecords, m_summary.datesRepaired,
               static_cast<unsigned long long>(m_summary.skippedBytes)));
    Send(kMsgFramedLog, framed.c_str());
    const std::uint8_t done = 100;
    if (m_lastPercent != 100) Send(kMsgProgress, &done);
    return 1;
}

}  // namespace

std::int32_t RepairTable(const fs::path& source, const fs::path& output, const Options& options,
                         MessageCallback callback, std::uintptr_t userData, RepairSummary* summary) {
    RepairSummary local;
    RepairSummary& target = summary ? *summary : local;
    target = RepairSummary{};
    try {
        Repairer repairer(options, callback, userData, target);
        return repairer.Run(source, output);
    } catch (const jm::CException& e) {
        if (callback) {
            const std::u16string text = u"Error: " + e.GetErrorMessage();
            callback(kMsgLogLine, text.c_str(), userData);
        }
    } catch (const std::exception& e) {
        if (callback) {
            const std::u16string text = jm::FromUtf8(std::string("Error: ") + e.what());
            callback(kMsgLogLine, text.c_str(), userData);
        }
    }
    return 0;
}

}  // namespace dbf
