// Reading pictures: sources opened without blocking, the header's size checked against the limit,
// Qt's reader held quiet, the cut-short checks, and the conversion to 32-bit cells.
#include "pictures/PictureReader.h"

#include "pictures/BmpDecoder.h"
#include "pictures/ByteSource.h"
#include "pictures/CutShortChecks.h"
#include "pictures/JpegDecoder.h"
#include "pictures/PngDecoder.h"
#include "pictures/Sources.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictures {
namespace {

constexpr std::int64_t BytesPerCell = 4;
QString SizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

tl::unexpected<Failure> TooLarge(QSize size, std::int64_t maxPixels)
{
    return Fail(
        FailureKind::TooLarge,
        QStringLiteral("it declares %1 pixels, more than the limit of %2 pixels").arg(SizeText(size)).arg(maxPixels));
}

// The recorded orientation applied as Qt's reader applies it: mirrored and flipped first, then
// turned a quarter clockwise. Quarter turns move pixels exactly, without resampling.
QImage Turned(const QImage& picture, QImageIOHandler::Transformations turn)
{
    QImage upright = picture.mirrored(turn.testFlag(QImageIOHandler::TransformationMirror),
                                      turn.testFlag(QImageIOHandler::TransformationFlip));
    if (turn.testFlag(QImageIOHandler::TransformationRotate90))
        upright = upright.transformed(QTransform().rotate(90));
    return upright;
}

bool Exceeds(QSize size, std::int64_t maxPixels)
{
    return std::int64_t{size.width()} * std::int64_t{size.height()} > maxPixels;
}

// Whether Qt's reader would refuse to allocate a picture of `size` in `format`, beyond the cap
// the program set.
bool BeyondAllocationCap(QSize size, QImage::Format format)
{
    const int depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const std::int64_t bytes = std::int64_t{size.width()} * std::int64_t{size.height()} * depth / 8;
    return bytes > std::int64_t{QImageReader::allocationLimit()} << 20;
}

// Whether memory for a decode of a picture of `size` can be had now: the picture in 32-bit
// cells and as much again, which is what a codec holds at most beside it (libtiff's strips,
// Qt's conversion from another cell format). A decode that fails where it cannot ran out of
// memory, whatever else the codec made of it; the memory the failed decode held is free again
// by now, so asking for the picture alone would find room that the decode did not have.
bool MemoryFor(QSize size)
{
    const QImage picture(size, QImage::Format_ARGB32);
    const QImage working(size, QImage::Format_ARGB32);
    return !picture.isNull() && !working.isNull();
}

// With less than this free, no reader could be loaded and nothing decoded in any case.
constexpr QSize ReaderRoom(2048, 2048);

// A stream's bytes are held in memory to be decoded, so a stream longer than any picture file
// within the limit could be (four bytes a pixel, plus room for headers) is refused.
std::int64_t StreamLimit(const ReadLimits& limits)
{
    constexpr std::int64_t headroom = std::int64_t{1} << 20;
    return std::min(limits.maxPixels, std::numeric_limits<std::int64_t>::max() / 8) * BytesPerCell + headroom;
}

Expected<QByteArray> ReadStream(int descriptor, const ReadLimits& limits)
{
    constexpr qsizetype chunk = qsizetype{1} << 20;
    const std::int64_t streamLimit = StreamLimit(limits);
    QByteArray bytes;
    try {
        for (;;) {
            const qsizetype filled = bytes.size();
            bytes.resize(filled + chunk);
            const ssize_t got = ::read(descriptor, bytes.data() + filled, static_cast<std::size_t>(chunk));
            if (got < 0 && errno == EAGAIN) {
                // Standard input may come non-blocking from whoever started us: wait for data.
                pollfd readable{descriptor, POLLIN, 0};
                ::poll(&readable, 1, -1);
            }
            bytes.resize(filled + std::max<qsizetype>(got, 0));
            if (got < 0 && errno != EAGAIN && errno != EINTR)
                return Fail(FailureKind::Unreadable, SystemReason(errno));
            if (got == 0)
                return bytes;
            if (bytes.size() > streamLimit) {
                return Fail(FailureKind::TooLarge,
                            QStringLiteral("the stream holds more than %1 bytes, more than a picture "
                                           "within the limit of %2 pixels takes")
                                .arg(streamLimit)
                                .arg(limits.maxPixels));
            }
        }
    } catch (const std::bad_alloc&) {
        return Fail(FailureKind::OutOfMemory,
                    QStringLiteral("not enough memory to hold its %1 bytes").arg(bytes.size()));
    }
}

// libtiff hands Qt the colours of a TIFF whose alpha is unassociated (extra sample 2)
// premultiplied, and Qt divides them back, which loses most of a faint pixel's colour. Marked
// unspecified (0) instead, the samples pass through libtiff untouched and Qt takes them as not
// premultiplied: the colours as stored. Only the first directory's tag is changed, the one
// Qt reads; the tag's one or two values sit in its entry (12 bytes: tag, type, count, values).
void MarkUnassociatedAlphaUnspecified(QByteArray& tiff)
{
    constexpr quint16 extraSamplesTag = 338;
    constexpr quint16 shortType = 3;
    constexpr quint16 unassociatedAlpha = 2;
    if (tiff.size() < 8 ||
        (!tiff.startsWith(QByteArrayView("II*\0", 4)) && !tiff.startsWith(QByteArrayView("MM\0*", 4))))
        return;
    const bool little = tiff[0] == 'I';
    const auto read16 = [&](qsizetype at) {
        const auto* bytes = reinterpret_cast<const uchar*>(tiff.constData() + at);
        return little ? qFromLittleEndian<quint16>(bytes) : qFromBigEndian<quint16>(bytes);
    };
    const auto read32 = [&](qsizetype at) {
        const auto* bytes = reinterpret_cast<const uchar*>(tiff.constData() + at);
        return little ? qFromLittleEndian<quint32>(bytes) : qFromBigEndian<quint32>(bytes);
    };
    const qsizetype directory = read32(4);
    if (directory < 8 || directory > tiff.size() - 2)
        return;
    const quint16 entries = read16(directory);
    for (quint16 entry = 0; entry < entries; ++entry) {
        const qsizetype at = directory + 2 + qsizetype{entry} * 12;
        if (at > tiff.size() - 12)
            return;
        if (read16(at) == extraSamplesTag && read16(at + 2) == shortType && read32(at + 4) >= 1 &&
            read32(at + 4) <= 2 && read16(at + 8) == unassociatedAlpha) {
            tiff[at + 8] = 0;
            tiff[at + 9] = 0;
        }
    }
}

} // namespace

PictureInput::PictureInput(std::unique_ptr<QIODevice> device, const ReadLimits& limits)
    : m_device(std::move(device)), m_limits(limits)
{
}

PictureInput::PictureInput(PictureInput&&) noexcept = default;
PictureInput& PictureInput::operator=(PictureInput&&) noexcept = default;
PictureInput::~PictureInput() = default;

Expected<PictureInput> PictureInput::Open(const QString& source, const ReadLimits& limits)
{
    if (source == StandardStream) {
        return FromStream(STDIN_FILENO, QStringLiteral("nothing came to read"), limits);
    }

    OpenedSource opened = TRY(OpenSource(source));
    const struct stat& status = opened.status;
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        auto file = std::make_unique<QFile>();
        // Unbuffered: the header is read in the small pieces the readers ask for, not into a
        // buffer of Qt's own, which is one allocation fewer to fail where memory is short.
        if (!file->open(opened.descriptor.Release(), QIODevice::ReadOnly | QIODevice::Unbuffered,
                        QFileDevice::AutoCloseHandle))
            return Fail(FailureKind::Unreadable, file->errorString());
        PictureInput input(std::move(file), limits);
        // Made now, while memory is plentiful: a QObject whose making runs out of memory takes
        // Qt down with it, and ReadWhole needs this one when memory may be short.
        input.m_whole = std::make_unique<QBuffer>();
        input.m_openedSize = status.st_size;
        input.m_openedModified = ModifiedNanoseconds(status);
        TRY(input.ReadHeader());
        return input;
    }
    return FromStream(
        opened.descriptor.Get(),
        S_ISREG(status.st_mode) ? QStringLiteral("the file is empty") : QStringLiteral("nothing came to read"), limits);
}

Expected<PictureInput> PictureInput::FromStream(int descriptor, const QString& emptyReason, const ReadLimits& limits)
{
    QByteArray bytes = TRY(ReadStream(descriptor, limits));
    if (bytes.isEmpty())
        return Fail(FailureKind::Empty, emptyReason);
    return FromBytes(std::move(bytes), limits);
}

Expected<PictureInput> PictureInput::FromBytes(QByteArray bytes, const ReadLimits& limits)
{
    if (bytes.isEmpty())
        return Fail(FailureKind::Empty, QStringLiteral("the file is empty"));
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(std::move(bytes));
    buffer->open(QIODevice::ReadOnly);
    return Start(std::move(buffer), limits);
}

Expected<PictureInput> PictureInput::Start(std::unique_ptr<QIODevice> device, const ReadLimits& limits)
{
    PictureInput input(std::move(device), limits);
    TRY(input.ReadHeader());
    return input;
}

Expected<> PictureInput::ReadHeader()
{
    try {
        return ReadHeaderFields();
    } catch (const std::bad_alloc&) {
        return Fail(FailureKind::OutOfMemory, QStringLiteral("not enough memory to read its header"));
    }
}

Expected<> PictureInput::ReadHeaderFields()
{
    m_reader = std::make_unique<QImageReader>(m_device.get());
    m_format = m_reader->format();
    if (m_format.isEmpty()) {
        // Qt loads a format's reader when a file first needs it, and that load fails where
        // memory is short.
        if (!MemoryFor(ReaderRoom))
            return Fail(FailureKind::OutOfMemory,
                        QStringLiteral("not enough memory to load the reader for its format"));
        return Fail(FailureKind::NotAPicture, QStringLiteral("not a picture in a format this program reads"));
    }
    if (!IsCheckedFormat(m_format)) {
        return Fail(FailureKind::UnsupportedFormat,
                    QStringLiteral("%1 pictures are not read, since a cut-short one cannot be told from a "
                                   "whole one")
                        .arg(QString::fromLatin1(m_format.toUpper())));
    }
    // A codec that cannot allocate what it reads the header with says only that the header is
    // bad; the system's ENOMEM, which no successful call clears, still tells it.
    errno = 0;
    m_size = m_reader->size();
    const bool allocationFailed = errno == ENOMEM;
    // Qt's reader gives a top-down bitmap's negative height as it stands, and reads the rows.
    if (m_format == "bmp" && m_size.height() < 0)
        m_size.setHeight(-m_size.height());
    if (!m_size.isValid()) {
        if (allocationFailed || !MemoryFor(ReaderRoom))
            return Fail(FailureKind::OutOfMemory, QStringLiteral("not enough memory to read its header"));
        return Fail(FailureKind::Damaged, QStringLiteral("its header is damaged or cut short"));
    }
    if (Exceeds(m_size, m_limits.maxPixels))
        return TooLarge(m_size, m_limits.maxPixels);
    return {};
}

void PictureInput::TurnUpright()
{
    m_upright = true;
    if (m_reader->transformation().testFlag(QImageIOHandler::TransformationRotate90))
        m_size.transpose();
}

Expected<QImage> PictureInput::Decode()
{
    Expected<QImage> decoded = Fail(FailureKind::OutOfMemory, {});
    try {
        decoded = DecodeQuietly();
    } catch (const std::bad_alloc&) {
        decoded =
            Fail(FailureKind::OutOfMemory, QStringLiteral("not enough memory for its %1 pixels").arg(SizeText(m_size)));
    }
    // Decoded once: the file's bytes and the reader's buffers go now, before blending and
    // encoding need the memory.
    m_reader.reset();
    m_device.reset();
    return decoded;
}

Expected<QImage> PictureInput::DecodeQuietly()
{
    const auto outOfMemory = [](QSize size) {
        return Fail(FailureKind::OutOfMemory,
                    QStringLiteral("not enough memory for its %1 pixels").arg(SizeText(size)));
    };
    TRY(ReadWhole());
    if (m_format == "tiff") {
        MarkUnassociatedAlphaUnspecified(static_cast<QBuffer*>(m_device.get())->buffer());
        m_device->seek(0);
        m_reader = std::make_unique<QImageReader>(m_device.get(), m_format);
    }
    // Every decoder gives the pixels as stored, turned here afterwards; the turn is asked before
    // the pixels are read, while the reader still stands at the header.
    const QImageIOHandler::Transformations turn =
        m_upright ? m_reader->transformation() : QImageIOHandler::TransformationNone;
    const QSize storedSize = turn.testFlag(QImageIOHandler::TransformationRotate90) ? m_size.transposed() : m_size;
    std::optional<QImage> common;
    if (m_format == "png")
        common = DecodeCommonPng(Contents());
    else if (m_format == "bmp")
        common = DecodeCommonBmp(Contents());
    else if (m_format == "jpeg")
        common = DecodeCommonJpeg(Contents());
    // The codecs (libtiff's "No space for strip buffer", say) report a failed allocation as
    // any other failure; the system's ENOMEM, which no successful call clears, still tells it.
    errno = 0;
    QImage picture = common ? *std::move(common) : m_reader->read();
    const bool allocationFailed = errno == ENOMEM;
    if (picture.isNull()) {
        if (BeyondAllocationCap(storedSize, m_reader->imageFormat()))
            return TooLarge(m_size, m_limits.maxPixels);
        if (allocationFailed || !MemoryFor(storedSize))
            return outOfMemory(m_size);
        if (IsCutShort(Contents(), m_format, storedSize))
            return Fail(FailureKind::CutShort, QStringLiteral("the file is cut short"));
        return Fail(FailureKind::Damaged, QStringLiteral("the picture data is damaged"));
    }
    // Some codecs decode to another size than their header gave.
    if (Exceeds(picture.size(), m_limits.maxPixels))
        return TooLarge(picture.size(), m_limits.maxPixels);
    if (IsCutShort(Contents(), m_format, picture.size()))
        return Fail(FailureKind::CutShort, QStringLiteral("the file is cut short"));
    m_reducedDepth = picture.depth() > 32 || picture.format() == QImage::Format_Grayscale16;
    picture.convertTo(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull())
        return outOfMemory(m_size);
    if (turn != QImageIOHandler::TransformationNone) {
        picture = Turned(picture, turn);
        if (picture.isNull())
            return outOfMemory(m_size);
    }
    return picture;
}

void CapDecoderAllocation(const ReadLimits& limits)
{
    constexpr std::int64_t mebibyte = std::int64_t{1} << 20;
    const std::int64_t megabytes = std::min<std::int64_t>(
        std::numeric_limits<int>::max(),
        (std::min(limits.maxPixels, std::numeric_limits<std::int64_t>::max() / 8) * BytesPerCell + mebibyte - 1) /
            mebibyte);
    QImageReader::setAllocationLimit(std::max(1, static_cast<int>(megabytes)));
}

Expected<> PictureInput::ReadWhole()
{
    auto* file = qobject_cast<QFile*>(m_device.get());
    if (!file)
        return {};
    const int handle = file->handle();
    TRY(UnchangedSince(handle, m_openedSize, m_openedModified));
    QByteArray bytes;
    try {
        bytes.resize(static_cast<qsizetype>(m_openedSize));
    } catch (const std::bad_alloc&) {
        return Fail(FailureKind::OutOfMemory,
                    QStringLiteral("not enough memory to hold its %1 bytes").arg(m_openedSize));
    }
    TRY(ReadFully(handle, 0, {reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size())}));
    TRY(UnchangedSince(handle, m_openedSize, m_openedModified));

    m_whole->setData(std::move(bytes));
    m_whole->open(QIODevice::ReadOnly);
    m_reader = std::make_unique<QImageReader>(m_whole.get(), m_format);
    m_device = std::move(m_whole);
    return {};
}

std::span<const uchar> PictureInput::Contents() const
{
    const QByteArray& bytes = static_cast<const QBuffer*>(m_device.get())->data();
    return {reinterpret_cast<const uchar*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

Expected<QImage> ReadPicture(const QString& source, const ReadLimits& limits, Orientation orientation)
{
    auto input = PictureInput::Open(source, limits);
    if (!input)
        return Fail(std::move(input).error());
    if (orientation == Orientation::Upright)
        input->TurnUpright();
    return input->Decode();
}

Expected<QImage> ReadPictureFromBytes(QByteArray bytes, const ReadLimits& limits)
{
    auto input = PictureInput::FromBytes(std::move(bytes), limits);
    if (!input)
        return Fail(std::move(input).error());
    return input->Decode();
}

} // namespace pictures
