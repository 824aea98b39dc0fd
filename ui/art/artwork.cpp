#include "ui/art/artwork.h"

#include "ui/art/glyphs.h"
#include "ui/art/palette.h"

#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace pelorin::art {
namespace {

using Drawing = std::function<void(QPainter&, QSize)>;

QPen roundPen(const QColor& c, qreal width) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QRectF centredBox(QSizeF canvas, qreal side, qreal dy = 0) {
    return QRectF((canvas.width() - side) / 2, (canvas.height() - side) / 2 + dy, side, side);
}

// A button face: a rounded plate that leaves a margin, so the pressed look,
// drawn one pixel down and right, still fits.
void drawPlate(QPainter& p, QSize size, bool lit) {
    const qreal inset = std::round(size.width() * 0.05) + 0.5;
    const QRectF plate(inset, inset, size.width() - 2 * inset - 1, size.height() - 2 * inset - 1);
    const qreal radius = size.width() * 0.17;
    p.setPen(QPen(lit ? kAccent : kPlateEdge, lit ? 1.5 : 1.0));
    p.setBrush(kPlate);
    p.drawRoundedRect(plate, radius, radius);
}

Drawing plateButton(GlyphFn glyph, bool lit) {
    return [glyph, lit](QPainter& p, QSize size) {
        drawPlate(p, size, lit);
        drawGlyph(p, centredBox(size, size.width() * 0.5), glyph, lit ? kAccent : kInk);
    };
}

// Pan/tilt arrows have no plate: they stand on the round backdrop of the
// pad, moved 10 pixels from the middle of their button towards the pad's
// centre so the four of them sit well inside the disc.
Drawing padArrow(GlyphFn glyph, QPoint towardsCentre, bool lit) {
    return [glyph, towardsCentre, lit](QPainter& p, QSize size) {
        const QRectF box = centredBox(size, size.width() * 0.5).translated(towardsCentre * 10);
        drawGlyph(p, box, glyph, lit ? kAccent : kInk);
    };
}

// The page buttons of the top band: a quiet face, and when lit an accent
// glyph with a bar under it, like a selected tab.
Drawing tabButton(GlyphFn glyph, bool lit) {
    return [glyph, lit](QPainter& p, QSize size) {
        const QRectF face(4.5, 4.5, size.width() - 10, size.height() - 10);
        p.setPen(QPen(lit ? kPlateEdge : kTabPlate, 1.0));
        p.setBrush(lit ? kPlate : kTabPlate);
        p.drawRoundedRect(face, 12, 12);
        drawGlyph(p, centredBox(size, 50, -4), glyph, lit ? kAccent : kInk);
        if (lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawRoundedRect(QRectF(size.width() / 2.0 - 28, size.height() - 17, 56, 4), 2, 2);
        }
    };
}

enum class WindowMark { Minimise, Restore, Maximise, Close };

// Minimise, maximise and exit at 20 x 20, drawn in pixels for crisp edges.
Drawing windowButton(WindowMark mark, bool lit) {
    return [mark, lit](QPainter& p, QSize) {
        const QColor c = lit ? kAccent : kInk;
        p.setBrush(Qt::NoBrush);
        switch (mark) {
        case WindowMark::Minimise:
            p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 14), QPointF(15, 14));
            break;
        case WindowMark::Restore: {
            p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.drawRect(QRectF(4.5, 7.5, 8, 8));
            QPainterPath back;
            back.moveTo(7.5, 7.5);
            back.lineTo(7.5, 4.5);
            back.lineTo(15.5, 4.5);
            back.lineTo(15.5, 12.5);
            back.lineTo(12.5, 12.5);
            p.drawPath(back);
            break;
        }
        case WindowMark::Maximise:
            p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.drawRect(QRectF(4.5, 4.5, 11, 11));
            p.drawLine(QPointF(4.5, 5.5), QPointF(15.5, 5.5));
            break;
        case WindowMark::Close:
            p.setPen(QPen(c, 1.9, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 5), QPointF(15, 15));
            p.drawLine(QPointF(15, 5), QPointF(5, 15));
            break;
        }
    };
}

// The close mark of a video pane sits on the grey caption strip, so it
// brings its own dark square to stay legible there.
Drawing paneClose(bool lit) {
    return [lit](QPainter& p, QSize) {
        p.setPen(Qt::NoPen);
        p.setBrush(lit ? kAccent : QColor(62, 62, 70));
        p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 3, 3);
        p.setPen(QPen(kLight, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 7), QPointF(13, 13));
        p.drawLine(QPointF(13, 7), QPointF(7, 13));
    };
}

// A camera with a plus badge at its lower right corner.
Drawing addDevice(bool lit) {
    return [lit](QPainter& p, QSize size) {
        drawPlate(p, size, lit);
        drawGlyph(p, QRectF(15, 17, 42, 42), glyphCamera, lit ? kAccent : kInk);
        const QPointF badge(55, 54);
        p.setPen(QPen(kPlate, 3.0));
        p.setBrush(kAccent);
        p.drawEllipse(badge, 11.5, 11.5);
        p.setPen(QPen(kLight, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(badge + QPointF(-5, 0), badge + QPointF(5, 0));
        p.drawLine(badge + QPointF(0, -5), badge + QPointF(0, 5));
    };
}

// Round backdrop of the pan/tilt pad. The arrow buttons stand on it at
// (61, 0), (0, 65), (120, 65) and (61, 125), 60 x 60 each, so the disc is
// centred on their middle rather than on the bitmap.
void ptzBackdrop(QPainter& p, QSize size) {
    p.fillRect(QRect(QPoint(0, 0), size), kPage);
    const QPointF centre(90.5, 92.5);
    p.setPen(QPen(QColor(68, 70, 82), 1.5));
    p.setBrush(QColor(51, 52, 61));
    p.drawEllipse(centre, 75, 75);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(68, 70, 82));
    for (int k = 0; k < 4; ++k) {
        const qreal a = (45 + 90 * k) * std::numbers::pi / 180.0;
        p.drawEllipse(centre + QPointF(std::cos(a), std::sin(a)) * 54, 2.2, 2.2);
    }
    p.setPen(QPen(kPlateEdge, 1.0));
    p.setBrush(kPlate);
    p.drawEllipse(centre, 17, 17);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(centre, 5, 5);
}

// Seven 18 x 18 tree images: root, idle, live, live and recording, offline,
// talk-back, alarm. Transparent around the marks and no pure white inside.
void treeImages(QPainter& p, QSize) {
    const auto cell = [](int index) { return QRectF(index * 18 + 1, 1, 16, 16); };
    drawGlyph(p, cell(0), glyphList, kAccent);
    drawGlyph(p, cell(1), glyphCamera, kDimInk);
    drawGlyph(p, cell(2), glyphCamera, kAccent);
    drawGlyph(p, cell(3), glyphCamera, kAccent);
    p.setPen(QPen(kLight, 1.0));
    p.setBrush(kRecord);
    p.drawEllipse(QPointF(3 * 18 + 13.5, 13.5), 3.6, 3.6);
    drawGlyph(p, cell(4), glyphCamera, kDimInk);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::transparent, 3.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4 * 18 + 3, 3), QPointF(4 * 18 + 15, 15));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(kDimInk, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4 * 18 + 3, 3), QPointF(4 * 18 + 15, 15));
    drawGlyph(p, cell(5), glyphMicrophone, kAccent);
    drawGlyph(p, cell(6), glyphBell, kRecord);
}

// The word "pelorin" built from strokes and circles; the o is a lens in the
// accent colour. Baseline, x-height and stroke are chosen to fill 200 x 100.
void logo(QPainter& p, QSize size) {
    p.fillRect(QRect(QPoint(0, 0), size), kPage);
    const qreal sw = 5.0;                 // stroke width
    const qreal xh = 28.0;                // x-height (outer)
    const qreal r = (xh - sw) / 2;        // bowl radius on the stroke's centre line
    const qreal base = 66.0;              // baseline (outer bottom of the bowls)
    const qreal top = base - xh + sw / 2; // centre line of the bowls' top
    const qreal bottom = base - sw / 2;
    const qreal cy = base - xh / 2;
    const qreal gap = 5.0;
    const QPen ink = roundPen(QColor(228, 230, 236), sw);
    const QPen lens = roundPen(kAccent, sw);
    const auto bowlBox = [&](qreal left) { return QRectF(left, cy - r, 2 * r, 2 * r); };
    p.setBrush(Qt::NoBrush);

    qreal x = 14.0 + sw / 2; // centre line of the next letter's left edge
    QPainterPath path;
    // p
    path.moveTo(x, top);
    path.lineTo(x, base + 12);
    path.addEllipse(bowlBox(x));
    x += 2 * r + sw + gap;
    // e
    path.moveTo(x, cy);
    path.lineTo(x + 2 * r, cy);
    path.arcTo(bowlBox(x), 0, 312);
    x += 2 * r + sw + gap;
    // l
    path.moveTo(x, base - 40);
    path.lineTo(x, bottom);
    x += sw + gap;
    p.setPen(ink);
    p.drawPath(path);
    // o, the lens
    p.setPen(lens);
    p.drawEllipse(bowlBox(x));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(bowlBox(x).center(), 3.2, 3.2);
    p.setBrush(Qt::NoBrush);
    x += 2 * r + sw + gap;
    // r
    path.clear();
    path.moveTo(x, top);
    path.lineTo(x, bottom);
    path.moveTo(x, cy + 2);
    path.arcTo(bowlBox(x), 180, -108);
    x += r + r * std::cos(72 * std::numbers::pi / 180) + sw + gap;
    // i
    path.moveTo(x, top);
    path.lineTo(x, bottom);
    x += sw + gap;
    // n
    path.moveTo(x, top);
    path.lineTo(x, bottom);
    path.moveTo(x, cy + 2);
    path.arcTo(bowlBox(x), 180, -180);
    path.lineTo(x + 2 * r, bottom);
    p.setPen(ink);
    p.drawPath(path);
    // dot of the i
    const qreal iStem = x - sw - gap;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(228, 230, 236));
    p.drawEllipse(QPointF(iStem, top - 9), sw * 0.62, sw * 0.62);
}

void appIcon(QPainter& p, QSize size) {
    const qreal s = size.width();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94), s * 0.2, s * 0.2);
    p.setPen(QPen(kLight, s * 0.09));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(s / 2, s / 2), s * 0.27, s * 0.27);
    p.setPen(Qt::NoPen);
    p.setBrush(kLight);
    p.drawEllipse(QPointF(s / 2, s / 2), s * 0.09, s * 0.09);
}

const std::map<int, Drawing>& drawings() {
    static const std::map<int, Drawing> table = {
        // top band
        {141, tabButton(glyphCamera, false)},
        {147, tabButton(glyphCamera, true)},
        {197, tabButton(glyphHistory, false)},
        {196, tabButton(glyphHistory, true)},
        {153, tabButton(glyphGear, false)},
        {152, tabButton(glyphGear, true)},
        {155, tabButton(glyphLock, false)},
        {154, tabButton(glyphLock, true)},
        {157, windowButton(WindowMark::Minimise, false)},
        {156, windowButton(WindowMark::Minimise, true)},
        {159, windowButton(WindowMark::Restore, false)},
        {158, windowButton(WindowMark::Maximise, true)},
        {149, windowButton(WindowMark::Close, false)},
        {148, windowButton(WindowMark::Close, true)},
        {199, logo},
        // live page
        {161, addDevice(false)},
        {160, addDevice(true)},
        {163, padArrow(glyphArrowUp, {0, 1}, false)},
        {162, padArrow(glyphArrowUp, {0, 1}, true)},
        {165, padArrow(glyphArrowLeft, {1, 0}, false)},
        {164, padArrow(glyphArrowLeft, {1, 0}, true)},
        {167, padArrow(glyphArrowRight, {-1, 0}, false)},
        {166, padArrow(glyphArrowRight, {-1, 0}, true)},
        {169, padArrow(glyphArrowDown, {0, -1}, false)},
        {168, padArrow(glyphArrowDown, {0, -1}, true)},
        {139, ptzBackdrop},
        {171, plateButton(glyphSpeakerOff, false)},
        {170, plateButton(glyphSpeakerOn, true)},
        {173, plateButton(glyphFullScreen, false)},
        {172, plateButton(glyphFullScreen, true)},
        {213, plateButton(glyphChevronLeft, false)},
        {212, plateButton(glyphChevronLeft, true)},
        {211, plateButton(glyphChevronRight, false)},
        {210, plateButton(glyphChevronRight, true)},
        {175, plateButton(glyphGrid1, false)},
        {174, plateButton(glyphGrid1, true)},
        {177, plateButton(glyphGrid4, false)},
        {176, plateButton(glyphGrid4, true)},
        {181, plateButton(glyphGrid6, false)},
        {180, plateButton(glyphGrid6, true)},
        {179, plateButton(glyphGrid9, false)},
        {178, plateButton(glyphGrid9, true)},
        {183, plateButton(glyphGrid16, false)},
        {182, plateButton(glyphGrid16, true)},
        {140, treeImages},
        // video pane
        {185, paneClose(false)},
        {184, paneClose(true)},
        // playback page
        {187, plateButton(glyphFolder, false)},
        {186, plateButton(glyphFolder, true)},
        {189, plateButton(glyphSpeakerOff, false)},
        {188, plateButton(glyphSpeakerOn, true)},
        {191, plateButton(glyphSlow, false)},
        {190, plateButton(glyphSlow, true)},
        {214, plateButton(glyphPlay, false)},
        {151, plateButton(glyphPause, true)},
        {193, plateButton(glyphFast, false)},
        {192, plateButton(glyphFast, true)},
        {195, plateButton(glyphStop, false)},
        {194, plateButton(glyphStop, true)},
        // window
        {128, appIcon},
    };
    return table;
}

} // namespace

QImage drawArtwork(const ArtEntry& entry) {
    const auto& table = drawings();
    const auto it = table.find(entry.id);
    if (it == table.end()) return {};
    QImage image(entry.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    it->second(painter, entry.size);
    painter.end();
    return image;
}

} // namespace pelorin::art
