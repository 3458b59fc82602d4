// The tooltips and accessible texts of the main window's controls.
#include "window/Form1Help.h"

namespace window {
namespace {

// Appended to the descriptions of both source areas, so each tells how a picture can be put into
// it.
constexpr std::u16string_view OpenHint =
    u"画像ファイルをここにドロップするか、右クリックのメニューか Ctrl+O で開けます。";

std::u16string SamplePickerDescription(std::int16_t index, std::u16string_view side)
{
    // The digit is u'1' plus the element's index, so index 0 names sample1.bmp and index 3, the
    // table's last, names sample4.bmp; `side` is the left or right word.
    return u"sample" + std::u16string(1, static_cast<char16_t>(u'1' + index)) + u".bmp を" + std::u16string(side) +
           u"の元画像に読み込みます。";
}

} // namespace

ControlHelp HelpFor(const DesignedControl& control)
{
    // Copied once; only the buttons and labels use it, since the picture areas have empty captions
    // and get names of their own.
    const std::u16string caption(control.Caption);
    switch (control.Id) {
    case ControlId::Command1:
        return {caption, u"強さ（0～255）を尋ね、その割合で右の画像を左の画像に混ぜます。"};
    case ControlId::Command2:
        return {caption, u"左右の画像の色ごとの平均をとります。"};
    case ControlId::Command3:
        return {caption, u"色ごとに明るいほうの値を残します。"};
    case ControlId::Command4:
        return {caption, u"色ごとに暗いほうの値を残します。"};
    case ControlId::Command5:
        return {caption, u"色ごとに値を足します（255 で止まります）。"};
    case ControlId::Command6:
        return {caption + u"（左）", SamplePickerDescription(control.Index, u"左")};
    case ControlId::Command7:
        return {caption + u"（右）", SamplePickerDescription(control.Index, u"右")};
    case ControlId::Command8:
        return {caption, u"結果の画像を消します。"};
    case ControlId::Picture1:
        return {u"左の元画像", u"ブレンドの下になる画像。" + std::u16string(OpenHint)};
    case ControlId::Picture2:
        return {u"右の元画像", u"ブレンドで上に重ねる画像。" + std::u16string(OpenHint)};
    case ControlId::Picture3:
        return {u"結果の画像", u"ブレンドの結果。右クリックのメニューか Ctrl+S で保存、Ctrl+C でコピーできます。"};
    case ControlId::Label1:
        return {caption, u"ブレンドする前の二つの元画像です。"};
    case ControlId::Label2:
        return {caption, u"ブレンドした結果です。"};
    }
    // Reached only for a value outside the enumeration, which gets empty texts.
    return {};
}

} // namespace window
