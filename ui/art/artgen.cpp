// Build-time tool: renders every picture of the catalogue into a folder
// (png/<id>.png, bmp/<id>.png, icon/<id>.png) for the resource compiler,
// or, with --icons, the window icons at the sizes a desktop icon theme
// wants (<size>x<size>/<id>.png).
//   pelorin_artgen <catalogue.tsv> <output folder>
//   pelorin_artgen --icons SIZE[,SIZE...] <catalogue.tsv> <output folder>
#include "ui/art/artwork.h"
#include "ui/art/catalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

bool save(const QImage& image, const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "pelorin_artgen: cannot write %s\n", qPrintable(path));
    return false;
}

// "16,32,48" -> {16, 32, 48}; empty when any item is not a size.
std::vector<int> parseSizes(const char* text) {
    std::vector<int> sizes;
    for (const QString& item : QString::fromLatin1(text).split(u',')) {
        bool ok = false;
        const int size = item.toInt(&ok);
        if (!ok || size < 8 || size > 1024) return {};
        sizes.push_back(size);
    }
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    const bool icons = argc == 5 && std::strcmp(argv[1], "--icons") == 0;
    const std::vector<int> sizes = icons ? parseSizes(argv[2]) : std::vector<int>{};
    if ((argc != 3 && !icons) || (icons && sizes.empty())) {
        std::fprintf(stderr,
                     "usage: %s <catalogue.tsv> <output folder>\n"
                     "       %s --icons SIZE[,SIZE...] <catalogue.tsv> <output folder>\n",
                     argv[0], argv[0]);
        return 2;
    }
    QString error;
    const auto entries = pelorin::art::readCatalogue(QString::fromLocal8Bit(argv[argc - 2]), &error);
    if (entries.empty()) {
        std::fprintf(stderr, "pelorin_artgen: %s\n", qPrintable(error.isEmpty() ? "empty catalogue" : error));
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[argc - 1]));
    for (auto entry : entries) {
        if (icons && entry.kind != u"icon") continue;
        // Without --icons: one pass at the catalogue's size.
        for (const int size : icons ? sizes : std::vector<int>{0}) {
            if (icons) entry.size = QSize(size, size);
            const QImage image = pelorin::art::drawArtwork(entry);
            if (image.isNull()) {
                std::fprintf(stderr, "pelorin_artgen: no drawing for %s %d\n", qPrintable(entry.kind),
                             entry.id);
                return 1;
            }
            const QString path = icons ? out.filePath(QStringLiteral("%1x%1/%2.png").arg(size).arg(entry.id))
                                       : out.filePath(entry.relativePath());
            if (!save(image, path)) return 1;
        }
    }
    return 0;
}
