// Tests of the pixel grid, the blend and stack operators and the BGR conversion against their
// scalar versions.
#include "pixels/BgrCells.h"
#include "pixels/BlendOperators.h"
#include "pixels/BlendRules.h"
#include "pixels/PixelGrid.h"
#include "pixels/StackOperators.h"

#include "PixelCells.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using pixels::BlendRule;
using pixels::PixelGrid;
using pixels::PixelQuad;
using pixels::RuleName;
using testsupport::Describe;
using testsupport::EveryPath;
using testsupport::ExpectSameCells;
using testsupport::RandomCells;
using testsupport::RuleCase;
using testsupport::ScalarChannel;

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

// Builds the expected cells for one blend without the vector operators. The base is copied, then
// BlendCells runs ScalarChannel on each channel pair with the given strength, so the result
// depends only on the plain per-channel rule. Callers compare the operator's output with it, cell
// for cell.
std::vector<PixelQuad> ReferenceBlend(BlendRule rule, std::span<const PixelQuad> base, std::span<const PixelQuad> top,
                                      std::int32_t strength)
{
    std::vector<PixelQuad> result(base.begin(), base.end());
    pixels::BlendCells(std::span(result), top, [&](std::uint8_t baseChannel, std::uint8_t topChannel) {
        return ScalarChannel(rule, baseChannel, topChannel, strength);
    });
    return result;
}

// Runs `check` once with each instruction set this processor has and the operators were
// built for, the plain scalar fallback included, so that every vector path is tested here.
void ForEachInstructionSet(const std::function<void()>& check)
{
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        // The trace puts the target's name into every failure raised inside check, so a mismatch
        // names the instruction set it came from.
        SCOPED_TRACE(hwy::TargetName(target));
        // This limits Highway's dynamic dispatch to this one target, so the operators called
        // inside check take that path.
        hwy::SetSupportedTargetsForTest(target);
        check();
    }
    // Passing 0 hands dispatch back to the processor's own detection. Without this, later tests
    // would keep running on the last target forced here.
    hwy::SetSupportedTargetsForTest(0);
}

// ---------------------------------------------------------------------------------------
// Channel rules: known values, through the scalar rule and through the operator.

// Cells enough for whole vectors of every instruction set and a tail.
constexpr std::size_t UniformCellCount = 37;
// The base's Reserved byte (0xC3) differs from the top's (0x3C). That lets ExpectUniform tell that
// Reserved kept the base's value, rather than being blended or copied from the top.
constexpr std::uint8_t BaseReserved = 0xC3;

// Blends cells that all hold (base, top) in every colour channel, through the operator.
std::vector<PixelQuad> BlendUniform(BlendRule rule, std::uint8_t base, std::uint8_t top, std::int32_t strength)
{
    // Fresh cells on each call, so one instruction set's output never becomes the next one's
    // input.
    std::vector<PixelQuad> baseCells(UniformCellCount, PixelQuad{base, base, base, BaseReserved});
    const std::vector<PixelQuad> topCells(UniformCellCount, PixelQuad{top, top, top, 0x3C});
    pixels::ApplyBlend(rule, baseCells, topCells, strength);
    return baseCells;
}

// Passes only if every colour channel of every cell holds expected and Reserved still holds
// BaseReserved. The trace gives the index of each cell that differs.
void ExpectUniform(std::span<const PixelQuad> cells, std::uint8_t expected)
{
    for (std::size_t index = 0; index < cells.size(); ++index) {
        SCOPED_TRACE("cell " + std::to_string(index));
        EXPECT_EQ(cells[index].Blue, expected);
        EXPECT_EQ(cells[index].Green, expected);
        EXPECT_EQ(cells[index].Red, expected);
        EXPECT_EQ(cells[index].Reserved, BaseReserved);
    }
}

// One weighted-rule case: strength S, the base and top bytes, the expected byte, and a note
// showing the arithmetic behind it.
struct WeightedCase {
    std::int32_t strength;
    std::uint8_t base;
    std::uint8_t top;
    std::uint8_t expected;
    const char* note;
};

// The expected bytes agree with n = b·(255 − S) + t·S in wrapping 32-bit arithmetic, then q = n /
// 255 truncated toward zero, then the low byte of q. For S 300, b 0, t 255: n = 76500, q = 300,
// low byte 44. For S 300, b 10, t 0: n = −450, q = −1, low byte 255. Strengths outside 0 to 255
// therefore wrap rather than clamp.
constexpr WeightedCase WeightedCases[] = {
    {0, 123, 45, 123, "strength 0 gives the base exactly"},
    {255, 123, 45, 45, "strength 255 gives the top exactly"},
    {127, 0, 255, 127, "n = 32385"},
    {127, 255, 0, 128, "n = 32640"},
    {128, 0, 255, 128, "n = 32640"},
    {127, 100, 200, 149, "38200 / 255 = 149.8, truncated"},
    {300, 0, 255, 44, "q = 300"},
    {300, 255, 0, 211, "q = -45"},
    {300, 10, 0, 255, "n = -450, q = -1 (truncation toward zero)"},
    {300, 255, 255, 255, "q = 255"},
    {-1, 255, 0, 0, "q = 256"},
    {-1, 100, 200, 99, "n = 25400"},
    {-100, 0, 255, 156, "q = -100"},
    {256, 0, 255, 0, "q = 256"},
    {256, 255, 0, 255, "q = -1"},
    {20000000, 0, 255, 254, "t * S wraps to 805032704, q = 3156990"},
    {2147483647, 0, 255, 127, "t * S wraps to 2147483393, q = 8421503"},
};

TEST(WeightedRule, KnownValues)
{
    // Each case goes first through the scalar WeightedChannel and then through ApplyBlend on every
    // instruction set. A mismatch therefore shows whether the scalar rule or one vector path
    // disagrees with the table.
    for (const WeightedCase& weighted : WeightedCases) {
        SCOPED_TRACE("S " + std::to_string(weighted.strength) + ", b " + std::to_string(weighted.base) + ", t " +
                     std::to_string(weighted.top) + ": " + weighted.note);
        EXPECT_EQ(pixels::WeightedChannel(weighted.base, weighted.top, weighted.strength), weighted.expected);
        ForEachInstructionSet([&] {
            ExpectUniform(BlendUniform(BlendRule::Weighted, weighted.base, weighted.top, weighted.strength),
                          weighted.expected);
        });
    }
}

// A case for the rules that use no strength: the rule, the base and top bytes, and the expected
// byte.
struct ChannelCase {
    BlendRule rule;
    std::uint8_t base;
    std::uint8_t top;
    std::uint8_t expected;
};

// Average truncates: (0 + 255) / 2 gives 127 and (1 + 2) / 2 gives 1. Additive saturates: 200 +
// 100 and 100 + 155 both give 255, while 100 + 154 stays 254.
constexpr ChannelCase OtherRuleCases[] = {
    {BlendRule::Average, 0, 255, 127},    {BlendRule::Average, 255, 255, 255},  {BlendRule::Average, 1, 2, 1},
    {BlendRule::Average, 200, 100, 150},  {BlendRule::Brighten, 10, 200, 200},  {BlendRule::Brighten, 200, 10, 200},
    {BlendRule::Brighten, 77, 77, 77},    {BlendRule::Darken, 10, 200, 10},     {BlendRule::Darken, 200, 10, 10},
    {BlendRule::Additive, 200, 100, 255}, {BlendRule::Additive, 100, 155, 255}, {BlendRule::Additive, 100, 154, 254},
    {BlendRule::Additive, 0, 0, 0},
};

// The two-picture modes at the points where a rounding or a half's boundary shows, with the
// bytes Pillow's ImageChops gives for them.
constexpr ChannelCase TwoPictureModeCases[] = {
    {BlendRule::Multiply, 254, 1, 0},      {BlendRule::Multiply, 128, 128, 64},   {BlendRule::Multiply, 255, 77, 77},
    {BlendRule::Screen, 1, 1, 2},          {BlendRule::Screen, 0, 77, 77},        {BlendRule::Overlay, 127, 255, 255},
    {BlendRule::Overlay, 127, 128, 128},   {BlendRule::Overlay, 128, 0, 0},       {BlendRule::Overlay, 200, 100, 188},
    {BlendRule::HardLight, 255, 127, 255}, {BlendRule::HardLight, 100, 200, 188}, {BlendRule::SoftLight, 128, 128, 127},
    {BlendRule::SoftLight, 254, 255, 254}, {BlendRule::SoftLight, 100, 200, 134}, {BlendRule::SoftLight, 255, 0, 255},
    {BlendRule::Difference, 10, 200, 190}, {BlendRule::Difference, 200, 10, 190}, {BlendRule::Subtract, 10, 200, 0},
    {BlendRule::Subtract, 200, 10, 190},
};

// Each case through the scalar rule and through the operator on every instruction set.
void ExpectKnownValues(std::span<const ChannelCase> cases)
{
    for (const ChannelCase& channel : cases) {
        SCOPED_TRACE(std::string(RuleName(channel.rule)) + ", b " + std::to_string(channel.base) + ", t " +
                     std::to_string(channel.top));
        // These rules get strength 0, the same value RuleCasesToCover gives them.
        EXPECT_EQ(ScalarChannel(channel.rule, channel.base, channel.top, 0), channel.expected);
        // The same expected byte must come out of every cell on every target.
        ForEachInstructionSet(
            [&] { ExpectUniform(BlendUniform(channel.rule, channel.base, channel.top, 0), channel.expected); });
    }
}

TEST(OtherRules, KnownValues)
{
    ExpectKnownValues(OtherRuleCases);
}

TEST(TwoPictureModes, KnownValuesOfPillow)
{
    ExpectKnownValues(TwoPictureModeCases);
}

// ---------------------------------------------------------------------------------------
// Operators against the scalar rules over every (b, t) pair.

// 65536 cells in which each colour channel meets every (b, t) pair once, each channel in
// another order so that a mix-up between channels shows; then a few random cells as a tail.
struct AllPairs {
    std::vector<PixelQuad> base;
    std::vector<PixelQuad> top;

    // RandomCells fills 65536 + 13 cells from fixed seeds. The loop then overwrites the colour
    // channels of the first 65536 cells. The total stays odd, so the operators must run a tail
    // after their whole vectors.
    AllPairs() : base(RandomCells(65536 + 13, 11)), top(RandomCells(65536 + 13, 12))
    {
        for (std::uint32_t pair = 0; pair < 65536; ++pair) {
            // The cell index splits into a low and a high byte, so every (low, high) pair occurs
            // exactly once in 0 to 65535.
            const auto low = static_cast<std::uint8_t>(pair);
            const auto high = static_cast<std::uint8_t>(pair >> 8);
            // Blue takes (low, high), Green the swapped (high, low), and Red (low ^ 0x5A, high +
            // 77 mod 256). Each mapping is one-to-one, so every channel still meets all 65536
            // pairs once, but at different cells. Index 0x1234 gives Blue (0x34, 0x12), Green
            // (0x12, 0x34) and Red (0x6E, 0x5F).
            base[pair].Blue = low;
            top[pair].Blue = high;
            base[pair].Green = high;
            top[pair].Green = low;
            base[pair].Red = static_cast<std::uint8_t>(low ^ 0x5A);
            top[pair].Red = static_cast<std::uint8_t>(high + 77);
        }
    }
};

// Strengths at the edges of 0 to 255, just outside them, far outside them in both directions and
// at both int32 extremes, followed by six random draws.
std::vector<std::int32_t> StrengthsToCover()
{
    std::vector<std::int32_t> strengths = {0, 1, 127, 128, 254, 255, 256, 300, -1, -100, 20000000, Int32Max, Int32Min,
                                           -65536, 65793,
                                           // Both ends of the weights that fit 16 signed bits, and just past them.
                                           -32512, -32513, 32767, 32768};
    // A fixed seed gives the same draws on every run, so any failure can be repeated.
    std::mt19937 generator(2024);
    for (int draw = 0; draw < 6; ++draw) {
        // Converting a 32-bit draw to int32 maps its upper half to negative values, so random
        // strengths of both signs appear.
        strengths.push_back(static_cast<std::int32_t>(generator()));
    }
    return strengths;
}

// Every rule once, and the weighted one at every strength to cover.
std::vector<RuleCase> RuleCasesToCover()
{
    // Rules other than Weighted carry strength 0 and appear once; only Weighted is repeated across
    // the strengths.
    std::vector<RuleCase> ruleCases = {{BlendRule::Average, 0},    {BlendRule::Brighten, 0},  {BlendRule::Darken, 0},
                                       {BlendRule::Additive, 0},   {BlendRule::Multiply, 0},  {BlendRule::Screen, 0},
                                       {BlendRule::Overlay, 0},    {BlendRule::SoftLight, 0}, {BlendRule::HardLight, 0},
                                       {BlendRule::Difference, 0}, {BlendRule::Subtract, 0}};
    for (const std::int32_t strength : StrengthsToCover()) {
        ruleCases.push_back({BlendRule::Weighted, strength});
    }
    return ruleCases;
}

TEST(ScalarRules, MatchAWideIntegerReferenceOnEveryPair)
{
    for (const RuleCase& ruleCase : RuleCasesToCover()) {
        SCOPED_TRACE(Describe(ruleCase));
        // Counts every differing pair of this rule case; the check after the loops fails with the
        // full count.
        int mismatches = 0;
        for (int base = 0; base < 256; ++base) {
            for (int top = 0; top < 256; ++top) {
                const int scalar = ScalarChannel(ruleCase.rule, static_cast<std::uint8_t>(base),
                                                 static_cast<std::uint8_t>(top), ruleCase.strength);
                // Both sides get the same base, top and strength: the scalar version as bytes, the
                // reference as plain ints.
                const int reference = testsupport::WideIntegerChannel(ruleCase.rule, base, top, ruleCase.strength);
                // The && raises the count only on a mismatch. A message is written only for the
                // first three mismatches of each rule case, so one wrong rule cannot produce 65536
                // failure lines.
                if (scalar != reference && ++mismatches <= 3) {
                    ADD_FAILURE() << "b " << base << ", t " << top << ": " << scalar << " instead of " << reference;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(Operators, MatchScalarRulesOnEveryPair)
{
    // Built once: the same 65549 base and top cells serve every rule case and every target.
    const AllPairs pairs;
    for (const RuleCase& ruleCase : RuleCasesToCover()) {
        SCOPED_TRACE(Describe(ruleCase));
        // Computed once per rule case, outside the target loop, since the expected cells do not
        // depend on the instruction set.
        const std::vector<PixelQuad> expected = ReferenceBlend(ruleCase.rule, pairs.base, pairs.top, ruleCase.strength);
        ForEachInstructionSet([&] {
            // Each target blends its own copy of the base, because ApplyBlend writes its result
            // into the base cells.
            std::vector<PixelQuad> blended = pairs.base;
            pixels::ApplyBlend(ruleCase.rule, blended, pairs.top, ruleCase.strength);
            ExpectSameCells(blended, expected, pairs.base, pairs.top);
        });
    }
}

// ---------------------------------------------------------------------------------------
// Whole grids: vector tails, start offsets, Reserved and TopGrid.

struct GridShape {
    std::int32_t width;
    std::int32_t height;
    // Index of the first cell handed to ApplyBlend. The cells before it must keep their values.
    std::size_t firstBlendedCell;
};

// Widths 1 to 33 cover every tail length of every vector width; odd heights make cell counts
// that no vector width divides; starting one cell in moves every vector off its alignment.
std::vector<GridShape> NarrowShapes()
{
    std::vector<GridShape> shapes;
    for (std::int32_t width = 1; width <= 33; ++width) {
        for (const std::int32_t height : {1, 3, 5}) {
            for (const std::size_t firstBlendedCell : {0u, 1u}) {
                shapes.push_back({width, height, firstBlendedCell});
            }
        }
    }
    return shapes;
}

// Blends a random grid of `shape` from its first blended cell on, and compares the whole
// grid with the scalar rules; Reserved and the top grid must come through unchanged.
void CheckGridShape(const RuleCase& ruleCase, const GridShape& shape)
{
    // Allocate takes the largest x and y rather than the counts, so width 1 becomes 0. The Extents
    // test shows that Allocate(0, 0) gives one cell.
    auto baseGrid = PixelGrid::Allocate(shape.width - 1, shape.height - 1);
    auto topGrid = PixelGrid::Allocate(shape.width - 1, shape.height - 1);
    // ASSERT_TRUE returns only from this helper, so the caller's loop goes on with the next shape.
    ASSERT_TRUE(baseGrid && topGrid);
    // The seeds depend on the shape: 5x3 gives 503 for the base and 510 for the top. Each shape
    // gets its own data, and reruns get the same data.
    const auto seed = static_cast<std::uint32_t>(shape.width * 100 + shape.height);
    const std::vector<PixelQuad> baseCells = RandomCells(baseGrid->CellCount(), seed);
    const std::vector<PixelQuad> topCells = RandomCells(topGrid->CellCount(), seed + 7);
    std::ranges::copy(baseCells, baseGrid->Cells().begin());
    std::ranges::copy(topCells, topGrid->Cells().begin());

    // last(blended) drops the leading firstBlendedCell cells. For a 1x1 grid started one cell in,
    // blended is 0 and ApplyBlend gets empty spans, which must leave the grid as it was.
    const std::size_t blended = baseCells.size() - shape.firstBlendedCell;
    pixels::ApplyBlend(ruleCase.rule, baseGrid->Cells().last(blended), topGrid->Cells().last(blended),
                       ruleCase.strength);

    // Starts from the untouched base cells, so a skipped leading cell keeps its original value in
    // the expectation too.
    std::vector<PixelQuad> expected = baseCells;
    const std::vector<PixelQuad> blendedPart = ReferenceBlend(ruleCase.rule, std::span(baseCells).last(blended),
                                                              std::span(topCells).last(blended), ruleCase.strength);
    // The blended part goes in at firstBlendedCell, which gives the same layout as the grid.
    std::ranges::copy(blendedPart, expected.begin() + static_cast<std::ptrdiff_t>(shape.firstBlendedCell));
    ExpectSameCells(baseGrid->Cells(), expected, baseCells, topCells);
    // The projections compare only the Reserved members, so this holds whatever the colour
    // channels became.
    EXPECT_TRUE(std::ranges::equal(baseGrid->Cells(), baseCells, {}, &PixelQuad::Reserved, &PixelQuad::Reserved))
        << "a Reserved byte changed";
    // Compares whole cells, because ApplyBlend must only read the top.
    EXPECT_TRUE(std::ranges::equal(topGrid->Cells(), topCells)) << "the top grid changed";
}

TEST(Operators, GridsOfEveryNarrowShape)
{
    // Every rule case in EveryPath meets all 198 shapes (33 widths × 3 heights × 2 starts) on
    // every target.
    for (const RuleCase& ruleCase : EveryPath) {
        for (const GridShape& shape : NarrowShapes()) {
            SCOPED_TRACE(Describe(ruleCase) + ", " + std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                         " from cell " + std::to_string(shape.firstBlendedCell));
            ForEachInstructionSet([&] { CheckGridShape(ruleCase, shape); });
        }
    }
}

// ---------------------------------------------------------------------------------------
// Stack operators: mean and median over planes, against their plain versions.

// Every frame uniform, so each case's answer is known without a reference.
struct StackCase {
    // The value every colour channel of every cell takes in each frame.
    std::vector<std::uint8_t> frames;
    std::uint8_t mean;
    std::uint8_t median;
};

// The mean truncates. The median of an even count is the truncated average of the two middle
// values. For {9, 0, 255, 7} the sum 271 / 4 gives 67, and the sorted middle pair 7, 9 gives 8.
// For {255, 255, 254} the mean is 764 / 3 = 254 and the median is 255.
const StackCase StackCases[] = {
    {{0, 255}, 127, 127},
    {{255, 255, 254}, 254, 255},
    {{9, 0, 255, 7}, 67, 8},
    {{200, 10, 10, 10, 255}, 97, 10},
    {{1, 2, 3, 4, 5, 6, 7, 8}, 4, 4},
    {{255, 255, 0, 0, 0, 255}, 127, 127},
};

TEST(StackOperators, KnownValues)
{
    for (const StackCase& stackCase : StackCases) {
        const std::size_t frames = stackCase.frames.size();
        SCOPED_TRACE(std::to_string(frames) + " frames from " + std::to_string(stackCase.frames.front()));
        ForEachInstructionSet([&] {
            // One 32-bit sum for each colour channel of each cell. The planes hold three channel
            // planes per frame, each UniformCellCount bytes long.
            std::vector<std::uint32_t> sums(3 * UniformCellCount);
            std::vector<std::uint8_t> planes(3 * frames * UniformCellCount);
            for (std::size_t frame = 0; frame < frames; ++frame) {
                const std::uint8_t value = stackCase.frames[frame];
                // The frames' Reserved value 0x5A must not reach the outputs, which have to keep
                // BaseReserved.
                const std::vector<PixelQuad> cells(UniformCellCount, PixelQuad{value, value, value, 0x5A});
                // The last argument is the distance between planes. Here it equals the cell count,
                // so the planes lie back to back.
                pixels::AddToSums(cells, sums.data(), UniformCellCount);
                // Frame f's three planes start at 3 · f · UniformCellCount.
                pixels::SplitChannels(cells, planes.data() + 3 * frame * UniformCellCount, UniformCellCount);
            }
            // The colours 1, 2, 3 must be overwritten by each result, while Reserved must come
            // through both operators.
            std::vector<PixelQuad> mean(UniformCellCount, PixelQuad{1, 2, 3, BaseReserved});
            std::vector<PixelQuad> median = mean;
            pixels::DivideSums(mean, sums.data(), UniformCellCount, static_cast<std::uint32_t>(frames));
            pixels::MedianOfPlanes(median, planes.data(), UniformCellCount, frames);
            ExpectUniform(mean, stackCase.mean);
            ExpectUniform(median, stackCase.median);
        });
    }
}

TEST(StackOperators, DivisionIsExactUpToTheLargestStack)
{
    // Frame counts go up to 2^24. The largest sum, 255 · 2^24 = 4278190080, still fits in 32 bits.
    for (const std::uint32_t frames : {2u, 3u, 7u, 255u, 65535u, (1u << 24) - 1, 1u << 24}) {
        const std::uint32_t largest = 255 * frames;
        // The expected byte is the truncated quotient. For 3 frames the sums 0, 1, 2, 3, 4, 383,
        // 764 and 765 must give 0, 0, 0, 1, 1, 127, 254 and 255.
        for (const std::uint32_t sum :
             {0u, 1u, frames - 1, frames, frames + 1, largest / 2 + 1, largest - 1, largest}) {
            SCOPED_TRACE(std::to_string(sum) + " / " + std::to_string(frames));
            // A single cell; only Blue, Red and Reserved are checked.
            std::array<PixelQuad, 1> cell{PixelQuad{0, 0, 0, BaseReserved}};
            const std::array<std::uint32_t, 3> sums{sum, sum, sum};
            pixels::DivideSums(cell, sums.data(), 1, frames);
            EXPECT_EQ(cell[0].Blue, sum / frames);
            EXPECT_EQ(cell[0].Red, sum / frames);
            EXPECT_EQ(cell[0].Reserved, BaseReserved);
        }
    }
}

// Widths 1 to 33 and one of several vectors, from the first cell and one cell in, with planes
// farther apart than the cells, for frame counts on both sides of the vector median's limit.
TEST(StackOperators, MatchThePlainVersionsOnEveryNarrowRun)
{
    for (const std::size_t frames : {2u, 3u, 4u, 16u, 17u, 509u, 510u}) {
        std::vector<std::size_t> widths(33);
        std::iota(widths.begin(), widths.end(), 1);
        // 150 cells give several whole vectors and a tail.
        widths.push_back(150);
        for (const std::size_t cells : widths) {
            for (const std::size_t first : {0u, 1u}) {
                SCOPED_TRACE(std::to_string(frames) + " frames of " + std::to_string(cells) + " cells from " +
                             std::to_string(first));
                // Five spare cells per plane make the stride differ from the run length. The
                // outputs only match if each operator steps by the stride it is given.
                const std::size_t stride = cells + 5;
                std::vector<std::vector<PixelQuad>> frameCells;
                // Seeds depend on the frame count, the width and the frame, so no two frames share
                // data.
                for (std::size_t frame = 0; frame < frames; ++frame)
                    frameCells.push_back(
                        RandomCells(cells, static_cast<std::uint32_t>(frames * 1000 + cells * 3 + frame)));
                // The output cells start random, so a cell the operators skip keeps a value the
                // comparison can see.
                const std::vector<PixelQuad> start = RandomCells(cells, 17);
                // run drops the first `first` cells. The plane pointers below are offset by the
                // same amount, so cell i of the run lands at plane slot first + i.
                const auto run = [&](std::span<const PixelQuad> frame) { return frame.subspan(first); };

                // Filled with 7, so the slots before first and the five spare slots of each plane
                // must still hold 7 afterwards. Comparing the whole vectors checks that.
                std::vector<std::uint32_t> expectedSums(3 * stride, 7);
                std::vector<std::uint8_t> expectedPlanes(3 * frames * stride, 7);
                for (std::size_t frame = 0; frame < frames; ++frame) {
                    // The reference path uses the scalar versions, one frame at a time.
                    pixels::scalar::AddToSums(run(frameCells[frame]), expectedSums.data() + first, stride);
                    pixels::scalar::SplitChannels(run(frameCells[frame]),
                                                  expectedPlanes.data() + 3 * frame * stride + first, stride);
                }
                std::vector<PixelQuad> expectedMean = start;
                std::vector<PixelQuad> expectedMedian = start;
                pixels::scalar::DivideSums(std::span(expectedMean).subspan(first), expectedSums.data() + first, stride,
                                           static_cast<std::uint32_t>(frames));
                pixels::scalar::MedianOfPlanes(std::span(expectedMedian).subspan(first), expectedPlanes.data() + first,
                                               stride, frames);

                ForEachInstructionSet([&] {
                    std::vector<std::uint32_t> sums(3 * stride, 7);
                    std::vector<std::uint8_t> planes(3 * frames * stride, 7);
                    // Frames in pairs, and the last one alone when their number is odd.
                    for (std::size_t frame = 0; frame + 1 < frames; frame += 2)
                        pixels::AddPairToSums(run(frameCells[frame]), run(frameCells[frame + 1]), sums.data() + first,
                                              stride);
                    // An odd count leaves the last frame unpaired; without this call it would
                    // never be added.
                    if (frames % 2 == 1)
                        pixels::AddToSums(run(frameCells.back()), sums.data() + first, stride);
                    for (std::size_t frame = 0; frame < frames; ++frame) {
                        pixels::SplitChannels(run(frameCells[frame]), planes.data() + 3 * frame * stride + first,
                                              stride);
                    }
                    // Sums built from pairs must equal the reference built from single frames,
                    // guard slots included.
                    EXPECT_EQ(sums, expectedSums);
                    EXPECT_EQ(planes, expectedPlanes);
                    std::vector<PixelQuad> mean = start;
                    std::vector<PixelQuad> median = start;
                    pixels::DivideSums(std::span(mean).subspan(first), sums.data() + first, stride,
                                       static_cast<std::uint32_t>(frames));
                    pixels::MedianOfPlanes(std::span(median).subspan(first), planes.data() + first, stride, frames);
                    ExpectSameCells(mean, expectedMean, start, start);
                    ExpectSameCells(median, expectedMedian, start, start);
                });
            }
        }
    }
}

// A plain reference of the reference: the mean and the median of a handful of random frames,
// computed per channel from sorted values.
TEST(StackOperators, PlainVersionsMatchSortedValues)
{
    // 2 and 6 frames take the even-count median, 5 the odd one.
    for (const std::size_t frames : {2u, 5u, 6u}) {
        constexpr std::size_t cells = 9;
        std::vector<std::vector<PixelQuad>> frameCells;
        // Planes here lie back to back, with the stride equal to the cell count.
        std::vector<std::uint32_t> sums(3 * cells);
        std::vector<std::uint8_t> planes(3 * frames * cells);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            frameCells.push_back(RandomCells(cells, static_cast<std::uint32_t>(40 + frame)));
            pixels::scalar::AddToSums(frameCells.back(), sums.data(), cells);
            pixels::scalar::SplitChannels(frameCells.back(), planes.data() + 3 * frame * cells, cells);
        }
        std::vector<PixelQuad> mean(cells);
        std::vector<PixelQuad> median(cells);
        pixels::scalar::DivideSums(mean, sums.data(), cells, static_cast<std::uint32_t>(frames));
        pixels::scalar::MedianOfPlanes(median, planes.data(), cells, frames);
        for (std::size_t index = 0; index < cells; ++index) {
            // The pointer-to-member loop visits Blue, Green and Red; Reserved is left out.
            for (std::uint8_t PixelQuad::*channel : {&PixelQuad::Blue, &PixelQuad::Green, &PixelQuad::Red}) {
                std::vector<unsigned> values;
                for (const auto& frame : frameCells)
                    values.push_back(frame[index].*channel);
                std::ranges::sort(values);
                // At most 6 · 255 = 1530, well inside unsigned.
                const unsigned total = std::accumulate(values.begin(), values.end(), 0u);
                // An odd count takes the middle value. An even count takes the truncated average
                // of the two middle values; 6 frames use values[2] and values[3].
                const unsigned middle =
                    frames % 2 == 1 ? values[frames / 2] : (values[frames / 2 - 1] + values[frames / 2]) / 2;
                EXPECT_EQ(mean[index].*channel, total / frames);
                EXPECT_EQ(median[index].*channel, middle);
            }
        }
    }
}

// 24-bit rows to cells and back, through each instruction set, against the plain loops.

// Widths 1 to 33 put every tail after the whole vectors of SSSE3 and AVX2; the wider ones give
// AVX-512 whole vectors and a tail. The rows are padded to four bytes, as in a bitmap, start
// one byte past an aligned address, and are followed by guard bytes that must stay as they are.
std::vector<std::size_t> ConversionWidths()
{
    std::vector<std::size_t> widths;
    for (std::size_t width = 1; width <= 33; ++width)
        widths.push_back(width);
    widths.insert(widths.end(), {64, 65, 130, 517});
    return widths;
}

// Fills every byte and cell outside the region a conversion may write. Any changed Guard shows a
// write out of range.
constexpr std::uint8_t Guard = 0xA5;

TEST(BgrCells, RowsMatchThePlainLoopsAtEveryWidth)
{
    for (const std::size_t width : ConversionWidths()) {
        for (const std::size_t height : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            // Rows are rounded up to whole 4-byte units: width 5 takes 15 bytes and is padded to
            // 16, while width 4 takes exactly 12.
            const std::size_t rowBytes = (width * 3 + 3) / 4 * 4;
            const auto seed = static_cast<std::uint32_t>(width * 10 + height);
            const std::vector<PixelQuad> random = RandomCells(width * height, seed);
            // RandomCells makes only cells, so the random bytes come from rowBytes · height / 4
            // cells. That division is exact because rowBytes is a multiple of 4.
            const std::vector<PixelQuad> randomBytes = RandomCells(rowBytes * height / 4, seed + 1);
            // One extra leading byte, so row 0 begins at data + 1. That byte is never read.
            std::vector<std::uint8_t> bgr(1 + rowBytes * height);
            std::memcpy(bgr.data() + 1, randomBytes.data(), rowBytes * height);

            // One Guard cell lies past the last row's cells, and BgrToCells must not write it.
            std::vector<PixelQuad> expectedCells(width * height + 1, PixelQuad{Guard, Guard, Guard, Guard});
            for (std::size_t y = 0; y < height; ++y) {
                const std::uint8_t* source = bgr.data() + 1 + y * rowBytes;
                for (std::size_t x = 0; x < width; ++x)
                    expectedCells[y * width + x] = PixelQuad{source[3 * x], source[3 * x + 1], source[3 * x + 2], 0xFF};
            }
            // The leading byte and the padding at each row's end must keep Guard, since only 3 ·
            // width bytes of each row are written.
            std::vector<std::uint8_t> expectedBgr(1 + rowBytes * height, Guard);
            for (std::size_t y = 0; y < height; ++y) {
                for (std::size_t x = 0; x < width; ++x) {
                    const PixelQuad& cell = random[y * width + x];
                    std::uint8_t* target = expectedBgr.data() + 1 + y * rowBytes + 3 * x;
                    target[0] = cell.Blue;
                    target[1] = cell.Green;
                    target[2] = cell.Red;
                }
            }

            ForEachInstructionSet([&] {
                std::vector<PixelQuad> cells(width * height + 1, PixelQuad{Guard, Guard, Guard, Guard});
                for (std::size_t y = 0; y < height; ++y)
                    pixels::BgrToCells(bgr.data() + 1 + y * rowBytes, width, cells.data() + y * width);
                EXPECT_TRUE(cells == expectedCells) << "24-bit rows to cells";

                std::vector<std::uint8_t> packed(1 + rowBytes * height, Guard);
                for (std::size_t y = 0; y < height; ++y)
                    pixels::CellsToBgr(random.data() + y * width, width, packed.data() + 1 + y * rowBytes);
                EXPECT_TRUE(packed == expectedBgr) << "cells to 24-bit rows";
            });
        }
    }
}

// Red, green, blue (and alpha) in the order PNG and PPM store them, into cells.
TEST(BgrCells, RgbAndRgbaRowsMatchThePlainLoopsAtEveryWidth)
{
    struct Layout {
        const char* name;
        std::size_t bytes; // a pixel
        void (*convert)(const std::uint8_t*, std::size_t, PixelQuad*);
    };
    // Function pointers let RGB and RGBA share one loop; both converters take the source row, the
    // width and the output cells.
    const Layout layouts[] = {{"RGB", 3, &pixels::RgbToCells}, {"RGBA", 4, &pixels::RgbaToCells}};
    for (const Layout& layout : layouts) {
        for (const std::size_t width : ConversionWidths()) {
            SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(width));
            // width · bytes / 4 + 1 cells give at least width · bytes random bytes. For RGB at
            // width 5 that is 15 / 4 + 1 = 4 cells, 16 bytes.
            const std::vector<PixelQuad> randomBytes =
                RandomCells(width * layout.bytes / 4 + 1, static_cast<std::uint32_t>(width));
            std::vector<std::uint8_t> row(1 + width * layout.bytes);
            std::memcpy(row.data() + 1, randomBytes.data(), width * layout.bytes);
            std::vector<PixelQuad> expected(width + 1, PixelQuad{Guard, Guard, Guard, Guard});
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t* pixel = row.data() + 1 + x * layout.bytes;
                // The bytes are reversed into Blue, Green, Red. RGBA keeps its fourth byte as
                // Reserved; RGB gets 0xFF.
                expected[x] =
                    PixelQuad{pixel[2], pixel[1], pixel[0], layout.bytes == 4 ? pixel[3] : std::uint8_t{0xFF}};
            }
            ForEachInstructionSet([&] {
                // The extra Guard cell past the row must survive the conversion.
                std::vector<PixelQuad> cells(width + 1, PixelQuad{Guard, Guard, Guard, Guard});
                layout.convert(row.data() + 1, width, cells.data());
                EXPECT_TRUE(cells == expected);
            });
        }
    }
}

// ---------------------------------------------------------------------------------------
// Grid layout and allocation.

TEST(PixelGrid, NewGridIsZeroedInEveryByte)
{
    // The maxima 255 and 99 give 256 × 100 = 25600 cells at 4 bytes each.
    auto grid = PixelGrid::Allocate(255, 99);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->MaxX(), 255);
    EXPECT_EQ(grid->MaxY(), 99);
    EXPECT_EQ(grid->CellCount(), 25600u);
    ASSERT_EQ(grid->Bytes().size(), 102400u);
    EXPECT_TRUE(std::ranges::all_of(grid->Bytes(), [](std::byte value) { return value == std::byte{0}; }));
}

TEST(PixelGrid, BlocksStartOnCacheLinesZeroed)
{
    const struct {
        std::int32_t maxX;
        std::int32_t maxY;
        const char* note;
    } extents[] = {
        {0, 0, "one cell"},
        {2, 4, "60 bytes, less than one cache line"},
        {1022, 511, "just under 2 MiB: from the heap"},
        {1023, 511, "2 MiB: mapped whole"},
        {1024, 511, "just over 2 MiB: mapped in part of a huge page"},
    };
    for (const auto& extent : extents) {
        SCOPED_TRACE(extent.note);
        auto grid = PixelGrid::Allocate(extent.maxX, extent.maxY);
        ASSERT_TRUE(grid);
        // The cell data must begin on a 64-byte boundary at every size, from one cell up.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(grid->Cells().data()) % 64, 0u);
        EXPECT_TRUE(std::ranges::all_of(grid->Bytes(), [](std::byte value) { return value == std::byte{0}; }));
    }
}

TEST(PixelGrid, CellsLieRowAfterRowWithXFastest)
{
    auto grid = PixelGrid::Allocate(255, 99);
    ASSERT_TRUE(grid);
    const struct {
        std::int32_t x;
        std::int32_t y;
        std::ptrdiff_t linearIndex;
    } cells[] = {{0, 0, 0}, {255, 0, 255}, {0, 1, 256}, {17, 42, 42 * 256 + 17}, {255, 99, 25599}};
    for (const auto& cell : cells) {
        SCOPED_TRACE("cell (" + std::to_string(cell.x) + ", " + std::to_string(cell.y) + ")");
        // The linear index is y · 256 + x, so (17, 42) sits at 10769.
        EXPECT_EQ(&grid->Cell(cell.x, cell.y) - grid->Cells().data(), cell.linearIndex);
        // The const and non-const Cell must return the same address.
        EXPECT_EQ(&std::as_const(*grid).Cell(cell.x, cell.y), &grid->Cell(cell.x, cell.y));
    }
    EXPECT_EQ(&grid->Cell(255, 99), &grid->Cells().back());
}

TEST(PixelGrid, RedWriteChangesThatByteAlone)
{
    auto grid = PixelGrid::Allocate(255, 99);
    ASSERT_TRUE(grid);
    const std::vector<PixelQuad> before = RandomCells(grid->CellCount(), 3);
    std::ranges::copy(before, grid->Cells().begin());

    // Flips every bit of the red byte of cell (7, 3), whose linear index is 3 · 256 + 7 = 775.
    grid->Cell(7, 3).Red = static_cast<std::uint8_t>(before[3 * 256 + 7].Red ^ 0xFF);

    const auto* beforeBytes = reinterpret_cast<const std::byte*>(before.data());
    std::vector<std::size_t> changed;
    for (std::size_t offset = 0; offset < grid->Bytes().size(); ++offset) {
        if (grid->Bytes()[offset] != beforeBytes[offset]) {
            changed.push_back(offset);
        }
    }
    // Only byte 4 · 775 + 2 = 3102 may differ: red sits at offset 2 of its 4-byte cell, and no
    // neighbouring byte may change.
    EXPECT_EQ(changed, std::vector<std::size_t>{4 * (3 * 256 + 7) + 2});
}

TEST(PixelGrid, Extents)
{
    const struct {
        std::int32_t maxX;
        std::int32_t maxY;
        std::size_t cells;
    } extents[] = {
        {0, 0, 1}, {3, 0, 4}, {0, 4, 5}, {-1, 5, 0}, {5, -1, 0}, {-1, -1, 0}, {Int32Min, Int32Min, 0},
    };
    for (const auto& extent : extents) {
        SCOPED_TRACE("MaxX " + std::to_string(extent.maxX) + ", MaxY " + std::to_string(extent.maxY));
        auto grid = PixelGrid::Allocate(extent.maxX, extent.maxY);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->CellCount(), extent.cells);
        EXPECT_EQ(grid->Cells().size(), extent.cells);
        EXPECT_EQ(grid->Bytes().size(), 4 * extent.cells);
        EXPECT_EQ(grid->MaxX(), extent.maxX);
        EXPECT_EQ(grid->MaxY(), extent.maxY);
    }
}

TEST(PixelGrid, ImpossibleSizesAreReported)
{
    const struct {
        std::int32_t maxX;
        std::int32_t maxY;
        const char* note;
    } extents[] = {
        {Int32Max, Int32Max, "2^64 bytes: the byte count itself overflows"},
        {Int32Max, Int32Max / 2, "2^63 bytes: beyond any span"},
        {Int32Max, (1 << 20) - 1, "2^53 bytes: more than the address space"},
    };
    for (const auto& extent : extents) {
        SCOPED_TRACE(extent.note);
        // An impossible size comes back as an empty result rather than a grid.
        EXPECT_FALSE(PixelGrid::Allocate(extent.maxX, extent.maxY).has_value());
    }
}

} // namespace
