// The tool at work on many pictures: frame stacks against a fold of two-picture runs, and
// batches of pairs against single runs, with their reports, skips and failures.
#include "TemporaryFolder.h"
#include "ToolProcess.h"

#include "cli/Batch.h"
#include "engine/Executor.h"
#include "pictures/AtomicFile.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::FileBytes;
using testsupport::FolderListing;

// Channels spread over the whole range, extremes included, the same for the same seed.
QImage NoisePicture(QSize size, std::uint32_t seed, bool alpha)
{
    QImage picture(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The seed is scattered before the first step, so neighbouring seeds such as 1 and 2 start far
    // apart; the same seed always gives the same picture.
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The top eight bits of the state, so a value from 0 to 255.
        const int value = static_cast<int>(state >> 24);
        // Values below 16 become 0 and values above 240 become 255, so both extremes turn up often
        // (about one draw in sixteen each). For example, 10 gives 0, 250 gives 255 and 100 stays
        // 100.
        return value < 16 ? 0 : value > 240 ? 255 : value;
    };
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The draws are taken in a fixed order: red, green, blue, then alpha. Reordering them
            // changes every picture made from a seed.
            const int red = next();
            const int green = next();
            const int blue = next();
            // The fourth draw is taken only for alpha pictures. An alpha picture and an opaque
            // picture from the same seed therefore differ in colour too, not just in alpha.
            picture.setPixel(x, y, qRgba(red, green, blue, alpha ? next() : 255));
        }
    }
    return picture;
}

// A report line without its timings, which differ from run to run.
QByteArray WithoutTimings(const QByteArray& jsonLine)
{
    // Input that is not JSON gives an empty object here, so two such lines compare equal as "{}".
    QJsonObject report = QJsonDocument::fromJson(jsonLine).object();
    // Every other key is kept. QJsonObject keeps its keys sorted, so the key order in the tool's
    // output has no effect on the comparison.
    for (const char* key : {"ms", "decode_ms", "blend_ms", "encode_ms"})
        report.remove(QLatin1String(key));
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

// Splits output into lines and drops the one empty piece left by a final newline. For example,
// "a\nb\n" gives ["a", "b"] and an empty output gives no lines. Blank lines in the middle are
// kept.
QList<QByteArray> ReportLines(const QByteArray& out)
{
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

using ManyPicturesTest = testsupport::TemporaryFolderTest;

// 11 x 7 is 77 pixels. Every report pattern and size message in these tests spells this size as
// "11x7".
constexpr QSize FrameSize(11, 7);
constexpr int FrameCount = 17;

class FramesTest : public ManyPicturesTest {
protected:
    void SetUp() override
    {
        // The base SetUp must run first so that the folder exists before the frames are saved into
        // it.
        ManyPicturesTest::SetUp();
        // The first frame has alpha, so a stack shows whether it keeps the first frame's.
        for (int frame = 1; frame <= FrameCount; ++frame)
            Save(NoisePicture(FrameSize, static_cast<std::uint32_t>(frame), frame == 1), Frame(frame));
    }

    // The names are relative, because the tool runs inside Folder() and resolves them there.
    static QString Frame(int number) { return QStringLiteral("f%1.png").arg(number); }

    // Gives the first `count` frame names in order. The order matters because f1 is the frame
    // whose alpha a stack keeps.
    static QStringList Frames(int count)
    {
        QStringList frames;
        for (int frame = 1; frame <= count; ++frame)
            frames << Frame(frame);
        return frames;
    }
};

TEST_F(FramesTest, StackEqualsFoldOfTwoPictureRuns)
{
    // For these three modes, a stack of N frames must be byte for byte the same as blending two
    // pictures at a time from left to right.
    for (const char* mode : {"brighten", "darken", "additive"}) {
        for (const int count : {2, 3, FrameCount}) {
            SCOPED_TRACE(QStringLiteral("%1 of %2 frames").arg(mode).arg(count).toStdString());
            const ToolRun stack = RunTool(Folder(), QStringList{mode} + Frames(count) + QStringList{"-o", "stack.png"});
            ASSERT_EQ(stack.status, 0) << stack.errors.toStdString();
            // Only runs of more than two frames are held to the "N frames" report. A two-frame run
            // is an ordinary pair, and its report may leave that part out.
            if (count > 2) {
                const QRegularExpression report(QStringLiteral("^%1 11x7 %2 frames [0-9.]+ ms").arg(mode).arg(count));
                EXPECT_TRUE(report.match(QString::fromUtf8(stack.out)).hasMatch()) << stack.out.toStdString();
            }

            // Each later step reads fold.png and writes fold.png, so the tool has to allow OUT to
            // be one of its own inputs. The loop stops at the first failure, and the assertion
            // below then shows that run's errors.
            ToolRun fold = RunTool(Folder(), {mode, Frame(1), Frame(2), "-o", "fold.png"});
            for (int frame = 3; frame <= count && fold.status == 0; ++frame)
                fold = RunTool(Folder(), {mode, "fold.png", Frame(frame), "-o", "fold.png"});
            ASSERT_EQ(fold.status, 0) << fold.errors.toStdString();
            // This compares file bytes, not decoded pixels, so the encoding must match as well as
            // the pixels.
            EXPECT_TRUE(FileBytes(Path("stack.png")) == FileBytes(Path("fold.png")));
        }
    }
}

// The mean or the median of each colour channel over `frames`, rounded down, with the first
// frame's alpha: the plain arithmetic the tool's stacks must give.
QImage StackReference(const QList<QImage>& frames, bool median)
{
    // A copy of the first frame in ARGB32. Its colours are overwritten below, but its alpha stays,
    // which is how the first frame's alpha carries through.
    QImage result = frames.first().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        for (int x = 0; x < result.width(); ++x) {
            std::array<std::vector<int>, 3> channels;
            for (const QImage& frame : frames) {
                const QRgb pixel = frame.pixel(x, y);
                channels[0].push_back(qRed(pixel));
                channels[1].push_back(qGreen(pixel));
                channels[2].push_back(qBlue(pixel));
            }
            std::array<int, 3> value{};
            for (std::size_t channel = 0; channel < 3; ++channel) {
                std::vector<int>& values = channels[channel];
                // Sorting is needed for the median. The mean is unaffected by it.
                std::ranges::sort(values);
                const std::size_t count = values.size();
                // Integer division of non-negative sums rounds down: red values 10, 20 and 31 give
                // 61 / 3 = 20. An odd count takes the middle value. An even count halves the two
                // middle ones, rounding down: 0, 10, 11, 255 gives (10 + 11) / 2 = 10. With two
                // frames the median equals the mean.
                value[channel] = !median ? std::accumulate(values.begin(), values.end(), 0) / static_cast<int>(count)
                                 : count % 2 ? values[count / 2]
                                             : (values[count / 2 - 1] + values[count / 2]) / 2;
            }
            // The alpha is read back from the result, which still holds the first frame's alpha at
            // this pixel.
            result.setPixel(x, y, qRgba(value[0], value[1], value[2], qAlpha(result.pixel(x, y))));
        }
    }
    return result;
}

TEST_F(FramesTest, MeanAndMedianMatchAPlainReference)
{
    struct StackCase {
        const char* mode;
        int count;
    };
    // The median cases 2 and 4 exercise the even-count path, and 3 and 17 the odd one.
    const StackCase cases[] = {{"average", 2}, {"average", 3}, {"average", FrameCount}, {"median", 2},
                               {"median", 3},  {"median", 4},  {"median", FrameCount}};
    for (const StackCase& stackCase : cases) {
        SCOPED_TRACE(QStringLiteral("%1 of %2 frames").arg(stackCase.mode).arg(stackCase.count).toStdString());
        const ToolRun run =
            RunTool(Folder(), QStringList{stackCase.mode} + Frames(stackCase.count) + QStringList{"-o", "stack.png"});
        ASSERT_EQ(run.status, 0) << run.errors.toStdString();
        // The whole output must be one line ending in a newline. The "N frames " part is optional
        // because two-frame runs may omit it.
        const QRegularExpression report(
            QStringLiteral("^%1 11x7 (%2 frames )?[0-9.]+ ms\n$").arg(stackCase.mode).arg(stackCase.count));
        EXPECT_TRUE(report.match(QString::fromUtf8(run.out)).hasMatch()) << run.out.toStdString();
        QList<QImage> frames;
        for (const QString& frame : Frames(stackCase.count))
            frames << QImage(Path(frame));
        const QImage expected = StackReference(frames, QLatin1String(stackCase.mode) == QLatin1String("median"));
        // The saved result is converted to ARGB32 first, because it may be stored in another
        // format than the reference.
        EXPECT_EQ(QImage(Path("stack.png")).convertToFormat(QImage::Format_ARGB32), expected);
    }
}

TEST_F(FramesTest, MedianAboveMaxMemoryIsRefusedBeforeAnythingIsDecoded)
{
    // The first frame's header is whole but its pixels are cut off: a refusal that names the
    // memory comes from the header alone. Three frames of 11x7 take 77 x (3 x 3 + 12) bytes.
    const QByteArray whole = FileBytes(Path(Frame(1)));
    // Keeps everything before the first "IDAT", those four bytes and four more. The header chunks
    // are therefore whole, and the pixel data is cut off.
    WriteFile("cut.png", whole.left(whole.indexOf("IDAT") + 8));
    struct MemoryCase {
        const char* limit;
        const char* fragment;
    };
    // 1617 = 77 x 21. "1K" is read as 1024. A limit of 1616, one byte short, is still refused,
    // while 1617 passes the memory check and only then fails on the cut file. The limit therefore
    // allows a need equal to it.
    const MemoryCase cases[] = {
        {"1K", "the median of 3 frames of 11x7 needs 1617 bytes, more than --max-memory 1024 allows"},
        {"1616", "needs 1617 bytes"},
        {"1617", "cut.png: the file is cut short"},
    };
    for (const MemoryCase& memoryCase : cases) {
        SCOPED_TRACE(memoryCase.limit);
        const ToolRun run = RunTool(
            Folder(), {"median", "cut.png", Frame(2), Frame(3), "-o", "out.png", "--max-memory", memoryCase.limit});
        // Every case fails with status 1 and exactly one error line, and none of them leaves
        // out.png.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors.count('\n'), 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(memoryCase.fragment)) << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(Path("out.png")));
    }
}

TEST_F(FramesTest, AtPlacesTopWithNegativeAndOutsideOffsetsInRunsAndBatches)
{
    const QImage base(Path(Frame(1)));
    // A 5 x 4 top picture with alpha. The expected result below ignores the top's alpha and keeps
    // the base's.
    const QImage top = NoisePicture(QSize(5, 4), 50, true);
    Save(top, "top.png");
    // Partly off the left and bottom, off the top-left corner, partly off the right, wholly
    // inside, wholly past the right edge (x from 11 on an 11-wide base), wholly left of it (x -5
    // to -1), and wholly above it (y -4 to -1). The last three leave the base unchanged.
    const std::array<QPoint, 7> places{QPoint(-2, 5), QPoint(-2, -1), QPoint(9, 5), QPoint(3, 2),
                                       QPoint(11, 0), QPoint(-5, 3),  QPoint(0, -4)};
    QByteArray manifest;
    for (std::size_t index = 0; index < places.size(); ++index) {
        const QPoint at = places[index];
        SCOPED_TRACE(QStringLiteral("at %1,%2").arg(at.x()).arg(at.y()).toStdString());
        const QString out = QStringLiteral("at%1.png").arg(index);
        const ToolRun run = RunTool(Folder(), {"additive", Frame(1), "top.png", "-o", out,
                                               QStringLiteral("--at=%1,%2").arg(at.x()).arg(at.y())});
        ASSERT_EQ(run.status, 0) << run.errors.toStdString();
        // One manifest line per place, with the same inputs as the single run but writing
        // batchN.png. The offset goes in as a JSON array [x, y].
        manifest += QStringLiteral(
                        R"({"mode": "additive", "base": "%1", "top": "top.png", "out": "batch%2.png", "at": [%3, %4]})")
                        .arg(Frame(1))
                        .arg(index)
                        .arg(at.x())
                        .arg(at.y())
                        .toUtf8() +
                    '\n';

        QImage expected = base;
        for (int y = 0; y < base.height(); ++y) {
            for (int x = 0; x < base.width(); ++x) {
                // QRect(at, 5x4) covers x from at.x() to at.x() + 4 and y from at.y() to at.y() +
                // 3. Pixels outside it keep the base's value.
                if (!QRect(at, top.size()).contains(x, y))
                    continue;
                const QRgb under = base.pixel(x, y);
                const QRgb over = top.pixel(x - at.x(), y - at.y());
                // Each channel is the sum capped at 255, so a red of 200 under 100 gives 255.
                expected.setPixel(x, y,
                                  qRgba(std::min(qRed(under) + qRed(over), 255),
                                        std::min(qGreen(under) + qGreen(over), 255),
                                        std::min(qBlue(under) + qBlue(over), 255), qAlpha(under)));
            }
        }
        EXPECT_EQ(QImage(Path(out)), expected);
    }
    WriteFile("list.jsonl", manifest);
    const ToolRun batch = RunTool(Folder(), {"batch", "list.jsonl"});
    ASSERT_EQ(batch.status, 0) << batch.errors.toStdString();
    // Each batch output must be byte for byte the single run's output for the same place.
    for (std::size_t index = 0; index < places.size(); ++index)
        EXPECT_EQ(FileBytes(Path(QStringLiteral("batch%1.png").arg(index))),
                  FileBytes(Path(QStringLiteral("at%1.png").arg(index))));
}

TEST_F(FramesTest, RefusalsNameTheCauseAndWriteNothing)
{
    struct RefusalCase {
        const char* note;
        QStringList arguments;
        int status;
        const char* fragment;
    };
    // A picture one pixel wider than the frames, used to provoke the size refusals.
    Save(NoisePicture(QSize(12, 7), 99, false), "wide.png");
    const RefusalCase cases[] = {
        {"--at with three frames",
         {"brighten", "f1.png", "f2.png", "f3.png", "-o", "out.png", "--at", "1,1"},
         2,
         "--at places TOP on BASE and takes two pictures, not 3"},
        {"median frame of another size",
         {"median", "f1.png", "f2.png", "wide.png", "-o", "out.png"},
         1,
         "wide.png is 12x7 but f1.png is 11x7"},
        {"weighted of three",
         {"weighted", "f1.png", "f2.png", "f3.png", "-o", "out.png", "--strength", "9"},
         2,
         "weighted blends exactly two pictures"},
        {"frame of another size",
         {"brighten", "f1.png", "f2.png", "wide.png", "f3.png", "-o", "out.png"},
         1,
         "wide.png is 12x7 but f1.png is 11x7"},
        {"missing frame",
         {"darken", "f1.png", "f2.png", "f3.png", "f4.png", "absent.png", "-o", "out.png"},
         1,
         "absent.png"},
        {"-o twice",
         {"brighten", "f1.png", "f2.png", "f3.png", "-o", "out.png", "-o", "other.png"},
         2,
         "-o is given more than once"},
    };
    // The listing is taken once, before any case runs. Each refused run must leave the folder
    // exactly as it was: no OUT and no leftover files.
    const QStringList listing = FolderListing(Folder());
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.note);
        const ToolRun run = RunTool(Folder(), refusal.arguments);
        EXPECT_EQ(run.status, refusal.status);
        // The expected statuses split as the cases show: 2 for arguments used wrongly, and 1 for
        // pictures that are missing or of another size.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_EQ(run.errors.count('\n'), 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(refusal.fragment)) << run.errors.toStdString();
        EXPECT_EQ(FolderListing(Folder()), listing);
    }
}

TEST_F(FramesTest, PipesGiveTheBytesOfFiles)
{
    struct PipeCase {
        const char* note;
        QStringList piped;     // reads standard input where it says -, writes to standard output
        const char* input;     // the file fed to standard input
        QStringList withFiles; // the same run from and to files, writing file.out
    };
    const PipeCase cases[] = {
        {"BASE from a pipe",
         {"average", "-", "f2.png", "-o", "-"},
         "f1.png",
         {"average", "f1.png", "f2.png", "-o", "file.out", "--format", "png"}},
        {"TOP from a pipe, as BMP",
         {"weighted", "f1.png", "-", "-o", "-", "--strength", "300", "--format", "bmp"},
         "f2.png",
         {"weighted", "f1.png", "f2.png", "-o", "file.out", "--strength", "300", "--format", "bmp"}},
        {"a frame from a pipe",
         {"additive", "f1.png", "f2.png", "-", "f4.png", "-o", "-"},
         "f3.png",
         {"additive", "f1.png", "f2.png", "f3.png", "f4.png", "-o", "file.out", "--format", "png"}},
    };
    for (const PipeCase& pipe : cases) {
        SCOPED_TRACE(pipe.note);
        // The input file's bytes are fed as standard input in place of the argument "-".
        const ToolRun piped = RunTool(Folder(), pipe.piped, FileBytes(Path(pipe.input)));
        ASSERT_EQ(piped.status, 0) << piped.errors.toStdString();
        // Nothing but the picture on standard output: the report goes to standard error.
        EXPECT_TRUE(piped.errors.startsWith(pipe.piped[0].toUtf8() + " 11x7 ")) << piped.errors.toStdString();
        const ToolRun withFiles = RunTool(Folder(), pipe.withFiles);
        ASSERT_EQ(withFiles.status, 0) << withFiles.errors.toStdString();
        // Standard output must hold exactly the bytes the file run writes, with nothing else mixed
        // in.
        EXPECT_TRUE(piped.out == FileBytes(Path("file.out")));
    }
}

TEST_F(FramesTest, BrokenPictureOnStandardInputFailsCleanly)
{
    const QByteArray whole = FileBytes(Path("f1.png"));
    // Text that is not a picture, the first half of a PNG, and nothing at all. The trace shows
    // each by its size.
    for (const QByteArray& input : {QByteArray("not a picture\n"), whole.left(whole.size() / 2), QByteArray()}) {
        SCOPED_TRACE(input.size());
        const ToolRun run = RunTool(Folder(), {"darken", "-", "f2.png", "-o", "-"}, input);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.errors.count('\n'), 1) << run.errors.toStdString();
        // The one error line names standard input rather than "-".
        EXPECT_TRUE(run.errors.startsWith("pixelblend: cannot read standard input: ")) << run.errors.toStdString();
    }
}

TEST_F(FramesTest, SixteenBitPicturesWarnOnceNamingTheFile)
{
    // The same noise widened to 16 bits per channel, so the saved PNG has more than eight bits per
    // channel.
    QImage deep = NoisePicture(FrameSize, 7, false).convertToFormat(QImage::Format_RGBX64);
    Save(deep, "deep.png");
    QFile manifest(Path("list.jsonl"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"mode": "darken", "base": "f1.png", "top": "f2.png", "out": "a.png"})"
                   "\n"
                   R"({"mode": "darken", "base": "f1.png", "top": "deep.png", "out": "b.png"})"
                   "\n");
    manifest.close();
    struct DeepCase {
        QStringList arguments;
        const char* warning;
    };
    const DeepCase cases[] = {
        {{"average", "deep.png", "f2.png", "-o", "out.png"}, "pixelblend: warning: deep.png has more than 8 bits"},
        {{"brighten", "f1.png", "f2.png", "deep.png", "f3.png", "-o", "out.png"},
         "pixelblend: warning: deep.png has more than 8 bits"},
        {{"batch", "list.jsonl"}, "pixelblend: list.jsonl:2: warning: deep.png has more than 8 bits"},
    };
    for (const DeepCase& deepCase : cases) {
        SCOPED_TRACE(deepCase.arguments.join(' ').toStdString());
        const ToolRun run = RunTool(Folder(), deepCase.arguments);
        EXPECT_EQ(run.status, 0) << run.errors.toStdString();
        // Exactly one line, the warning, so each deep picture warns once and the run succeeds.
        EXPECT_EQ(run.errors.count('\n'), 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.startsWith(deepCase.warning)) << run.errors.toStdString();
    }
}

// A manifest of 100 lines in work/list.jsonl, with paths relative to work/: line 17 is no JSON,
// line 58 names an unknown mode, line 73 a picture that does not exist. The outputs go to
// work/out/, which the batch itself makes.
class BatchTest : public ManyPicturesTest {
protected:
    static constexpr int Lines = 100;
    static constexpr int NotJson = 17;
    static constexpr int UnknownMode = 58;
    static constexpr int MissingPicture = 73;
    // The pictures p0.png to p5.png, all in work/. Only p0 has alpha.
    static constexpr int Sources = 6;

    struct Pair {
        QStringList arguments; // as a single run takes them
        QString out;
    };

    void SetUp() override
    {
        ManyPicturesTest::SetUp();
        ASSERT_TRUE(QDir(Folder()).mkpath("work"));
        for (int source = 0; source < Sources; ++source)
            Save(NoisePicture(FrameSize, 100u + static_cast<std::uint32_t>(source), source == 0),
                 QStringLiteral("work/p%1.png").arg(source));

        const char* const modes[] = {"weighted", "average", "brighten", "darken", "additive"};
        const int strengths[] = {-1, 64, 300};
        QByteArray manifest;
        for (int line = 1; line <= Lines; ++line) {
            const QString mode = QLatin1String(modes[line % 5]);
            const QString base = QStringLiteral("p%1.png").arg(line % Sources);
            const QString top = line == MissingPicture ? QStringLiteral("absent.png")
                                                       : QStringLiteral("p%1.png").arg((line * 5 + 1) % Sources);
            const QString out = QStringLiteral("out/o%1.png").arg(line);
            QJsonObject entry{{"mode", line == UnknownMode ? QStringLiteral("blur") : mode},
                              {"base", base},
                              {"top", top},
                              {"out", out}};
            // The single run writes single.png and runs in work/, where the same relative paths
            // hold.
            QStringList arguments{mode, base, top, "-o", "single.png"};
            if (mode == QLatin1String("weighted")) {
                entry.insert("strength", strengths[line % 3]);
                arguments << "--strength" << QString::number(strengths[line % 3]);
            }
            manifest += line == NotJson ? QByteArray("{\"mode\": \"average\", \"base\": ")
                                        : QJsonDocument(entry).toJson(QJsonDocument::Compact);
            manifest += '\n';
            // Every line, failing ones included, gets an entry, keyed by its number from 1 to 100.
            m_pairs[line] = {arguments, out};
        }
        m_manifest = manifest;
        QFile file(Path("work/list.jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(manifest), manifest.size());
    }

    static bool Fails(int line) { return line == NotJson || line == UnknownMode || line == MissingPicture; }

    std::map<int, Pair> m_pairs;
    QByteArray m_manifest;
};

TEST_F(BatchTest, EveryGoodPairEqualsItsSingleRunAndReportsComeInOrder)
{
    // Three jobs run at once, yet the reports must still come out in manifest order.
    const ToolRun run = RunTool(Folder(), {"batch", "work/list.jsonl", "--json", "--jobs", "3"});
    ASSERT_EQ(run.exit, QProcess::NormalExit);
    // Status 1 because three lines fail. With --json the failures go into the reports, so standard
    // error stays empty.
    EXPECT_EQ(run.status, 1) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();

    const QList<QByteArray> reports = ReportLines(run.out);
    ASSERT_EQ(reports.size(), Lines);
    for (int line = 1; line <= Lines; ++line) {
        SCOPED_TRACE(line);
        const QJsonObject report = QJsonDocument::fromJson(reports[line - 1]).object();
        EXPECT_EQ(report.value("line").toInt(), line);
        // A line that cannot be parsed has no OUT to report.
        EXPECT_EQ(report.value("out").toString(), line == NotJson ? QString() : m_pairs[line].out);
        EXPECT_EQ(report.value("status").toString(), Fails(line) ? "failed" : "ok");
        EXPECT_TRUE(report.value("ms").isDouble());
        const QString outPath = Path("work/" + m_pairs[line].out);
        if (Fails(line)) {
            EXPECT_FALSE(QFileInfo::exists(outPath));
            continue;
        }
        EXPECT_EQ(report.value("error").toString(), QString());
        // Each single run overwrites work/single.png, so it is compared before the next run.
        const ToolRun single = RunTool(Path("work"), m_pairs[line].arguments);
        ASSERT_EQ(single.status, 0) << single.errors.toStdString();
        EXPECT_TRUE(FileBytes(outPath) == FileBytes(Path("work/single.png")));
    }
    const auto error = [&](int line) {
        return QJsonDocument::fromJson(reports[line - 1]).object().value("error").toString().toStdString();
    };
    EXPECT_NE(error(NotJson).find("not JSON"), std::string::npos) << error(NotJson);
    EXPECT_NE(error(UnknownMode).find("unknown mode \"blur\""), std::string::npos) << error(UnknownMode);
    EXPECT_NE(error(MissingPicture).find("absent.png"), std::string::npos) << error(MissingPicture);
}

TEST_F(BatchTest, SecondRunWithSkipExistingTouchesNothing)
{
    // The first batch writes the 97 good outputs and reports nothing on standard output.
    ASSERT_EQ(RunTool(Folder(), {"batch", "work/list.jsonl", "--quiet"}).status, 1);
    std::map<QString, std::pair<QDateTime, QByteArray>> before;
    for (const QString& name : FolderListing(Path("work/out"))) {
        const QString path = Path("work/out/" + name);
        before[name] = {QFileInfo(path).lastModified(), FileBytes(path)};
    }
    ASSERT_EQ(before.size(), std::size_t{Lines - 3});

    const ToolRun again = RunTool(Folder(), {"batch", "work/list.jsonl", "--skip-existing"});
    EXPECT_EQ(again.status, 1);
    // Only the counts are compared, because the text after " in " is a timing.
    EXPECT_EQ(again.out.left(again.out.indexOf(" in ")), QByteArray("batch: 0 ok, 97 skipped, 3 failed"));
    const QList<QByteArray> failures = ReportLines(again.errors);
    ASSERT_EQ(failures.size(), 3) << again.errors.toStdString();
    // Failures come in line order (17, 58, 73). The middle one is not checked here.
    EXPECT_TRUE(failures[0].startsWith("pixelblend: work/list.jsonl:17: not JSON")) << failures[0].toStdString();
    EXPECT_TRUE(failures[2].startsWith("pixelblend: work/list.jsonl:73: cannot read absent.png"))
        << failures[2].toStdString();
    for (const auto& [name, state] : before) {
        SCOPED_TRACE(name.toStdString());
        const QString path = Path("work/out/" + name);
        // Both the time and the bytes must be unchanged, so skipped files are not even rewritten
        // with the same content.
        EXPECT_EQ(QFileInfo(path).lastModified(), state.first);
        EXPECT_EQ(FileBytes(path), state.second);
    }
    EXPECT_EQ(FolderListing(Path("work/out")).size(), Lines - 3);
}

TEST_F(BatchTest, ManifestFromStandardInputTakesPathsFromTheWorkingFolder)
{
    const ToolRun fromFile = RunTool(Folder(), {"batch", "work/list.jsonl", "--json"});
    // Run from work/ with the manifest on standard input. Its relative paths must then resolve
    // against the working folder, as they resolve against the manifest's folder when it is read
    // from a file.
    const ToolRun fromInput = RunTool(Path("work"), {"batch", "-", "--json", "--jobs", "2"}, m_manifest);
    EXPECT_EQ(fromInput.status, 1) << fromInput.errors.toStdString();
    const QList<QByteArray> expected = ReportLines(fromFile.out);
    const QList<QByteArray> actual = ReportLines(fromInput.out);
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype line = 0; line < actual.size(); ++line)
        EXPECT_EQ(WithoutTimings(actual[line]), WithoutTimings(expected[line]));
}

TEST_F(BatchTest, ManifestOrOptionsAtFaultEndWithStatusTwo)
{
    struct UsageCase {
        const char* note;
        QStringList arguments;
        const char* fragment;
    };
    const UsageCase cases[] = {
        {"no manifest", {"batch"}, "missing MANIFEST"},
        {"manifest missing", {"batch", "absent.jsonl"}, "cannot read manifest absent.jsonl"},
        {"option of a single run", {"batch", "work/list.jsonl", "--strength", "3"}, "--strength does not apply"},
        {"no jobs", {"batch", "work/list.jsonl", "--jobs", "0"}, "--jobs \"0\""},
        {"manifest FIFO no one writes to",
         {"batch", "work/fifo.jsonl"},
         "cannot read manifest work/fifo.jsonl: nothing was written to the FIFO within 5 seconds"},
    };
    // A FIFO with no writer, so reading the manifest can only end by the tool giving up. Its
    // message names 5 seconds.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("work/fifo.jsonl")).constData(), 0600), 0);
    for (const UsageCase& usage : cases) {
        SCOPED_TRACE(usage.note);
        const ToolRun run = RunTool(Folder(), usage.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.errors.contains(usage.fragment)) << run.errors.toStdString();
    }
    // No usage failure may create any output.
    EXPECT_TRUE(FolderListing(Path("work/out")).isEmpty());
}

// Lines that must be refused whole, each alone: a line of 2 MiB whose tail would make a good
// pair of its own, a path holding NUL (which the system would cut short to another file's
// name), and an OUT that is a loop of symbolic links; the line after them still runs, under
// its own number.
TEST_F(BatchTest, LinesRefusedWholeKeepTheNumbersOfTheLinesAfterThem)
{
    ASSERT_TRUE(QDir(Folder()).mkpath("work/out"));
    // loop-a.png and loop-b.png point at each other, so opening loop-a.png as OUT fails with a
    // link loop.
    ASSERT_EQ(::symlink("loop-b.png", QFile::encodeName(Path("work/out/loop-a.png")).constData()), 0);
    ASSERT_EQ(::symlink("loop-a.png", QFile::encodeName(Path("work/out/loop-b.png")).constData()), 0);
    const QByteArray tail = R"({"mode": "average", "base": "p0.png", "top": "p1.png", "out": "out/tail.png"})";
    // 2 << 20 spaces is 2 MiB before a valid pair. The whole line must be refused, and its tail
    // must not run: tail.png is absent from the final listing.
    QByteArray manifest = QByteArray(2 << 20, ' ') + tail + '\n';
    manifest += R"({"mode": "average", "base": "p0.png\u0000.txt", "top": "p1.png", "out": "out/nul.png"})"
                "\n";
    manifest += R"({"mode": "average", "base": "p0.png", "top": "p1.png", "out": "out/loop-a.png"})"
                "\n";
    manifest += R"({"mode": "average", "base": "p0.png", "top": "p1.png", "out": "out/after.png"})"
                "\n";
    WriteFile("work/refused.jsonl", manifest);

    const ToolRun run = RunTool(Folder(), {"batch", "work/refused.jsonl", "--json"});
    EXPECT_EQ(run.status, 1) << run.errors.toStdString();
    const QList<QByteArray> reports = ReportLines(run.out);
    ASSERT_EQ(reports.size(), 4) << run.out.left(2000).toStdString();
    const char* const errors[] = {"longer than 1048576 bytes", "\"base\" holds a NUL character",
                                  "cannot write out/loop-a.png: Too many levels of symbolic links", ""};
    for (int line = 1; line <= 4; ++line) {
        SCOPED_TRACE(line);
        const QJsonObject report = QJsonDocument::fromJson(reports[line - 1]).object();
        EXPECT_EQ(report.value("line").toInt(), line);
        EXPECT_EQ(report.value("status").toString(), line == 4 ? "ok" : "failed");
        EXPECT_TRUE(report.value("error").toString().contains(QLatin1String(errors[line - 1])))
            << report.value("error").toString().toStdString();
    }
    // Only the good line's output and the two links are present. Nothing is written for the three
    // refused lines.
    EXPECT_EQ(FolderListing(Path("work/out")), QStringList({"after.png", "loop-a.png", "loop-b.png"}));
}

// Reports that cannot be written (standard output on a full disk) fail the batch with one line,
// whether they are JSON lines or the summary.
TEST_F(BatchTest, ReportsThatCannotBeWrittenFailTheBatch)
{
    // A single good line with no final newline.
    WriteFile("work/good.jsonl", R"({"mode": "average", "base": "p0.png", "top": "p1.png", "out": "out/good.png"})");
    for (const QStringList& options : {QStringList{}, QStringList{"--json"}}) {
        SCOPED_TRACE(options.join(u' ').toStdString());
        // Writing to /dev/full fails with ENOSPC. This is tried for the plain summary and for JSON
        // reports.
        const ToolRun run = RunTool(Folder(), QStringList{"batch", "work/good.jsonl"} + options,
                                    ChildSetup{.output = QStringLiteral("/dev/full")});
        EXPECT_EQ(run.status, 1);
        // Exactly this one line, and nothing more, even though more than one report write may
        // fail.
        EXPECT_EQ(run.errors, "pixelblend: cannot write the report to standard output: No space left on device\n");
        // The picture is still written. Only the report fails.
        EXPECT_TRUE(QFileInfo::exists(Path("work/out/good.png")));
    }
}

// Each output's flush is left to a task of its own while the job goes on, yet a flush that fails
// is still its line's failure, worded as a single run words it, and leaves no OUT; a line that
// reads what an earlier line wrote finds it in place however slow its flush; and of two lines
// with one OUT the later one's stays.
TEST_F(BatchTest, FlushesLeftToTheirOwnTaskStillFailTheirLineAndComeBeforeTheirReaders)
{
    WriteFile("work/flush.jsonl",
              R"({"mode": "average", "base": "p0.png", "top": "p1.png", "out": "out/slow.png"}
{"mode": "average", "base": "p0.png", "top": "p2.png", "out": "out/failing.png"}
{"mode": "brighten", "base": "out/slow.png", "top": "p1.png", "out": "out/after.png"}
{"mode": "darken", "base": "p0.png", "top": "p1.png", "out": "out/slow.png"}
)");
    // Named temporary files, so that a flush can tell whose file it flushes.
    const pictures::WriteCalls real = pictures::WriteSystemCalls();
    pictures::WriteSystemCalls().open = [](const char* path, int flags, mode_t mode) {
        // O_TMPFILE includes the directory flag, so both bits are masked and compared. Refusing it
        // with EOPNOTSUPP leaves the writer to make a named temporary file.
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    pictures::WriteSystemCalls().fdatasync = [](int descriptor) {
        std::array<char, 4096> target{};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
        // readlink does not add a terminating NUL, hence the one byte kept free. On failure it
        // returns -1, which gives an empty name.
        const ssize_t length = ::readlink(link.constData(), target.data(), target.size() - 1);
        const std::string_view name(target.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
        // The test relies on temporary names of the form "." + OUT name + "." in OUT's folder.
        if (name.find("/.failing.png.") != std::string_view::npos) {
            errno = EIO;
            return -1;
        }
        if (name.find("/.slow.png.") != std::string_view::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return ::fdatasync(descriptor);
    };
    // The current folder is saved here and restored after the batch.
    const QString folder = QDir::currentPath();
    // The batch runs in this process, so its reports go to real FILE streams that are read back
    // below.
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    ASSERT_TRUE(out && errors);
    engine::Executor executor;
    const int status =
        cli::RunBatch(cli::BatchRequest{.manifestPath = Path("work/flush.jsonl"), .folder = Path("work"), .json = true},
                      executor, out, errors);
    // The hooks are undone before anything below, including the single runs, writes files.
    pictures::WriteSystemCalls() = real;
    QDir::setCurrent(folder);
    // Reads a stream from its start to the end, then closes it. It is therefore called only once
    // per stream.
    const auto contents = [](std::FILE* file) {
        std::rewind(file);
        QByteArray bytes;
        std::array<char, 4096> buffer{};
        while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file))
            bytes.append(buffer.data(), static_cast<qsizetype>(got));
        std::fclose(file);
        return bytes;
    };
    const QList<QByteArray> reports = ReportLines(contents(out));
    EXPECT_TRUE(contents(errors).isEmpty());
    EXPECT_EQ(status, 1);
    ASSERT_EQ(reports.size(), 4);
    const char* const statuses[] = {"ok", "failed", "ok", "ok"};
    for (int line = 1; line <= 4; ++line) {
        SCOPED_TRACE(line);
        const QJsonObject report = QJsonDocument::fromJson(reports[line - 1]).object();
        EXPECT_EQ(report.value("line").toInt(), line);
        EXPECT_EQ(report.value("status").toString().toStdString(), statuses[line - 1]);
    }
    // The same wording a single run gives for a failed write, with OUT as the manifest names it.
    EXPECT_EQ(QJsonDocument::fromJson(reports[1]).object().value("error").toString().toStdString(),
              "cannot write out/failing.png: Input/output error");
    // failing.png is absent, so a failed flush leaves no OUT.
    EXPECT_EQ(FolderListing(Path("work/out")).join(u' ').toStdString(), "after.png slow.png");

    ASSERT_EQ(RunTool(Path("work"), {"average", "p0.png", "p1.png", "-o", "first.png"}).status, 0);
    ASSERT_EQ(RunTool(Path("work"), {"brighten", "first.png", "p1.png", "-o", "after.png"}).status, 0);
    ASSERT_EQ(RunTool(Path("work"), {"darken", "p0.png", "p1.png", "-o", "slow.png"}).status, 0);
    EXPECT_TRUE(FileBytes(Path("work/out/after.png")) == FileBytes(Path("work/after.png")));
    EXPECT_TRUE(FileBytes(Path("work/out/slow.png")) == FileBytes(Path("work/slow.png")));
}

} // namespace
