// Where the window program's sample pictures lie: beside the program, as in the build folder,
// or in the shared data folder of an installed copy (bin/../share/pixelblend).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace window {

// The file name of sample picker `index` (0 to 3): sample1.bmp to sample4.bmp.
std::u16string SampleFileName(std::int16_t index);

// The first of the program's folder and its ../share/pixelblend folder that holds any of the four
// samples, without a final separator; the program's folder when neither does, so that a message
// about a missing sample names the place looked in first.
std::u16string FindSampleFolder(std::u16string_view appPath);

} // namespace window
