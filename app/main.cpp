// ponto: the time clock. Without options it opens the window; see
// `ponto --help` for the options.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <cstdio>
#include <iostream>
#include <optional>

#include "app/core/export_run.h"
#include "app/core/locations.h"
#include "app/core/punch_command.h"
#include "app/core/tables.h"
#include "app/window/Principal.h"
#include "app/window/qt_dialogs.h"
#include "app/window/qt_export_options.h"
#include "app/window/qt_translations.h"
#include "app/window/widgets.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

// Every mistake in the command line exits with this code.
constexpr int kBadCommandLine = 2;

struct TOptions {
  QString data_dir;
  QString screenshot;
  QString page;
  QString punch;
  bool punch_given = false;
  std::optional<app::TExportRequest> export_request;
};

constexpr const char kUsage[] =
    "Uso:\n"
    "  ponto [--data-dir PASTA]\n"
    "  ponto [--data-dir PASTA] --screenshot ARQUIVO.png\n"
    "        [--page ponto|movimento|pessoas|config]\n"
    "  ponto [--data-dir PASTA] --punch CARTAO\n"
    "  ponto [--data-dir PASTA] --export txt|csv --from DD/MM/AAAA "
    "--to DD/MM/AAAA\n"
    "        [--relogio NNN] [--numero N|TODOS] ARQUIVO\n"
    "\n"
    "Marca\xC3\xA7\xC3\xA3o de Ponto: rel\xC3\xB3gio de ponto. Sem "
    "op\xC3\xA7\xC3\xB5"
    "es, abre a janela.\n";

constexpr const char kHelpFooter[] =
    "\n"
    "Pastas:\n"
    "  Uma c\xC3\xB3pia instalada (execut\xC3\xA1vel numa pasta bin) l\xC3\xAA "
    "PONTO.INI de\n"
    "  ~/.config/ponto/ ($XDG_CONFIG_HOME/ponto/), sen\xC3\xA3o de /etc/ponto/,"
    " e guarda as\n"
    "  tabelas em --data-dir, sen\xC3\xA3o na pasta [DADOS] PASTA= do "
    "PONTO.INI, sen\xC3\xA3o em\n"
    "  ~/.local/share/ponto/ ($XDG_DATA_HOME/ponto/). Outra c\xC3\xB3pia guarda"
    " PONTO.INI e,\n"
    "  sem --data-dir nem PASTA, as tabelas ao lado do programa. S\xC3\xB3 a "
    "janela e\n"
    "  --screenshot criam a pasta de dados e as tabelas que faltam.\n"
    "\n"
    "C\xC3\xB3"
    "digos de sa\xC3\xAD"
    "da:\n"
    "  0  sucesso (--punch: ponto registrado; --export: arquivo gerado)\n"
    "  1  --punch: ponto recusado (fora do hor\xC3\xA1rio de trabalho)\n"
    "  2  linha de comando errada (op\xC3\xA7\xC3\xA3o desconhecida ou sem "
    "valor,\n"
    "     op\xC3\xA7\xC3\xB5"
    "es que n\xC3\xA3o v\xC3\xA3o juntas, data, formato, ARQUIVO);\n"
    "     --punch: cart\xC3\xA3o desconhecido ou de tamanho errado\n"
    "  3  erro (pasta ou tabela ausente, arquivo que n\xC3\xA3o se grava, "
    "sem\n"
    "     tela para a janela)\n";

// Qt's help begins with a usage line naming the executable, which it knows
// only once an application object exists: ours stands in its place, and
// Qt's list of options follows under Portuguese headings.
std::string HelpText(const QCommandLineParser& parser) {
  std::string list = parser.helpText().toStdString();
  auto replace = [&list](const std::string& from, const std::string& to) {
    const size_t at = list.find(from);
    if (at != std::string::npos) list.replace(at, from.size(), to);
  };
  list.erase(0, list.find("\nOptions:"));
  replace("\nOptions:",
          "\nOp\xC3\xA7\xC3\xB5"
          "es:");
  replace("\nArguments:", "\nArgumentos:");
  return kUsage + list + kHelpFooter;
}

// Parses the options without an application object, so that `--punch` and
// `--export` run without a display. Returns the exit code of a bad command
// line (a message printed), or -1.
int ParseOptions(int argc, char** argv, TOptions& options) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Mostra esta ajuda e sai."));
  QCommandLineOption data_dir(
      QStringLiteral("data-dir"),
      QStringLiteral("Pasta das tabelas (veja Pastas, abaixo)."),
      QStringLiteral("PASTA"));
  QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Abre a janela sem tela, grava sua imagem e sai."),
      QStringLiteral("ARQUIVO.png"));
  QCommandLineOption punch(
      QStringLiteral("punch"),
      QStringLiteral("Registra o ponto do cart\u00e3o, sem janela, e diz o "
                     "que houve."),
      QStringLiteral("CARTAO"));
  QCommandLineOption page(
      QStringLiteral("page"),
      QStringLiteral(
          "P\u00e1gina da imagem de --screenshot: ponto (padr\u00e3o), "
          "movimento, pessoas ou config."),
      QStringLiteral("ponto|movimento|pessoas|config"),
      QStringLiteral("ponto"));
  parser.addOptions({help, data_dir, screenshot, page, punch});
  app::AddExportOptions(parser);
  if (!parser.parse(args)) {
    // Qt's own message is English: said again in Portuguese.
    QString what;
    if (!parser.unknownOptionNames().isEmpty()) {
      what = QStringLiteral("op\u00e7\u00e3o desconhecida: ") +
             parser.unknownOptionNames().front();
    } else {
      const QString text = parser.errorText();
      const qsizetype quote = text.indexOf(QLatin1Char('\''));
      what = QStringLiteral("falta o valor de ") +
             (quote >= 0 ? text.mid(quote + 1).chopped(2) : text);
    }
    std::fprintf(stderr,
                 "ponto: %s\nponto --help mostra as op\xC3\xA7\xC3\xB5"
                 "es.\n",
                 what.toLocal8Bit().constData());
    return kBadCommandLine;
  }
  if (parser.isSet(help)) {
    std::fputs(HelpText(parser).c_str(), stdout);
    std::exit(0);
  }
  options.data_dir = parser.value(data_dir);
  options.screenshot = parser.value(screenshot);
  options.page = parser.value(page);
  if (parser.isSet(page) && options.screenshot.isEmpty()) {
    std::fprintf(stderr, "ponto: --page s\xC3\xB3 vale com --screenshot.\n");
    return kBadCommandLine;
  }
  if (!QStringList{"ponto", "movimento", "pessoas", "config"}.contains(
          options.page)) {
    std::fprintf(stderr,
                 "ponto: p\xC3\xA1gina desconhecida: %s (ponto, movimento, "
                 "pessoas ou config).\n",
                 options.page.toLocal8Bit().constData());
    return kBadCommandLine;
  }
  options.punch = parser.value(punch);
  options.punch_given = parser.isSet(punch);
  // One thing at a time: a punch, an export or a picture.
  const int things = (parser.isSet(punch) ? 1 : 0) +
                     (parser.isSet(QStringLiteral("export")) ? 1 : 0) +
                     (parser.isSet(screenshot) ? 1 : 0);
  if (things > 1) {
    std::fprintf(
        stderr,
        "ponto: --punch, --export e --screenshot n\xC3\xA3o v\xC3\xA3o "
        "juntas: use uma de cada vez.\n");
    return kBadCommandLine;
  }
  try {
    options.export_request = app::ExportRequestFromCommandLine(parser);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ponto: %s\n", error.what());
    return app::eeBadRequest;
  }
  if (!options.export_request && !parser.positionalArguments().isEmpty()) {
    std::fprintf(
        stderr, "ponto: argumento inesperado: %s\n",
        parser.positionalArguments().front().toLocal8Bit().constData());
    return kBadCommandLine;
  }
  return -1;
}

app::TLocations Locations(const TOptions& options) {
  std::string option;
  if (!options.data_dir.isEmpty()) {
    option = QDir(options.data_dir).absolutePath().toStdString();
  }
  return app::FindLocations(platform::ExecutableDir(), option);
}

// Only the window makes a new data folder; the commands work on one that is
// there, so that a mistyped folder is an error instead of an empty start.
void MakeDataFolder(const std::string& folder) {
  if (!QDir().mkpath(QString::fromStdString(folder))) {
    throw platform::Exception("Cannot create folder " + folder);
  }
}

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Qt warns on standard error when the session names no runtime folder, and
// then makes one itself: the same folder is made here, quietly.
void EnsureRuntimeDir() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  const QString dir = QDir::tempPath() + QStringLiteral("/runtime-") +
                      qEnvironmentVariable("USER", QStringLiteral("ponto"));
  QDir().mkpath(dir);
  QFile::setPermissions(dir,
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", dir.toLocal8Bit());
}

// Makes the page named on the command line active, as the program would:
// the movements page asks for the password (answered with Cancel here), the
// settings page shows the windows of the current person.
void ShowPage(app::TfPrincipal& window, const QString& page) {
  QWidget* target = window.tabMarcar;
  if (page == QLatin1String("movimento")) target = window.tabMov;
  if (page == QLatin1String("pessoas")) target = window.tabFunc;
  if (page == QLatin1String("config")) target = window.tabConf;
  window.Guard([&] { window.PageControl1->SetActivePage(target); });
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (int code = ParseOptions(argc, argv, options); code >= 0) return code;
  app::TLocations where;
  try {
    where = Locations(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ponto: %s\n", error.what());
    return 3;
  }
  platform::TSystemClock clock;

  if (options.punch_given || options.export_request) {
    if (!QDir(QString::fromStdString(where.data_dir)).exists()) {
      std::fprintf(stderr, "ponto: a pasta de dados %s n\xC3\xA3o existe.\n",
                   where.data_dir.c_str());
      return 3;
    }
    if (options.punch_given) {
      return app::RunPunchCommand(where.data_dir, options.punch.toStdString(),
                                  clock, std::cout, std::cerr);
    }
    return app::RunExportCommand(*options.export_request, where.data_dir,
                                 std::cout, std::cerr);
  }
  const bool screenshot = !options.screenshot.isEmpty();
  if (screenshot) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else if (!HasDisplay()) {
    std::fprintf(stderr,
                 "ponto: a janela precisa de uma tela (DISPLAY ou "
                 "WAYLAND_DISPLAY). Sem tela, use --punch CARTAO, --export "
                 "txt|csv ou --screenshot ARQUIVO.png (ponto --help).\n");
    return 3;
  }
  try {
    MakeDataFolder(where.data_dir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ponto: %s\n", error.what());
    return 3;
  }
  EnsureRuntimeDir();

  QApplication application(argc, argv);
  // No display name: the desktop would append it to every dialog's title
  // ("Senha de Acesso — Marcação de Ponto"). The window names itself.
  QApplication::setFont(app::AppFont("MS Sans Serif", 11));
  if (app::InstallQtTranslations(application) == nullptr) {
    std::fprintf(stderr,
                 "ponto: qtbase_pt_BR.qm not found; Qt's own texts stay in "
                 "English (Debian package qt6-translations-l10n).\n");
  }
  app::TQtDialogs qt_dialogs;
  app::TConsoleDialogs console_dialogs;
  app::TDialogs& dialogs =
      screenshot ? static_cast<app::TDialogs&>(console_dialogs) : qt_dialogs;
  app::TfPrincipal window(dialogs, clock, {where.config_dir, where.data_dir});
  window.show();
  if (!screenshot) return application.exec();

  window.activateWindow();
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  window.FormActivate();  // in case no activation event came
  ShowPage(window, options.page);
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  QPixmap shot = window.grab();
  if (!shot.save(options.screenshot, "PNG")) {
    std::fprintf(stderr, "ponto: n\xC3\xA3o foi poss\xC3\xADvel gravar %s\n",
                 options.screenshot.toLocal8Bit().constData());
    return 3;
  }
  window.close();
  return 0;
}
