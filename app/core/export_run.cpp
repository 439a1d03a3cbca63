#include "app/core/export_run.h"

#include <exception>

#include "app/core/tables.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace app {

int RunExportCommand(const TExportRequest& request, const std::string& data_dir,
                     std::ostream& out, std::ostream& err) {
  try {
    // A mistyped folder must not pass for an empty one.
    if (!platform::FileExists(data_dir + TableDecl(tiMov).table_name)) {
      err << "Erro: n\xC3\xA3o h\xC3\xA1 tabela de movimento ("
          << TableDecl(tiMov).table_name << ") em " << data_dir << "\n";
      return eeError;
    }
    TTableSet tables;
    tables.SetFilePath(data_dir);
    tables.pessoas.Open();
    tables.mov.Open();
    const int count = RunExportRequest(request, tables.mov, tables.pessoas);
    out << ExportCommandSummary(count) << "\n";
    return eeWritten;
  } catch (const platform::EInOutError& error) {
    // Only the output file is written: named, as the message does not.
    err << "Erro ao gravar " << request.file_name << ": "
        << platform::CodePageToUtf8(error.what(), platform::AnsiCodePage())
        << "\n";
  } catch (const std::exception& error) {
    err << "Erro: "
        << platform::CodePageToUtf8(error.what(), platform::AnsiCodePage())
        << "\n";
  }
  return eeError;
}

}  // namespace app
