/*
 * Connects the command-line export mode to QCommandLineParser. AddExportOptions must register the
 * options before the parser runs. ExportRequestFromCommandLine then reads the parsed result,
 * checks that the options are given together, and hands their raw strings to MakeExportRequest.
 */
#include "app/window/qt_export_options.h"

#include <string>

namespace app {

void AddExportOptions(QCommandLineParser& parser) {
  parser.addOption(QCommandLineOption(
      QStringLiteral("export"),
      QStringLiteral("Gera o arquivo de movimento sem abrir a janela: txt ou "
                     "csv."),
      QStringLiteral("txt|csv")));
  parser.addOption(QCommandLineOption(QStringLiteral("from"),
                                      QStringLiteral("Data inicial."),
                                      QStringLiteral("DD/MM/AAAA")));
  parser.addOption(QCommandLineOption(QStringLiteral("to"),
                                      QStringLiteral("Data final."),
                                      QStringLiteral("DD/MM/AAAA")));
  parser.addOption(QCommandLineOption(
      QStringLiteral("relogio"),
      QStringLiteral("N\u00famero do rel\u00f3gio (arquivo .txt)."),
      QStringLiteral("NNN"), QStringLiteral("005")));
  parser.addOption(QCommandLineOption(
      QStringLiteral("numero"),
      QStringLiteral("N\u00famero do funcion\u00e1rio ou TODOS (arquivo "
                     ".csv)."),
      QStringLiteral("N|TODOS"), QStringLiteral("TODOS")));
  parser.addPositionalArgument(QStringLiteral("ARQUIVO"),
                               QStringLiteral("Arquivo a gerar (--export)."));
}

std::optional<TExportRequest> ExportRequestFromCommandLine(
    const QCommandLineParser& parser) {
  // Without --export the result is nullopt. However, any export-only option given on its own
  // throws instead of being silently ignored.
  if (!parser.isSet(QStringLiteral("export"))) {
    // Options of the export alone would open the window: refused.
    for (const char* name : {"from", "to", "relogio", "numero"}) {
      if (parser.isSet(QString::fromLatin1(name))) {
        throw EExportCommandError(std::string("--") + name +
                                  " s\xC3\xB3 vale com --export");
      }
    }
    return std::nullopt;
  }
  // The date options are checked in order, so when both are missing the message names --from.
  for (const char* name : {"from", "to"}) {
    if (!parser.isSet(QString::fromLatin1(name))) {
      throw EExportCommandError(std::string("--export precisa de --") + name);
    }
  }
  const QStringList files = parser.positionalArguments();
  // Both zero files and more than one file are refused with the same message.
  if (files.size() != 1) {
    throw EExportCommandError(
        "--export precisa de exatamente um ARQUIVO de sa\xC3\xAD"
        "da");
  }
  // value() returns the option's text, or its default when it was not given. By this point
  // --export, --from and --to are known to be set.
  auto value = [&parser](const char* name) {
    return parser.value(QString::fromLatin1(name)).toStdString();
  };
  const std::string format = value("export");
  const std::string from = value("from");
  const std::string to = value("to");
  const std::string relogio = value("relogio");
  const std::string numero = value("numero");
  const std::string file = files.front().toStdString();
  return MakeExportRequest(format, from, to, relogio, numero, file);
}

}  // namespace app
