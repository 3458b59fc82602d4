// The tick count and the block copy. Test clocks stack, so a test clock made inside another
// one's lifetime hands the readings back to the outer one when it ends.
#include "runtime/Kernel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace runtime {
namespace {

struct TestClock {
    std::vector<std::uint32_t> readings;
    std::size_t next = 0;
    std::size_t taken = 0;
};

std::vector<TestClock>& TestClocks()
{
    static std::vector<TestClock> clocks;
    return clocks;
}

} // namespace

std::uint32_t GetTickCount()
{
    if (!TestClocks().empty()) {
        TestClock& clock = TestClocks().back();
        ++clock.taken;
        if (clock.readings.empty()) {
            return 0;
        }
        const std::uint32_t reading = clock.readings[clock.next];
        clock.next = std::min(clock.next + 1, clock.readings.size() - 1);
        return reading;
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    // Keeping the low 32 bits is the wrap at 2^32 that callers expect.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(milliseconds.count()));
}

ScopedTestClock::ScopedTestClock(std::vector<std::uint32_t> readings) : m_depth(TestClocks().size())
{
    TestClocks().push_back(TestClock{std::move(readings)});
}

ScopedTestClock::~ScopedTestClock()
{
    TestClocks().pop_back();
}

std::size_t ScopedTestClock::ReadingsTaken() const
{
    return TestClocks()[m_depth].taken;
}

void RtlMoveMemory(void* destination, const void* source, std::size_t length)
{
    // memmove wants valid pointers even for no bytes; an empty move may come with any.
    if (length != 0) {
        std::memmove(destination, source, length);
    }
}

} // namespace runtime
