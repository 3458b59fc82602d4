// Parses the tool's arguments with QCommandLineParser and checks every value before any file is touched.
#include "cli/CommandLine.h"

#include "pictures/PictureWriter.h"
#include "pictures/PngEncoder.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

namespace cli {
namespace {

const QString BatchWord = QStringLiteral("batch");

// The forms of the command, in the "Usage:" and "or:" lines that manual page tools read.
const QString Synopsis =
    QStringLiteral("Usage: pixelblend MODE BASE TOP -o OUT [--strength S] [options]\n"
                   "  or:  pixelblend brighten|darken|additive FRAME1 FRAME2 FRAME3... -o OUT [options]\n"
                   "  or:  pixelblend batch MANIFEST [--jobs N] [--skip-existing] [--json] [--quiet]\n"

                   "\n");

const QString Description = QStringLiteral(
    "Blends two pictures pixel by pixel with one of five rules, stacks many frames, or runs a list\n"
    "of blends.\n"
    "\n"
    "MODE is weighted, average, brighten, darken or additive. BASE and TOP are pictures of one\n"
    "size (PNG, BMP, JPEG, GIF, TIFF, WebP, PBM, PGM, PPM or XBM); - reads one of them from\n"
    "standard input.\n"
    "The rule works on red, green and blue; the alpha of BASE, where it has one, passes to OUT\n"
    "unchanged. OUT's extension picks its format unless --format names one; -o - writes the\n"
    "picture to standard output (PNG unless --format names another) and the report to standard error.\n"
    "brighten, darken and additive also fold more than two frames, from the first to the last.\n"
    "A batch MANIFEST has one JSON object a line, such as\n"
    "  {\"mode\": \"weighted\", \"base\": \"a.png\", \"top\": \"b.png\", \"out\": \"c.png\", \"strength\": 64}\n"
    "with relative paths taken from the manifest's folder; - reads it from standard input. A missing\n"
    "folder of an OUT is made, as mkdir -p would.");

const QString ExitStatuses =
    QStringLiteral("\n"
                   "Exit status:\n"
                   "  0  every picture was written (batch: every pair was written or skipped)\n"
                   "  1  a picture could not be read, blended or written (batch: a line or a pair failed)\n"
                   "  2  a usage error: unknown mode, a missing or repeated argument, a value out of range,\n"
                   "     options that do not go together\n"
                   "     (batch: also a manifest that cannot be read)\n");

struct Options {
    QCommandLineOption out{{QStringLiteral("o"), QStringLiteral("output")},
                           QStringLiteral("Write the blended picture to OUT (- for standard output)."),
                           QStringLiteral("OUT")};
    QCommandLineOption strength{QStringLiteral("strength"),
                                QStringLiteral("Weight of TOP for weighted: any signed 32-bit whole number, "
                                               "used unclamped (default 127)."),
                                QStringLiteral("S")};
    QCommandLineOption threads{QStringLiteral("threads"),
                               QStringLiteral("Threads for pictures of a million pixels or more "
                                              "(default: every core)."),
                               QStringLiteral("N")};
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("The format of OUT (png, bmp, jpg, ...), whatever its extension."),
                              QStringLiteral("FMT")};
    QCommandLineOption compression{QStringLiteral("compression"),
                                   QStringLiteral("PNG compression from 0 (fastest) to 9 (smallest); default 1."),
                                   QStringLiteral("N")};
    QCommandLineOption maxPixels{QStringLiteral("max-pixels"),
                                 QStringLiteral("Refuse pictures of more pixels than this (default 268435456, "
                                                "1 GiB of 32-bit pixels)."),
                                 QStringLiteral("N")};
    QCommandLineOption verbose{QStringLiteral("verbose"),
                               QStringLiteral("Report the time spent decoding and encoding besides blending.")};
    QCommandLineOption quiet{QStringLiteral("quiet"), QStringLiteral("Show no progress on the terminal.")};
    QCommandLineOption jobs{QStringLiteral("jobs"),
                            QStringLiteral("batch: pairs blended at a time, each on one thread "
                                           "(default: one per core)."),
                            QStringLiteral("N")};
    QCommandLineOption skipExisting{QStringLiteral("skip-existing"),
                                    QStringLiteral("batch: skip a pair whose OUT is newer than BASE and TOP.")};
    QCommandLineOption folder{QStringLiteral("folder"),
                              QStringLiteral("batch: take relative paths from DIR (default: the manifest's "
                                             "folder, or the working directory for -)."),
                              QStringLiteral("DIR")};
    QCommandLineOption firstLine{QStringLiteral("first-line"),
                                 QStringLiteral("batch: the number of the manifest's first line in reports "
                                                "(default 1)."),
                                 QStringLiteral("L")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("batch: print one JSON line per pair.")};

    QList<const QCommandLineOption*> All() const
    {
        return {&out,   &strength,     &threads, &format, &compression, &maxPixels, &verbose,
                &quiet, &skipExisting, &jobs,    &folder, &firstLine,   &json};
    }
};

QString Spelling(const QCommandLineOption& option)
{
    const QString name = option.names().constFirst();
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

tl::unexpected<pictures::Failure> Usage(QString message)
{
    return pictures::Fail(pictures::FailureKind::Usage, std::move(message));
}

// A decimal whole number from `lowest` to `highest`, with an optional sign and nothing around it.
std::optional<std::int64_t> ParseWholeNumber(const QString& text, std::int64_t lowest, std::int64_t highest)
{
    const QByteArray bytes = text.toUtf8();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // from_chars takes a minus sign but no plus sign; "+-5" must stay an error.
    if (last - first >= 2 && first[0] == '+' && first[1] != '-')
        ++first;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// The value of an option given at most once, as a whole number from `lowest` to `highest`.
pictures::Expected<std::int64_t> WholeNumberOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                                                   std::int64_t lowest, std::int64_t highest, std::int64_t fallback)
{
    if (!parser.isSet(option))
        return fallback;
    const QString text = parser.value(option);
    const auto value = ParseWholeNumber(text, lowest, highest);
    if (!value) {
        return Usage(QStringLiteral("%1 \"%2\" is not a whole number from %3 to %4")
                         .arg(Spelling(option), text)
                         .arg(lowest)
                         .arg(highest));
    }
    return *value;
}

// Options that belong to another command are refused rather than silently ignored.
pictures::Expected<> AllowOnly(const QCommandLineParser& parser, const Options& options,
                               std::initializer_list<const QCommandLineOption*> allowed, const QString& command)
{
    for (const QCommandLineOption* option : options.All()) {
        if (parser.isSet(*option) && std::find(allowed.begin(), allowed.end(), option) == allowed.end())
            return Usage(QStringLiteral("%1 does not apply to %2").arg(Spelling(*option), command));
    }
    return {};
}

// Every option with a value names one thing, so a second mention of it is a mistake
// rather than a change of mind, and the tool refuses to guess which one was meant.
pictures::Expected<> RefuseRepeats(const QCommandLineParser& parser, const Options& options)
{
    const QStringList given = parser.optionNames();
    for (const QCommandLineOption* option : options.All()) {
        if (option->valueName().isEmpty())
            continue;
        qsizetype mentions = 0;
        for (const QString& name : option->names())
            mentions += given.count(name);
        if (mentions > 1)
            return Usage(QStringLiteral("%1 is given more than once").arg(Spelling(*option)));
    }
    return {};
}

pictures::Expected<unsigned> ParseThreads(const QCommandLineParser& parser, const QCommandLineOption& option,
                                          unsigned fallback)
{
    return static_cast<unsigned>(TRY(WholeNumberOption(parser, option, 1, MaxThreads, fallback)));
}

unsigned Cores()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, MaxThreads);
}

// --format FMT, checked here so that a misspelt format is a usage error.
pictures::Expected<QString> ParseFormat(const QCommandLineParser& parser, const Options& options)
{
    if (!parser.isSet(options.format))
        return QString();
    const QString text = parser.value(options.format);
    const auto format = pictures::WriteFormat(pictures::StandardStream, text);
    if (!format)
        return Usage(QStringLiteral("%1 \"%2\": %3").arg(Spelling(options.format), text, format.error().message));
    return text;
}

pictures::Expected<Command> ParseBatch(const QCommandLineParser& parser, const Options& options,
                                       const QStringList& words)
{
    if (words.size() < 2)
        return Usage(QStringLiteral("missing MANIFEST, the list of blends (- for standard input)"));
    if (words.size() > 2)
        return Usage(QStringLiteral("unexpected argument \"%1\" after MANIFEST").arg(words[2]));
    TRY(AllowOnly(
        parser, options,
        {&options.jobs, &options.skipExisting, &options.json, &options.quiet, &options.folder, &options.firstLine},
        BatchWord));

    BatchRequest batch;
    batch.manifestPath = words[1];
    batch.skipExisting = parser.isSet(options.skipExisting);
    batch.json = parser.isSet(options.json);
    batch.quiet = parser.isSet(options.quiet);
    batch.jobs = TRY(ParseThreads(parser, options.jobs, Cores()));
    batch.firstLine =
        TRY(WholeNumberOption(parser, options.firstLine, 1, std::numeric_limits<std::int64_t>::max() / 2, 1));
    if (parser.isSet(options.folder))
        batch.folder = parser.value(options.folder);
    else if (batch.manifestPath == pictures::StandardStream)
        batch.folder = QStringLiteral(".");
    else
        batch.folder = QFileInfo(batch.manifestPath).path();
    return batch;
}

pictures::Expected<Command> ParseBlend(const QCommandLineParser& parser, const Options& options,
                                       const QStringList& words)
{
    const auto rule = pixels::RuleNamed(words[0].toStdString());
    if (!rule) {
        return Usage(QStringLiteral("unknown mode \"%1\": use weighted, average, brighten, darken, additive or "
                                    "batch")
                         .arg(words[0]));
    }
    const QStringList inputs = words.mid(1);
    if (inputs.size() < 2)
        return Usage(inputs.isEmpty() ? QStringLiteral("missing BASE and TOP pictures")
                                      : QStringLiteral("missing TOP picture"));
    if (inputs.size() > 2 && !pixels::TakesManyFrames(*rule)) {
        return Usage(QStringLiteral("%1 blends exactly two pictures, BASE and TOP; unexpected argument \"%2\" after "
                                    "TOP (only brighten, darken and additive stack more frames)")
                         .arg(words[0], inputs[2]));
    }
    if (inputs.count(pictures::StandardStream) > 1)
        return Usage(QStringLiteral("standard input (-) can be only one of the pictures"));
    if (!parser.isSet(options.out))
        return Usage(QStringLiteral("missing -o OUT, the picture to write"));
    TRY(AllowOnly(parser, options,
                  {&options.out, &options.threads, &options.format, &options.compression, &options.maxPixels,
                   &options.verbose, &options.quiet, &options.strength},
                  words[0]));
    if (*rule != pixels::BlendRule::Weighted && parser.isSet(options.strength))
        return Usage(QStringLiteral("%1 does not apply to %2").arg(Spelling(options.strength), words[0]));

    BlendRequest request;
    request.rule = *rule;
    request.framePaths = inputs;
    request.outPath = parser.value(options.out);
    request.format = TRY(ParseFormat(parser, options));
    request.threads = TRY(ParseThreads(parser, options.threads, Cores()));
    if (parser.isSet(options.compression)) {
        request.compression = static_cast<int>(TRY(WholeNumberOption(
            parser, options.compression, pictures::FastestCompression, pictures::SmallestCompression, 0)));
    }
    request.maxPixels = TRY(WholeNumberOption(parser, options.maxPixels, 1, std::numeric_limits<std::int64_t>::max(),
                                              pictures::DefaultMaxPixels));
    request.verbose = parser.isSet(options.verbose);
    request.quiet = parser.isSet(options.quiet);
    request.strength = static_cast<std::int32_t>(
        TRY(WholeNumberOption(parser, options.strength, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max(), DefaultStrength)));
    return request;
}

// An option as the command line wrote it, dashes and all: "--bogus", "-x".
QString AsWritten(const QStringList& arguments, const QString& name)
{
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QStringLiteral("--"))
            break;
        for (const QString& dashes : {QStringLiteral("--"), QStringLiteral("-")}) {
            const QString written = dashes + name;
            if (argument == written || argument.startsWith(written + u'='))
                return written;
        }
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Other picture tools spell long options with one dash ("-strength 64"), which would read here as
// a row of short options; such a word gets a pointer to the spelling this tool knows.
pictures::Expected<> RefuseSingleDashWords(const QStringList& arguments, const Options& options)
{
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QStringLiteral("--"))
            break;
        if (argument.size() <= 2 || !argument.startsWith(u'-') || argument.startsWith(QStringLiteral("--")))
            continue;
        const QString word = argument.mid(1).section(u'=', 0, 0);
        for (const QCommandLineOption* option : options.All()) {
            if (option->names().contains(word) && word.size() > 1) {
                return Usage(QStringLiteral("unknown option %1; use --%2 (see pixelblend --help)")
                                 .arg(argument.section(u'=', 0, 0), word));
            }
        }
    }
    return {};
}

} // namespace

pictures::Expected<Command> ParseCommandLine(const QStringList& arguments)
{
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    for (const QCommandLineOption* option : options.All())
        parser.addOption(*option);
    parser.addPositionalArgument(QStringLiteral("MODE"),
                                 QStringLiteral("weighted, average, brighten, darken, additive or batch."));
    parser.addPositionalArgument(QStringLiteral("BASE"),
                                 QStringLiteral("The picture the rule starts from; its alpha is kept."));
    parser.addPositionalArgument(QStringLiteral("TOP"), QStringLiteral("The picture blended onto BASE."));

    TRY(RefuseSingleDashWords(arguments, options));
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            return Usage(QStringLiteral("unknown option %1; see pixelblend --help")
                             .arg(AsWritten(arguments, parser.unknownOptionNames().constFirst())));
        }
        return Usage(parser.errorText());
    }
    // Qt's own help starts with a generic usage line; this one shows every form of the command and
    // ends with the exit statuses. A command-line tool has no Qt options of its own to add for
    // --help-all.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        QString text = parser.helpText();
        text.replace(0, text.indexOf(u'\n') + 1, Synopsis);
        return TextRequest{text + ExitStatuses};
    }
    if (parser.isSet(version)) {
        return TextRequest{QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                         QCoreApplication::applicationVersion())};
    }
    TRY(RefuseRepeats(parser, options));

    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return Usage(QStringLiteral("missing MODE: weighted, average, brighten, darken, additive or batch"));
    if (words[0] == BatchWord)
        return ParseBatch(parser, options, words);
    return ParseBlend(parser, options, words);
}

} // namespace cli
