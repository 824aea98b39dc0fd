/*
 * When the user texts are Chinese, loads Qt's own Chinese catalogue from Qt's translations folder
 * and installs it on the application.
 */
#include "app/qt_translations.h"

#include "app/diagnostics.h"
#include "app/strings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace pelorin {

bool LoadQtTranslations(QCoreApplication& application) {
    if (uiLanguage() != UiLanguage::Chinese) return false;
    // The translator is parented to the application, so an installed one lives as long as the
    // application; after a failed load it is deleted at once.
    auto* translator = new QTranslator(&application);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        Trace("Qt's Chinese texts not found in %s\n", folder.toUtf8().constData());
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace pelorin
