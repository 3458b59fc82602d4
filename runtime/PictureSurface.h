// What the picture transfer needs of a picture surface: its persistent bitmap's handle,
// its device context (holding that bitmap) and a repaint from the bitmap.
#pragma once

#include "runtime/Gdi.h"

namespace runtime {

class PictureSurface {
public:
    virtual ~PictureSurface() = default;
    virtual HBITMAP ImageHandle() = 0;
    virtual HDC hDC() = 0;
    virtual void Refresh() = 0;
};

} // namespace runtime
