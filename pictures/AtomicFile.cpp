// The replacing write: every step checked, in the order that makes the new file whole before
// it takes the destination's name: write, flush to the disk, close, then rename over the
// destination. A temporary file's path is kept where the signals that end the program find it.
#include "pictures/AtomicFile.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>
#include <utility>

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
    ::pwrite,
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

// Writes all `count` bytes to `descriptor`, with the reason of the write() that failed.
Expected<> WriteAll(int descriptor, const void* bytes, std::size_t count)
{
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = SystemCalls.write(descriptor, next, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return SystemFailure(errno);
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return {};
}

// The same at `offset`, leaving the descriptor's own position where it was.
Expected<> WriteAllAt(int descriptor, std::uint64_t offset, const void* bytes, std::size_t count)
{
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = SystemCalls.pwrite(descriptor, next, count, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return SystemFailure(errno);
        next += written;
        offset += static_cast<std::uint64_t>(written);
        count -= static_cast<std::size_t>(written);
    }
    return {};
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

// Standard output, or a device or FIFO named as OUT, which cannot be replaced by renaming: the
// bytes go straight to it, in order.
class StreamOutput final : public OutputFile {
public:
    // `owned`: closed by Finish (a device or FIFO opened here), not standard output.
    StreamOutput(int descriptor, bool owned) : m_descriptor(descriptor), m_owned(owned) { }
    ~StreamOutput() override
    {
        if (m_owned && m_descriptor >= 0)
            SystemCalls.close(m_descriptor);
    }

    Expected<> Append(const void* bytes, std::size_t count) override { return WriteAll(m_descriptor, bytes, count); }
    bool InOrderOnly() const override { return true; }
    Expected<> WriteAt(std::uint64_t, const void*, std::size_t) override { return SystemFailure(ESPIPE); }
    Expected<> Finish() override
    {
        if (!m_owned || m_descriptor < 0)
            return {};
        const int descriptor = std::exchange(m_descriptor, -1);
        if (SystemCalls.close(descriptor) != 0)
            return SystemFailure(errno);
        return {};
    }

private:
    int m_descriptor;
    bool m_owned;
};

// Opening without blocking refuses a FIFO nobody reads instead of waiting for a reader.
Expected<std::unique_ptr<OutputFile>> OpenInPlace(const QByteArray& destination)
{
    const int descriptor = ::open(destination.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return SystemFailure(errno);
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<StreamOutput>(descriptor, true);
}

} // namespace

struct AtomicFile::State {
    QByteArray destination;
    QByteArray folderPrefix; // the folder's path and the temporary files' prefix
    PendingTemporary pending;
    int descriptor = -1;
    bool unnamed = false;
};

AtomicFile::AtomicFile(std::unique_ptr<State> state) : m_state(std::move(state))
{
}

AtomicFile::~AtomicFile()
{
    // An unnamed file goes with its descriptor; PendingTemporary removes a named one.
    if (m_state && m_state->descriptor >= 0)
        SystemCalls.close(m_state->descriptor);
}

Expected<std::unique_ptr<AtomicFile>> AtomicFile::Create(const QByteArray& target)
{
    GuardWrites();
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".") : target.left(std::max<qsizetype>(slash, 1));
    const QByteArray name = target.mid(slash + 1);
    if (name.isEmpty())
        return SystemFailure(EISDIR);
    struct stat existing { };
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && ::access(target.constData(), W_OK) != 0)
        return SystemFailure(errno);

    auto state = std::make_unique<State>();
    state->destination = target;
    state->folderPrefix = (slash < 0 ? QByteArray() : target.left(slash + 1)) + TemporaryPrefix(name);
    static const bool unnamedLinkable = ::access("/proc/self/fd", X_OK) == 0;
    state->descriptor =
        unnamedLinkable ? SystemCalls.open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    state->unnamed = state->descriptor >= 0;
    if (!state->unnamed) {
        RemoveLeftovers(folder, TemporaryPrefix(name));
        state->descriptor = TRY(CreateNamed(state->folderPrefix, state->pending));
    }
    // The replacement keeps the permissions of the file it replaces; some file systems refuse
    // to change them, which is no reason to refuse the picture.
    if (exists)
        ::fchmod(state->descriptor, existing.st_mode & 07777);
    return std::unique_ptr<AtomicFile>(new AtomicFile(std::move(state)));
}

Expected<> AtomicFile::Append(const void* bytes, std::size_t count)
{
    return WriteAll(m_state->descriptor, bytes, count);
}

Expected<> AtomicFile::WriteAt(std::uint64_t offset, const void* bytes, std::size_t count)
{
    return WriteAllAt(m_state->descriptor, offset, bytes, count);
}

Expected<> AtomicFile::Finish()
{
    State& state = *m_state;
    if (state.descriptor < 0)
        return SystemFailure(EBADF);
    Expected<> done;
    if (SystemCalls.fdatasync(state.descriptor) != 0)
        done = SystemFailure(errno);
    if (done && state.unnamed)
        done = NameUnnamed(state.descriptor, state.folderPrefix, state.pending);
    // Closed whatever happened, and only once: the descriptor is gone even when close fails.
    if (SystemCalls.close(std::exchange(state.descriptor, -1)) != 0 && done)
        done = SystemFailure(errno);
    TRY(std::move(done));
    if (SystemCalls.rename(state.pending.Path().constData(), state.destination.constData()) != 0)
        return SystemFailure(errno);
    state.pending.Forget();
    return {};
}

Expected<std::unique_ptr<OutputFile>> OpenOutput(const QString& destination)
{
    if (destination == QStringLiteral("-"))
        return std::make_unique<StreamOutput>(STDOUT_FILENO, false);
    if (destination.isEmpty())
        return Fail(FailureKind::WriteFailed, QStringLiteral("the path is empty"));
    const QByteArray target = TRY(FollowLinks(QFile::encodeName(destination)));
    struct stat status { };
    if (::stat(target.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return SystemFailure(EISDIR);
    if (::stat(target.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return OpenInPlace(target);
    return TRY(AtomicFile::Create(target));
}

bool IsStreamOutput(const QString& destination)
{
    if (destination == QStringLiteral("-"))
        return true;
    const auto target = FollowLinks(QFile::encodeName(destination));
    struct stat status { };
    return target && ::stat(target->constData(), &status) == 0 && !S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode);
}

WriteCalls& WriteSystemCalls()
{
    return SystemCalls;
}

} // namespace pictures
