// Redirects the standard error stream to the null device and collects Qt's log messages.
#include "pictures/QuietCodecs.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace pictures {

QuietCodecs::QuietCodecs()
    : m_previousHandler(qInstallMessageHandler(&Collect))
    , m_savedError(::dup(STDERR_FILENO))
{
    s_current = this;
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (m_savedError >= 0 && nowhere >= 0)
        ::dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0)
        ::close(nowhere);
}

QuietCodecs::~QuietCodecs()
{
    std::fflush(stderr);
    if (m_savedError >= 0) {
        ::dup2(m_savedError, STDERR_FILENO);
        ::close(m_savedError);
    }
    s_current = nullptr;
    qInstallMessageHandler(m_previousHandler);
}

void QuietCodecs::Collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (s_current)
        s_current->m_messages.append(message);
}

} // namespace pictures
