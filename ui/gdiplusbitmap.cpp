/*
 * Maps an id and type to a Qt resource path and decodes that file into the picture held by
 * CGdiPlusBitmapResource.
 */
#include "ui/gdiplusbitmap.h"

#include <QFile>

namespace pelorin {

QString ResourcePath(int id, const char* type) {
    // A null type counts as empty, which is an unknown type.
    const QString kind = QString::fromLatin1(type ? type : "").toUpper();
    QString folder;
    if (kind == u"PNG")
        folder = QStringLiteral("png");
    else if (kind == u"BITMAP" || kind == u"BMP")
        folder = QStringLiteral("bmp");
    else if (kind == u"ICON")
        folder = QStringLiteral("icon");
    else
        return {};
    // Every folder holds .png files; (177, "png") gives ":/png/177.png".
    return QStringLiteral(":/%1/%2.png").arg(folder).arg(id);
}

bool CGdiPlusBitmapResource::Load(int id, const char* type) {
    // Emptying first means any failure leaves no earlier picture behind.
    Empty();
    const QString path = ResourcePath(id, type);
    if (path.isEmpty()) return false;
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = resource.readAll();
    if (!m_pBitmap.loadFromData(bytes)) {
        Empty();
        return false;
    }
    return true;
}

} // namespace pelorin
