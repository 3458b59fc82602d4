// The blend operators: vector paths compiled once per instruction set (SSSE3 up to
// AVX-512) and chosen at run time, with the scalar rules for the cells after the last whole
// vector and for processors with none of these instruction sets.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pixels/BlendOperators.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep; re-includes this file per instruction set

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "pixels/BlendOperators.h"
#include "pixels/BlendRules.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

HWY_BEFORE_NAMESPACE();
namespace pixels {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

// One-lane vectors hold no whole cell, and emulated ones are slower than the plain loop, so
// processors without SSSE3 get the scalar rules; newer compilers build the emulated baseline.
void AverageSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, AverageChannel);
}

void BrightenSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, BrightenChannel);
}

void DarkenSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, DarkenChannel);
}

void AdditiveSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, AdditiveChannel);
}

void MultiplySpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, MultiplyChannel);
}

void ScreenSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, ScreenChannel);
}

void OverlaySpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, OverlayChannel);
}

void SoftLightSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, SoftLightChannel);
}

void HardLightSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, HardLightChannel);
}

void DifferenceSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, DifferenceChannel);
}

void SubtractSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    BlendCells(base, top, SubtractChannel);
}

void WeightedNarrowSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top, std::int32_t strength)
{
    BlendCells(base, top, WeightedRule{strength});
}

void WeightedPairedSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top, std::int32_t strength)
{
    BlendCells(base, top, WeightedRule{strength});
}

void WeightedWideSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top, std::int32_t strength)
{
    BlendCells(base, top, WeightedRule{strength});
}

#else

namespace hn = hwy::HWY_NAMESPACE;

using ByteTag = hn::ScalableTag<std::uint8_t>;
using ByteVector = hn::Vec<ByteTag>;
using WordTag = hn::Repartition<std::uint16_t, ByteTag>;
using CellTag = hn::Repartition<std::uint32_t, ByteTag>;
using SignedCellTag = hn::Repartition<std::int32_t, ByteTag>;

constexpr std::uint32_t ReservedBits = 0xFF000000u;

// 0xFF in every Reserved byte, 0 in the colour bytes.
HWY_INLINE ByteVector ReservedBytes()
{
    return hn::BitCast(ByteTag(), hn::Set(CellTag(), ReservedBits));
}

// GCC folds a loaded vector into every instruction that uses it, loading the same bytes once
// per use. While a line is still on its way from memory each of those loads holds a load-queue
// entry, so fewer lines are in flight at once: measured here, the average and weighted rules
// ran at 1.6 to 1.9 times the memory traffic with the folded loads and 1.0 to 1.2 times
// without. An empty asm statement that claims to change the register keeps one load.
HWY_INLINE ByteVector LoadOnce(const std::uint8_t* bytes)
{
    ByteVector loaded = hn::LoadU(ByteTag(), bytes);
#if HWY_COMPILER_GCC_ACTUAL && HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3
    asm("" : "+v"(loaded.raw));
#endif
    return loaded;
}

// How far ahead of the cells being blended both pictures are asked for. The hardware
// prefetchers alone keep too few lines in flight for the slower rules: measured at 4096 x 4096,
// the weighted rule ran at about 1.4 times the memory traffic without this and 1.0 with it.
constexpr std::size_t PrefetchBytes = 4096;
constexpr std::size_t CacheLineBytes = 64;

// Runs `vectorRule(base, top) -> base'` over whole vectors of cells in memory order, asking for
// one cache line of each picture PrefetchBytes ahead per line blended, then `channelRule` over
// the few cells after the last whole vector.
template <class VectorRule, class ChannelRule>
HWY_INLINE void BlendSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top, const VectorRule& vectorRule,
                           const ChannelRule& channelRule)
{
    assert(base.size() == top.size());
    const ByteTag bytes;
    const std::size_t cellsPerVector = hn::Lanes(bytes) / sizeof(PixelQuad);
    const std::size_t cellsPerLine = std::max(CacheLineBytes, hn::Lanes(bytes)) / sizeof(PixelQuad);
    const std::size_t prefetchCells = PrefetchBytes / sizeof(PixelQuad);
    const auto blendVector = [&](std::size_t index) {
        auto* baseBytes = reinterpret_cast<std::uint8_t*>(base.data() + index);
        const auto* topBytes = reinterpret_cast<const std::uint8_t*>(top.data() + index);
        hn::StoreU(vectorRule(LoadOnce(baseBytes), LoadOnce(topBytes)), bytes, baseBytes);
    };

    std::size_t index = 0;
    // The lines asked for stay inside both pictures.
    for (; index + prefetchCells + cellsPerLine <= base.size();) {
        hwy::Prefetch(base.data() + index + prefetchCells);
        hwy::Prefetch(top.data() + index + prefetchCells);
        for (const std::size_t lineEnd = index + cellsPerLine; index < lineEnd; index += cellsPerVector) {
            blendVector(index);
        }
    }
    for (; index + cellsPerVector <= base.size(); index += cellsPerVector) {
        blendVector(index);
    }
    BlendCells(base.subspan(index), top.subspan(index), channelRule);
}

// The byte rules below give the Reserved lanes of `top` a value that leaves base unchanged,
// so no separate merge of the Reserved bytes is needed.

void AverageSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const ByteVector reserved = ReservedBytes();
    const ByteVector one = hn::Set(ByteTag(), std::uint8_t{1});
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            const ByteVector over = hn::IfVecThenElse(reserved, baseBytes, topBytes);
            // AverageRound rounds halves up; the halves are exactly the pairs of odd sum.
            const ByteVector oddSum = hn::And(hn::Xor(baseBytes, over), one);
            return hn::Sub(hn::AverageRound(baseBytes, over), oddSum);
        },
        AverageChannel);
}

void BrightenSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const ByteVector reserved = ReservedBytes();
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) { return hn::Max(baseBytes, hn::AndNot(reserved, topBytes)); },
        BrightenChannel);
}

void DarkenSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const ByteVector reserved = ReservedBytes();
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) { return hn::Min(baseBytes, hn::Or(reserved, topBytes)); },
        DarkenChannel);
}

void AdditiveSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const ByteVector reserved = ReservedBytes();
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            return hn::SaturatedAdd(baseBytes, hn::AndNot(reserved, topBytes));
        },
        AdditiveChannel);
}

// The rules below that multiply work on 16-bit lanes. ByWords widens the even bytes of a
// vector (Blue, Red) from the low halves of its 16-bit lanes and the odd bytes (Green,
// Reserved) from the high halves, applies `wordRule(base, top)` to each set, and puts the two
// results, which must lie in 0..255, back together.
template <class WordRule>
HWY_INLINE ByteVector ByWords(ByteVector baseBytes, ByteVector topBytes, const WordRule& wordRule)
{
    const WordTag words;
    const auto lowByte = hn::Set(words, std::uint16_t{0x00FF});
    const auto baseWords = hn::BitCast(words, baseBytes);
    const auto topWords = hn::BitCast(words, topBytes);
    const auto low = wordRule(hn::And(baseWords, lowByte), hn::And(topWords, lowByte));
    const auto high = wordRule(hn::ShiftRight<8>(baseWords), hn::ShiftRight<8>(topWords));
    return hn::BitCast(ByteTag(), hn::Or(low, hn::ShiftLeft<8>(high)));
}

// n / 255 for 0 <= n < 65535 is (n + 1) * 257 >> 16, an add and a multiply-high with no shift,
// which keeps the shift unit free for the rest: with n = 255q + r, 0 <= r <= 254 and q <= 256,
// (n + 1) * 257 = 65536q + 257(r + 1) - q, and 0 <= 257(r + 1) - q < 65536.
HWY_INLINE hn::Vec<WordTag> DivideBy255(hn::Vec<WordTag> n)
{
    const WordTag words;
    return hn::MulHigh(hn::Add(n, hn::Set(words, std::uint16_t{1})), hn::Set(words, std::uint16_t{257}));
}

// n / 127 for 0 <= n <= 127*255, the products of the doubled rules, is (n * 0x8103) >> 22:
// 0x8103 * 127 = 2^22 + 125, so n * 0x8103 / 2^22 = n/127 + n*125 / (127 * 2^22). The added
// error is at most 32385*125 / (127 * 2^22) < 0.0077, while the fraction of n/127 is at most
// 126/127 < 1 - 0.0078; the sum never reaches the next integer, so the floor is n / 127.
HWY_INLINE hn::Vec<WordTag> DivideBy127(hn::Vec<WordTag> n)
{
    return hn::ShiftRight<6>(hn::MulHigh(n, hn::Set(WordTag(), std::uint16_t{0x8103})));
}

// b*t / 255 on every byte pair.
HWY_INLINE ByteVector MultiplyBytes(ByteVector baseBytes, ByteVector topBytes)
{
    return ByWords(baseBytes, topBytes, [](auto base, auto top) { return DivideBy255(hn::Mul(base, top)); });
}

// Top's Reserved lanes are 255, and b*255 / 255 = b.
void MultiplySpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const ByteVector reserved = ReservedBytes();
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) { return MultiplyBytes(baseBytes, hn::Or(reserved, topBytes)); },
        MultiplyChannel);
}

// 255 - x is ~x on a byte. The inverted top's Reserved lanes are 255, which keeps ~b.
void ScreenSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const ByteVector reserved = ReservedBytes();
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            return hn::Not(MultiplyBytes(hn::Not(baseBytes), hn::Or(reserved, hn::Not(topBytes))));
        },
        ScreenChannel);
}

// DoubledChannel on every byte pair. Where the decider is 128 or more, both channels and the
// quotient are inverted (~x = 255 - x), which turns the upper half's formula into the lower
// half's: the decider's factor is then below 128 in both halves.
//
// The inverting bytes are 0 - (decider >> 7), not the decider's broadcast sign bit: with
// AVX-512 that goes through a mask register and back, which measured here made these rules
// about twice as slow.
HWY_INLINE ByteVector DoubledBytes(ByteVector decider, ByteVector other)
{
    const ByteVector upper = hn::Sub(hn::Zero(ByteTag()), hn::ShiftRight<7>(decider));
    const ByteVector quotient = ByWords(hn::Xor(decider, upper), hn::Xor(other, upper),
                                        [](auto left, auto right) { return DivideBy127(hn::Mul(left, right)); });
    return hn::Xor(quotient, upper);
}

// No top value keeps every base value in these two, so base's Reserved lanes are put back.
void OverlaySpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const ByteVector reserved = ReservedBytes();
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            return hn::IfVecThenElse(reserved, baseBytes, DoubledBytes(baseBytes, topBytes));
        },
        OverlayChannel);
}

void HardLightSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const ByteVector reserved = ReservedBytes();
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            return hn::IfVecThenElse(reserved, baseBytes, DoubledBytes(topBytes, baseBytes));
        },
        HardLightChannel);
}

// Both parts in 16-bit lanes from one product, p = (255-b)*t, at most 65025:
// - the first part, (255-b)*b*t >> 16, is the high half of p*b;
// - since 255*255 - (255-b)*(255-t) = 255b + p, the screen 255 - (255-b)*(255-t)/255 (truncated)
//   is b + p/255 rounded up, which is (p + 254) / 255 truncated;
// - b times the screen is at most 65025, for the second part.
// Base's Reserved lanes are put back, as for overlay.
void SoftLightSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const WordTag words;
    const ByteVector reserved = ReservedBytes();
    const auto lowByte = hn::Set(words, std::uint16_t{0x00FF});
    const auto roundUp = hn::Set(words, std::uint16_t{254});
    const auto softLight = [&](hn::Vec<WordTag> baseWords, hn::Vec<WordTag> topWords) {
        const auto product = hn::Mul(hn::Xor(baseWords, lowByte), topWords);
        const auto screen = hn::Add(baseWords, DivideBy255(hn::Add(product, roundUp)));
        const auto darkPart = hn::MulHigh(product, baseWords);
        return hn::Add(darkPart, DivideBy255(hn::Mul(baseWords, screen)));
    };
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            return hn::IfVecThenElse(reserved, baseBytes, ByWords(baseBytes, topBytes, softLight));
        },
        SoftLightChannel);
}

// |b - t| is whichever of the two saturated differences is not 0. Top's Reserved lanes are 0.
void DifferenceSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const ByteVector reserved = ReservedBytes();
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            const ByteVector over = hn::AndNot(reserved, topBytes);
            return hn::Or(hn::SaturatedSub(baseBytes, over), hn::SaturatedSub(over, baseBytes));
        },
        DifferenceChannel);
}

void SubtractSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    const ByteVector reserved = ReservedBytes();
    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            return hn::SaturatedSub(baseBytes, hn::AndNot(reserved, topBytes));
        },
        SubtractChannel);
}

// Strengths 0..255: n = t*S + b*(255 - S) lies in 0..65025, so 16-bit lanes hold it. The even
// bytes of a cell (Blue, Red) are widened from the low halves of the 16-bit lanes, the odd bytes
// (Green, Reserved) from the high halves, and the two quotients are put back together.
//
// n / 255 for 0 <= n < 2^16 is (n * 0x8081) >> 23, an unsigned multiply-high and a shift:
// 0x8081 * 255 = 2^23 + 127, so n * 0x8081 / 2^23 = n/255 + n*127 / (255 * 2^23). The added
// error is below 65536*127 / (255 * 2^23) < 0.0039, while the fraction of n/255 is at most
// 254/255 < 1 - 0.0039; the sum never reaches the next integer, so the floor is n / 255.
//
// Reserved lanes get the weights (S = 0, 255 - S = 255): n = 255*b, and the quotient is b.
void WeightedNarrowSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top, std::int32_t strength)
{
    const WordTag words;
    const CellTag cells;
    const auto topWeight = static_cast<std::uint16_t>(strength);
    const auto baseWeight = static_cast<std::uint16_t>(255 - strength);
    const auto lowTopWeight = hn::Set(words, topWeight);
    const auto lowBaseWeight = hn::Set(words, baseWeight);
    const auto highTopWeight = hn::BitCast(words, hn::Set(cells, std::uint32_t{topWeight}));
    const auto highBaseWeight = hn::BitCast(words, hn::Set(cells, std::uint32_t{baseWeight} | 255u << 16));
    const auto lowByte = hn::Set(words, std::uint16_t{0x00FF});
    const auto reciprocal = hn::Set(words, std::uint16_t{0x8081});
    const auto divideBy255 = [&](hn::Vec<WordTag> sum) { return hn::ShiftRight<7>(hn::MulHigh(sum, reciprocal)); };

    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            const auto baseWords = hn::BitCast(words, baseBytes);
            const auto topWords = hn::BitCast(words, topBytes);
            const auto low = divideBy255(hn::Add(hn::Mul(hn::And(topWords, lowByte), lowTopWeight),
                                                 hn::Mul(hn::And(baseWords, lowByte), lowBaseWeight)));
            const auto high = divideBy255(hn::Add(hn::Mul(hn::ShiftRight<8>(topWords), highTopWeight),
                                                  hn::Mul(hn::ShiftRight<8>(baseWords), highBaseWeight)));
            return hn::BitCast(ByteTag(), hn::Or(low, hn::ShiftLeft<8>(high)));
        },
        WeightedRule{strength});
}

// trunc(n / 255) for every signed 32-bit n, with integer multiplies only.
//
// Let M = 0x80808081, so that 255*M = 2^39 + 127. Then n*M / 2^39 = n/255 + e with
// e = 127*n / (255 * 2^39), and |n| <= 2^31 keeps |e| <= 127 / (255*256) < 1/255. For n >= 0
// the fraction of n/255 is at most 254/255, so floor(n*M / 2^39) = floor(n/255) = trunc(n/255).
// For n < 0, e is negative: when 255 divides n it pulls n/255 just below that integer, and
// otherwise it is too small to pass the integer below n/255. Either way floor(n*M / 2^39) is
// one below trunc(n/255), so q = floor(n*M / 2^39) + (n < 0 ? 1 : 0).
//
// M does not fit a signed lane; read as one it is M - 2^32, whose signed high product is
// floor(n*M / 2^32) - n, so n is added back (the sum is about n/2 and cannot wrap). The
// 32x32->64 products come from MulEven, once for the even lanes and once for the odd lanes
// shifted down.
HWY_INLINE hn::Vec<SignedCellTag> TruncatingDivideBy255(hn::Vec<SignedCellTag> sum)
{
    const SignedCellTag signedCells;
    const hn::Repartition<std::uint64_t, ByteTag> pairs;
    const auto multiplier = hn::Set(signedCells, static_cast<std::int32_t>(0x80808081u));
    const auto evenProducts = hn::MulEven(sum, multiplier);
    const auto oddSums = hn::BitCast(signedCells, hn::ShiftRight<32>(hn::BitCast(pairs, sum)));
    const auto oddProducts = hn::MulEven(oddSums, multiplier);
    const auto evenHigh = hn::BitCast(signedCells, hn::ShiftRight<32>(hn::BitCast(pairs, evenProducts)));
    const auto high = hn::OddEven(hn::BitCast(signedCells, oddProducts), evenHigh);
    return hn::Sub(hn::ShiftRight<7>(hn::Add(high, sum)), hn::ShiftRight<31>(sum));
}

// base's Reserved byte with the low 8 bits of each colour channel's quotient in its place.
HWY_INLINE ByteVector MergeQuotients(hn::Vec<CellTag> baseCells, hn::Vec<SignedCellTag> blue,
                                     hn::Vec<SignedCellTag> green, hn::Vec<SignedCellTag> red)
{
    const CellTag cells;
    auto result = hn::And(baseCells, hn::Set(cells, ReservedBits));
    result = hn::OrAnd(result, hn::BitCast(cells, blue), hn::Set(cells, 0x000000FFu));
    result = hn::OrAnd(result, hn::ShiftLeft<8>(hn::BitCast(cells, green)), hn::Set(cells, 0x0000FF00u));
    result = hn::OrAnd(result, hn::ShiftLeft<16>(hn::BitCast(cells, red)), hn::Set(cells, 0x00FF0000u));
    return hn::BitCast(ByteTag(), result);
}

// Strengths whose two weights S and 255 - S fit 16 signed bits (-32512 to 32767) and that the
// narrow path leaves: |t*S + b*(255 - S)| < 2^24, so no sum wraps. Each colour channel is laid
// out as the pair (t, b) in the two halves of a 32-bit lane, which one multiply-add of 16-bit
// pairs meets with the pair (S, 255 - S); that replaces the two 32-bit multiplies, the slowest
// step, and most of the shifting and masking of the wide path.
void WeightedPairedSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top, std::int32_t strength)
{
    const CellTag cells;
    const SignedCellTag signedCells;
    const hn::Repartition<std::int16_t, ByteTag> halves;
    const auto topWeight = static_cast<std::uint32_t>(static_cast<std::uint16_t>(strength));
    const auto baseWeight = static_cast<std::uint32_t>(static_cast<std::uint16_t>(255 - strength));
    const auto weights = hn::BitCast(halves, hn::Set(cells, topWeight | baseWeight << 16));
    const auto lowByte = hn::Set(cells, 0x000000FFu);
    const auto thirdByte = hn::Set(cells, 0x00FF0000u);
    const auto weightedSum = [&](hn::Vec<CellTag> pairs) {
        auto oddSums = hn::Zero(signedCells);
        const auto evenSums = hn::ReorderWidenMulAccumulate(signedCells, hn::BitCast(halves, pairs), weights,
                                                            hn::Zero(signedCells), oddSums);
        return hn::RearrangeToOddPlusEven(evenSums, oddSums);
    };

    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            const auto baseCells = hn::BitCast(cells, baseBytes);
            const auto topCells = hn::BitCast(cells, topBytes);
            const auto bluePairs = hn::OrAnd(hn::And(topCells, lowByte), hn::ShiftLeft<16>(baseCells), thirdByte);
            const auto greenPairs =
                hn::OrAnd(hn::And(hn::ShiftRight<8>(topCells), lowByte), hn::ShiftLeft<8>(baseCells), thirdByte);
            const auto redPairs = hn::OrAnd(hn::And(hn::ShiftRight<16>(topCells), lowByte), baseCells, thirdByte);
            return MergeQuotients(baseCells, TruncatingDivideBy255(weightedSum(bluePairs)),
                                  TruncatingDivideBy255(weightedSum(greenPairs)),
                                  TruncatingDivideBy255(weightedSum(redPairs)));
        },
        WeightedRule{strength});
}

// Any other strength: one cell per 32-bit lane, each colour channel in turn widened to the
// whole lane, where t*S + b*(255 - S) wraps modulo 2^32 exactly as the scalar rule's does. It is
// computed as 255*b + (t - b)*S, equal modulo 2^32, with one 32-bit multiply instead of two.
template <int ChannelShift>
HWY_INLINE hn::Vec<SignedCellTag> WeightedWideQuotient(hn::Vec<CellTag> baseCells, hn::Vec<CellTag> topCells,
                                                       hn::Vec<CellTag> topWeight)
{
    const CellTag cells;
    const auto lowByte = hn::Set(cells, 0xFFu);
    const auto baseChannel = hn::And(hn::ShiftRight<ChannelShift>(baseCells), lowByte);
    const auto topChannel = hn::And(hn::ShiftRight<ChannelShift>(topCells), lowByte);
    const auto baseTimes255 = hn::Sub(hn::ShiftLeft<8>(baseChannel), baseChannel);
    const auto sum = hn::Add(baseTimes255, hn::Mul(hn::Sub(topChannel, baseChannel), topWeight));
    return TruncatingDivideBy255(hn::BitCast(SignedCellTag(), sum));
}

void WeightedWideSpans(std::span<PixelQuad> base, std::span<const PixelQuad> top, std::int32_t strength)
{
    const CellTag cells;
    const auto topWeight = hn::Set(cells, static_cast<std::uint32_t>(strength));

    BlendSpans(
        base, top,
        [&](ByteVector baseBytes, ByteVector topBytes) {
            const auto baseCells = hn::BitCast(cells, baseBytes);
            const auto topCells = hn::BitCast(cells, topBytes);
            return MergeQuotients(baseCells, WeightedWideQuotient<0>(baseCells, topCells, topWeight),
                                  WeightedWideQuotient<8>(baseCells, topCells, topWeight),
                                  WeightedWideQuotient<16>(baseCells, topCells, topWeight));
        },
        WeightedRule{strength});
}

#endif // HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

} // namespace HWY_NAMESPACE
} // namespace pixels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pixels {

HWY_EXPORT(AverageSpans);
HWY_EXPORT(BrightenSpans);
HWY_EXPORT(DarkenSpans);
HWY_EXPORT(AdditiveSpans);
HWY_EXPORT(MultiplySpans);
HWY_EXPORT(ScreenSpans);
HWY_EXPORT(OverlaySpans);
HWY_EXPORT(SoftLightSpans);
HWY_EXPORT(HardLightSpans);
HWY_EXPORT(DifferenceSpans);
HWY_EXPORT(SubtractSpans);
HWY_EXPORT(WeightedNarrowSpans);
HWY_EXPORT(WeightedPairedSpans);
HWY_EXPORT(WeightedWideSpans);

// The strengths of the paired path: both weights, S and 255 - S, fit 16 signed bits.
constexpr std::int32_t LowestPairedStrength = 255 - std::numeric_limits<std::int16_t>::max();
constexpr std::int32_t HighestPairedStrength = std::numeric_limits<std::int16_t>::max();

void WeightedBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top, std::int32_t strength)
{
    if (strength >= 0 && strength <= 255) {
        HWY_DYNAMIC_DISPATCH(WeightedNarrowSpans)(base, top, strength);
    } else if (strength >= LowestPairedStrength && strength <= HighestPairedStrength) {
        HWY_DYNAMIC_DISPATCH(WeightedPairedSpans)(base, top, strength);
    } else {
        HWY_DYNAMIC_DISPATCH(WeightedWideSpans)(base, top, strength);
    }
}

void AverageBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(AverageSpans)(base, top);
}

void BrightenBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(BrightenSpans)(base, top);
}

void DarkenBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(DarkenSpans)(base, top);
}

void AdditiveBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(AdditiveSpans)(base, top);
}

void MultiplyBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(MultiplySpans)(base, top);
}

void ScreenBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(ScreenSpans)(base, top);
}

void OverlayBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(OverlaySpans)(base, top);
}

void SoftLightBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(SoftLightSpans)(base, top);
}

void HardLightBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(HardLightSpans)(base, top);
}

void DifferenceBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(DifferenceSpans)(base, top);
}

void SubtractBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top)
{
    HWY_DYNAMIC_DISPATCH(SubtractSpans)(base, top);
}

void ApplyBlend(BlendRule rule, std::span<PixelQuad> base, std::span<const PixelQuad> top, std::int32_t strength)
{
    switch (rule) {
    case BlendRule::Weighted:
        WeightedBlend(base, top, strength);
        return;
    case BlendRule::Average:
        AverageBlend(base, top);
        return;
    case BlendRule::Brighten:
        BrightenBlend(base, top);
        return;
    case BlendRule::Darken:
        DarkenBlend(base, top);
        return;
    case BlendRule::Additive:
        AdditiveBlend(base, top);
        return;
    case BlendRule::Multiply:
        MultiplyBlend(base, top);
        return;
    case BlendRule::Screen:
        ScreenBlend(base, top);
        return;
    case BlendRule::Overlay:
        OverlayBlend(base, top);
        return;
    case BlendRule::SoftLight:
        SoftLightBlend(base, top);
        return;
    case BlendRule::HardLight:
        HardLightBlend(base, top);
        return;
    case BlendRule::Difference:
        DifferenceBlend(base, top);
        return;
    case BlendRule::Subtract:
        SubtractBlend(base, top);
        return;
    }
}

} // namespace pixels
#endif // HWY_ONCE
