// Tests of the banded run: bands give the bytes of one thread, every band after the first starts
// on a cache line, and the executor that runs them does every task once.
#include "engine/Bands.h"
#include "engine/Executor.h"

#include "PixelCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using pixels::PixelQuad;
using testsupport::Describe;
using testsupport::EveryPath;
using testsupport::ExpectSameCells;
using testsupport::RandomCells;
using testsupport::RuleCase;

// Just over the threshold, odd, and starting one cell into the block, so that band
// boundaries have to move to reach cache lines.
constexpr std::size_t BandedCellCount = engine::BandingThreshold + 1001;

TEST(Bands, EqualTheSingleThreadedResult)
{
    const std::vector<PixelQuad> baseCells = RandomCells(BandedCellCount + 1, 21);
    const std::vector<PixelQuad> topCells = RandomCells(BandedCellCount + 1, 22);
    const auto baseSpan = std::span(baseCells).subspan(1);
    const auto topSpan = std::span(topCells).subspan(1);
    for (const RuleCase& ruleCase : EveryPath) {
        std::vector<PixelQuad> single(baseSpan.begin(), baseSpan.end());
        pixels::ApplyBlend(ruleCase.rule, single, topSpan, ruleCase.strength);
        // One call after another on the same kept workers: one, two and three of them, and more
        // than there are cores.
        engine::Executor executor;
        for (const unsigned threads : {2u, 3u, 4u, 64u}) {
            SCOPED_TRACE(Describe(ruleCase) + ", " + std::to_string(threads) + " threads");
            std::vector<PixelQuad> banded = baseCells;
            engine::BlendInBands(executor, ruleCase.rule, std::span(banded).subspan(1), topSpan, ruleCase.strength,
                                 threads);
            EXPECT_EQ(banded[0], baseCells[0]) << "a cell before the picture";
            ExpectSameCells(std::span(banded).subspan(1), single, baseSpan, topSpan);
        }
    }
}

TEST(Bands, StartOnCacheLinesAndCoverThePictureOnce)
{
    std::vector<PixelQuad> baseCells(BandedCellCount + 1);
    const std::vector<PixelQuad> topCells(BandedCellCount + 1);
    const auto base = std::span(baseCells).subspan(1);
    const auto top = std::span(topCells).subspan(1);
    const struct {
        unsigned threads;
        std::size_t cells;
        std::size_t bands;
    } splits[] = {
        {0, BandedCellCount, 1},
        {1, BandedCellCount, 1},
        {2, BandedCellCount, 2},
        {3, BandedCellCount, 3},
        {4, engine::BandingThreshold - 1, 1},
    };
    engine::Executor executor;
    for (const auto& split : splits) {
        SCOPED_TRACE(std::to_string(split.threads) + " threads, " + std::to_string(split.cells) + " cells");
        std::mutex bandsLock;
        std::vector<std::span<PixelQuad>> bands;
        engine::RunInBands(executor, base.first(split.cells), top.first(split.cells), split.threads,
                           [&](std::span<PixelQuad> baseBand, std::span<const PixelQuad> topBand) {
                               EXPECT_EQ(topBand.data() - top.data(), baseBand.data() - base.data());
                               EXPECT_EQ(topBand.size(), baseBand.size());
                               const std::lock_guard lock(bandsLock);
                               bands.push_back(baseBand);
                           });
        ASSERT_EQ(bands.size(), split.bands);
        std::ranges::sort(bands, {}, [](std::span<PixelQuad> band) { return band.data(); });
        PixelQuad* next = base.data();
        for (std::size_t band = 0; band < bands.size(); ++band) {
            EXPECT_EQ(bands[band].data(), next) << "band " << band << " does not follow the one before";
            if (band > 0) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bands[band].data()) % 64, 0u) << "band " << band;
            }
            EXPECT_FALSE(bands[band].empty());
            next = bands[band].data() + bands[band].size();
        }
        EXPECT_EQ(next, base.data() + split.cells);
    }
}

// Runs `calls` calls of 1 to 4 tasks in turn on `pool` and counts how often each task ran; the
// counts live only as long as their call, so a task run late writes freed memory.
void ExpectEveryTaskOnce(engine::Executor& pool, int calls)
{
    for (int call = 0; call < calls; ++call) {
        const std::size_t count = 1 + static_cast<std::size_t>(call) % 4;
        std::vector<std::atomic<int>> runs(count);
        pool.Run(count, [&](std::size_t task) { runs[task].fetch_add(1); });
        for (std::size_t task = 0; task < count; ++task) {
            ASSERT_EQ(runs[task].load(), 1) << "call " << call << ", task " << task << " of " << count;
        }
    }
}

TEST(Executor, RunsEveryTaskOnceInManyCallsInARow)
{
    engine::Executor pool;
    ExpectEveryTaskOnce(pool, 400);
}

TEST(Executor, CallsFromTwoThreadsAtOnceBothFinish)
{
    engine::Executor pool;
    std::jthread other([&] { ExpectEveryTaskOnce(pool, 200); });
    ExpectEveryTaskOnce(pool, 200);
}

} // namespace
