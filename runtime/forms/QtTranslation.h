// Qt's own texts (the standard buttons and the file dialog) in the program's language.
#pragma once

#include <QString>

namespace runtime::forms {

// Installs Qt's translation into `language` (such as "ja") for the running application, from
// the folder Qt's translations are installed in. False, and Qt's texts stay English, when that
// translation is not installed.
bool InstallQtTranslation(const QString& language);

} // namespace runtime::forms
