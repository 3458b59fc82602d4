// The text services and number conversions of the forms runtime, on UTF-16 text, without Qt,
// so that the blend run and the window speak the same text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// Decimal digits after one blank for 0 and above, after "-" for negatives.
std::u16string Str(std::int16_t value);
std::u16string Str(std::int32_t value);

// Without leading and trailing blanks (U+0020).
std::u16string Trim(std::u16string_view text);

// The last `length` characters (the whole text when it is shorter).
std::u16string Right(std::u16string_view text, std::size_t length);

// An optional sign and decimal digits with blanks around them, also as a Japanese keyboard
// types them (full-width digits and signs, the ideographic space). Anything else, an empty
// text or a value outside the signed 32-bit range is not a number: nullopt.
std::optional<std::int32_t> TextToInt32(std::u16string_view text);

// The nearest whole number, halves to the even one; values beyond the range (infinities
// included) saturate to the nearest end of it, and NaN gives 0.
std::int32_t SingleToInt32(float value);

} // namespace runtime
