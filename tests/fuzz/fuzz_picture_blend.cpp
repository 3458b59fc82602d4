// The command-line tool's path from picture files to a blended picture and back to bytes, all
// in memory and in the tool's order: both headers read and held to the pixel limit, the sizes
// compared before either picture is decoded, both decoded, the rule applied, the result encoded.
// Whatever the bytes, the path must end in a refusal or in a picture that keeps every promise:
// 32-bit cells within the limit, the same cells as the plain scalar rule gives, and a lossless
// file that reads back to exactly those cells.
#include "pictures/PictureReader.h"
#include "pictures/PictureWriter.h"
#include "pixels/BlendOperators.h"
#include "pixels/BlendRules.h"
#include "tests/fuzz/BlendInput.h"

#include <QImage>

#include <sanitizer/common_interface_defs.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <unistd.h>

namespace {

using pixels::BlendRule;
using pixels::PixelQuad;

// Far below the tool's default, so that no picture within the limit comes near the fuzzer's
// memory limits and a decode that allocates much more than its header allowed stands out.
constexpr std::int64_t MaxPixels = std::int64_t{1} << 22;

// The codecs' chatter is sent to the null device while they work, so reports go to a copy of
// the standard error stream made at start.
int s_reports = STDERR_FILENO;

void Require(bool holds, const char* promise)
{
    if (!holds) {
        dprintf(s_reports, "broken promise: %s\n", promise);
        std::abort();
    }
}

std::span<PixelQuad> Cells(QImage& picture)
{
    return {reinterpret_cast<PixelQuad*>(picture.bits()),
            static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height())};
}

std::span<const PixelQuad> Cells(const QImage& picture)
{
    return {reinterpret_cast<const PixelQuad*>(picture.constBits()),
            static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height())};
}

bool WithinLimit(QSize size)
{
    return size.isValid() && std::int64_t{size.width()} * size.height() <= MaxPixels;
}

std::optional<pictures::PictureInput> Open(const QByteArray& bytes)
{
    auto input = pictures::PictureInput::FromBytes(bytes, pictures::ReadLimits{MaxPixels});
    if (!input)
        return std::nullopt;
    Require(WithinLimit(input->Size()), "an opened picture's header is within the limit");
    return std::move(*input);
}

bool IsCells(const QImage& picture)
{
    return WithinLimit(picture.size()) &&
           (picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32) &&
           picture.bytesPerLine() == qsizetype{picture.width()} * 4;
}

std::optional<QImage> Decode(pictures::PictureInput& input)
{
    auto picture = input.Decode();
    if (!picture)
        return std::nullopt;
    Require(IsCells(*picture), "a decoded picture is unpadded 32-bit cells within the limit");
    return std::move(*picture);
}

// The plain loop the vector paths must agree with, cell for cell.
std::vector<PixelQuad> ScalarBlend(BlendRule rule, std::span<const PixelQuad> base, std::span<const PixelQuad> top,
                                   std::int32_t strength)
{
    std::vector<PixelQuad> cells(base.begin(), base.end());
    switch (rule) {
    case BlendRule::Weighted:
        pixels::BlendCells(cells, top, pixels::WeightedRule{strength});
        break;
    case BlendRule::Average:
        pixels::BlendCells(cells, top, pixels::AverageChannel);
        break;
    case BlendRule::Brighten:
        pixels::BlendCells(cells, top, pixels::BrightenChannel);
        break;
    case BlendRule::Darken:
        pixels::BlendCells(cells, top, pixels::DarkenChannel);
        break;
    case BlendRule::Additive:
        pixels::BlendCells(cells, top, pixels::AdditiveChannel);
        break;
    case BlendRule::Multiply:
        pixels::BlendCells(cells, top, pixels::MultiplyChannel);
        break;
    case BlendRule::Screen:
        pixels::BlendCells(cells, top, pixels::ScreenChannel);
        break;
    case BlendRule::Overlay:
        pixels::BlendCells(cells, top, pixels::OverlayChannel);
        break;
    case BlendRule::SoftLight:
        pixels::BlendCells(cells, top, pixels::SoftLightChannel);
        break;
    case BlendRule::HardLight:
        pixels::BlendCells(cells, top, pixels::HardLightChannel);
        break;
    case BlendRule::Difference:
        pixels::BlendCells(cells, top, pixels::DifferenceChannel);
        break;
    case BlendRule::Subtract:
        pixels::BlendCells(cells, top, pixels::SubtractChannel);
        break;
    }
    return cells;
}

bool SameCells(std::span<const PixelQuad> left, std::span<const PixelQuad> right, bool withAlpha)
{
    if (left.size() != right.size())
        return false;
    for (std::size_t index = 0; index < left.size(); ++index) {
        const PixelQuad& a = left[index];
        const PixelQuad& b = right[index];
        if (a.Blue != b.Blue || a.Green != b.Green || a.Red != b.Red || (withAlpha && a.Reserved != b.Reserved))
            return false;
    }
    return true;
}

// Writes the blended picture and, in the lossless formats, reads it back. BMP and PPM keep no
// alpha, so only PNG's is compared; JPEG changes the cells and refuses sides
// above 65535, so it only has to come back from the encoder.
void WriteAndReadBack(const QImage& blended, const char* format, int compression)
{
    pictures::WriteOptions options;
    options.format = format;
    options.compression = compression;
    const auto encoded = pictures::EncodePicture(blended, options);
    if (std::strcmp(format, "jpg") == 0)
        return;
    Require(encoded.has_value(), "a picture within the limit is written losslessly");
    auto readBack = pictures::ReadPictureFromBytes(*encoded, pictures::ReadLimits{MaxPixels});
    Require(readBack.has_value(), "a written picture reads back");
    const QImage& again = *readBack;
    const bool withAlpha = std::strcmp(format, "png") == 0 && blended.hasAlphaChannel();
    Require(again.size() == blended.size() && SameCells(Cells(again), Cells(blended), withAlpha),
            "a written picture reads back to the cells written");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const int copy = ::dup(STDERR_FILENO);
    if (copy >= 0) {
        s_reports = copy;
        // A log_path (the tests give one) already keeps the sanitizers' reports out of the
        // silenced stream, in files the test run reads afterwards.
        const char* options = std::getenv("ASAN_OPTIONS");
        if (!options || !std::strstr(options, "log_path="))
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(copy)));
    }
    pictures::CapDecoderAllocation(pictures::ReadLimits{MaxPixels});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<fuzzinput::BlendInput> input = fuzzinput::ParseBlendInput(data, size);
    if (!input)
        return 0;
    std::optional<pictures::PictureInput> base = Open(input->base);
    if (!base)
        return 0;
    std::optional<pictures::PictureInput> top = Open(input->top);
    if (!top || base->Size() != top->Size())
        return 0;
    std::optional<QImage> basePicture = Decode(*base);
    const std::optional<QImage> topPicture = Decode(*top);
    // The headers may have told a size the codecs did not keep to; the tool refuses that too.
    if (!basePicture || !topPicture || basePicture->size() != topPicture->size())
        return 0;

    const std::vector<PixelQuad> expected =
        ScalarBlend(input->rule, Cells(std::as_const(*basePicture)), Cells(*topPicture), input->strength);
    pixels::ApplyBlend(input->rule, Cells(*basePicture), Cells(*topPicture), input->strength);
    Require(SameCells(Cells(std::as_const(*basePicture)), expected, true),
            "the blend gives the scalar rule's cells and leaves the fourth byte alone");

    WriteAndReadBack(*basePicture, fuzzinput::OutputFormats[input->outputFormat], input->compression);
    return 0;
}
