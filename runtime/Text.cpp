// The text services on UTF-16 text. The reading of numbers is strict on purpose: a reply
// that is not plainly one whole number is reported, never guessed at.
#include "runtime/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace runtime {
namespace {

constexpr char16_t Blank = u' ';
constexpr char16_t IdeographicSpace = u'\u3000';
constexpr char16_t FullWidthPlus = u'\uFF0B';
constexpr char16_t FullWidthMinus = u'\uFF0D';
constexpr char16_t FullWidthZero = u'\uFF10';

// 2^31, the magnitude of the most negative value; anything above it is out of range either way.
constexpr std::uint64_t NegativeLimit = std::uint64_t{1} << 31;

bool IsNumberBlank(char16_t character)
{
    return character == Blank || character == IdeographicSpace;
}

std::optional<std::uint32_t> DigitValue(char16_t character)
{
    if (character >= u'0' && character <= u'9') {
        return static_cast<std::uint32_t>(character - u'0');
    }
    if (character >= FullWidthZero && character <= FullWidthZero + 9) {
        return static_cast<std::uint32_t>(character - FullWidthZero);
    }
    return std::nullopt;
}

std::u16string_view TrimWhere(std::u16string_view text, bool (*isBlank)(char16_t))
{
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::u16string Str(std::int16_t value)
{
    return Str(static_cast<std::int32_t>(value));
}

std::u16string Str(std::int32_t value)
{
    // The magnitude in unsigned arithmetic, where negating -2147483648 is defined.
    const auto bits = static_cast<std::uint32_t>(value);
    std::uint32_t magnitude = value < 0 ? 0u - bits : bits;
    std::u16string digits;
    do {
        digits.push_back(static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    digits.push_back(value < 0 ? u'-' : Blank);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::u16string Trim(std::u16string_view text)
{
    return std::u16string(TrimWhere(text, [](char16_t character) { return character == Blank; }));
}

std::u16string Right(std::u16string_view text, std::size_t length)
{
    return std::u16string(text.substr(text.size() - std::min(length, text.size())));
}

std::optional<std::int32_t> TextToInt32(std::u16string_view text)
{
    std::u16string_view rest = TrimWhere(text, IsNumberBlank);
    bool negative = false;
    if (!rest.empty()) {
        const char16_t first = rest.front();
        if (first == u'+' || first == FullWidthPlus || first == u'-' || first == FullWidthMinus) {
            negative = first == u'-' || first == FullWidthMinus;
            rest.remove_prefix(1);
        }
    }
    if (rest.empty()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (const char16_t character : rest) {
        const std::optional<std::uint32_t> digit = DigitValue(character);
        if (!digit) {
            return std::nullopt;
        }
        // Held just above the limit, so a long run of digits cannot overflow the accumulator.
        magnitude = std::min(magnitude * 10 + *digit, NegativeLimit + 1);
    }
    if (magnitude > (negative ? NegativeLimit : NegativeLimit - 1)) {
        return std::nullopt;
    }
    // Negated in unsigned arithmetic and converted back, which is defined for -2^31 as well.
    const auto bits = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

std::int32_t SingleToInt32(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // Every float is exact as a double, and so are its floor and the distance to it.
    const double wide = value;
    const double below = std::floor(wide);
    const double fraction = wide - below;
    const bool belowIsEven = std::fmod(below, 2.0) == 0.0;
    const double nearest = fraction < 0.5 || (fraction == 0.5 && belowIsEven) ? below : below + 1.0;
    if (nearest >= static_cast<double>(NegativeLimit)) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (nearest <= -static_cast<double>(NegativeLimit)) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(nearest);
}

} // namespace runtime
