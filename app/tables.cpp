/*
 * Declares the window's three tables indexed by TTableId. TableDecl gives each table's component
 * name, file, index tag and key expression. DeclareFields adds its persistent fields in file
 * order, and SetDefaultSchedule fills a new person's times.
 */
#include "app/tables.h"

#include "db/dataset.h"
#include "db/fields.h"

namespace app {

namespace {

// The rows must follow the enum order tiPessoas, tiMov, tiConf, because TableDecl indexes this
// array directly. conf has neither an index tag nor a key.
constexpr TTableDecl kDecls[] = {
    {"tbPessoas", "pessoas.dbf", "PESSOAS01", "NUMERO"},
    {"tbMov", "mov.dbf", "MOV01", "DTOS(DATA)"},
    {"tbConf", "conf.dbf", nullptr, nullptr},
};

void AddText(db::TDataSet& dataset, const char* name, int size,
             const char* mask = nullptr) {
  // A mask is set only when one is passed; plain text fields keep none.
  auto& field = dataset.AddField<db::TStringField>(name, size);
  if (mask != nullptr) field.SetEditMask(mask);
}

}  // namespace

// id must be one of the three TTableId values.
const TTableDecl& TableDecl(TTableId id) { return kDecls[id]; }

void DeclareFields(TTableId id, db::TDataSet& dataset) {
  switch (id) {
    case tiPessoas:
      AddText(dataset, "NUMERO", 20);
      AddText(dataset, "NOME", 50);
      AddText(dataset, "CARGO", 30);
      AddText(dataset, "ENTRADA", 8, kTimeEditMask);
      AddText(dataset, "SAIDA", 8, kTimeEditMask);
      AddText(dataset, "E_ALMOCO", 8, kTimeEditMask);
      AddText(dataset, "S_ALMOCO", 8, kTimeEditMask);
      AddText(dataset, "OBS", 20);
      break;
    case tiMov: {
      AddText(dataset, "NUMERO", 20);
      auto& data = dataset.AddField<db::TDateField>("DATA");
      data.SetEditMask(kDateEditMask);
      AddText(dataset, "HORA", 8, kTimeEditMask);
      AddText(dataset, "TIPO", 1);
      break;
    }
    case tiConf:
      dataset.AddField<db::TIntegerField>("TAMANHO");
      // Builds the names LIMITE1 through LIMITE8, each 8 characters wide, matching the "hh:nn:ss"
      // text of the limit edits.
      for (int i = 1; i <= 8; ++i) {
        AddText(dataset, ("LIMITE" + std::to_string(i)).c_str(), 8);
      }
      AddText(dataset, "EXTRA", 1);
      AddText(dataset, "FLAG", 20);
      AddText(dataset, "NOTURNO", 8);
      AddText(dataset, "FORALIMITE", 1);
      break;
  }
}

void SetDefaultSchedule(db::TDataSet& pessoas) {
  // The times are written as eight-character strings in the same form the C8 time fields and their
  // edit mask hold.
  pessoas.FieldByName("ENTRADA").SetAsString("08:00:00");
  pessoas.FieldByName("SAIDA").SetAsString("18:00:00");
  pessoas.FieldByName("S_ALMOCO").SetAsString("12:00:00");
  pessoas.FieldByName("E_ALMOCO").SetAsString("13:00:00");
}

}  // namespace app
