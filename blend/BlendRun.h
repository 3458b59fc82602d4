// The run behind the five blend buttons: read both source pictures into fresh grids, blend
// them with the button's rule, show the result and put the elapsed milliseconds in the caption.
#pragma once

#include "pixels/BlendOperators.h"
#include "runtime/FormHost.h"
#include "runtime/PictureSurface.h"

#include <cstdint>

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

// The weighted rule first asks for its strength. A cancelled prompt, a reply that is not a
// whole number, or a source picture whose size is not the grid's changes nothing but may
// show a short message.
void RunBlend(const BlendForm& form, pixels::BlendRule rule);

} // namespace blend
