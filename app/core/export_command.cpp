/*
 * Checks the command-line options of an export and builds the request, throwing
 * EExportCommandError with a message on the first option that fails. It then runs the request
 * through TPunchExporter and words the count it returns. The options are checked in order: format,
 * --from, --to, the order of the two dates, --relogio, --numero, then the file name.
 */
#include "app/core/export_command.h"

#include <cctype>

#include "platform/codepage.h"

namespace app {

namespace {

// A date written exactly as DD/MM/YYYY, and a real one.
platform::TDateTime ParseDate(std::string_view option, std::string_view text) {
  // The shape test comes first, so the digit arithmetic below only ever sees digits.
  bool shape = text.size() == 10 && text[2] == '/' && text[5] == '/';
  for (std::size_t i = 0; shape && i < text.size(); ++i) {
    if (i != 2 && i != 5) {
      shape = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    }
  }
  platform::TDateTime day = 0;
  if (shape) {
    const int d = (text[0] - '0') * 10 + (text[1] - '0');
    const int m = (text[3] - '0') * 10 + (text[4] - '0');
    int y = 0;
    for (std::size_t i = 6; i < 10; ++i) y = y * 10 + (text[i] - '0');
    // TryEncodeDate rejects a well-shaped but impossible day such as "31/02/2024", which then
    // falls through to the same error.
    if (platform::TryEncodeDate(y, m, d, day)) return day;
  }
  throw EExportCommandError(platform::FormatText(
      "%s: '%s' n\xC3\xA3o \xC3\xA9 uma data v\xC3\xA1lida (DD/MM/AAAA)",
      {option, text}));
}

TExportFormat ParseFormat(std::string_view text) {
  // Only the all-lower or all-upper spellings are accepted; "Txt" is refused.
  if (text == "txt" || text == "TXT") return efText;
  if (text == "csv" || text == "CSV") return efCsv;
  throw EExportCommandError(platform::FormatText(
      "--export: '%s' n\xC3\xA3o \xC3\xA9 um formato de arquivo (txt ou csv)",
      {text}));
}

std::string ToAnsi(std::string_view utf8) {
  return platform::Utf8ToCodePage(utf8, platform::AnsiCodePage());
}

}  // namespace

TExportRequest MakeExportRequest(std::string_view format, std::string_view from,
                                 std::string_view to,
                                 std::optional<std::string_view> relogio,
                                 std::optional<std::string_view> numero,
                                 std::string_view file_name) {
  TExportRequest request;
  request.format = ParseFormat(format);
  request.options.start = ParseDate("--from", from);
  request.options.end = ParseDate("--to", to);
  // Equal dates pass, giving a one-day range.
  if (request.options.start > request.options.end) {
    throw EExportCommandError(platform::FormatText(
        "--from %s \xC3\xA9 posterior a --to %s", {from, to}));
  }
  if (relogio) {
    // The length limit applies to the text after conversion from UTF-8, not to the bytes given.
    request.options.relogio = ToAnsi(*relogio);
    if (request.options.relogio.size() > 3) {
      throw EExportCommandError(platform::FormatText(
          "--relogio: '%s' tem mais de 3 caracteres", {*relogio}));
    }
  }
  // Upper-casing follows the conversion, so it works on the code-page text.
  if (numero) request.options.numero = platform::AnsiUpperCase(ToAnsi(*numero));
  if (file_name.empty()) {
    throw EExportCommandError(
        "falta o ARQUIVO de sa\xC3\xAD"
        "da");
  }
  request.file_name = std::string(file_name);
  return request;
}

int RunExportRequest(const TExportRequest& request, db::TDataSet& mov,
                     db::TDataSet& pessoas) {
  TPunchExporter exporter(mov, pessoas);
  return exporter.Export(request.format, request.file_name, request.options);
}

std::string ExportCommandSummary(int count) {
  return platform::FormatFloat("#,##0", count) + " MOVIMENTOS GERADOS !";
}

}  // namespace app
