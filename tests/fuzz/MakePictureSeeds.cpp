// Writes the picture fuzz target's seeds into the folder given on the command line: small
// pictures of our own in every format the tool reads (and two it refuses), each as a pair with
// itself and cut short, pairs of two formats and of two sizes, and headers that declare
// 32000 x 32000 pixels in a few bytes. Qt writes what it can; the containers Qt does not write
// (run-length and core-header bitmaps, GIF, plain-text PNM) are laid out here byte by byte.
// The pictures are computed, so every run makes the same files.
#include "tests/fuzz/BlendInput.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <vector>

namespace {

using fuzzinput::BlendInput;
using pixels::BlendRule;

constexpr int Width = 7;
constexpr int Height = 5;
constexpr int Bomb = 32000;

void AppendLe16(QByteArray& bytes, int value)
{
    bytes.append(static_cast<char>(value & 0xFF)).append(static_cast<char>((value >> 8) & 0xFF));
}

void AppendLe32(QByteArray& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
}

void AppendBe32(QByteArray& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values)
        bytes.append(static_cast<char>(value));
    return bytes;
}

// Ramps in every channel, and in alpha when the format has it, so that each rule changes something.
QImage Ramps(QImage::Format format)
{
    QImage picture(Width, Height, QImage::Format_ARGB32);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x)
            picture.setPixel(x, y, qRgba(x * 40, y * 60, 255 - (x + y) * 20, 255 - x * 30));
    }
    return picture.convertToFormat(format);
}

QByteArray Written(const QImage& picture, const char* format, const std::function<void(QImageWriter&)>& setUp = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (setUp)
        setUp(writer);
    if (!writer.write(picture))
        std::fprintf(stderr, "no %s picture: %s\n", format, qPrintable(writer.errorString()));
    return bytes;
}

// A bitmap's file header, and an info header of `headerBytes` (40, or 12 for the older core
// header), for `pixelBytes` of pixel data after a colour table of `tableBytes`.
QByteArray BitmapHeaders(int width, int height, int bitsPerPixel, std::uint32_t compression, int headerBytes,
                         int tableBytes, int pixelBytes)
{
    const int dataOffset = 14 + headerBytes + tableBytes;
    QByteArray bytes("BM");
    AppendLe32(bytes, static_cast<std::uint32_t>(dataOffset + pixelBytes));
    AppendLe32(bytes, 0);
    AppendLe32(bytes, static_cast<std::uint32_t>(dataOffset));
    AppendLe32(bytes, static_cast<std::uint32_t>(headerBytes));
    if (headerBytes == 12) {
        AppendLe16(bytes, width);
        AppendLe16(bytes, height);
        AppendLe16(bytes, 1);
        AppendLe16(bytes, bitsPerPixel);
        return bytes;
    }
    AppendLe32(bytes, static_cast<std::uint32_t>(width));
    AppendLe32(bytes, static_cast<std::uint32_t>(height));
    AppendLe16(bytes, 1);
    AppendLe16(bytes, bitsPerPixel);
    AppendLe32(bytes, compression);
    AppendLe32(bytes, static_cast<std::uint32_t>(pixelBytes));
    AppendLe32(bytes, 2835);
    AppendLe32(bytes, 2835);
    AppendLe32(bytes, static_cast<std::uint32_t>(tableBytes / 4));
    AppendLe32(bytes, 0);
    return bytes;
}

QByteArray FourColourTable()
{
    return Bytes({0, 0, 0, 0, 255, 128, 0, 0, 0, 200, 255, 0, 64, 255, 64, 0});
}

// 4 x 2 run-length bitmaps: two rows of runs, each row ended, then the end-of-bitmap marker.
QByteArray RunLengthBitmap(int bitsPerPixel)
{
    const std::uint32_t compression = bitsPerPixel == 8 ? 1 : 2;
    const QByteArray runs =
        bitsPerPixel == 8 ? Bytes({4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 1}) : Bytes({4, 0x12, 0, 0, 4, 0x30, 0, 0, 0, 1});
    return BitmapHeaders(4, 2, bitsPerPixel, compression, 40, 16, static_cast<int>(runs.size())) + FourColourTable() +
           runs;
}

// 4 x 2 at 24 bits behind the 12-byte core header; rows of 12 bytes need no padding.
QByteArray CoreHeaderBitmap()
{
    QByteArray pixels;
    for (int cell = 0; cell < 8; ++cell)
        pixels += Bytes({cell * 30, 255 - cell * 30, 128});
    return BitmapHeaders(4, 2, 24, 0, 12, 0, static_cast<int>(pixels.size())) + pixels;
}

// 4 x 2 at 32 bits with the channel masks after the info header.
QByteArray BitFieldsBitmap()
{
    QByteArray masks;
    AppendLe32(masks, 0x00FF0000);
    AppendLe32(masks, 0x0000FF00);
    AppendLe32(masks, 0x000000FF);
    QByteArray pixels;
    for (int cell = 0; cell < 8; ++cell)
        pixels += Bytes({cell * 30, 90, 255 - cell * 30, 0});
    return BitmapHeaders(4, 2, 32, 3, 40, 12, static_cast<int>(pixels.size())) + masks + pixels;
}

// LZW data in the simplest form every decoder takes: a clear code before each index keeps the
// codes 3 bits wide (clear is 4, end of information 5, for a minimum code size of 2).
QByteArray GifImageData(const std::vector<int>& indices)
{
    std::vector<int> codes;
    for (const int index : indices) {
        codes.push_back(4);
        codes.push_back(index);
    }
    codes.push_back(5);
    QByteArray packed;
    std::uint32_t pending = 0;
    int pendingBits = 0;
    for (const int code : codes) {
        pending |= static_cast<std::uint32_t>(code) << pendingBits;
        pendingBits += 3;
        while (pendingBits >= 8) {
            packed.append(static_cast<char>(pending & 0xFF));
            pending >>= 8;
            pendingBits -= 8;
        }
    }
    if (pendingBits > 0)
        packed.append(static_cast<char>(pending & 0xFF));
    QByteArray block = Bytes({2, static_cast<int>(packed.size())});
    return block + packed + Bytes({0});
}

QByteArray GifScreen(int width, int height)
{
    QByteArray bytes("GIF89a");
    AppendLe16(bytes, width);
    AppendLe16(bytes, height);
    // A global table of four colours.
    return bytes + Bytes({0x91, 0, 0}) + Bytes({0, 0, 0, 255, 128, 0, 0, 200, 255, 64, 255, 64});
}

QByteArray GifFrame(int width, int height, const std::vector<int>& indices)
{
    QByteArray bytes = Bytes({0x21, 0xF9, 4, 0, 10, 0, 0, 0}) + Bytes({0x2C, 0, 0, 0, 0});
    AppendLe16(bytes, width);
    AppendLe16(bytes, height);
    return bytes + Bytes({0}) + GifImageData(indices);
}

// 4 x 2, one frame or two; the trailer ends the file.
QByteArray Gif(bool animated)
{
    QByteArray bytes = GifScreen(4, 2);
    if (animated)
        bytes += Bytes({0x21, 0xFF, 11}) + QByteArray("NETSCAPE2.0") + Bytes({3, 1, 0, 0, 0});
    bytes += GifFrame(4, 2, {0, 1, 2, 3, 3, 2, 1, 0});
    if (animated)
        bytes += GifFrame(4, 2, {1, 1, 1, 1, 2, 2, 2, 2});
    return bytes + Bytes({0x3B});
}

std::uint32_t Crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray bytes;
    AppendBe32(bytes, static_cast<std::uint32_t>(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    bytes += typed;
    AppendBe32(bytes, Crc32(typed));
    return bytes;
}

// A 1-bit grey PNG that declares 32000 x 32000 and holds its first rows of zeros.
QByteArray PngBomb()
{
    QByteArray header;
    AppendBe32(header, Bomb);
    AppendBe32(header, Bomb);
    header += Bytes({1, 0, 0, 0, 0});
    const int rowBytes = 1 + Bomb / 8;
    // qCompress puts the length in front of the zlib stream.
    const QByteArray rows = qCompress(QByteArray(rowBytes * 16, '\0')).mid(4);
    return Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}) + PngChunk("IHDR", header) + PngChunk("IDAT", rows) +
           PngChunk("IEND", {});
}

QByteArray BitmapBomb()
{
    // No pixel data at all: the size field may be 0 for uncompressed pixels.
    return BitmapHeaders(Bomb, Bomb, 24, 0, 40, 0, 0);
}

// The JPEG picture with its frame header (baseline or progressive) declaring 32000 x 32000.
QByteArray JpegBomb(QByteArray jpeg)
{
    for (qsizetype at = 0; at + 9 < jpeg.size(); ++at) {
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        if (static_cast<std::uint8_t>(jpeg[at]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[at + 5] = static_cast<char>(Bomb >> 8);
            jpeg[at + 6] = static_cast<char>(Bomb & 0xFF);
            jpeg[at + 7] = static_cast<char>(Bomb >> 8);
            jpeg[at + 8] = static_cast<char>(Bomb & 0xFF);
            break;
        }
    }
    return jpeg;
}

QByteArray GifBomb()
{
    return GifScreen(Bomb, Bomb) + GifFrame(Bomb, Bomb, {0, 1, 2, 3}) + Bytes({0x3B});
}

struct Picture {
    QByteArray name;
    QByteArray bytes;
};

// Each whole picture the seeds start from; all but the hand-laid 4 x 2 ones are 7 x 5.
std::vector<Picture> WholePictures()
{
    const auto progressive = [](QImageWriter& writer) { writer.setProgressiveScanWrite(true); };
    return {
        {"png-rgb", Written(Ramps(QImage::Format_RGB32), "png")},
        {"png-alpha", Written(Ramps(QImage::Format_ARGB32), "png")},
        {"png-palette", Written(Ramps(QImage::Format_Indexed8), "png")},
        {"png-grey", Written(Ramps(QImage::Format_Grayscale8), "png")},
        {"png-1bit", Written(Ramps(QImage::Format_Mono), "png")},
        {"png-16bit", Written(Ramps(QImage::Format_RGBA64), "png")},
        {"bmp-24bit", Written(Ramps(QImage::Format_RGB32), "bmp")},
        {"bmp-8bit", Written(Ramps(QImage::Format_Indexed8), "bmp")},
        {"bmp-1bit", Written(Ramps(QImage::Format_Mono), "bmp")},
        {"bmp-rle8", RunLengthBitmap(8)},
        {"bmp-rle4", RunLengthBitmap(4)},
        {"bmp-core-header", CoreHeaderBitmap()},
        {"bmp-bitfields", BitFieldsBitmap()},
        {"jpeg-baseline", Written(Ramps(QImage::Format_RGB32), "jpeg")},
        {"jpeg-progressive", Written(Ramps(QImage::Format_RGB32), "jpeg", progressive)},
        {"jpeg-grey", Written(Ramps(QImage::Format_Grayscale8), "jpeg")},
        {"gif", Gif(false)},
        {"gif-animated", Gif(true)},
        {"pbm", Written(Ramps(QImage::Format_Mono), "pbm")},
        {"pgm", Written(Ramps(QImage::Format_Grayscale8), "pgm")},
        {"ppm", Written(Ramps(QImage::Format_RGB32), "ppm")},
        {"pbm-text", QByteArray("P1\n4 2\n0 1 0 1\n1 0 1 0\n")},
        {"pgm-text", QByteArray("P2\n4 2\n255\n0 60 120 180\n255 200 100 0\n")},
        {"ppm-text", QByteArray("P3\n4 2\n255\n255 0 0 0 255 0 0 0 255 9 9 9\n1 2 3 4 5 6 7 8 9 250 250 250\n")},
        {"xbm", Written(Ramps(QImage::Format_Mono), "xbm")},
        {"tiff", Written(Ramps(QImage::Format_ARGB32), "tiff")},
        {"webp", Written(Ramps(QImage::Format_RGB32), "webp", [](QImageWriter& writer) { writer.setQuality(100); })},
        // Formats the tool refuses as input, so that the refusal stays covered.
        {"xpm", Written(Ramps(QImage::Format_RGB32), "xpm")},
        {"ico", Written(Ramps(QImage::Format_ARGB32), "ico")},
    };
}

class SeedFolder {
public:
    explicit SeedFolder(QString folder) : m_folder(std::move(folder)) { }

    // Rules, strengths (the usual, both ends and past them), output formats and compressions take turns.
    void Add(const QByteArray& name, const QByteArray& base, const QByteArray& top)
    {
        static constexpr std::int32_t strengths[] = {127, 0, 255, 300, -1};
        BlendInput input;
        input.rule = static_cast<BlendRule>(m_count % fuzzinput::RuleCount);
        input.strength = strengths[m_count % std::size(strengths)];
        input.outputFormat = m_count % fuzzinput::OutputFormats.size();
        input.compression = static_cast<int>(m_count % fuzzinput::CompressionCount);
        input.base = base;
        input.top = top;
        ++m_count;
        QFile file(m_folder + u'/' + QString::fromLatin1(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(fuzzinput::SerializeBlendInput(input)) < 0) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
            m_failed = true;
        }
    }

    bool Failed() const { return m_failed; }

private:
    QString m_folder;
    std::size_t m_count = 0;
    bool m_failed = false;
};

} // namespace

int main(int argc, char** argv)
{
    // The application object lets Qt find its image format plugins.
    const QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-picture-seeds FOLDER\n");
        return 2;
    }
    SeedFolder seeds(QString::fromLocal8Bit(argv[1]));
    const std::vector<Picture> pictures = WholePictures();
    for (const Picture& picture : pictures) {
        seeds.Add(picture.name + "-whole", picture.bytes, picture.bytes);
        // Cut inside the picture data, and by one byte only (a trailer or end marker lost).
        const QByteArray cutInside = picture.bytes.left(picture.bytes.size() * 2 / 3);
        const QByteArray cutByOne = picture.bytes.chopped(1);
        seeds.Add(picture.name + "-cut-inside", cutInside, picture.bytes);
        seeds.Add(picture.name + "-cut-by-one", picture.bytes, cutByOne);
    }

    const QByteArray pngRgb = pictures[0].bytes;
    const QByteArray jpeg = Written(Ramps(QImage::Format_RGB32), "jpeg");
    const QByteArray tall = Written(Ramps(QImage::Format_RGB32).transformed(QTransform().rotate(90)), "png");
    seeds.Add("pair-png-jpeg", pngRgb, jpeg);
    seeds.Add("pair-bmp-rle8-gif", RunLengthBitmap(8), Gif(false));
    seeds.Add("pair-two-sizes", pngRgb, tall);

    const QByteArray progressiveJpeg = Written(Ramps(QImage::Format_RGB32), "jpeg",
                                               [](QImageWriter& writer) { writer.setProgressiveScanWrite(true); });
    const Picture bombs[] = {{"png", PngBomb()},       {"bmp", BitmapBomb()},
                             {"jpeg", JpegBomb(jpeg)}, {"jpeg-progressive", JpegBomb(progressiveJpeg)},
                             {"gif", GifBomb()},       {"pbm", QByteArray("P4\n32000 32000\n") + QByteArray(64, '\0')}};
    for (const Picture& bomb : bombs) {
        seeds.Add("bomb-" + bomb.name + "-as-base", bomb.bytes, pngRgb);
        seeds.Add("bomb-" + bomb.name + "-both", bomb.bytes, bomb.bytes);
    }
    return seeds.Failed() ? 1 : 0;
}
