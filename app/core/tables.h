// The window's three tables: which file each one is, the persistent fields
// the window declares on it (names, sizes, edit masks), its index and its
// insert hook.
//
//   pessoas.dbf  NUMERO C20, NOME C50, CARGO C30, ENTRADA C8, SAIDA C8,
//                E_ALMOCO C8, S_ALMOCO C8, OBS C20; tag PESSOAS01 on NUMERO;
//                a new record gets the default schedule
//   mov.dbf      NUMERO C20, DATA D, HORA C8, TIPO C1; tag MOV01 on
//                DTOS(DATA)
//   conf.dbf     TAMANHO I, LIMITE1 … LIMITE8 C8, EXTRA C1, FLAG C20,
//                NOTURNO C8, FORALIMITE C1; the limits and NOTURNO carry
//                the time mask; no index; a new record gets the default
//                settings
//
// All three are dBase IV tables opened shared, created with their
// production indexes when missing (auto-create), with the declared tag as
// the active order.
#ifndef APP_CORE_TABLES_H_
#define APP_CORE_TABLES_H_

#include <cstdint>
#include <string>

#include "platform/sysutils.h"
#include "storage/dbf.h"

namespace db {
class TDataSet;
}

namespace app {

enum TTableId { tiPessoas, tiMov, tiConf };

// The time mask of the schedule, limit and punch times and the date mask of
// DATA, in the masked-edit notation the fields carry (dbctrls/edit_mask.h reads
// it): "0" a required digit, "9" an optional one, literals stored, a blank
// for each unfilled position.
inline constexpr const char* kTimeEditMask = "!90:00:00;1; ";
inline constexpr const char* kDateEditMask = "!99/99/9999;1; ";

// How long the window's tables wait for a lock, or for a read another
// program blocks, before the operation gives up (pager::ELockTimeout).
inline constexpr int32_t kTableWaitLimitMs = 10000;
// How long after the last stored punch the window pushes the punch table's
// index to the disk (a post pushes only the record; see TDbf::FlushToDisk).
inline constexpr int kSettleDelayMs = 2000;

struct TTableDecl {
  const char* name;        // component name: "tbPessoas"
  const char* table_name;  // "pessoas.dbf"
  const char* index_file;  // production tag, or nullptr
  const char* sort_field;  // its key expression
};
const TTableDecl& TableDecl(TTableId id);

// Declares the persistent fields of table `id` on a closed dataset, in file
// order, with their sizes and edit masks.
void DeclareFields(TTableId id, db::TDataSet& dataset);

// The folder (with a trailing separator), or the first of the tables and
// indexes in it, that this user may not write; "" when all may be written
// or the folder does not exist.
// Checked before any file is opened, so that a folder this user may only
// read changes nothing: a punch writes the tables and indexes, and may make
// files beside them (an index made again, a record's journal).
std::string FirstNotWritable(const std::string& folder);
// The first of the tables and indexes in `folder` whose name is taken by
// something that is not a regular file (a symbolic link, a FIFO, a
// folder); "" when there is none. Such a name is never opened: it could
// lead the program's writes out of the folder.
std::string FirstNotRegular(const std::string& folder);
// "PATH não é um arquivo comum (é um link ou outro tipo de arquivo):
// nenhum ponto pode ser registrado." (ANSI), what the window says at start.
std::string NotRegularText(const std::string& path);
// "Sem permissão para gravar em PATH: nenhum ponto pode ser registrado."
// (ANSI), what the window says at start in such a folder.
std::string NotWritableText(const std::string& path);

// The tables cannot be opened: another program holds one of their files
// for itself alone, as maintenance does. What() is MaintenanceText (ANSI);
// Table() names the table the file belongs to ("mov.dbf").
class ETablesInMaintenance : public platform::Exception {
 public:
  explicit ETablesInMaintenance(const std::string& file);
  const std::string& Table() const { return table_; }

 private:
  std::string table_;
};
// The table a table or index file belongs to: "mov.mdx" -> "mov.dbf".
std::string TableOfFile(const std::string& file);
// "A tabela T está em manutenção por outro programa: nenhum ponto pode ser
// registrado." (ANSI), what the window says at start; T the table's name.
std::string MaintenanceText(const std::string& file);

// Declares a closed table dataset as the window does: component and table
// name, level 4, auto-create, shared, stored definitions, index declaration
// and active index, persistent fields and the insert hook, the wait limit
// kTableWaitLimitMs. The folder is set apart (TTableSet::SetFilePath).
void DeclareTable(TTableId id, storage::TDbf& table);

// The three tables, declared and closed. Not copyable; the datasets live as
// long as the set.
class TTableSet {
 public:
  TTableSet();
  ~TTableSet();
  TTableSet(const TTableSet&) = delete;
  TTableSet& operator=(const TTableSet&) = delete;

  storage::TDbf& Table(TTableId id);

  // Points the three tables at `folder` (with a trailing separator). Throws
  // the dataset's error when a table is open.
  void SetFilePath(const std::string& folder);
  // The wait limit of the three (milliseconds; negative: until granted),
  // from the next open on.
  void SetWaitLimit(int32_t milliseconds);
  int32_t WaitLimit() const { return wait_limit_ms_; }
  // Opens pessoas, mov and conf, in that order, creating what is missing.
  // A table or index another program holds for itself alone (dbftool's
  // pack, reindex or tag commands, say) raises ETablesInMaintenance.
  void Open();
  // Closes the three; errors are swallowed (a close loses nothing posted).
  void CloseQuietly() noexcept;

  storage::TDbf pessoas;
  storage::TDbf mov;
  storage::TDbf conf;

 private:
  int32_t wait_limit_ms_ = kTableWaitLimitMs;
};

}  // namespace app

#endif  // APP_CORE_TABLES_H_
