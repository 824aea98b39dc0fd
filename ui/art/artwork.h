// The program's own pictures, drawn with QPainter so the artwork lives in
// the repository as source and is rendered at build time.
#pragma once

#include "ui/art/catalogue.h"

#include <QImage>

namespace pelorin::art {

// The picture of one catalogue entry at its size; a null image for an id
// there is no drawing for (the generator then fails the build).
QImage drawArtwork(const ArtEntry& entry);

} // namespace pelorin::art
