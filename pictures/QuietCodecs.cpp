// Points descriptor 2 at the null device once and keeps Qt's log messages per thread.
#include "pictures/QuietCodecs.h"

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace pictures {
namespace {

thread_local QString lastMessage;
QtMessageHandler previousHandler = nullptr;

void KeepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    lastMessage = message;
}

} // namespace

QuietCodecs::QuietCodecs()
{
    previousHandler = qInstallMessageHandler(&KeepMessage);
    std::fflush(stderr);
    m_savedDescriptor = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    std::FILE* errors = m_savedDescriptor >= 0 ? ::fdopen(m_savedDescriptor, "w") : nullptr;
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (errors && nowhere >= 0) {
        std::setvbuf(errors, nullptr, _IOLBF, BUFSIZ);
        m_errors = errors;
        ::dup2(nowhere, STDERR_FILENO);
    } else if (errors) {
        // Without the null device, codecs talk; the program's own lines still go out.
        std::fclose(errors);
        m_savedDescriptor = -1;
    } else if (m_savedDescriptor >= 0) {
        ::close(m_savedDescriptor);
        m_savedDescriptor = -1;
    }
    if (nowhere >= 0)
        ::close(nowhere);
}

QuietCodecs::~QuietCodecs()
{
    if (m_savedDescriptor >= 0) {
        std::fflush(m_errors);
        ::dup2(m_savedDescriptor, STDERR_FILENO);
        std::fclose(m_errors);
    }
    qInstallMessageHandler(previousHandler);
}

QString TakeCodecMessage()
{
    return std::exchange(lastMessage, QString());
}

} // namespace pictures
