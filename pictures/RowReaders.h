// The row readers of each format, over any source of bytes: OpenRows gives them a file, and the
// whole-picture decoders give them the bytes in memory, so that both paths share one decoder.
#pragma once

#include "pictures/ByteSource.h"
#include "pictures/RowStreams.h"

#include <QImage>

#include <memory>
#include <optional>

namespace pictures {

// Each fails with FailureKind::WholePicture for a file it leaves to the whole-picture reader,
// from the first bytes or, later, from Read or Finish.
Expected<std::unique_ptr<RowReader>> OpenBmpRows(std::unique_ptr<ByteSource> source);
Expected<std::unique_ptr<RowReader>> OpenJpegRows(std::unique_ptr<ByteSource> source);
// The same for a picture to be turned upright: one whose Exif data may record a turn is left to
// the whole-picture reader, which applies it.
Expected<std::unique_ptr<RowReader>> OpenUprightJpegRows(std::unique_ptr<ByteSource> source);
Expected<std::unique_ptr<RowReader>> OpenPngRows(std::unique_ptr<ByteSource> source);
Expected<std::unique_ptr<RowReader>> OpenPnmRows(std::unique_ptr<ByteSource> source);

// A header with what a picture has when its file says nothing of it: no alpha, no colour profile,
// and a resolution of 0, which stands for that of a new picture.
RowsHeader PlainHeader(std::int32_t width, std::int32_t height);

// The resolution of a new QImage in a program without a screen, such as the tool: Qt's 100 dots
// per inch.
inline constexpr std::int32_t DefaultDotsPerMeter = 3937;

// The failure of a file the rows leave to the whole-picture reader.
tl::unexpected<Failure> LeftToWholePicture();

// How many rows `cells` holds, within the `rowsLeft` of the picture of `width`; the caller asking
// for rows the picture does not have, or a part of one, is a fault of the program.
Expected<std::size_t> RowsAsked(std::size_t cells, std::int32_t width, std::int64_t rowsLeft);

// All rows of `reader` in one QImage (the one function here that needs Qt's image library) (Format_ARGB32 with alpha,
// Format_RGB32 otherwise) with its resolution and colour profile, as the whole-picture reader gives them; nothing when
// the reader declines or fails or the memory cannot be had.
std::optional<QImage> ReadAllRows(RowReader& reader);

} // namespace pictures
