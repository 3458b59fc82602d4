// Times every blend rule and the in-place memory traffic baseline with Google Benchmark, one
// picture size at a time, and prints the medians as a table or JSON.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tools/bench/OperatorBench.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep; re-includes this file per instruction set

#include <hwy/highway.h>

#include "engine/Bands.h"
#include "pixels/BlendOperators.h"
#include "pixels/PixelGrid.h"
#include "tools/bench/OperatorBench.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace bench {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The baseline: base |= top, byte by byte, at the widest vectors the processor has, so it
// moves exactly the bytes an in-place blend moves and does next to no arithmetic.
void OrInto(std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top)
{
    const hn::ScalableTag<std::uint8_t> bytes;
    const std::size_t lanes = hn::Lanes(bytes);
    auto* baseBytes = reinterpret_cast<std::uint8_t*>(base.data());
    const auto* topBytes = reinterpret_cast<const std::uint8_t*>(top.data());
    const std::size_t count = base.size_bytes();
    std::size_t index = 0;
    for (; index + lanes <= count; index += lanes) {
        hn::StoreU(hn::Or(hn::LoadU(bytes, baseBytes + index), hn::LoadU(bytes, topBytes + index)), bytes,
                   baseBytes + index);
    }
    for (; index < count; ++index) {
        baseBytes[index] |= topBytes[index];
    }
}

} // namespace HWY_NAMESPACE
} // namespace bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace bench {

HWY_EXPORT(OrInto);

namespace {

constexpr double BytesPerPixel = 12.0; // base read and written, top read
constexpr int Repetitions = 15;
constexpr int ColdPasses = 3;
constexpr double MinimumSecondsPerRepetition = 0.02;
constexpr std::int32_t WeightedStrength = 127;
constexpr std::int32_t WideWeightedStrength = 300;

struct Measurement {
    std::string operatorName;
    BenchSize size;
    std::size_t threads; // used, which below the banding threshold is one whatever was asked
    double nsPerPixel;
    double ratioToBaseline;
    double coldNsPerPixel;
};

// Keeps the median of each benchmark's repetitions, by benchmark name, and prints nothing.
class MedianCollector final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_nsPerIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    double NsPerIteration(const std::string& name) const { return m_nsPerIteration.at(name); }

private:
    std::map<std::string, double> m_nsPerIteration;
};

// SplitMix64: varied bytes, the same in every run.
void FillPseudoRandom(std::span<std::byte> bytes, std::uint64_t seed)
{
    std::uint64_t state = seed;
    for (std::size_t offset = 0; offset < bytes.size(); offset += sizeof(std::uint64_t)) {
        state += 0x9E3779B97F4A7C15u;
        std::uint64_t word = state;
        word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9u;
        word = (word ^ (word >> 27)) * 0x94D049BB133111EBu;
        word ^= word >> 31;
        std::memcpy(bytes.data() + offset, &word, std::min(sizeof(word), bytes.size() - offset));
    }
}

// Google Benchmark's flags: interleave the repetitions of all operators of one size at
// random, so that a slow spell of a shared machine does not fall on one operator alone.
void InitializeBenchmarkLibrary()
{
    static char programName[] = "pixelblend-bench";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    char* arguments[] = {programName, interleave, nullptr};
    int argumentCount = 2;
    benchmark::Initialize(&argumentCount, arguments);
}

double Median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::ranges::nth_element(values, middle);
    return *middle;
}

struct PicturePair {
    pixels::PixelGrid base;
    pixels::PixelGrid top;
};

// Two pictures of `size`, freshly allocated and filled; nullopt when the memory cannot be had.
std::optional<PicturePair> MakePictures(BenchSize size)
{
    std::optional<pixels::PixelGrid> base = pixels::PixelGrid::Allocate(size.width - 1, size.height - 1);
    std::optional<pixels::PixelGrid> top = pixels::PixelGrid::Allocate(size.width - 1, size.height - 1);
    if (!base || !top) {
        return std::nullopt;
    }
    FillPseudoRandom(base->Bytes(), 1);
    FillPseudoRandom(top->Bytes(), 2);
    return PicturePair{std::move(*base), std::move(*top)};
}

using OperatorRun = std::function<void(std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top)>;

// One call on a pair of its own, just made, as the tool blends once per run: pictures whose
// pages no earlier call has walked, and, on the first banded call, the threads' start.
std::optional<double> TimeColdPass(BenchSize size, const OperatorRun& run)
{
    std::optional<PicturePair> pictures = MakePictures(size);
    if (!pictures) {
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    run(pictures->base.Cells(), std::as_const(pictures->top).Cells());
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(pictures->base.Cells().data());
    return elapsed.count();
}

// Times every operator on one pair of pictures of `size`, hot, and once cold; false when the
// pictures cannot be had.
bool MeasureSize(engine::Executor& executor, BenchSize size, unsigned threads, std::vector<Measurement>& measurements)
{
    struct TimedOperator {
        std::string name;
        OperatorRun run;
    };
    // A rule is reported under its mode name, followed by `suffix` where one is given.
    const auto blend = [&](pixels::BlendRule rule, std::int32_t strength, const std::string& suffix = {}) {
        return TimedOperator{std::string(pixels::RuleName(rule)) + suffix,
                             [=, &executor](std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top) {
                                 engine::BlendInBands(executor, rule, base, top, strength, threads);
                             }};
    };
    const TimedOperator operators[] = {
        blend(pixels::BlendRule::Weighted, WeightedStrength),
        blend(pixels::BlendRule::Average, 0),
        blend(pixels::BlendRule::Brighten, 0),
        blend(pixels::BlendRule::Darken, 0),
        blend(pixels::BlendRule::Additive, 0),
        blend(pixels::BlendRule::Multiply, 0),
        blend(pixels::BlendRule::Screen, 0),
        blend(pixels::BlendRule::Overlay, 0),
        blend(pixels::BlendRule::SoftLight, 0),
        blend(pixels::BlendRule::HardLight, 0),
        blend(pixels::BlendRule::Difference, 0),
        blend(pixels::BlendRule::Subtract, 0),
        blend(pixels::BlendRule::Weighted, WideWeightedStrength, std::to_string(WideWeightedStrength)),
        {"baseline",
         [=, &executor](std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top) {
             engine::RunInBands(executor, base, top, threads, HWY_DYNAMIC_DISPATCH(OrInto));
         }},
    };

    // A single call is at the mercy of the other processes of a shared machine, so each
    // operator has ColdPasses of them, every one on fresh pictures, and keeps the median.
    std::map<std::string, std::vector<double>> coldNs;
    for (int pass = 0; pass < ColdPasses; ++pass) {
        for (const auto& measured : operators) {
            const std::optional<double> ns = TimeColdPass(size, measured.run);
            if (!ns) {
                return false;
            }
            coldNs[measured.name].push_back(*ns);
        }
    }

    std::optional<PicturePair> pictures = MakePictures(size);
    if (!pictures) {
        return false;
    }
    const std::span<pixels::PixelQuad> base = pictures->base.Cells();
    const std::span<const pixels::PixelQuad> top = std::as_const(pictures->top).Cells();
    for (const auto& measured : operators) {
        benchmark::RegisterBenchmark(measured.name.c_str(),
                                     [&measured, base, top](benchmark::State& state) {
                                         for ([[maybe_unused]] auto iteration : state) {
                                             measured.run(base, top);
                                             benchmark::DoNotOptimize(base.data());
                                             benchmark::ClobberMemory();
                                         }
                                     })
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->MinTime(MinimumSecondsPerRepetition)
            ->UseRealTime()
            ->Unit(benchmark::kNanosecond);
    }
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::ClearRegisteredBenchmarks();

    const double pixels = static_cast<double>(size.width) * static_cast<double>(size.height);
    const double baseline = collector.NsPerIteration("baseline");
    const std::size_t threadsUsed = engine::BandCount(base.size(), threads);
    for (const auto& measured : operators) {
        const double nsPerIteration = collector.NsPerIteration(measured.name);
        measurements.push_back({measured.name, size, threadsUsed, nsPerIteration / pixels, nsPerIteration / baseline,
                                Median(coldNs.at(measured.name)) / pixels});
    }
    return true;
}

void PrintTable(const std::vector<Measurement>& measurements, std::FILE* out)
{
    std::fprintf(out, "%-12s %-11s %7s %10s %9s %7s %10s\n", "operator", "size", "threads", "ns/pixel", "GB/s", "ratio",
                 "cold ns/px");
    for (const Measurement& measurement : measurements) {
        const std::string size = std::to_string(measurement.size.width) + "x" + std::to_string(measurement.size.height);
        std::fprintf(out, "%-12s %-11s %7zu %10.4f %9.2f %7.2f %10.4f\n", measurement.operatorName.c_str(),
                     size.c_str(), measurement.threads, measurement.nsPerPixel, BytesPerPixel / measurement.nsPerPixel,
                     measurement.ratioToBaseline, measurement.coldNsPerPixel);
    }
}

void PrintJson(const std::vector<Measurement>& measurements, std::FILE* out)
{
    QJsonArray rows;
    for (const Measurement& measurement : measurements) {
        rows.append(QJsonObject{{QStringLiteral("operator"), QString::fromStdString(measurement.operatorName)},
                                {QStringLiteral("width"), measurement.size.width},
                                {QStringLiteral("height"), measurement.size.height},
                                {QStringLiteral("threads"), static_cast<qint64>(measurement.threads)},
                                {QStringLiteral("ns_per_pixel"), measurement.nsPerPixel},
                                {QStringLiteral("cold_ns_per_pixel"), measurement.coldNsPerPixel}});
    }
    std::fputs(QJsonDocument(rows).toJson(QJsonDocument::Indented).constData(), out);
}

} // namespace

int RunOperatorBench(const BenchRequest& options, engine::Executor& executor, std::FILE* out, std::FILE* errors)
{
    const std::vector<BenchSize> sizes =
        options.sizes.empty() ? std::vector<BenchSize>{{256, 100}, {1920, 1080}, {4096, 4096}} : options.sizes;
    const unsigned threads = options.threads == 0 ? 1 : options.threads;

    InitializeBenchmarkLibrary();
    std::vector<Measurement> measurements;
    for (const BenchSize size : sizes) {
        if (size.width < 1 || size.height < 1) {
            std::fprintf(errors, "pixelblend-bench: size %dx%d has no pixels\n", size.width, size.height);
            return ExitUsage;
        }
        if (!MeasureSize(executor, size, threads, measurements)) {
            std::fprintf(errors, "pixelblend-bench: not enough memory for two %dx%d pictures\n", size.width,
                         size.height);
            return ExitFailure;
        }
    }

    if (options.json) {
        PrintJson(measurements, out);
    } else {
        PrintTable(measurements, out);
    }
    return EXIT_SUCCESS;
}

} // namespace bench
#endif // HWY_ONCE
