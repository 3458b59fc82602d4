// Looks for the sample pictures in the program's folder, then in the installed data folder.
#include "window/SampleFolder.h"

#include "runtime/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace window {
namespace {

constexpr std::int16_t SampleCount = 4;

bool HoldsASample(const QString& folder)
{
    for (std::int16_t index = 0; index < SampleCount; ++index) {
        if (QFileInfo::exists(folder + u'/' + QString::fromStdU16String(SampleFileName(index))))
            return true;
    }
    return false;
}

} // namespace

// Str puts a blank before the number; Trim takes it away, so the names run sample1 to sample4.
std::u16string SampleFileName(std::int16_t index)
{
    const auto number = static_cast<std::int16_t>(index + 1);
    return u"sample" + runtime::Trim(runtime::Str(number)) + u".bmp";
}

std::u16string FindSampleFolder(std::u16string_view appPath)
{
    const QString own = QString::fromStdU16String(std::u16string(appPath));
    if (HoldsASample(own))
        return std::u16string(appPath);
    // Cleaned, so that a message names /usr/share/pixelblend rather than /usr/bin/../share/pixelblend.
    const QString installed = QDir::cleanPath(own + QStringLiteral("/../share/pixelblend"));
    if (HoldsASample(installed))
        return QDir::toNativeSeparators(installed).toStdU16String();
    return std::u16string(appPath);
}

} // namespace window
