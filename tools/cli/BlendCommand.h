// `pixelblend MODE BASE TOP -o OUT`: reads both pictures, blends TOP into BASE with the chosen
// rule and writes the result to OUT.
#pragma once

#include "tools/cli/CommandLine.h"

#include <cstdio>

namespace cli {

// Prints the report line (mode, size, milliseconds spent blending) to `out` or one failure line
// to `errors`, and returns the process exit status.
int RunBlend(const BlendRequest& request, std::FILE* out, std::FILE* errors);

} // namespace cli
