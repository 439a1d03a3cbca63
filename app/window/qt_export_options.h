// The export options of the `ponto` command line, for QCommandLineParser:
//
//   ponto --export txt|csv --from DD/MM/YYYY --to DD/MM/YYYY
//         [--relogio NNN] [--numero N|TODOS] FILE
//
// FILE is the first positional argument.
#ifndef APP_WINDOW_QT_EXPORT_OPTIONS_H_
#define APP_WINDOW_QT_EXPORT_OPTIONS_H_

#include <QCommandLineParser>
#include <optional>

#include "app/core/export_command.h"

namespace app {

// Adds --export, --from, --to, --relogio and --numero to `parser`.
void AddExportOptions(QCommandLineParser& parser);

// The request of a parsed command line; nullopt without --export. Throws
// EExportCommandError for a missing --from, --to or FILE, or a bad value.
std::optional<TExportRequest> ExportRequestFromCommandLine(
    const QCommandLineParser& parser);

}  // namespace app

#endif  // APP_WINDOW_QT_EXPORT_OPTIONS_H_
