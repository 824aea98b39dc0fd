// Colours of the artwork: everything sits on the page colour, with one
// accent for the lit (active) looks. Red is kept for recording and alarm.
#pragma once

#include <QColor>

namespace pelorin::art {

inline const QColor kPage(44, 44, 51);      // background of every page
inline const QColor kPlate(57, 58, 68);     // button face
inline const QColor kPlateEdge(76, 78, 90); // button outline
inline const QColor kTabPlate(50, 51, 60);  // face of the top-band page buttons
inline const QColor kInk(206, 208, 216);    // glyphs, normal look
inline const QColor kDimInk(120, 124, 134); // glyphs of idle things
inline const QColor kAccent(40, 158, 224);  // glyphs and marks, lit look
inline const QColor kRecord(228, 76, 76);   // recording, alarm
inline const QColor kLight(240, 242, 246);  // marks on accent or grey (never pure white:
                                            // the tree images use white as their key)

} // namespace pelorin::art
