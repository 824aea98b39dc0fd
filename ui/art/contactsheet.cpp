// Review tool: lays every picture of the catalogue out on one sheet, at
// twice its size, on the background it will be shown on.
//   pelorin_artsheet <catalogue.tsv> <artwork folder> <sheet.png>
#include "ui/art/catalogue.h"
#include "ui/art/palette.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace {

// What the picture stands on in the program.
QColor groundFor(const pelorin::art::ArtEntry& entry) {
    if (entry.id == 184 || entry.id == 185) return QColor(128, 128, 128); // pane caption strip
    return pelorin::art::kPage;
}

// The pan/tilt pad: backdrop 139 with the four arrow buttons where the live
// page puts them relative to it.
void drawPad(QPainter& p, const QDir& art, const QRect& box, int zoom) {
    p.fillRect(box, pelorin::art::kPage);
    const auto place = [&](const QString& name, QPoint offset) {
        const QImage image(art.filePath(name));
        p.drawImage(QRect(box.topLeft() + offset * zoom, image.size() * zoom), image);
    };
    place(QStringLiteral("bmp/139.png"), {0, 0});
    place(QStringLiteral("png/163.png"), {61, 0});
    place(QStringLiteral("png/165.png"), {0, 65});
    place(QStringLiteral("png/167.png"), {120, 65});
    place(QStringLiteral("png/168.png"), {61, 125}); // lit, as when held
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <catalogue.tsv> <artwork folder> <sheet.png>\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv); // labels need fonts
    const auto entries = pelorin::art::readCatalogue(QString::fromLocal8Bit(argv[1]));
    const QDir art(QString::fromLocal8Bit(argv[2]));
    const int zoom = 2, pad = 10, label = 16, sheetWidth = 1400;

    // Flow layout: place cells left to right, wrapping at the sheet width.
    struct Cell {
        QPoint at;
        QImage image;
        const pelorin::art::ArtEntry* entry;
    };
    std::vector<Cell> cells;
    QPoint at(pad, pad);
    int rowHeight = 0;
    for (const auto& entry : entries) {
        const QImage image(art.filePath(entry.relativePath()));
        const QSize cell = entry.size * zoom + QSize(0, label);
        if (at.x() + cell.width() > sheetWidth - pad) {
            at = QPoint(pad, at.y() + rowHeight + pad);
            rowHeight = 0;
        }
        cells.push_back({at, image, &entry});
        at.rx() += std::max(cell.width(), 60) + pad;
        rowHeight = std::max(rowHeight, cell.height());
    }
    // Below the flow: the pan/tilt pad as the page assembles it, and the
    // small pictures enlarged to judge their pixels.
    const QPoint sceneAt(pad, at.y() + rowHeight + 3 * pad);
    const int sceneHeight = 200 * zoom;
    QImage sheet(sheetWidth, sceneAt.y() + sceneHeight + pad, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(30, 30, 35));
    QPainter p(&sheet);
    p.setPen(QColor(170, 170, 180));
    for (const auto& cell : cells) {
        const QRect box(cell.at, cell.entry->size * zoom);
        p.fillRect(box, groundFor(*cell.entry));
        if (cell.image.isNull())
            p.fillRect(box, Qt::magenta);
        else
            p.drawImage(box, cell.image);
        p.drawText(QRect(cell.at.x(), box.bottom() + 2, std::max(box.width(), 60), label - 2), Qt::AlignLeft,
                   QStringLiteral("%1 %2").arg(cell.entry->kind).arg(cell.entry->id));
    }
    drawPad(p, art, QRect(sceneAt, QSize(200, 200) * zoom), zoom);
    const int bigZoom = 5;
    QPoint smallAt = sceneAt + QPoint(200 * zoom + 4 * pad, 0);
    for (int id : {157, 156, 159, 158, 149, 148, 185, 184}) {
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [id](const auto& e) { return e.id == id; });
        if (entry == entries.end()) continue;
        const QRect box(smallAt, entry->size * bigZoom);
        p.fillRect(box, groundFor(*entry));
        p.drawImage(box, QImage(art.filePath(entry->relativePath())));
        smallAt.rx() += box.width() + pad;
    }
    const QImage tree(art.filePath(QStringLiteral("bmp/140.png")));
    for (const QColor& ground : {QColor(Qt::white), QColor(51, 51, 51)}) {
        const QRect box(QPoint(sceneAt.x() + 200 * zoom + 4 * pad,
                               smallAt.y() + 20 * bigZoom + pad + (ground == Qt::white ? 0 : 18 * 4 + pad)),
                        tree.size() * 4);
        p.fillRect(box, ground);
        p.drawImage(box, tree);
    }
    p.end();
    return sheet.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
