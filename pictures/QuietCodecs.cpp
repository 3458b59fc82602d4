// Points descriptor 2 at the null device once and keeps Qt's log messages per thread.
#include "pictures/QuietCodecs.h"

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace pictures {
namespace {

thread_local QString lastMessage;

void KeepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    lastMessage = message;
}

} // namespace

QuietCodecs::QuietCodecs()
{
    qInstallMessageHandler(&KeepMessage);
    std::fflush(stderr);
    const int savedDescriptor = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    std::FILE* errors = savedDescriptor >= 0 ? ::fdopen(savedDescriptor, "w") : nullptr;
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (errors && nowhere >= 0) {
        std::setvbuf(errors, nullptr, _IOLBF, BUFSIZ);
        m_errors = errors;
        ::dup2(nowhere, STDERR_FILENO);
    } else if (errors) {
        // Without the null device, codecs talk; the program's own lines still go out.
        std::fclose(errors);
    } else if (savedDescriptor >= 0) {
        ::close(savedDescriptor);
    }
    if (nowhere >= 0)
        ::close(nowhere);
}

// Codecs stay quiet to the very end: Qt's own objects, torn down after main returns, can still
// talk about a codec that ran out of memory, so descriptor 2 and the handler are not given back.
QuietCodecs::~QuietCodecs()
{
    std::fflush(m_errors);
}

QString TakeCodecMessage()
{
    return std::exchange(lastMessage, QString());
}

} // namespace pictures
