// The list of the program's pictures (catalogue.tsv): what each resource id
// is, where it lives in the Qt resources and how large it is.
#pragma once

#include <QSize>
#include <QString>

#include <vector>

namespace pelorin::art {

struct ArtEntry {
    QString kind; // "png", "bmp" or "icon"
    int id = 0;
    QSize size;
    QString role;

    // Path inside the compiled resources, e.g. ":/png/141.png".
    QString resourcePath() const { return QStringLiteral(":/%1/%2.png").arg(kind).arg(id); }
    // Path relative to the folder the generator writes into, e.g. "png/141.png".
    QString relativePath() const { return QStringLiteral("%1/%2.png").arg(kind).arg(id); }
};

// Reads the catalogue; an empty list when the file cannot be read. A
// malformed line makes the whole read fail (empty list, error text set).
std::vector<ArtEntry> readCatalogue(const QString& path, QString* error = nullptr);

} // namespace pelorin::art
