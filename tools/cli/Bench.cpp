// `pixelblend bench`: times every blend rule and the in-place memory traffic baseline with
// Google Benchmark, one picture size at a time, and prints the medians as a table or JSON.
#undef HWY_TARGET_INCLUDE
// foreach_target.h reads this macro to know which file to compile again for each instruction set.
// The #undef above and this define must both come before that include. Everything between
// HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE is built once per target, and the HWY_ONCE block is
// built only once.
#define HWY_TARGET_INCLUDE "tools/cli/Bench.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep; re-includes this file per instruction set

#include <hwy/highway.h>

#include "pixels/BlendOperators.h"
#include "pixels/PixelGrid.h"
#include "tools/cli/Bands.h"
#include "tools/cli/Bench.h"
#include "tools/cli/CommandLine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Every function up to HWY_AFTER_NAMESPACE is compiled with the current target's instruction-set
// attributes, inside that target's own namespace.
HWY_BEFORE_NAMESPACE();
namespace cli {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The baseline: base |= top, byte by byte, at the widest vectors the processor has, so it
// moves exactly the bytes an in-place blend moves and does next to no arithmetic.
void OrInto(std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top)
{
    // The lane count depends on the target this copy was compiled for, so each instruction set
    // gets its own vector width.
    const hn::ScalableTag<std::uint8_t> bytes;
    const std::size_t lanes = hn::Lanes(bytes);
    auto* baseBytes = reinterpret_cast<std::uint8_t*>(base.data());
    const auto* topBytes = reinterpret_cast<const std::uint8_t*>(top.data());
    // The length comes from base alone, so top must hold at least as many bytes; RunInBands hands
    // both spans in equal bands.
    const std::size_t count = base.size_bytes();
    std::size_t index = 0;
    // Loads and stores are unaligned because a band need not start on a vector boundary. For
    // example, 100 bytes at 32 lanes take three vector passes over 96 bytes, and the loop below
    // does the last 4.
    for (; index + lanes <= count; index += lanes) {
        hn::StoreU(hn::Or(hn::LoadU(bytes, baseBytes + index), hn::LoadU(bytes, topBytes + index)), bytes,
                   baseBytes + index);
    }
    for (; index < count; ++index) {
        baseBytes[index] |= topBytes[index];
    }
}

} // namespace HWY_NAMESPACE
} // namespace cli
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace cli {

// This builds the per-target table of OrInto copies that HWY_DYNAMIC_DISPATCH picks from at run
// time, by what the processor supports.
HWY_EXPORT(OrInto);

namespace {

// There are 4 bytes per cell, so 4 read plus 4 written from base and 4 read from top. Since bytes
// per nanosecond equal GB/s, 0.5 ns/pixel prints as 24 GB/s.
constexpr double BytesPerPixel = 12.0; // base read and written, top read
// The median of these repetitions is the reported time, so a few slow repetitions do not move it.
constexpr int Repetitions = 15;
constexpr double MinimumSecondsPerRepetition = 0.02;
constexpr std::int32_t WeightedStrength = 127;
// This second weighted row is reported as "weighted300", so its name cannot collide with the
// default-strength row in the collector's map.
constexpr std::int32_t WideWeightedStrength = 300;

// ratioToBaseline is the operator's median time divided by the baseline's median from the same
// run, so the baseline row itself is always 1.
struct Measurement {
    std::string operatorName;
    BenchSize size;
    double nsPerPixel;
    double ratioToBaseline;
};

// Keeps the median of each benchmark's repetitions, by benchmark name, and prints nothing.
class MedianCollector final : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the run go on, and this reporter writes nothing to the console.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Because of ReportAggregatesOnly, the runs arrive as aggregates such as mean and
            // median; only the median is kept. function_name is the name given to
            // RegisterBenchmark, and the adjusted time is already in the nanoseconds set by Unit.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_nsPerIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    // at() throws std::out_of_range for a name that produced no median.
    double NsPerIteration(const std::string& name) const { return m_nsPerIteration.at(name); }

private:
    std::map<std::string, double> m_nsPerIteration;
};

// SplitMix64: varied bytes, the same in every run.
void FillPseudoRandom(std::span<std::byte> bytes, std::uint64_t seed)
{
    std::uint64_t state = seed;
    // Each step makes one 64-bit word. A tail shorter than 8 bytes takes only its share: 10 bytes
    // get a full word at offset 0 and 2 bytes at offset 8.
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
    // The arrays are writable and static because Initialize takes char** and may rewrite the
    // argument list. As in main, argv ends in a null pointer that the count of 2 leaves out.
    static char programName[] = "pixelblend";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    char* arguments[] = {programName, interleave, nullptr};
    int argumentCount = 2;
    benchmark::Initialize(&argumentCount, arguments);
}

// Times every operator on one pair of pictures of `size`; false when they cannot be had.
bool MeasureSize(BenchSize size, unsigned threads, std::vector<Measurement>& measurements)
{
    std::optional<pixels::PixelGrid> baseGrid = pixels::PixelGrid::Allocate(size.width - 1, size.height - 1);
    std::optional<pixels::PixelGrid> topGrid = pixels::PixelGrid::Allocate(size.width - 1, size.height - 1);
    if (!baseGrid || !topGrid) {
        return false;
    }
    // Different seeds give base and top different contents.
    FillPseudoRandom(baseGrid->Bytes(), 1);
    FillPseudoRandom(topGrid->Bytes(), 2);
    const std::span<pixels::PixelQuad> base = baseGrid->Cells();
    // std::as_const selects the const Cells overload, which matches the read-only span.
    const std::span<const pixels::PixelQuad> top = std::as_const(*topGrid).Cells();

    struct TimedOperator {
        std::string name;
        std::function<void()> run;
    };
    // A rule is reported under its mode name, followed by `suffix` where one is given.
    const auto blend = [&](pixels::BlendRule rule, std::int32_t strength, const std::string& suffix = {}) {
        return TimedOperator{std::string(ModeName(rule)) + suffix,
                             [=] { BlendInBands(rule, base, top, strength, threads); }};
    };
    // Table and JSON rows follow this order within each size. The baseline is banded like the
    // blends, so the thread count affects both sides of the ratio alike.
    const TimedOperator operators[] = {
        blend(pixels::BlendRule::Weighted, WeightedStrength),
        blend(pixels::BlendRule::Average, 0),
        blend(pixels::BlendRule::Brighten, 0),
        blend(pixels::BlendRule::Darken, 0),
        blend(pixels::BlendRule::Additive, 0),
        blend(pixels::BlendRule::Weighted, WideWeightedStrength, std::to_string(WideWeightedStrength)),
        {"baseline", [=] { RunInBands(base, top, threads, HWY_DYNAMIC_DISPATCH(OrInto)); }},
    };

    for (const auto& measured : operators) {
        // Capturing measured by reference holds because operators outlives RunSpecifiedBenchmarks,
        // and ClearRegisteredBenchmarks drops the registrations before operators goes out of
        // scope.
        benchmark::RegisterBenchmark(measured.name.c_str(),
                                     [&measured, base](benchmark::State& state) {
                                         for ([[maybe_unused]] auto iteration : state) {
                                             // Each iteration blends into base in place, so later
                                             // iterations work on what earlier ones left behind.
                                             measured.run();
                                             // These two calls keep the compiler from dropping the
                                             // stores to base as dead.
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
    // The random interleaving set in InitializeBenchmarkLibrary applies here, across the seven
    // operators of this one size.
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Clearing the registrations makes the next size start from an empty list instead of running
    // this size's operators again.
    benchmark::ClearRegisteredBenchmarks();

    // The product is taken in double so large sizes cannot overflow int: 4096x4096 gives 16777216
    // pixels.
    const double pixels = static_cast<double>(size.width) * static_cast<double>(size.height);
    const double baseline = collector.NsPerIteration("baseline");
    for (const auto& measured : operators) {
        const double nsPerIteration = collector.NsPerIteration(measured.name);
        // For example, 12 ms for a rule against 10 ms for the baseline gives a ratio of 1.2.
        measurements.push_back({measured.name, size, nsPerIteration / pixels, nsPerIteration / baseline});
    }
    return true;
}

void PrintTable(const std::vector<Measurement>& measurements, unsigned threads, std::FILE* out)
{
    std::fprintf(out, "threads: %u\n", threads);
    // The widths keep this header's columns aligned with the row format below.
    std::fprintf(out, "%-12s %-11s %10s %9s %7s\n", "operator", "size", "ns/pixel", "GB/s", "ratio");
    for (const Measurement& measurement : measurements) {
        const std::string size = std::to_string(measurement.size.width) + "x" + std::to_string(measurement.size.height);
        std::fprintf(out, "%-12s %-11s %10.4f %9.2f %7.2f\n", measurement.operatorName.c_str(), size.c_str(),
                     measurement.nsPerPixel, BytesPerPixel / measurement.nsPerPixel,
                     measurement.ratioToBaseline);
    }
}

void PrintJson(const std::vector<Measurement>& measurements, unsigned threads, std::FILE* out)
{
    std::fprintf(out, "[\n");
    for (std::size_t index = 0; index < measurements.size(); ++index) {
        const Measurement& measurement = measurements[index];
        // Operator names are the fixed words from ModeName or "baseline", optionally with digits
        // appended, so they go into the JSON unescaped. Every row but the last ends with a comma.
        std::fprintf(out,
                     "  {\"operator\": \"%s\", \"width\": %d, \"height\": %d, \"threads\": %u, "
                     "\"ns_per_pixel\": %.6g}%s\n",
                     measurement.operatorName.c_str(), measurement.size.width, measurement.size.height, threads,
                     measurement.nsPerPixel, index + 1 < measurements.size() ? "," : "");
    }
    std::fprintf(out, "]\n");
}

} // namespace

int RunBench(const BenchOptions& options, std::FILE* out)
{
    const std::vector<BenchSize> sizes =
        options.sizes.empty() ? std::vector<BenchSize>{{256, 100}, {1920, 1080}, {4096, 4096}} : options.sizes;
    // A thread count of 0 is run as one thread.
    const unsigned threads = options.threads == 0 ? 1 : options.threads;

    InitializeBenchmarkLibrary();
    std::vector<Measurement> measurements;
    for (const BenchSize size : sizes) {
        // Sizes are checked one by one as they are reached, and results are printed only after
        // every size succeeds. A bad size exits with status 2 and no memory for one exits with 1,
        // with no partial table in either case.
        if (size.width < 1 || size.height < 1) {
            std::fprintf(stderr, "pixelblend: bench: size %dx%d has no pixels\n", size.width, size.height);
            return 2;
        }
        if (!MeasureSize(size, threads, measurements)) {
            std::fprintf(stderr, "pixelblend: bench: not enough memory for two %dx%d pictures\n", size.width,
                         size.height);
            return 1;
        }
    }

    if (options.json) {
        PrintJson(measurements, threads, out);
    } else {
        PrintTable(measurements, threads, out);
    }
    return 0;
}

} // namespace cli
#endif // HWY_ONCE
