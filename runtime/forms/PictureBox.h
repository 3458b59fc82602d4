// A picture surface on a form: a device context of the bitmap layer holding a persistent bitmap
// of the interior's size, which is all the box ever paints, 1:1 inside a 2-pixel sunken edge.
#pragma once

#include "runtime/Gdi.h"
#include "runtime/PictureSurface.h"
#include "runtime/forms/Screen.h"

#include <QWidget>

class QPaintEvent;

namespace runtime::forms {

class Picture;

// Always redraws from its persistent bitmap and always sizes itself to a picture put into it.
// It takes the keyboard focus by Tab and by a click and otherwise reacts to nothing.
class PictureBox : public QWidget, public runtime::PictureSurface {
    Q_OBJECT

public:
    // What an empty box shows: a fixed light grey, the same on every style and theme, so the
    // bitmap's content never depends on the desktop.
    static constexpr RGBQUAD BackColor{0xF0, 0xF0, 0xF0, 0x00};

    // `place` is the outer edge; the interior, and so the persistent bitmap, is 4 pixels less
    // wide and high: the edge takes 2 on each side.
    PictureBox(QWidget* parent, TwipRect place);
    ~PictureBox() override;

    // The interior in twips.
    float ScaleWidth() const;
    float ScaleHeight() const;

    HBITMAP ImageHandle() override;
    // The same device context at every read; it holds the persistent bitmap between transfers.
    HDC hDC() override;
    // Repaints from the persistent bitmap at once.
    void Refresh() override;

    // The picture becomes the persistent bitmap's content, and the box takes the picture's size
    // plus its edge, its top-left corner staying. A bitmap of a new size replaces the old one in
    // the device context. False when the bitmap layer refuses that bitmap: the box is then unchanged.
    bool SetPicture(const Picture& picture);
    // Empties the box: the persistent bitmap, of unchanged size, shows the background again.
    void ClearPicture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool MakeImage(std::int32_t width, std::int32_t height);

    HDC m_dc;
    HBITMAP m_image = 0;
};

} // namespace runtime::forms
