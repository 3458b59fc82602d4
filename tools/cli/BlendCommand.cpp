// Runs one blend from files to file; only the blend itself is timed, not the file input and output.
#include "tools/cli/BlendCommand.h"

#include "tools/cli/Bands.h"
#include "tools/cli/PictureFiles.h"

#include <bit>
#include <chrono>
#include <cstdlib>

namespace cli {
namespace {

static_assert(std::endian::native == std::endian::little,
              "QImage::Format_RGB32 and Format_ARGB32 keep blue, green, red, alpha in memory in that "
              "order only on little-endian machines");

std::size_t CellCount(const QImage& picture)
{
    return static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height());
}

std::span<pixels::PixelQuad> Cells(QImage& picture)
{
    return {reinterpret_cast<pixels::PixelQuad*>(picture.bits()), CellCount(picture)};
}

std::span<const pixels::PixelQuad> Cells(const QImage& picture)
{
    return {reinterpret_cast<const pixels::PixelQuad*>(picture.constBits()), CellCount(picture)};
}

QString SizeText(const QImage& picture)
{
    return QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height());
}

int Fail(std::FILE* errors, const QString& message)
{
    PrintError(errors, message);
    return ExitFailure;
}

} // namespace

int RunBlend(const BlendRequest& request, std::FILE* out, std::FILE* errors)
{
    const auto format = OutputFormat(request.outPath);
    if (const auto* error = std::get_if<FileError>(&format))
        return Fail(errors, error->message);
    auto base = ReadPicture(request.basePath);
    if (const auto* error = std::get_if<FileError>(&base))
        return Fail(errors, error->message);
    const auto top = ReadPicture(request.topPath);
    if (const auto* error = std::get_if<FileError>(&top))
        return Fail(errors, error->message);

    QImage& basePicture = std::get<QImage>(base);
    const QImage& topPicture = std::get<QImage>(top);
    if (basePicture.size() != topPicture.size()) {
        return Fail(errors, QStringLiteral("%1 is %2 but %3 is %4")
                                .arg(request.basePath, SizeText(basePicture), request.topPath, SizeText(topPicture)));
    }

    const std::span<pixels::PixelQuad> baseCells = Cells(basePicture);
    const std::span<const pixels::PixelQuad> topCells = Cells(topPicture);
    const auto start = std::chrono::steady_clock::now();
    BlendInBands(request.rule, baseCells, topCells, request.strength, request.threads);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;

    if (const auto error = WritePicture(basePicture, request.outPath, std::get<QByteArray>(format)))
        return Fail(errors, error->message);
    const std::string_view mode = ModeName(request.rule);
    const QString report = QStringLiteral("%1 %2 %3 ms\n")
                               .arg(QLatin1String(mode.data(), static_cast<qsizetype>(mode.size())),
                                    SizeText(basePicture))
                               .arg(elapsed.count(), 0, 'f', 3);
    std::fputs(report.toUtf8().constData(), out);
    return EXIT_SUCCESS;
}

} // namespace cli
