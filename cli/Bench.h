// `pixelblend bench`: times every blend rule against the memory traffic of an in-place
// operator measured in the same run, and prints a table or JSON.
#pragma once

#include "cli/Requests.h"

#include "engine/Executor.h"

#include <cstdio>

namespace cli {

// Returns the process exit status.
int RunBench(const BenchRequest& options, engine::Executor& executor, std::FILE* out, std::FILE* errors);

} // namespace cli
