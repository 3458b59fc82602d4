// The one bridge from the runtime's UTF-16 text to Qt's: both are UTF-16, so nothing is converted.
#pragma once

#include <QString>

#include <string_view>

namespace runtime::forms {

inline QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace runtime::forms
