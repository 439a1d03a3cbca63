// The punch exports, with no widgets: every punch of a date range written as
// a fixed-width line for a time-keeping program, or as a semicolon-separated
// line for a spreadsheet.
//
// Both walk the punch table in its physical (stored) order, not by date, and
// write one line per punch whose DATA lies in [start, end] (both included),
// ended by CR LF, in the workstation's ANSI code page (1252), no header. A
// punch without a date lies in no range, not even the one of two empty date
// edits (day 0), which therefore writes nothing.
//
// Text line, 33 characters when every part has its nominal width:
//   pos  width  content
//   1    15     NUMERO, "0"-filled on the left (a longer number written whole)
//   16   6      DATA as "ddMMyy"
//   22   4      HORA characters 1-2 and 4-5 ("08:30:00" gives "0830")
//   26   1      "0" when TIPO is "E", otherwise "1"
//   27   2      "01"
//   29   3      the clock number, "0"-filled on the left ("" gives "000")
//   32   2      "00"
//
// Semicolon line: NUMERO as stored; NOME of the person with that card number
// ("" when none); DATA as "dd/MM/yyyy"; HORA; TIPO. A field holding ";", a
// quote, CR or LF is quoted ("a;b" becomes "\"a;b\"", inner quotes doubled),
// so a spreadsheet keeps it in its column; other fields are written as they
// are. Only the punches of one employee are written, whose trimmed NUMERO
// equals the trimmed filter, unless the filter is exactly "TODOS".
//
// The file appears under its name only when complete (export_file.h): a
// failed export leaves the name as it was and raises the platform's
// EInOutError. While the walk runs, the data-bound controls of both tables
// do not follow them; afterwards the punch table stays in physical order
// and the people table on the last person looked up.
#ifndef APP_CORE_PUNCH_EXPORT_H_
#define APP_CORE_PUNCH_EXPORT_H_

#include <functional>
#include <string>
#include <string_view>

#include "app/core/admin_dialogs.h"
#include "platform/sysutils.h"

namespace db {
class TDataSet;
}

namespace app {

inline constexpr const char* kAllEmployees = "TODOS";
inline constexpr const char* kDefaultRelogio = "005";
inline constexpr const char* kDefaultExportName = "Moviment";

// What the export group of the movements page holds.
struct TExportOptions {
  platform::TDateTime start = 0;  // whole days; 0 for an empty date edit
  platform::TDateTime end = 0;
  std::string relogio = kDefaultRelogio;  // clock number (text format)
  std::string numero = kAllEmployees;     // employee filter (semicolons)
};

// Progress of a walk: `position` records of `maximum` (the punch table's
// record count). Called with 0 first, at most a few hundred times in
// between, with `maximum` after the last record, and with 0 again when the
// export ends, also after a failure (the progress bar goes back to 0).
using TExportProgress = std::function<void(int position, int maximum)>;

// The clock number as its edit keeps it on exit: "0"-filled to 3.
std::string PadRelogio(std::string_view relogio);
// The message after an export: the count grouped by thousands ("1.234"; no
// digits at all for 0) followed by " MOVIMENTOS GERADOS !".
std::string ExportCountText(int count);
// "Confirmar a Gravação do arquivo ?" (ANSI).
std::string ConfirmExportText();
// `file_name` with `extension` (".txt") added when it has none.
std::string WithDefaultExtension(const std::string& file_name,
                                 const std::string& extension);

class TPunchExporter {
 public:
  // Borrows the punch dataset (open; NUMERO, DATA, HORA, TIPO) and the
  // people dataset (open; NUMERO, NOME).
  TPunchExporter(db::TDataSet& mov, db::TDataSet& pessoas);

  TExportProgress on_progress;

  // Write the file and return the number of lines written. Throw the
  // platform's EInOutError when the file cannot be created or written, and
  // let errors of the datasets through; the file name is then untouched.
  int ExportText(const std::string& file_name, const TExportOptions& options);
  int ExportCsv(const std::string& file_name, const TExportOptions& options);
  int Export(TExportFormat format, const std::string& file_name,
             const TExportOptions& options);

  // The NOME of the person whose NUMERO is exactly `numero` (at most 255
  // characters), "" when there is none. The person found becomes the
  // people table's current record.
  std::string LookupPersonName(std::string_view numero);

  // The export buttons: the save dialog ("Moviment", the format's filter),
  // the confirmation, the export, then the count message. Returns the count,
  // or -1 when the person cancelled. Errors propagate as above (the count
  // message is then not shown).
  int ExportWithDialogs(TExportFormat format, const TExportOptions& options,
                        TAdminDialogs& dialogs);

 private:
  class TWalk;
  // LookupPersonName in the order already selected.
  std::string FindName(std::string_view numero);
  int Run(TExportFormat format, const std::string& file_name,
          const TExportOptions& options);

  db::TDataSet& mov_;
  db::TDataSet& pessoas_;
};

}  // namespace app

#endif  // APP_CORE_PUNCH_EXPORT_H_
