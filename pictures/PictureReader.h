// Reads a picture from a file, standard input or memory into 32-bit cells, within a pixel limit
// checked from the header before anything is decoded, and refuses honestly what it cannot read.
#pragma once

#include "pictures/Failure.h"
#include "pictures/Sources.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class QBuffer;
class QIODevice;
class QImageReader;

namespace pictures {

// 1 GiB of 32-bit cells per picture.
inline constexpr std::int64_t DefaultMaxPixels = std::int64_t{1} << 28;

struct ReadLimits {
    std::int64_t maxPixels = DefaultMaxPixels;
};

// Whether a picture comes as its pixels are stored, as the tool blends them, or turned and
// mirrored as the orientation it records (a camera's EXIF orientation) asks, as a person sees it.
enum class Orientation { AsStored, Upright };

// Sets Qt's own cap on what one decode may allocate to what `limits` allow, as a second guard
// behind the header check for codecs that allocate more than the header says. Process-wide:
// a program's main calls it once, before any picture is read.
void CapDecoderAllocation(const ReadLimits& limits);

// A picture source whose header has been read: its declared size can be compared with another
// picture's before either is decoded in full. Open it, look at Size(), then Decode() once.
// Different inputs may be decoded on different threads at the same time.
class PictureInput {
public:
    // `source` is a path, or StandardStream for standard input. Of a regular file only the header
    // is read here, and the whole file by Decode(), which refuses it when it changed in between
    // or meanwhile; pipes, FIFOs, character devices and files that claim no size (such as /proc
    // files) are read to their end as streams, never waiting for a FIFO's writer to appear. No
    // file is mapped into memory, so a file cut short by another program cannot end this one.
    static Expected<PictureInput> Open(const QString& source, const ReadLimits& limits = {});
    // A picture file's bytes already in memory.
    static Expected<PictureInput> FromBytes(QByteArray bytes, const ReadLimits& limits = {});

    PictureInput(PictureInput&&) noexcept;
    PictureInput& operator=(PictureInput&&) noexcept;
    ~PictureInput();

    // From now on, Size() and Decode() give the picture turned upright by the orientation its
    // EXIF data records (JPEG and TIFF carry one), so that a photo taken sideways stands up.
    void TurnUpright();

    // The size the header declares, within the limit (upright after TurnUpright()).
    QSize Size() const { return m_size; }
    // Qt's name of the format, such as "png" or "bmp".
    QByteArray Format() const { return m_format; }
    // Whether Decode() met more than 8 bits per channel (16-bit PNG or TIFF, say), which it
    // reduced to the 8 that 32-bit cells hold.
    bool ReducedDepth() const { return m_reducedDepth; }

    // QImage::Format_ARGB32 when the picture has alpha and Format_RGB32 otherwise, with the colours
    // as stored: neither premultiplied nor converted between colour spaces, and the picture's
    // colour profile, where the file holds one Qt understands, as its colorSpace(). Rows follow each
    // other without padding, so the pixels form one run of cells. Once only: the source is
    // closed after it. An upright picture of a turned photo has its width and height swapped.
    Expected<QImage> Decode();

private:
    PictureInput(std::unique_ptr<QIODevice> device, const ReadLimits& limits);
    // Reads `descriptor` to its end; `emptyReason` says why nothing came.
    static Expected<PictureInput> FromStream(int descriptor, const QString& emptyReason, const ReadLimits& limits);
    static Expected<PictureInput> Start(std::unique_ptr<QIODevice> device, const ReadLimits& limits);
    Expected<> ReadHeader();
    Expected<> ReadHeaderFields();
    Expected<QImage> DecodeQuietly();
    // Reads a regular file whole into memory, and decodes from there.
    Expected<> ReadWhole();
    // The whole file, for the checks of the container.
    std::span<const uchar> Contents() const;

    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<QBuffer> m_whole; // a regular file's bytes, once ReadWhole has read them
    std::unique_ptr<QImageReader> m_reader;
    ReadLimits m_limits;
    QSize m_size;
    QByteArray m_format;
    std::int64_t m_openedSize = 0;     // a regular file's size when it was opened
    std::int64_t m_openedModified = 0; // and its time of last change, in nanoseconds
    bool m_reducedDepth = false;
    bool m_upright = false;
};

// Open and Decode in one step.
Expected<QImage> ReadPicture(const QString& source, const ReadLimits& limits = {},
                             Orientation orientation = Orientation::AsStored);
Expected<QImage> ReadPictureFromBytes(QByteArray bytes, const ReadLimits& limits = {});

} // namespace pictures
