// Draws the progress line with a carriage return and an erase-to-end-of-line, nothing more, so
// that any terminal shows it and nothing is left behind.
#include "cli/Progress.h"

#include <utility>

#include <unistd.h>

namespace cli {
namespace {

// The tenth of a second Update waits between redraws.
constexpr auto RedrawInterval = std::chrono::milliseconds(100);
// Carriage return goes back to the first column, and ESC [ K erases from there to the end of the
// line.
const char* const EraseLine = "\r\033[K";

// Rounds to the nearest second, hours shown only from one hour up: 3725.4 s gives 1:02:05, 125 s
// gives 2:05.
QString Duration(double seconds)
{
    const auto whole = static_cast<qint64>(seconds + 0.5);
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0')); };
    if (whole >= 3600)
        return QStringLiteral("%1:%2:%3").arg(whole / 3600).arg(twoDigits(whole / 60 % 60), twoDigits(whole % 60));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(twoDigits(whole % 60));
}

} // namespace

// Whether to draw is settled once here, which lets Update read m_shown without the lock.
Progress::Progress(std::FILE* terminal, bool show, QString noun)
    : m_terminal(terminal), m_shown(show && ::isatty(::fileno(terminal)) == 1), m_noun(std::move(noun)),
      m_start(std::chrono::steady_clock::now()), m_lastDrawn(m_start)
{
}

Progress::~Progress()
{
    Clear();
}

void Progress::SetTotal(std::int64_t total)
{
    const std::lock_guard lock(m_mutex);
    m_total = total;
}

void Progress::Update(std::int64_t done, std::int64_t failed)
{
    if (!m_shown)
        return;
    const std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    // Skips a redraw within the interval, but never the first draw nor the one where done reaches
    // the total, so the final count is always shown.
    if (m_drawn && now - m_lastDrawn < RedrawInterval && done != m_total)
        return;
    m_lastDrawn = now;
    Draw(done, failed);
}

void Progress::Clear()
{
    const std::lock_guard lock(m_mutex);
    // Nothing is written when no line was drawn, so a hidden display stays silent and a second
    // Clear, such as the destructor's, does nothing.
    if (!m_drawn)
        return;
    std::fputs(EraseLine, m_terminal);
    std::fflush(m_terminal);
    m_drawn = false;
}

void Progress::Draw(std::int64_t done, std::int64_t failed)
{
    // The rate uses the time of this draw: 30 done in 12 s is 2.5/s, shown with one decimal, and
    // 70 left at that rate is 28 s, shown as 0:28.
    const double seconds = std::chrono::duration<double>(m_lastDrawn - m_start).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    QString line = m_total >= 0 ? QStringLiteral("%1 of %2 %3").arg(done).arg(m_total).arg(m_noun)
                                : QStringLiteral("%1 %2").arg(done).arg(m_noun);
    if (failed > 0)
        line += QStringLiteral(", %1 failed").arg(failed);
    line += QStringLiteral(", %1/s").arg(rate, 0, 'f', rate < 10 ? 1 : 0);
    // Without a total (still -1) or a rate there is no time left to give.
    if (m_total >= 0 && rate > 0)
        line += QStringLiteral(", %1 left").arg(Duration(static_cast<double>(m_total - done) / rate));
    std::fputs((QString::fromLatin1(EraseLine) + line).toUtf8().constData(), m_terminal);
    std::fflush(m_terminal);
    m_drawn = true;
}

} // namespace cli
