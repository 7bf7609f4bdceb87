// A small JSON reader for the JSON the tests read: the command line's
// reports and mdb-reader's dumps.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/UString.h"

namespace jmtest {

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // strings, and numbers as written
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    const JsonValue& operator[](const std::string& key) const {
        auto it = members.find(key);
        if (it == members.end()) throw std::runtime_error("no member '" + key + "'");
        return it->second;
    }
    bool Has(const std::string& key) const { return members.count(key) != 0; }
    const JsonValue* Find(const std::string& key) const {
        auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    }
    long long Int() const { return std::strtoll(text.c_str(), nullptr, 10); }
    unsigned long long UInt() const { return std::strtoull(text.c_str(), nullptr, 10); }
};

class JsonParser {
public:
    explicit JsonParser(const std::string& s) : m_s(s) {}

    // Throws std::runtime_error on malformed input or trailing bytes.
    JsonValue Parse() {
        JsonValue v = Value();
        Space();
        if (m_i != m_s.size()) Fail("trailing characters");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(m_i));
    }
    void Space() {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\n' || m_s[m_i] == '\r' || m_s[m_i] == '\t')) ++m_i;
    }
    bool Take(char c) {
        Space();
        if (m_i < m_s.size() && m_s[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("expected '") + c + "'");
    }
    void Literal(const char* word) {
        for (const char* p = word; *p; ++p, ++m_i)
            if (m_i >= m_s.size() || m_s[m_i] != *p) Fail(std::string("expected ") + word);
    }
    static void AppendUtf8(std::string& out, unsigned cp) {
        std::u16string units;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (cp >> 10));
            units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
        out += jm::ToUtf8(units);
    }
    unsigned Hex4() {
        if (m_i + 4 > m_s.size()) Fail("short \\u escape");
        const unsigned v = static_cast<unsigned>(std::stoul(m_s.substr(m_i, 4), nullptr, 16));
        m_i += 4;
        return v;
    }
    std::string String() {
        Expect('"');
        std::string out;
        while (true) {
            if (m_i >= m_s.size()) Fail("unterminated string");
            const char c = m_s[m_i++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) Fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_i >= m_s.size()) Fail("unterminated escape");
            const char e = m_s[m_i++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = Hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF && m_i + 6 <= m_s.size() && m_s[m_i] == '\\' && m_s[m_i + 1] == 'u') {
                    m_i += 2;
                    const unsigned low = Hex4();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, cp);
                break;
            }
            default: Fail("bad escape");
            }
        }
    }
    JsonValue Value() {
        Space();
        if (m_i >= m_s.size()) Fail("unexpected end");
        JsonValue v;
        const char c = m_s[m_i];
        if (c == '{') {
            ++m_i;
            v.type = JsonValue::Type::Object;
            if (Take('}')) return v;
            do {
                Space();
                std::string key = String();
                Expect(':');
                v.members[key] = Value();
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++m_i;
            v.type = JsonValue::Type::Array;
            if (Take(']')) return v;
            do v.items.push_back(Value());
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.type = JsonValue::Type::String;
            v.text = String();
        } else if (c == 't') {
            Literal("true");
            v.type = JsonValue::Type::Bool;
            v.boolean = true;
        } else if (c == 'f') {
            Literal("false");
            v.type = JsonValue::Type::Bool;
        } else if (c == 'n') {
            Literal("null");
        } else {
            const std::size_t start = m_i;
            while (m_i < m_s.size() && std::string("+-0123456789.eE").find(m_s[m_i]) != std::string::npos) ++m_i;
            if (start == m_i) Fail("unexpected character");
            v.type = JsonValue::Type::Number;
            v.text = m_s.substr(start, m_i - start);
            v.number = std::strtod(v.text.c_str(), nullptr);
        }
        return v;
    }

    const std::string& m_s;
    std::size_t m_i = 0;
};

inline JsonValue ParseJson(const std::string& text) { return JsonParser(text).Parse(); }

}  // namespace jmtest
