// Redirects the standard error stream to the null device and collects Qt's log messages per thread.
#include "pictures/QuietCodecs.h"

#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace pictures {
namespace {

std::mutex quietMutex;
int quietCount = 0;
int savedError = -1;
QtMessageHandler previousHandler = nullptr;
thread_local QuietCodecs* currentOnThread = nullptr;

} // namespace

QuietCodecs::QuietCodecs()
{
    currentOnThread = this;
    const std::lock_guard lock(quietMutex);
    if (quietCount++ > 0)
        return;
    previousHandler = qInstallMessageHandler(&Collect);
    std::fflush(stderr);
    savedError = ::dup(STDERR_FILENO);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedError >= 0 && nowhere >= 0)
        ::dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0)
        ::close(nowhere);
}

QuietCodecs::~QuietCodecs()
{
    currentOnThread = nullptr;
    const std::lock_guard lock(quietMutex);
    if (--quietCount > 0)
        return;
    std::fflush(stderr);
    if (savedError >= 0) {
        ::dup2(savedError, STDERR_FILENO);
        ::close(savedError);
        savedError = -1;
    }
    qInstallMessageHandler(previousHandler);
}

void QuietCodecs::Collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Messages of threads without an object of their own are held back all the same.
    if (currentOnThread)
        currentOnThread->m_messages.append(message);
}

} // namespace pictures
