// A FIFO's writer gets a few seconds to appear; a path is never waited on for longer.
#include "pictures/Sources.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictures {
namespace {

constexpr int FifoWriterWaitMs = 5000;

} // namespace

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Failure OpenFailure(int error)
{
    return {error == ENOENT || error == ENOTDIR ? FailureKind::Missing : FailureKind::Unreadable, SystemReason(error)};
}

DescriptorCloser::~DescriptorCloser()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Expected<int> OpenWithoutHanging(const QString& path)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    DescriptorCloser descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int handle = descriptor.Get();
    if (handle < 0)
        return Fail(OpenFailure(errno));
    struct stat status { };
    if (::fstat(handle, &status) != 0)
        return Fail(OpenFailure(errno));
    // A writer may open a FIFO just after us, so it gets a little while to begin; after that,
    // reads wait for data as they would on standard input.
    if (S_ISFIFO(status.st_mode)) {
        pollfd readable{handle, POLLIN, 0};
        if (::poll(&readable, 1, FifoWriterWaitMs) == 0) {
            return Fail(
                FailureKind::Empty,
                QStringLiteral("nothing was written to the FIFO within %1 seconds").arg(FifoWriterWaitMs / 1000));
        }
    }
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return descriptor.Release();
}

} // namespace pictures
