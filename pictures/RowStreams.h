// Pictures read and written a band of rows at a time, for the formats people blend most (PNG,
// JPEG, BMP, PNM), so that a run holds a few bands instead of whole pictures and a picture of any
// size can pass. Every other file, and every file a row reader declines, takes the whole-picture
// path of PictureReader and PictureWriter, which gives the same pixels and the same bytes.
#pragma once

#include "pictures/Failure.h"
#include "pictures/PictureWriter.h"
#include "pixels/PixelQuad.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>

namespace pictures {

// What a picture is, as its header tells it, and as the whole-picture reader's QImage would
// carry it: the cells hold alpha (QImage::Format_ARGB32) or not (Format_RGB32, the fourth byte
// 0xFF), its resolution and its colour profile.
struct RowsHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool alpha = false;
    std::int32_t dotsPerMeterX = 0;
    std::int32_t dotsPerMeterY = 0;
    QByteArray iccProfile; // empty when the picture has none
};

// Reads a picture's rows from the top down, `Read` after `Read`, each as 32-bit cells exactly as
// the whole-picture reader would give them.
class RowReader {
public:
    virtual ~RowReader() = default;
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    const RowsHeader& Header() const { return m_header; }

    // The next cells.size() / width rows into `cells`. A failure is final; one of kind
    // FailureKind::WholePicture says the file must be read whole after all (a case the rows
    // cannot take that shows only within the data), and nothing read so far is to be used.
    virtual Expected<> Read(std::span<pixels::PixelQuad> cells) = 0;
    // After the last row: whatever the file still owes (its end), and that it did not change
    // while it was read. The end may still show a case for the whole-picture path (a damaged
    // end, data beyond the last row): a failure of kind FailureKind::WholePicture, as from Read.
    virtual Expected<> Finish() = 0;

protected:
    RowReader() = default;
    RowsHeader m_header;
};

// Opens `path`, a regular file, for reading by rows; a failure of kind FailureKind::WholePicture
// when it is not one the row readers take (another format, a kind of PNG or JPEG they leave to the
// whole-picture reader, a stream, an orientation to apply when `upright`), and the reader's own
// failure (missing, unreadable, damaged header) otherwise. No pixel limit applies: rows need no
// memory of the picture's size.
Expected<std::unique_ptr<RowReader>> OpenRows(const QString& path, bool upright);

// Writes a picture's rows from the top down into `destination` with the same guarantees as
// WritePicture: the file appears, whole and flushed, only when Finish succeeds.
class RowWriter {
public:
    virtual ~RowWriter() = default; // without Finish, nothing is left behind
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // The next cells.size() / width rows.
    virtual Expected<> Write(std::span<const pixels::PixelQuad> cells) = 0;
    // After the last row: ends the file, flushes it and puts it in place of the destination.
    virtual Expected<> Finish() = 0;
    // After the last row: ends the file but leaves the flush and the replacement to the file
    // returned, whose Finish does them, so that a batch can overlap them with its next work.
    // Destroying that file without its Finish leaves the destination as it was.
    virtual Expected<std::unique_ptr<OutputFile>> FinishLater() = 0;

protected:
    RowWriter() = default;
};

// A writer of `header`'s picture to `destination` in options.format, making the same bytes as
// WritePicture would of the whole picture; a failure of kind FailureKind::WholePicture when the
// format (or standard output, for a format that is not written in order) is left to the
// whole-picture writer.
Expected<std::unique_ptr<RowWriter>> CreateRows(const QString& destination, const RowsHeader& header,
                                                const WriteOptions& options);

} // namespace pictures
