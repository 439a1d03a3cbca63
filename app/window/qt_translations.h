// Qt's own texts (the save dialog, the calendar, the standard buttons, the
// context menus of the edits) in Brazilian Portuguese, like the rest of the
// window, whatever the language of the machine.
#ifndef APP_WINDOW_QT_TRANSLATIONS_H_
#define APP_WINDOW_QT_TRANSLATIONS_H_

class QCoreApplication;
class QTranslator;

namespace app {

// Makes Brazilian Portuguese the default locale (month and day names) and
// installs Qt's translation of its own texts (qtbase_pt_BR.qm, from Qt's
// translations folder; Debian package qt6-translations-l10n). The translator
// belongs to the application. nullptr, with the texts left in English, when
// the translation file cannot be loaded.
QTranslator* InstallQtTranslations(QCoreApplication& application);

}  // namespace app

#endif  // APP_WINDOW_QT_TRANSLATIONS_H_
