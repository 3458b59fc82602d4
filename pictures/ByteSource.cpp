// Opening picture files as every reader opens them, and reading their bytes with pread, a piece
// at a time, refusing a file that changes meanwhile.
#include "pictures/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace pictures {

Expected<OpenedSource> OpenSource(const QString& path)
{
    if (path.isEmpty())
        return Fail(FailureKind::Missing, QStringLiteral("the path is empty"));
    // fstat's status stays with the descriptor so that FileSource can take the size and time of
    // change from it as the baseline that Unchanged compares against.
    OpenedSource opened{DescriptorCloser(TRY(OpenWithoutHanging(path))), {}};
    if (::fstat(opened.descriptor.Get(), &opened.status) != 0)
        return Fail(OpenFailure(errno));
    // Folders are tested before the general check so that they get their own message; FIFOs and
    // character devices pass.
    if (S_ISDIR(opened.status.st_mode))
        return Fail(FailureKind::NotRegularFile, QStringLiteral("it is a folder"));
    if (!S_ISREG(opened.status.st_mode) && !S_ISFIFO(opened.status.st_mode) && !S_ISCHR(opened.status.st_mode))
        return Fail(FailureKind::NotRegularFile, QStringLiteral("it is neither a file nor a stream"));
    return opened;
}

std::int64_t ModifiedNanoseconds(const struct stat& status)
{
    // Both fields are folded into one number so that a single comparison covers them; 3 s and 500
    // ns give 3'000'000'500.
    return std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
}

tl::unexpected<Failure> ChangedWhileRead()
{
    return Fail(FailureKind::Unreadable, QStringLiteral("it changed while it was read"));
}

Expected<> UnchangedSince(int descriptor, std::int64_t size, std::int64_t modified)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        return Fail(FailureKind::Unreadable, SystemReason(errno));
    if (status.st_size != size || ModifiedNanoseconds(status) != modified)
        return ChangedWhileRead();
    return {};
}

Expected<> ReadFully(int descriptor, std::int64_t offset, std::span<std::uint8_t> into)
{
    std::size_t filled = 0;
    while (filled < into.size()) {
        // A short read just advances `filled`, and the next pread resumes at offset plus filled.
        const ssize_t got = ::pread(descriptor, into.data() + filled, into.size() - filled,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Fail(FailureKind::Unreadable, SystemReason(errno));
        // End of file before `into` is full means the file shrank below the size it had when
        // opened.
        if (got == 0)
            return ChangedWhileRead();
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

Expected<std::span<const std::uint8_t>> MemorySource::Bytes(std::int64_t offset, std::size_t count)
{
    // Offsets past the end give an empty view, and the count is trimmed to what remains: with 10
    // bytes, offset 8 and count 5 give 2 bytes.
    const auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, Size()));
    return m_bytes.subspan(start, std::min(count, m_bytes.size() - start));
}

FileSource::FileSource(OpenedSource opened)
    : m_descriptor(std::move(opened.descriptor)), m_size(opened.status.st_size),
      m_modified(ModifiedNanoseconds(opened.status))
{
}

Expected<std::span<const std::uint8_t>> FileSource::Bytes(std::int64_t offset, std::size_t count)
{
    offset = std::clamp<std::int64_t>(offset, 0, m_size);
    count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), m_size - offset));
    // A request lying wholly inside the held piece is served from it without reading.
    if (offset < m_pieceOffset ||
        offset + static_cast<std::int64_t>(count) > m_pieceOffset + static_cast<std::int64_t>(m_pieceBytes)) {
        // A fresh piece from `offset`, as long as the file has bytes for it.
        const std::size_t pieceBytes = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(std::max(count, PieceBytes)), m_size - offset));
        // The piece is marked empty before resizing and reading, so that a failure leaves no
        // partly overwritten buffer counted as valid.
        m_pieceBytes = 0;
        try {
            // The buffer only grows and is reused for later pieces.
            if (m_piece.size() < pieceBytes)
                m_piece.resize(pieceBytes);
        } catch (const std::bad_alloc&) {
            return Fail(FailureKind::OutOfMemory,
                        QStringLiteral("not enough memory to read %1 bytes of it").arg(pieceBytes));
        }
        TRY(ReadFully(m_descriptor.Get(), offset, std::span(m_piece).first(pieceBytes)));
        m_pieceOffset = offset;
        m_pieceBytes = pieceBytes;
    }
    // The view points into m_piece, so the next call's resize or read invalidates it.
    return std::span<const std::uint8_t>(m_piece).subspan(static_cast<std::size_t>(offset - m_pieceOffset), count);
}

Expected<> FileSource::Unchanged() const
{
    return UnchangedSince(m_descriptor.Get(), m_size, m_modified);
}

} // namespace pictures
