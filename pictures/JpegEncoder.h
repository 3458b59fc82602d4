// Writes JPEG files a band of rows at a time with libjpeg-turbo, in the bytes Qt's JPEG writer
// makes of the same picture at its default quality: the library is the one under Qt's writer,
// given the same settings, and the rows reach it as 32-bit cells without a conversion.
#pragma once

#include "pictures/Failure.h"
#include "pixels/PixelQuad.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace pictures {

class JpegRowEncoder {
public:
    // Where the file's bytes go, in order.
    using Sink = std::function<Expected<>(const std::uint8_t* bytes, std::size_t count)>;

    // A picture of width x height, its resolution given in dots per metre as QImage keeps it.
    static Expected<std::unique_ptr<JpegRowEncoder>>
    Create(std::int32_t width, std::int32_t height, std::int32_t dotsPerMeterX, std::int32_t dotsPerMeterY, Sink sink);
    virtual ~JpegRowEncoder() = default;

    // The next cells.size() / width rows.
    virtual Expected<> Write(std::span<const pixels::PixelQuad> cells) = 0;
    // After the last row: the end of the file.
    virtual Expected<> Finish() = 0;
};

} // namespace pictures
