/*
 * Declares the window's three dBase tables and checks their folder, then opens and closes them as
 * one set. Each table's row in kDecls, looked up by its TTableId, gives its names and index.
 * DeclareFields adds its fields, and DeclareTable adds its insert hook. TTableSet declares all
 * three in its constructor. The caller then points them at a folder with SetFilePath and calls
 * Open, which turns a sharing violation into ETablesInMaintenance. FirstNotWritable and
 * FirstNotRegular walk the same three tables and their .mdx files, before anything is opened.
 */
#include "app/core/tables.h"

#include "app/core/conf_rules.h"
#include "app/core/people_rules.h"
#include "db/dataset.h"
#include "db/fields.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace app {

namespace {

// Rows are in TTableId order because TableDecl indexes this array by the enum value; conf has no
// tag, so DeclareTable skips its index declaration.
constexpr TTableDecl kDecls[] = {
    {"tbPessoas", "pessoas.dbf", "PESSOAS01", "NUMERO"},
    {"tbMov", "mov.dbf", "MOV01", "DTOS(DATA)"},
    {"tbConf", "conf.dbf", nullptr, nullptr},
};

// Adds a string field of `size` characters, and sets an edit mask only when one is given.
void AddText(db::TDataSet& dataset, const char* name, int size,
             const char* mask = nullptr) {
  auto& field = dataset.AddField<db::TStringField>(name, size);
  if (mask != nullptr) field.SetEditMask(mask);
}

}  // namespace

// `id` must be one of the three enumerators, since it indexes kDecls directly.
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
      // The field names are built from the counter, so i = 3 gives "LIMITE3", in file order
      // LIMITE1 to LIMITE8.
      for (int i = 1; i <= 8; ++i) {
        AddText(dataset, ("LIMITE" + std::to_string(i)).c_str(), 8,
                kTimeEditMask);
      }
      AddText(dataset, "EXTRA", 1);
      AddText(dataset, "FLAG", 20);
      AddText(dataset, "NOTURNO", 8, kTimeEditMask);
      AddText(dataset, "FORALIMITE", 1);
      break;
  }
}

namespace {

// The first of the three tables and their indexes in `folder` that is there
// and for which `refused` is true; "" when there is none.
std::string FirstFileRefused(const std::string& folder,
                             bool (*refused)(const std::string& path)) {
  // For each table the .dbf is checked before its .mdx: "pessoas.dbf" gives folder +
  // "pessoas.dbf", then folder + "pessoas.mdx". Files that do not exist are skipped, since
  // auto-create will make them.
  for (TTableId id : {tiPessoas, tiMov, tiConf}) {
    const std::string table = folder + TableDecl(id).table_name;
    for (const std::string& path :
         {table, platform::ChangeFileExt(table, ".mdx")}) {
      if (platform::FileExists(path) && refused(path)) return path;
    }
  }
  return "";
}

}  // namespace

std::string FirstNotWritable(const std::string& folder) {
  if (!platform::DirectoryExists(folder)) return "";  // nothing to keep
  // The folder itself is checked before its files, so a read-only folder is reported as the
  // folder's path.
  if (!platform::MayWrite(folder)) return folder;
  // Capture-free lambdas convert to the plain function pointer FirstFileRefused takes.
  return FirstFileRefused(folder, [](const std::string& path) {
    return !platform::MayWrite(path);
  });
}

std::string FirstNotRegular(const std::string& folder) {
  return FirstFileRefused(folder, [](const std::string& path) {
    return !platform::IsRegularFile(path);
  });
}

std::string NotRegularText(const std::string& path) {
  // The path arrives as UTF-8 and is converted to the ANSI code page so that the whole message
  // shares the literal text's encoding.
  return platform::Utf8ToCodePage(path, platform::AnsiCodePage()) +
         " n\xE3o \xE9 um arquivo comum (\xE9 um link ou outro tipo de "
         "arquivo): nenhum ponto pode ser registrado.";
}

std::string NotWritableText(const std::string& path) {
  return "Sem permiss\xE3o para gravar em " +
         platform::Utf8ToCodePage(path, platform::AnsiCodePage()) +
         ": nenhum ponto pode ser registrado.";
}

void DeclareTable(TTableId id, storage::TDbf& table) {
  const TTableDecl& decl = TableDecl(id);
  table.SetName(decl.name);
  table.SetTableName(decl.table_name);
  // Level 4 is the dBase IV format the header names.
  table.SetTableLevel(4);
  table.SetOpenMode(storage::omAutoCreate);
  table.SetStoreDefs(true);
  // Opened shared, so another program taking a file for itself alone makes Open fail, rather than
  // this one.
  table.SetExclusive(false);
  // A power cut must neither lose a punch the window reported nor leave an
  // index that disagrees with its table unmarked: a post pushes its record
  // to the disk, and the index waits under its pending mark.
  table.SetDurable(true);
  // Later changes go through TTableSet::SetWaitLimit.
  table.SetWaitLimit(kTableWaitLimitMs);
  // The tag is declared and made the active order only for tables that have one in kDecls.
  if (decl.index_file != nullptr) {
    table.AddIndexDef(decl.index_file, decl.sort_field);
    table.SetIndexName(decl.index_file);
  }
  DeclareFields(id, table);
  switch (id) {
    case tiPessoas:
      InstallDefaultScheduleHook(table);
      break;
    case tiConf:
      // Each new conf record gets its default settings; pessoas gets its hook from
      // InstallDefaultScheduleHook, and mov has none.
      table.AfterInsert = [](db::TDataSet& dataset) {
        SetConfDefaults(dataset);
      };
      break;
    case tiMov:
      break;
  }
}

// Same order as Open.
TTableSet::TTableSet() {
  DeclareTable(tiPessoas, pessoas);
  DeclareTable(tiMov, mov);
  DeclareTable(tiConf, conf);
}

// CloseQuietly is noexcept and swallows close errors, so the destructor never throws.
TTableSet::~TTableSet() { CloseQuietly(); }

// tiConf, and any value outside the enum, falls through to conf.
storage::TDbf& TTableSet::Table(TTableId id) {
  switch (id) {
    case tiPessoas:
      return pessoas;
    case tiMov:
      return mov;
    case tiConf:
      break;
  }
  return conf;
}

void TTableSet::SetFilePath(const std::string& folder) {
  for (storage::TDbf* table : {&pessoas, &mov, &conf}) {
    table->SetFilePath(folder);
  }
}

void TTableSet::SetWaitLimit(int32_t milliseconds) {
  wait_limit_ms_ = milliseconds;
  for (storage::TDbf* table : {&pessoas, &mov, &conf}) {
    table->SetWaitLimit(milliseconds);
  }
}

// The message and Table() both derive from the same refused path.
ETablesInMaintenance::ETablesInMaintenance(const std::string& file)
    : platform::Exception(MaintenanceText(file)), table_(TableOfFile(file)) {}

std::string TableOfFile(const std::string& file) {
  // Drops the folder, then swaps the extension: "/dados/mov.mdx" gives "mov.dbf".
  return platform::ChangeFileExt(platform::ExtractFileName(file), ".dbf");
}

std::string MaintenanceText(const std::string& file) {
  return "A tabela " + TableOfFile(file) +
         " est\xE1 em manuten\xE7\xE3o por outro programa: nenhum ponto pode "
         "ser registrado.";
}

void TTableSet::Open() {
  try {
    // Opens in declaration order; a throw stops the loop, and this code leaves any table opened
    // before it open.
    for (storage::TDbf* table : {&pessoas, &mov, &conf}) table->Open();
  } catch (const platform::ESharingViolation& refused) {
    // The refused file may be an index; the exception names the table it belongs to.
    throw ETablesInMaintenance(refused.Path());
  }
}

void TTableSet::CloseQuietly() noexcept {
  // Each close has its own try, so one failing close does not skip the rest.
  for (storage::TDbf* table : {&pessoas, &mov, &conf}) {
    try {
      table->Close();
    } catch (const std::exception&) {
      // Posted records are on disk already; nothing is lost.
    }
  }
}

}  // namespace app
