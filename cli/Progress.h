// A one-line progress display for long runs on a terminal: items done of the total, failures,
// items per second and the time left, redrawn in place a few times a second.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace cli {

class Progress {
public:
    // Draws on `terminal` only when `show` is true and `terminal` is a terminal; `noun` names the
    // items ("frames", "pairs"). The total may follow later, or never.
    Progress(std::FILE* terminal, bool show, QString noun);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool Shown() const { return m_shown; }

    void SetTotal(std::int64_t total);

    // Called from any thread after every item; draws at most every tenth of a second.
    void Update(std::int64_t done, std::int64_t failed);

    // Removes the line, so that what follows starts on a clean one.
    void Clear();

private:
    void Draw(std::int64_t done, std::int64_t failed);

    std::FILE* m_terminal;
    bool m_shown;
    QString m_noun;
    std::int64_t m_total = -1;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDrawn;
    bool m_drawn = false;
    std::mutex m_mutex;
};

} // namespace cli
