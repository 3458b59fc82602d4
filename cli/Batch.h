// `pixelblend batch MANIFEST`: runs the blends a manifest lists, several pairs at a time, and
// reports every pair in manifest order.
#pragma once

#include "cli/Requests.h"

#include "engine/Executor.h"

#include <cstdio>

namespace cli {

// Prints one JSON line per pair to `out` with --json, otherwise a failure line per failed pair to
// `errors` and a summary to `out`; shows progress on `errors` when it is a terminal. Returns the
// process exit status.
int RunBatch(const BatchRequest& options, engine::Executor& executor, std::FILE* out, std::FILE* errors);

} // namespace cli
