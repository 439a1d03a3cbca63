// The window tests' main: the offscreen platform unless another one is
// asked for, one QApplication for every test, the DejaVu/Liberation fonts and
// Qt's Brazilian Portuguese texts.
#include <QApplication>

#include "app/window/qt_translations.h"
#include "app/window/widgets.h"

namespace testing_support {
int RunTestMain(int argc, char** argv);
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  QApplication::setFont(app::AppFont("MS Sans Serif", 11));
  // As the program does: Qt's own texts in Brazilian Portuguese.
  app::InstallQtTranslations(application);
  return testing_support::RunTestMain(argc, argv);
}
