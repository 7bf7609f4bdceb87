// Progress on standard error: a bar redrawn in place on a terminal, plain
// lines otherwise, or nothing.
#pragma once

#include <ostream>
#include <string>
#include <unistd.h>

namespace jmcli {

enum class ProgressStyle { None, Bar, Lines };

class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& out, ProgressStyle style) : m_out(out), m_style(style) {}
    ~ProgressDisplay() { Clear(); }
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void Show(unsigned percent) {
        if (percent > 100) percent = 100;
        if (static_cast<int>(percent) == m_last) return;
        m_last = static_cast<int>(percent);
        if (m_style == ProgressStyle::Lines) {
            m_out << "progress " << percent << "%\n";
        } else if (m_style == ProgressStyle::Bar) {
            constexpr unsigned kWidth = 40;
            const unsigned filled = percent * kWidth / 100;
            m_out << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << percent << "%"
                  << std::flush;
            m_shown = true;
        }
    }

    // Removes the bar so that a line can be written; it comes back with the
    // next progress value.
    void Clear() {
        if (!m_shown) return;
        m_out << "\r\033[K" << std::flush;
        m_shown = false;
        m_last = -1;
    }

private:
    std::ostream& m_out;
    ProgressStyle m_style;
    bool m_shown = false;
    int m_last = -1;
};

// Bar on a terminal, lines otherwise; nothing when quiet.
inline ProgressStyle ProgressStyleFor(bool quiet) {
    if (quiet) return ProgressStyle::None;
    return ::isatty(STDERR_FILENO) ? ProgressStyle::Bar : ProgressStyle::Lines;
}

}  // namespace jmcli
