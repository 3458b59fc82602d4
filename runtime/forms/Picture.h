// A picture read from a file, as LoadPicture makes it: 32-bit pixels ready to become a picture
// box's content. A file that cannot be read gives a reason, never a crash.
#pragma once

#include "pictures/PictureReader.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime::forms {

class Picture {
public:
    // Keeps the image's pixels as opaque 32-bit RGB, whatever format it came in.
    explicit Picture(const QImage& image);

    std::int32_t Width() const;
    std::int32_t Height() const;
    // Format_RGB32: one 0xffRRGGBB word per pixel, rows top first.
    const QImage& Image() const;

private:
    QImage m_image;
};

// The picture, or why nothing was loaded.
using LoadPictureResult = pictures::Expected<Picture>;

// How a picture of another shape is fitted to an area.
enum class Fit {
    Cover,   // scaled until it covers the area, centred, and what falls outside is cut off
    Contain, // scaled until it fits inside the area, centred, the rest in the background colour
};

// An opaque 32-bit image of exactly `size`: an image of that size is used as it is, pixel for
// pixel; any other is scaled smoothly, keeping its aspect ratio, as `fit` says. Transparent parts
// are put over `background` first. A null image when the memory for it cannot be had.
QImage FitPicture(const QImage& image, QSize size, QRgb background, Fit fit);

// FitPicture as a box's picture, covering by default.
Picture FittedPicture(const QImage& image, QSize size, QRgb background, Fit fit = Fit::Cover);

// Any format Qt's image reader knows, chosen by the file's content rather than its name, within
// the shared reader's pixel limit.
LoadPictureResult LoadPicture(std::u16string_view path);

// LoadPicture, then FittedPicture: for a person's own pictures, whatever their size.
LoadPictureResult LoadFittedPicture(std::u16string_view path, QSize size, QRgb background);

} // namespace runtime::forms
