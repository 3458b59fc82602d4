// The viewer paints the picture at its zoom: shrunk pictures are scaled smoothly once per zoom,
// enlarged ones are drawn with each pixel as a square, only where the window shows them.
#include "window/FullSizeViewer.h"

#include "window/SaveResult.h"

#include "runtime/forms/Dialogs.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace window {

namespace {

constexpr double MinimumZoom = 1.0 / 64;
constexpr double MaximumZoom = 32;
// From 100%, 48 steps out reach MinimumZoom and 40 steps in reach MaximumZoom.
constexpr double ZoomStep = 1.0905077326652577; // 2^(1/8): eight steps double the size

} // namespace

// The scroll area's content, sized to the picture times the zoom, so scroll bars appear when it
// outgrows the viewport.
class ZoomedPicture : public QWidget {
public:
    ZoomedPicture(const QImage& picture, QWidget* parent) : QWidget(parent), m_picture(picture)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    double Zoom() const { return m_zoom; }

    void SetZoom(double zoom)
    {
        m_zoom = zoom;
        // Rounded to whole pixels and at least one each way: a 1000×10 picture at 1/64 becomes
        // 16×1 rather than 16×0.
        const QSize shown(std::max(1, static_cast<int>(std::lround(m_picture.width() * zoom))),
                          std::max(1, static_cast<int>(std::lround(m_picture.height() * zoom))));
        // Below 100% a smooth copy is made once per zoom and reused by every paint; otherwise
        // paints sample the picture itself.
        m_shrunk = zoom < 1 ? m_picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : QImage();
        resize(shown);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        if (!m_shrunk.isNull()) {
            painter.drawImage(event->rect(), m_shrunk, event->rect());
            return;
        }
        const QRectF target(event->rect());
        // The dirty rectangle divided by the zoom is the part of the picture under it: at zoom 4,
        // 80×20 at (40,0) reads 20×5 from (10,0).
        const QRectF source(target.x() / m_zoom, target.y() / m_zoom, target.width() / m_zoom,
                            target.height() / m_zoom);
        painter.drawImage(target, m_picture, source);
    }

private:
    // Bound to the viewer's m_picture, which is declared before m_shown and so is already set when
    // this widget is made.
    const QImage& m_picture;
    QImage m_shrunk;
    // None yet: the first SetZoom sizes the widget.
    double m_zoom = 0;
};

FullSizeViewer::FullSizeViewer(QWidget& owner, QImage picture, const QString& title, const QString& fileName,
                               const QString& folder)
    : QWidget(&owner, Qt::Window), m_picture(std::move(picture)), m_title(title), m_fileName(fileName),
      m_folder(folder), m_scroll(new QScrollArea(this)), m_shown(new ZoomedPicture(m_picture, m_scroll))
{
    // Closing the window deletes it, so whoever creates it need not keep it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("FullSizeViewer"));
    m_scroll->setWidget(m_shown);
    m_scroll->setAlignment(Qt::AlignCenter);
    // The scroll area keeps the content at the size SetZoom gives instead of stretching it to the
    // viewport.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    const struct {
        const char* text;
        QList<QKeySequence> keys;
        void (FullSizeViewer::*handler)();
    } commands[] = {
        {"名前を付けて保存...", {QKeySequence(Qt::CTRL | Qt::Key_S)}, &FullSizeViewer::Save},
        {"コピー", {QKeySequence(Qt::CTRL | Qt::Key_C)}, &FullSizeViewer::Copy},
        {"100%で表示", {QKeySequence(Qt::CTRL | Qt::Key_1)}, &FullSizeViewer::ShowActualSize},
        {"ウィンドウに合わせる", {QKeySequence(Qt::CTRL | Qt::Key_0)}, &FullSizeViewer::FitToWindow},
    };
    // Each command becomes an action of the window: its shortcuts work while the window is active,
    // and the context menu lists it.
    for (const auto& command : commands) {
        auto* action = new QAction(QString::fromUtf8(command.text), this);
        action->setShortcuts(command.keys);
        connect(action, &QAction::triggered, this, command.handler);
        addAction(action);
    }
    auto* zoomIn = new QAction(QStringLiteral("拡大"), this);
    zoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(zoomIn, &QAction::triggered, this, [this] { ZoomBy(1); });
    addAction(zoomIn);
    auto* zoomOut = new QAction(QStringLiteral("縮小"), this);
    zoomOut->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    connect(zoomOut, &QAction::triggered, this, [this] { ZoomBy(-1); });
    addAction(zoomOut);
    // A right click shows every action added to the window, in the order added.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Large enough for a good look, small enough for the screen it opens on.
    const QSize screen = owner.screen() != nullptr ? owner.screen()->availableSize() : QSize(1024, 768);
    // Three quarters of the screen at most, 320×240 at least: 4000×3000 on a 1920×1040 screen
    // opens at 1440×780.
    resize(m_picture.size().boundedTo(screen * 3 / 4).expandedTo(QSize(320, 240)));
    FitToWindow();
}

double FullSizeViewer::Zoom() const
{
    return m_shown->Zoom();
}

void FullSizeViewer::ShowActualSize()
{
    m_fit = false;
    SetZoom(1);
}

void FullSizeViewer::FitToWindow()
{
    m_fit = true;
    const QSize room = m_scroll->maximumViewportSize();
    // The smaller ratio, never above 1, so small pictures stay at 100%: 2000×1000 in a room of
    // 800×600 gives 0.4.
    const double zoom = std::min({1.0, static_cast<double>(room.width()) / m_picture.width(),
                                  static_cast<double>(room.height()) / m_picture.height()});
    SetZoom(zoom);
}

void FullSizeViewer::ZoomBy(int steps)
{
    m_fit = false;
    SetZoom(Zoom() * std::pow(ZoomStep, steps));
}

void FullSizeViewer::SetZoom(double zoom)
{
    const double bounded = std::clamp(zoom, MinimumZoom, MaximumZoom);
    // An unchanged zoom after clamping skips rebuilding the shrunk copy, yet the title is
    // refreshed either way.
    if (bounded != m_shown->Zoom() || m_shown->size() == QSize(0, 0))
        m_shown->SetZoom(bounded);
    UpdateTitle();
}

void FullSizeViewer::UpdateTitle()
{
    setWindowTitle(QStringLiteral("%1　%2×%3　（%4%）")
                       .arg(m_title)
                       .arg(m_picture.width())
                       .arg(m_picture.height())
                       .arg(std::lround(Zoom() * 100)));
}

void FullSizeViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // While fitting, every resize refits; after 100% or a zoom step, resizes keep the zoom.
    if (m_fit)
        FitToWindow();
}

bool FullSizeViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0)
            ZoomBy(delta > 0 ? 1 : -1);
        // One step per wheel event whatever the delta's size; the event is consumed even with no
        // vertical delta, so the wheel never scrolls the viewport, while the scroll bars still do.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FullSizeViewer::Save()
{
    const std::optional<QString> path = AskSavePath(this, u"元の大きさで保存", m_folder, m_fileName);
    if (!path)
        return;
    pictures::Expected<> saved = [&] {
        // The wait cursor lasts only for the write and is gone before any message.
        const BusyCursor busy(BusyCursor::Kind::Waiting, *this);
        return SavePicture(m_picture, *path);
    }();
    if (!saved)
        runtime::forms::MsgBox(this, SaveFailureMessage(u"元の大きさの結果", *path, saved.error()));
}

void FullSizeViewer::Copy()
{
    QGuiApplication::clipboard()->setImage(m_picture);
}

} // namespace window
