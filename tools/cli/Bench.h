// `pixelblend bench`: times every blend rule against the memory traffic of an in-place
// operator measured in the same run, and prints a table or JSON.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace cli {

struct BenchSize {
    std::int32_t width;
    std::int32_t height;
};

struct BenchOptions {
    bool json = false;
    unsigned threads = 1;
    std::vector<BenchSize> sizes; // empty: 256x100, 1920x1080 and 4096x4096
};

// Returns the process exit status.
int RunBench(const BenchOptions& options, std::FILE* out);

} // namespace cli
