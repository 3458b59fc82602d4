// Runs the pixelblend executable on picture files made in a temporary folder and checks the
// pictures it writes, its report, its exit status and what it leaves behind on failure.
#include "ToolProcess.h"
#include "engine/Bands.h"

#include "PixelCells.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace {

using pixels::BlendRule;
using testsupport::FileBytes;
using testsupport::FolderListing;

// Channel pairs (base, top) where the extremes meet, rounding and wrapping show, and the
// weighted rule's sums leave the range of a byte.
constexpr std::array<std::pair<int, int>, 13> HandPickedPairs{{
    {0, 255},
    {255, 0},
    {255, 255},
    {0, 0},
    {1, 2},
    {200, 100},
    {100, 155},
    {100, 154},
    {10, 200},
    {123, 45},
    {77, 77},
    {10, 0},
    {254, 3},
}};

// The (base, top) values of channel slot `slot`, three slots per pixel: runs of the hand-picked
// pairs alternate with hashed values, so that no two rows or bands of a large picture agree.
std::pair<int, int> ChannelPair(std::size_t slot)
{
    // Slots come in runs of 13. Slots 0–12 take the hand-picked pairs in order, 13–25 take hashed
    // values, 26–38 take the hand-picked pairs again, and so on.
    if ((slot / HandPickedPairs.size()) % 2 == 0)
        return HandPickedPairs[slot % HandPickedPairs.size()];
    // The product wraps in 32 bits. Its top byte is the base value and the byte below it is the
    // top value, so both lie in 0–255.
    const std::uint32_t hash = static_cast<std::uint32_t>(slot) * 2654435761u;
    return {static_cast<int>(hash >> 24), static_cast<int>((hash >> 16) & 0xFFu)};
}

enum class Side { Base, Top };
enum class Alpha { Without, With };

// The same size, side and alpha always give the same picture. BASE and TOP made with the two sides
// therefore carry, pixel by pixel, the two halves of the same channel pairs.
QImage MakePicture(QSize size, Side side, Alpha alpha)
{
    // Format_RGB32 keeps alpha at 255 whatever setPixel is given, so the opacity below only shows
    // in pictures made with Alpha::With.
    QImage picture(size, alpha == Alpha::With ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const auto pick = [side](std::size_t slot) {
        const auto [base, top] = ChannelPair(slot);
        return side == Side::Base ? base : top;
    };
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Pixels are numbered row by row. Pixel p uses slots 3p, 3p + 1 and 3p + 2 for red,
            // green and blue.
            const auto pixel =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width()) + static_cast<std::size_t>(x);
            // Alpha 0 over a bright colour shows whether anything premultiplies on the way.
            const int opacity = static_cast<int>((pixel * 71 + (side == Side::Top ? 30 : 0)) % 256);
            // Opacity is (p × 71, plus 30 on TOP) modulo 256. Pixel 0 has alpha 0 on BASE and 30
            // on TOP; pixel 1 has 71 and 101.
            picture.setPixel(x, y, qRgba(pick(3 * pixel), pick(3 * pixel + 1), pick(3 * pixel + 2), opacity));
        }
    }
    return picture;
}

// OUT against the reference rule applied to BASE and TOP as Qt decodes those files: the colours
// blended, BASE's alpha carried over, and alpha in OUT exactly when BASE has it.
void ExpectBlended(const QString& outPath, const QString& basePath, const QString& topPath, BlendRule rule,
                   std::int32_t strength)
{
    // The expectation is built from the pictures as Qt reads them back. A lossy input such as JPEG
    // is therefore compared with what was decoded, not with the values MakePicture drew.
    const QImage base(basePath);
    const QImage top(topPath);
    const QImage out(outPath);
    ASSERT_FALSE(out.isNull()) << "no picture in " << outPath.toStdString();
    // This is an ASSERT because the loop below reads OUT at BASE's coordinates.
    ASSERT_EQ(out.size(), base.size());
    EXPECT_EQ(out.hasAlphaChannel(), base.hasAlphaChannel());
    int mismatches = 0;
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            const QRgb b = base.pixel(x, y);
            const QRgb t = top.pixel(x, y);
            // Each colour channel goes through the test support's wide-integer rule with the run's
            // strength. Alpha comes from BASE unchanged.
            const QRgb expected = qRgba(testsupport::WideIntegerChannel(rule, qRed(b), qRed(t), strength),
                                        testsupport::WideIntegerChannel(rule, qGreen(b), qGreen(t), strength),
                                        testsupport::WideIntegerChannel(rule, qBlue(b), qBlue(t), strength), qAlpha(b));
            const QRgb actual = out.pixel(x, y);
            // Every mismatch is counted, but only the first five are written out. A wholly wrong
            // picture gives five lines and a count.
            if (actual != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << actual << " instead of "
                              << expected << " from base " << b << " and top " << t;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

using CliTest = testsupport::TemporaryFolderTest;

// How the command line names a blend, and what the reference makes of it.
struct ModeCase {
    QStringList arguments; // MODE and, for weighted, the strength as a user would type it
    BlendRule rule;
    // The strength the reference uses: 127 where the command line gives none, and 0 for the rules
    // that take none.
    std::int32_t strength;
};

// The strength cases reach both ends of a 32-bit integer. The lowest is written −2147483647 − 1
// because 2147483648 does not fit in an int, so −2147483648 would negate a wider literal.
const ModeCase EveryMode[] = {
    {{"weighted"}, BlendRule::Weighted, 127},
    {{"weighted", "--strength", "300"}, BlendRule::Weighted, 300},
    {{"weighted", "--strength", "-1"}, BlendRule::Weighted, -1},
    {{"weighted", "--strength=-100"}, BlendRule::Weighted, -100},
    {{"weighted", "--strength", "2147483647"}, BlendRule::Weighted, 2147483647},
    {{"weighted", "--strength=-2147483648"}, BlendRule::Weighted, -2147483647 - 1},
    {{"average"}, BlendRule::Average, 0},
    {{"brighten"}, BlendRule::Brighten, 0},
    {{"darken"}, BlendRule::Darken, 0},
    {{"additive"}, BlendRule::Additive, 0},
};

// The row of EveryMode with this command line; a line that is not there fails the test.
const ModeCase* FindMode(const QString& commandLine)
{
    // Rows match on their arguments joined with single spaces. "weighted --strength -1" finds the
    // third row, but "weighted --strength=-1" finds none.
    for (const ModeCase& candidate : EveryMode) {
        if (candidate.arguments.join(' ') == commandLine)
            return &candidate;
    }
    ADD_FAILURE() << "no row of EveryMode reads " << commandLine.toStdString();
    // Callers ASSERT_NE on the null before they use the row.
    return nullptr;
}

TEST_F(CliTest, BlendsEveryModeThroughPictureFiles)
{
    struct FormatCase {
        const char* input;
        const char* output;
    };
    // Each pair is the input format, then the output format. JPEG in with PNG out checks a lossy
    // read; PNG in with BMP out checks a change of format.
    const FormatCase formats[] = {{"png", "png"}, {"bmp", "bmp"}, {"jpg", "png"}, {"png", "bmp"}};
    const QSize size(7, 5);

    for (const FormatCase& format : formats) {
        const QString base = QStringLiteral("base.%1").arg(format.input);
        const QString top = QStringLiteral("top.%1").arg(format.input);
        const QString out = QStringLiteral("out.%1").arg(format.output);
        // Each format's pictures are saved once and shared by every mode, and each mode writes
        // over the same OUT.
        Save(MakePicture(size, Side::Base, Alpha::Without), base);
        Save(MakePicture(size, Side::Top, Alpha::Without), top);
        for (const ModeCase& mode : EveryMode) {
            SCOPED_TRACE((mode.arguments.join(' ') + " " + base + " " + top + " -o " + out).toStdString());
            // The names are relative to the folder given to RunTool; Path() gives the full paths
            // used to read them back.
            const ToolRun run = RunTool(Folder(), mode.arguments + QStringList{base, top, "-o", out});
            ASSERT_EQ(run.exit, QProcess::NormalExit);
            ASSERT_EQ(run.status, 0) << run.errors.toStdString();
            // The report is one line: the mode word, 7x5, the time with exactly three decimals,
            // then " ms". For weighted the word is "weighted" whatever strength follows.
            const QRegularExpression report(QStringLiteral("^%1 7x5 [0-9]+\\.[0-9]{3} ms\\n$").arg(mode.arguments[0]));
            EXPECT_TRUE(report.match(QString::fromUtf8(run.out)).hasMatch()) << run.out.toStdString();
            EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
            ExpectBlended(Path(out), Path(base), Path(top), mode.rule, mode.strength);
        }
    }
}

TEST_F(CliTest, OutputHasAlphaExactlyWhenBaseHasIt)
{
    struct AlphaCase {
        const char* note;
        Alpha base;
        Alpha top;
    };
    // A picture with alpha in neither input is what BlendsEveryModeThroughPictureFiles already
    // covers.
    const AlphaCase cases[] = {
        {"alpha in base only", Alpha::With, Alpha::Without},
        {"alpha in top only", Alpha::Without, Alpha::With},
        {"alpha in both", Alpha::With, Alpha::With},
    };
    const QSize size(9, 4);
    for (const AlphaCase& alphaCase : cases) {
        SCOPED_TRACE(alphaCase.note);
        Save(MakePicture(size, Side::Base, alphaCase.base), "base.png");
        Save(MakePicture(size, Side::Top, alphaCase.top), "top.png");
        // A negative weighted strength and darken, run for every alpha case. Both rows must exist
        // in EveryMode.
        for (const char* commandLine : {"weighted --strength -1", "darken"}) {
            SCOPED_TRACE(commandLine);
            const ModeCase* mode = FindMode(commandLine);
            ASSERT_NE(mode, nullptr);
            const ToolRun run =
                RunTool(Folder(), mode->arguments + QStringList{"base.png", "top.png", "-o", "out.png"});
            ASSERT_EQ(run.status, 0) << run.errors.toStdString();
            ExpectBlended(Path("out.png"), Path("base.png"), Path("top.png"), mode->rule, mode->strength);
        }
    }
}

TEST_F(CliTest, BandsGiveTheSameBytesAsOneThread)
{
    // Odd sides, so that rows and bands end at different places.
    constexpr int width = 1009;
    constexpr int height = 997;
    // 1009 × 997 = 1,005,973 pixels. The assertion keeps the picture above the banding threshold,
    // so the runs with more threads really split into bands.
    static_assert(std::size_t{width} * std::size_t{height} >= engine::BandingThreshold);
    const QSize size(width, height);
    Save(MakePicture(size, Side::Base, Alpha::Without), "base.bmp");
    Save(MakePicture(size, Side::Top, Alpha::Without), "top.bmp");

    for (const char* commandLine : {"weighted --strength 300", "average"}) {
        SCOPED_TRACE(commandLine);
        const ModeCase* mode = FindMode(commandLine);
        ASSERT_NE(mode, nullptr);
        // Writes OUT with the given thread count and checks that the run ended normally with
        // status 0.
        const auto blend = [&](const char* threads, const QString& out) {
            const ToolRun run = RunTool(
                Folder(), mode->arguments + QStringList{"base.bmp", "top.bmp", "-o", out, "--threads", threads});
            // The threads kept for the bands must let the program end normally.
            EXPECT_EQ(run.exit, QProcess::NormalExit);
            EXPECT_EQ(run.status, 0) << run.errors.toStdString();
        };
        // Only the one-thread result is checked against the reference rule. The banded runs then
        // need only match its bytes.
        blend("1", "one.bmp");
        ExpectBlended(Path("one.bmp"), Path("base.bmp"), Path("top.bmp"), mode->rule, mode->strength);
        for (const char* threads : {"2", "3"}) {
            SCOPED_TRACE(std::string("--threads ") + threads);
            blend(threads, "bands.bmp");
            // Comparing with == inside EXPECT_TRUE reports a mismatch without printing both files.
            EXPECT_TRUE(FileBytes(Path("bands.bmp")) == FileBytes(Path("one.bmp")));
        }
    }

    // The stacks and a placed TOP split their work into bands of their own.
    const QStringList otherRuns[] = {
        {"average", "base.bmp", "top.bmp", "base.bmp"},
        {"median", "base.bmp", "top.bmp", "top.bmp", "base.bmp"},
        {"median", "base.bmp", "top.bmp", "base.bmp"},
        {"darken", "base.bmp", "top.bmp", "--at", "-3,5"},
    };
    // These stacks of three or four frames and a TOP placed at (-3, 5) are not checked against the
    // reference rule. Their two- and three-thread outputs must only match the one-thread output
    // byte for byte.
    for (const QStringList& arguments : otherRuns) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        for (const char* threads : {"1", "2", "3"}) {
            const ToolRun run =
                RunTool(Folder(), arguments + QStringList{"-o", QStringLiteral("threads%1.bmp").arg(threads),
                                                          "--threads", threads});
            EXPECT_EQ(run.status, 0) << run.errors.toStdString();
        }
        EXPECT_TRUE(FileBytes(Path("threads2.bmp")) == FileBytes(Path("threads1.bmp")));
        EXPECT_TRUE(FileBytes(Path("threads3.bmp")) == FileBytes(Path("threads1.bmp")));
    }
}

// A bad run adds no file to the folder and leaves the outputs of earlier runs, kept.png and
// kept.jpg, as they were.
struct BadInputCase {
    const char* note;
    QStringList arguments;
    int status;
    const char* fragment; // expected in the one line on standard error
};

// Status 2 is for a command line the tool refuses; status 1 is for a file it cannot read or write.
// Each fragment only has to appear somewhere in the one error line. In one row BASE is absent, yet
// the error names out.xyz, so OUT's format is checked first. Under --quiet an error is still
// printed.
const BadInputCase BadInputs[] = {
    {"no arguments", {}, 2, "missing MODE"},
    {"unknown mode", {"blur", "base.png", "top.png", "-o", "out.png"}, 2, "\"blur\""},
    {"an error under --quiet", {"average", "absent.png", "top.png", "-o", "out.png", "-q"}, 1, "absent.png"},
    {"no TOP", {"average", "base.png", "-o", "out.png"}, 2, "missing TOP"},
    {"no BASE and TOP", {"average", "-o", "out.png"}, 2, "missing BASE and TOP"},
    {"no -o", {"average", "base.png", "top.png"}, 2, "-o OUT"},
    {"-o without its value", {"average", "base.png", "top.png", "-o"}, 2, "-o"},
    {"a fourth picture", {"weighted", "base.png", "top.png", "more.png", "-o", "out.png"}, 2, "\"more.png\""},
    {"unknown option",
     {"average", "base.png", "top.png", "-o", "out.png", "--blur"},
     2,
     "unknown option --blur; see pixelblend --help"},
    {"unknown short option",
     {"average", "base.png", "top.png", "-o", "out.png", "-Z"},
     2,
     "unknown option -Z; see pixelblend --help"},
    {"a long option with one dash, as other tools write it",
     {"weighted", "base.png", "top.png", "-o", "out.png", "-strength", "64"},
     2,
     "unknown option -strength; use --strength"},
    {"--compression with a JPEG OUT",
     {"average", "base.png", "top.png", "-o", "kept.jpg", "--compression", "3"},
     2,
     "--compression applies to PNG only, not to jpg"},
    {"--max-memory beside median",
     {"average", "base.png", "top.png", "-o", "out.png", "--max-memory", "1G"},
     2,
     "--max-memory does not apply to average"},
    {"--max-memory with an unknown suffix",
     {"median", "base.png", "top.png", "-o", "out.png", "--max-memory", "12T"},
     2,
     "--max-memory \"12T\""},
    {"--at with one number", {"average", "base.png", "top.png", "-o", "out.png", "--at", "3"}, 2, "--at \"3\""},
    {"empty strength", {"weighted", "base.png", "top.png", "-o", "out.png", "--strength="}, 2, "--strength \"\""},
    {"strength not a number",
     {"weighted", "base.png", "top.png", "-o", "kept.png", "--strength", "12abc"},
     2,
     "\"12abc\""},
    {"strength with a fraction",
     {"weighted", "base.png", "top.png", "-o", "out.png", "--strength", "1.5"},
     2,
     "\"1.5\""},
    {"strength just above 32 bits",
     {"weighted", "base.png", "top.png", "-o", "out.png", "--strength", "2147483648"},
     2,
     "\"2147483648\""},
    {"strength just below 32 bits",
     {"weighted", "base.png", "top.png", "-o", "out.png", "--strength", "-2147483649"},
     2,
     "\"-2147483649\""},
    {"strength with two signs", {"weighted", "base.png", "top.png", "-o", "out.png", "--strength=+-5"}, 2, "\"+-5\""},
    {"strength with another mode",
     {"average", "base.png", "top.png", "-o", "kept.png", "--strength", "127"},
     2,
     "--strength does not apply to average"},
    {"no threads", {"average", "base.png", "top.png", "-o", "out.png", "--threads", "0"}, 2, "--threads \"0\""},
    {"threads not a number", {"average", "base.png", "top.png", "-o", "out.png", "--threads", "all"}, 2, "\"all\""},
    {"batch option with a blend",
     {"average", "base.png", "top.png", "-o", "out.png", "--json"},
     2,
     "--json does not apply to average"},
    {"missing base", {"average", "absent.png", "top.png", "-o", "kept.png"}, 1, "absent.png"},
    {"missing top", {"average", "base.png", "absent.png", "-o", "out.png"}, 1, "absent.png"},
    {"empty base", {"average", "empty.png", "top.png", "-o", "out.png"}, 1, "empty.png: the file is empty"},
    {"base that is no picture", {"average", "text.png", "top.png", "-o", "out.png"}, 1, "text.png"},
    {"base that is a folder", {"average", "folder.png", "top.png", "-o", "out.png"}, 1, "folder.png"},
    {"cut-short PNG", {"average", "cut.png", "large.png", "-o", "kept.png"}, 1, "cannot read cut.png"},
    {"cut-short BMP", {"average", "large.png", "cut.bmp", "-o", "out.png"}, 1, "cut.bmp: the file is cut short"},
    {"cut-short JPEG", {"average", "cut.jpg", "large.png", "-o", "out.png"}, 1, "cut.jpg: the file is cut short"},
    {"pictures of two sizes",
     {"average", "base.png", "wide.png", "-o", "kept.png"},
     1,
     "base.png is 7x5 but wide.png is 8x5"},
    {"output format Qt cannot write", {"average", "base.png", "top.png", "-o", "out.xyz"}, 1, "out.xyz"},
    {"output without extension", {"average", "base.png", "top.png", "-o", "out"}, 1, "cannot write out:"},
    {"output in a missing folder", {"average", "base.png", "top.png", "-o", "absent/out.png"}, 1, "absent/out.png"},
    {"output that is a folder", {"average", "base.png", "top.png", "-o", "folder.png"}, 1, "cannot write folder.png"},
    {"output format checked before reading", {"average", "absent.png", "top.png", "-o", "out.xyz"}, 1, "out.xyz"},
    {"encoder refusing the picture", {"average", "long.png", "long.png", "-o", "kept.jpg"}, 1, "cannot write kept.jpg"},
    // Qt's writers would shrink these pictures in silence; TOP, cut short, shows that the refusal
    // comes before anything is decoded.
    {"ICO larger than it holds",
     {"average", "long.png", "cut.png", "-o", "kept.ico"},
     1,
     "cannot write kept.ico: ICO holds at most 256x256 pixels, and the picture is 65501x1"},
    {"CUR larger than it holds", {"average", "long.png", "long.png", "-o", "kept.cur"}, 1, "CUR holds at most 256x256"},
    {"ICNS of a size it cannot hold",
     {"average", "base.png", "top.png", "-o", "kept.icns"},
     1,
     "cannot write kept.icns: ICNS holds only squares of 16, 32, 64, 128, 256, 512 or 1024 pixels a side, and the "
     "picture is 7x5"},
};

// Under a process limit that lets no new thread start, every command that would spread its work
// over threads does it on the one it has, with the same result, instead of aborting.
TEST_F(CliTest, CommandsRunOnTheThreadTheyHaveWhenNoOtherCanStart)
{
    // A million pixels and more, so that the blend runs in bands.
    const QSize size(1024, 1024);
    // 1024 × 1024 is 1,048,576 pixels.
    Save(MakePicture(size, Side::Base, Alpha::Without), "base.bmp");
    Save(MakePicture(size, Side::Top, Alpha::Without), "top.bmp");
    // Three jobs, one JSON object per line. A batch with --jobs 4 asks for more workers than there
    // are jobs.
    WriteFile("pairs.jsonl", R"({"mode": "darken", "base": "base.bmp", "top": "top.bmp", "out": "b1.bmp"}
{"mode": "average", "base": "top.bmp", "top": "base.bmp", "out": "b2.bmp"}
{"mode": "additive", "base": "base.bmp", "top": "base.bmp", "out": "b3.bmp"}
)");
    // The folder is opened to every user because the runs under the limit are unprivileged and
    // must still read the pictures and write their outputs here.
    ASSERT_TRUE(QFile::setPermissions(Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther));
    // LeakSanitizer stops the world at exit from a thread of its own, which the limit refuses as
    // well; in the sanitizer build the leak check is left out of these runs.
    const ChildSetup noNewThread{
        .shellLimits =
            QStringLiteral("ulimit -u 1; export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\""),
        .unprivileged = true};

    struct LimitCase {
        const char* note;
        QStringList arguments;
        QStringList outputs;
        QStringList sameAs; // the same pictures made by single runs without the limit
    };
    // The stack repeats BASE as its third frame, and the test expects that to leave the brightened
    // pair unchanged, so the plain pair's result is the reference. The batch's outputs are
    // compared with its three jobs run singly.
    const LimitCase cases[] = {
        {"two pictures on two threads",
         {"darken", "base.bmp", "top.bmp", "-o", "pair.bmp", "--threads", "2"},
         {"pair.bmp"},
         {"darken base.bmp top.bmp"}},
        {"a stack of three frames on two threads",
         {"brighten", "base.bmp", "top.bmp", "base.bmp", "-o", "stack.bmp", "--threads", "2"},
         {"stack.bmp"},
         {"brighten base.bmp top.bmp"}},
        {"a batch of four jobs",
         {"batch", "pairs.jsonl", "--jobs", "4"},
         {"b1.bmp", "b2.bmp", "b3.bmp"},
         {"darken base.bmp top.bmp", "average top.bmp base.bmp", "additive base.bmp base.bmp"}},
    };
    for (const LimitCase& limitCase : cases) {
        SCOPED_TRACE(limitCase.note);
        // Each case runs with no room for a second thread.
        const ToolRun run = RunTool(Folder(), limitCase.arguments, noNewThread);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit, QProcess::NormalExit) << "a crash or an abort";
        EXPECT_EQ(run.status, 0) << run.errors.toStdString();
        // Each reference is made without the limit into reference.bmp, which the next output's
        // reference overwrites.
        for (qsizetype output = 0; output < limitCase.outputs.size(); ++output) {
            const ToolRun reference =
                RunTool(Folder(), limitCase.sameAs[output].split(' ') + QStringList{"-o", "reference.bmp"});
            ASSERT_EQ(reference.status, 0) << reference.errors.toStdString();
            EXPECT_EQ(FileBytes(Path(limitCase.outputs[output])), FileBytes(Path("reference.bmp")))
                << limitCase.outputs[output].toStdString();
        }
    }
}

TEST_F(CliTest, BadInputGetsOneLineAndLeavesFilesAlone)
{
    const QSize size(7, 5);
    Save(MakePicture(size, Side::Base, Alpha::Without), "base.png");
    Save(MakePicture(size, Side::Top, Alpha::Without), "top.png");
    // wide.png is one pixel wider than base.png, for the row with pictures of two sizes.
    Save(MakePicture(QSize(8, 5), Side::Top, Alpha::Without), "wide.png");
    const QImage large = MakePicture(QSize(64, 48), Side::Base, Alpha::Without);
    Save(large, "large.png");
    // Each cut file holds the first half of the bytes of the 64 × 48 picture saved in that format.
    for (const char* format : {"png", "bmp", "jpg"}) {
        const QString name = QStringLiteral("cut.%1").arg(format);
        Save(large, name);
        const QByteArray whole = FileBytes(Path(name));
        WriteFile(name, whole.left(whole.size() / 2));
    }
    WriteFile("empty.png", {});
    WriteFile("text.png", "not a picture at all\n");
    // Wider than JPEG can hold, so that the encoder fails after OUT has been opened.
    Save(MakePicture(QSize(65501, 1), Side::Base, Alpha::Without), "long.png");
    // kept.png and kept.jpg hold bytes that are no picture. The rows that name them as OUT must
    // fail without touching them.
    const QByteArray keptBytes("bytes an earlier run wrote");
    WriteFile("kept.png", keptBytes);
    WriteFile("kept.jpg", keptBytes);
    // folder.png is a folder, for the rows that read it as BASE or write it as OUT.
    ASSERT_TRUE(QDir(Folder()).mkdir("folder.png"));
    // The listing is taken after every file is made. Each bad run must leave it exactly as it is,
    // with no partial OUT added.
    const QStringList listing = FolderListing(Folder());

    for (const BadInputCase& badInput : BadInputs) {
        SCOPED_TRACE(badInput.note);
        const ToolRun run = RunTool(Folder(), badInput.arguments);
        ASSERT_EQ(run.exit, QProcess::NormalExit);
        EXPECT_EQ(run.status, badInput.status);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.errors.startsWith("pixelblend: ")) << run.errors.toStdString();
        // One newline in all, and it comes at the end (checked next): the report is exactly one
        // line.
        EXPECT_EQ(run.errors.count('\n'), 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.endsWith('\n'));
        EXPECT_TRUE(run.errors.contains(badInput.fragment)) << run.errors.toStdString();
        EXPECT_EQ(FileBytes(Path("kept.png")), keptBytes);
        EXPECT_EQ(FileBytes(Path("kept.jpg")), keptBytes);
        EXPECT_EQ(FolderListing(Folder()), listing);
    }
}

TEST_F(CliTest, QuietPrintsNothingButTheRequestedPicture)
{
    Save(MakePicture(QSize(6, 5), Side::Base, Alpha::Without), "base.png");
    Save(MakePicture(QSize(6, 5), Side::Top, Alpha::Without), "top.png");
    WriteFile("list.jsonl", R"({"mode": "darken", "base": "base.png", "top": "top.png", "out": "listed.png"})");
    // -q must win even when --verbose follows it. The quiet cases cover a pair, a stack of five
    // frames, median and batch.
    const QStringList quietRuns[] = {
        {"average", "base.png", "top.png", "-o", "pair.png", "-q", "--verbose"},
        {"brighten", "base.png", "top.png", "top.png", "base.png", "top.png", "-o", "stack.png", "--quiet"},
        {"median", "base.png", "top.png", "base.png", "base.png", "top.png", "-o", "median.png", "-q"},
        {"batch", "list.jsonl", "-q"},
    };
    for (const QStringList& arguments : quietRuns) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ToolRun run = RunTool(Folder(), arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, QByteArray());
        EXPECT_EQ(run.errors, QByteArray());
    }
    // The batch wrote its picture although it printed nothing.
    EXPECT_TRUE(QFile::exists(Path("listed.png")));
    // With -o -, standard output carries the picture alone and standard error stays empty.
    const ToolRun piped = RunTool(Folder(), {"average", "base.png", "top.png", "-o", "-", "-q"});
    EXPECT_EQ(piped.status, 0);
    // The piped bytes must equal pair.png, which the first quiet run wrote from the same BASE, TOP
    // and mode.
    EXPECT_TRUE(piped.out == FileBytes(Path("pair.png")));
    EXPECT_EQ(piped.errors, QByteArray());
}

TEST_F(CliTest, HelpAndVersionAnswerOnStandardOutput)
{
    struct InformationCase {
        QStringList arguments;
        QStringList fragments;
    };
    // Help appears even after a mode word, as with "average --help".
    const InformationCase cases[] = {
        {{"--help"},
         {"Usage: pixelblend MODE BASE TOP -o OUT", "batch MANIFEST", "--strength", "--threads", "--at <X,Y>",
          "--max-memory <BYTES>", "--strip", "--auto-orient", "-q, --quiet",
          "average|brighten|darken|additive|median FRAME1", "Exit status:\n  0  "}},
        {{"-h"}, {"Usage:"}},
        {{"average", "--help"}, {"Usage:"}},
        {{"--version"}, {"pixelblend " PIXELBLEND_VERSION "\n"}},
    };
    for (const InformationCase& information : cases) {
        SCOPED_TRACE(information.arguments.join(' ').toStdString());
        const ToolRun run = RunTool(Folder(), information.arguments);
        EXPECT_EQ(run.status, 0);
        for (const QString& fragment : information.fragments)
            EXPECT_TRUE(run.out.contains(fragment.toUtf8())) << run.out.toStdString();
    }
}

// Runs the benchmark program in place of the tool, with no other change to the child.
const ChildSetup Bench{.program = QStringLiteral(PIXELBLEND_BENCH_EXECUTABLE)};

TEST_F(CliTest, BenchRefusesWhatItCannotTime)
{
    const struct {
        const char* note;
        QStringList arguments;
        const char* fragment;
    } refusals[] = {
        {"an option of the tool", {"-o", "out.png"}, "'o'"},
        {"a picture", {"base.png"}, "\"base.png\""},
        {"size of zero", {"--size", "0x64"}, "--size \"0x64\""},
        {"size without height", {"--size", "64"}, "\"64\""},
        {"size with a third side", {"--size", "64x64x64"}, "\"64x64x64\""},
        {"no threads", {"--threads", "0"}, "--threads \"0\""},
    };
    // Every refusal is a usage error with status 2, one prefixed line on standard error and
    // nothing on standard output.
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.note);
        const ToolRun run = RunTool(Folder(), refusal.arguments, Bench);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.errors.startsWith("pixelblend-bench: ")) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(refusal.fragment)) << run.errors.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST_F(CliTest, BenchPrintsJsonWithEveryOperatorOnce)
{
    // Below the banding threshold the run uses one thread whatever is asked; above it, two.
    const ToolRun run = RunTool(Folder(), {"--json", "--threads", "2", "--size", "24x3", "--size", "1000x1001"}, Bench);
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(document.isArray()) << run.out.toStdString();

    const struct {
        int width;
        int height;
        int threads;
    } sizes[] = {{24, 3, 1}, {1000, 1001, 2}};
    // 24 × 3 = 72 pixels runs on one thread although two were asked for; 1000 × 1001 = 1,001,000
    // pixels runs on two.
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        QStringList operators;
        for (const QJsonValue& value : document.array()) {
            const QJsonObject entry = value.toObject();
            // The entries are told apart by width alone, since the two sizes have different
            // widths.
            if (entry.value("width").toInt() != size.width)
                continue;
            const QString name = entry.value("operator").toString();
            SCOPED_TRACE(name.toStdString());
            operators.append(name);
            // QJsonObject gives its keys in sorted order, so this list is the exact set of six
            // fields every entry must have.
            EXPECT_EQ(entry.keys(),
                      QStringList({"cold_ns_per_pixel", "height", "ns_per_pixel", "operator", "threads", "width"}));
            EXPECT_EQ(entry.value("height").toInt(), size.height);
            EXPECT_EQ(entry.value("threads").toInt(), size.threads);
            for (const char* time : {"ns_per_pixel", "cold_ns_per_pixel"}) {
                EXPECT_TRUE(entry.value(time).isDouble()) << time;
                EXPECT_GT(entry.value(time).toDouble(), 0.0) << time;
            }
        }
        // After sorting, each of the fourteen operator names must appear exactly once for this
        // size. A repeat or a missing name fails the test.
        operators.sort();
        EXPECT_EQ(operators,
                  QStringList({"additive", "average", "baseline", "brighten", "darken", "difference", "hard-light",
                               "multiply", "overlay", "screen", "soft-light", "subtract", "weighted", "weighted300"}));
    }
}

} // namespace
