// `pixelblend brighten|darken|additive FRAME1 FRAME2 FRAME3... -o OUT`: folds any number of
// frames into one picture, from the first to the last, holding at most two frames besides it.
#pragma once

#include "tools/cli/CommandLine.h"

#include <cstdio>

namespace cli {

// Prints the report line (mode, size, frames, milliseconds spent blending, and with --verbose
// decoding and encoding) to `report`, or to `errors` when OUT is standard output, or one
// failure line to `errors`; shows progress on `errors` when it is a terminal, and returns the
// process exit status.
int RunStack(const StackRequest& request, std::FILE* report, std::FILE* errors);

} // namespace cli
