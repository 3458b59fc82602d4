// Entry point of pixelblend-bench, the operators' benchmark of the build tree: read the options,
// make the one executor, time.
#include "tools/bench/OperatorBench.h"

#include "engine/Executor.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace {

constexpr int MaxThreads = 1024;

// Every usage error prints through here with the tool's prefix and ends with status 2.
int UsageError(const QString& message)
{
    std::fprintf(stderr, "pixelblend-bench: %s\n", message.toUtf8().constData());
    return bench::ExitUsage;
}

std::optional<bench::BenchSize> ParseSize(const QString& text)
{
    // The split ignores case, so 1920X1080 parses too. Keeping empty parts makes "x100" yield an
    // empty width that toInt rejects, and "1x2x3" fails the two-part check.
    const QStringList sides = text.split(u'x', Qt::KeepEmptyParts, Qt::CaseInsensitive);
    if (sides.size() != 2)
        return std::nullopt;
    bool widthOk = false;
    bool heightOk = false;
    const int width = sides[0].toInt(&widthOk);
    const int height = sides[1].toInt(&heightOk);
    // toInt also fails on values beyond int, so any accepted side lies between 1 and the largest
    // int.
    if (!widthOk || !heightOk || width < 1 || height < 1)
        return std::nullopt;
    return bench::BenchSize{width, height};
}

} // namespace

int main(int argc, char* argv[])
{
    const QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pixelblend-bench"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PIXELBLEND_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times every blend rule of pixelblend against a loop that only moves the same bytes,\n"
                       "measured in the same run, and prints nanoseconds per pixel, GB/s and the ratio."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print a JSON array instead of a table."));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("Time the banded run on N threads (default 1)."),
                                     QStringLiteral("N"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("A grid size to time; repeatable (default 256x100, 1920x1080 and "
                                                 "4096x4096)."),
                                  QStringLiteral("WxH"));
    parser.addOptions({json, threads, size});
    // Qt's process() would end a usage error with status 1; the tool's status for one is 2.
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    // Help and version are handled here because parse() does not act on them. showHelp and
    // showVersion end the process.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(EXIT_SUCCESS);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));

    bench::BenchRequest request;
    request.json = parser.isSet(json);
    if (parser.isSet(threads)) {
        bool ok = false;
        const int count = parser.value(threads).toInt(&ok);
        // An input such as "0", "abc" or "2000" is rejected with status 2 rather than clamped.
        if (!ok || count < 1 || count > MaxThreads) {
            return UsageError(QStringLiteral("--threads \"%1\" is not a whole number from 1 to %2")
                                  .arg(parser.value(threads))
                                  .arg(MaxThreads));
        }
        request.threads = static_cast<unsigned>(count);
    }
    // Sizes are kept in the order given. With no --size the list stays empty, and RunOperatorBench
    // then picks its own defaults.
    for (const QString& text : parser.values(size)) {
        const auto parsed = ParseSize(text);
        if (!parsed) {
            return UsageError(QStringLiteral("--size \"%1\" is not WIDTHxHEIGHT with whole numbers from 1 to %2")
                                  .arg(text)
                                  .arg(std::numeric_limits<int>::max()));
        }
        request.sizes.push_back(*parsed);
    }
    // A single executor serves every size and operator and is passed by reference.
    engine::Executor executor;
    return bench::RunOperatorBench(request, executor, stdout, stderr);
}
