// Reading pictures: sources opened without blocking, the header's size checked against the limit,
// Qt's reader held quiet, the cut-short checks, and the conversion to 32-bit cells.
#include "pictures/PictureReader.h"

#include "pictures/BmpDecoder.h"
#include "pictures/CutShortChecks.h"
#include "pictures/JpegDecoder.h"
#include "pictures/PngDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictures {
namespace {

constexpr std::int64_t BytesPerCell = 4;
constexpr int FifoWriterWaitMs = 5000;

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

tl::unexpected<Failure> OpenFailure(int error)
{
    return Fail(error == ENOENT || error == ENOTDIR ? FailureKind::Missing : FailureKind::Unreadable,
                SystemReason(error));
}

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

// Whether memory for a picture of `size` in 32-bit cells can be had now: a decode that fails
// where it cannot ran out of memory, whatever else the codec made of it.
bool MemoryFor(QSize size)
{
    return !QImage(size, QImage::Format_ARGB32).isNull();
}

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

class DescriptorCloser {
public:
    explicit DescriptorCloser(int descriptor) : m_descriptor(descriptor) { }
    ~DescriptorCloser()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    DescriptorCloser(const DescriptorCloser&) = delete;
    DescriptorCloser& operator=(const DescriptorCloser&) = delete;
    int Get() const { return m_descriptor; }
    int Release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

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
    if (source.isEmpty())
        return Fail(FailureKind::Missing, QStringLiteral("the path is empty"));
    if (source == StandardStream) {
        return FromStream(STDIN_FILENO, QStringLiteral("nothing came to read"), limits);
    }

    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    DescriptorCloser descriptor(::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int handle = descriptor.Get();
    if (handle < 0)
        return OpenFailure(errno);
    struct stat status { };
    if (::fstat(handle, &status) != 0)
        return OpenFailure(errno);
    if (S_ISDIR(status.st_mode))
        return Fail(FailureKind::NotRegularFile, QStringLiteral("it is a folder"));
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode))
        return Fail(FailureKind::NotRegularFile, QStringLiteral("it is neither a file nor a stream"));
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

    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        auto file = std::make_unique<QFile>();
        if (!file->open(descriptor.Release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return Fail(FailureKind::Unreadable, file->errorString());
        return Start(std::move(file), limits);
    }
    return FromStream(
        handle, S_ISREG(status.st_mode) ? QStringLiteral("the file is empty") : QStringLiteral("nothing came to read"),
        limits);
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
    m_reader = std::make_unique<QImageReader>(m_device.get());
    m_format = m_reader->format();
    if (m_format.isEmpty())
        return Fail(FailureKind::NotAPicture, QStringLiteral("not a picture in a format this program reads"));
    if (!IsCheckedFormat(m_format)) {
        return Fail(FailureKind::UnsupportedFormat,
                    QStringLiteral("%1 pictures are not read, since a cut-short one cannot be told from a "
                                   "whole one")
                        .arg(QString::fromLatin1(m_format.toUpper())));
    }
    m_size = m_reader->size();
    if (!m_size.isValid())
        return Fail(FailureKind::Damaged, QStringLiteral("its header is damaged or cut short"));
    if (Exceeds(m_size, m_limits.maxPixels))
        return TooLarge(m_size, m_limits.maxPixels);
    return {};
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
    // Decoded once: the file's mapping and the reader's buffers go now, before blending and
    // encoding need the memory.
    m_reader.reset();
    m_device.reset();
    m_copy.clear();
    return decoded;
}

Expected<QImage> PictureInput::DecodeQuietly()
{
    const auto outOfMemory = [](QSize size) {
        return Fail(FailureKind::OutOfMemory,
                    QStringLiteral("not enough memory for its %1 pixels").arg(SizeText(size)));
    };
    std::optional<QImage> common;
    if (m_format == "png")
        common = DecodeCommonPng(Contents());
    else if (m_format == "bmp")
        common = DecodeCommonBmp(Contents());
    else if (m_format == "jpeg")
        common = DecodeCommonJpeg(Contents());
    QImage picture = common ? *std::move(common) : m_reader->read();
    if (picture.isNull()) {
        if (BeyondAllocationCap(m_size, m_reader->imageFormat()))
            return TooLarge(m_size, m_limits.maxPixels);
        if (!MemoryFor(m_size))
            return outOfMemory(m_size);
        if (IsCutShort(Contents(), m_format, m_size))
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

std::span<const uchar> PictureInput::Contents()
{
    if (auto* buffer = qobject_cast<QBuffer*>(m_device.get()))
        return {reinterpret_cast<const uchar*>(buffer->data().constData()), static_cast<std::size_t>(buffer->size())};
    auto* file = static_cast<QFile*>(m_device.get());
    if (const uchar* mapped = file->map(0, file->size()))
        return {mapped, static_cast<std::size_t>(file->size())};
    // Where the file cannot be mapped, its bytes are read into memory after all.
    file->seek(0);
    m_copy = file->readAll();
    return {reinterpret_cast<const uchar*>(m_copy.constData()), static_cast<std::size_t>(m_copy.size())};
}

Expected<QImage> ReadPicture(const QString& source, const ReadLimits& limits)
{
    auto input = PictureInput::Open(source, limits);
    if (!input)
        return Fail(std::move(input).error());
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
