/*
 * Records one punch from the command line, without the window. It checks that the data folder has
 * the three tables as regular, writable files, then opens them and checks the card's length
 * against the configured one. It passes the card to TPunchRecorder and turns the outcome into one
 * output line and an exit code. Every check that can refuse runs before the tables are opened. A
 * table in maintenance, or any other std::exception, becomes an error line and peError.
 */
#include "app/core/punch_command.h"

#include <cmath>
#include <exception>

#include "app/core/conf_rules.h"
#include "app/core/punch_rules.h"
#include "db/dataset.h"
#include "db/fields.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace app {

namespace {

// Tables and rule texts hold ANSI text, so it is converted to UTF-8 before it goes to the output
// streams.
std::string Utf8(std::string_view ansi) {
  return platform::CodePageToUtf8(ansi, platform::AnsiCodePage());
}

}  // namespace

int RunPunchCommand(const std::string& data_dir, const std::string& card,
                    const platform::TClock& clock, std::ostream& out,
                    std::ostream& err) {
  try {
    // Only the window makes new tables: a folder without them is a
    // mistyped one, not an empty start.
    for (TTableId id : {tiPessoas, tiMov, tiConf}) {
      if (!platform::FileExists(data_dir + TableDecl(id).table_name)) {
        err << "Erro: n\xC3\xA3o h\xC3\xA1 tabela " << TableDecl(id).table_name
            << " em " << data_dir << "\n";
        return peError;
      }
    }
    if (const std::string planted = FirstNotRegular(data_dir);
        !planted.empty()) {
      err << "Erro: " << planted
          << " n\xC3\xA3o \xC3\xA9 um arquivo comum; nenhum ponto foi "
             "registrado.\n";
      return peError;
    }
    if (const std::string refused = FirstNotWritable(data_dir);
        !refused.empty()) {
      err << "Erro: sem permiss\xC3\xA3o para gravar em " << refused
          << "; nenhum ponto foi registrado.\n";
      return peError;
    }
    TTableSet t;
    t.SetFilePath(data_dir);
    t.Open();
    EnsureConfRecord(t.conf);
    const int length = platform::StrToInt(
        CardLengthText(t.conf.FieldByName("TAMANHO").AsInteger()));
    // The length is counted in ANSI bytes, where an accented letter takes one byte instead of
    // UTF-8's two. A negative TAMANHO is compared as 0, so only an empty card passes it.
    const std::string ansi =
        platform::Utf8ToCodePage(card, platform::AnsiCodePage());
    if (static_cast<int>(ansi.size()) != std::max(length, 0)) {
      out << "Tamanho do cart\xC3\xA3o: esperado " << length << ", recebido "
          << ansi.size() << "\n";
      return peUnknownCard;
    }
    TPunchRecorder recorder(t.pessoas, t.mov, t.conf, clock);
    const TPunchResult result = recorder.Record(ansi);
    // Only a stored punch has written anything, and it reaches the disk before the line saying it
    // was stored.
    if (result.outcome == poStored) t.mov.FlushToDisk();
    // For an unknown card, date and now keep their default 0, but this text is not printed.
    const std::string when = platform::DateToStr(result.date) + " " +
                             platform::FormatDateTime("hh:nn:ss", result.now);
    switch (result.outcome) {
      case poUnknownCard:
        out << Utf8(UnknownCardText()) << "\n";
        return peUnknownCard;
      case poRefused:
        out << "Recusado: " << Utf8(result.numero) << " " << Utf8(result.nome)
            << " " << when << ": FORA DO HOR\xC3\x81RIO DE TRABALHO\n";
        return peRefused;
      case poStored:
        out << "Registrado: " << Utf8(result.numero) << " " << Utf8(result.nome)
            << " " << when << " " << Utf8(result.tipo) << "\n";
        return peStored;
    }
  } catch (const ETablesInMaintenance& busy) {
    err << "Erro: a tabela " << busy.Table()
        << " est\xC3\xA1 em manuten\xC3\xA7\xC3\xA3o por outro programa; "
           "nenhum ponto foi registrado.\n";
  } catch (const std::exception& error) {
    err << "Erro: " << Utf8(error.what()) << "\n";
  }
  // Reached after either catch block, and after the switch if the outcome is none of its cases.
  return peError;
}

}  // namespace app
