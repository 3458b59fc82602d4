// Writes the scalar rule of each mode named on the command line over every (base, top) pair to
// standard output: per mode, 65,536 bytes, the result for (b, t) at offset 256*b + t. Pillow is
// compared with these tables by check_pillow_modes.py.
#include "pixels/BlendOperators.h"

#include "PixelCells.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

} // namespace

int main(int argumentCount, char** arguments)
{
    for (int index = 1; index < argumentCount; ++index) {
        const std::optional<pixels::BlendRule> rule = pixels::RuleNamed(arguments[index]);
        if (!rule) {
            std::fprintf(stderr, "unknown mode: %s\n", arguments[index]);
            return 2;
        }
        std::array<std::uint8_t, 65536> table{};
        for (int base = 0; base < 256; ++base) {
            for (int top = 0; top < 256; ++top) {
                table[static_cast<std::size_t>(base * 256 + top)] = testsupport::ScalarChannel(
                    *rule, static_cast<std::uint8_t>(base), static_cast<std::uint8_t>(top), 0);
            }
        }
        if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size())
            return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
