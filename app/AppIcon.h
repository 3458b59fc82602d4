// The window program's own icon: two overlapping discs whose overlap shows their blend.
#pragma once

#include <QIcon>

namespace app {

QIcon MakeAppIcon();

} // namespace app
