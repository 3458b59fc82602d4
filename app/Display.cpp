// The display check before Qt starts, and the guard while it does.
#include "app/Display.h"

#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

StartupGuard* activeGuard = nullptr;

} // namespace

void ReportNoDisplay(const QString& reason)
{
    // Qt's reason may span lines; the report stays one.
    const QString because = reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason.simplified());
    const QString line = QStringLiteral("pixelblend-gui: no display to open the window on%1; the command-line tool "
                                        "pixelblend needs none (pixelblend --help)\n")
                             .arg(because);
    std::fputs(line.toLocal8Bit().constData(), stderr);
}

bool DisplayNamed(const QStringList& arguments)
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || arguments.contains(QStringLiteral("-platform"));
}

StartupGuard::StartupGuard() : m_previous(qInstallMessageHandler(&StartupGuard::Handle))
{
    activeGuard = this;
}

StartupGuard::~StartupGuard()
{
    qInstallMessageHandler(m_previous);
    activeGuard = nullptr;
    for (const auto& [type, message] : m_waiting)
        m_previous(type, QMessageLogContext(), message);
}

void StartupGuard::GiveUp()
{
    m_waiting.clear();
}

void StartupGuard::Handle(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        // Qt's fatal message only says that no platform could start; the warning before it
        // says why (a display that cannot be reached, a plugin that is missing).
        const auto& waiting = activeGuard->m_waiting;
        ReportNoDisplay(waiting.empty() ? message : waiting.front().second);
        // Qt would abort after this handler returns; nothing of the program has started yet
        // that would need to be wound down.
        std::_Exit(ExitNoDisplay);
    }
    activeGuard->m_waiting.emplace_back(type, message);
}

} // namespace app
