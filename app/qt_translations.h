// Qt's own texts (standard buttons such as OK and Cancel, the file and
// colour dialogs) in the program's language.
#pragma once

class QCoreApplication;

namespace pelorin {

// Installs Qt's translations for the user-text language on the application.
// Returns false when they could not be loaded (English needs none).
bool LoadQtTranslations(QCoreApplication& application);

} // namespace pelorin
