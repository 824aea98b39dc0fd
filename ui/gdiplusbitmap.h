// Pictures of the program's resources: ":/png/<id>.png" for type "PNG",
// ":/bmp/<id>.png" for bitmaps, ":/icon/<id>.png" for icons.
#pragma once

#include <QImage>
#include <QString>

namespace pelorin {

// Resource path of an id of a type ("PNG", "BITMAP"/"BMP", "ICON", any
// case); empty for a type the program has no pictures of.
QString ResourcePath(int id, const char* type);

// One decoded picture; empty (null image) when nothing is loaded.
class CGdiPlusBitmap {
  public:
    CGdiPlusBitmap() = default;
    virtual ~CGdiPlusBitmap() = default;
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

    virtual void Empty() { m_pBitmap = QImage(); }
    bool IsEmpty() const { return m_pBitmap.isNull(); }
    const QImage& Bitmap() const { return m_pBitmap; }

  protected:
    QImage m_pBitmap;
};

// A picture loaded from the compiled-in resources by id and type.
class CGdiPlusBitmapResource : public CGdiPlusBitmap {
  public:
    CGdiPlusBitmapResource() = default;
    CGdiPlusBitmapResource(int id, const char* type) { Load(id, type); }

    // Empties, then reads and decodes the resource; false (and empty) when
    // it is missing or does not decode.
    bool Load(int id, const char* type);
};

} // namespace pelorin
