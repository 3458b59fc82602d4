// The program's icon: two overlapping discs whose overlap shows their blend, drawn anew at each
// size it is shown or installed at, so that no size is a scaled copy of another.
#pragma once

#include <QIcon>
#include <QImage>

#include <array>

namespace app {

// The sizes of the icon theme's folders (16x16, 32x32, ...) and of the window icon.
inline constexpr std::array IconSizes{16, 32, 48, 256};

QImage DrawIcon(int size);

QIcon MakeAppIcon();

} // namespace app
