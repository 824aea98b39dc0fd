// Flat glyphs on a 24 x 24 unit grid. Each draws in one colour; the caller
// places and scales the grid with drawGlyph.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace pelorin::art {

using GlyphFn = void (*)(QPainter&, const QColor&);

// Draws a glyph so that its 24-unit grid fills box.
void drawGlyph(QPainter& painter, const QRectF& box, GlyphFn glyph, const QColor& colour);

void glyphCamera(QPainter& p, const QColor& c);
void glyphHistory(QPainter& p, const QColor& c);
void glyphGear(QPainter& p, const QColor& c);
void glyphLock(QPainter& p, const QColor& c);
void glyphArrowUp(QPainter& p, const QColor& c);
void glyphArrowDown(QPainter& p, const QColor& c);
void glyphArrowLeft(QPainter& p, const QColor& c);
void glyphArrowRight(QPainter& p, const QColor& c);
void glyphSpeakerOn(QPainter& p, const QColor& c);
void glyphSpeakerOff(QPainter& p, const QColor& c);
void glyphFullScreen(QPainter& p, const QColor& c);
void glyphChevronLeft(QPainter& p, const QColor& c);
void glyphChevronRight(QPainter& p, const QColor& c);
void glyphGrid1(QPainter& p, const QColor& c);
void glyphGrid4(QPainter& p, const QColor& c);
void glyphGrid6(QPainter& p, const QColor& c);
void glyphGrid9(QPainter& p, const QColor& c);
void glyphGrid16(QPainter& p, const QColor& c);
void glyphFolder(QPainter& p, const QColor& c);
void glyphSlow(QPainter& p, const QColor& c);
void glyphFast(QPainter& p, const QColor& c);
void glyphPlay(QPainter& p, const QColor& c);
void glyphPause(QPainter& p, const QColor& c);
void glyphStop(QPainter& p, const QColor& c);
void glyphList(QPainter& p, const QColor& c);
void glyphMicrophone(QPainter& p, const QColor& c);
void glyphBell(QPainter& p, const QColor& c);

} // namespace pelorin::art
