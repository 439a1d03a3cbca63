// ponto: the time clock. Without options it opens the window; see
// `ponto --help` for the options.
#include <cstdio>
#include <optional>
#include <iostream>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>

#include "app/Principal.h"
#include "app/admin/qt_export_options.h"
#include "app/export_run.h"
#include "app/punch_command.h"
#include "app/qt_dialogs.h"
#include "app/tables.h"
#include "app/widgets.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

struct TOptions {
  QString data_dir;
  QString screenshot;
  QString punch;
  bool punch_given = false;
  std::optional<app::TExportRequest> export_request;
};

// Parses the options without an application object, so that `--punch` and
// `--export` run without a display. Returns the exit code of a bad command
// line (a message printed), or -1.
int ParseOptions(int argc, char** argv, TOptions& options) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Marcação de Ponto: relógio de ponto."));
  QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Mostra esta ajuda."));
  QCommandLineOption data_dir(
      QStringLiteral("data-dir"),
      QStringLiteral("Pasta das tabelas (padrão: a pasta do programa)."),
      QStringLiteral("DIR"));
  QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Abre a janela sem tela, grava sua imagem e sai."),
      QStringLiteral("FILE.png"));
  QCommandLineOption punch(
      QStringLiteral("punch"),
      QStringLiteral("Registra o ponto do cartão, sem janela. Saída: 0 "
                     "registrado, 1 recusado, 2 cartão desconhecido ou de "
                     "tamanho errado, 3 erro."),
      QStringLiteral("CARD"));
  parser.addOptions({help, data_dir, screenshot, punch});
  app::AddExportOptions(parser);
  if (!parser.parse(args)) {
    std::fprintf(stderr, "ponto: %s\n",
                 parser.errorText().toLocal8Bit().constData());
    return 3;
  }
  if (parser.isSet(help)) {
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    std::exit(0);
  }
  options.data_dir = parser.value(data_dir);
  options.screenshot = parser.value(screenshot);
  options.punch = parser.value(punch);
  options.punch_given = parser.isSet(punch);
  try {
    options.export_request = app::ExportRequestFromCommandLine(parser);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ponto: %s\n", error.what());
    return app::eeBadRequest;
  }
  if (!options.export_request && !parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "ponto: argumento inesperado: %s\n",
                 parser.positionalArguments().front().toLocal8Bit().constData());
    return 3;
  }
  return -1;
}

std::string DataDir(const TOptions& options) {
  if (options.data_dir.isEmpty()) return platform::ExecutableDir();
  QDir dir(options.data_dir);
  if (!dir.exists() && !QDir().mkpath(options.data_dir)) {
    throw platform::Exception("Cannot create folder " +
                              options.data_dir.toStdString());
  }
  return platform::IncludeTrailingPathDelimiter(
      dir.absolutePath().toStdString());
}

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (int code = ParseOptions(argc, argv, options); code >= 0) return code;
  std::string data_dir;
  try {
    data_dir = DataDir(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ponto: %s\n", error.what());
    return 3;
  }
  platform::TSystemClock clock;

  if (options.punch_given) {
    return app::RunPunchCommand(data_dir, options.punch.toStdString(), clock,
                                std::cout, std::cerr);
  }
  if (options.export_request) {
    return app::RunExportCommand(*options.export_request, data_dir, std::cout,
                                 std::cerr);
  }
  const bool screenshot = !options.screenshot.isEmpty();
  if (screenshot) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else if (!HasDisplay()) {
    std::fprintf(stderr,
                 "ponto: a janela precisa de uma tela (DISPLAY ou "
                 "WAYLAND_DISPLAY). Sem tela, use --punch CARTAO ou "
                 "--screenshot ARQUIVO.png.\n");
    return 3;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Marcação de Ponto"));
  QApplication::setFont(app::AppFont("MS Sans Serif", 11));
  app::TQtDialogs qt_dialogs;
  app::TConsoleDialogs console_dialogs;
  app::TDialogs& dialogs =
      screenshot ? static_cast<app::TDialogs&>(console_dialogs) : qt_dialogs;
  app::TfPrincipal window(dialogs, clock,
                          {platform::ExecutableDir(), data_dir});
  window.show();
  if (!screenshot) return application.exec();

  window.activateWindow();
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  window.FormActivate();  // in case no activation event came
  QApplication::processEvents();
  QPixmap shot = window.grab();
  if (!shot.save(options.screenshot, "PNG")) {
    std::fprintf(stderr, "ponto: cannot write %s\n",
                 options.screenshot.toLocal8Bit().constData());
    return 3;
  }
  window.close();
  return 0;
}
