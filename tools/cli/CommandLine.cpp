// Parses the tool's arguments with QCommandLineParser and checks every value before any file is touched.
#include "tools/cli/CommandLine.h"

#include "pictures/PngEncoder.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <thread>

namespace cli {
namespace {

// find_if walks these rules in this order to match MODE against ModeName.
constexpr std::array AllRules{
    pixels::BlendRule::Weighted, pixels::BlendRule::Average, pixels::BlendRule::Brighten,
    pixels::BlendRule::Darken,   pixels::BlendRule::Additive,
};

const QString BenchWord = QStringLiteral("bench");

const QString Description = QStringLiteral(
    "Blends two pictures pixel by pixel with one of five rules, or times the rules.\n"
    "\n"
    "  pixelblend MODE BASE TOP -o OUT [--strength S] [--threads N] [--compression N]\n"
    "             [--format FMT] [--max-pixels N] [--verbose]\n"
    "  pixelblend bench [--json] [--threads N] [--size WxH]...\n"
    "\n"
    "MODE is weighted, average, brighten, darken or additive. BASE and TOP are pictures of one\n"
    "size (PNG, BMP, JPEG, GIF, TIFF, WebP, PBM, PGM, PPM or XBM), or - for standard input. The\n"
    "rule works on red, green and blue; the alpha of BASE, where it has one, passes to OUT\n"
    "unchanged. OUT's extension or --format picks its format; -o - writes PNG to standard output.");

// Each option is added to the parser as a copy, and isSet and value look options up by their
// names, so these objects serve only as keys.
struct Options {
    QCommandLineOption out{{QStringLiteral("o"), QStringLiteral("output")},
                           QStringLiteral("Write the blended picture to OUT."), QStringLiteral("OUT")};
    QCommandLineOption strength{QStringLiteral("strength"),
                                QStringLiteral("Weight of TOP for weighted: any signed 32-bit whole number, "
                                               "used unclamped (default 127)."),
                                QStringLiteral("S")};
    QCommandLineOption threads{QStringLiteral("threads"),
                               QStringLiteral("Threads for pictures of a million pixels or more "
                                              "(default: every core; for bench: 1)."),
                               QStringLiteral("N")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("bench: print a JSON array instead of a table.")};
    QCommandLineOption compression{QStringLiteral("compression"),
                                   QStringLiteral("PNG compression from 0 (fastest) to 9 (smallest); default 1."),
                                   QStringLiteral("N")};
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("Write OUT in this format (png, bmp, jpg, ...) whatever its extension."),
                              QStringLiteral("FMT")};
    QCommandLineOption maxPixels{QStringLiteral("max-pixels"),
                                 QStringLiteral("Refuse pictures of more pixels than this (default 268435456, "
                                                "1 GiB of 32-bit pixels)."),
                                 QStringLiteral("N")};
    QCommandLineOption verbose{QStringLiteral("verbose"),
                               QStringLiteral("Report the time spent decoding and encoding besides blending.")};
    QCommandLineOption size{QStringLiteral("size"),
                            QStringLiteral("bench: a grid size to time; repeatable "
                                           "(default 256x100, 1920x1080 and 4096x4096)."),
                            QStringLiteral("WxH")};
};

QString Spelling(const QCommandLineOption& option)
{
    const QString name = option.names().constFirst();
    // A one-letter name becomes "-o", and a longer one becomes "--threads".
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// A decimal whole number from `lowest` to `highest`, with an optional sign and nothing around it.
template <typename Whole>
std::optional<Whole> ParseWholeNumber(const QString& text, Whole lowest, Whole highest)
{
    // Only ASCII digits parse, because from_chars works on the UTF-8 bytes.
    const QByteArray bytes = text.toUtf8();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // from_chars takes a minus sign but no plus sign; "+-5" must stay an error.
    if (last - first >= 2 && first[0] == '+' && first[1] != '-')
        ++first;
    Whole value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // A value too large for Whole makes from_chars report an error. Leading spaces and trailing
    // text such as "5x" also fail, and "10" with a range of 1 to 9 fails the range test.
    if (error != std::errc{} || end != last || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

template <typename Whole>
UsageError NotInRange(const QCommandLineOption& option, const QString& text, Whole lowest, Whole highest)
{
    // The text is quoted as typed, for example: --threads "0" is not a whole number from 1 to N.
    return {QStringLiteral("%1 \"%2\" is not a whole number from %3 to %4")
                .arg(Spelling(option), text)
                .arg(lowest)
                .arg(highest)};
}

// Options that belong to the other command are refused rather than silently ignored.
std::optional<UsageError> RefuseOptions(const QCommandLineParser& parser,
                                        std::initializer_list<const QCommandLineOption*> refused,
                                        const QString& command)
{
    // When several refused options are set, the first in list order is the one named.
    for (const QCommandLineOption* option : refused) {
        if (parser.isSet(*option))
            return UsageError{QStringLiteral("%1 does not apply to %2").arg(Spelling(*option), command)};
    }
    return std::nullopt;
}

std::variant<unsigned, UsageError> ParseThreads(const QCommandLineParser& parser, const Options& options,
                                                unsigned fallback)
{
    // Without --threads the caller's fallback is used: 1 for bench and the clamped core count for
    // a blend.
    if (!parser.isSet(options.threads))
        return fallback;
    const QString text = parser.value(options.threads);
    const auto threads = ParseWholeNumber(text, std::int32_t{1}, static_cast<std::int32_t>(MaxThreads));
    if (!threads)
        return NotInRange(options.threads, text, std::int32_t{1}, static_cast<std::int32_t>(MaxThreads));
    return static_cast<unsigned>(*threads);
}

constexpr std::int32_t LargestSide = std::numeric_limits<std::int32_t>::max();

std::optional<BenchSize> ParseSize(const QString& text)
{
    // The first x in either case splits the text, so "1920X1080" is read. "1920x1080x2" fails
    // because its height part is "1080x2", and "x5" fails on its empty width.
    const qsizetype cross = text.indexOf(u'x', 0, Qt::CaseInsensitive);
    if (cross < 0)
        return std::nullopt;
    const auto width = ParseWholeNumber(text.left(cross), std::int32_t{1}, LargestSide);
    const auto height = ParseWholeNumber(text.mid(cross + 1), std::int32_t{1}, LargestSide);
    if (!width || !height)
        return std::nullopt;
    return BenchSize{*width, *height};
}

Command ParseBench(const QCommandLineParser& parser, const Options& options, const QStringList& words)
{
    // words[0] is "bench", so any second word is an error.
    if (words.size() > 1)
        return UsageError{QStringLiteral("unexpected argument \"%1\" after bench").arg(words[1])};
    if (auto refused = RefuseOptions(parser,
                                     {&options.out, &options.strength, &options.compression, &options.format,
                                      &options.maxPixels, &options.verbose},
                                     BenchWord))
        return *refused;

    BenchOptions bench;
    bench.json = parser.isSet(options.json);
    const auto threads = ParseThreads(parser, options, 1);
    if (const auto* error = std::get_if<UsageError>(&threads))
        return *error;
    bench.threads = std::get<unsigned>(threads);

    // Sizes are kept in the order given, with duplicates timed again.
    for (const QString& text : parser.values(options.size)) {
        const auto size = ParseSize(text);
        if (!size) {
            return UsageError{QStringLiteral("%1 \"%2\" is not WIDTHxHEIGHT with whole numbers from 1 to %3")
                                  .arg(Spelling(options.size), text)
                                  .arg(LargestSide)};
        }
        bench.sizes.push_back(*size);
    }
    return bench;
}

Command ParseBlend(const QCommandLineParser& parser, const Options& options, const QStringList& words)
{
    const auto rule = std::find_if(AllRules.begin(), AllRules.end(), [&](pixels::BlendRule candidate) {
        const std::string_view name = ModeName(candidate);
        return words[0] == QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
    });
    if (rule == AllRules.end()) {
        return UsageError{QStringLiteral("unknown mode \"%1\": use weighted, average, brighten, darken, "
                                         "additive or bench")
                              .arg(words[0])};
    }
    // Positional words are checked first for count, then for -o, and then for options that belong
    // elsewhere, so the first problem found is the one reported.
    if (words.size() < 3)
        return UsageError{words.size() == 1 ? QStringLiteral("missing BASE and TOP pictures")
                                            : QStringLiteral("missing TOP picture")};
    if (words.size() > 3)
        return UsageError{QStringLiteral("unexpected argument \"%1\" after TOP").arg(words[3])};
    if (!parser.isSet(options.out))
        return UsageError{QStringLiteral("missing -o OUT, the picture to write")};
    if (auto refused = RefuseOptions(parser, {&options.json, &options.size}, words[0]))
        return *refused;
    // --strength is refused for every rule other than weighted, because only weighted takes it.
    if (*rule != pixels::BlendRule::Weighted) {
        if (auto refused = RefuseOptions(parser, {&options.strength}, words[0]))
            return *refused;
    }

    BlendRequest request;
    request.rule = *rule;
    request.basePath = words[1];
    request.topPath = words[2];
    request.outPath = parser.value(options.out);
    // Without --strength, request.strength keeps BlendRequest's own default.
    if (parser.isSet(options.strength)) {
        constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
        constexpr auto highest = std::numeric_limits<std::int32_t>::max();
        const QString text = parser.value(options.strength);
        const auto strength = ParseWholeNumber(text, lowest, highest);
        if (!strength)
            return NotInRange(options.strength, text, lowest, highest);
        request.strength = *strength;
    }
    // hardware_concurrency may return 0 when the count is unknown, and the clamp turns that into
    // 1.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, MaxThreads);
    const auto threads = ParseThreads(parser, options, cores);
    if (const auto* error = std::get_if<UsageError>(&threads))
        return *error;
    request.threads = std::get<unsigned>(threads);
    if (parser.isSet(options.compression)) {
        const QString text = parser.value(options.compression);
        const auto compression = ParseWholeNumber(text, pictures::FastestCompression, pictures::SmallestCompression);
        if (!compression)
            return NotInRange(options.compression, text, pictures::FastestCompression, pictures::SmallestCompression);
        request.compression = *compression;
    }
    if (parser.isSet(options.maxPixels)) {
        constexpr auto highest = std::numeric_limits<std::int64_t>::max();
        const QString text = parser.value(options.maxPixels);
        const auto maxPixels = ParseWholeNumber(text, std::int64_t{1}, highest);
        if (!maxPixels)
            return NotInRange(options.maxPixels, text, std::int64_t{1}, highest);
        request.maxPixels = *maxPixels;
    }
    // An unset --format reads as an empty string, which leaves the choice to OUT's extension in
    // OutputOptions.
    request.format = parser.value(options.format);
    request.verbose = parser.isSet(options.verbose);
    return request;
}

} // namespace

std::string_view ModeName(pixels::BlendRule rule)
{
    switch (rule) {
    case pixels::BlendRule::Weighted:
        return "weighted";
    case pixels::BlendRule::Average:
        return "average";
    case pixels::BlendRule::Brighten:
        return "brighten";
    case pixels::BlendRule::Darken:
        return "darken";
    case pixels::BlendRule::Additive:
        return "additive";
    }
    // A value outside the five rules gets an empty name.
    return {};
}

namespace {

QString EscapeControls(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    // A newline becomes "\n" and a tab becomes "\t". Any other control character becomes \x and
    // two hex digits, so BEL prints as "\x07" and cannot ring or move the terminal.
    for (const QChar character : text) {
        if (character == u'\n')
            escaped += QStringLiteral("\\n");
        else if (character == u'\t')
            escaped += QStringLiteral("\\t");
        else if (character.category() == QChar::Other_Control)
            escaped += QStringLiteral("\\x%1").arg(static_cast<uint>(character.unicode()), 2, 16, QLatin1Char('0'));
        else
            escaped += character;
    }
    return escaped;
}

} // namespace

// Every message gets the "pixelblend: " prefix and ends with a line break, so callers pass the
// bare text.
void PrintError(std::FILE* errors, const QString& message)
{
    // Values echoed from the command line may hold line breaks and terminal controls.
    std::fputs(QStringLiteral("pixelblend: %1\n").arg(EscapeControls(message)).toUtf8().constData(), errors);
}

Command ParseCommandLine(const QStringList& arguments)
{
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({options.out, options.strength, options.threads, options.compression, options.format,
                       options.maxPixels, options.verbose, options.json, options.size});
    parser.addPositionalArgument(QStringLiteral("MODE"),
                                 QStringLiteral("weighted, average, brighten, darken, additive, or bench."));
    parser.addPositionalArgument(QStringLiteral("BASE"),
                                 QStringLiteral("The picture the rule starts from; its alpha is kept."));
    parser.addPositionalArgument(QStringLiteral("TOP"), QStringLiteral("The picture blended onto BASE."));

    if (!parser.parse(arguments))
        return UsageError{parser.errorText()};
    // process() gives --help, --help-all and --version the behaviour of every Qt program, but it
    // ends a failed parse with status 1 where a usage error here ends with 2: hence parse() first.
    parser.process(arguments);

    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return UsageError{QStringLiteral("missing MODE: weighted, average, brighten, darken, additive or bench")};
    // Only an exact "bench" as the first word selects benchmarking, and anything else is treated
    // as a blend MODE.
    if (words[0] == BenchWord)
        return ParseBench(parser, options, words);
    return ParseBlend(parser, options, words);
}

} // namespace cli
