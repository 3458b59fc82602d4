// Where a picture's bytes come from, for the decoders that read them a piece at a time: a file
// read with pread in bounded pieces (never whole), or bytes already in memory; and the opening of
// a picture file that every reader shares, with its failures.
#pragma once

#include "pictures/Failure.h"
#include "pictures/Sources.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

#include <sys/stat.h>

namespace pictures {

// A path opened for reading as every picture reader opens it, and what fstat said of it then.
struct OpenedSource {
    DescriptorCloser descriptor;
    struct stat status;
};

// Opens `path` (a file, FIFO or character device) as OpenWithoutHanging does: missing (an empty
// path too), unreadable, a folder and anything else that holds no picture fail here.
Expected<OpenedSource> OpenSource(const QString& path);

// That the file behind `descriptor` still has the size and time of change it had when opened;
// otherwise it changed while it was read.
Expected<> UnchangedSince(int descriptor, std::int64_t size, std::int64_t modified);

// Fills `into` with the file's bytes from `offset`; a file that ends first changed while it was read.
Expected<> ReadFully(int descriptor, std::int64_t offset, std::span<std::uint8_t> into);

// The time of a file's last change, in nanoseconds.
std::int64_t ModifiedNanoseconds(const struct stat& status);

// The failure of a file that another program changed while it was read.
tl::unexpected<Failure> ChangedWhileRead();

// The bytes of a picture file, asked for by offset.
class ByteSource {
public:
    // What a piece read from a file holds at most, unless one request asks for more.
    static constexpr std::size_t PieceBytes = std::size_t{256} << 10;

    virtual ~ByteSource() = default;
    virtual std::int64_t Size() const = 0;
    // Up to `count` bytes from `offset`, fewer only where the source ends; the view holds until
    // the next call.
    virtual Expected<std::span<const std::uint8_t>> Bytes(std::int64_t offset, std::size_t count) = 0;
    // That the source is still what it was when it was opened.
    virtual Expected<> Unchanged() const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) { }
    std::int64_t Size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    Expected<std::span<const std::uint8_t>> Bytes(std::int64_t offset, std::size_t count) override;
    Expected<> Unchanged() const override { return {}; }

private:
    std::span<const std::uint8_t> m_bytes;
};

// A regular file, read a piece at a time with pread; a file that shrinks, or whose size or time
// of change differs from what it had when opened, is refused as changed while it was read.
class FileSource final : public ByteSource {
public:
    explicit FileSource(OpenedSource opened);
    std::int64_t Size() const override { return m_size; }
    Expected<std::span<const std::uint8_t>> Bytes(std::int64_t offset, std::size_t count) override;
    Expected<> Unchanged() const override;

private:
    DescriptorCloser m_descriptor;
    std::int64_t m_size;
    std::int64_t m_modified;
    std::vector<std::uint8_t> m_piece;
    std::int64_t m_pieceOffset = 0;
    std::size_t m_pieceBytes = 0; // how much of m_piece holds the file's bytes from m_pieceOffset
};

} // namespace pictures
