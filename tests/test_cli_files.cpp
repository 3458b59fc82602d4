// The tool on hostile and unlucky files: PNG output at every compression checked against the
// scalar rules, a table of cut-short files and size bombs run under a memory bound, a full disk,
// and streams, FIFOs and odd values that must each give one line without hanging.
#include "PixelCells.h"
#include "TemporaryFolder.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTransform>
#include <QtEndian>

#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace {

using pixels::BlendRule;
using testsupport::FileBytes;
using testsupport::FolderListing;

void ExpectOneLine(const ToolRun& run, int status, const QByteArray& fragment)
{
    ASSERT_TRUE(run.finished) << "the tool did not finish";
    EXPECT_EQ(run.status, status) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.startsWith("pixelblend: ")) << run.errors.toStdString();
    EXPECT_EQ(run.errors.count('\n'), 1) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(fragment)) << run.errors.toStdString() << " lacks " << fragment.toStdString();
}

// Hashed colours and alpha, different for BASE (seed 1) and TOP (seed 2).
QImage MakePicture(QSize size, bool alpha, std::uint32_t seed)
{
    QImage picture(size, QImage::Format_ARGB32);
    const std::vector<pixels::PixelQuad> cells = testsupport::RandomCells(
        static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()), seed);
    std::memcpy(picture.bits(), cells.data(), cells.size() * sizeof(pixels::PixelQuad));
    return alpha ? picture : picture.convertToFormat(QImage::Format_RGB32);
}

QByteArray Encoded(const QImage& picture, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(picture)) << format;
    return bytes;
}

using FilesTest = testsupport::TemporaryFolderTest;

// ---- PNG output at every compression ------------------------------------------------------

TEST_F(FilesTest, PngOutputAtEveryCompressionHoldsExactlyTheBlend)
{
    struct RuleCase {
        BlendRule rule;
        QStringList arguments;
        std::int32_t strength;
    };
    const RuleCase rules[] = {
        {BlendRule::Weighted, {"weighted", "--strength", "300"}, 300},
        {BlendRule::Average, {"average"}, 0},
        {BlendRule::Brighten, {"brighten"}, 0},
        {BlendRule::Darken, {"darken"}, 0},
        {BlendRule::Additive, {"additive"}, 0},
    };
    const QSize sizes[] = {{1, 5}, {3, 2}, {4097, 3}};
    for (const QSize size : sizes) {
        for (const bool alpha : {false, true}) {
            const QImage base = MakePicture(size, alpha, 1);
            const QImage top = MakePicture(size, alpha, 2);
            WriteFile("base.png", Encoded(base, "png"));
            WriteFile("top.png", Encoded(top, "png"));
            for (const RuleCase& rule : rules) {
                for (const char* level : {"0", "1", "6", "9"}) {
                    SCOPED_TRACE(QStringLiteral("%1x%2%3 %4 --compression %5")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(alpha ? " with alpha" : "", rule.arguments.join(' '), level)
                                     .toStdString());
                    const ToolRun run =
                        RunTool(Folder(), rule.arguments + QStringList{"base.png", "top.png", "-o", "out.png",
                                                                       "--compression", level});
                    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
                    const QImage out(Path("out.png"));
                    ASSERT_EQ(out.size(), size);
                    ASSERT_EQ(out.hasAlphaChannel(), alpha);
                    const QImage cells = out.convertToFormat(base.format());
                    for (int y = 0; y < size.height(); ++y) {
                        const auto* b = reinterpret_cast<const pixels::PixelQuad*>(base.constScanLine(y));
                        const auto* t = reinterpret_cast<const pixels::PixelQuad*>(top.constScanLine(y));
                        const auto* o = reinterpret_cast<const pixels::PixelQuad*>(cells.constScanLine(y));
                        std::vector<pixels::PixelQuad> expected(b, b + size.width());
                        for (std::size_t x = 0; x < expected.size(); ++x) {
                            expected[x].Blue =
                                testsupport::ScalarChannel(rule.rule, b[x].Blue, t[x].Blue, rule.strength);
                            expected[x].Green =
                                testsupport::ScalarChannel(rule.rule, b[x].Green, t[x].Green, rule.strength);
                            expected[x].Red = testsupport::ScalarChannel(rule.rule, b[x].Red, t[x].Red, rule.strength);
                        }
                        testsupport::ExpectSameCells({o, expected.size()}, expected, {b, expected.size()},
                                                     {t, expected.size()});
                    }
                }
            }
        }
    }
}

// ---- Hand-made files ----------------------------------------------------------------------

quint32 Crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<uchar>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray BigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray PngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type) + data;
    return BigEndian32(static_cast<quint32>(data.size())) + typed + BigEndian32(Crc32(typed));
}

// A 1-bit grey PNG of the size given whose rows are all zero; without rows, its picture data
// is a token that only a decoder would find short.
QByteArray OneBitPng(quint32 width, quint32 height, bool withRows)
{
    QByteArray header = BigEndian32(width) + BigEndian32(height);
    header += QByteArray("\x01\x00\x00\x00\x00", 5); // 1 bit, grey, deflate, filters, no interlace
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header);
    const QByteArray rows(withRows ? static_cast<qsizetype>(height) * ((width + 7) / 8 + 1) : 1, '\0');
    png += PngChunk("IDAT", qCompress(rows).mid(4)); // qCompress puts the length before zlib's stream
    return png + PngChunk("IEND", {});
}

QByteArray LittleEndian(quint32 value, int bytes)
{
    QByteArray field(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        field[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    return field;
}

// A 4x2 bitmap with a two-colour palette in run-length codes: each row a run of four white
// pixels, then the end of the row, and the end of the bitmap.
QByteArray RunLengthBitmap(bool fourBits)
{
    const QByteArray codes = fourBits ? QByteArray("\x04\x11\x00\x00\x04\x11\x00\x01", 8)
                                      : QByteArray("\x04\x01\x00\x00\x04\x01\x00\x01", 8);
    const quint32 dataOffset = 14 + 40 + 8;
    QByteArray file = "BM" + LittleEndian(dataOffset + static_cast<quint32>(codes.size()), 4) + LittleEndian(0, 4) +
                      LittleEndian(dataOffset, 4);
    file += LittleEndian(40, 4) + LittleEndian(4, 4) + LittleEndian(2, 4) + LittleEndian(1, 2) +
            LittleEndian(fourBits ? 4 : 8, 2) + LittleEndian(fourBits ? 2 : 1, 4) +
            LittleEndian(static_cast<quint32>(codes.size()), 4) + LittleEndian(0, 4) + LittleEndian(0, 4) +
            LittleEndian(2, 4) + LittleEndian(0, 4);
    file += QByteArray("\x00\x00\x00\x00\xff\xff\xff\x00", 8);
    return file + codes;
}

// A 2x2 bitmap with the 12-byte core header of OS/2, 24 bits a pixel.
QByteArray CoreHeaderBitmap()
{
    const QByteArray rows(2 * 8, '\x7f');
    QByteArray file = "BM" + LittleEndian(26 + 16, 4) + LittleEndian(0, 4) + LittleEndian(26, 4);
    file += LittleEndian(12, 4) + LittleEndian(2, 2) + LittleEndian(2, 2) + LittleEndian(1, 2) + LittleEndian(24, 2);
    return file + rows;
}

// A white 1x1 GIF, and one with that picture as two frames.
const QByteArray GifHead("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00", 19);
const QByteArray GifFrame("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);

// The offset of the `nth` (from 0) marker `marker` in a JPEG file.
qsizetype JpegMarker(const QByteArray& jpeg, char marker, int nth)
{
    qsizetype at = -1;
    for (int found = 0; found <= nth; ++found)
        at = jpeg.indexOf(QByteArray("\xff", 1) + marker, at + 1);
    return at;
}

QByteArray WithBigEndian16(QByteArray bytes, qsizetype offset, quint16 value)
{
    qToBigEndian(value, bytes.data() + offset);
    return bytes;
}

QByteArray WithLittleEndian32(QByteArray bytes, qsizetype offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
    return bytes;
}

bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// ---- The table of bad files ---------------------------------------------------------------

struct BadFile {
    const char* note;
    QStringList arguments;         // the files named here are made by the test
    const char* fragment;          // expected in the one line on standard error; exit status 1
    bool needsMemoryBound = false; // shows a failure only when memory is bounded
};

const BadFile BadFiles[] = {
    {"PNG cut in half", {"average", "cut.png", "whole.png", "-o", "kept.png"}, "cut.png: the file is cut short"},
    {"PNG without its end chunk",
     {"average", "noend.png", "whole.png", "-o", "kept.png"},
     "noend.png: the file is cut short"},
    {"BMP cut in its rows", {"average", "whole.png", "cut.bmp", "-o", "kept.png"}, "cut.bmp: the file is cut short"},
    {"RLE8 BMP without its last row and end code",
     {"average", "rle8.bmp", "rle8.bmp", "-o", "kept.png"},
     "rle8.bmp: the file is cut short"},
    {"RLE4 BMP without its last row and end code",
     {"average", "rle4.bmp", "rle4.bmp", "-o", "kept.png"},
     "rle4.bmp: the file is cut short"},
    {"OS/2 BMP with no pixel data",
     {"average", "os2.bmp", "os2.bmp", "-o", "kept.png"},
     "os2.bmp: the file is cut short"},
    {"GIF cut inside its picture data",
     {"average", "still.gif", "still.gif", "-o", "kept.png"},
     "still.gif: the file is cut short"},
    {"animated GIF without its trailer",
     {"average", "animated.gif", "animated.gif", "-o", "kept.png"},
     "animated.gif: the file is cut short"},
    {"JPEG cut in its scan", {"average", "cut.jpg", "whole.png", "-o", "kept.png"}, "cut.jpg: the file is cut short"},
    {"JPEG cut right after its scan header",
     {"average", "header.jpg", "whole.png", "-o", "kept.png"},
     "header.jpg: the file is cut short"},
    {"progressive JPEG cut between scans",
     {"average", "progressive.jpg", "whole.png", "-o", "kept.png"},
     "progressive.jpg: the file is cut short"},
    {"XBM without its closing brace",
     {"average", "cut.xbm", "whole.png", "-o", "kept.png"},
     "cut.xbm: the file is cut short"},
    {"plain PPM cut inside its last value",
     {"average", "plain.ppm", "plain.ppm", "-o", "kept.png"},
     "plain.ppm: the file is cut short"},
    {"plain PGM without its last values",
     {"average", "plain.pgm", "plain.pgm", "-o", "kept.png"},
     "plain.pgm: the file is cut short"},
    {"binary PPM cut inside its samples",
     {"average", "cut.ppm", "whole.png", "-o", "kept.png"},
     "cut.ppm: the file is cut short"},
    {"binary PBM without its last row",
     {"average", "cut.pbm", "cut.pbm", "-o", "kept.png"},
     "cut.pbm: the file is cut short"},
    {"TIFF cut in half", {"average", "cut.tif", "whole.png", "-o", "kept.png"}, "cannot read cut.tif: "},
    {"WebP cut in half", {"average", "cut.webp", "whole.png", "-o", "kept.png"}, "cannot read cut.webp: "},
    {"ICO, which cannot be checked",
     {"average", "icon.ico", "icon.ico", "-o", "kept.png"},
     "icon.ico: ICO pictures are not read"},
    {"1-bit PNG declaring 32000x32000",
     {"average", "bomb.png", "bomb.png", "-o", "kept.png"},
     "bomb.png: it declares 32000x32000 pixels, more than the limit of 268435456 pixels (--max-pixels"},
    {"JPEG declaring 30000x30000",
     {"average", "bomb.jpg", "bomb.jpg", "-o", "kept.png"},
     "bomb.jpg: it declares 30000x30000 pixels"},
    // Qt reads no bitmap wider or higher than 16384, which keeps bitmaps within the default limit.
    {"RLE8 BMP declaring 16384x16384 under a lower limit",
     {"average", "bomb.bmp", "bomb.bmp", "-o", "kept.png", "--max-pixels", "100000000"},
     "bomb.bmp: it declares 16384x16384 pixels, more than the limit of 100000000 pixels"},
    {"a lower --max-pixels",
     {"average", "whole.png", "whole.png", "-o", "kept.png", "--max-pixels", "3071"},
     "whole.png: it declares 64x48 pixels, more than the limit of 3071 pixels"},
    {"mismatched pair whose BASE is a bomb within a raised limit",
     {"average", "bomb.png", "whole.png", "-o", "kept.png", "--max-pixels", "2000000000"},
     "bomb.png is 32000x32000 but whole.png is 64x48"},
    {"out of memory for the 32-bit cells",
     {"average", "large.png", "large.png", "-o", "kept.png"},
     "large.png: not enough memory for its 12000x12000 pixels",
     true},
};

TEST_F(FilesTest, BadFilesAreRefusedWithOneLineInBoundedMemory)
{
    const QImage larger = MakePicture(QSize(64, 48), false, 3);
    WriteFile("whole.png", Encoded(larger, "png"));
    const auto half = [](const QByteArray& bytes) { return bytes.left(bytes.size() / 2); };
    const QByteArray png = Encoded(larger, "png");
    WriteFile("cut.png", half(png));
    WriteFile("noend.png", png.left(png.size() - 12));
    WriteFile("cut.bmp", half(Encoded(larger, "bmp")));
    WriteFile("rle8.bmp", RunLengthBitmap(false).chopped(4));
    WriteFile("rle4.bmp", RunLengthBitmap(true).chopped(4));
    WriteFile("os2.bmp", CoreHeaderBitmap().left(28));
    WriteFile("still.gif", GifHead + GifFrame.left(13));
    WriteFile("animated.gif", GifHead + GifFrame + GifFrame);
    const QByteArray jpeg = Encoded(larger, "jpeg");
    WriteFile("cut.jpg", half(jpeg));
    const qsizetype scan = JpegMarker(jpeg, '\xda', 0);
    WriteFile("header.jpg", jpeg.left(scan + 2 + qFromBigEndian<quint16>(jpeg.constData() + scan + 2)));
    const QByteArray progressive = Encoded(larger, "jpeg", true);
    WriteFile("progressive.jpg", progressive.left(JpegMarker(progressive, '\xda', 2)));
    WriteFile("cut.xbm", half(Encoded(larger, "xbm")));
    WriteFile("plain.ppm", "P3\n2 1\n255\n255 0 0 0 0 25");
    WriteFile("plain.pgm", "P2\n3 2\n255\n1 2 3\n4 ");
    WriteFile("cut.ppm", half(Encoded(larger, "ppm")));
    WriteFile("cut.pbm", "P4\n# two rows of 9 pixels\n9 2\n\xff\x80\xff");
    WriteFile("cut.tif", half(Encoded(larger, "tiff")));
    WriteFile("cut.webp", half(Encoded(larger, "webp")));
    WriteFile("icon.ico", Encoded(MakePicture(QSize(16, 16), false, 1), "ico"));
    WriteFile("bomb.png", OneBitPng(32000, 32000, false));
    const qsizetype frame = JpegMarker(jpeg, '\xc0', 0);
    WriteFile("bomb.jpg", WithBigEndian16(WithBigEndian16(jpeg, frame + 5, 30000), frame + 7, 30000));
    WriteFile("bomb.bmp", WithLittleEndian32(WithLittleEndian32(RunLengthBitmap(false), 18, 16384), 22, 16384));
    WriteFile("large.png", OneBitPng(12000, 12000, true));
    const QByteArray keptBytes("bytes an earlier run wrote");
    WriteFile("kept.png", keptBytes);
    const QStringList listing = FolderListing(Folder());

    // Room for the tool itself and small pictures, but for no bomb, and not for two pictures of
    // 12000x12000 32-bit cells; AddressSanitizer reserves far more address space than that.
    const bool bounded = !UnderAddressSanitizer();
    const ChildSetup setup{.shellLimits = bounded ? QStringLiteral("ulimit -v 524288") : QString()};
    for (const BadFile& badFile : BadFiles) {
        SCOPED_TRACE(badFile.note);
        if (badFile.needsMemoryBound && !bounded)
            continue;
        const ToolRun run = RunTool(Folder(), badFile.arguments, setup);
        ExpectOneLine(run, 1, badFile.fragment);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_EQ(FileBytes(Path("kept.png")), keptBytes);
        EXPECT_EQ(FolderListing(Folder()), listing);
    }
}

// ---- Out of memory at every moment --------------------------------------------------------

// Under address-space limits from too little to start a decode to enough to finish it, in steps
// that stop the tool at every stage in turn (loading a format's reader, reading the header,
// holding the file, decoding, converting, encoding), a run either succeeds or says that memory
// ran out, naming the file: never "damaged", "not a picture" or a crash.
TEST_F(FilesTest, OutOfMemoryIsReportedAsSuchUnderEveryLimit)
{
    if (UnderAddressSanitizer())
        GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
    const QImage picture = MakePicture(QSize(1200, 1000), true, 1);
    WriteFile("base.tif", Encoded(picture, "tiff"));
    WriteFile("base.png", Encoded(picture, "png"));
    WriteFile("base.jpg", Encoded(picture, "jpeg"));
    constexpr int stepKiB = 3 * 1024;
    for (const char* name : {"base.tif", "base.png", "base.jpg"}) {
        bool succeeded = false;
        for (int limitKiB = 64 * 1024; limitKiB <= 256 * 1024 && !succeeded; limitKiB += stepKiB) {
            SCOPED_TRACE(std::string(name) + " under ulimit -v " + std::to_string(limitKiB));
            const ChildSetup limited{.shellLimits = QStringLiteral("ulimit -v %1").arg(limitKiB)};
            // One thread, so that each limit stops the run at one stage and the sweep meets each
            // stage in turn; two decodes racing for the last memory is not what this looks at.
            const ToolRun run = RunTool(Folder(), {"darken", name, name, "-o", "out.png", "--threads", "1"}, limited);
            ASSERT_TRUE(run.finished);
            // Below some limit the program cannot even start: its libraries fail to load.
            if (run.status != 0 && !run.errors.startsWith("pixelblend: ") &&
                RunTool(Folder(), {"--version"}, limited).status != 0)
                continue;
            succeeded = run.status == 0;
            if (!succeeded)
                ExpectOneLine(run, 1, "not enough memory");
            EXPECT_TRUE(run.errors.isEmpty() || run.errors.contains(name) ||
                        run.errors.contains("cannot write out.png"))
                << run.errors.toStdString();
        }
        EXPECT_TRUE(succeeded) << name << " was never blended, even with 256 MiB";
    }
}

// ---- A full disk --------------------------------------------------------------------------

TEST_F(FilesTest, FullDiskReportsTheSystemsReasonAndKeepsTheOldOutput)
{
    WriteFile("base.bmp", Encoded(MakePicture(QSize(64, 64), false, 1), "bmp"));
    WriteFile("top.bmp", Encoded(MakePicture(QSize(64, 64), false, 2), "bmp"));
    const QByteArray keptBytes("bytes an earlier run wrote");
    WriteFile("kept.png", keptBytes);
    const QStringList listing = FolderListing(Folder());
    // Files may grow to 4 blocks of 512 bytes; the signal that would end the tool is ignored, by
    // the shell or else by the tool itself, so the write fails with EFBIG as on a full disk.
    for (const char* limits : {"ulimit -f 4; trap '' XFSZ", "ulimit -f 4"}) {
        const ChildSetup setup{.shellLimits = QString::fromLatin1(limits)};
        for (const char* format : {"png", "bmp"}) {
            SCOPED_TRACE(std::string(limits) + ", " + format);
            const ToolRun run =
                RunTool(Folder(), {"average", "base.bmp", "top.bmp", "-o", "kept.png", "--format", format}, setup);
            ExpectOneLine(run, 1, "cannot write kept.png: File too large");
            EXPECT_EQ(FileBytes(Path("kept.png")), keptBytes);
            EXPECT_EQ(FolderListing(Folder()), listing);
        }
    }
    const ToolRun full = RunTool(Folder(), {"average", "base.bmp", "top.bmp", "-o", "-"},
                                 ChildSetup{.output = QStringLiteral("/dev/full")});
    ExpectOneLine(full, 1, "cannot write standard output: No space left on device");
    // The picture is written, but the report line that says so cannot be.
    const ToolRun unreported = RunTool(Folder(), {"average", "base.bmp", "top.bmp", "-o", "written.png"},
                                       ChildSetup{.output = QStringLiteral("/dev/full")});
    ExpectOneLine(unreported, 1, "cannot write the report to standard output: No space left on device");
}

// ---- Streams, FIFOs and odd values --------------------------------------------------------

TEST_F(FilesTest, StreamsFifosAndOddValuesGetOneLineWithoutHanging)
{
    WriteFile("base.png", Encoded(MakePicture(QSize(7, 5), false, 1), "png"));
    WriteFile("top.png", Encoded(MakePicture(QSize(7, 5), false, 2), "png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.png")).constData(), 0600), 0);

    struct StreamCase {
        const char* note;
        QStringList arguments;
        QString input;
        int status;
        const char* fragment; // in the one line on standard error, or empty for a success
    };
    const StreamCase cases[] = {
        {"BASE from standard input", {"average", "-", "top.png", "-o", "out.png"}, Path("base.png"), 0, ""},
        {"BASE from /dev/stdin", {"average", "/dev/stdin", "top.png", "-o", "out.png"}, Path("base.png"), 0, ""},
        {"standard input twice", {"average", "-", "-", "-o", "out.png"}, Path("base.png"), 2, "can be only one"},
        {"a FIFO no one writes to",
         {"average", "fifo.png", "top.png", "-o", "out.png"},
         {},
         1,
         "cannot read fifo.png: nothing was written to the FIFO within 5 seconds"},
        {"a /proc file",
         {"average", "/proc/self/status", "top.png", "-o", "out.png"},
         {},
         1,
         "cannot read /proc/self/status: not a picture"},
        {"an endless device",
         {"average", "/dev/zero", "top.png", "-o", "out.png", "--max-pixels", "100"},
         {},
         1,
         "cannot read /dev/zero: the stream holds more than"},
        {"an empty path", {"average", "", "top.png", "-o", "out.png"}, {}, 1, "cannot read : the path is empty"},
        {"a strength holding a line break",
         {"weighted", "base.png", "top.png", "-o", "out.png", "--strength", "1\n2"},
         {},
         2,
         "--strength \"1\\n2\""},
        {"an output name holding a line break",
         {"average", "base.png", "top.png", "-o", "a\nb"},
         {},
         1,
         "cannot write a\\nb"},
    };
    // A writer that comes after the tool has opened the FIFO.
    {
        QProcess tool;
        tool.setWorkingDirectory(Folder());
        tool.start(QStringLiteral(PIXELBLEND_EXECUTABLE), {"average", "fifo.png", "top.png", "-o", "out.png"});
        QFile fifo(Path("fifo.png"));
        ASSERT_TRUE(fifo.open(QIODevice::WriteOnly)); // waits for the tool to open its end
        fifo.write(FileBytes(Path("base.png")));
        fifo.close();
        ASSERT_TRUE(tool.waitForFinished(120'000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    for (const StreamCase& streamCase : cases) {
        SCOPED_TRACE(streamCase.note);
        const ToolRun run = RunTool(Folder(), streamCase.arguments, ChildSetup{.input = streamCase.input});
        if (streamCase.status == 0) {
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.status, 0) << run.errors.toStdString();
            EXPECT_TRUE(QImage(Path("out.png")).size() == QSize(7, 5));
        } else {
            ExpectOneLine(run, streamCase.status, streamCase.fragment);
        }
    }
}

// ---- Colour profiles and orientation ------------------------------------------------------

// The pixels alone, whatever colour profile the picture carries.
QByteArray PixelBytes(const QImage& picture)
{
    const QImage cells = picture.convertToFormat(QImage::Format_RGB32);
    return {reinterpret_cast<const char*>(cells.constBits()), static_cast<qsizetype>(cells.sizeInBytes())};
}

TEST_F(FilesTest, BaseColourProfileIsKeptUnlessStrippedAndColoursAreNotConverted)
{
    QImage base = MakePicture(QSize(9, 6), false, 1);
    WriteFile("plain.png", Encoded(base, "png"));
    base.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    WriteFile("base.png", Encoded(base, "png"));
    WriteFile("base.jpg", Encoded(base, "jpg"));
    WriteFile("top.png", Encoded(MakePicture(QSize(9, 6), false, 2), "png"));
    ASSERT_EQ(RunTool(Folder(), {"average", "plain.png", "top.png", "-o", "plain-out.png"}).status, 0);

    struct ProfileCase {
        const char* base;
        const char* out;
    };
    const ProfileCase cases[] = {
        {"base.png", "out.png"}, {"base.png", "out.jpg"}, {"base.jpg", "out.png"}, {"base.jpg", "out.jpg"}};
    for (const ProfileCase& profileCase : cases) {
        for (const bool strip : {false, true}) {
            SCOPED_TRACE(std::string(profileCase.base) + " to " + profileCase.out + (strip ? " --strip" : ""));
            QStringList arguments{"average", profileCase.base, "top.png", "-o", profileCase.out};
            if (strip)
                arguments << "--strip";
            const ToolRun run = RunTool(Folder(), arguments);
            ASSERT_EQ(run.status, 0) << run.errors.toStdString();
            const QImage out(Path(profileCase.out));
            if (strip)
                EXPECT_FALSE(out.colorSpace().isValid());
            else
                EXPECT_EQ(out.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
            // The same pixels as from a BASE without a profile: nothing was converted.
            if (QLatin1String(profileCase.base).endsWith(QLatin1String("png")) &&
                QLatin1String(profileCase.out).endsWith(QLatin1String("png"))) {
                EXPECT_TRUE(PixelBytes(out) == PixelBytes(QImage(Path("plain-out.png"))));
            }
        }
    }
}

// `jpeg` with an EXIF segment that records `orientation`, right after the start of the image: a
// little-endian TIFF header and one directory of one entry, tag 0x0112, one 16-bit value.
QByteArray WithOrientation(const QByteArray& jpeg, quint16 orientation)
{
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif += char(orientation & 0xFF);
    exif += QByteArray("\0\0\0\0\0\0", 6);
    QByteArray segment("\xff\xe1\0\0", 4);
    qToBigEndian(static_cast<quint16>(exif.size() + 2), segment.data() + 2);
    return jpeg.left(2) + segment + exif + jpeg.mid(2);
}

TEST_F(FilesTest, AutoOrientTurnsInputsUprightBeforeSizesAreCompared)
{
    struct OrientationCase {
        quint16 orientation;
        QTransform upright; // what turns the stored picture upright
    };
    const OrientationCase cases[] = {{3, QTransform().rotate(180)}, {6, QTransform().rotate(90)}};
    for (const OrientationCase& orientationCase : cases) {
        SCOPED_TRACE(orientationCase.orientation);
        WriteFile("turned.jpg",
                  WithOrientation(Encoded(MakePicture(QSize(7, 4), false, 3), "jpg"), orientationCase.orientation));
        QImageReader stored(Path("turned.jpg"));
        stored.setAutoTransform(false);
        const QImage expected = stored.read().transformed(orientationCase.upright);
        ASSERT_EQ(expected.isNull(), false);
        QImage black(expected.size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        Save(black, "black.png");

        const ToolRun run =
            RunTool(Folder(), {"brighten", "turned.jpg", "black.png", "-o", "upright.png", "--auto-orient"});
        ASSERT_EQ(run.status, 0) << run.errors.toStdString();
        EXPECT_TRUE(PixelBytes(QImage(Path("upright.png"))) == PixelBytes(expected));
        // Without the option the stored picture is used as it lies.
        if (expected.size() != QSize(7, 4)) {
            ExpectOneLine(RunTool(Folder(), {"brighten", "turned.jpg", "black.png", "-o", "upright.png"}), 1,
                          "turned.jpg is 7x4 but black.png is 4x7");
        }
    }
}

} // namespace
