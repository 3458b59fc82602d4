// Pictures for picture boxes, read by the shared picture-file reader.
#include "runtime/forms/Picture.h"

#include "runtime/forms/QtText.h"

#include "pictures/PictureReader.h"

#include <variant>

namespace runtime::forms {

Picture::Picture(const QImage& image)
    : m_image(image.convertToFormat(QImage::Format_RGB32))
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

LoadPictureResult LoadPicture(std::u16string_view path)
{
    std::variant<QImage, pictures::ReadError> read = pictures::ReadPicture(ToQString(path));
    if (const auto* error = std::get_if<pictures::ReadError>(&read)) {
        return {std::nullopt, error->reason.toStdU16String()};
    }
    return {Picture(std::get<QImage>(read)), {}};
}

} // namespace runtime::forms
