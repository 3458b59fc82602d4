// `pixelblend batch MANIFEST`: runs the blends a manifest lists, several pairs at a time, and
// reports every pair in manifest order.
#pragma once

#include "tools/cli/CommandLine.h"

#include <cstdio>

namespace cli {

// Prints one JSON line per pair to `out` with --json, otherwise a failure line per failed pair to
// `errors` and a summary to `out`; shows progress on `errors` when it is a terminal. Returns the
// process exit status.
int RunBatch(const BatchOptions& options, std::FILE* out, std::FILE* errors);

} // namespace cli
