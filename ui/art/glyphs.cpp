/*
 * Draws the flat glyphs declared in glyphs.h, each a function that paints in one colour on a 24 x
 * 24 unit grid. drawGlyph maps that grid onto the caller's box by translating and scaling the
 * painter, then calls the glyph, so no glyph knows its pixel size. The helpers in the anonymous
 * namespace set the painter's pen and brush before each draw; the save/restore in drawGlyph undoes
 * those changes for the caller. The down, left and right arrows, the right chevron and the fast
 * glyph have no points of their own: each is another glyph turned about the grid centre.
 */
#include "ui/art/glyphs.h"

#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace pelorin::art {
namespace {

// Round caps and joins make stroke ends half-discs and soften corners; softPolygon and the bell
// outline depend on the round join.
QPen roundPen(const QColor& c, qreal width) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// No pen, so the filled shape is not widened by half a pen width of outline.
void fill(QPainter& p, const QPainterPath& path, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

// No brush, because an open path such as an arc would otherwise be filled as if closed.
void stroke(QPainter& p, const QPainterPath& path, const QColor& c, qreal width = 2.0) {
    p.setPen(roundPen(c, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// A filled polygon whose corners are rounded by a stroke of the same colour.
void softPolygon(QPainter& p, std::initializer_list<QPointF> points, const QColor& c, qreal rounding = 1.6) {
    // The pen is centred on each edge, so the shape grows by half the rounding on every side and
    // its corners come out rounded: with the default 1.6 the polygon grows 0.8 units outwards.
    p.setPen(roundPen(c, rounding));
    p.setBrush(c);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

void roundedBox(QPainter& p, const QRectF& r, qreal radius, const QColor& c) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    fill(p, path, c);
}

// Angles are in degrees, counter-clockwise from the positive x axis; y is subtracted because
// screen y grows downwards. Example: centre (12, 12), radius 10, 90 degrees gives (12, 2),
// straight above. The convention matches the arc angles of QPainterPath.
QPointF onCircle(QPointF centre, qreal radius, qreal degrees) {
    const qreal a = degrees * std::numbers::pi / 180.0;
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

// Same glyph turned about the grid centre.
void rotated(QPainter& p, qreal degrees, GlyphFn glyph, const QColor& c) {
    // Translate, rotate, translate back turns the drawing about (12, 12); save/restore keeps the
    // rotation from reaching later drawing.
    p.save();
    p.translate(12, 12);
    p.rotate(degrees);
    p.translate(-12, -12);
    glyph(p, c);
    p.restore();
}

// Cells of a layout glyph inside the square (3, 3)-(21, 21).
void cells(QPainter& p, int columns, const QColor& c) {
    // Cells plus gaps fill exactly 18 units, so the last cell ends at 21: with 2 columns each side
    // is (18 - 1.6) / 2 = 8.2; with 4 columns the gap narrows to 1.3 and the side is (18 - 3.9) /
    // 4 = 3.525.
    const qreal gap = columns >= 4 ? 1.3 : 1.6;
    const qreal side = (18.0 - gap * (columns - 1)) / columns;
    for (int row = 0; row < columns; ++row)
        for (int col = 0; col < columns; ++col)
            roundedBox(p, QRectF(3 + col * (side + gap), 3 + row * (side + gap), side, side), 1.0, c);
}

} // namespace

// Scale is box size over 24 on each axis: a 48 x 48 box draws at twice grid size, and unequal
// sides stretch the glyph. Save/restore also resets the pen and brush the glyph set.
void drawGlyph(QPainter& painter, const QRectF& box, GlyphFn glyph, const QColor& colour) {
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    glyph(painter, colour);
    painter.restore();
}

void glyphCamera(QPainter& p, const QColor& c) {
    roundedBox(p, QRectF(2, 6.5, 13.5, 11), 2.5, c);
    softPolygon(p, {{17, 10.8}, {22, 7.8}, {22, 16.2}, {17, 13.2}}, c);
}

// The arc starts at -130 degrees and sweeps 295 counter-clockwise, ending at 165 degrees, left of
// the centre and a little above it.
void glyphHistory(QPainter& p, const QColor& c) {
    // A clock face with an arrow running back around it.
    const QPointF centre(13, 12);
    const qreal radius = 8;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(box, -130);
    arc.arcTo(box, -130, 295);
    stroke(p, arc, c);
    const qreal endAngle = 165 * std::numbers::pi / 180.0;
    const QPointF end = onCircle(centre, radius, 165);
    // The derivative of onCircle with respect to the angle, a unit tangent pointing onward along
    // the arc. The head's tip lies 3 units ahead of the end, and its base is set 0.6 back so it
    // overlaps the stroke.
    const QPointF dir(-std::sin(endAngle), -std::cos(endAngle)); // direction of travel
    const QPointF normal(dir.y(), -dir.x());
    const QPointF base = end - dir * 0.6;
    softPolygon(p, {end + dir * 3.0, base + normal * 3.0, base - normal * 3.0}, c, 1.2);
    QPainterPath hands;
    hands.moveTo(13, 7.8);
    hands.lineTo(13, 12);
    hands.lineTo(16.2, 14.2);
    stroke(p, hands, c);
}

// Eight teeth, 45 degrees apart. Each tooth has four points: roots at radius 7.6, 16 degrees
// either side of its axis, and a flat tip at radius 10.4, 9 degrees either side. Joining the
// points in order links one tooth's last root to the next tooth's first root.
void glyphGear(QPainter& p, const QColor& c) {
    const QPointF centre(12, 12);
    QPolygonF outline;
    for (int tooth = 0; tooth < 8; ++tooth) {
        const qreal a = tooth * 45.0;
        outline << onCircle(centre, 7.6, a - 16) << onCircle(centre, 10.4, a - 9)
                << onCircle(centre, 10.4, a + 9) << onCircle(centre, 7.6, a + 16);
    }
    QPainterPath gear;
    // Odd-even filling leaves the centre ellipse, which lies inside the outline, as a hole.
    gear.setFillRule(Qt::OddEvenFill);
    gear.addPolygon(outline);
    gear.closeSubpath();
    gear.addEllipse(centre, 3.4, 3.4);
    fill(p, gear, c);
}

void glyphLock(QPainter& p, const QColor& c) {
    QPainterPath shackle;
    shackle.moveTo(8, 11);
    shackle.lineTo(8, 8);
    // The rectangle is a circle of radius 4 centred at (12, 8). Starting at 180 degrees (8, 8)
    // with a negative sweep goes clockwise, over the top to (16, 8), which closes the shackle.
    shackle.arcTo(QRectF(8, 4, 8, 8), 180, -180);
    shackle.lineTo(16, 11);
    stroke(p, shackle, c);
    QPainterPath body;
    // As in the gear, the small ellipse becomes a keyhole cut out of the body.
    body.setFillRule(Qt::OddEvenFill);
    body.addRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
    body.addEllipse(QPointF(12, 15.6), 1.7, 1.7);
    fill(p, body, c);
}

// The only arrow with its own points. The other three turn it: 180 degrees for down, and -90 and
// 90 for left and right, since a positive rotation is clockwise on screen.
void glyphArrowUp(QPainter& p, const QColor& c) {
    softPolygon(p, {{12, 5.5}, {20, 16.5}, {4, 16.5}}, c, 2.4);
}
void glyphArrowDown(QPainter& p, const QColor& c) {
    rotated(p, 180, glyphArrowUp, c);
}
void glyphArrowLeft(QPainter& p, const QColor& c) {
    rotated(p, -90, glyphArrowUp, c);
}
void glyphArrowRight(QPainter& p, const QColor& c) {
    rotated(p, 90, glyphArrowUp, c);
}

namespace {
void speakerBody(QPainter& p, const QColor& c) {
    softPolygon(p, {{3, 9.5}, {7, 9.5}, {12, 5}, {12, 19}, {7, 14.5}, {3, 14.5}}, c, 1.4);
}
} // namespace

void glyphSpeakerOn(QPainter& p, const QColor& c) {
    speakerBody(p, c);
    for (qreal radius : {3.6, 7.4}) {
        // Both arcs are centred on (12.5, 12) and span 96 degrees about the horizontal, so they
        // open to the right of the speaker body.
        const QRectF box(12.5 - radius, 12 - radius, 2 * radius, 2 * radius);
        QPainterPath wave;
        wave.arcMoveTo(box, -48);
        wave.arcTo(box, -48, 96);
        stroke(p, wave, c);
    }
}

void glyphSpeakerOff(QPainter& p, const QColor& c) {
    speakerBody(p, c);
    QPainterPath cross;
    // The second moveTo starts a separate stroke, so the two bars of the cross are not joined into
    // one line.
    cross.moveTo(15, 9.5);
    cross.lineTo(20.5, 15);
    cross.moveTo(20.5, 9.5);
    cross.lineTo(15, 15);
    stroke(p, cross, c);
}

void glyphFullScreen(QPainter& p, const QColor& c) {
    QPainterPath corners;
    const QPointF pts[4][3] = {{{4, 9}, {4, 4}, {9, 4}},
                               {{15, 4}, {20, 4}, {20, 9}},
                               {{20, 15}, {20, 20}, {15, 20}},
                               {{9, 20}, {4, 20}, {4, 15}}};
    // Each corner starts with its own moveTo, so the four L shapes stay separate open strokes.
    for (const auto& corner : pts) {
        corners.moveTo(corner[0]);
        corners.lineTo(corner[1]);
        corners.lineTo(corner[2]);
    }
    stroke(p, corners, c, 2.2);
}

void glyphChevronLeft(QPainter& p, const QColor& c) {
    QPainterPath chevron;
    chevron.moveTo(14.5, 5);
    chevron.lineTo(7.5, 12);
    chevron.lineTo(14.5, 19);
    stroke(p, chevron, c, 2.8);
}

void glyphChevronRight(QPainter& p, const QColor& c) {
    // Turning the chevron about x = 12 moves it from x 7.5..14.5 to 9.5..16.5, so it mirrors and
    // shifts by the same amount.
    rotated(p, 180, glyphChevronLeft, c);
}

void glyphGrid1(QPainter& p, const QColor& c) {
    roundedBox(p, QRectF(3, 3, 18, 18), 2.0, c);
}
void glyphGrid4(QPainter& p, const QColor& c) {
    cells(p, 2, c);
}
void glyphGrid9(QPainter& p, const QColor& c) {
    cells(p, 3, c);
}
void glyphGrid16(QPainter& p, const QColor& c) {
    cells(p, 4, c);
}

// Six cells on a 3 x 3 layout. With side = (18 - 3.2) / 3 ≈ 4.93, the big cell is 2 * side + gap ≈
// 11.47 wide, covering two cells and the gap between them. Two cells stand to its right and three
// fill the bottom row.
void glyphGrid6(QPainter& p, const QColor& c) {
    // One big cell over two rows and two columns, the rest around it.
    const qreal gap = 1.6;
    const qreal side = (18.0 - 2 * gap) / 3;
    roundedBox(p, QRectF(3, 3, 2 * side + gap, 2 * side + gap), 1.0, c);
    roundedBox(p, QRectF(3 + 2 * (side + gap), 3, side, side), 1.0, c);
    roundedBox(p, QRectF(3 + 2 * (side + gap), 3 + side + gap, side, side), 1.0, c);
    for (int col = 0; col < 3; ++col)
        roundedBox(p, QRectF(3 + col * (side + gap), 3 + 2 * (side + gap), side, side), 1.0, c);
}

void glyphFolder(QPainter& p, const QColor& c) {
    softPolygon(p, {{2.5, 5}, {9, 5}, {11, 7}, {21.5, 7}, {21.5, 19}, {2.5, 19}}, c, 1.8);
}

void glyphSlow(QPainter& p, const QColor& c) {
    softPolygon(p, {{11.5, 6}, {11.5, 18}, {3, 12}}, c);
    softPolygon(p, {{21, 6}, {21, 18}, {12.5, 12}}, c);
}

// The slow glyph's two triangles point left, toward x = 3; turned 180 degrees they point right.
void glyphFast(QPainter& p, const QColor& c) {
    rotated(p, 180, glyphSlow, c);
}

void glyphPlay(QPainter& p, const QColor& c) {
    softPolygon(p, {{7.5, 5}, {7.5, 19}, {19, 12}}, c, 2.0);
}

void glyphPause(QPainter& p, const QColor& c) {
    roundedBox(p, QRectF(6, 5, 4.2, 14), 1.2, c);
    roundedBox(p, QRectF(13.8, 5, 4.2, 14), 1.2, c);
}

void glyphStop(QPainter& p, const QColor& c) {
    roundedBox(p, QRectF(5.5, 5.5, 13, 13), 2.0, c);
}

void glyphList(QPainter& p, const QColor& c) {
    for (qreal y : {6.0, 12.0, 18.0}) {
        QPainterPath dot;
        dot.addEllipse(QPointF(4.5, y), 2.1, 2.1);
        fill(p, dot, c);
        roundedBox(p, QRectF(9, y - 1.5, 12.5, 3), 1.5, c);
    }
}

void glyphMicrophone(QPainter& p, const QColor& c) {
    roundedBox(p, QRectF(9, 2.5, 6, 11.5), 3, c);
    QPainterPath stand;
    stand.moveTo(6, 11);
    // The arc of radius 6 about (12, 11) runs counter-clockwise from the left point through the
    // bottom (12, 17) to the right, a cradle under the capsule; the stem starts at its lowest
    // point.
    stand.arcTo(QRectF(6, 5, 12, 12), 180, 180);
    stand.moveTo(12, 17);
    stand.lineTo(12, 20.5);
    stand.moveTo(8.5, 20.5);
    stand.lineTo(15.5, 20.5);
    stroke(p, stand, c, 1.9);
}

void glyphBell(QPainter& p, const QColor& c) {
    QPainterPath bell;
    bell.moveTo(4.5, 17.5);
    bell.lineTo(6.5, 15);
    bell.lineTo(6.5, 10.5);
    bell.cubicTo(6.5, 6.8, 8.8, 4.5, 12, 4.5);
    bell.cubicTo(15.2, 4.5, 17.5, 6.8, 17.5, 10.5);
    bell.lineTo(17.5, 15);
    bell.lineTo(19.5, 17.5);
    bell.closeSubpath();
    // Closed outline filled and stroked in one colour, so the 1.4 round pen softens the corners as
    // softPolygon does.
    p.setPen(roundPen(c, 1.4));
    p.setBrush(c);
    p.drawPath(bell);
    QPainterPath clapper;
    clapper.addEllipse(QPointF(12, 19.6), 2.2, 2.0);
    fill(p, clapper, c);
}

} // namespace pelorin::art
