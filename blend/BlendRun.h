// The run behind the five blend buttons: read both source pictures into fresh grids, blend
// them with the button's rule, show the result and put the elapsed milliseconds in the caption.
#pragma once

#include "pixels/BlendOperators.h"
#include "runtime/FormHost.h"
#include "runtime/PictureSurface.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace blend {

// What a run touches of the main window.
struct BlendForm {
    runtime::FormHost& Host;
    runtime::PictureSurface& Picture1; // the base picture
    runtime::PictureSurface& Picture2; // the top picture
    runtime::PictureSurface& Picture3; // receives the result
    std::int32_t MaxX;
    std::int32_t MaxY;
};

// What made a result, for whoever keeps it: the rule, the strength (0 but for the weighted
// rule) and the time the blend of the grids took, more finely than the caption's milliseconds.
struct BlendOutcome {
    pixels::BlendRule Rule;
    std::int32_t Strength;
    std::chrono::nanoseconds BlendTime;
};

// The weighted rule first asks for its strength. A cancelled prompt, a reply that is not a
// whole number, or a source picture whose size is not the grid's changes nothing but may
// show a short message, and gives no outcome.
std::optional<BlendOutcome> RunBlend(const BlendForm& form, pixels::BlendRule rule);

} // namespace blend
