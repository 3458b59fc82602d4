// Which of the instruction sets the operators are compiled for this processor runs, for
// Highway's dispatch tables. Highway's own library answers the same question, but loading it runs
// a timer calibration of several milliseconds in every process, which is half of what a short
// run of the tool would otherwise take to start; the answer needs only CPUID and XGETBV.
#include <hwy/targets.h>

#include <cpuid.h>

#include <atomic>
#include <cstdint>

namespace hwy {
namespace {

struct Registers {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Registers Cpuid(unsigned leaf, unsigned subleaf = 0)
{
    Registers r;
    if (!__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx))
        return {};
    return r;
}

// The register states the operating system saves across a switch of threads: an instruction set
// whose registers it does not save cannot be used, whatever the processor offers.
std::uint64_t SavedStates()
{
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

bool All(unsigned bits, unsigned wanted)
{
    return (bits & wanted) == wanted;
}

std::int64_t DetectTargets()
{
    std::int64_t targets = HWY_SCALAR | HWY_EMU128;
    const Registers basic = Cpuid(1);
    const Registers extended = Cpuid(0).eax >= 7 ? Cpuid(7) : Registers{};
    if (!All(basic.edx, bit_SSE2) || !All(basic.ecx, bit_SSSE3))
        return targets;
    targets |= HWY_SSSE3;
    if (!All(basic.ecx, bit_SSE4_1 | bit_SSE4_2 | bit_PCLMUL | bit_AES))
        return targets;
    targets |= HWY_SSE4;
    constexpr std::uint64_t vectorStates = 0x6; // SSE and AVX registers
    if (!All(basic.ecx, bit_OSXSAVE | bit_AVX | bit_FMA | bit_F16C) ||
        !All(extended.ebx, bit_AVX2 | bit_BMI | bit_BMI2) || (SavedStates() & vectorStates) != vectorStates)
        return targets;
    targets |= HWY_AVX2;
    constexpr std::uint64_t wideStates = 0xE6; // and the mask registers and all 32 of 512 bits
    if (!All(extended.ebx, bit_AVX512F | bit_AVX512VL | bit_AVX512DQ | bit_AVX512BW) ||
        (SavedStates() & wideStates) != wideStates)
        return targets;
    return targets | HWY_AVX3;
}

// Set by the operator tests alone, to run every compiled target in turn; 0 means the processor's.
std::atomic<std::int64_t> g_targetsForTest = 0;

} // namespace

int64_t SupportedTargets()
{
    static const std::int64_t detected = DetectTargets();
    const std::int64_t forced = g_targetsForTest.load(std::memory_order_relaxed);
    return forced != 0 ? forced : detected;
}

void SetSupportedTargetsForTest(int64_t targets)
{
    g_targetsForTest.store(targets, std::memory_order_relaxed);
    GetChosenTarget().Update(SupportedTargets());
}

ChosenTarget& GetChosenTarget()
{
    static ChosenTarget chosen;
    return chosen;
}

} // namespace hwy
