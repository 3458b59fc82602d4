// The rule's words come from the designed captions of the five blend buttons.
#include "window/RunDescription.h"

#include "window/Form1Layout.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

namespace window {
namespace {

// The blend button of the window's five rules; the tool's other modes have none.
std::optional<ControlId> ButtonOf(pixels::BlendRule rule)
{
    // The five window rules map in order to Command1 to Command5. The other seven rules return
    // nullopt, so Caption falls back to the rule's name.
    switch (rule) {
    case pixels::BlendRule::Weighted:
        return ControlId::Command1;
    case pixels::BlendRule::Average:
        return ControlId::Command2;
    case pixels::BlendRule::Brighten:
        return ControlId::Command3;
    case pixels::BlendRule::Darken:
        return ControlId::Command4;
    case pixels::BlendRule::Additive:
        return ControlId::Command5;
    case pixels::BlendRule::Multiply:
    case pixels::BlendRule::Screen:
    case pixels::BlendRule::Overlay:
    case pixels::BlendRule::SoftLight:
    case pixels::BlendRule::HardLight:
    case pixels::BlendRule::Difference:
    case pixels::BlendRule::Subtract:
        return std::nullopt;
    }
    return std::nullopt;
}

QString Caption(pixels::BlendRule rule)
{
    // A rule without a button is named by pixels::RuleName, a narrow string read as Latin-1.
    const std::optional<ControlId> button = ButtonOf(rule);
    if (!button) {
        const std::string_view name = pixels::RuleName(rule);
        return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
    // Relies on Form1Controls holding a control with each of the five button ids, since the found
    // entry is used without a check.
    const auto control = std::ranges::find(Form1Controls, *button, &DesignedControl::Id);
    return QString::fromStdU16String(std::u16string(control->Caption));
}

} // namespace

QString RunTitle(pixels::BlendRule rule, std::int32_t strength)
{
    // Only the weighted rule adds its strength: strength 127 gives the caption followed by "（強さ
    // 127）".
    if (rule == pixels::BlendRule::Weighted)
        return QStringLiteral("%1（強さ %2）").arg(Caption(rule)).arg(strength);
    return Caption(rule);
}

QString RunTimeText(const blend::BlendOutcome& outcome)
{
    // The blend time is turned into fractional milliseconds and printed with three decimals, so 12
    // microseconds shows as "0.012".
    const double milliseconds = std::chrono::duration<double, std::milli>(outcome.BlendTime).count();
    return QStringLiteral("%1　%2 ミリ秒").arg(RunTitle(outcome.Rule, outcome.Strength)).arg(milliseconds, 0, 'f', 3);
}

QString ResultFileName(pixels::BlendRule rule, std::int32_t strength)
{
    // The file name uses the rule's Latin-1 name, not the button caption, and adds the strength
    // only for the weighted rule: 127 gives the name, "-127" and ".png".
    const std::string_view name = pixels::RuleName(rule);
    QString fileName = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    if (rule == pixels::BlendRule::Weighted)
        fileName += QStringLiteral("-%1").arg(strength);
    return fileName + QStringLiteral(".png");
}

} // namespace window
