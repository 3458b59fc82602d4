// The mean and median operators: vector paths compiled once per instruction set and chosen at run
// time, as for the blend rules, beside the plain versions they are tested against.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pixels/StackOperators.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep; re-includes this file per instruction set

#include <hwy/highway.h>

#include "pixels/StackOperators.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#if HWY_ONCE
namespace pixels::scalar {

void AddToSums(std::span<const PixelQuad> frame, std::uint32_t* sums, std::size_t planeStride)
{
    for (std::size_t index = 0; index < frame.size(); ++index) {
        sums[index] += frame[index].Blue;
        sums[planeStride + index] += frame[index].Green;
        sums[2 * planeStride + index] += frame[index].Red;
    }
}

void AddPairToSums(std::span<const PixelQuad> first, std::span<const PixelQuad> second, std::uint32_t* sums,
                   std::size_t planeStride)
{
    scalar::AddToSums(first, sums, planeStride);
    scalar::AddToSums(second, sums, planeStride);
}

void DivideSums(std::span<PixelQuad> result, const std::uint32_t* sums, std::size_t planeStride, std::uint32_t frames)
{
    for (std::size_t index = 0; index < result.size(); ++index) {
        result[index].Blue = static_cast<std::uint8_t>(sums[index] / frames);
        result[index].Green = static_cast<std::uint8_t>(sums[planeStride + index] / frames);
        result[index].Red = static_cast<std::uint8_t>(sums[2 * planeStride + index] / frames);
    }
}

void SplitChannels(std::span<const PixelQuad> frame, std::uint8_t* planes, std::size_t planeStride)
{
    for (std::size_t index = 0; index < frame.size(); ++index) {
        planes[index] = frame[index].Blue;
        planes[planeStride + index] = frame[index].Green;
        planes[2 * planeStride + index] = frame[index].Red;
    }
}

void MedianOfPlanes(std::span<PixelQuad> result, const std::uint8_t* planes, std::size_t planeStride,
                    std::size_t frames)
{
    assert(frames >= 2);
    std::vector<std::uint8_t> values(frames);
    const auto median = [&](std::size_t channel, std::size_t index) {
        for (std::size_t frame = 0; frame < frames; ++frame)
            values[frame] = planes[(3 * frame + channel) * planeStride + index];
        const auto upper = values.begin() + static_cast<std::ptrdiff_t>(frames / 2);
        std::nth_element(values.begin(), upper, values.end());
        if (frames % 2 == 1)
            return *upper;
        const std::uint8_t lower = *std::max_element(values.begin(), upper);
        return static_cast<std::uint8_t>((unsigned{lower} + unsigned{*upper}) / 2);
    };
    for (std::size_t index = 0; index < result.size(); ++index) {
        result[index].Blue = median(0, index);
        result[index].Green = median(1, index);
        result[index].Red = median(2, index);
    }
}

} // namespace pixels::scalar
#endif // HWY_ONCE

HWY_BEFORE_NAMESPACE();
namespace pixels {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

// As for the blend rules: one-lane and emulated vectors lose to the plain loops.
void AddToSumsSpans(std::span<const PixelQuad> frame, std::uint32_t* sums, std::size_t planeStride)
{
    scalar::AddToSums(frame, sums, planeStride);
}

void AddPairToSumsSpans(std::span<const PixelQuad> first, std::span<const PixelQuad> second, std::uint32_t* sums,
                        std::size_t planeStride)
{
    scalar::AddPairToSums(first, second, sums, planeStride);
}

void SplitChannelsSpans(std::span<const PixelQuad> frame, std::uint8_t* planes, std::size_t planeStride)
{
    scalar::SplitChannels(frame, planes, planeStride);
}

void MedianSpans(std::span<PixelQuad> result, const std::uint8_t* planes, std::size_t planeStride, std::size_t frames)
{
    scalar::MedianOfPlanes(result, planes, planeStride, frames);
}

#else

namespace hn = hwy::HWY_NAMESPACE;

using ByteTag = hn::ScalableTag<std::uint8_t>;
using ByteVector = hn::Vec<ByteTag>;
using CellTag = hn::Repartition<std::uint32_t, ByteTag>;

// One cell per 32-bit lane; each colour byte, shifted down and masked, is added to its plane. The
// sums take three times the bytes of a frame, so their reading and writing is most of the cost:
// two frames added in one pass halve it.
template <class Frames>
HWY_INLINE void AddCellsToSums(std::size_t count, const Frames& cellsAt, std::uint32_t* sums, std::size_t planeStride)
{
    const CellTag cells;
    const std::size_t lanes = hn::Lanes(cells);
    const auto lowByte = hn::Set(cells, 0xFFu);
    std::uint32_t* blue = sums;
    std::uint32_t* green = sums + planeStride;
    std::uint32_t* red = sums + 2 * planeStride;
    for (std::size_t index = 0; index + lanes <= count; index += lanes) {
        auto blueSum = hn::LoadU(cells, blue + index);
        auto greenSum = hn::LoadU(cells, green + index);
        auto redSum = hn::LoadU(cells, red + index);
        cellsAt(index, [&](hn::Vec<CellTag> cell) {
            blueSum = hn::Add(blueSum, hn::And(cell, lowByte));
            greenSum = hn::Add(greenSum, hn::And(hn::ShiftRight<8>(cell), lowByte));
            redSum = hn::Add(redSum, hn::And(hn::ShiftRight<16>(cell), lowByte));
        });
        hn::StoreU(blueSum, cells, blue + index);
        hn::StoreU(greenSum, cells, green + index);
        hn::StoreU(redSum, cells, red + index);
    }
}

HWY_INLINE hn::Vec<CellTag> LoadCells(std::span<const PixelQuad> frame, std::size_t index)
{
    return hn::LoadU(CellTag(), reinterpret_cast<const std::uint32_t*>(frame.data() + index));
}

void AddToSumsSpans(std::span<const PixelQuad> frame, std::uint32_t* sums, std::size_t planeStride)
{
    AddCellsToSums(
        frame.size(), [&](std::size_t index, const auto& add) { add(LoadCells(frame, index)); }, sums, planeStride);
    const std::size_t tail = frame.size() - frame.size() % hn::Lanes(CellTag());
    scalar::AddToSums(frame.subspan(tail), sums + tail, planeStride);
}

void AddPairToSumsSpans(std::span<const PixelQuad> first, std::span<const PixelQuad> second, std::uint32_t* sums,
                        std::size_t planeStride)
{
    assert(first.size() == second.size());
    AddCellsToSums(
        first.size(),
        [&](std::size_t index, const auto& add) {
            add(LoadCells(first, index));
            add(LoadCells(second, index));
        },
        sums, planeStride);
    const std::size_t tail = first.size() - first.size() % hn::Lanes(CellTag());
    scalar::AddPairToSums(first.subspan(tail), second.subspan(tail), sums + tail, planeStride);
}

void SplitChannelsSpans(std::span<const PixelQuad> frame, std::uint8_t* planes, std::size_t planeStride)
{
    const ByteTag bytes;
    const std::size_t lanes = hn::Lanes(bytes);
    std::size_t index = 0;
    for (; index + lanes <= frame.size(); index += lanes) {
        ByteVector blue;
        ByteVector green;
        ByteVector red;
        ByteVector reserved;
        hn::LoadInterleaved4(bytes, reinterpret_cast<const std::uint8_t*>(frame.data() + index), blue, green, red,
                             reserved);
        hn::StoreU(blue, bytes, planes + index);
        hn::StoreU(green, bytes, planes + planeStride + index);
        hn::StoreU(red, bytes, planes + 2 * planeStride + index);
    }
    scalar::SplitChannels(frame.subspan(index), planes + index, planeStride);
}

// Counts of up to 255 saturate, which leaves "more than k values" true for every k up to 254:
// the vector path serves stacks whose middle rank is at most that.
constexpr std::size_t MostFramesCounted = 2 * 254 + 1;

// The value of rank `rank` (0 the smallest) among the frames' bytes of one vector of lanes,
// found a bit at a time from the highest: it is at least p | bit exactly when at most `rank`
// values lie below p | bit. Eight passes over the frames' few bytes, which stay in the
// first-level cache, take the place of a sort.
HWY_INLINE ByteVector RankOf(const std::uint8_t* first, std::size_t frameStride, std::size_t frames, std::size_t rank)
{
    const ByteTag bytes;
    const ByteVector one = hn::Set(bytes, std::uint8_t{1});
    const ByteVector rankVector = hn::Set(bytes, static_cast<std::uint8_t>(rank));
    ByteVector found = hn::Zero(bytes);
    for (int bit = 7; bit >= 0; --bit) {
        const ByteVector candidate = hn::Or(found, hn::Set(bytes, static_cast<std::uint8_t>(1u << bit)));
        ByteVector below = hn::Zero(bytes);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const ByteVector value = hn::LoadU(bytes, first + frame * frameStride);
            below = hn::SaturatedAdd(below, hn::And(hn::VecFromMask(bytes, hn::Lt(value, candidate)), one));
        }
        found = hn::IfThenElse(hn::Lt(rankVector, below), found, candidate);
    }
    return found;
}

// The median of the frames' bytes of one vector of lanes. For an even count the lower middle
// value is the upper one unless more than `lower rank` values lie below it, and then it is the
// largest of those.
HWY_INLINE ByteVector MedianOf(const std::uint8_t* first, std::size_t frameStride, std::size_t frames)
{
    const ByteTag bytes;
    const ByteVector upper = RankOf(first, frameStride, frames, frames / 2);
    if (frames % 2 == 1)
        return upper;
    const ByteVector one = hn::Set(bytes, std::uint8_t{1});
    ByteVector below = hn::Zero(bytes);
    ByteVector largestBelow = hn::Zero(bytes);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const ByteVector value = hn::LoadU(bytes, first + frame * frameStride);
        const auto isBelow = hn::Lt(value, upper);
        below = hn::SaturatedAdd(below, hn::And(hn::VecFromMask(bytes, isBelow), one));
        largestBelow = hn::Max(largestBelow, hn::IfThenElseZero(isBelow, value));
    }
    const ByteVector lowerRank = hn::Set(bytes, static_cast<std::uint8_t>(frames / 2 - 1));
    const ByteVector lower = hn::IfThenElse(hn::Lt(lowerRank, below), largestBelow, upper);
    // AverageRound rounds halves up; the halves are exactly the pairs of odd sum.
    return hn::Sub(hn::AverageRound(lower, upper), hn::And(hn::Xor(lower, upper), one));
}

void MedianSpans(std::span<PixelQuad> result, const std::uint8_t* planes, std::size_t planeStride, std::size_t frames)
{
    if (frames > MostFramesCounted) {
        scalar::MedianOfPlanes(result, planes, planeStride, frames);
        return;
    }
    const ByteTag bytes;
    const std::size_t lanes = hn::Lanes(bytes);
    const std::size_t frameStride = 3 * planeStride;
    std::size_t index = 0;
    for (; index + lanes <= result.size(); index += lanes) {
        ByteVector blue;
        ByteVector green;
        ByteVector red;
        ByteVector reserved;
        auto* cells = reinterpret_cast<std::uint8_t*>(result.data() + index);
        hn::LoadInterleaved4(bytes, cells, blue, green, red, reserved);
        blue = MedianOf(planes + index, frameStride, frames);
        green = MedianOf(planes + planeStride + index, frameStride, frames);
        red = MedianOf(planes + 2 * planeStride + index, frameStride, frames);
        hn::StoreInterleaved4(blue, green, red, reserved, bytes, cells);
    }
    scalar::MedianOfPlanes(result.subspan(index), planes + index, planeStride, frames);
}

#endif // HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

} // namespace HWY_NAMESPACE
} // namespace pixels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pixels {

HWY_EXPORT(AddToSumsSpans);
HWY_EXPORT(AddPairToSumsSpans);
HWY_EXPORT(SplitChannelsSpans);
HWY_EXPORT(MedianSpans);

void AddToSums(std::span<const PixelQuad> frame, std::uint32_t* sums, std::size_t planeStride)
{
    HWY_DYNAMIC_DISPATCH(AddToSumsSpans)(frame, sums, planeStride);
}

void AddPairToSums(std::span<const PixelQuad> first, std::span<const PixelQuad> second, std::uint32_t* sums,
                   std::size_t planeStride)
{
    HWY_DYNAMIC_DISPATCH(AddPairToSumsSpans)(first, second, sums, planeStride);
}

// The division happens once per channel of the result, not per frame, so it needs no vectors; a
// multiply by a reciprocal takes the place of a divide instruction that costs tens of cycles.
// With m = floor((2^64 - 1) / n) + 1 = 2^64/n + d, 0 <= d <= 1, s * m / 2^64 = s/n + s*d / 2^64, and
// s < 2^32 keeps the added part below 2^-32, while the fraction of s/n is at most 1 - 1/n with
// 1/n >= 2^-24: the sum never reaches the next whole number, so its floor is floor(s / n).
void DivideSums(std::span<PixelQuad> result, const std::uint32_t* sums, std::size_t planeStride, std::uint32_t frames)
{
    assert(frames >= 2 && frames <= MostFramesSummed);
    using Wide = unsigned __int128;
    const std::uint64_t reciprocal = ~std::uint64_t{0} / frames + 1;
    const auto divide = [reciprocal](std::uint32_t sum) {
        return static_cast<std::uint8_t>(static_cast<std::uint64_t>((Wide{sum} * reciprocal) >> 64));
    };
    for (std::size_t index = 0; index < result.size(); ++index) {
        result[index].Blue = divide(sums[index]);
        result[index].Green = divide(sums[planeStride + index]);
        result[index].Red = divide(sums[2 * planeStride + index]);
    }
}

void SplitChannels(std::span<const PixelQuad> frame, std::uint8_t* planes, std::size_t planeStride)
{
    HWY_DYNAMIC_DISPATCH(SplitChannelsSpans)(frame, planes, planeStride);
}

void MedianOfPlanes(std::span<PixelQuad> result, const std::uint8_t* planes, std::size_t planeStride,
                    std::size_t frames)
{
    HWY_DYNAMIC_DISPATCH(MedianSpans)(result, planes, planeStride, frames);
}

} // namespace pixels
#endif // HWY_ONCE
