// The core of the headless export, for scheduled jobs:
//
//   ponto --export txt|csv --from DD/MM/YYYY --to DD/MM/YYYY
//         [--relogio NNN] [--numero N|TODOS] FILE
//
// It writes exactly what the export buttons write with the same values in
// the export group (clock number "005" and employee filter "TODOS" unless
// given), and returns the number of punches written. Unlike the buttons it
// refuses doubtful input with a clear message instead of writing an empty
// file: an unknown format, a date that is not a real DD/MM/YYYY date, a
// start after the end, a clock number longer than 3 characters, a missing
// file name.
#ifndef APP_CORE_EXPORT_COMMAND_H_
#define APP_CORE_EXPORT_COMMAND_H_

#include <optional>
#include <string>
#include <string_view>

#include "app/core/admin_dialogs.h"
#include "app/core/punch_export.h"
#include "platform/sysutils.h"

namespace db {
class TDataSet;
}

namespace app {

// A bad command line; what() says what is wrong (UTF-8, for a terminal).
class EExportCommandError : public platform::Exception {
 public:
  using Exception::Exception;
};

struct TExportRequest {
  TExportFormat format = efText;
  TExportOptions options;
  std::string file_name;  // as given (UTF-8 from the command line)
};

// Checks the option texts of the command line (UTF-8) and builds the
// request; the clock number and the employee filter are converted to the
// ANSI code page, the filter in capitals as its edit keeps it. Throws
// EExportCommandError.
TExportRequest MakeExportRequest(std::string_view format, std::string_view from,
                                 std::string_view to,
                                 std::optional<std::string_view> relogio,
                                 std::optional<std::string_view> numero,
                                 std::string_view file_name);

// Runs the export over the open punch and people datasets; the count.
// Throws the platform's EInOutError when the file cannot be written.
int RunExportRequest(const TExportRequest& request, db::TDataSet& mov,
                     db::TDataSet& pessoas);

// The line the command prints when done: "1.234 MOVIMENTOS GERADOS !" with
// the count, "0 MOVIMENTOS GERADOS !" for none (UTF-8).
std::string ExportCommandSummary(int count);

}  // namespace app

#endif  // APP_CORE_EXPORT_COMMAND_H_
