// The designed controls of the main window, in focus order, with their places and sizes in
// twips: the window is built from this table, so the layout is data rather than code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace window {

// Which member of the window a control becomes; array elements share one id. The kind of
// control follows from the name: Command buttons, Picture boxes and Labels.
enum class ControlId {
    Command1,
    Command2,
    Command3,
    Command4,
    Command5,
    Command6,
    Command7,
    Command8,
    Picture1,
    Picture2,
    Picture3,
    Label1,
    Label2,
};

constexpr const char* ControlName(ControlId id)
{
    switch (id) {
    case ControlId::Command1:
        return "Command1";
    case ControlId::Command2:
        return "Command2";
    case ControlId::Command3:
        return "Command3";
    case ControlId::Command4:
        return "Command4";
    case ControlId::Command5:
        return "Command5";
    case ControlId::Command6:
        return "Command6";
    case ControlId::Command7:
        return "Command7";
    case ControlId::Command8:
        return "Command8";
    case ControlId::Picture1:
        return "Picture1";
    case ControlId::Picture2:
        return "Picture2";
    case ControlId::Picture3:
        return "Picture3";
    case ControlId::Label1:
        return "Label1";
    case ControlId::Label2:
        return "Label2";
    }
    return "";
}

inline constexpr std::int16_t NotInArray = -1;

struct DesignedControl {
    ControlId Id;
    std::int16_t Index; // element of a control array, or NotInArray
    std::u16string_view Caption;
    int Left;
    int Top;
    int Width;
    int Height;
};

inline constexpr int ClientWidth = 8520;
inline constexpr int ClientHeight = 5400;
inline constexpr int DesignedControlCount = 19;
inline constexpr std::u16string_view InitialCaption = u"画像処理（各種ブレンド）";

inline constexpr std::array<DesignedControl, DesignedControlCount> Form1Controls = [] {
    using enum ControlId;
    return std::array<DesignedControl, DesignedControlCount>{{
        {Command1, NotInArray, u"平均アルファブレンド", 4560, 4320, 3615, 375},
        {Picture1, NotInArray, u"", 240, 480, 3900, 1560},
        {Picture2, NotInArray, u"", 4320, 480, 3900, 1560},
        {Picture3, NotInArray, u"", 240, 2880, 3900, 1560},
        {Label1, NotInArray, u"実行前", 240, 240, 1815, 255},
        {Label2, NotInArray, u"実行後", 360, 2640, 1335, 255},
        {Command2, NotInArray, u"平均ブレンド", 4560, 3840, 3615, 375},
        {Command3, NotInArray, u"Brightenブレンド", 4560, 3360, 3615, 375},
        {Command4, NotInArray, u"Darkenブレンド", 4560, 2880, 3615, 375},
        {Command5, NotInArray, u"加算ブレンド", 4560, 4800, 3615, 375},
        {Command6, 0, u"画像１", 240, 2160, 735, 255},
        {Command6, 1, u"画像２", 960, 2160, 735, 255},
        {Command6, 2, u"画像３", 1680, 2160, 735, 255},
        {Command6, 3, u"画像４", 2400, 2160, 735, 255},
        {Command7, 0, u"画像１", 4320, 2160, 735, 255},
        {Command7, 1, u"画像２", 5040, 2160, 735, 255},
        {Command7, 2, u"画像３", 5760, 2160, 735, 255},
        {Command7, 3, u"画像４", 6480, 2160, 735, 255},
        {Command8, NotInArray, u"クリア", 240, 4800, 3855, 375},
    }};
}();

// Each control, and each element of a control array, is made once: a repeated row would make
// a second widget under the same name, and the window would keep only the last one.
constexpr bool EachControlOnce(const std::array<DesignedControl, DesignedControlCount>& controls)
{
    for (std::size_t first = 0; first < controls.size(); ++first) {
        for (std::size_t second = first + 1; second < controls.size(); ++second) {
            if (controls[first].Id == controls[second].Id && controls[first].Index == controls[second].Index)
                return false;
        }
    }
    return true;
}
static_assert(EachControlOnce(Form1Controls), "a (control, index) pair appears twice in the layout table");

// The control's name as the design gives it: "Command6(2)" for an element of a control array.
inline std::string DesignName(const DesignedControl& control)
{
    const std::string name = ControlName(control.Id);
    return control.Index == NotInArray ? name : name + "(" + std::to_string(control.Index) + ")";
}

} // namespace window
