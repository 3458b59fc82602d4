// Runs one blend from files to file: both inputs decode on two threads, the blend runs in bands,
// and the result is encoded and written through the one picture path.
#include "tools/cli/BlendCommand.h"

#include "tools/cli/Bands.h"

#include "pictures/PictureReader.h"
#include "pictures/PictureWriter.h"

#include <QImage>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace cli {
namespace {

// Cells reinterprets each 4-byte QImage pixel as a PixelQuad, so on any other byte order the build
// stops here rather than blending with the channels mixed up.
static_assert(std::endian::native == std::endian::little,
              "QImage::Format_RGB32 and Format_ARGB32 keep blue, green, red, alpha in memory in that "
              "order only on little-endian machines");

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t CellCount(const QImage& picture)
{
    // The product is taken in size_t, because a 50000x50000 picture has 2.5 billion cells, which
    // is more than int can hold.
    return static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height());
}

} // namespace

std::span<pixels::PixelQuad> Cells(QImage& picture)
{
    // This assumes a 4-byte-per-pixel picture as pictures/ delivers it. Qt pads scanlines only to
    // 32 bits, so such rows lie back to back. bits() detaches shared pixel data, so writes through
    // the span change this QImage alone.
    return {reinterpret_cast<pixels::PixelQuad*>(picture.bits()), CellCount(picture)};
}

std::span<const pixels::PixelQuad> Cells(const QImage& picture)
{
    // constBits() does not detach, which suits the read-only view.
    return {reinterpret_cast<const pixels::PixelQuad*>(picture.constBits()), CellCount(picture)};
}

QString SizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString SourceName(const QString& source)
{
    return source == pictures::StandardStream ? QStringLiteral("standard input") : source;
}

BlendFailure ReadFailure(const QString& source, const pictures::ReadError& error)
{
    QString message = QStringLiteral("cannot read %1: %2").arg(SourceName(source), error.reason);
    // Only a too-large refusal gets the hint, since --max-pixels is the one knob that changes it.
    if (error.kind == pictures::ReadFailure::TooLarge)
        message += QStringLiteral(" (--max-pixels sets the limit)");
    return {message};
}

BlendFailure WriteFailure(const QString& destination, const pictures::WriteError& error)
{
    const QString name = destination == pictures::StandardStream ? QStringLiteral("standard output") : destination;
    return {QStringLiteral("cannot write %1: %2").arg(name, error.reason)};
}

QString ReducedDepthWarning(const QString& source)
{
    return QStringLiteral("warning: %1 has more than 8 bits per channel; they are reduced to 8")
        .arg(SourceName(source));
}

// The output format is settled from --format or the extension of OUT. For example, "--compression
// 5 -o out.jpg" fails here because compression applies only to PNG.
std::variant<pictures::WriteOptions, BlendFailure> OutputOptions(const QString& outPath, const QString& format,
                                                                 std::optional<int> compression)
{
    const auto picked = pictures::WriteFormat(outPath, format);
    if (const auto* error = std::get_if<pictures::WriteError>(&picked))
        return WriteFailure(outPath, *error);
    pictures::WriteOptions options;
    options.format = std::get<QByteArray>(picked);
    if (compression) {
        if (options.format != "png")
            return BlendFailure{QStringLiteral("--compression applies to PNG only, not to %1")
                                    .arg(QString::fromLatin1(options.format))};
        options.compression = *compression;
    }
    return options;
}

std::variant<BlendResult, BlendFailure> BlendFiles(const BlendRequest& request)
{
    // OUT's format is checked before either input is opened, so a bad OUT fails without reading
    // anything.
    const auto output = OutputOptions(request.outPath, request.format, request.compression);
    if (const auto* failure = std::get_if<BlendFailure>(&output))
        return *failure;
    const auto& writeOptions = std::get<pictures::WriteOptions>(output);
    if (request.basePath == pictures::StandardStream && request.topPath == pictures::StandardStream)
        return BlendFailure{QStringLiteral("standard input can be BASE or TOP, not both")};

    const pictures::ReadLimits limits{request.maxPixels};
    const auto start = Clock::now();
    // Opening reads only as far as the size, so two sizes are refused at 435 before either full
    // decode.
    auto base = pictures::PictureInput::Open(request.basePath, limits);
    if (const auto* error = std::get_if<pictures::ReadError>(&base))
        return ReadFailure(request.basePath, *error);
    auto top = pictures::PictureInput::Open(request.topPath, limits);
    if (const auto* error = std::get_if<pictures::ReadError>(&top))
        return ReadFailure(request.topPath, *error);
    pictures::PictureInput& baseInput = std::get<pictures::PictureInput>(base);
    pictures::PictureInput& topInput = std::get<pictures::PictureInput>(top);
    if (baseInput.Size() != topInput.Size()) {
        return BlendFailure{QStringLiteral("%1 is %2 but %3 is %4")
                                .arg(SourceName(request.basePath), SizeText(baseInput.Size()),
                                     SourceName(request.topPath), SizeText(topInput.Size()))};
    }

    // One thread keeps both decodes on it, as a batch wants of each of its pairs.
    std::optional<std::variant<QImage, pictures::ReadError>> topDecoded;
    std::thread topThread;
    if (request.threads > 1)
        topThread = std::thread([&] { topDecoded = topInput.Decode(); });
    auto baseDecoded = baseInput.Decode();
    if (topThread.joinable())
        topThread.join();
    else
        topDecoded = topInput.Decode();
    // Errors are checked only after both decodes finish, and base is reported first when both
    // fail.
    if (const auto* error = std::get_if<pictures::ReadError>(&baseDecoded))
        return ReadFailure(request.basePath, *error);
    if (const auto* error = std::get_if<pictures::ReadError>(&*topDecoded))
        return ReadFailure(request.topPath, *error);
    BlendResult result;
    // The time runs from before both Open calls, so header reading counts as decoding too.
    result.decodeMs = MillisecondsSince(start);
    // Warnings are listed base first, then top, and they reach the user only when the whole run
    // succeeds.
    for (const auto& [input, source] :
         {std::pair{&baseInput, &request.basePath}, std::pair{&topInput, &request.topPath}}) {
        if (input->ReducedDepth())
            result.warnings << ReducedDepthWarning(*source);
    }

    QImage& basePicture = std::get<QImage>(baseDecoded);
    const QImage& topPicture = std::get<QImage>(*topDecoded);
    // The headers may have told a size the codecs did not keep to.
    if (basePicture.size() != topPicture.size()) {
        return BlendFailure{QStringLiteral("%1 is %2 but %3 is %4")
                                .arg(SourceName(request.basePath), SizeText(basePicture.size()),
                                     SourceName(request.topPath), SizeText(topPicture.size()))};
    }
    result.size = basePicture.size();
    const auto blendStart = Clock::now();
    // The blend writes into basePicture, and that same picture is then encoded as OUT.
    BlendInBands(request.rule, Cells(basePicture), Cells(topPicture), request.strength, request.threads);
    result.blendMs = MillisecondsSince(blendStart);

    const auto encodeStart = Clock::now();
    // encodeMs covers both encoding and writing the file or stream.
    if (const auto error = pictures::WritePicture(basePicture, request.outPath, writeOptions))
        return WriteFailure(request.outPath, *error);
    result.encodeMs = MillisecondsSince(encodeStart);
    return result;
}

int RunBlend(const BlendRequest& request, std::FILE* out, std::FILE* errors)
{
    const auto run = BlendFiles(request);
    if (const auto* failure = std::get_if<BlendFailure>(&run)) {
        PrintError(errors, failure->message);
        return ExitFailure;
    }
    const BlendResult& result = std::get<BlendResult>(run);
    for (const QString& warning : result.warnings)
        PrintError(errors, warning);
    const std::string_view mode = pixels::RuleName(request.rule);
    // For example, this gives "weighted 1920x1080 3.142 ms", with every time shown to three
    // decimals.
    QString report = QStringLiteral("%1 %2 %3 ms")
                         .arg(QLatin1String(mode.data(), static_cast<qsizetype>(mode.size())), SizeText(result.size))
                         .arg(result.blendMs, 0, 'f', 3);
    if (request.verbose) {
        report += QStringLiteral(", decode %1 ms, encode %2 ms")
                      .arg(result.decodeMs, 0, 'f', 3)
                      .arg(result.encodeMs, 0, 'f', 3);
    }
    // Standard output may be carrying the picture itself.
    std::FILE* reportStream = request.outPath == pictures::StandardStream ? errors : out;
    std::fputs((report + u'\n').toUtf8().constData(), reportStream);
    return EXIT_SUCCESS;
}

} // namespace cli
