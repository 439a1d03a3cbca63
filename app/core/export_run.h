// `ponto --export …`: the punch export of the movements page with no window,
// for scheduled jobs. The command line is checked by the administrator's
// command core (app/core/export_command.h); this opens the tables and runs
// it.
#ifndef APP_CORE_EXPORT_RUN_H_
#define APP_CORE_EXPORT_RUN_H_

#include <ostream>
#include <string>

#include "app/core/export_command.h"

namespace app {

// Exit codes of `ponto --export`.
enum TExportExit {
  eeWritten = 0,     // the file was written (possibly with no line)
  eeBadRequest = 2,  // the command line is wrong; nothing written
  eeError = 3,       // tables missing or unreadable, file not writable
};

// Opens the people and punch tables of `data_dir` and writes the file of
// `request`, as the export buttons write it. Prints the count on `out`
// ("1.234 MOVIMENTOS GERADOS !") or the error on `err`. A folder without a
// punch table is an error: an export never creates tables.
int RunExportCommand(const TExportRequest& request, const std::string& data_dir,
                     std::ostream& out, std::ostream& err);

}  // namespace app

#endif  // APP_CORE_EXPORT_RUN_H_
