// Pictures read by rows against the whole-picture reader: the same cells and header for every
// format the rows take, in bands of any height; everything else, and every damaged, cut-short or
// changing file, left to the whole-picture reader or refused, never read into wrong cells.
#include "pictures/PictureReader.h"
#include "pictures/PngEncoder.h"
#include "pictures/RowStreams.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using pictures::FailureKind;
using pixels::PixelQuad;

// Colours that change from pixel to pixel and row to row, with the extremes, alpha included, so
// that a wrong channel order, row order or offset shows.
QImage Pattern(QSize size, bool alpha)
{
    QImage picture(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::uint32_t state = 2024;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            picture.setPixel(x, y,
                             qRgba((x * 7 + y * 3) % 256, static_cast<int>(state >> 24), (x + y) % 3 == 0 ? 255 : 0,
                                   alpha ? static_cast<int>((state >> 8) & 0xFFu) : 255));
        }
    }
    return picture;
}

// What Qt's writer makes of `picture` in `format`, progressive for a JPEG when asked.
QByteArray Written(const QImage& picture, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (std::strcmp(format, "jpeg") == 0)
        writer.setQuality(90);
    return writer.write(picture) ? bytes : QByteArray();
}

// The same bitmap stored top-down: the height negated and the rows in the other order.
QByteArray TopDown(QByteArray bitmap)
{
    const auto dataOffset = qFromLittleEndian<quint32>(bitmap.constData() + 10);
    const auto width = qFromLittleEndian<qint32>(bitmap.constData() + 18);
    const auto height = qFromLittleEndian<qint32>(bitmap.constData() + 22);
    const qsizetype rowBytes = (qsizetype{width} * 24 + 31) / 32 * 4;
    const QByteArray rows = bitmap.mid(dataOffset, rowBytes * height);
    for (qint32 row = 0; row < height; ++row)
        bitmap.replace(dataOffset + row * rowBytes, rowBytes, rows.mid((height - 1 - row) * rowBytes, rowBytes));
    qToLittleEndian<qint32>(-height, bitmap.data() + 22);
    return bitmap;
}

// A JPEG with an Exif orientation right after its start marker: 6 turns it a quarter.
QByteArray WithExifOrientation(const QByteArray& jpeg, char orientation)
{
    const char exif[] = {'\xFF', '\xE1', 0,    34, 'E', 'x', 'i', 'f', 0, 0, 'I',         'I', 42, 0, 8, 0, 0, 0,
                         1,      0,      0x12, 1,  3,   0,   1,   0,   0, 0, orientation, 0,   0,  0, 0, 0, 0, 0};
    return jpeg.left(2) + QByteArray(exif, sizeof(exif)) + jpeg.mid(2);
}

// A JPEG with an XMP packet (another APP1 segment) right after its start marker.
QByteArray WithXmp(const QByteArray& jpeg)
{
    const QByteArray packet =
        QByteArray("http://ns.adobe.com/xap/1.0/", 29) + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    QByteArray segment("\xFF\xE1\0\0", 4);
    qToBigEndian<quint16>(static_cast<quint16>(packet.size() + 2), segment.data() + 2);
    return jpeg.left(2) + segment + packet + jpeg.mid(2);
}

// PPM and PGM files written here, with a header of our own choosing.
QByteArray Pnm(const QImage& picture, bool grey, const QByteArray& header)
{
    QByteArray bytes = header;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (grey) {
                bytes.append(static_cast<char>(qGreen(pixel)));
            } else {
                bytes.append(static_cast<char>(qRed(pixel)));
                bytes.append(static_cast<char>(qGreen(pixel)));
                bytes.append(static_cast<char>(qBlue(pixel)));
            }
        }
    }
    return bytes;
}

QByteArray PnmHeader(const char* magic, QSize size, const char* separator = "\n")
{
    return QByteArray(magic) + separator + QByteArray::number(size.width()) + " " + QByteArray::number(size.height()) +
           separator + "255\n";
}

QByteArray WithCrcsMadeRight(QByteArray png);

// A palette PNG of `bits`-bit indices, which Qt's writer never makes (it writes 8 bits): every
// colour of the palette in use, and the rows' bytes taken through each filter in turn.
QByteArray PalettePng(QSize size, int bits)
{
    const auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(data.size()), bytes.data());
        return bytes + type + data + QByteArray(4, '\0');
    };
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(size.width()), header.data());
    qToBigEndian<quint32>(static_cast<quint32>(size.height()), header.data() + 4);
    header[8] = static_cast<char>(bits);
    header[9] = 3;
    QByteArray palette;
    for (int index = 0; index < (1 << bits); ++index) {
        palette += static_cast<char>(index * 37);
        palette += static_cast<char>(255 - index * 11);
        palette += static_cast<char>(index * 5 + 1);
    }
    const int rowBytes = (size.width() * bits + 7) / 8;
    QByteArray rows;
    for (int y = 0; y < size.height(); ++y) {
        rows += static_cast<char>(y % 5);
        for (int x = 0; x < rowBytes; ++x)
            rows += static_cast<char>(x * 29 + y * 7);
    }
    const QByteArray deflated = qCompress(rows).mid(4); // without Qt's length before the zlib stream
    return WithCrcsMadeRight(QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("PLTE", palette) +
                             chunk("IDAT", deflated) + chunk("IEND", {}));
}

// A file of one kind the rows take, of the picture's size.
struct FileKind {
    const char* note;
    QByteArray (*make)(QSize size);
};

const FileKind RowKinds[] = {
    {"PNG, ours, level 1", [](QSize size) { return *pictures::EncodePng(Pattern(size, false), 1); }},
    {"PNG with alpha, ours, stored", [](QSize size) { return *pictures::EncodePng(Pattern(size, true), 0); }},
    {"PNG with alpha, Qt's", [](QSize size) { return Written(Pattern(size, true), "png"); }},
    // Qt writes an index of as few bits as the picture's colours need: 1, 2, 4 or 8 over the sizes.
    {"PNG with a palette, Qt's",
     [](QSize size) { return Written(Pattern(size, false).convertToFormat(QImage::Format_Indexed8), "png"); }},
    {"PNG with 1-bit indices, ours", [](QSize size) { return PalettePng(size, 1); }},
    {"PNG with 2-bit indices, ours", [](QSize size) { return PalettePng(size, 2); }},
    {"PNG with 4-bit indices, ours", [](QSize size) { return PalettePng(size, 4); }},
    {"PNG, Qt's, with a resolution",
     [](QSize size) {
         QImage picture = Pattern(size, false);
         picture.setDotsPerMeterX(5000);
         picture.setDotsPerMeterY(2000);
         return Written(picture, "png");
     }},
    {"JPEG, Qt's, per inch",
     [](QSize size) {
         QImage picture = Pattern(size, false);
         picture.setDotsPerMeterX(11811);
         picture.setDotsPerMeterY(2835);
         return Written(picture, "jpeg");
     }},
    {"JPEG, progressive", [](QSize size) { return Written(Pattern(size, false), "jpeg", true); }},
    {"JPEG, grey",
     [](QSize size) { return Written(Pattern(size, false).convertToFormat(QImage::Format_Grayscale8), "jpeg"); }},
    {"BMP, bottom-up", [](QSize size) { return Written(Pattern(size, false), "bmp"); }},
    {"BMP, top-down", [](QSize size) { return TopDown(Written(Pattern(size, false), "bmp")); }},
    {"PPM, Qt's", [](QSize size) { return Written(Pattern(size, false), "ppm"); }},
    {"PPM with comments and tabs",
     [](QSize size) { return Pnm(Pattern(size, false), false, PnmHeader("P6\n# made here\n", size, "\t")); }},
    {"PGM", [](QSize size) { return Pnm(Pattern(size, false), true, PnmHeader("P5", size, "\r")); }},
};

// The cells of `reader` read in bands of `bandRows`, the last band shorter where it must be.
pictures::Expected<std::vector<PixelQuad>> ReadInBands(pictures::RowReader& reader, int bandRows)
{
    const pictures::RowsHeader& header = reader.Header();
    const auto width = static_cast<std::size_t>(header.width);
    std::vector<PixelQuad> cells(width * static_cast<std::size_t>(header.height));
    for (int top = 0; top < header.height; top += bandRows) {
        const auto rows = static_cast<std::size_t>(std::min(bandRows, header.height - top));
        TRY(reader.Read(std::span(cells).subspan(static_cast<std::size_t>(top) * width, rows * width)));
    }
    TRY(reader.Finish());
    return cells;
}

bool SameCells(const std::vector<PixelQuad>& cells, const QImage& picture)
{
    return cells.size() == static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height()) &&
           std::memcmp(cells.data(), picture.constBits(), cells.size() * sizeof(PixelQuad)) == 0;
}

// A PNG file whose every chunk gets its right CRC again, so that damage inside the data reaches
// the inflater and the filters instead of being caught by the chunk's check.
QByteArray WithCrcsMadeRight(QByteArray png)
{
    const auto crc32 = [](const char* bytes, qsizetype count) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (qsizetype index = 0; index < count; ++index) {
            crc ^= static_cast<std::uint8_t>(bytes[index]);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    for (qsizetype offset = 8; offset + 12 <= png.size();) {
        const auto length = static_cast<qsizetype>(qFromBigEndian<quint32>(png.constData() + offset));
        if (offset + 12 + length > png.size())
            break;
        qToBigEndian<quint32>(crc32(png.constData() + offset + 4, length + 4), png.data() + offset + 8 + length);
        offset += 12 + length;
    }
    return png;
}

class PictureRows : public testsupport::TemporaryFolderTest {
protected:
    QString Saved(const QByteArray& bytes, const QString& name = QStringLiteral("picture"))
    {
        WriteFile(name, bytes);
        return Path(name);
    }
};

// Widths 1 to 33 at odd heights, and pictures larger than a piece of the file; bands of one row,
// of a height that does not divide the picture's, and of the whole picture.
TEST_F(PictureRows, ReadTheCellsAndHeaderOfTheWholePictureReader)
{
    std::vector<QSize> sizes;
    for (int width = 1; width <= 33; ++width)
        sizes.emplace_back(width, 2 * (width % 4) + 1);
    sizes.emplace_back(700, 301);
    for (const FileKind& kind : RowKinds) {
        for (const QSize size : sizes) {
            const QByteArray bytes = kind.make(size);
            const QString path = Saved(bytes);
            const auto whole = pictures::ReadPicture(path);
            ASSERT_TRUE(whole.has_value()) << kind.note;
            // The whole-picture reader reads these files through the rows' own decoders, so Qt's
            // reader vouches for both.
            EXPECT_TRUE(*whole == QImage::fromData(bytes).convertToFormat(whole->format())) << kind.note;
            for (const int bandRows : {1, 2, 7, size.height()}) {
                SCOPED_TRACE(QStringLiteral("%1, %2x%3, bands of %4")
                                 .arg(kind.note)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(bandRows)
                                 .toStdString());
                auto rows = pictures::OpenRows(path, false);
                ASSERT_TRUE(rows.has_value()) << rows.error().message.toStdString();
                const pictures::RowsHeader& header = (*rows)->Header();
                EXPECT_EQ(header.width, whole->width());
                EXPECT_EQ(header.height, whole->height());
                EXPECT_EQ(header.alpha, whole->hasAlphaChannel());
                EXPECT_EQ(header.dotsPerMeterX, whole->dotsPerMeterX());
                EXPECT_EQ(header.dotsPerMeterY, whole->dotsPerMeterY());
                EXPECT_EQ(header.iccProfile, whole->colorSpace().iccProfile());
                const auto cells = ReadInBands(**rows, bandRows);
                ASSERT_TRUE(cells.has_value()) << cells.error().message.toStdString();
                EXPECT_TRUE(SameCells(*cells, *whole));
            }
        }
    }
}

// Files the whole-picture reader decodes otherwise (Qt's reader, a colour profile, a turn) or
// reads as streams; upright matters only where the file records a turn.
TEST_F(PictureRows, LeaveOtherPicturesToTheWholePictureReader)
{
    const QImage picture = Pattern(QSize(13, 5), false);
    QImage profiled = picture;
    profiled.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QImage commented = picture;
    commented.setText(QStringLiteral("Description"), QStringLiteral("a comment Qt keeps as text"));
    const QByteArray jpeg = Written(picture, "jpeg");
    QImage transparent = picture.convertToFormat(QImage::Format_Indexed8);
    transparent.setColor(0, qRgba(1, 2, 3, 0));
    ASSERT_EQ(::mkfifo(Path("fifo").toLocal8Bit().constData(), 0600), 0);

    struct LeftCase {
        const char* note;
        QString path;
        bool upright;
        bool taken; // the case beside, which the rows do take
    };
    const LeftCase cases[] = {
        {"16-bit PNG", Saved(Written(picture.convertToFormat(QImage::Format_RGBA64), "png"), "16"), false, false},
        {"palette PNG with a transparent colour", Saved(Written(transparent, "png"), "palette"), false, false},
        {"PNG with a colour profile", Saved(*pictures::EncodePng(profiled, 1), "profiled"), false, false},
        {"JPEG with a comment", Saved(Written(commented, "jpeg"), "commented"), false, false},
        {"JPEG turned by Exif, upright", Saved(WithExifOrientation(jpeg, 6), "turned"), true, false},
        {"JPEG turned by Exif, as stored", Path("turned"), false, true},
        {"JPEG upright by Exif, upright", Saved(WithExifOrientation(jpeg, 1), "upright"), true, true},
        {"JPEG upright by Exif with XMP after it, upright", Saved(WithExifOrientation(WithXmp(jpeg), 1), "upright-xmp"),
         true, true},
        {"JPEG with XMP and no Exif, upright", Saved(WithXmp(jpeg), "xmp"), true, true},
        {"JPEG turned by Exif after XMP, upright", Saved(WithXmp(WithExifOrientation(jpeg, 6)), "xmp-turned"), true,
         false},
        {"8-bit BMP", Saved(Written(picture.convertToFormat(QImage::Format_Indexed8), "bmp"), "8bit"), false, false},
        {"GIF", Saved(Written(picture, "gif"), "gif"), false, false},
        {"plain PPM", Saved(Pnm(picture, false, "P3\n13 5\n255\n"), "plain"), false, false},
        {"PPM up to 100", Saved(Pnm(picture, false, "P6\n13 5\n100\n"), "hundred"), false, false},
        {"standard input", pictures::StandardStream, false, false},
        {"FIFO", Path("fifo"), false, false},
        {"empty file", Saved({}, "empty"), false, false},
    };
    for (const LeftCase& leftCase : cases) {
        SCOPED_TRACE(leftCase.note);
        const auto rows = pictures::OpenRows(leftCase.path, leftCase.upright);
        if (leftCase.taken) {
            EXPECT_TRUE(rows.has_value());
            // What the rows take upright, Qt's reader leaves as stored.
            if (leftCase.upright) {
                EXPECT_EQ(QImageReader(leftCase.path).transformation(), QImageIOHandler::TransformationNone);
            }
            continue;
        }
        ASSERT_FALSE(rows.has_value());
        EXPECT_EQ(rows.error().kind, FailureKind::WholePicture) << rows.error().message.toStdString();
    }
}

// What no reader can open fails as the whole-picture reader fails, in the same words.
TEST_F(PictureRows, OpeningFailsAsTheWholePictureReaderDoes)
{
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("folder")));
    for (const QString& path : {Path("absent.png"), QString(), Path("folder")}) {
        SCOPED_TRACE(path.toStdString());
        const auto rows = pictures::OpenRows(path, false);
        const auto whole = pictures::ReadPicture(path);
        ASSERT_FALSE(rows.has_value());
        ASSERT_FALSE(whole.has_value());
        EXPECT_EQ(rows.error().kind, whole.error().kind);
        EXPECT_EQ(rows.error().message, whole.error().message);
    }
}

// Cut short anywhere, or damaged in the pixel data or a chunk's check value: the rows end in
// WholePicture (or fail as the whole-picture reader does), or, where the damage leaves the file
// readable, read exactly its cells; never other cells.
TEST_F(PictureRows, DamagedAndCutShortFilesNeverGiveOtherCells)
{
    const QSize size(300, 241);
    for (const FileKind& kind : RowKinds) {
        const QByteArray whole = kind.make(size);
        std::vector<std::pair<QString, QByteArray>> files;
        for (const int eighths : {1, 3, 5, 7}) {
            files.emplace_back(QStringLiteral("cut to %1/8").arg(eighths), whole.left(whole.size() * eighths / 8));
            QByteArray damaged = whole;
            damaged[damaged.size() * eighths / 8] = static_cast<char>(damaged[damaged.size() * eighths / 8] ^ 0x5A);
            files.emplace_back(QStringLiteral("a byte changed at %1/8").arg(eighths), damaged);
            if (damaged.startsWith("\x89PNG"))
                files.emplace_back(QStringLiteral("a byte changed at %1/8, CRCs made right").arg(eighths),
                                   WithCrcsMadeRight(damaged));
        }
        files.emplace_back(QStringLiteral("the last byte gone"), whole.chopped(1));
        for (const auto& [note, bytes] : files) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(kind.note, note).toStdString());
            const QString path = Saved(bytes);
            const auto expected = pictures::ReadPicture(path);
            auto rows = pictures::OpenRows(path, false);
            const auto cells = rows ? ReadInBands(**rows, 16)
                                    : pictures::Expected<std::vector<PixelQuad>>(pictures::Fail(rows.error()));
            if (cells) {
                ASSERT_TRUE(expected.has_value()) << expected.error().message.toStdString();
                EXPECT_TRUE(SameCells(*cells, *expected));
            } else if (cells.error().kind != FailureKind::WholePicture) {
                ASSERT_FALSE(expected.has_value());
                EXPECT_EQ(cells.error().kind, expected.error().kind);
            }
        }
    }
}

// A file rewritten after it was opened, in place with the same length or cut short: refused in
// the whole-picture reader's words, whatever the rows met after the change.
TEST_F(PictureRows, FileChangedWhileReadIsRefused)
{
    // Larger than a piece of the file, so that rows are read after the change.
    const QSize size(700, 301);
    for (const FileKind& kind : RowKinds) {
        const QByteArray bytes = kind.make(size);
        QByteArray rewritten = bytes;
        rewritten[rewritten.size() - 3] = static_cast<char>(rewritten[rewritten.size() - 3] ^ 0x55);
        for (const auto& [change, changed] :
             {std::pair{"rewritten", rewritten}, std::pair{"cut short", bytes.left(bytes.size() / 2)}}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(kind.note, change).toStdString());
            const QString path = Saved(bytes);
            auto rows = pictures::OpenRows(path, false);
            ASSERT_TRUE(rows.has_value());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(0));
            ASSERT_EQ(file.write(changed), changed.size());
            ASSERT_TRUE(file.flush());
            // Time stamps of some file systems are coarser than the test is quick.
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
            file.close();
            const auto cells = ReadInBands(**rows, 64);
            ASSERT_FALSE(cells.has_value());
            EXPECT_EQ(cells.error().kind, FailureKind::Unreadable);
            EXPECT_EQ(cells.error().message, QStringLiteral("it changed while it was read"));
        }
    }
}

} // namespace
