// Build-time tool: renders every picture of the catalogue into a folder
// (png/<id>.png, bmp/<id>.png, icon/<id>.png) for the resource compiler.
//   pelorin_artgen <catalogue.tsv> <output folder>
#include "ui/art/artwork.h"
#include "ui/art/catalogue.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <catalogue.tsv> <output folder>\n", argv[0]);
        return 2;
    }
    QString error;
    const auto entries = pelorin::art::readCatalogue(QString::fromLocal8Bit(argv[1]), &error);
    if (entries.empty()) {
        std::fprintf(stderr, "pelorin_artgen: %s\n", qPrintable(error.isEmpty() ? "empty catalogue" : error));
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (const auto& entry : entries) {
        const QImage image = pelorin::art::drawArtwork(entry);
        if (image.isNull()) {
            std::fprintf(stderr, "pelorin_artgen: no drawing for %s %d\n", qPrintable(entry.kind), entry.id);
            return 1;
        }
        const QString path = out.filePath(entry.relativePath());
        QDir().mkpath(QFileInfo(path).path());
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "pelorin_artgen: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
