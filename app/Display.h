// Whether the window program has a display to open its window on, and one honest line instead
// of Qt's abort and core dump when it has none.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace app {

inline constexpr int ExitNoDisplay = 1;

// The line printed when no window can be opened, with Qt's reason where there is one; it points
// to the tool that needs no display.
void ReportNoDisplay(const QString& reason = {});

// False when nothing names a display: neither DISPLAY nor WAYLAND_DISPLAY is set and no Qt
// platform is asked for (QT_QPA_PLATFORM or -platform).
bool DisplayNamed(const QStringList& arguments);

// While alive (around the making of the QApplication), a fatal message from Qt, such as a
// display that cannot be reached, ends the program with ReportNoDisplay's line and status 1.
// Qt's other messages wait and are passed on when the guard ends, unless the start is given up
// first, so a failed start prints one line only. One guard at a time.
class StartupGuard {
public:
    StartupGuard();
    ~StartupGuard();

    // The program ends here with a message of its own: Qt's waiting messages are dropped.
    void GiveUp();
    StartupGuard(const StartupGuard&) = delete;
    StartupGuard& operator=(const StartupGuard&) = delete;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QtMessageHandler m_previous;
    std::vector<std::pair<QtMsgType, QString>> m_waiting;
};

} // namespace app
