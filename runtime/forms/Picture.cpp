// Pictures for picture boxes, read by the shared picture-file reader.
#include "runtime/forms/Picture.h"

#include "runtime/forms/QtText.h"

#include "pictures/PictureFile.h"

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
    std::variant<QImage, QString> read = pictures::ReadPictureFile(ToQString(path));
    if (const QString* reason = std::get_if<QString>(&read)) {
        return {std::nullopt, reason->toStdU16String()};
    }
    return {Picture(std::get<QImage>(read)), {}};
}

} // namespace runtime::forms
