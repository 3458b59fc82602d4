// Stand-ins for the two kernel services the program uses: a wrapping millisecond tick count
// (replaceable by a test clock) and the block copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace runtime {

// Milliseconds on a monotonic clock as an unsigned 32-bit count that wraps after 2^32 - 1.
std::uint32_t GetTickCount();

// While it lives, GetTickCount returns `readings` one after the other, repeating the last
// (an empty list reads 0). A clock made while another lives takes over until it ends.
class ScopedTestClock {
public:
    explicit ScopedTestClock(std::vector<std::uint32_t> readings);
    ~ScopedTestClock();
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;

    // How often GetTickCount has read this clock so far.
    std::size_t ReadingsTaken() const;

private:
    std::size_t m_depth;
};

void RtlMoveMemory(void* destination, const void* source, std::size_t length);

} // namespace runtime
