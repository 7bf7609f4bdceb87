// The launcher's button images, drawn rather than shipped so that they stay
// sharp at any scale: a database drum, a table grid and a help sign.
#include "apps/dbsuite/MainFrm.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

using Painter = void (*)(QPainter&);

void PaintDatabase(QPainter& p)
{
    const QColor body(0x2f, 0x6d, 0xb5);
    const QColor top(0x6f, 0xa8, 0xe8);
    p.setPen(QPen(body.darker(140), 1.5));
    p.setBrush(body);
    QPainterPath drum;
    drum.moveTo(8, 12);
    drum.lineTo(8, 36);
    drum.arcTo(QRectF(8, 30, 32, 12), 180, 180);
    drum.lineTo(40, 12);
    drum.closeSubpath();
    p.drawPath(drum);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(top, 1.5));
    p.drawArc(QRectF(8, 14, 32, 12), 180 * 16, 180 * 16);
    p.drawArc(QRectF(8, 22, 32, 12), 180 * 16, 180 * 16);
    p.setPen(QPen(body.darker(140), 1.5));
    p.setBrush(top);
    p.drawEllipse(QRectF(8, 6, 32, 12));
    // A green plus: the contents are brought back.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0xa0, 0x43));
    p.drawEllipse(QRectF(28, 28, 18, 18));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(35.5, 31, 3, 12));
    p.drawRect(QRectF(31, 35.5, 12, 3));
}

void PaintTable(QPainter& p)
{
    const QRectF sheet(5, 8, 38, 32);
    p.setPen(QPen(QColor(0x5b, 0x5b, 0x5b), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd9, 0x8c, 0x1f));
    p.drawRect(QRectF(sheet.left(), sheet.top(), sheet.width(), 8));
    p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), 1));
    for (double y = sheet.top() + 14; y < sheet.bottom(); y += 6)
        p.drawLine(QPointF(sheet.left(), y), QPointF(sheet.right(), y));
    for (double x = sheet.left() + 13; x < sheet.right() - 1; x += 13)
        p.drawLine(QPointF(x, sheet.top()), QPointF(x, sheet.bottom()));
    p.setPen(QPen(QColor(0x5b, 0x5b, 0x5b), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(sheet);
}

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
    return {Draw(PaintDatabase), Draw(PaintTable), Draw(PaintHelp)};
}
