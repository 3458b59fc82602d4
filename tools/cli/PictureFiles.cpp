// Reads and writes the tool's picture files with QImageReader, QImageWriter and QSaveFile.
#include "tools/cli/PictureFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace cli {
namespace {

// Qt refuses to decode more than 128 MB by default (about 5800x5800 pixels at 32 bits); the tool
// is for pictures of any size, so the limit is kept only against absurd sizes in broken headers.
constexpr int DecodeLimitMegabytes = 4096;

// Codecs talk while they work: Qt's through its log messages, libpng by writing its errors
// straight to the standard error stream. While a file is read or written both are held back,
// the log messages kept for inspection, so that a failure shows as the one line of this tool.
class QuietCodecs {
public:
    QuietCodecs() : m_previousHandler(qInstallMessageHandler(&Collect)), m_savedError(::dup(STDERR_FILENO))
    {
        s_current = this;
        std::fflush(stderr);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_savedError >= 0 && nowhere >= 0)
            ::dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0)
            ::close(nowhere);
    }
    ~QuietCodecs()
    {
        std::fflush(stderr);
        if (m_savedError >= 0) {
            ::dup2(m_savedError, STDERR_FILENO);
            ::close(m_savedError);
        }
        s_current = nullptr;
        qInstallMessageHandler(m_previousHandler);
    }
    QuietCodecs(const QuietCodecs&) = delete;
    QuietCodecs& operator=(const QuietCodecs&) = delete;

    const QStringList& Messages() const { return m_messages; }

private:
    static void Collect(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (s_current)
            s_current->m_messages.append(message);
    }

    static inline QuietCodecs* s_current = nullptr;
    QtMessageHandler m_previousHandler;
    int m_savedError;
    QStringList m_messages;
};

// libjpeg fills the missing part of a cut-short file with grey and merely warns, in one of
// these two ways.
bool WarnsOfCutShortJpeg(const QStringList& messages)
{
    return std::any_of(messages.begin(), messages.end(), [](const QString& message) {
        return message.contains(QLatin1String("Premature end of JPEG file")) ||
               message.contains(QLatin1String("premature end of data segment"));
    });
}

// Qt's BMP reader leaves the rows missing from a cut-short file black and reports success, so
// the uncompressed pixel data of a BMP file is measured against the file. The headers give
// where that data starts (offset 10), the size of the info header (14), the bits per pixel (28)
// and the compression (30); every row is padded to a multiple of four bytes.
bool IsCutShortBitmap(QFile& file, QSize size)
{
    constexpr qint64 headerBytes = 34;
    constexpr quint32 uncompressed = 0;
    constexpr quint32 bitFields = 3;
    constexpr quint32 alphaBitFields = 6;
    if (!file.seek(0))
        return false;
    const QByteArray header = file.read(headerBytes);
    if (header.size() < headerBytes || !header.startsWith("BM"))
        return false;
    const auto dataOffset = qFromLittleEndian<quint32>(header.constData() + 10);
    const auto infoHeaderBytes = qFromLittleEndian<quint32>(header.constData() + 14);
    const auto bitsPerPixel = qFromLittleEndian<quint16>(header.constData() + 28);
    const auto compression = qFromLittleEndian<quint32>(header.constData() + 30);
    // Older core headers lay the fields out differently, and run-length rows have no fixed size.
    if (infoHeaderBytes < 40 ||
        (compression != uncompressed && compression != bitFields && compression != alphaBitFields))
        return false;
    const qint64 rowBytes = (qint64{size.width()} * bitsPerPixel + 31) / 32 * 4;
    return file.size() < qint64{dataOffset} + rowBytes * size.height();
}

QString ReadFailure(const QImageReader& reader)
{
    switch (reader.error()) {
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("not a picture in a format Qt reads");
    case QImageReader::InvalidDataError:
        return QStringLiteral("the picture data is damaged or cut short");
    default:
        return reader.errorString();
    }
}

// Some encoders give their reason for refusing a picture only as a log message.
QString WriteFailure(const QImageWriter& writer, const QStringList& messages)
{
    if (writer.error() != QImageWriter::UnknownError || messages.isEmpty())
        return writer.errorString();
    return messages.constLast();
}

} // namespace

std::variant<QImage, FileError> ReadPicture(const QString& path)
{
    const auto failure = [&](const QString& reason) {
        return FileError{QStringLiteral("cannot read %1: %2").arg(path, reason)};
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(file.errorString());
    if (file.size() == 0)
        return failure(QStringLiteral("the file is empty"));

    QImageReader::setAllocationLimit(DecodeLimitMegabytes);
    QImageReader reader(&file);
    QImage picture;
    bool jpegCutShort = false;
    {
        const QuietCodecs codecs;
        picture = reader.read();
        jpegCutShort = WarnsOfCutShortJpeg(codecs.Messages());
    }
    if (picture.isNull())
        return failure(ReadFailure(reader));
    if (jpegCutShort || IsCutShortBitmap(file, picture.size()))
        return failure(QStringLiteral("the file is cut short"));

    picture.convertTo(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull())
        return failure(QStringLiteral("not enough memory for its pixels"));
    if (picture.bytesPerLine() != qsizetype{picture.width()} * 4)
        return failure(QStringLiteral("its rows are padded in memory"));
    return picture;
}

std::variant<QByteArray, FileError> OutputFormat(const QString& path)
{
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format.isEmpty())
        return FileError{QStringLiteral("cannot write %1: no extension to pick the picture format by").arg(path)};
    if (!QImageWriter::supportedImageFormats().contains(format)) {
        return FileError{QStringLiteral("cannot write %1: Qt writes no picture format with the extension .%2")
                             .arg(path, QString::fromLatin1(format))};
    }
    return format;
}

std::optional<FileError> WritePicture(const QImage& picture, const QString& path, const QByteArray& format)
{
    const auto failure = [&](const QString& reason) {
        return FileError{QStringLiteral("cannot write %1: %2").arg(path, reason)};
    };
    const QuietCodecs codecs;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    QImageWriter writer(&file, format);
    if (!writer.write(picture))
        return failure(WriteFailure(writer, codecs.Messages()));
    if (!file.commit())
        return failure(file.errorString());
    return std::nullopt;
}

} // namespace cli
