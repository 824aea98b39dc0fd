/*
 * Reads a tab-separated catalogue file into ArtEntry values, one per line of kind, id, width,
 * height and role; blank lines and lines starting with # are skipped, and the first malformed line
 * makes the whole read return empty with a located error.
 */
#include "ui/art/catalogue.h"

#include <QFile>
#include <QStringList>

namespace pelorin::art {

std::vector<ArtEntry> readCatalogue(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error) *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    std::vector<ArtEntry> entries;
    int lineNumber = 0;
    while (!file.atEnd()) {
        // Counted before skipping, so blank and comment lines keep the error's line number true to
        // the file.
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList fields = line.split(u'\t');
        bool idOk = false, wOk = false, hOk = false;
        ArtEntry entry;
        // Any other field count leaves every ok flag false, so the line fails below.
        if (fields.size() == 5) {
            entry.kind = fields[0];
            entry.id = fields[1].toInt(&idOk);
            entry.size = QSize(fields[2].toInt(&wOk), fields[3].toInt(&hOk));
            entry.role = fields[4];
        }
        const bool kindOk = entry.kind == u"png" || entry.kind == u"bmp" || entry.kind == u"icon";
        // isEmpty also rejects a zero or negative width or height.
        if (!idOk || !wOk || !hOk || !kindOk || entry.size.isEmpty()) {
            if (error) *error = QStringLiteral("%1:%2: malformed line").arg(path).arg(lineNumber);
            return {};
        }
        entries.push_back(entry);
    }
    return entries;
}

} // namespace pelorin::art
