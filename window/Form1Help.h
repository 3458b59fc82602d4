// What each designed control tells a person who points at it (its tooltip) and a screen reader
// (its accessible name and description), kept apart from the layout so that the designed
// table stays as designed.
#pragma once

#include "window/Form1Layout.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace window {

struct ControlHelp {
    // Buttons and labels are named by their captions, so a spoken name matches the visible
    // one; the sample pickers add their side, since each caption appears on both.
    std::u16string AccessibleName;
    // Also the tooltip: what the control does, in one or two short phrases.
    std::u16string Description;
};

ControlHelp HelpFor(const DesignedControl& control);

} // namespace window
