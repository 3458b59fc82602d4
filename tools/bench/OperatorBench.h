// The operators' benchmark: times every blend rule against the memory traffic of an in-place
// operator measured in the same run, with Google Benchmark, and prints a table or JSON.
#pragma once

#include "engine/Executor.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace bench {

// Exit statuses besides EXIT_SUCCESS, as the tool's.
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

struct BenchSize {
    std::int32_t width;
    std::int32_t height;
};

struct BenchRequest {
    bool json = false;
    unsigned threads = 1;
    std::vector<BenchSize> sizes; // empty: 256x100, 1920x1080 and 4096x4096
};

// Prints the measurements to `out`; returns the process exit status.
int RunOperatorBench(const BenchRequest& request, engine::Executor& executor, std::FILE* out, std::FILE* errors);

} // namespace bench
