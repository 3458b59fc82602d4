// The picture path in-process: the PNG encoder against Qt's decoder and pngcheck at every level,
// and the kinds of read failure the window program words in its own language.
#include "engine/Executor.h"
#include "pictures/BmpEncoder.h"
#include "pictures/JpegDecoder.h"
#include "pictures/PictureReader.h"
#include "pictures/PictureWriter.h"
#include "pictures/PngEncoder.h"
#include "pictures/PnmEncoder.h"
#include "pictures/RowStreams.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using pictures::FailureKind;

// Colours and alpha that change from pixel to pixel and row to row, with the extremes, so that
// every filter sees differences of every sign and a wrong channel order shows.
QImage MakePicture(QSize size, bool alpha)
{
    QImage picture(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int red = (x * 7 + y) % 256;
            const int green = static_cast<int>(state >> 24);
            const int blue = (x + y) % 3 == 0 ? 255 : 0;
            // Alpha 0 over a bright colour shows whether anything premultiplies on the way.
            const int opacity = alpha ? static_cast<int>((state >> 8) & 0xFFu) : 255;
            picture.setPixel(x, y, qRgba(red, green, blue, opacity));
        }
    }
    return picture;
}

bool PngcheckAccepts(const QByteArray& png, QString& output)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("checked.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return false;
    file.close();
    QProcess pngcheck;
    pngcheck.start(QStringLiteral("pngcheck"), {QStringLiteral("-q"), path});
    pngcheck.waitForFinished(-1);
    output = QString::fromUtf8(pngcheck.readAllStandardOutput() + pngcheck.readAllStandardError());
    return pngcheck.exitStatus() == QProcess::NormalExit && pngcheck.exitCode() == 0;
}

TEST(PngEncoder, EveryLevelDecodesToTheSamePixelsAndPassesPngcheck)
{
    const QSize sizes[] = {{1, 1}, {1, 7}, {3, 5}, {4, 2}, {4097, 3}, {33, 17}};
    for (const QSize size : sizes) {
        for (const bool alpha : {false, true}) {
            const QImage picture = MakePicture(size, alpha);
            for (int level = pictures::FastestCompression; level <= pictures::SmallestCompression; ++level) {
                SCOPED_TRACE(QStringLiteral("%1x%2 %3 level %4")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(alpha ? "with alpha" : "without alpha")
                                 .arg(level)
                                 .toStdString());
                const std::optional<QByteArray> png = pictures::EncodePng(picture, level);
                ASSERT_TRUE(png.has_value());
                const QImage decoded = QImage::fromData(*png, "png");
                ASSERT_FALSE(decoded.isNull());
                EXPECT_EQ(decoded.hasAlphaChannel(), alpha);
                EXPECT_TRUE(decoded.convertToFormat(picture.format()) == picture);
                QString output;
                EXPECT_TRUE(PngcheckAccepts(*png, output)) << output.toStdString();
            }
        }
    }
}

// The picture's colour profile goes into an iCCP chunk that pngcheck accepts, and comes back
// from the reader byte for byte with the same pixels: nothing is converted on the way.
TEST(PngEncoder, ColourProfileTravelsInIccpAndBack)
{
    const QColorSpace profiles[] = {QColorSpace(), QColorSpace(QColorSpace::SRgb), QColorSpace(QColorSpace::AdobeRgb),
                                    QColorSpace(QColorSpace::DisplayP3)};
    for (const QColorSpace& profile : profiles) {
        for (const int level : {pictures::FastestCompression, pictures::SmallestCompression}) {
            SCOPED_TRACE(profile.description().toStdString() + " level " + std::to_string(level));
            QImage picture = MakePicture(QSize(5, 3), false);
            picture.setColorSpace(profile);
            const std::optional<QByteArray> png = pictures::EncodePng(picture, level);
            ASSERT_TRUE(png.has_value());
            EXPECT_EQ(png->contains("iCCP"), profile.isValid());
            QString output;
            EXPECT_TRUE(PngcheckAccepts(*png, output)) << output.toStdString();
            const auto read = pictures::ReadPictureFromBytes(*png);
            ASSERT_TRUE(read.has_value()) << read.error().message.toStdString();
            EXPECT_EQ(read->colorSpace().iccProfile(), profile.iccProfile());
            EXPECT_TRUE(read->convertToFormat(QImage::Format_RGB32) == picture.convertToFormat(QImage::Format_RGB32));
        }
    }
}

// Pillow's pixels of a PNG file, row after row, RGB or RGBA as the file has them; empty when
// Pillow cannot read it.
QByteArray PillowPixels(const QByteArray& png)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("read.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return {};
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nfrom PIL import Image\npicture = Image.open(sys.argv[1])\n"
                                 "picture.load()\nsys.stdout.buffer.write(picture.tobytes())"),
                  path});
    python.waitForFinished(-1);
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return {};
    return python.readAllStandardOutput();
}

// Pictures whose filtered rows fill several of the pieces the encoder deflates apart (about
// 1 MiB each, flat and busy): one row, exactly one piece's rows (170 at this width without alpha), and heights
// that leave a short last piece. The file must not depend on the threads it was made on, and
// Qt, Pillow and pngcheck must all read it.
TEST(PngEncoder, PiecesDeflatedInParallelReadBackExactly)
{
    const QSize sizes[] = {{2049, 1}, {2049, 170}, {2049, 171}, {2049, 400}};
    engine::Executor executor;
    for (const QSize size : sizes) {
        for (const bool alpha : {false, true}) {
            // The lower half flat, so that pieces of flat rows, deflated at another level, meet
            // pieces of busy ones.
            QImage picture = MakePicture(size, alpha);
            for (int y = size.height() / 2; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x)
                    picture.setPixel(x, y, qRgba(40, x < size.width() / 3 ? 200 : 90, 10, alpha ? 128 : 255));
            }
            const QImage::Format pillowFormat = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
            const QImage expected = picture.convertToFormat(pillowFormat);
            QByteArray expectedBytes;
            for (int y = 0; y < expected.height(); ++y)
                expectedBytes.append(reinterpret_cast<const char*>(expected.constScanLine(y)),
                                     static_cast<qsizetype>(expected.width()) * (alpha ? 4 : 3));
            for (const int level : {pictures::FastestCompression, 1, 4}) {
                SCOPED_TRACE(QStringLiteral("%1x%2 %3 level %4")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(alpha ? "with alpha" : "without alpha")
                                 .arg(level)
                                 .toStdString());
                const std::optional<QByteArray> alone = pictures::EncodePng(picture, level);
                const std::optional<QByteArray> parallel = pictures::EncodePng(picture, level, &executor, 3);
                ASSERT_TRUE(alone.has_value());
                ASSERT_TRUE(parallel.has_value());
                EXPECT_TRUE(*alone == *parallel);
                const QImage decoded = QImage::fromData(*parallel, "png");
                ASSERT_FALSE(decoded.isNull());
                EXPECT_TRUE(decoded.convertToFormat(picture.format()) == picture);
                EXPECT_TRUE(PillowPixels(*parallel) == expectedBytes);
                QString output;
                EXPECT_TRUE(PngcheckAccepts(*parallel, output)) << output.toStdString();
            }
        }
    }
}

// The reader's own PNG decoder against Qt's, on files from libpng (many small IDAT chunks, rows
// filtered as libpng likes) and from the encoder at every level (each filter type, one IDAT or
// several), interlaced and 16-bit files, which Qt decodes, among them.
TEST(PngDecoder, ReadsWhatQtReadsPixelForPixel)
{
    const QSize sizes[] = {{1, 1}, {3, 5}, {4097, 3}, {700, 500}};
    for (const QSize size : sizes) {
        for (const bool alpha : {false, true}) {
            const QImage picture = MakePicture(size, alpha);
            std::vector<std::pair<QString, QByteArray>> files;
            for (int level = pictures::FastestCompression; level <= pictures::SmallestCompression; level += 3)
                files.emplace_back(QStringLiteral("level %1").arg(level), *pictures::EncodePng(picture, level));
            for (const QImage::Format format : {picture.format(), QImage::Format_RGBA64}) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                ASSERT_TRUE(picture.convertToFormat(format).save(&buffer, "png"));
                files.emplace_back(format == QImage::Format_RGBA64 ? "Qt's, 16-bit" : "Qt's", bytes);
            }
            for (const auto& [note, bytes] : files) {
                SCOPED_TRACE(QStringLiteral("%1x%2 %3 %4")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(alpha ? "with alpha" : "without alpha", note)
                                 .toStdString());
                const auto read = pictures::ReadPictureFromBytes(bytes);
                ASSERT_TRUE(read.has_value());
                const QImage expected = QImage::fromData(bytes, "png");
                EXPECT_TRUE(*read == expected.convertToFormat(read->format()));
            }
        }
    }
}

TEST(PngEncoder, SmallestLevelIsNoLargerThanQtsWriter)
{
    const QImage picture = MakePicture(QSize(300, 200), false);
    QByteArray qtPng;
    QBuffer buffer(&qtPng);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "png"));
    const std::optional<QByteArray> ours = pictures::EncodePng(picture, pictures::SmallestCompression);
    ASSERT_TRUE(ours.has_value());
    EXPECT_LE(ours->size(), qtPng.size());
}

// Every row padding, and widths 1 to 33 and beyond, so that the vector conversion's tails are
// covered, at odd heights.
std::vector<QSize> BmpSizes()
{
    std::vector<QSize> sizes{{1, 1}, {1, 4}, {3, 2}, {4, 5}, {4097, 3}};
    for (int width = 1; width <= 33; ++width)
        sizes.emplace_back(width, width % 2 == 0 ? 3 : 5);
    sizes.emplace_back(517, 7);
    return sizes;
}

// Our BMP and PPM encoders against Qt's writers, whose bytes they keep.
TEST(BmpAndPpmEncoders, WriteTheBytesQtWrites)
{
    struct EncoderCase {
        const char* format;
        std::optional<QByteArray> (*encode)(const QImage&);
    };
    const EncoderCase encoders[] = {{"bmp", pictures::EncodeBmp}, {"ppm", pictures::EncodePpm}};
    for (const EncoderCase& encoder : encoders) {
        for (const QSize size : BmpSizes()) {
            for (const bool alpha : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1 %2x%3%4")
                                 .arg(QLatin1String(encoder.format))
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(alpha ? " with alpha" : "")
                                 .toStdString());
                const QImage picture = MakePicture(size, alpha);
                QByteArray qtBytes;
                QBuffer buffer(&qtBytes);
                buffer.open(QIODevice::WriteOnly);
                ASSERT_TRUE(picture.save(&buffer, encoder.format));
                const std::optional<QByteArray> ours = encoder.encode(picture);
                ASSERT_TRUE(ours.has_value());
                EXPECT_TRUE(*ours == qtBytes);
            }
        }
    }
}

// The same bitmap stored top-down: the height negated and the rows in the other order.
QByteArray TopDown(QByteArray bitmap)
{
    const auto dataOffset = qFromLittleEndian<quint32>(bitmap.constData() + 10);
    const auto width = qFromLittleEndian<qint32>(bitmap.constData() + 18);
    const auto height = qFromLittleEndian<qint32>(bitmap.constData() + 22);
    const auto bitsPerPixel = qFromLittleEndian<quint16>(bitmap.constData() + 28);
    const qsizetype rowBytes = (qsizetype{width} * bitsPerPixel + 31) / 32 * 4;
    const QByteArray rows = bitmap.mid(dataOffset, rowBytes * height);
    for (qint32 row = 0; row < height; ++row)
        bitmap.replace(dataOffset + row * rowBytes, rowBytes, rows.mid((height - 1 - row) * rowBytes, rowBytes));
    qToLittleEndian<qint32>(-height, bitmap.data() + 22);
    return bitmap;
}

// The reader's own BMP decoder against Qt's, at the sizes above; a bitmap of another kind,
// which Qt decodes, among them; both also stored top-down, as a negative height declares.
TEST(BmpDecoder, ReadsWhatQtReadsPixelForPixel)
{
    for (const QSize size : BmpSizes()) {
        const QImage picture = MakePicture(size, false);
        QByteArray bottomUp;
        QBuffer buffer(&bottomUp);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "bmp"));
        QByteArray indexed;
        QBuffer indexedBuffer(&indexed);
        indexedBuffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.convertToFormat(QImage::Format_Indexed8).save(&indexedBuffer, "bmp"));
        for (const auto& [note, bytes] : {std::pair{"24-bit", bottomUp}, std::pair{"8-bit", indexed}}) {
            const QImage expected = QImage::fromData(bytes, "bmp").convertToFormat(QImage::Format_RGB32);
            for (const bool topDown : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1x%2 %3%4")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(note, topDown ? " top-down" : "")
                                 .toStdString());
                const auto read = pictures::ReadPictureFromBytes(topDown ? TopDown(bytes) : bytes);
                ASSERT_TRUE(read.has_value()) << read.error().message.toStdString();
                EXPECT_TRUE(*read == expected);
            }
        }
    }
}

// A JPEG file of `picture` written with libjpeg itself, so that every sampling, both scan orders,
// restart markers and each resolution unit can be had.
struct JpegCase {
    const char* note;
    int horizontalSampling; // of the luma component, with chroma at 1 x 1
    int verticalSampling;
    bool progressive;
    bool grey;
    int densityUnit; // 0 none, 1 per inch, 2 per centimetre
    unsigned restartRows;
    bool exifOrientation; // an Exif orientation of 6 (turned a quarter), which readers leave alone by default
};

QByteArray WriteJpeg(const QImage& picture, const JpegCase& jpegCase)
{
    const QImage rows = picture.convertToFormat(jpegCase.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &bytes, &size);
    encoder.image_width = static_cast<JDIMENSION>(rows.width());
    encoder.image_height = static_cast<JDIMENSION>(rows.height());
    encoder.input_components = jpegCase.grey ? 1 : 3;
    encoder.in_color_space = jpegCase.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 88, TRUE);
    if (!jpegCase.grey) {
        encoder.comp_info[0].h_samp_factor = jpegCase.horizontalSampling;
        encoder.comp_info[0].v_samp_factor = jpegCase.verticalSampling;
    }
    if (jpegCase.progressive)
        jpeg_simple_progression(&encoder);
    encoder.restart_in_rows = static_cast<int>(jpegCase.restartRows);
    encoder.density_unit = static_cast<UINT8>(jpegCase.densityUnit);
    encoder.X_density = 300;
    encoder.Y_density = 72;
    jpeg_start_compress(&encoder, TRUE);
    if (jpegCase.exifOrientation) {
        // "Exif", a little-endian TIFF header, one directory entry: orientation (0x0112), a short, 6.
        static constexpr unsigned char exif[] = {'E',  'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                                 0x12, 1,   3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&encoder, JPEG_APP0 + 1, exif, sizeof(exif));
    }
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = const_cast<uchar*>(rows.constScanLine(static_cast<int>(encoder.next_scanline)));
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    QByteArray file(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    std::free(bytes);
    return file;
}

// The reader's own JPEG decoder against Qt's reader: the same cells and resolution for every
// sampling, baseline and progressive, grey, restart markers, and widths and heights that leave
// partial blocks; and no answer for what it leaves to Qt (comments, files cut short or damaged).
TEST(JpegDecoder, ReadsWhatQtReadsPixelForPixel)
{
    const JpegCase cases[] = {
        {"4:2:0", 2, 2, false, false, 0, 0, false},
        {"4:2:0 progressive", 2, 2, true, false, 1, 0, false},
        {"4:2:2", 2, 1, false, false, 2, 0, false},
        {"4:2:2 progressive", 2, 1, true, false, 0, 0, false},
        {"4:4:0", 1, 2, false, false, 0, 0, false},
        {"4:4:4", 1, 1, false, false, 1, 0, false},
        {"4:4:4 progressive", 1, 1, true, false, 2, 0, false},
        {"grey", 1, 1, false, true, 1, 0, false},
        {"grey progressive", 1, 1, true, true, 0, 0, false},
        {"4:2:0 with restarts", 2, 2, false, false, 0, 1, false},
        {"4:2:0 turned by Exif", 2, 2, false, false, 0, 0, true},
    };
    const QSize sizes[] = {{1, 1}, {2, 3}, {17, 9}, {33, 31}, {517, 7}, {300, 301}};
    for (const JpegCase& jpegCase : cases) {
        for (const QSize size : sizes) {
            SCOPED_TRACE(
                QStringLiteral("%1 %2x%3").arg(jpegCase.note).arg(size.width()).arg(size.height()).toStdString());
            const QByteArray file = WriteJpeg(MakePicture(size, false), jpegCase);
            const std::optional<QImage> ours = pictures::DecodeCommonJpeg(
                {reinterpret_cast<const uchar*>(file.constData()), static_cast<std::size_t>(file.size())});
            ASSERT_TRUE(ours.has_value());
            const QImage qt = QImage::fromData(file, "jpeg");
            ASSERT_FALSE(qt.isNull());
            EXPECT_TRUE(*ours == qt.convertToFormat(QImage::Format_RGB32));
            EXPECT_EQ(ours->dotsPerMeterX(), qt.dotsPerMeterX());
            EXPECT_EQ(ours->dotsPerMeterY(), qt.dotsPerMeterY());
        }
    }

    const QImage picture = MakePicture(QSize(64, 48), false);
    QImage commented = picture;
    commented.setText(QStringLiteral("Description"), QStringLiteral("a comment Qt keeps as text"));
    QByteArray withComment;
    QBuffer buffer(&withComment);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(commented.save(&buffer, "jpeg"));
    const QByteArray whole = WriteJpeg(picture, cases[0]);
    QByteArray damaged = whole;
    damaged[damaged.size() / 2] = '\xff';
    damaged[damaged.size() / 2 + 1] = '\xd0';
    const std::pair<const char*, QByteArray> handedOver[] = {
        {"with a comment", withComment}, {"cut short", whole.left(whole.size() * 2 / 3)}, {"damaged", damaged}};
    for (const auto& [note, bytes] : handedOver) {
        SCOPED_TRACE(note);
        EXPECT_FALSE(pictures::DecodeCommonJpeg(
            {reinterpret_cast<const uchar*>(bytes.constData()), static_cast<std::size_t>(bytes.size())}));
    }
}

using PictureReaderTest = testsupport::TemporaryFolderTest;

TEST_F(PictureReaderTest, FailuresCarryTheirKind)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(MakePicture(QSize(20, 10), false).save(&buffer, "png"));
    QByteArray ico;
    QBuffer icoBuffer(&ico);
    icoBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(MakePicture(QSize(16, 16), false).save(&icoBuffer, "ico"));
    WriteFile("picture.png", png);
    WriteFile("cut.png", png.left(png.size() / 2));
    WriteFile("empty.png", {});
    WriteFile("text.png", "no picture here\n");
    WriteFile("icon.ico", ico);
    ASSERT_TRUE(QDir(Path({})).mkdir("folder"));

    struct KindCase {
        const char* note;
        QString source;
        std::int64_t maxPixels;
        FailureKind kind;
    };
    const KindCase cases[] = {
        {"missing file", Path("absent.png"), pictures::DefaultMaxPixels, FailureKind::Missing},
        {"empty path", QString(), pictures::DefaultMaxPixels, FailureKind::Missing},
        {"folder", Path("folder"), pictures::DefaultMaxPixels, FailureKind::NotRegularFile},
        {"empty file", Path("empty.png"), pictures::DefaultMaxPixels, FailureKind::Empty},
        {"text", Path("text.png"), pictures::DefaultMaxPixels, FailureKind::NotAPicture},
        {"cut-short PNG", Path("cut.png"), pictures::DefaultMaxPixels, FailureKind::CutShort},
        {"ICO, which cannot be checked for cuts", Path("icon.ico"), pictures::DefaultMaxPixels,
         FailureKind::UnsupportedFormat},
        {"one pixel over the limit", Path("picture.png"), 199, FailureKind::TooLarge},
    };
    for (const KindCase& kindCase : cases) {
        SCOPED_TRACE(kindCase.note);
        const auto read = pictures::ReadPicture(kindCase.source, pictures::ReadLimits{kindCase.maxPixels});
        const pictures::Failure* error = read ? nullptr : &read.error();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind, kindCase.kind) << error->message.toStdString();
        EXPECT_FALSE(error->message.isEmpty());
        EXPECT_FALSE(error->message.contains(u'\n'));
    }
    const auto atTheLimit = pictures::ReadPicture(Path("picture.png"), pictures::ReadLimits{200});
    EXPECT_TRUE(atTheLimit.has_value());
}

// Colours under alpha come back as they were written, however faint the pixel: a TIFF with
// unassociated alpha (which Qt writes for ARGB32) and the formats the tool writes with alpha.
TEST(PictureReader, ColoursUnderAlphaComeBackAsWritten)
{
    const QImage picture = MakePicture(QSize(33, 7), true);
    for (const char* format : {"tiff", "png"}) {
        SCOPED_TRACE(format);
        const auto encoded = pictures::EncodePicture(picture, {.format = format});
        ASSERT_TRUE(encoded.has_value()) << encoded.error().message.toStdString();
        const auto read = pictures::ReadPictureFromBytes(*encoded);
        ASSERT_TRUE(read.has_value()) << read.error().message.toStdString();
        EXPECT_EQ(read->format(), QImage::Format_ARGB32);
        EXPECT_TRUE(*read == picture);
    }
}

// A file changed by another program after its header was read: cut short, rewritten in place
// with other bytes of the same length, grown. Decoding refuses it in one line instead of
// decoding a mix of old and new bytes (or, from a mapping, ending the program with SIGBUS).
TEST_F(PictureReaderTest, InputThatChangesAfterItsHeaderWasReadIsRefused)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(MakePicture(QSize(300, 200), true).save(&buffer, "png"));
    struct ChangeCase {
        const char* note;
        QByteArray bytes;
    };
    QByteArray rewritten = png;
    rewritten[rewritten.size() / 2] = static_cast<char>(rewritten[rewritten.size() / 2] ^ 0x55);
    const ChangeCase changes[] = {
        {"cut short", png.left(png.size() / 2)},
        {"rewritten in place", rewritten},
        {"grown", png + png},
    };
    for (const ChangeCase& change : changes) {
        SCOPED_TRACE(change.note);
        WriteFile("changing.png", png);
        auto input = pictures::PictureInput::Open(Path("changing.png"));
        ASSERT_TRUE(input.has_value());
        QFile file(Path("changing.png"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(0));
        ASSERT_EQ(file.write(change.bytes), change.bytes.size());
        ASSERT_TRUE(file.flush());
        // Time stamps of some file systems are coarser than the test is quick.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        const auto decoded = input->Decode();
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind, FailureKind::Unreadable);
        EXPECT_EQ(decoded.error().message, QStringLiteral("it changed while it was read"));
    }
}

// ---- Rows written a band at a time -----------------------------------------------------

// What a reader tells the row writers of `picture`, whose cells are Format_RGB32 or ARGB32.
pictures::RowsHeader HeaderOf(const QImage& picture)
{
    pictures::RowsHeader header;
    header.width = picture.width();
    header.height = picture.height();
    header.alpha = picture.hasAlphaChannel();
    header.dotsPerMeterX = picture.dotsPerMeterX();
    header.dotsPerMeterY = picture.dotsPerMeterY();
    if (picture.colorSpace().isValid())
        header.iccProfile = picture.colorSpace().iccProfile();
    return header;
}

std::span<const pixels::PixelQuad> RowsOf(const QImage& picture, int first, int count)
{
    const auto width = static_cast<std::size_t>(picture.width());
    return {reinterpret_cast<const pixels::PixelQuad*>(picture.constScanLine(first)),
            width * static_cast<std::size_t>(count)};
}

// Writes `picture` to `path` by rows, `bandRows` a Write (the last band shorter).
pictures::Expected<> WriteByRows(const QImage& picture, const QString& path, const pictures::WriteOptions& options,
                                 int bandRows)
{
    const std::unique_ptr<pictures::RowWriter> writer = TRY(pictures::CreateRows(path, HeaderOf(picture), options));
    for (int y = 0; y < picture.height(); y += bandRows)
        TRY(writer->Write(RowsOf(picture, y, std::min(bandRows, picture.height() - y))));
    return writer->Finish();
}

// ---- The writer's steps, each failing in turn ---------------------------------------------

// The writer's system calls as the program has them, put back after each test; with
// `named`, the file system is one that cannot make unnamed files (as FUSE and network file
// systems often cannot), so the temporary file has a name from the start.
class PictureWriterTest : public testsupport::TemporaryFolderTest {
protected:
    void TearDown() override { pictures::WriteSystemCalls() = m_real; }

    static void UseNamedTemporaries()
    {
        pictures::WriteSystemCalls().open = [](const char* path, int flags, mode_t mode) {
            if ((flags & O_TMPFILE) == O_TMPFILE) {
                errno = EOPNOTSUPP;
                return -1;
            }
            return ::open(path, flags, mode);
        };
    }

    const QByteArray m_kept = "bytes an earlier run wrote";

    const pictures::WriteCalls& Real() const { return m_real; }

private:
    const pictures::WriteCalls m_real = pictures::WriteSystemCalls();
};

enum class Temporary { Unnamed, Named };

TEST_F(PictureWriterTest, EachFailingStepLeavesOutAsItWasAndNothingBehind)
{
    struct StepCase {
        const char* step;
        void (*failIt)(pictures::WriteCalls&);
        const char* reason;
        bool unnamedOnly = false;      // a step only an unnamed temporary file takes
        const char* onlyFor = nullptr; // the one writer that takes the step
    };
    const StepCase steps[] = {
        {"write",
         [](pictures::WriteCalls& calls) {
             calls.write = [](int, const void*, size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             };
         },
         "No space left on device"},
        {"fdatasync",
         [](pictures::WriteCalls& calls) {
             calls.fdatasync = [](int) {
                 errno = EIO;
                 return -1;
             };
         },
         "Input/output error"},
        // As NFS reports a quota met by data the client held back: the descriptor is gone all the same.
        {"close",
         [](pictures::WriteCalls& calls) {
             calls.close = [](int descriptor) {
                 ::close(descriptor);
                 errno = EDQUOT;
                 return -1;
             };
         },
         "Disk quota exceeded"},
        {"linkat",
         [](pictures::WriteCalls& calls) {
             calls.linkat = [](int, const char*, int, const char*, int) {
                 errno = ENOSPC;
                 return -1;
             };
         },
         "No space left on device", true},
        {"pwrite",
         [](pictures::WriteCalls& calls) {
             calls.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
                 errno = EFBIG;
                 return -1;
             };
         },
         "File too large", false, "bmp rows"},
        {"rename",
         [](pictures::WriteCalls& calls) {
             calls.rename = [](const char*, const char*) {
                 errno = EIO;
                 return -1;
             };
         },
         "Input/output error"},
    };
    // The whole picture at once, and by rows: PNG in order, BMP at the rows' places (pwrite).
    struct WriterCase {
        const char* name;
        const char* format;
        int bandRows; // 0: WritePicture of the whole picture
    };
    const WriterCase writers[] = {{"whole", "png", 0}, {"png rows", "png", 3}, {"bmp rows", "bmp", 3}};
    const pictures::WriteCalls real = pictures::WriteSystemCalls();
    for (const WriterCase& writer : writers) {
        for (const Temporary temporary : {Temporary::Unnamed, Temporary::Named}) {
            for (const StepCase& step : steps) {
                if ((step.unnamedOnly && temporary == Temporary::Named) ||
                    (step.onlyFor != nullptr && std::string_view(step.onlyFor) != writer.name))
                    continue;
                SCOPED_TRACE(std::string(writer.name) + ", " + step.step +
                             (temporary == Temporary::Named ? ", named" : ", unnamed"));
                pictures::WriteSystemCalls() = real;
                if (temporary == Temporary::Named)
                    UseNamedTemporaries();
                WriteFile("kept.png", m_kept);
                const QStringList listing = testsupport::FolderListing(Folder());
                step.failIt(pictures::WriteSystemCalls());
                pictures::WriteOptions options;
                options.format = writer.format;
                const QImage picture = MakePicture(QSize(9, 4), true);
                const auto written = writer.bandRows == 0
                                         ? pictures::WritePicture(picture, Path("kept.png"), options)
                                         : WriteByRows(picture, Path("kept.png"), options, writer.bandRows);
                ASSERT_FALSE(written.has_value());
                EXPECT_EQ(written.error().kind, FailureKind::WriteFailed);
                EXPECT_EQ(written.error().message, QString::fromLatin1(step.reason));
                EXPECT_EQ(testsupport::FileBytes(Path("kept.png")), m_kept);
                EXPECT_EQ(testsupport::FolderListing(Folder()), listing);
            }
        }
    }
}

// A signal that ends the program while the temporary file has a name (at its close, the last
// step before the rename) removes it and still ends the program; SIGKILL, which nothing can
// catch, leaves one whose name shows whose it is, and the next write of that OUT removes it.
TEST_F(PictureWriterTest, SignalsRemoveTheTemporaryFileAndTheNextWriteRemovesWhatSigkillLeft)
{
    // The write runs in a child process, which the signal ends.
    const auto writeEndedBy = [&](int signalNumber, Temporary temporary) {
        const pid_t child = ::fork();
        if (child == 0) {
            static int raised = 0;
            raised = signalNumber;
            if (temporary == Temporary::Named)
                UseNamedTemporaries();
            pictures::WriteSystemCalls().close = [](int descriptor) {
                ::raise(raised);
                return ::close(descriptor);
            };
            (void)pictures::WritePicture(MakePicture(QSize(9, 4), true), Path("kept.png"), {});
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    };
    WriteFile("kept.png", m_kept);
    const QStringList listing = testsupport::FolderListing(Folder());
    for (const Temporary temporary : {Temporary::Unnamed, Temporary::Named}) {
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(strsignal(signalNumber)) +
                         (temporary == Temporary::Named ? ", named" : ", unnamed"));
            EXPECT_EQ(writeEndedBy(signalNumber, temporary), signalNumber);
            EXPECT_EQ(testsupport::FileBytes(Path("kept.png")), m_kept);
            EXPECT_EQ(testsupport::FolderListing(Folder()), listing);
        }
    }

    WriteFile(".other.png.pixelblend-A1b2C3", "another file's");
    WriteFile(".kept.png.pixelblend-notours", "not of this form");
    ASSERT_EQ(writeEndedBy(SIGKILL, Temporary::Named), SIGKILL);
    EXPECT_EQ(testsupport::FileBytes(Path("kept.png")), m_kept);
    const QStringList left = testsupport::FolderListing(Folder()).filter(
        QRegularExpression(QStringLiteral("^\\.kept\\.png\\.pixelblend-[A-Za-z0-9]{6}$")));
    EXPECT_EQ(left.size(), 1) << testsupport::FolderListing(Folder()).join(u' ').toStdString();

    UseNamedTemporaries();
    ASSERT_TRUE(pictures::WritePicture(MakePicture(QSize(9, 4), true), Path("kept.png"), {}).has_value());
    EXPECT_EQ(testsupport::FolderListing(Folder()),
              QStringList({".kept.png.pixelblend-notours", ".other.png.pixelblend-A1b2C3", "kept.png"}));
    EXPECT_EQ(pictures::ReadPicture(Path("kept.png"))->size(), QSize(9, 4));
}

// Every band height (one row, heights that do not divide the picture, all at once), on one to three
// threads, gives the bytes WritePicture makes of the whole picture: widths 1 to 33, with and
// without alpha, a resolution and a colour profile; and PNGs of several pieces, flat and busy,
// which Qt, Pillow and pngcheck read back exactly.
TEST_F(PictureWriterTest, RowsInBandsGiveTheBytesOfTheWholePicture)
{
    struct FormatCase {
        const char* format;
        int compression;
        bool large; // also the pictures of several PNG pieces
    };
    const FormatCase formats[] = {{"png", 1, true}, {"png", 0, true},  {"png", 9, false},
                                  {"bmp", 1, true}, {"ppm", 1, false}, {"jpg", 1, true}};
    struct SizeCase {
        QSize size;
        bool alpha;
    };
    std::vector<SizeCase> sizes;
    for (int width = 1; width <= 33; ++width)
        sizes.push_back({QSize(width, width % 4 + 3), width % 2 == 0});
    for (const bool alpha : {false, true})
        sizes.push_back({QSize(2049, 400), alpha});
    engine::Executor executor;
    for (const FormatCase& format : formats) {
        for (const SizeCase& size : sizes) {
            if (!format.large && size.size.width() > 1000)
                continue;
            QImage picture = MakePicture(size.size, size.alpha);
            // The lower half flat, so that pieces of flat rows meet pieces of busy ones.
            for (int y = size.size.height() / 2; size.size.width() > 1000 && y < size.size.height(); ++y) {
                for (int x = 0; x < size.size.width(); ++x)
                    picture.setPixel(x, y, qRgba(40, x < size.size.width() / 3 ? 200 : 90, 10, 128));
            }
            picture.setDotsPerMeterX(2835 + size.size.width());
            picture.setDotsPerMeterY(3780);
            pictures::WriteOptions options;
            options.format = format.format;
            options.compression = format.compression;
            ASSERT_TRUE(pictures::WritePicture(picture, Path("whole"), options).has_value());
            const QByteArray whole = testsupport::FileBytes(Path("whole"));
            // A band of 350 rows of a picture of 400 holds whole pieces that wait, with three
            // threads, for a third to be deflated beside them.
            const int height = size.size.height();
            for (const int bandRows : {1, 7, height - height / 8, height}) {
                // Only PNG's pieces are shared among threads.
                for (const unsigned threads : {1u, 2u, 3u}) {
                    if (threads > 1 && std::string_view(format.format) != "png")
                        continue;
                    SCOPED_TRACE(QStringLiteral("%1 level %2, %3x%4%5, bands of %6 rows, %7 threads")
                                     .arg(QLatin1String(format.format))
                                     .arg(format.compression)
                                     .arg(size.size.width())
                                     .arg(size.size.height())
                                     .arg(size.alpha ? " with alpha" : "")
                                     .arg(bandRows)
                                     .arg(threads)
                                     .toStdString());
                    options.executor = &executor;
                    options.threads = threads;
                    const auto written = WriteByRows(picture, Path("rows"), options, bandRows);
                    ASSERT_TRUE(written.has_value()) << written.error().message.toStdString();
                    const QByteArray rows = testsupport::FileBytes(Path("rows"));
                    ASSERT_TRUE(rows == whole);
                }
            }
            if (std::string_view(format.format) != "png" || size.size.width() < 1000)
                continue;
            SCOPED_TRACE(QStringLiteral("level %1%2 read back")
                             .arg(format.compression)
                             .arg(size.alpha ? " with alpha" : "")
                             .toStdString());
            const QByteArray png = testsupport::FileBytes(Path("rows"));
            const QImage decoded = QImage::fromData(png, "png");
            EXPECT_TRUE(decoded.convertToFormat(picture.format()) == picture);
            const QImage expected =
                picture.convertToFormat(size.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
            QByteArray expectedBytes;
            for (int y = 0; y < expected.height(); ++y)
                expectedBytes.append(reinterpret_cast<const char*>(expected.constScanLine(y)),
                                     static_cast<qsizetype>(expected.width()) * (size.alpha ? 4 : 3));
            EXPECT_TRUE(PillowPixels(png) == expectedBytes);
            QString output;
            EXPECT_TRUE(PngcheckAccepts(png, output)) << output.toStdString();
        }
    }
    // Whether a colour profile is written depends on whether Qt's colour management reads it:
    // the rows leave a picture with one to the whole-picture writer.
    pictures::RowsHeader profiled;
    profiled.width = 4;
    profiled.height = 4;
    profiled.iccProfile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    const auto created = pictures::CreateRows(Path("profiled.png"), profiled, {});
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind, pictures::FailureKind::WholePicture);
}

// A row writer given up at any point (before its rows, halfway, after the last one, or with its
// file's flush left for later and never done) leaves OUT as it was, or no OUT, and nothing else.
TEST_F(PictureWriterTest, RowsGivenUpLeaveOutAsItWasAndNothingBehind)
{
    enum class Stage { NoRows, HalfTheRows, AllRows, FinishedLater };
    const Stage stages[] = {Stage::NoRows, Stage::HalfTheRows, Stage::AllRows, Stage::FinishedLater};
    const QImage picture = MakePicture(QSize(9, 6), false);
    for (const char* format : {"png", "bmp", "ppm"}) {
        for (const Temporary temporary : {Temporary::Unnamed, Temporary::Named}) {
            for (const bool outExists : {true, false}) {
                for (const Stage stage : stages) {
                    SCOPED_TRACE(QStringLiteral("%1%2%3, stage %4")
                                     .arg(QLatin1String(format))
                                     .arg(temporary == Temporary::Named ? ", named" : ", unnamed")
                                     .arg(outExists ? "" : ", no OUT yet")
                                     .arg(static_cast<int>(stage))
                                     .toStdString());
                    pictures::WriteSystemCalls() = Real();
                    if (temporary == Temporary::Named)
                        UseNamedTemporaries();
                    QFile::remove(Path("out"));
                    if (outExists)
                        WriteFile("out", m_kept);
                    const QStringList listing = testsupport::FolderListing(Folder());
                    pictures::WriteOptions options;
                    options.format = format;
                    {
                        auto writer = pictures::CreateRows(Path("out"), HeaderOf(picture), options);
                        ASSERT_TRUE(writer.has_value()) << writer.error().message.toStdString();
                        if (stage == Stage::HalfTheRows) {
                            ASSERT_TRUE((*writer)->Write(RowsOf(picture, 0, 3)).has_value());
                        }
                        if (stage == Stage::AllRows || stage == Stage::FinishedLater) {
                            ASSERT_TRUE((*writer)->Write(RowsOf(picture, 0, 6)).has_value());
                        }
                        if (stage == Stage::FinishedLater) {
                            ASSERT_TRUE((*writer)->FinishLater().has_value());
                        }
                    }
                    EXPECT_EQ(testsupport::FileBytes(Path("out")), outExists ? m_kept : QByteArray());
                    EXPECT_EQ(testsupport::FolderListing(Folder()), listing);
                }
            }
        }
    }
}

// Formats and outputs the rows cannot take are left to the whole-picture writer, before anything
// is written: the formats written through Qt, and BMP, written bottom-up, to a stream.
TEST_F(PictureWriterTest, RowsLeaveOtherFormatsAndBmpToAStreamToTheWholePicture)
{
    struct LeftCase {
        const char* format;
        const char* destination;
    };
    const LeftCase cases[] = {{"pgm", "out.pgm"}, {"gif", "out.gif"}, {"bmp", "-"}};
    const pictures::RowsHeader header = HeaderOf(MakePicture(QSize(5, 3), false));
    for (const LeftCase& left : cases) {
        SCOPED_TRACE(std::string(left.format) + " to " + left.destination);
        pictures::WriteOptions options;
        options.format = left.format;
        const QString destination =
            std::string_view(left.destination) == "-" ? QStringLiteral("-") : Path(left.destination);
        const auto writer = pictures::CreateRows(destination, header, options);
        ASSERT_FALSE(writer.has_value());
        EXPECT_EQ(writer.error().kind, FailureKind::WholePicture);
        EXPECT_TRUE(testsupport::FolderListing(Folder()).isEmpty());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's image plugins (JPEG, GIF, ICO, ...) are found through the application object.
    const QCoreApplication application(argc, argv);
    pictures::CapDecoderAllocation({});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
