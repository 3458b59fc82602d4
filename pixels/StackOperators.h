// The operators of the mean and median stacks. A stack's colours are kept apart from its frames'
// cells: the mean's as three planes of 32-bit sums (blue, green, red), the median's as three
// planes of bytes per frame. Every operator works on a run of cells (a band of a larger picture),
// with the planes given by where the run starts in them and the distance between two planes,
// allocates nothing and cannot fail; none reads or writes a Reserved byte but the result's own.
#pragma once

#include "pixels/PixelQuad.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace pixels {

// Frames a mean can add up exactly: 255 times as many still fit a 32-bit sum.
inline constexpr std::size_t MostFramesSummed = std::size_t{1} << 24;

// sums[c * planeStride + i] += the channel c (0 blue, 1 green, 2 red) of frame[i].
void AddToSums(std::span<const PixelQuad> frame, std::uint32_t* sums, std::size_t planeStride);

// AddToSums of two frames of one size in one pass, which reads and writes the sums once for both.
void AddPairToSums(std::span<const PixelQuad> first, std::span<const PixelQuad> second, std::uint32_t* sums,
                   std::size_t planeStride);

// The colour channels of result[i] become floor(sum / frames), 2 <= frames <= MostFramesSummed.
void DivideSums(std::span<PixelQuad> result, const std::uint32_t* sums, std::size_t planeStride, std::uint32_t frames);

// planes[c * planeStride + i] = the channel c of frame[i].
void SplitChannels(std::span<const PixelQuad> frame, std::uint8_t* planes, std::size_t planeStride);

// The colour channels of result[i] become the median of the frames' channels: frame f's channel
// c at planes[(3 * f + c) * planeStride + i]; for an even number of frames, the mean of the two
// middle values, rounded down. At least two frames.
void MedianOfPlanes(std::span<PixelQuad> result, const std::uint8_t* planes, std::size_t planeStride,
                    std::size_t frames);

// The plain versions, the reference of the tests.
namespace scalar {
void AddToSums(std::span<const PixelQuad> frame, std::uint32_t* sums, std::size_t planeStride);
void AddPairToSums(std::span<const PixelQuad> first, std::span<const PixelQuad> second, std::uint32_t* sums,
                   std::size_t planeStride);
void DivideSums(std::span<PixelQuad> result, const std::uint32_t* sums, std::size_t planeStride, std::uint32_t frames);
void SplitChannels(std::span<const PixelQuad> frame, std::uint8_t* planes, std::size_t planeStride);
void MedianOfPlanes(std::span<PixelQuad> result, const std::uint8_t* planes, std::size_t planeStride,
                    std::size_t frames);
} // namespace scalar

} // namespace pixels
