// Entry point of the pixelblend command-line tool: read the command line, set up what the whole
// process shares (the codecs' limits and silence, the one executor), then run the command.
#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/Messages.h"
#include "cli/Pipeline.h"
#include "cli/WholePath.h"

#include "engine/Executor.h"
#include "pictures/PictureReader.h"
#include "pictures/QuietCodecs.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <variant>

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// The limits the whole-picture decoders are held to for the whole run: a blend's own, the default otherwise.
pictures::ReadLimits DecoderLimits(const cli::Command& command)
{
    if (const auto* blend = std::get_if<cli::BlendRequest>(&command))
        return {blend->maxPixels.value_or(pictures::DefaultMaxPixels)};
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    const QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pixelblend"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PIXELBLEND_VERSION));
    const auto command = cli::ParseCommandLine(QCoreApplication::arguments());
    if (!command) {
        cli::PrintError(stderr, command.error().message);
        return cli::ExitUsage;
    }

    cli::SetWholePictureLimits(DecoderLimits(*command));
    const pictures::QuietCodecs quietCodecs;
    std::FILE* errors = quietCodecs.Errors();
    engine::Executor executor;
    return std::visit(
        Overloaded{
            [&](const cli::BlendRequest& request) { return cli::RunBlend(request, executor, stdout, errors); },
            [&](const cli::BatchRequest& request) { return cli::RunBatch(request, executor, stdout, errors); },
            [&](const cli::TextRequest& request) {
                std::fputs(request.text.toUtf8().constData(), stdout);
                return EXIT_SUCCESS;
            },
        },
        *command);
}
