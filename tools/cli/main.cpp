// Entry point of the pixelblend command-line tool: read the command line, then blend or time.
#include "tools/cli/BlendCommand.h"
#include "tools/cli/Bench.h"
#include "tools/cli/CommandLine.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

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
        return cli::RunBlend(std::get<cli::BlendRequest>(command), stdout, stderr);
    } catch (const std::exception& failure) {
        // Threads that cannot be started or memory that cannot be had end the run, not the process.
        cli::PrintError(stderr, QString::fromLocal8Bit(failure.what()));
        return cli::ExitFailure;
    }
}
