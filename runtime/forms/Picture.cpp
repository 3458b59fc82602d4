// Reading pictures through Qt's image reader, refusing bitmap files that end too soon.
#include "runtime/forms/Picture.h"

#include "runtime/forms/QtText.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <cstdlib>

namespace runtime::forms {

namespace {

template <typename Field>
Field LittleEndianAt(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<Field>(bytes.constData() + offset);
}

// Qt's reader keeps whatever rows a cut-off bitmap file still holds and reports success, leaving
// the rest of the picture undefined. An uncompressed bitmap's headers fix where its last row
// ends, so a file shorter than that is caught here. The check reads without moving the file.
bool EndsBeforeItsLastRow(QFile& file)
{
    constexpr qsizetype FileHeaderSize = 14;
    constexpr qsizetype InfoHeaderSize = 40;
    const QByteArray headers = file.peek(FileHeaderSize + InfoHeaderSize);
    if (headers.size() < FileHeaderSize + InfoHeaderSize || !headers.startsWith("BM") ||
        LittleEndianAt<quint32>(headers, 14) < InfoHeaderSize) {
        return false;
    }
    const quint32 compression = LittleEndianAt<quint32>(headers, 30);
    constexpr quint32 Uncompressed = 0;
    constexpr quint32 BitFields = 3;
    if (compression != Uncompressed && compression != BitFields) {
        return false; // run-length data has no length fixed in advance
    }
    const auto width = static_cast<quint64>(std::llabs(LittleEndianAt<qint32>(headers, 18)));
    const auto height = static_cast<quint64>(std::llabs(LittleEndianAt<qint32>(headers, 22)));
    const quint64 bitsPerPixel = LittleEndianAt<quint16>(headers, 28);
    // Rows are padded to whole 32-bit words.
    const quint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    const quint64 pixelsEnd = LittleEndianAt<quint32>(headers, 10) + rowBytes * height;
    return static_cast<quint64>(file.size()) < pixelsEnd;
}

} // namespace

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
    QFile file(ToQString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {std::nullopt, file.errorString().toStdU16String()};
    }
    if (EndsBeforeItsLastRow(file)) {
        return {std::nullopt, u"The bitmap file ends before its last row"};
    }
    QImageReader reader(&file);
    const QImage image = reader.read();
    if (image.isNull()) {
        return {std::nullopt, reader.errorString().toStdU16String()};
    }
    return {Picture(image), {}};
}

} // namespace runtime::forms
