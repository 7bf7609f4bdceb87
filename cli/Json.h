// A small streaming JSON writer for the command line's reports.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/UString.h"

namespace jmcli {

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : m_out(out) {}

    void BeginObject() { Value(); m_out << '{'; m_first.push_back(true); }
    void EndObject() { m_first.pop_back(); m_out << '}'; }
    void BeginArray() { Value(); m_out << '['; m_first.push_back(true); }
    void EndArray() { m_first.pop_back(); m_out << ']'; }

    // The next value inside an object is named.
    void Key(std::string_view name) {
        Separator();
        WriteString(name);
        m_out << ':';
        m_afterKey = true;
    }
    void String(std::string_view text) { Value(); WriteString(text); }
    void String(std::u16string_view text) { String(jm::ToUtf8(text)); }
    void Number(long long number) { Value(); m_out << number; }
    void Number(unsigned long long number) { Value(); m_out << number; }
    void Bool(bool b) { Value(); m_out << (b ? "true" : "false"); }

private:
    void Separator() {
        if (!m_first.empty()) {
            if (!m_first.back()) m_out << ',';
            m_first.back() = false;
        }
    }
    void Value() {
        if (m_afterKey) m_afterKey = false;
        else Separator();
    }
    void WriteString(std::string_view text) {
        static const char* const kHex = "0123456789abcdef";
        m_out << '"';
        for (char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': m_out << "\\\""; break;
            case '\\': m_out << "\\\\"; break;
            case '\n': m_out << "\\n"; break;
            case '\r': m_out << "\\r"; break;
            case '\t': m_out << "\\t"; break;
            default:
                if (c < 0x20) m_out << "\\u00" << kHex[c >> 4] << kHex[c & 15];
                else m_out << ch;
            }
        }
        m_out << '"';
    }

    std::ostream& m_out;
    std::vector<bool> m_first;
    bool m_afterKey = false;
};

}  // namespace jmcli
