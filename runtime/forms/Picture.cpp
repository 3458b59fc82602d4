// Pictures for picture boxes, read by the shared picture-file reader and fitted to an area.
#include "runtime/forms/Picture.h"

#include "runtime/forms/QtText.h"

#include "pictures/PictureReader.h"

#include <QPainter>

#include <utility>

namespace runtime::forms {

namespace {

// The shared reader's picture, made into a box's picture by `make`.
template <typename MakePicture>
LoadPictureResult Load(std::u16string_view path, MakePicture make)
{
    return pictures::ReadPicture(ToQString(path)).map(make);
}

} // namespace

Picture::Picture(const QImage& image) : m_image(image.convertToFormat(QImage::Format_RGB32))
{
}

std::int32_t Picture::Width() const
{
    return m_image.width();
}

std::int32_t Picture::Height() const
{
    return m_image.height();
}

const QImage& Picture::Image() const
{
    return m_image;
}

QImage FitPicture(const QImage& image, QSize size, QRgb background, Fit fit)
{
    const Qt::AspectRatioMode mode = fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
    const QImage scaled = image.size() == size ? image : image.scaled(size, mode, Qt::SmoothTransformation);
    QImage fitted(size, QImage::Format_RGB32);
    if (fitted.isNull() || (scaled.isNull() && !image.isNull()))
        return {};
    fitted.fill(background);
    QPainter painter(&fitted);
    // Whole-pixel offsets, so an opaque picture's pixels are copied, never resampled again.
    painter.drawImage(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled);
    painter.end();
    return fitted;
}

Picture FittedPicture(const QImage& image, QSize size, QRgb background, Fit fit)
{
    return Picture(FitPicture(image, size, background, fit));
}

LoadPictureResult LoadPicture(std::u16string_view path)
{
    return Load(path, [](const QImage& image) { return Picture(image); });
}

LoadPictureResult LoadFittedPicture(std::u16string_view path, QSize size, QRgb background)
{
    return Load(path, [&](const QImage& image) { return FittedPicture(image, size, background); });
}

} // namespace runtime::forms
