// The launcher's button images, drawn rather than shipped so that they stay
// sharp at any scale: the two repair programs' icons and a help sign.
#include "apps/dbsuite/LauncherWindow.h"

#include "frontend/framework/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {

using Painter = void (*)(QPainter&);

void PaintHelp(QPainter& p)
{
    p.setPen(QPen(QColor(0x1d, 0x5f, 0x8f), 2));
    p.setBrush(QColor(0x3b, 0x8e, 0xd0));
    p.drawEllipse(QRectF(5, 5, 38, 38));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(28);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(5, 5, 38, 38), Qt::AlignCenter, QStringLiteral("?"));
}

QIcon Draw(Painter paint)
{
    QIcon icon;
    for (const int size : {48, 96}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 48.0, size / 48.0);
        paint(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QList<QIcon> MakeButtonIcons()
{
    // The repair programs' buttons show the icons those programs carry.
    return {ProgramIcon(QStringLiteral("jetmend")), ProgramIcon(QStringLiteral("dbfmend")), Draw(PaintHelp)};
}
