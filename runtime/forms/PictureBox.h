// A picture surface on a form: a device context of the bitmap layer holding a persistent bitmap
// of the interior's size, which is all the box ever paints, 1:1 inside a 2-pixel sunken edge.
#pragma once

#include "runtime/Gdi.h"
#include "runtime/PictureSurface.h"
#include "runtime/forms/Screen.h"

#include <QImage>
#include <QWidget>

class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace runtime::forms {

class Picture;

// Always redraws from its persistent bitmap and always sizes itself to a picture put into it,
// but never past its parent's client area: what lies beyond is clipped, top-left part shown.
// It takes the keyboard focus by Tab and by a click, and then shows a focus frame in its whole edge.
// Actions added to it form its context menu (right button, Menu key or Shift+F10); with
// drops accepted it takes a single local file dropped onto it and reports it.
class PictureBox : public QWidget, public runtime::PictureSurface {
    Q_OBJECT

public:
    // What an empty box shows: a fixed light grey, the same on every style and theme, so the
    // bitmap's content never depends on the desktop.
    static constexpr RGBQUAD BackColor{0xF0, 0xF0, 0xF0, 0x00};
    // The focus frame's colour, a blue of middle lightness (#0078D7): about 4.5 to 1 against
    // both white and black, so the frame stands out beside light and dark pictures alike.
    static constexpr RGBQUAD FocusColor{0xD7, 0x78, 0x00, 0x00};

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
    // Repaints from the persistent bitmap at once; what was written into it since shows now.
    void Refresh() override;

    // The picture becomes the persistent bitmap's content, and the box takes the picture's size
    // plus its edge, its top-left corner staying. A bitmap of a new size replaces the old one in
    // the device context. False when the bitmap layer refuses that bitmap: the box is then unchanged.
    bool SetPicture(const Picture& picture);
    // Empties the box: the persistent bitmap, of unchanged size, shows the background again.
    void ClearPicture();
    // True from the start and after ClearPicture, until a picture is set or a transfer is shown.
    bool IsEmpty() const;

    // The visible part of the persistent bitmap as shown on the screen, fourth byte opaque.
    QImage ShownImage() const;

signals:
    // IsEmpty() may have changed, or the shown picture did.
    void PictureChanged();
    // A single local file was dropped onto the box (only while drops are accepted).
    void FileDropped(const QString& path);
    // The left mouse button was double-clicked on the box.
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool MakeImage(std::int32_t width, std::int32_t height);
    void ShowBitmap(bool empty);
    QSize ClippedSize(QSize wanted) const;

    HDC m_dc;
    HBITMAP m_image = 0;
    bool m_empty = true;
    // The visible part of the bitmap, copied only when the bitmap changed, so that a repaint
    // of a huge picture costs no more than one of a small one.
    mutable QImage m_shown;
};

} // namespace runtime::forms
