// Parses the tool's arguments with QCommandLineParser and checks every value before any file is touched.
#include "cli/CommandLine.h"

#include "cli/Pipeline.h"

#include "pictures/PictureWriter.h"
#include "pictures/PngEncoder.h"
#include "pixels/StackOperators.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace cli {
namespace {

// The first word that selects the batch command. ParseCommandLine compares it with the first
// positional word, CommandWords lists it, and AllowOnly messages name it as the command.
const QString BatchWord = QStringLiteral("batch");

// Takes the pointer and size from the view, so a rule name need not end in a null byte.
QString Latin1(std::string_view word)
{
    return QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
}

// "a, b, c or d", with `conjunction` before the last word.
QString Enumeration(const QStringList& words, const QString& conjunction)
{
    // With no words this gives an empty string, and with one word just that word and no
    // conjunction. {"a", "b", "c"} with "or" gives "a, b or c", with no comma before the
    // conjunction.
    if (words.size() < 2)
        return words.join(QString());
    // first(size - 1) takes every word but the last, which follows the conjunction.
    return words.first(words.size() - 1).join(QStringLiteral(", ")) + u' ' + conjunction + u' ' + words.constLast();
}

// An enumeration for the help text: indented by two spaces, its lines broken after a comma
// where they would grow wider than the help's other lines.
QString HelpList(const QStringList& words, const QString& conjunction)
{
    // The width counts the two-space indent. A single word longer than this still gets a line of
    // its own, because the first word of the text is never moved.
    constexpr qsizetype width = 92;
    QString text = QStringLiteral("  ");
    qsizetype lineStart = 0;
    // Splitting the finished enumeration on spaces keeps each comma on its word ("add,"). A break
    // may therefore fall after any word, including before the conjunction or the last word.
    for (const QString& word : Enumeration(words, conjunction).split(u' ')) {
        // text.size() - lineStart is the current line's length, indent included. The added 1 is
        // the space that would come before the word. text.size() > 2 is false only before the
        // first word.
        if (text.size() > 2 && text.size() - lineStart + 1 + word.size() > width) {
            text += QStringLiteral("\n  ");
            // The line start is set two characters back, so the new line's indent counts toward
            // the width just as the first line's does.
            lineStart = text.size() - 2;
        } else if (text.size() > 2) {
            text += u' ';
        }
        text += word;
    }
    return text;
}

// Whether a mode takes more than two pictures: the rules whose fold does not depend on the order
// of its pictures, the average (the mean of the frames) and the median.
bool Stacks(pixels::BlendRule rule)
{
    // Median is no BlendRule. ParseBlend recognises it apart, by MedianName, so this covers only
    // the rules.
    return pixels::TakesManyFrames(rule) || rule == pixels::BlendRule::Average;
}

// The two-picture rules in their order, and the modes that stack frames, each as a word.
QStringList RuleWords()
{
    // Follows AllRules order. The help text and the "unknown mode" message both list the rules in
    // this order.
    QStringList words;
    for (const pixels::BlendRule rule : pixels::AllRules)
        words << Latin1(pixels::RuleName(rule));
    return words;
}

QStringList StackWords()
{
    // Keeps only the rules that Stacks accepts, in AllRules order.
    QStringList words;
    for (const pixels::BlendRule rule : pixels::AllRules) {
        if (Stacks(rule))
            words << Latin1(pixels::RuleName(rule));
    }
    // Median goes last, so it ends the stacking list in the help text and in the synopsis
    // alternation.
    return words << Latin1(MedianName);
}

// Every word that may come first: the rules, the median, and batch.
QString CommandWords()
{
    // Rules first, then median, then batch, joined with "or". Used in the "missing MODE" and
    // "unknown mode" messages and as the MODE description in the help.
    return Enumeration(RuleWords() << Latin1(MedianName) << BatchWord, QStringLiteral("or"));
}

// The forms of the command, in the "Usage:" and "or:" lines that manual page tools read.
QString Synopsis()
{
    // %1 becomes the stacking modes joined with "|", one alternative per mode. The trailing blank
    // line keeps Qt's text that follows apart from the synopsis.
    return QStringLiteral("Usage: pixelblend MODE BASE TOP -o OUT [--strength S] [--at X,Y] [options]\n"
                          "  or:  pixelblend %1 FRAME1 FRAME2 FRAME3... -o OUT [options]\n"
                          "  or:  pixelblend batch MANIFEST [--jobs N] [--skip-existing] [--json] [--quiet]\n"
                          "\n")
        .arg(StackWords().join(u'|'));
}

QString Description()
{
    // Both lists go in through one two-argument arg() call, so nothing inside the first list can
    // be read as a later placeholder. Each list starts with its own two-space indent, and the
    // template adds the full stop.
    return QStringLiteral(
               "Blends two pictures pixel by pixel with one of its rules, stacks many frames, or runs a list\n"
               "of blends.\n"
               "\n"
               "MODE is median or one of the rules\n"
               "%1.\n"
               "BASE and TOP are pictures of one size (PNG, BMP, JPEG, GIF, TIFF, WebP, PBM, PGM, PPM or\n"
               "XBM); - reads one of them from standard input. With --at X,Y, TOP's top-left corner lies at\n"
               "X,Y of BASE, and the two may differ in size: BASE passes unchanged where TOP does not cover\n"
               "it, and OUT has BASE's size.\n"
               "The rule works on red, green and blue; the alpha of BASE, where it has one, passes to OUT\n"
               "unchanged, and so does its colour profile where OUT's format holds one (colours are never\n"
               "converted). OUT's extension picks its format unless --format names one; -o - writes the\n"
               "picture to standard output (PNG unless --format names another) and the report to standard error.\n"
               "These modes also take more than two frames:\n"
               "%2.\n"
               "average gives their mean and median their median, per channel and rounded down; the others\n"
               "fold them from the first to the last. The median holds three bytes a pixel of every frame,\n"
               "and refuses a stack that would take more than --max-memory.\n"
               "A batch MANIFEST has one JSON object a line, such as\n"
               "  {\"mode\": \"weighted\", \"base\": \"a.png\", \"top\": \"b.png\", \"out\": \"c.png\", \"strength\": 64}\n"
               "with relative paths taken from the manifest's folder; - reads it from standard input. A missing\n"
               "folder of an OUT is made, as mkdir -p would.")
        .arg(HelpList(RuleWords(), QStringLiteral("and")), HelpList(StackWords(), QStringLiteral("and")));
}

// Appended after the rewritten help text. The leading newline sets it off from Qt's list of
// arguments with a blank line.
const QString ExitStatuses =
    QStringLiteral("\n"
                   "Exit status:\n"
                   "  0  every picture was written (batch: every pair was written or skipped)\n"
                   "  1  a picture could not be read, blended or written (batch: a line or a pair failed)\n"
                   "  2  a usage error: unknown mode, a missing or repeated argument, a value out of range,\n"
                   "     options that do not go together\n"
                   "     (batch: also a manifest that cannot be read)\n");

// One object per parse. ParseCommandLine adds these options to the parser. AllowOnly then
// identifies options by the addresses of these same members, so its allowed lists must point into
// this object. An option built with a value name takes a value; verbose, strip, autoOrient, quiet,
// skipExisting and json take none.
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
    QCommandLineOption at{QStringLiteral("at"),
                          QStringLiteral("Put TOP's top-left corner at X,Y of BASE (either may be negative); "
                                         "BASE and TOP may then differ in size."),
                          QStringLiteral("X,Y")};
    QCommandLineOption strip{QStringLiteral("strip"), QStringLiteral("Write OUT without BASE's colour profile.")};
    QCommandLineOption autoOrient{QStringLiteral("auto-orient"),
                                  QStringLiteral("Turn every picture upright by its EXIF orientation before "
                                                 "blending; sizes and --at then refer to the upright pictures.")};
    QCommandLineOption maxMemory{QStringLiteral("max-memory"),
                                 QStringLiteral("median: refuse a stack whose frames' colours take more bytes "
                                                "than this, with K, M or G for KiB, MiB or GiB (default 4G)."),
                                 QStringLiteral("BYTES")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                             QStringLiteral("Print nothing but errors: no report, warning, progress or summary.")};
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

    // Lists every option, but not help and version, which the parser adds itself. Options go to
    // the parser in this order. AllowOnly and RefuseRepeats report the first offender in this
    // order, and RefuseSingleDashWords searches these names.
    QList<const QCommandLineOption*> All() const
    {
        return {&out,      &strength, &at,           &threads, &format, &compression, &maxPixels,
                &maxMemory, &strip,   &autoOrient,   &verbose, &quiet,  &skipExisting, &jobs,
                &folder,    &firstLine, &json};
    }
};

// Builds the spelling from the first name only. out gives "-o" and quiet gives "-q", though both
// also have long names.
QString Spelling(const QCommandLineOption& option)
{
    const QString name = option.names().constFirst();
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Wraps the message as a usage failure. The unexpected value converts into the error of any
// Expected the caller returns.
tl::unexpected<pictures::Failure> Usage(QString message)
{
    return pictures::Fail(pictures::FailureKind::Usage, std::move(message));
}

// A decimal whole number from `lowest` to `highest`, with an optional sign and nothing around it.
std::optional<std::int64_t> ParseWholeNumber(const QString& text, std::int64_t lowest, std::int64_t highest)
{
    // Empty text makes from_chars fail, as does any non-ASCII character or a leading space.
    const QByteArray bytes = text.toUtf8();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // from_chars takes a minus sign but no plus sign; "+-5" must stay an error.
    if (last - first >= 2 && first[0] == '+' && first[1] != '-')
        ++first;
    std::int64_t value = 0;
    // from_chars reads base 10. A value beyond the int64 range comes back as an error rather than
    // a wrapped number.
    const auto [end, error] = std::from_chars(first, last, value);
    // The end check refuses trailing text such as "12px" or "1.5". Both bounds are inclusive, so a
    // range of 1 to N refuses "0".
    if (error != std::errc{} || end != last || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// The value of an option given at most once, as a whole number from `lowest` to `highest`.
pictures::Expected<std::int64_t> WholeNumberOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                                                   std::int64_t lowest, std::int64_t highest, std::int64_t fallback)
{
    // The fallback is returned without a range check. Callers that pass 0 here only call after
    // isSet, so that 0 is never used.
    if (!parser.isSet(option))
        return fallback;
    const QString text = parser.value(option);
    const auto value = ParseWholeNumber(text, lowest, highest);
    if (!value) {
        // The message shows the option as Spelling writes it and the text as given, for example
        // --jobs "0" is not a whole number from 1 to followed by the upper bound.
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
    // Checks every known option. The first one that is set but not allowed ends the check, so when
    // several don't apply, the one earliest in All() is reported.
    for (const QCommandLineOption* option : options.All()) {
        // Options are compared by pointer identity, not by name.
        if (parser.isSet(*option) && std::find(allowed.begin(), allowed.end(), option) == allowed.end())
            return Usage(QStringLiteral("%1 does not apply to %2").arg(Spelling(*option), command));
    }
    return {};
}

// Every option with a value names one thing, so a second mention of it is a mistake
// rather than a change of mind, and the tool refuses to guess which one was meant.
pictures::Expected<> RefuseRepeats(const QCommandLineParser& parser, const Options& options)
{
    // The parser gives one entry per occurrence. Mentions under each alias are added up, so "-o a
    // --output b" counts as two.
    const QStringList given = parser.optionNames();
    for (const QCommandLineOption* option : options.All()) {
        // Flags are skipped, so "-q --quiet" or a repeated --verbose passes.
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

// Used for both --threads and --jobs. The range starts at 1, so the cast to unsigned never wraps.
pictures::Expected<unsigned> ParseThreads(const QCommandLineParser& parser, const QCommandLineOption& option,
                                          unsigned fallback)
{
    return static_cast<unsigned>(TRY(WholeNumberOption(parser, option, 1, MaxThreads, fallback)));
}

unsigned Cores()
{
    // hardware_concurrency may report 0 when the count is unknown; the clamp turns that into 1.
    // Capping at MaxThreads keeps the default inside the range the options accept.
    return std::clamp(std::thread::hardware_concurrency(), 1u, MaxThreads);
}

// --format FMT, checked here so that a misspelt format is a usage error.
pictures::Expected<QString> ParseFormat(const QCommandLineParser& parser, const Options& options)
{
    // An empty string stands for no --format.
    if (!parser.isSet(options.format))
        return QString();
    const QString text = parser.value(options.format);
    // Only the error of this check is used. On success, the text the user wrote is returned, not
    // the result.
    const auto format = OutputFormat(pictures::StandardStream, text);
    if (!format)
        return Usage(QStringLiteral("%1 \"%2\": %3").arg(Spelling(options.format), text, format.error().message));
    return text;
}

pictures::Expected<Command> ParseBatch(const QCommandLineParser& parser, const Options& options,
                                       const QStringList& words)
{
    // words[0] is "batch", so the manifest is words[1] and anything after it is refused.
    if (words.size() < 2)
        return Usage(QStringLiteral("missing MANIFEST, the list of blends (- for standard input)"));
    if (words.size() > 2)
        return Usage(QStringLiteral("unexpected argument \"%1\" after MANIFEST").arg(words[2]));
    // Every blend option is refused here, for example --threads or -o with batch.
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
    // Accepts 1 up to half the int64 maximum, and defaults to 1.
    batch.firstLine =
        TRY(WholeNumberOption(parser, options.firstLine, 1, std::numeric_limits<std::int64_t>::max() / 2, 1));
    // An explicit --folder wins. A manifest read from "-" falls back to ".". Otherwise
    // QFileInfo::path gives the manifest's folder, which is "." for a bare name like "list.jsonl".
    if (parser.isSet(options.folder))
        batch.folder = parser.value(options.folder);
    else if (batch.manifestPath == pictures::StandardStream)
        batch.folder = QStringLiteral(".");
    else
        batch.folder = QFileInfo(batch.manifestPath).path();
    return batch;
}

// --at X,Y: two signed 32-bit whole numbers.
pictures::Expected<QPoint> ParseAt(const QCommandLineParser& parser, const QCommandLineOption& option)
{
    // Called only when --at is set. "3" or "1,2,3" has the wrong number of parts, and "1, 2" fails
    // because from_chars refuses the space.
    const QString text = parser.value(option);
    const QStringList parts = text.split(u',');
    constexpr std::int64_t lowest = std::numeric_limits<int>::min();
    constexpr std::int64_t highest = std::numeric_limits<int>::max();
    // The bounds are those of int, so the casts into QPoint below lose nothing. "-5,10" gives x =
    // -5, y = 10.
    const auto x = parts.size() == 2 ? ParseWholeNumber(parts[0], lowest, highest) : std::nullopt;
    const auto y = parts.size() == 2 ? ParseWholeNumber(parts[1], lowest, highest) : std::nullopt;
    if (!x || !y) {
        return Usage(QStringLiteral("%1 \"%2\" is not X,Y with whole numbers from %3 to %4")
                         .arg(Spelling(option), text)
                         .arg(lowest)
                         .arg(highest));
    }
    return QPoint(static_cast<int>(*x), static_cast<int>(*y));
}

// --max-memory BYTES: a whole number of bytes, or of KiB, MiB or GiB with K, M or G after it.
pictures::Expected<std::int64_t> ParseMemory(const QCommandLineParser& parser, const QCommandLineOption& option)
{
    if (!parser.isSet(option))
        return DefaultMaxMemory;
    const QString text = parser.value(option);
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    int shift = 0;
    QString digits = text;
    if (!text.isEmpty()) {
        const QString suffixes = QStringLiteral("KMG");
        // Only the last character is looked at, upper-cased, so "512m" and "512M" both work. K, M
        // and G give index 0, 1 and 2, thus a shift of 10, 20 or 30.
        const qsizetype suffix = suffixes.indexOf(text.back().toUpper());
        if (suffix >= 0) {
            shift = 10 * static_cast<int>(suffix + 1);
            digits.chop(1);
        }
    }
    // The upper bound is shifted down by the same amount, so the shift back cannot overflow. "2G"
    // gives digits "2" and shift 30, thus 2147483648 bytes. The lower bound 1 refuses "0" and
    // negatives. A lone "K" leaves empty digits, which fail.
    const auto value = ParseWholeNumber(digits, 1, highest >> shift);
    if (!value) {
        // The upper limit in the message is given in bytes whatever suffix was used.
        return Usage(QStringLiteral("%1 \"%2\" is not a number of bytes from 1 to %3, with K, M or G after it "
                                    "for KiB, MiB or GiB")
                         .arg(Spelling(option), text)
                         .arg(highest));
    }
    return *value << shift;
}

pictures::Expected<Command> ParseBlend(const QCommandLineParser& parser, const Options& options,
                                       const QStringList& words)
{
    // Median travels as the Average rule and is told apart later by request.stack. Any other word
    // must name a rule. "batch" never reaches here.
    const bool median = words[0] == Latin1(MedianName);
    const auto rule = median ? std::optional(pixels::BlendRule::Average) : pixels::RuleNamed(words[0].toStdString());
    if (!rule)
        return Usage(QStringLiteral("unknown mode \"%1\": use %2").arg(words[0], CommandWords()));
    const QStringList inputs = words.mid(1);
    if (inputs.size() < 2)
        return Usage(inputs.isEmpty() ? QStringLiteral("missing BASE and TOP pictures")
                                      : QStringLiteral("missing TOP picture"));
    // More than two pictures are allowed only for median and for rules that Stacks accepts. For
    // example, a third picture after a rule that Stacks refuses is an error that names the
    // stacking modes.
    if (inputs.size() > 2 && !median && !Stacks(*rule)) {
        return Usage(QStringLiteral("%1 blends exactly two pictures, BASE and TOP; unexpected argument \"%2\" after "
                                    "TOP (only %3 stack more frames)")
                         .arg(words[0], inputs[2], Enumeration(StackWords(), QStringLiteral("and"))));
    }
    // The frame cap applies to every mode. inputs.size() is at least 2 here, so the cast to size_t
    // is exact.
    if (static_cast<std::size_t>(inputs.size()) > pixels::MostFramesSummed) {
        return Usage(QStringLiteral("%1 stacks at most %2 frames, not %3")
                         .arg(words[0])
                         .arg(pixels::MostFramesSummed)
                         .arg(inputs.size()));
    }
    // Only one picture can come from standard input. A second "-" is refused before any reading.
    if (inputs.count(pictures::StandardStream) > 1)
        return Usage(QStringLiteral("standard input (-) can be only one of the pictures"));
    // -o is checked before the option checks, so a missing OUT is reported ahead of an option that
    // doesn't apply.
    if (!parser.isSet(options.out))
        return Usage(QStringLiteral("missing -o OUT, the picture to write"));
    // Batch options such as --jobs, --json or --folder are refused for a blend.
    TRY(AllowOnly(parser, options,
                  {&options.out, &options.threads, &options.format, &options.compression, &options.maxPixels,
                   &options.verbose, &options.quiet, &options.strength, &options.at, &options.strip,
                   &options.autoOrient, &options.maxMemory},
                  words[0]));
    // Median counts as Average here too, so --strength is refused for median as well.
    if (*rule != pixels::BlendRule::Weighted && parser.isSet(options.strength))
        return Usage(QStringLiteral("%1 does not apply to %2").arg(Spelling(options.strength), words[0]));
    if (!median && parser.isSet(options.maxMemory))
        return Usage(QStringLiteral("%1 does not apply to %2").arg(Spelling(options.maxMemory), words[0]));
    // --at is refused for median whatever the number of pictures. For other modes it is refused
    // only with more than two, just below.
    if (median && parser.isSet(options.at))
        return Usage(QStringLiteral("%1 does not apply to %2").arg(Spelling(options.at), words[0]));
    if (inputs.size() > 2 && parser.isSet(options.at)) {
        return Usage(QStringLiteral("%1 places TOP on BASE and takes two pictures, not %2")
                         .arg(Spelling(options.at))
                         .arg(inputs.size()));
    }

    // stack keeps BlendRequest's default unless it is set below. Average with exactly two pictures
    // stays a two-picture blend, while three or more make it a Mean stack.
    BlendRequest request;
    request.rule = *rule;
    if (median)
        request.stack = Stack::Median;
    else if (*rule == pixels::BlendRule::Average && inputs.size() > 2)
        request.stack = Stack::Mean;
    request.framePaths = inputs;
    request.outPath = parser.value(options.out);
    // Values are checked in this order, and the first bad one is the error returned.
    request.format = TRY(ParseFormat(parser, options));
    request.threads = TRY(ParseThreads(parser, options.threads, Cores()));
    // Compression and the pixel limit are assigned only when given, so BlendRequest's own defaults
    // stand otherwise.
    if (parser.isSet(options.compression)) {
        request.compression = static_cast<int>(TRY(WholeNumberOption(
            parser, options.compression, pictures::FastestCompression, pictures::SmallestCompression, 0)));
    }
    if (parser.isSet(options.maxPixels)) {
        request.maxPixels =
            TRY(WholeNumberOption(parser, options.maxPixels, 1, std::numeric_limits<std::int64_t>::max(), 0));
    }
    // Always assigned, with the default when unset, even for modes where --max-memory would have
    // been refused.
    request.maxMemory = TRY(ParseMemory(parser, options.maxMemory));
    if (parser.isSet(options.at))
        request.at = TRY(ParseAt(parser, options.at));
    request.strip = parser.isSet(options.strip);
    request.autoOrient = parser.isSet(options.autoOrient);
    request.verbose = parser.isSet(options.verbose);
    request.quiet = parser.isSet(options.quiet);
    // Parsed for every mode, giving DefaultStrength when unset. A set --strength has already been
    // refused outside weighted. The range is the full int32 range, as the help says.
    request.strength = static_cast<std::int32_t>(
        TRY(WholeNumberOption(parser, options.strength, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max(), DefaultStrength)));
    return request;
}

// An option as the command line wrote it, dashes and all: "--bogus", "-x".
QString AsWritten(const QStringList& arguments, const QString& name)
{
    // Skips the program name. Words after "--" are positional, so the search stops there.
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QStringLiteral("--"))
            break;
        // Tries "--name" before "-name", alone or followed by "=value". "--bogus=3" gives
        // "--bogus".
        for (const QString& dashes : {QStringLiteral("--"), QStringLiteral("-")}) {
            const QString written = dashes + name;
            if (argument == written || argument.startsWith(written + u'='))
                return written;
        }
    }
    // Used when no word matches, such as a short option bundled with others: "-xv" reports "-x".
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Other picture tools spell long options with one dash ("-strength 64"), which would read here as
// a row of short options; such a word gets a pointer to the spelling this tool knows.
pictures::Expected<> RefuseSingleDashWords(const QStringList& arguments, const Options& options)
{
    // The scan stops at "--" for the same reason as in AsWritten.
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QStringLiteral("--"))
            break;
        // Skips non-options, "-" itself, two-character words like "-o", and words that already use
        // two dashes.
        if (argument.size() <= 2 || !argument.startsWith(u'-') || argument.startsWith(QStringLiteral("--")))
            continue;
        // Takes the part between the dash and any "=": "-strength=64" gives "strength".
        const QString word = argument.mid(1).section(u'=', 0, 0);
        for (const QCommandLineOption* option : options.All()) {
            // The length check lets "-o=x" through to Qt. Only words that match a known long name
            // are refused, so bundles like "-qv" pass on.
            if (option->names().contains(word) && word.size() > 1) {
                return Usage(QStringLiteral("unknown option %1; use --%2 (see pixelblend --help)")
                                 .arg(argument.section(u'=', 0, 0), word));
            }
        }
    }
    return {};
}

} // namespace

// Returns a TextRequest for help or version, a BatchRequest, or a BlendRequest. Any other outcome
// is a usage failure.
pictures::Expected<Command> ParseCommandLine(const QStringList& arguments)
{
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(Description());
    // Qt's help option is also met through --help-all, which is checked below.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    for (const QCommandLineOption* option : options.All())
        parser.addOption(*option);
    // These positional names only shape the help text. The parser accepts any number of words, and
    // ParseBatch and ParseBlend check the count.
    parser.addPositionalArgument(QStringLiteral("MODE"), CommandWords() + u'.');
    parser.addPositionalArgument(QStringLiteral("BASE"),
                                 QStringLiteral("The picture the rule starts from; its alpha is kept."));
    parser.addPositionalArgument(QStringLiteral("TOP"), QStringLiteral("The picture blended onto BASE."));

    // Runs before parse, which would otherwise read "-strength" as a row of short options and
    // report only one letter of it.
    TRY(RefuseSingleDashWords(arguments, options));
    if (!parser.parse(arguments)) {
        // Reports the unknown option as the user typed it, not as Qt names it.
        if (!parser.unknownOptionNames().isEmpty()) {
            return Usage(QStringLiteral("unknown option %1; see pixelblend --help")
                             .arg(AsWritten(arguments, parser.unknownOptionNames().constFirst())));
        }
        // Other parse errors, such as an option given without its value, use Qt's own text.
        return Usage(parser.errorText());
    }
    // Qt's own help starts with a generic usage line; this one shows every form of the command and
    // ends with the exit statuses. A command-line tool has no Qt options of its own to add for
    // --help-all.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // Replaces everything up to and including the first newline with the synopsis.
        QString text = parser.helpText();
        text.replace(0, text.indexOf(u'\n') + 1, Synopsis());
        return TextRequest{text + ExitStatuses};
    }
    if (parser.isSet(version)) {
        // Name and version come from the QCoreApplication settings.
        return TextRequest{QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                         QCoreApplication::applicationVersion())};
    }
    // Checked only after help and version, so "--help" still works alongside repeated options.
    TRY(RefuseRepeats(parser, options));

    const QStringList words = parser.positionalArguments();
    // With no words, the message lists every mode and batch.
    if (words.isEmpty())
        return Usage(QStringLiteral("missing MODE: %1").arg(CommandWords()));
    // "batch" is matched before any rule lookup.
    if (words[0] == BatchWord)
        return ParseBatch(parser, options, words);
    // Any other first word goes here, and ParseBlend reports it when it names no mode.
    return ParseBlend(parser, options, words);
}

} // namespace cli
