// The whole-picture path linked into the program, as the tests have it: no module to load.
#include "cli/WholePictures.h"

#include <mutex>

namespace cli {
namespace {

pictures::ReadLimits g_limits;

} // namespace

void SetWholePictureLimits(const pictures::ReadLimits& limits)
{
    g_limits = limits;
}

pictures::Expected<const WholePath*> LoadWholePath()
{
    static std::once_flag capped;
    const WholePath& entries = WholePathEntries();
    std::call_once(capped, [&] { entries.capDecoderAllocation(g_limits); });
    return &entries;
}

} // namespace cli
