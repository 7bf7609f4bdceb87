#include "engine/dbf/DbfLayout.h"

#include "engine/core/UString.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace dbf {

namespace {

std::string NameOf(const std::uint8_t* raw) {
    std::string name;
    for (int i = 0; i < 11 && raw[i]; ++i) name.push_back(static_cast<char>(raw[i]));
    return name;
}

std::string UniqueName(const std::string& wanted, std::set<std::string>& used) {
    auto upper = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    if (used.insert(upper(wanted)).second) return wanted;
    for (int n = 2;; ++n) {
        std::string suffix = "_";
        suffix += std::to_string(n);
        std::string candidate = wanted.substr(0, 10 - std::min<std::size_t>(10, suffix.size())) + suffix;
        if (used.insert(upper(candidate)).second) return candidate;
    }
}

bool LooksLikeDescriptor(const std::vector<std::uint8_t>& head, std::size_t at) {
    return IsKnownType(static_cast<char>(head[at + kFdType])) || IsValidFieldName(&head[at]);
}

// A descriptor overwritten by other bytes: no name, and most of its
// reserved tail (flags, autoincrement values, zeros in every writer) set.
bool LooksLikeGarbage(const std::uint8_t* descriptor) {
    if (IsValidFieldName(descriptor)) return false;
    constexpr std::size_t kReservedFrom = 18;
    const auto set = std::count_if(descriptor + kReservedFrom, descriptor + kDescriptorSize,
                                   [](std::uint8_t b) { return b != 0; });
    return set >= 6;
}

// Visual FoxPro's back-link after the terminator: a database container's
// path (or nothing) padded with NULs to 263 bytes. A record there would
// begin with its flag byte.
bool LooksLikeBacklink(const std::vector<std::uint8_t>& head, std::uint64_t terminator) {
    const std::size_t from = static_cast<std::size_t>(terminator) + 1;
    if (from + kBacklinkSize > head.size()) return false;
    const std::uint8_t first = head[from];
    if (first == kActiveFlag || first == kDeletedFlag) return false;
    std::size_t i = from;
    while (i < from + kBacklinkSize && head[i] >= 0x20) ++i;
    while (i < from + kBacklinkSize && head[i] == 0) ++i;
    return i == from + kBacklinkSize && head[from + kBacklinkSize - 1] == 0;
}

// How many descriptors the header holds, in order of trust: the count its
// header size gives when a terminator sits there; the first terminator on a
// descriptor boundary after entries that mostly look like descriptors; the
// header size's count when all those entries look right (the terminator
// itself damaged); else the run of entries that look like descriptors.
std::size_t CountDescriptors(const std::vector<std::uint8_t>& head, std::uint32_t headerSize, bool backlink,
                             std::uint64_t& terminator, bool& terminatorFound) {
    const std::size_t extra = backlink ? kBacklinkSize : 0;
    terminatorFound = false;
    std::size_t fromHeader = 0;
    if (headerSize >= kHeaderSize + 1 + extra) {
        const std::size_t descBytes = headerSize - kHeaderSize - 1 - extra;
        for (std::size_t pad : {std::size_t(0), std::size_t(1)}) {
            if (descBytes < pad || (descBytes - pad) % kDescriptorSize) continue;
            const std::size_t n = (descBytes - pad) / kDescriptorSize;
            const std::size_t at = kHeaderSize + n * kDescriptorSize;
            if (n < 1 || n > kMaxDescriptors || at >= head.size()) continue;
            if (head[at] == kHeaderTerminator) {
                terminator = at;
                terminatorFound = true;
                return n;
            }
            if (!fromHeader) fromHeader = n;
        }
    }
    std::size_t odd = 0;
    for (std::size_t n = 1; n <= kMaxDescriptors; ++n) {
        const std::size_t at = kHeaderSize + n * kDescriptorSize;
        if (at >= head.size()) break;
        if (!LooksLikeDescriptor(head, at - kDescriptorSize)) ++odd;
        if (odd > std::max<std::size_t>(1, n / 4)) break;
        if (head[at] == kHeaderTerminator) {
            terminator = at;
            terminatorFound = true;
            return n;
        }
    }
    if (fromHeader) {
        bool all = true;
        for (std::size_t i = 0; i < fromHeader && all; ++i)
            all = LooksLikeDescriptor(head, kHeaderSize + i * kDescriptorSize);
        if (all) {
            terminator = kHeaderSize + fromHeader * kDescriptorSize;
            return fromHeader;
        }
    }
    std::size_t n = 0;
    while (n < kMaxDescriptors) {
        const std::size_t at = kHeaderSize + n * kDescriptorSize;
        if (at + kDescriptorSize > head.size() || !LooksLikeDescriptor(head, at)) break;
        ++n;
    }
    terminator = kHeaderSize + n * kDescriptorSize;
    return n;
}

}  // namespace

TableLayout ParseLayout(const std::vector<std::uint8_t>& head, SourceFormat chosen, bool fptMemoPresent,
                        std::vector<std::string>& log) {
    TableLayout layout;
    if (head.size() < kHeaderSize) return layout;
    layout.version = head[0];
    layout.headerCount = Le32(&head[4]);
    layout.headerSize = Le16(&head[8]);
    layout.headerRecordSize = Le16(&head[10]);
    layout.languageDriver = head[29];

    SourceFormat format = chosen;
    layout.formatChosen = chosen != SourceFormat::kAutoDetect;
    if (!layout.formatChosen) {
        format = FormatFromVersion(layout.version);
        if (format == SourceFormat::kDBase3 && fptMemoPresent) format = SourceFormat::kFoxPro26;
    }
    const bool knownVersion = format != SourceFormat::kAutoDetect;
    // An unknown version byte: Visual FoxPro when its back-link fits the
    // header size, else decided by the field types below.
    bool backlink = format == SourceFormat::kVisualFoxPro;
    if (!knownVersion) backlink = layout.headerSize > kHeaderSize + kBacklinkSize + 1 &&
                                  (layout.headerSize - kHeaderSize - kBacklinkSize - 1) % kDescriptorSize == 0;

    bool terminatorFound = false;
    const std::size_t count = CountDescriptors(head, layout.headerSize, backlink, layout.terminator, terminatorFound);
    if (!terminatorFound) log.push_back(Printf("The header has no terminator; %zu field descriptors assumed.", count));

    if (!knownVersion && !backlink) backlink = LooksLikeBacklink(head, layout.terminator);
    if (!knownVersion) {
        bool vfpTypes = false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* d = &head[kHeaderSize + i * kDescriptorSize];
            if (IsVisualFoxProType(static_cast<char>(d[kFdType]), d[kFdLength])) vfpTypes = true;
        }
        format = vfpTypes || backlink ? SourceFormat::kVisualFoxPro
                 : fptMemoPresent     ? SourceFormat::kFoxPro26
                                      : SourceFormat::kDBase3;
        log.push_back(Printf("Unknown version byte 0x%02X; the table is read as %s.", layout.version,
                             jm::ToUtf8(FormatName(format)).c_str()));
    }
    const Family family = FamilyOf(format);
    const bool foxLayout = family == Family::kFoxPro || family == Family::kVisualFoxPro;

    // The stored lengths add up to the stored record size: they are right,
    // and a type that cannot have its field's length is what was damaged.
    std::uint64_t storedSum = 1;
    for (std::size_t i = 0; i < count; ++i) storedSum += DescriptorLength(&head[kHeaderSize + i * kDescriptorSize]);
    const bool storedLengthsAgree = count > 0 && storedSum == layout.headerRecordSize;

    // First pass: what each descriptor says and what is wrong with it.
    enum class State { kOk, kBadName, kLengthUnknown, kBadType };
    std::vector<State> states(count, State::kOk);
    std::vector<std::uint32_t> displacement(count, 0);
    std::vector<bool> lengthFound(count, true);
    layout.fields.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        FieldDesc& f = layout.fields[i];
        std::memcpy(f.raw.data(), &head[kHeaderSize + i * kDescriptorSize], kDescriptorSize);
        f.type = static_cast<char>(f.raw[kFdType]);
        if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 'a' + 'A');
        f.length = DescriptorLength(f.raw.data());
        f.decimals = f.raw[kFdDecimals];
        f.flags = family == Family::kVisualFoxPro ? f.raw[kFdFlags] : 0;
        displacement[i] = Le32(&f.raw[kFdDisplacement]);
        // Garbage over a descriptor (a random block) leaves its length and
        // type as random as its name: the records tell its width.
        if (!IsKnownType(f.type) || LooksLikeGarbage(f.raw.data()) ||
            (storedLengthsAgree && f.length > 0 && !IsValidLength(f.type, f.length, family))) {
            states[i] = State::kBadType;
        } else if (!IsValidLength(f.type, f.length, family)) {
            const std::uint32_t fixed = FixedLength(f.type, family);
            if (fixed) {
                log.push_back(Printf("Field %zu: length %u corrected to %u.", i + 1, f.length, fixed));
                f.length = fixed;
            } else {
                states[i] = State::kLengthUnknown;
            }
        }
        if (states[i] == State::kOk && !IsValidFieldName(f.raw.data())) states[i] = State::kBadName;
    }

    // Lengths that could not be read: from FoxPro's field offsets, else from
    // the stored record size when only one is missing.
    auto unknown = [&](std::size_t i) { return states[i] == State::kLengthUnknown || states[i] == State::kBadType; };
    std::size_t unknownCount = 0;
    std::uint64_t knownSum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (unknown(i)) ++unknownCount;
        else knownSum += layout.fields[i].length;
    }
    // FoxPro stores each field's offset in the record: usable when they
    // start at 1, grow, and disagree with the lengths at most once.
    bool displacementsUsable = foxLayout && count > 0 && displacement[0] == 1;
    std::size_t mismatches = 0;
    for (std::size_t i = 0; displacementsUsable && i + 1 < count; ++i) {
        if (unknown(i) || unknown(i + 1)) continue;
        if (displacement[i + 1] <= displacement[i]) displacementsUsable = false;
        else if (displacement[i + 1] != displacement[i] + layout.fields[i].length) ++mismatches;
    }
    if (mismatches > 1) displacementsUsable = false;
    if (unknownCount > 0) {
        const std::uint64_t sumAllRaw = [&] {
            std::uint64_t s = 0;
            for (const auto& f : layout.fields) s += f.raw[kFdLength];
            return s;
        }();
        std::uint64_t running = 1;
        bool runningKnown = true;  // no field of unknown width before
        for (std::size_t i = 0; i < count; ++i) {
            FieldDesc& f = layout.fields[i];
            if (!unknown(i)) {
                running += f.length;
                continue;
            }
            std::uint64_t length = f.raw[kFdLength];
            const std::uint64_t next = i + 1 < count ? displacement[i + 1] : layout.headerRecordSize;
            // A damaged descriptor's own offset is no guide.
            const bool nextTrusted = i + 1 == count || !unknown(i + 1);
            if ((storedLengthsAgree || sumAllRaw + 1 == layout.headerRecordSize) && length > 0) {
                // the stored length agrees with the record size
            } else if (displacementsUsable && runningKnown && nextTrusted && next > running && next - running <= 65534) {
                length = next - running;
            } else if (unknownCount == 1 && layout.headerRecordSize > knownSum + 1) {
                length = layout.headerRecordSize - knownSum - 1;
            } else {
                // Left to the records: where the fields around it lie.
                length = 0;
                lengthFound[i] = false;
                runningKnown = false;
            }
            f.length = static_cast<std::uint32_t>(length);
            running += length;
            if (states[i] == State::kLengthUnknown && IsValidLength(f.type, f.length, family)) {
                log.push_back(Printf("Field %zu: length corrected to %u.", i + 1, f.length));
                states[i] = IsValidFieldName(f.raw.data()) ? State::kOk : State::kBadName;
            }
        }
    } else if (displacementsUsable && knownSum + 1 != layout.headerRecordSize) {
        // Every length looks possible but they do not add up: FoxPro's field
        // offsets tell which one is wrong.
        for (std::size_t i = 0; i < count; ++i) {
            FieldDesc& f = layout.fields[i];
            const std::uint64_t next = i + 1 < count ? displacement[i + 1] : layout.headerRecordSize;
            if (next > displacement[i] && next - displacement[i] != f.length &&
                IsValidLength(f.type, static_cast<std::uint32_t>(next - displacement[i]), family)) {
                log.push_back(Printf("Field %zu: length %u corrected to %u.", i + 1, f.length,
                                     static_cast<unsigned>(next - displacement[i])));
                f.length = static_cast<std::uint32_t>(next - displacement[i]);
            }
        }
    }

    // Names, drops and offsets.
    std::set<std::string> used;
    for (std::size_t i = 0; i < count; ++i)
        if (states[i] == State::kOk) used.insert(NameOf(layout.fields[i].raw.data()));
    std::set<std::string> taken;
    std::uint32_t offset = 1;
    for (std::size_t i = 0; i < count; ++i) {
        FieldDesc& f = layout.fields[i];
        switch (states[i]) {
            case State::kOk: f.name = UniqueName(NameOf(f.raw.data()), taken); break;
            case State::kBadName: {
                std::string wanted = "FIELD" + std::to_string(i + 1);
                while (used.count(wanted)) wanted += "_";
                f.name = UniqueName(wanted.substr(0, 10), taken);
                log.push_back(Printf("Field %zu: damaged name replaced by %s.", i + 1, f.name.c_str()));
                break;
            }
            case State::kLengthUnknown:
            case State::kBadType: {
                // The bytes stay in the output as a generic field; the
                // records decide its type once its place is known.
                f.rebuilt = true;
                f.lengthPending = !lengthFound[i];
                f.type = 'C';
                f.decimals = 0;
                f.flags = 0;
                std::string wanted = "FIELD" + std::to_string(i + 1);
                if (IsValidFieldName(f.raw.data())) wanted = NameOf(f.raw.data());
                else while (used.count(wanted)) wanted += "_";
                f.name = UniqueName(wanted.substr(0, 10), taken);
                log.push_back(Printf("Field descriptor %zu is damaged; its bytes are kept as field %s.", i + 1,
                                     f.name.c_str()));
                break;
            }
        }
        if ((f.type == 'N' || f.type == 'F') && f.decimals >= f.length) f.decimals = 0;
        if (f.type != 'N' && f.type != 'F' && f.type != 'B' && f.type != 'Y' && f.type != 'I') f.decimals = 0;
        f.memo = !f.dropped && IsMemoField(f.type, f.length, family);
        f.offset = offset;
        offset += f.length;
    }
    layout.recordLength = offset;
    layout.format = format;
    return layout;
}

}  // namespace dbf
