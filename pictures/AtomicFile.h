// Where a picture's bytes go: a temporary file beside the destination that takes the
// destination's place only once it is whole and flushed (AtomicFile), or a stream that cannot be
// replaced (standard output, a device, a FIFO), written in order. Every step is checked and
// reported with the operating system's own reason, without the file's name.
#pragma once

#include "pictures/Failure.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

#include <sys/types.h>

namespace pictures {

// An output opened by OpenOutput. Destroyed without a successful Finish, it is abandoned: a
// temporary file is removed and the destination stays as it was.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes `count` bytes after those appended so far.
    virtual Expected<> Append(const void* bytes, std::size_t count) = 0;
    // Whether the bytes must come in order: WriteAt is for a temporary file only.
    virtual bool InOrderOnly() const = 0;
    // Writes `count` bytes `offset` bytes from the file's start, where InOrderOnly() is false.
    virtual Expected<> WriteAt(std::uint64_t offset, const void* bytes, std::size_t count) = 0;
    // Flushes what was written to the disk and puts the file in the destination's place (a
    // stream is only closed). A failure leaves the destination as it was.
    virtual Expected<> Finish() = 0;

protected:
    OutputFile() = default;
};

// A new file in the folder of `target` (a path with no symbolic link to follow), unnamed
// (O_TMPFILE) where the file system allows, else named ".NAME.pixelblend-XXXXXX", which Finish
// renames over `target`. It keeps the permissions of the file it replaces. SIGINT, SIGTERM and
// SIGHUP remove a named one before the program ends, and one a killed run left is removed when
// the next is made for the same file.
class AtomicFile final : public OutputFile {
public:
    static Expected<std::unique_ptr<AtomicFile>> Create(const QByteArray& target);
    ~AtomicFile() override;

    Expected<> Append(const void* bytes, std::size_t count) override;
    bool InOrderOnly() const override { return false; }
    Expected<> WriteAt(std::uint64_t offset, const void* bytes, std::size_t count) override;
    Expected<> Finish() override;

private:
    struct State;
    explicit AtomicFile(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Opens `destination`, a path or "-" for standard output. A symbolic link is followed (the file
// it names is replaced); a regular file, or none yet, becomes an AtomicFile; a device or a FIFO
// is written in place, a FIFO nobody reads refused rather than waited for.
Expected<std::unique_ptr<OutputFile>> OpenOutput(const QString& destination);

// Whether OpenOutput would give a stream, whose bytes must come in order: standard output, or a
// device or FIFO.
bool IsStreamOutput(const QString& destination);

// The system calls a write goes through. Tests alone replace one with a failing stand-in, to
// prove that each step's failure is reported and leaves nothing behind; the program never
// changes them.
struct WriteCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int descriptor, const void* bytes, size_t count);
    ssize_t (*pwrite)(int descriptor, const void* bytes, size_t count, off_t offset);
    int (*fdatasync)(int descriptor);
    int (*close)(int descriptor);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*rename)(const char* from, const char* to);
};
WriteCalls& WriteSystemCalls();

} // namespace pictures
