// Reads a picture from a file, standard input or memory into 32-bit cells, within a pixel limit
// checked from the header before anything is decoded, and refuses honestly what it cannot read.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>

class QIODevice;
class QImageReader;

namespace pictures {

// Why a picture could not be read; the window program words each kind in its own language.
enum class ReadFailure {
    Missing,           // no file at the path, or an empty path
    Unreadable,        // the file exists but cannot be opened or read
    NotRegularFile,    // a folder, or another thing that holds no picture
    Empty,             // nothing to read
    CutShort,          // the file ends before its picture does
    NotAPicture,       // no picture format recognised
    Damaged,           // a recognised format whose data the codec refuses
    UnsupportedFormat, // a format whose cut-short files cannot be told apart, refused as input
    TooLarge,          // more pixels than the limit allows
    OutOfMemory,       // the memory for the pixels could not be had
};

struct ReadError {
    ReadFailure kind;
    QString reason; // one line in English, without the file's name, for the caller's own message
};

// 1 GiB of 32-bit cells per picture.
inline constexpr std::int64_t DefaultMaxPixels = std::int64_t{1} << 28;

struct ReadLimits {
    std::int64_t maxPixels = DefaultMaxPixels;
};

// The name standard input goes by, as a source.
inline const QString StandardStream = QStringLiteral("-");

// A picture source whose header has been read: its declared size can be compared with another
// picture's before either is decoded in full. Open it, look at Size(), then Decode() once.
// Different inputs may be decoded on different threads at the same time.
class PictureInput {
public:
    // `source` is a path, or StandardStream for standard input. Regular files are read in place;
    // pipes, FIFOs, character devices and files that claim no size (such as /proc files) are
    // read to their end as streams, never waiting for a FIFO's writer to appear.
    static std::variant<PictureInput, ReadError> Open(const QString& source, const ReadLimits& limits = {});
    // A picture file's bytes already in memory.
    static std::variant<PictureInput, ReadError> FromBytes(QByteArray bytes, const ReadLimits& limits = {});

    PictureInput(PictureInput&&) noexcept;
    PictureInput& operator=(PictureInput&&) noexcept;
    ~PictureInput();

    // The size the header declares, within the limit.
    QSize Size() const { return m_size; }
    // Qt's name of the format, such as "png" or "bmp".
    QByteArray Format() const { return m_format; }
    // Whether Decode() met more than 8 bits per channel (16-bit PNG or TIFF, say), which it
    // reduced to the 8 that 32-bit cells hold.
    bool ReducedDepth() const { return m_reducedDepth; }

    // QImage::Format_ARGB32 when the picture has alpha and Format_RGB32 otherwise, with the colours
    // as stored: neither premultiplied nor converted between colour spaces. Rows follow each
    // other without padding, so the pixels form one run of cells. Once only: the source is
    // closed after it.
    std::variant<QImage, ReadError> Decode();

private:
    PictureInput(std::unique_ptr<QIODevice> device, const ReadLimits& limits);
    // Reads `descriptor` to its end; `emptyReason` says why nothing came.
    static std::variant<PictureInput, ReadError> FromStream(int descriptor, const QString& emptyReason,
                                                            const ReadLimits& limits);
    static std::variant<PictureInput, ReadError> Start(std::unique_ptr<QIODevice> device, const ReadLimits& limits);
    std::optional<ReadError> ReadHeader();
    std::variant<QImage, ReadError> DecodeQuietly();
    // The whole file, for the checks of the container.
    std::span<const uchar> Contents();

    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<QImageReader> m_reader;
    ReadLimits m_limits;
    QSize m_size;
    QByteArray m_format;
    QByteArray m_copy;
    bool m_reducedDepth = false;
};

// Open and Decode in one step.
std::variant<QImage, ReadError> ReadPicture(const QString& source, const ReadLimits& limits = {});
std::variant<QImage, ReadError> ReadPictureFromBytes(QByteArray bytes, const ReadLimits& limits = {});

} // namespace pictures
