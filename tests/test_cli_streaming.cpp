// The band-by-band path against the whole-picture path: for every input format the row readers
// take, every output format, the modes that stream, one and two threads and bands that cut the
// rows oddly, the two give the same bytes and pixels; where either side is not streamable, the
// band-by-band path writes nothing and the whole path's bytes come out; and a frame damaged in its
// data fails with the whole path's words.
#include "cli/Pipeline.h"
#include "cli/Streaming.h"
#include "cli/WholePictures.h"

#include "PixelCells.h"
#include "TemporaryFolder.h"
#include "TestExecutor.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using pixels::BlendRule;
using testsupport::FileBytes;
using testsupport::TestExecutor;

enum class Kind { PngRgb, PngRgba, PngProfile, Jpeg, Bmp, Ppm, Pgm };

struct InputKind {
    Kind kind;
    const char* name;
    const char* extension;
    bool streamed; // read by the row readers, not left to the whole path
};

// A PNG with a colour profile is read whole, where Qt's reader gives the profile.
constexpr std::array<InputKind, 7> Inputs{{
    {Kind::PngRgb, "PNG RGB", "png", true},
    {Kind::PngRgba, "PNG RGBA", "png", true},
    {Kind::PngProfile, "PNG with a colour profile", "png", false},
    {Kind::Jpeg, "baseline JPEG", "jpg", true},
    {Kind::Bmp, "24-bit BMP", "bmp", true},
    {Kind::Ppm, "PPM", "ppm", true},
    {Kind::Pgm, "PGM", "pgm", true},
}};

// A frame of hashed colours (and alpha for PNG RGBA), different for each seed, as Qt's writers
// store it: BMP bottom-up with 24 bits, PPM and PGM raw.
QImage MakeFrame(Kind kind, QSize size, std::uint32_t seed)
{
    QImage picture(size, QImage::Format_ARGB32);
    const std::vector<pixels::PixelQuad> cells = testsupport::RandomCells(
        static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()), seed);
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(picture.scanLine(y),
                    cells.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width()),
                    static_cast<std::size_t>(size.width()) * sizeof(pixels::PixelQuad));
    switch (kind) {
    case Kind::PngRgba:
        return picture;
    case Kind::Pgm:
        return picture.convertToFormat(QImage::Format_Grayscale8);
    case Kind::PngProfile:
        picture = picture.convertToFormat(QImage::Format_RGB32);
        picture.setColorSpace(QColorSpace::SRgb);
        return picture;
    default:
        return picture.convertToFormat(QImage::Format_RGB32);
    }
}

struct Mode {
    const char* name;
    cli::Stack stack;
    BlendRule rule;
    std::int32_t strength;
    int frames;
    bool strip;
};

constexpr std::array<Mode, 7> Modes{{
    {"average", cli::Stack::Fold, BlendRule::Average, cli::DefaultStrength, 2, false},
    {"weighted 300", cli::Stack::Fold, BlendRule::Weighted, 300, 2, false},
    {"brighten", cli::Stack::Fold, BlendRule::Brighten, cli::DefaultStrength, 2, false},
    {"soft-light", cli::Stack::Fold, BlendRule::SoftLight, cli::DefaultStrength, 2, false},
    {"subtract", cli::Stack::Fold, BlendRule::Subtract, cli::DefaultStrength, 2, false},
    {"mean of three", cli::Stack::Mean, BlendRule::Average, cli::DefaultStrength, 3, false},
    {"difference of three, stripped", cli::Stack::Fold, BlendRule::Difference, cli::DefaultStrength, 3, true},
}};

struct Output {
    const char* extension;
    bool streamed; // written by the row writers, not left to the whole path
};

constexpr std::array<Output, 5> Outputs{{{"png", true}, {"bmp", true}, {"ppm", true}, {"jpg", true}, {"tif", false}}};

// A picture case: the input kind and its size, and the one mode it runs on two threads, or every
// mode on one and two threads.
struct PictureCase {
    Kind kind;
    QSize size;
    std::optional<std::size_t> onlyMode;
};

std::vector<PictureCase> PictureCases()
{
    std::vector<PictureCase> cases;
    // Widths 1 to 33 with odd heights up to 15: rows of every length modulo the filters' and
    // the BMP rows' padding, heights that a band of 7 rows does not divide.
    for (int width = 1; width <= 33; ++width)
        cases.push_back({Inputs[static_cast<std::size_t>(width) % Inputs.size()].kind,
                         QSize(width, 1 + 2 * (width % 8)), std::nullopt});
    // Wide enough for the default band to hold a few hundred rows, high enough for three bands:
    // a mean and a bottom-up BMP's pair.
    cases.push_back({Kind::PngRgb, QSize(2999, 701), 5});
    cases.push_back({Kind::Bmp, QSize(2999, 701), 0});
    return cases;
}

const InputKind& InputOf(Kind kind)
{
    for (const InputKind& input : Inputs)
        if (input.kind == kind)
            return input;
    return Inputs.front();
}

QImage Decoded(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Where two files' bytes first differ, rather than both dumped.
testing::AssertionResult SameBytes(const QByteArray& actual, const QByteArray& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    const auto end = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                       << ", first different at " << (end.first - actual.begin());
}

// Where two decoded pictures first differ.
testing::AssertionResult SamePixels(const QImage& actual, const QImage& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                   << QString::number(actual.pixel(x, y), 16).toStdString() << ", not "
                                                   << QString::number(expected.pixel(x, y), 16).toStdString();
    return testing::AssertionFailure() << "formats differ";
}

using StreamingTest = testsupport::TemporaryFolderTest;

TEST_F(StreamingTest, BandsGiveTheWholePicturePathsBytesAndPixels)
{
    engine::Executor& executor = TestExecutor();
    for (const PictureCase& picture : PictureCases()) {
        const InputKind& input = InputOf(picture.kind);
        const auto width = static_cast<std::size_t>(picture.size.width());
        SCOPED_TRACE(testing::Message() << input.name << " " << width << "x" << picture.size.height());
        QStringList frames;
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const QString name = QStringLiteral("frame%1.%2").arg(seed).arg(QLatin1String(input.extension));
            Save(MakeFrame(picture.kind, picture.size, seed), name);
            frames << Path(name);
        }
        const std::array<std::size_t, 3> bandBytes{4 * width, 7 * 4 * width, cli::DefaultBandBytes};
        for (std::size_t modeIndex = 0; modeIndex < Modes.size(); ++modeIndex) {
            const Mode& mode = Modes[modeIndex];
            if (picture.onlyMode && *picture.onlyMode != modeIndex)
                continue;
            for (const unsigned threads : {1U, 2U}) {
                if (picture.onlyMode && threads == 1)
                    continue;
                for (const Output& output : Outputs) {
                    SCOPED_TRACE(testing::Message()
                                 << mode.name << ", " << threads << " thread(s), to " << output.extension);
                    cli::BlendRequest request;
                    request.rule = mode.rule;
                    request.stack = mode.stack;
                    request.strength = mode.strength;
                    request.strip = mode.strip;
                    request.threads = threads;
                    request.framePaths = frames.first(mode.frames);
                    const QString ext = QLatin1String(output.extension);
                    request.outPath = Path(QStringLiteral("whole.") + ext);
                    const auto options = cli::OutputOptions(request);
                    ASSERT_TRUE(options) << options.error().message.toStdString();
                    QStringList warnings;
                    const auto whole = cli::WholeFiles(request, *options, executor, warnings, nullptr, nullptr);
                    ASSERT_TRUE(whole) << whole.error().message.toStdString();
                    const QByteArray wholeBytes = FileBytes(request.outPath);
                    const QImage wholePixels = Decoded(request.outPath);
                    ASSERT_FALSE(wholeBytes.isEmpty());
                    ASSERT_FALSE(wholePixels.isNull());

                    request.outPath = Path(QStringLiteral("streamed.") + ext);
                    for (const std::size_t bytes : bandBytes) {
                        SCOPED_TRACE(testing::Message() << "bands of " << bytes << " bytes");
                        const auto streamed = cli::StreamFiles(request, *options, executor, nullptr, nullptr, bytes);
                        if (input.streamed && output.streamed) {
                            // Asserted, so that the test is never the whole path against itself.
                            ASSERT_TRUE(streamed) << streamed.error().message.toStdString();
                            EXPECT_EQ(streamed->size, picture.size);
                            EXPECT_TRUE(SameBytes(FileBytes(request.outPath), wholeBytes));
                            EXPECT_TRUE(SamePixels(Decoded(request.outPath), wholePixels));
                        } else {
                            ASSERT_FALSE(streamed);
                            EXPECT_EQ(streamed.error().kind, pictures::FailureKind::WholePicture);
                            EXPECT_FALSE(QFile::exists(request.outPath));
                        }
                        QFile::remove(request.outPath);
                    }
                    // The tool's own way in gives the same output whichever path it takes.
                    const auto blended = cli::BlendFiles(request, executor, warnings);
                    ASSERT_TRUE(blended) << blended.error().message.toStdString();
                    EXPECT_TRUE(SameBytes(FileBytes(request.outPath), wholeBytes));
                    EXPECT_TRUE(SamePixels(Decoded(request.outPath), wholePixels));
                    QFile::remove(request.outPath);
                    if (HasFailure())
                        return; // the first combination that differs says enough
                }
            }
        }
    }
}

std::uint32_t Crc32(const char* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t index = 0; index < size; ++index) {
        crc ^= static_cast<std::uint8_t>(data[index]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0U - (crc & 1U)));
    }
    return ~crc;
}

// `png` with the last byte of its zlib stream's Adler-32 changed and the chunk's CRC made right
// again: the rows all inflate, and only the check at the end of the data finds the damage.
QByteArray WithBadAdler(QByteArray png)
{
    qsizetype lastIdat = -1;
    for (qsizetype offset = 8; offset + 12 <= png.size();) {
        const auto length = static_cast<qsizetype>(qFromBigEndian<quint32>(png.constData() + offset));
        if (png.mid(offset + 4, 4) == "IDAT")
            lastIdat = offset;
        offset += 12 + length;
    }
    EXPECT_GE(lastIdat, 0);
    const auto length = static_cast<qsizetype>(qFromBigEndian<quint32>(png.constData() + lastIdat));
    const qsizetype dataEnd = lastIdat + 8 + length;
    png[dataEnd - 1] = static_cast<char>(png[dataEnd - 1] ^ 0x5A);
    qToBigEndian(Crc32(png.constData() + lastIdat + 4, static_cast<std::size_t>(length) + 4), png.data() + dataEnd);
    return png;
}

TEST_F(StreamingTest, DamagedFrameFailsInTheWholePathsWordsAndLeavesNoOutput)
{
    const QSize size(2999, 701); // more than one default band, so that bands are written first
    Save(MakeFrame(Kind::PngRgb, size, 1), "base.png");
    Save(MakeFrame(Kind::Jpeg, size, 1), "base.jpg");
    const QByteArray png = FileBytes(Path("base.png"));
    const QByteArray jpeg = FileBytes(Path("base.jpg"));

    struct Damage {
        const char* name;
        const char* base;
        QByteArray bytes;
    };
    const std::array<Damage, 2> damages{{
        {"PNG with a wrong Adler-32, its CRC right", "base.png", WithBadAdler(png)},
        {"JPEG cut short", "base.jpg", jpeg.first(jpeg.size() * 3 / 5)},
    }};
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        WriteFile("damaged", damage.bytes);
        for (const char* extension : {"png", "bmp"}) {
            SCOPED_TRACE(extension);
            cli::BlendRequest request;
            request.framePaths = {Path(damage.base), Path("damaged")};
            request.outPath = Path(QStringLiteral("out.") + QLatin1String(extension));
            request.threads = 2;
            const auto options = cli::OutputOptions(request);
            ASSERT_TRUE(options);
            QStringList warnings;
            const auto whole = cli::WholeFiles(request, *options, TestExecutor(), warnings, nullptr, nullptr);
            ASSERT_FALSE(whole) << "the whole path takes the damaged frame";
            EXPECT_FALSE(QFile::exists(request.outPath));
            const auto blended = cli::BlendFiles(request, TestExecutor(), warnings);
            ASSERT_FALSE(blended);
            EXPECT_EQ(blended.error().kind, whole.error().kind);
            EXPECT_EQ(blended.error().message, whole.error().message);
            EXPECT_EQ(testsupport::FolderListing(Folder()), QStringList({"base.jpg", "base.png", "damaged"}));
        }
    }
}

} // namespace
