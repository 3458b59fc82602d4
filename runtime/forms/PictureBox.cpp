// Picture boxes: a persistent bitmap of the bitmap layer, painted 1:1 inside a sunken edge.
#include "runtime/forms/PictureBox.h"

#include "runtime/forms/Picture.h"

#include <QColor>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <span>

namespace runtime::forms {

namespace {

constexpr int EdgeWidth = 2;

QColor ToQColor(RGBQUAD colour)
{
    return {colour.rgbRed, colour.rgbGreen, colour.rgbBlue};
}

// One ring of the edge: light falls from the top left, so a sunken ring is dark there.
void DrawRing(QPainter& painter, const QRect& ring, const QColor& topLeft, const QColor& bottomRight)
{
    painter.fillRect(ring.left(), ring.top(), ring.width() - 1, 1, topLeft);
    painter.fillRect(ring.left(), ring.top(), 1, ring.height() - 1, topLeft);
    painter.fillRect(ring.left(), ring.bottom(), ring.width(), 1, bottomRight);
    painter.fillRect(ring.right(), ring.top(), 1, ring.height(), bottomRight);
}

std::span<RGBQUAD> RowOf(const BitmapPixels& pixels, int y)
{
    const auto width = static_cast<std::size_t>(pixels.width);
    return pixels.cells.subspan(static_cast<std::size_t>(y) * width, width);
}

// The top-left `size` of the bitmap. Its fourth byte belongs to the pixels' owner, not to the
// display: Qt would take it for alpha in some painting paths, so the copy always has it opaque.
QImage OpaqueCopy(const BitmapPixels& pixels, QSize size)
{
    const int width = std::min(size.width(), pixels.width);
    const int height = std::min(size.height(), pixels.height);
    QImage shown(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    for (int y = 0; y < shown.height(); ++y) {
        std::ranges::transform(RowOf(pixels, y).first(static_cast<std::size_t>(shown.width())),
                               reinterpret_cast<QRgb*>(shown.scanLine(y)),
                               [](RGBQUAD cell) { return qRgb(cell.rgbRed, cell.rgbGreen, cell.rgbBlue); });
    }
    return shown;
}

// The one local file a drag carries, or an empty text when it carries anything else: no file,
// several, or a folder.
QString SingleDroppedFile(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
        return {};
    const QString path = data->urls().front().toLocalFile();
    return QFileInfo(path).isDir() ? QString() : path;
}

} // namespace

PictureBox::PictureBox(QWidget* parent, TwipRect place) : QWidget(parent), m_dc(CreateMemoryDC())
{
    setGeometry(TwipsToPixels(place));
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    MakeImage(std::max(width() - 2 * EdgeWidth, 0), std::max(height() - 2 * EdgeWidth, 0));
}

PictureBox::~PictureBox()
{
    // The context goes first: a bitmap still selected into one could not be deleted.
    DeleteDC(m_dc);
    DeleteObject(m_image);
}

float PictureBox::ScaleWidth() const
{
    return PixelsToTwipsX(width() - 2 * EdgeWidth);
}

float PictureBox::ScaleHeight() const
{
    return PixelsToTwipsY(height() - 2 * EdgeWidth);
}

HBITMAP PictureBox::ImageHandle()
{
    return m_image;
}

HDC PictureBox::hDC()
{
    return m_dc;
}

void PictureBox::Refresh()
{
    ShowBitmap(false);
    repaint();
}

bool PictureBox::SetPicture(const Picture& picture)
{
    const BitmapPixels current = PixelsOf(m_image);
    if ((current.width != picture.Width() || current.height != picture.Height()) &&
        !MakeImage(picture.Width(), picture.Height())) {
        return false;
    }
    const BitmapPixels target = PixelsOf(m_image);
    for (int y = 0; y < target.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.Image().constScanLine(y));
        std::ranges::transform(line, line + target.width, RowOf(target, y).begin(), [](QRgb pixel) {
            return RGBQUAD{static_cast<std::uint8_t>(qBlue(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
                           static_cast<std::uint8_t>(qRed(pixel)), 0};
        });
    }
    resize(ClippedSize({target.width + 2 * EdgeWidth, target.height + 2 * EdgeWidth}));
    ShowBitmap(false);
    update();
    return true;
}

void PictureBox::ClearPicture()
{
    std::ranges::fill(PixelsOf(m_image).cells, BackColor);
    ShowBitmap(true);
    update();
}

bool PictureBox::IsEmpty() const
{
    return m_empty;
}

QImage PictureBox::ShownImage() const
{
    if (m_shown.isNull())
        m_shown = OpaqueCopy(PixelsOf(m_image), size() - QSize(2 * EdgeWidth, 2 * EdgeWidth));
    return m_shown;
}

// The bitmap changed: the next paint copies it anew.
void PictureBox::ShowBitmap(bool empty)
{
    m_shown = QImage();
    m_empty = empty;
    emit PictureChanged();
}

// Grown to a large picture the box would cover the controls after it and reach past the
// window; it stops at the edge of its parent's client area instead.
QSize PictureBox::ClippedSize(QSize wanted) const
{
    if (parentWidget() == nullptr)
        return wanted;
    const QSize room = parentWidget()->size() - QSize(x(), y());
    return wanted.boundedTo(room.expandedTo({2 * EdgeWidth, 2 * EdgeWidth}));
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (hasFocus()) {
        // The focus frame takes the whole edge, both rings on all four sides: visible beside any
        // picture, covering none of it.
        const QColor focusColour = ToQColor(FocusColor);
        DrawRing(painter, rect(), focusColour, focusColour);
        DrawRing(painter, rect().adjusted(1, 1, -1, -1), focusColour, focusColour);
    } else {
        DrawRing(painter, rect(), QColor(160, 160, 160), QColor(255, 255, 255));
        DrawRing(painter, rect().adjusted(1, 1, -1, -1), QColor(105, 105, 105), QColor(227, 227, 227));
    }
    const QRect interior = rect().adjusted(EdgeWidth, EdgeWidth, -EdgeWidth, -EdgeWidth);
    painter.fillRect(interior, ToQColor(BackColor));
    painter.drawImage(interior.topLeft(), ShownImage());
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

void PictureBox::keyPressEvent(QKeyEvent* event)
{
    const bool menuKey =
        event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (!menuKey) {
        QWidget::keyPressEvent(event);
        return;
    }
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, rect().center(), mapToGlobal(rect().center()));
    QCoreApplication::sendEvent(this, &menu);
    event->accept();
}

void PictureBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (!SingleDroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void PictureBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (!SingleDroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PictureBox::dropEvent(QDropEvent* event)
{
    const QString path = SingleDroppedFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit FileDropped(path);
}

// Puts a new bitmap of the background colour into the device context, in place of the old one.
bool PictureBox::MakeImage(std::int32_t width, std::int32_t height)
{
    const HBITMAP replacement = CreateBitmap32(width, height, BackColor);
    if (replacement == 0) {
        return false;
    }
    SelectObject(m_dc, replacement);
    if (SelectedObject(m_dc) != replacement) {
        DeleteObject(replacement);
        return false;
    }
    if (m_image != 0) {
        DeleteObject(m_image);
    }
    m_image = replacement;
    return true;
}

} // namespace runtime::forms
