/*
 * Paints each program's icon from vector shapes at several pixel sizes and installs it as the
 * application's identity. ProgramIcon chooses one painter by program name and draws it into seven
 * transparent pixmaps. Each painter is scaled from the 48-unit canvas, and the pixmaps are
 * collected in one QIcon. SetProgramIdentity pairs that icon with the desktop file name. Every
 * painter draws the badge first and the tick last, so the tick always sits on top.
 */
#include "frontend/framework/ProgramIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Shapes on a 48 x 48 canvas, as in the SVG files.
void PaintBadge(QPainter& p, const QColor& background) {
    // Shapes are filled without outlines; the painters that need a line set their own pen
    // afterwards.
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    // A 2-unit inset leaves a 44-unit badge with 8-unit rounded corners inside the 48-unit canvas.
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 8, 8);
}

// The orange tick shared by the three icons: the contents are saved.
void PaintTick(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xa5, 0x3a));
    p.drawEllipse(QPointF(35, 34), 9, 9);
    // The tick is stroked, not filled; round caps and joins keep its ends soft when it is scaled
    // down to 16 pixels.
    QPen pen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(31, 34);
    tick.lineTo(34, 37);
    tick.lineTo(39, 31);
    p.drawPath(tick);
}

void PaintAccess(QPainter& p) {
    const QColor red(0x8a, 0x2f, 0x3c);
    PaintBadge(p, red);
    p.setBrush(QColor(0xf4, 0xe9, 0xeb));
    p.drawRoundedRect(QRectF(9, 10, 24, 28), 2, 2);
    p.setPen(QPen(red, 1.5));
    for (const double y : {17.0, 23.0, 29.0}) p.drawLine(QPointF(13, y), QPointF(29, y));
    p.drawLine(QPointF(21, 13), QPointF(21, 36));
    PaintTick(p);
}

void PaintDbf(QPainter& p) {
    const QColor green(0x2f, 0x7a, 0x4f);
    PaintBadge(p, green);
    QPainterPath sheet;
    sheet.moveTo(10, 8);
    sheet.lineTo(26, 8);
    sheet.lineTo(33, 15);
    sheet.lineTo(33, 38);
    sheet.lineTo(10, 38);
    sheet.closeSubpath();
    p.setBrush(QColor(0xea, 0xf4, 0xee));
    p.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(26, 8);
    corner.lineTo(26, 15);
    corner.lineTo(33, 15);
    corner.closeSubpath();
    p.setBrush(QColor(0xb9, 0xd8, 0xc5));
    p.drawPath(corner);
    QFont font = p.font();
    font.setFamily(QStringLiteral("sans-serif"));
    font.setBold(true);
    font.setPixelSize(9);
    p.setFont(font);
    p.setPen(green);
    p.drawText(QRectF(10, 22, 23, 10), Qt::AlignCenter, QStringLiteral("DBF"));
    PaintTick(p);
}

void PaintSuite(QPainter& p) {
    const QColor blue(0x2f, 0x5d, 0x8a);
    PaintBadge(p, blue);
    QPainterPath drum;
    drum.moveTo(9, 14);
    drum.lineTo(9, 32);
    // A positive sweep runs counter-clockwise from the left point, so this traces the lower half
    // of the bottom ellipse, the drum's front edge.
    drum.arcTo(QRectF(9, 28, 22, 8), 180, 180);
    drum.lineTo(31, 14);
    // Closes the body along an arc of the top ellipse; the lid ellipse drawn next covers this
    // edge.
    drum.arcTo(QRectF(9, 10, 22, 8), 0, -180);
    p.setBrush(QColor(0xc9, 0xd7, 0xe6));
    p.drawPath(drum);
    p.setBrush(QColor(0xe8, 0xee, 0xf5));
    p.drawEllipse(QPointF(20, 14), 11, 4);
    p.setPen(QPen(blue, 1.5));
    p.setBrush(Qt::NoBrush);
    // drawArc takes angles in sixteenths of a degree, so 180 * 16 starts at the left point and
    // sweeps half a turn through the lower half, drawing a band across the drum.
    p.drawArc(QRectF(9, 19, 22, 8), 180 * 16, 180 * 16);
    PaintTick(p);
}

}  // namespace

QIcon ProgramIcon(const QString& program) {
    void (*paint)(QPainter&) = nullptr;
    if (program == QLatin1String("jetmend")) paint = PaintAccess;
    else if (program == QLatin1String("dbfmend")) paint = PaintDbf;
    else if (program == QLatin1String("dbsuite")) paint = PaintSuite;
    // An unknown name returns a null QIcon before any pixmap is painted.
    if (!paint) return {};
    QIcon icon;
    // Each size is painted at its own resolution instead of being scaled from one bitmap, so Qt
    // can pick the closest size for every use.
    for (const int size : {16, 24, 32, 48, 64, 96, 128}) {
        QPixmap pixmap(size, size);
        // A new QPixmap's contents are undefined, and the rounded corners leave the edges
        // uncovered, so it is cleared to transparent first.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the 48-unit canvas onto the pixmap: at 16 pixels the factor is 16 / 48 = 0.333, and
        // at 96 pixels it is 2.
        p.scale(size / 48.0, size / 48.0);
        paint(p);
        // The painter must finish before the pixmap is copied into the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void SetProgramIdentity(const QString& program) {
    // Creating a QPixmap needs a QGuiApplication, so this must be called after one exists.
    QGuiApplication::setDesktopFileName(program);
    QGuiApplication::setWindowIcon(ProgramIcon(program));
}
