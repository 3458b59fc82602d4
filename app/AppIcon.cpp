// Draws the icon at 16 and 32 pixels, so it stays crisp in title bars and task lists.
#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace app {
namespace {

QPixmap DrawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal diameter = size * 0.66;
    const QRectF left(0.5, size - diameter - 0.5, diameter, diameter);
    const QRectF right(size - diameter - 0.5, 0.5, diameter, diameter);
    QPainterPath leftDisc;
    leftDisc.addEllipse(left);
    QPainterPath rightDisc;
    rightDisc.addEllipse(right);
    painter.setPen(Qt::NoPen);
    painter.fillPath(leftDisc, QColor(230, 40, 60));
    painter.fillPath(rightDisc, QColor(40, 110, 230));
    painter.fillPath(leftDisc.intersected(rightDisc), QColor(135, 75, 145));
    return pixmap;
}

} // namespace

QIcon MakeAppIcon()
{
    QIcon icon;
    icon.addPixmap(DrawIcon(16));
    icon.addPixmap(DrawIcon(32));
    return icon;
}

} // namespace app
