// The window's three tables: which file each one is, the persistent fields
// the window declares on it (names, sizes, edit masks) and the factory that
// makes the dataset objects.
//
//   pessoas.dbf  NUMERO C20, NOME C50, CARGO C30, ENTRADA C8, SAIDA C8,
//                E_ALMOCO C8, S_ALMOCO C8, OBS C20; tag PESSOAS01 on NUMERO
//   mov.dbf      NUMERO C20, DATA D, HORA C8, TIPO C1; tag MOV01 on
//                DTOS(DATA)
//   conf.dbf     TAMANHO I, LIMITE1 … LIMITE8 C8, EXTRA C1, FLAG C20,
//                NOTURNO C8, FORALIMITE C1; no index
//
// All three are dBase IV tables opened shared, created with their indexes
// when missing.
#ifndef APP_TABLES_H_
#define APP_TABLES_H_

#include <memory>
#include <string>

namespace db {
class TDataSet;
}

namespace app {

enum TTableId { tiPessoas, tiMov, tiConf };

// The time mask of the schedule and punch times and the date mask of DATA,
// in the masked-edit notation the fields carry (dbctrls/edit_mask.h reads
// it): "0" a required digit, "9" an optional one, literals stored, a blank
// for each unfilled position.
inline constexpr const char* kTimeEditMask = "!90:00:00;1; ";
inline constexpr const char* kDateEditMask = "!99/99/9999;1; ";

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

// The insert hook of the people table: the default schedule of a new
// person (ENTRADA "08:00:00", SAIDA "18:00:00", S_ALMOCO "12:00:00",
// E_ALMOCO "13:00:00").
void SetDefaultSchedule(db::TDataSet& pessoas);

// Makes the window's dataset objects. The real one makes table datasets of
// the engine; tests make in-memory ones.
class TTableFactory {
 public:
  virtual ~TTableFactory() = default;
  // A closed dataset for table `id`: table name, level 4, auto-create open
  // mode, shared, index declarations and active index name set, its fields
  // declared (DeclareFields) and its component name set.
  virtual std::unique_ptr<db::TDataSet> Create(TTableId id) = 0;
  // Sets the folder of a closed dataset (with a trailing separator). Throws
  // the dataset's error on an open one.
  virtual void SetFilePath(db::TDataSet& dataset,
                           const std::string& folder) = 0;
};

// The factory of the table engine's datasets.
std::unique_ptr<TTableFactory> CreateDbfTableFactory();

}  // namespace app

#endif  // APP_TABLES_H_
