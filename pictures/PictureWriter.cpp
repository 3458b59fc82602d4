// Encodes in memory first, so that a failed write is reported from the write itself (errno)
// rather than from a codec that cannot tell a full disk from a bug of its own.
#include "pictures/PictureWriter.h"

#include "pictures/BmpEncoder.h"
#include "pictures/PictureReader.h"
#include "pictures/QuietCodecs.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictures {
namespace {

WriteCalls SystemCalls{
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::write,
    ::fdatasync,
    ::close,
    ::linkat,
    ::rename,
};

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

tl::unexpected<Failure> SystemFailure(int error)
{
    return Fail(FailureKind::WriteFailed, SystemReason(error));
}

// Some encoders give their reason for refusing a picture only as a log message.
QString EncodeFailure(const QImageWriter& writer)
{
    const QString message = TakeCodecMessage();
    if (writer.error() != QImageWriter::UnknownError || message.isEmpty())
        return writer.errorString();
    return message;
}

// Writes all of `bytes` to `descriptor`, with the reason of the write() that failed.
Expected<> WriteAll(int descriptor, const QByteArray& bytes)
{
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = SystemCalls.write(descriptor, next, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return SystemFailure(errno);
        next += written;
        left -= written;
    }
    return {};
}

// A device or FIFO named as OUT cannot be replaced by renaming, so it is written in place;
// opening without blocking refuses a FIFO nobody reads instead of waiting for a reader.
Expected<> WriteInPlace(const QByteArray& destination, const QByteArray& bytes)
{
    const int descriptor = ::open(destination.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return SystemFailure(errno);
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    Expected<> written = WriteAll(descriptor, bytes);
    if (SystemCalls.close(descriptor) != 0 && written)
        return SystemFailure(errno);
    return written;
}

// ---- Temporary files the signals of an interrupted run remove -----------------------------

// The paths of the temporary files being written, one slot per concurrent write. The storage
// is static and never freed, so that a signal handler may read it at any moment; a write that
// finds every slot taken goes unguarded.
struct PendingSlot {
    std::atomic<bool> taken{false};
    std::atomic<bool> armed{false};
    std::array<char, PATH_MAX> path{};
};
std::array<PendingSlot, 256> PendingTemporaries;

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the slots' flags");

constexpr std::array<int, 3> RemovingSignals{SIGINT, SIGTERM, SIGHUP};

// Only unlink() and sigaction() here, which are safe in a handler; the signal is raised again
// with its default action, so the program ends as it would have without us.
void RemovePendingAndEnd(int signalNumber)
{
    for (PendingSlot& slot : PendingTemporaries) {
        if (slot.armed.load(std::memory_order_acquire))
            ::unlink(slot.path.data());
    }
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    ::raise(signalNumber);
}

// Once per process, on the first write: signals that would end the program without a word now
// remove the temporary files first. A signal set to be ignored, or handled by the program
// itself, is left so. A file-size limit (ulimit -f) is reported as the write's failure, "File
// too large", instead of ending the program.
void GuardWrites()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signalNumber : RemovingSignals) {
            struct sigaction current { };
            if (::sigaction(signalNumber, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
                current.sa_handler != SIG_DFL)
                continue;
            struct sigaction removing { };
            removing.sa_handler = RemovePendingAndEnd;
            sigemptyset(&removing.sa_mask);
            removing.sa_flags = SA_RESTART;
            ::sigaction(signalNumber, &removing, nullptr);
        }
        struct sigaction current { };
        if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL)
            ::signal(SIGXFSZ, SIG_IGN);
    });
}

// A temporary file's path while it may exist: removed by the signals above, and by the
// destructor unless Forget() says that the path no longer names it.
class PendingTemporary {
public:
    PendingTemporary() = default;
    PendingTemporary(const PendingTemporary&) = delete;
    PendingTemporary& operator=(const PendingTemporary&) = delete;
    ~PendingTemporary()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
        Release();
    }

    void Set(const QByteArray& path)
    {
        m_path = path;
        if (!m_slot && path.size() < PATH_MAX) {
            for (PendingSlot& slot : PendingTemporaries) {
                if (!slot.taken.exchange(true)) {
                    m_slot = &slot;
                    break;
                }
            }
        }
        if (!m_slot)
            return;
        m_slot->armed.store(false, std::memory_order_release);
        if (path.size() >= PATH_MAX)
            return;
        std::memcpy(m_slot->path.data(), path.constData(), static_cast<std::size_t>(path.size()) + 1);
        m_slot->armed.store(true, std::memory_order_release);
    }

    void Forget()
    {
        m_path.clear();
        Release();
    }

    const QByteArray& Path() const { return m_path; }

private:
    void Release()
    {
        if (!m_slot)
            return;
        m_slot->armed.store(false, std::memory_order_release);
        m_slot->taken.store(false, std::memory_order_release);
        m_slot = nullptr;
    }

    QByteArray m_path;
    PendingSlot* m_slot = nullptr;
};

// ---- The replacing write -----------------------------------------------------------------

constexpr std::size_t LongestName = NAME_MAX;
constexpr int MostLinks = 40; // as the kernel follows
constexpr std::string_view TemporaryMark = ".pixelblend-";
constexpr std::size_t RandomLetters = 6;

// The file a path names, past every symbolic link, even one to a file that does not exist yet.
Expected<QByteArray> FollowLinks(QByteArray path)
{
    for (int links = 0;; ++links) {
        struct stat status { };
        if (::lstat(path.constData(), &status) != 0)
            return errno == ENOENT ? Expected<QByteArray>(path) : SystemFailure(errno);
        if (!S_ISLNK(status.st_mode))
            return path;
        if (links == MostLinks)
            return SystemFailure(ELOOP);
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlink(path.constData(), target.data(), target.size());
        if (length < 0)
            return SystemFailure(errno);
        if (static_cast<std::size_t>(length) >= target.size())
            return SystemFailure(ENAMETOOLONG);
        QByteArray next(target.data(), length);
        const qsizetype slash = path.lastIndexOf('/');
        if (!next.startsWith('/') && slash >= 0)
            next.prepend(path.left(slash + 1));
        path = std::move(next);
    }
}

// ".NAME.pixelblend-": the start of every temporary file for NAME, which tells whose it is.
// A long NAME is cut so that the temporary name fits where NAME does.
QByteArray TemporaryPrefix(const QByteArray& name)
{
    const std::size_t room = LongestName - 1 - TemporaryMark.size() - RandomLetters;
    return '.' + name.left(static_cast<qsizetype>(room)) +
           QByteArray(TemporaryMark.data(), static_cast<qsizetype>(TemporaryMark.size()));
}

QByteArray RandomLettersText()
{
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    QByteArray text(static_cast<qsizetype>(RandomLetters), '\0');
    for (char& letter : text)
        letter = letters[pick(generator)];
    return text;
}

// Removes the named temporary files for NAME that a run killed outright (SIGKILL, a power
// cut) left in `folder`. Only where files cannot be unnamed are they named at all, so only
// there is the folder searched.
void RemoveLeftovers(const QByteArray& folder, const QByteArray& prefix)
{
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() == static_cast<std::size_t>(prefix.size()) + RandomLetters &&
            name.starts_with(std::string_view(prefix.constData(), static_cast<std::size_t>(prefix.size()))) &&
            (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN))
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// Gives the unnamed file `descriptor` a temporary name beside the destination.
Expected<> NameUnnamed(int descriptor, const QByteArray& folderPrefix, PendingTemporary& pending)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor);
    for (;;) {
        const QByteArray path = folderPrefix + RandomLettersText();
        pending.Set(path);
        if (SystemCalls.linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
            return {};
        const int error = errno;
        pending.Forget();
        if (error != EEXIST)
            return SystemFailure(error);
    }
}

// A new named temporary file beside the destination, open for writing.
Expected<int> CreateNamed(const QByteArray& folderPrefix, PendingTemporary& pending)
{
    for (;;) {
        const QByteArray path = folderPrefix + RandomLettersText();
        pending.Set(path);
        const int descriptor = SystemCalls.open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
            return descriptor;
        const int error = errno;
        pending.Forget();
        if (error != EEXIST)
            return SystemFailure(error);
    }
}

// Every step checked, in the order that makes the new file whole before it takes the
// destination's name: write, flush to the disk, close, then rename over the destination.
Expected<> ReplaceFile(const QByteArray& destination, const QByteArray& bytes)
{
    GuardWrites();
    const qsizetype slash = destination.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".") : destination.left(std::max<qsizetype>(slash, 1));
    const QByteArray name = destination.mid(slash + 1);
    if (name.isEmpty())
        return SystemFailure(EISDIR);
    struct stat existing { };
    const bool exists = ::stat(destination.constData(), &existing) == 0;
    if (exists && ::access(destination.constData(), W_OK) != 0)
        return SystemFailure(errno);
    const QByteArray folderPrefix = (slash < 0 ? QByteArray() : destination.left(slash + 1)) + TemporaryPrefix(name);

    PendingTemporary pending;
    static const bool unnamedLinkable = ::access("/proc/self/fd", X_OK) == 0;
    int descriptor =
        unnamedLinkable ? SystemCalls.open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    const bool unnamed = descriptor >= 0;
    if (!unnamed) {
        RemoveLeftovers(folder, TemporaryPrefix(name));
        descriptor = TRY(CreateNamed(folderPrefix, pending));
    }
    // The replacement keeps the permissions of the file it replaces; some file systems refuse
    // to change them, which is no reason to refuse the picture.
    if (exists)
        ::fchmod(descriptor, existing.st_mode & 07777);
    Expected<> written = WriteAll(descriptor, bytes);
    if (written && SystemCalls.fdatasync(descriptor) != 0)
        written = SystemFailure(errno);
    if (written && unnamed)
        written = NameUnnamed(descriptor, folderPrefix, pending);
    if (SystemCalls.close(descriptor) != 0 && written)
        written = SystemFailure(errno);
    TRY(std::move(written));
    if (SystemCalls.rename(pending.Path().constData(), destination.constData()) != 0)
        return SystemFailure(errno);
    pending.Forget();
    return {};
}

} // namespace

Expected<QByteArray> WriteFormat(const QString& destination, const QString& requested)
{
    QByteArray format = TRY(FormatName(destination, requested));
    if (!QImageWriter::supportedImageFormats().contains(format))
        return Fail(UnknownFormat(format));
    return format;
}

Expected<QByteArray> EncodePicture(const QImage& picture, const WriteOptions& options)
{
    TRY(CheckSizeFits(options.format, picture.size()));
    const auto outOfMemory = [&] {
        return Fail(
            FailureKind::OutOfMemory,
            QStringLiteral("not enough memory to encode its %1x%2 pixels").arg(picture.width()).arg(picture.height()));
    };
    if (options.format == "bmp") {
        std::optional<QByteArray> bmp = EncodeBmp(picture);
        if (!bmp)
            return outOfMemory();
        return std::move(*bmp);
    }
    if (options.format == "png") {
        std::optional<QByteArray> png = EncodePng(picture, options.compression, options.executor, options.threads);
        if (!png)
            return outOfMemory();
        return std::move(*png);
    }
    try {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, options.format);
        TakeCodecMessage();
        if (!writer.write(picture))
            return Fail(FailureKind::WriteFailed, EncodeFailure(writer));
        return bytes;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

Expected<> WritePicture(const QImage& picture, const QString& destination, const WriteOptions& options)
{
    const QByteArray bytes = TRY(EncodePicture(picture, options));
    return WriteFileBytes(bytes, destination);
}

Expected<> WriteFileBytes(const QByteArray& bytes, const QString& destination)
{
    if (destination == StandardStream)
        return WriteAll(STDOUT_FILENO, bytes);
    if (destination.isEmpty())
        return Fail(FailureKind::WriteFailed, QStringLiteral("the path is empty"));
    const QByteArray target = TRY(FollowLinks(QFile::encodeName(destination)));
    struct stat status { };
    if (::stat(target.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return SystemFailure(EISDIR);
    if (::stat(target.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return WriteInPlace(target, bytes);
    return ReplaceFile(target, bytes);
}

WriteCalls& WriteSystemCalls()
{
    return SystemCalls;
}

} // namespace pictures
