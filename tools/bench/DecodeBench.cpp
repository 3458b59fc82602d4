// pixelblend-decode-bench: the whole-picture decoders against the row readers on the same file in
// memory, in one run, on a photo-like picture (smooth colour over fine noise); the rows are read
// in bands of 64 into one band of cells, as a streamed run holds them.
//
//   pixelblend-decode-bench [--size=WxH] [Google Benchmark options]
#include "pictures/BmpDecoder.h"
#include "pictures/JpegDecoder.h"
#include "pictures/PngDecoder.h"
#include "pictures/PngEncoder.h"
#include "pictures/RowReaders.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Main may replace this from --size before any benchmark runs. The benchmarks read it again to
// size the band and the byte counts, so it must not change after the first File call has built and
// cached the picture.
QSize PictureSize{4096, 4096};

// The fixed seed 7 gives every run the same picture. Each channel is a smooth wave plus normal
// grain with a spread of 6. At x = y = 0 the smooth parts are red 128 + 100·sin 0 = 128, green 120
// + 90·cos 0 = 210 and blue 110 + 80·sin 0·cos 0 = 110, each before grain.
QImage PhotoLike(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    std::mt19937 noise(7);
    std::normal_distribution<double> grain(0.0, 6.0);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double u = x / 311.0;
            const double v = y / 257.0;
            const auto channel = [&](double smooth) {
                // The value is clamped to 0..255 before the cast, so the cast only truncates the
                // fraction toward zero.
                return static_cast<int>(std::clamp(smooth + grain(noise), 0.0, 255.0));
            };
            row[x] = qRgb(channel(128 + 100 * std::sin(u + 0.5 * v)), channel(120 + 90 * std::cos(0.7 * u - v)),
                          channel(110 + 80 * std::sin(1.3 * v) * std::cos(0.4 * u)));
        }
    }
    return picture;
}

QByteArray Encoded(const QImage& picture, const char* format)
{
    // PNG goes through the project's own encoder with 6 as its second argument. The result is
    // dereferenced unchecked.
    if (std::strcmp(format, "png") == 0)
        return *pictures::EncodePng(picture, 6);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Other formats go through Qt's writer with 90 as its quality argument.
    picture.save(&buffer, format, 90);
    return bytes;
}

// Each format is encoded once, on first request, and kept by name for the rest of the process. The
// returned reference stays valid because inserting into a std::map never moves existing entries.
const QByteArray& File(const char* format)
{
    static const QImage picture = PhotoLike(PictureSize);
    static std::map<std::string, QByteArray> files;
    auto found = files.find(format);
    if (found == files.end())
        found = files.emplace(format, Encoded(picture, format)).first;
    return found->second;
}

// The view borrows the array's storage, so it is only valid while the cached file lives.
std::span<const uchar> Bytes(const QByteArray& file)
{
    return {reinterpret_cast<const uchar*>(file.constData()), static_cast<std::size_t>(file.size())};
}

using WholeDecoder = std::optional<QImage> (*)(std::span<const uchar>);
using RowsOpener = pictures::Expected<std::unique_ptr<pictures::RowReader>> (*)(std::unique_ptr<pictures::ByteSource>);

void Whole(benchmark::State& state, const char* format, WholeDecoder decode)
{
    const QByteArray& file = File(format);
    for (auto _ : state) {
        // Each iteration decodes the whole picture from memory. A nullopt marks the benchmark as
        // errored instead of timing a failure.
        std::optional<QImage> picture = decode(Bytes(file));
        if (!picture)
            state.SkipWithError("the decoder declined the file");
        benchmark::DoNotOptimize(picture);
    }
    // Throughput counts 4 bytes per decoded pixel, whatever the encoded size, so Whole and Rows
    // results compare directly. At 4096x4096 that is 67,108,864 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * PictureSize.width() * PictureSize.height() * 4);
}

void Rows(benchmark::State& state, const char* format, RowsOpener open)
{
    constexpr int bandRows = 64;
    const QByteArray& file = File(format);
    // One band of 64 rows is allocated outside the timed loop and reused for every read.
    std::vector<pixels::PixelQuad> band(static_cast<std::size_t>(PictureSize.width()) * bandRows);
    for (auto _ : state) {
        // A fresh reader over a new memory source each iteration starts again at the first row.
        auto rows = open(std::make_unique<pictures::MemorySource>(Bytes(file)));
        bool read = rows.has_value();
        for (int top = 0; read && top < PictureSize.height(); top += bandRows) {
            // The last band may be short: a height of 100 reads bands of 64 and then 36 rows.
            const auto count = static_cast<std::size_t>(std::min(bandRows, PictureSize.height() - top));
            read =
                (*rows)->Read(std::span(band).first(count * static_cast<std::size_t>(PictureSize.width()))).has_value();
        }
        // When open failed, read is false, so the short-circuit never dereferences rows.
        if (!read || !(*rows)->Finish())
            state.SkipWithError("the rows declined the file");
        benchmark::DoNotOptimize(band.data());
    }
    state.SetBytesProcessed(state.iterations() * PictureSize.width() * PictureSize.height() * 4);
}

} // namespace

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    // Any argument of the form --size=WxH with both sides positive replaces the size, and the last
    // such argument wins.
    for (int index = 1; index < argc; ++index) {
        int width = 0;
        int height = 0;
        if (std::sscanf(argv[index], "--size=%dx%d", &width, &height) == 2 && width > 0 && height > 0)
            PictureSize = QSize(width, height);
    }
    const auto whole = [](const char* format, WholeDecoder decode) {
        benchmark::RegisterBenchmark((std::string("Whole/") + format).c_str(), Whole, format, decode)
            ->Unit(benchmark::kMillisecond);
    };
    const auto rows = [](const char* format, RowsOpener open) {
        benchmark::RegisterBenchmark((std::string("Rows/") + format).c_str(), Rows, format, open)
            ->Unit(benchmark::kMillisecond);
    };
    // The format strings are literals, so they outlive the registered runs that hold them.
    whole("png", pictures::DecodeCommonPng);
    rows("png", pictures::OpenPngRows);
    whole("jpeg", pictures::DecodeCommonJpeg);
    rows("jpeg", pictures::OpenJpegRows);
    whole("bmp", pictures::DecodeCommonBmp);
    rows("bmp", pictures::OpenBmpRows);
    // PPM is timed only through its row reader.
    rows("ppm", pictures::OpenPnmRows);
    // Google Benchmark's own options, such as filters, are read only after every benchmark has
    // been registered.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
