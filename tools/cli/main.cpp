// Entry point of the pixelblend command-line tool: read the command line, then blend, stack,
// run a batch or time.
#include "tools/cli/Batch.h"
#include "tools/cli/Bench.h"
#include "tools/cli/BlendCommand.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/FrameStack.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

#include <unistd.h>

namespace {

// While one thread decodes, codecs hold descriptor 2 back (see pictures/QuietCodecs.h); the
// messages and progress of runs that decode on several threads go through a copy of it that
// stays open all along.
std::FILE* LastingStandardError()
{
    const int copy = ::dup(STDERR_FILENO);
    std::FILE* stream = copy >= 0 ? ::fdopen(copy, "w") : nullptr;
    if (!stream)
        return stderr;
    std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    return stream;
}

} // namespace

int main(int argc, char* argv[])
{
    const QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pixelblend"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PIXELBLEND_VERSION));
    try {
        const cli::Command command = cli::ParseCommandLine(QCoreApplication::arguments());
        if (const auto* usage = std::get_if<cli::UsageError>(&command)) {
            cli::PrintError(stderr, usage->message);
            return cli::ExitUsage;
        }
        if (const auto* bench = std::get_if<cli::BenchOptions>(&command))
            return cli::RunBench(*bench, stdout);
        if (const auto* batch = std::get_if<cli::BatchOptions>(&command))
            return cli::RunBatch(*batch, stdout, LastingStandardError());
        if (const auto* stack = std::get_if<cli::StackRequest>(&command))
            return cli::RunStack(*stack, stdout, LastingStandardError());
        return cli::RunBlend(std::get<cli::BlendRequest>(command), stdout, stderr);
    } catch (const std::exception& failure) {
        // Threads that cannot be started or memory that cannot be had end the run, not the process.
        cli::PrintError(stderr, QString::fromLocal8Bit(failure.what()));
        return cli::ExitFailure;
    }
}
