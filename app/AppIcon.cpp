// Draws the icon with antialiased discs, so it stays crisp in title bars and smooth in launchers.
#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace app {

QImage DrawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel keeps the small sizes' edges sharp; large sizes get the margin launchers expect.
    const qreal margin = std::max(0.5, size / 32.0);
    const qreal diameter = (size - 2 * margin) * 0.67;
    const QRectF left(margin, size - margin - diameter, diameter, diameter);
    const QRectF right(size - margin - diameter, margin, diameter, diameter);
    QPainterPath leftDisc;
    leftDisc.addEllipse(left);
    QPainterPath rightDisc;
    rightDisc.addEllipse(right);
    painter.setPen(Qt::NoPen);
    painter.fillPath(leftDisc, QColor(230, 40, 60));
    painter.fillPath(rightDisc, QColor(40, 110, 230));
    painter.fillPath(leftDisc.intersected(rightDisc), QColor(135, 75, 145));
    return image;
}

QIcon MakeAppIcon()
{
    QIcon icon;
    for (const int size : IconSizes)
        icon.addPixmap(QPixmap::fromImage(DrawIcon(size)));
    return icon;
}

} // namespace app
