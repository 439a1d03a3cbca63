/*
 * Records one punch from the command line without the window. It opens the three tables in
 * data_dir with the same insert hooks as the window, checks the card's length against TAMANHO, and
 * runs TPunchRecorder. The outcome is printed to out in UTF-8 and returned as a pe code. Any
 * std::exception is written to err and gives peError.
 */
#include "app/punch_command.h"

#include <cmath>
#include <exception>
#include <memory>

#include "app/conf_rules.h"
#include "app/punch_rules.h"
#include "db/dataset.h"
#include "db/fields.h"
#include "platform/codepage.h"

namespace app {

namespace {

// Table text is in the ANSI code page; the console output is UTF-8.
std::string Utf8(std::string_view ansi) {
  return platform::CodePageToUtf8(ansi, platform::AnsiCodePage());
}

// The destructor closes every dataset that was created on every way out, including a thrown
// exception. Close errors are swallowed because a destructor must not throw.
struct TTables {
  std::unique_ptr<db::TDataSet> pessoas, mov, conf;
  ~TTables() {
    for (auto* table : {pessoas.get(), mov.get(), conf.get()}) {
      if (table == nullptr) continue;
      try {
        table->Close();
      } catch (const std::exception&) {
        // Closing drops nothing that was posted.
      }
    }
  }
};

}  // namespace

int RunPunchCommand(TTableFactory& tables, const std::string& data_dir,
                    const std::string& card, const platform::TClock& clock,
                    std::ostream& out, std::ostream& err) {
  try {
    TTables t;
    t.pessoas = tables.Create(tiPessoas);
    t.mov = tables.Create(tiMov);
    t.conf = tables.Create(tiConf);
    // The hooks are set before Open, so the record EnsureConfRecord may insert already gets its
    // defaults.
    t.pessoas->AfterInsert = [](db::TDataSet& d) { SetDefaultSchedule(d); };
    t.conf->AfterInsert = [](db::TDataSet& d) { SetConfDefaults(d); };
    for (auto* table : {t.pessoas.get(), t.mov.get(), t.conf.get()}) {
      tables.SetFilePath(*table, data_dir);
      table->Open();
    }
    EnsureConfRecord(*t.conf);
    const int length = platform::StrToInt(
        CardLengthText(t.conf->FieldByName("TAMANHO").AsInteger()));
    // The card is converted to ANSI before it is measured, so its length is counted in the same
    // bytes the window compares.
    const std::string ansi =
        platform::Utf8ToCodePage(card, platform::AnsiCodePage());
    // A wrong length is reported as an unknown card, before anything is recorded.
    if (static_cast<int>(ansi.size()) != std::max(length, 0)) {
      out << "Tamanho do cart\xC3\xA3o: esperado " << length << ", recebido "
          << ansi.size() << "\n";
      return peUnknownCard;
    }
    TPunchRecorder recorder(*t.pessoas, *t.mov, *t.conf, clock);
    const TPunchResult result = recorder.Record(ansi);
    const std::string when =
        platform::DateToStr(result.date) + " " +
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
        out << "Registrado: " << Utf8(result.numero) << " "
            << Utf8(result.nome) << " " << when << " " << Utf8(result.tipo)
            << "\n";
        return peStored;
    }
  } catch (const std::exception& error) {
    err << "Erro: " << Utf8(error.what()) << "\n";
  }
  // An outcome the switch does not list also ends here.
  return peError;
}

}  // namespace app
