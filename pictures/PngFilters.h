// PNG's row filter types and the Paeth predictor, which the encoder filters with and the decoder undoes.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace pictures {

// The byte before each row of a PNG's image data, naming how the row was filtered.
enum FilterType : std::uint8_t { FilterNone = 0, FilterSub = 1, FilterUp = 2, FilterAverage = 3, FilterPaeth = 4 };

// Of the bytes to the left, above and above-left, the one nearest to left + up - upLeft; ties go
// in that order, as every PNG reader expects.
inline std::uint8_t Paeth(int left, int up, int upLeft)
{
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

} // namespace pictures
