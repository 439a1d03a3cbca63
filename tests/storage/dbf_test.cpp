/*
 * Tests the TDbf dataset over DBF tables kept in a fresh temporary folder for each test. The areas
 * covered are auto-creation, navigation, Locate, deleted records, code pages, long character
 * fields, paths, field types, read-only mode, record locks between processes, memos, an in-memory
 * file system, tags, ranges, filters, master-detail links and scans that run while another dataset
 * writes. DeclarePessoas and DeclareMov only set names, fields and tags. DbfTest::Open runs one of
 * them, can add a tag over NUMERO, and only then opens the table, because definitions have to be
 * in place before Open creates the files. Child processes and flag files put the lock test into a
 * fixed order.
 */
#include "storage/dbf.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/fields.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "storage/dbf_dbffile.h"
#include "tests/support/support.h"

namespace storage {
namespace {

using pager::EDbfError;
using testing_support::ChildProcess;
using testing_support::RegisterChild;
using testing_support::TempDir;
using testing_support::WaitForFlag;
using testing_support::WriteFlag;

// A people table as the window declares it (without its index).
void DeclarePessoas(TDbf& t, const std::string& folder) {
  // This only declares the table. Because of omAutoCreate, Open creates pessoas.dbf when it is
  // missing.
  t.SetName("tbPessoas");
  t.SetFilePath(folder);
  t.SetTableName("pessoas.dbf");
  t.SetOpenMode(omAutoCreate);
  t.AddField<db::TStringField>("NUMERO", 20);
  t.AddField<db::TStringField>("NOME", 50);
  t.AddField<db::TStringField>("CARGO", 30);
  t.AddField<db::TStringField>("ENTRADA", 8);
}

void AddPerson(TDbf& t, const std::string& numero, const std::string& nome) {
  // After Post the dataset stays on the record it just posted, and
  // FirstStartCreatesTablesWithTheirTags checks this.
  t.Append();
  t.FieldByName("NUMERO").SetAsString(numero);
  t.FieldByName("NOME").SetAsString(nome);
  t.Post();
}

// The values of one field over the records, in the current order.
std::vector<std::string> Column(TDbf& t, const char* field) {
  std::vector<std::string> values;
  // The walk moves the cursor and leaves it at Eof, so a caller that needs a given position has to
  // move there again afterwards.
  for (t.First(); !t.Eof(); t.Next()) {
    values.push_back(t.FieldByName(field).AsString());
  }
  return values;
}

std::vector<std::string> Names(TDbf& t) { return Column(t, "NOME"); }

// The punch table as the window declares it, ordered by MOV01.
void DeclareMov(TDbf& t, const std::string& folder) {
  t.SetName("tbMov");
  t.SetFilePath(folder);
  t.SetTableName("mov.dbf");
  t.SetOpenMode(omAutoCreate);
  t.AddField<db::TStringField>("NUMERO", 20);
  t.AddField<db::TDateField>("DATA");
  t.AddField<db::TStringField>("HORA", 8);
  t.AddField<db::TStringField>("TIPO", 1);
  // MOV01 keys each record by the date as text, YYYYMMDD, so the order is by date. SetIndexName
  // makes it the active order.
  t.AddIndexDef("MOV01", "DTOS(DATA)");
  t.SetIndexName("MOV01");
}

void AddPunch(TDbf& t, const std::string& numero, int y, int m, int d,
              const char* tipo = "E") {
  t.Append();
  t.FieldByName("NUMERO").SetAsString(numero);
  t.FieldByName("DATA").SetAsDateTime(platform::EncodeDate(y, m, d));
  t.FieldByName("HORA").SetAsString("08:00:00");
  t.FieldByName("TIPO").SetAsString(tipo);
  t.Post();
}

std::vector<std::string> Numbers(TDbf& t) { return Column(t, "NUMERO"); }

// A fresh folder for each test, and the window's tables opened in it.
class DbfTest : public ::testing::Test {
 protected:
  // Declares the people table in the folder and opens it; with
  // `numero_tag`, in the order of a tag of that name over NUMERO.
  void OpenPessoas(TDbf& t, const char* numero_tag = nullptr) {
    Open(t, DeclarePessoas, numero_tag);
  }
  // The same for the punch table.
  void OpenMov(TDbf& t, const char* numero_tag = nullptr) {
    Open(t, DeclareMov, numero_tag);
  }

  TempDir dir_;

 private:
  void Open(TDbf& t, void (*declare)(TDbf&, const std::string&),
            const char* numero_tag) {
    // The table is declared first, then the optional tag is added, and Open comes last, so the tag
    // already exists when auto-create builds the production index.
    declare(t, dir_.Path());
    if (numero_tag != nullptr) {
      t.AddIndexDef(numero_tag, "NUMERO");
      t.SetIndexName(numero_tag);
    }
    t.Open();
  }
};

// The tests of orders, ranges and filters through tags.
class DbfIndexTest : public DbfTest {};

TEST_F(DbfTest, AutoCreateInsertNavigateAndReopen) {
  TDbf t;
  OpenPessoas(t);
  EXPECT_TRUE(platform::FileExists(dir_.File("pessoas.dbf")));
  EXPECT_TRUE(t.IsEmpty());
  // A table created from these declarations is level 4.
  EXPECT_EQ(t.TableLevel(), 4);
  AddPerson(t, "000123", "MARIA");
  AddPerson(t, "12", "JOSE");
  AddPerson(t, "123", "ANA");
  EXPECT_EQ(t.RecordCount(), 3);
  // Without a tag the order is physical, which is the order of insertion.
  EXPECT_EQ(Names(t), (std::vector<std::string>{"MARIA", "JOSE", "ANA"}));
  t.Close();
  t.Open();
  t.Last();
  EXPECT_EQ(t.FieldByName("NUMERO").AsString(), "123");
  EXPECT_EQ(t.PhysicalRecNo(), 3);
  EXPECT_EQ(t.FieldByName("CARGO").AsString(), "");  // blank reads empty
}

TEST_F(DbfTest, LocateSequentially) {
  TDbf t;
  OpenPessoas(t);
  AddPerson(t, "123", "MARIA");
  AddPerson(t, "12", "JOSE");
  AddPerson(t, "7", "MARIANA");
  struct Case {
    const char* field;
    const char* value;
    db::TLocateOptions options;
    bool found;
    const char* numero;
  } cases[] = {
      {"Numero", "12", {}, true, "12"},
      {"NOME", "maria", {}, false, ""},
      {"NOME", "maria", {db::loCaseInsensitive}, true, "123"},
      {"NOME", "MARIAN", {db::loPartialKey}, true, "7"},
      {"NOME", "", {db::loPartialKey}, true, "123"},
      {"NOME", "PEDRO", {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    // Each case starts on the last record, "7". When Locate fails, the cursor must still be on
    // "7".
    t.Last();
    EXPECT_EQ(t.Locate(c.field, db::TVariant(c.value), c.options), c.found);
    EXPECT_EQ(t.FieldByName("NUMERO").AsString(), c.found ? c.numero : "7");
  }
  // An unknown field is a dataset error, not a false result.
  EXPECT_THROW(t.Locate("NADA", db::TVariant("1"), {}), db::EDatabaseError);
}

TEST_F(DbfTest, DeletedRecordsAreSkippedUnlessShown) {
  TDbf t;
  OpenPessoas(t);
  AddPerson(t, "1", "A");
  AddPerson(t, "2", "B");
  AddPerson(t, "3", "C");
  t.First();
  t.Next();
  t.Delete();
  // Delete moves the cursor on to the next record that is not deleted.
  EXPECT_EQ(t.FieldByName("NOME").AsString(), "C");
  EXPECT_EQ(Names(t), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(t.RecordCount(), 3);  // physical order counts deleted ones
  EXPECT_FALSE(t.Locate("NOME", db::TVariant("B"), {}));
  t.SetShowDeleted(true);
  EXPECT_TRUE(t.Locate("NOME", db::TVariant("B"), {}));
  EXPECT_EQ(Names(t), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(DbfTest, TextIsStoredInTheTableCodePage) {
  TDbf t;
  OpenPessoas(t);
  // The field holds text in code page 1252 and reads back the same. The file keeps the same text
  // converted to code page 850, as the search of the raw bytes below checks.
  std::string joao = platform::Utf8ToCodePage("JOÃO AÇÃO", 1252);
  AddPerson(t, "1", joao);
  EXPECT_EQ(t.FieldByName("NOME").AsString(), joao);
  std::string raw = platform::ReadWholeFile(dir_.File("pessoas.dbf"));
  std::string oem = platform::Utf8ToCodePage("JOÃO AÇÃO", 850);
  EXPECT_NE(raw.find(oem), std::string::npos);  // driver 0x25: code page 850
  EXPECT_EQ(t.CodePageMode(), 2);
}

// A character field longer than 255 bytes keeps the high byte of its
// length in the descriptor's decimals byte (FoxPro and Clipper files): it is
// read whole and written back whole.
TEST_F(DbfTest, CharacterFieldsLongerThan255BytesAreReadWhole) {
  std::string b(32, '\0');
  b[0] = 0x03;
  b[4] = 1;
  b[8] = 32 + 32 + 1;
  b[10] = 5;  // record length 261 = 0x105
  b[11] = 1;
  std::string d(32, '\0');
  d.replace(0, 5, "LONGO");
  d[11] = 'C';
  d[16] = 4;  // 260 = 0x104
  d[17] = 1;
  std::string text(255, 'a');
  text += "bcdef";
  // The record is a blank deletion flag, then 255 'a' and "bcdef" for 260 bytes in all, then the
  // 0x1A end-of-file mark.
  b += d + "\x0D " + text + "\x1A";
  std::ofstream(dir_.File("longo.dbf"), std::ios::binary) << b;
  TDbf t;
  t.SetFilePath(dir_.Path());
  t.SetTableName("longo.dbf");
  t.Open();
  EXPECT_EQ(t.FieldByName("LONGO").AsString(), text);
  t.Edit();
  // Writing 260 bytes checks that the write side also uses both length bytes.
  t.FieldByName("LONGO").SetAsString(std::string(260, 'z'));
  t.Post();
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("LONGO").AsString(), std::string(260, 'z'));
}

TEST_F(DbfTest, PathsAndOpenDatasetErrors) {
  TDbf t;
  t.SetName("tbMov");
  // With no path set, the full path is the executable's folder.
  EXPECT_EQ(t.FilePathFull(), platform::ExecutableDir());
  t.SetFilePath("dados");
  // A trailing separator is added to the path that was given.
  EXPECT_EQ(t.FilePath(), "dados/");
  EXPECT_EQ(t.FilePathFull(), platform::ExecutableDir() + "dados/");
  // A table name that includes a folder is split up: the name keeps only the file, and the folder
  // replaces the path set before.
  t.SetTableName(dir_.File("mov.dbf"));
  EXPECT_EQ(t.TableName(), "mov.dbf");
  EXPECT_EQ(t.FilePathFull(), dir_.Path() + "/");
  t.SetOpenMode(omAutoCreate);
  t.AddField<db::TStringField>("NUMERO", 20);
  t.AddField<db::TDateField>("DATA");
  t.Open();
  try {
    t.SetFilePath("/tmp");
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(),
                 "tbMov: Cannot perform this operation on an open dataset");
  }
  // The refused SetFilePath left the path as it was.
  EXPECT_EQ(t.FilePathFull(), dir_.Path() + "/");
  TDbf missing;
  missing.SetFilePath(dir_.Path());
  missing.SetTableName("none.dbf");
  try {
    missing.Open();
    FAIL();
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Open: file not found: \"" + dir_.File("none.dbf") + "\".");
  }
  // A failed Open leaves the dataset closed.
  EXPECT_FALSE(missing.Active());
}

TEST_F(DbfTest, DatesAndIntegersThroughFields) {
  TDbf t;
  t.SetFilePath(dir_.Path());
  t.SetTableName("conf.dbf");
  t.SetOpenMode(omAutoCreate);
  t.AddField<db::TIntegerField>("TAMANHO");
  t.AddField<db::TDateField>("DATA");
  t.Open();
  // The record is 1 deletion byte, 9 bytes for the integer field and 8 for the date, so 18.
  EXPECT_EQ(t.DbfFile()->RecordSize(), 1 + 9 + 8);
  t.Append();
  t.FieldByName("TAMANHO").SetAsInteger(6);
  t.FieldByName("DATA").SetAsDateTime(platform::EncodeDate(2024, 3, 5));
  t.Post();
  EXPECT_EQ(t.FieldByName("TAMANHO").AsInteger(), 6);
  EXPECT_EQ(t.FieldByName("DATA").AsDateTime(),
            platform::EncodeDate(2024, 3, 5));
  t.Append();
  t.Post();
  // In a record posted with nothing set, the integer reads 0 and the date reads as null.
  EXPECT_EQ(t.FieldByName("TAMANHO").AsInteger(), 0);
  EXPECT_TRUE(t.FieldByName("DATA").IsNull());
}

TEST_F(DbfTest, ReadOnlyRefusesChanges) {
  {
    TDbf t;
    OpenPessoas(t);
    AddPerson(t, "1", "A");
  }
  TDbf t;
  DeclarePessoas(t, dir_.Path());
  t.SetReadOnly(true);
  t.Open();
  // Read-only mode refuses Edit and Append with an exception.
  EXPECT_THROW(t.Edit(), db::EDatabaseError);
  EXPECT_THROW(t.Append(), db::EDatabaseError);
}

// Child: edits the first person of the table in args[0], raises args[1],
// waits for args[2], cancels.
const bool kEditPerson = RegisterChild("dbf-edit-hold", [](auto& args) {
  // The child opens the same table. Edit takes the lock on the first record, the flag tells the
  // parent it is held, and Cancel gives it back. The child returns 2 when the parent's flag never
  // comes.
  TDbf t;
  DeclarePessoas(t, args[0]);
  t.Open();
  t.Edit();
  WriteFlag(args[1]);
  if (!WaitForFlag(args[2])) return 2;
  t.Cancel();
  return 0;
});

TEST_F(DbfTest, EditOfARecordAnotherProcessEdits) {
  TDbf t;
  OpenPessoas(t);
  AddPerson(t, "1", "A");
  ChildProcess other("dbf-edit-hold",
                     {dir_.Path(), dir_.File("editing"), dir_.File("done")});
  // Waiting for the flag makes sure the child holds the lock before the parent tries to edit.
  ASSERT_TRUE(WaitForFlag(dir_.File("editing")));
  try {
    t.Edit();
    FAIL();
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Record locked.");
  }
  // A refused Edit leaves the dataset browsing rather than half in edit.
  EXPECT_EQ(t.State(), db::dsBrowse);
  WriteFlag(dir_.File("done"));
  // Once the child has cancelled and exited, the lock is free and Edit goes through.
  EXPECT_EQ(other.Wait(), 0);
  t.Edit();
  t.FieldByName("NOME").SetAsString("B");
  t.Post();
  EXPECT_EQ(Names(t), std::vector<std::string>{"B"});
}

TEST_F(DbfTest, MemoFieldsThroughTheDataset) {
  TDbf t;
  t.SetFilePath(dir_.Path());
  t.SetTableName("notas.dbf");
  t.SetOpenMode(omAutoCreate);
  t.AddField<db::TStringField>("ID", 4);
  t.AddField<db::TMemoField>("TEXTO");
  t.Open();
  t.Append();
  t.FieldByName("ID").SetAsString("1");
  t.FieldByName("TEXTO").SetAsString(std::string(700, 'x'));
  t.Post();
  t.Append();
  t.FieldByName("ID").SetAsString("2");
  t.Post();
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("TEXTO").AsString(), std::string(700, 'x'));
  t.Next();
  // A record posted without a memo reads its memo as null.
  EXPECT_TRUE(t.FieldByName("TEXTO").IsNull());
  // The memo file is created next to the table under the same base name.
  EXPECT_TRUE(platform::FileExists(dir_.File("notas.dbt")));
}

// A table, its production index and its memo file all live on the file
// system the dataset is given: here one in memory, so nothing is on disk.
TEST_F(DbfTest, ATableAndItsCompanionsOnAMemoryFileSystem) {
  platform::TMemoryFileSystem memory;
  auto declare = [&memory](TDbf& t) {
    // The file system is set before Open, so the table, its .mdx and its .dbt are all created in
    // memory.
    t.SetFileSystem(&memory);
    t.SetFilePath("/em/memoria");
    t.SetTableName("notas.dbf");
    t.SetOpenMode(omAutoCreate);
    t.AddField<db::TStringField>("ID", 4);
    t.AddField<db::TMemoField>("TEXTO");
    t.AddIndexDef("IDS", "ID");
  };
  {
    TDbf t;
    declare(t);
    t.Open();
    for (const char* id : {"2", "1"}) {
      t.Append();
      t.FieldByName("ID").SetAsString(id);
      t.FieldByName("TEXTO").SetAsString(std::string("nota ") + id);
      t.Post();
    }
  }
  for (const char* file : {"notas.dbf", "notas.mdx", "notas.dbt"}) {
    EXPECT_TRUE(memory.Exists(std::string("/em/memoria/") + file)) << file;
  }
  // Nothing was made on disk under the path that was given.
  EXPECT_FALSE(platform::DirectoryExists("/em"));
  TDbf t;
  declare(t);
  t.Open();
  // The IDS order puts "1" first even though it was appended second.
  t.SetIndexName("IDS");
  t.First();
  EXPECT_EQ(t.FieldByName("ID").AsString(), "1");
  EXPECT_EQ(t.FieldByName("TEXTO").AsString(), "nota 1");
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

TEST_F(DbfIndexTest, FirstStartCreatesTablesWithTheirTags) {
  TDbf pessoas;
  OpenPessoas(pessoas, "PESSOAS01");
  TDbf mov;
  OpenMov(mov);
  EXPECT_TRUE(platform::FileExists(dir_.File("pessoas.mdx")));
  EXPECT_TRUE(platform::FileExists(dir_.File("mov.mdx")));
  EXPECT_EQ(pessoas.IndexName(), "PESSOAS01");
  EXPECT_EQ(mov.IndexFieldNames(), "DTOS(DATA)");
  // Byte 28 of the table header, which marks a production index in dBase IV headers, is set.
  EXPECT_EQ(pessoas.DbfFile()->Header()[28], 1);
  // Inserted records show at their key position.
  AddPerson(pessoas, "123", "ANA");
  AddPerson(pessoas, "12", "JOSE");
  AddPerson(pessoas, "0005", "RUI");
  EXPECT_EQ(pessoas.FieldByName("NUMERO").AsString(), "0005");
  // Keys are padded with blanks, and a blank sorts before every digit. "0005" comes before "12",
  // and "12" plus a blank comes before "123".
  EXPECT_EQ(Numbers(pessoas), (std::vector<std::string>{"0005", "12", "123"}));
  // Locate on the card number goes through the tag and finds 12, not 123.
  pessoas.Last();
  // An exact search on the padded key finds "12" and not "123", even though the cursor starts on
  // the last record.
  EXPECT_TRUE(pessoas.Locate("Numero", db::TVariant("12"), {}));
  EXPECT_EQ(pessoas.FieldByName("NOME").AsString(), "JOSE");
  // "1" matches no whole key, so the cursor stays on JOSE.
  EXPECT_FALSE(pessoas.Locate("NUMERO", db::TVariant("1"), {}));
  EXPECT_EQ(pessoas.FieldByName("NOME").AsString(), "JOSE");
  // The record deleted is JOSE, so the same search fails until deleted records are shown.
  pessoas.Delete();
  EXPECT_FALSE(pessoas.Locate("NUMERO", db::TVariant("12"), {}));
  pessoas.SetShowDeleted(true);
  EXPECT_TRUE(pessoas.Locate("NUMERO", db::TVariant("12"), {}));
}

// A tag with a condition holds some records only: neither a search nor an
// order by field names uses it, though it still gives its own order.
TEST_F(DbfIndexTest, TagWithAConditionServesNoSearchByField) {
  {
    TDbf pessoas;
    OpenPessoas(pessoas);
    AddPerson(pessoas, "123", "ANA");
    AddPerson(pessoas, "12", "JOSE");
    pessoas.Close();
  }
  {
    TDbfFile file;
    file.SetFileName(dir_.File("pessoas.dbf"));
    file.SetMode(pager::pfExclusiveOpen);
    file.OpenTable();
    // The condition tag is added straight through the file layer. It sits in the production index
    // even though the dataset never declares it.
    file.AttachIndex("ANAS", "NUMERO", 0, true, "NOME = \"ANA\"");
  }
  TDbf pessoas;
  OpenPessoas(pessoas);
  // Locate does not use the condition tag, so it still finds JOSE, who is outside that tag.
  EXPECT_TRUE(pessoas.Locate("NUMERO", db::TVariant("12"), {}));
  EXPECT_EQ(pessoas.FieldByName("NOME").AsString(), "JOSE");
  pessoas.SetIndexFieldNames("NUMERO");
  // Asking for an order by NUMERO does not pick the condition tag, so no tag is active.
  EXPECT_EQ(pessoas.IndexName(), "");
  pessoas.SetIndexName("ANAS");
  EXPECT_EQ(Numbers(pessoas), std::vector<std::string>{"123"});
  // A record posted in that order outside its condition is written and
  // stays out of it.
  AddPerson(pessoas, "5", "RUI");
  AddPerson(pessoas, "0", "ANA");
  EXPECT_EQ(Numbers(pessoas), (std::vector<std::string>{"0", "123"}));
  // All four records are in the file, but only the ANA records belong to the tag: "0" joins it and
  // sorts before "123", and RUI does not.
  EXPECT_EQ(pessoas.DbfFile()->RecordCount(), 4);
}

// A search without regard to case finds the record even when a tag covers
// the field: the keys hold the text as written.
TEST_F(DbfIndexTest, CaseInsensitiveLocateIgnoresCaseAlsoWithATag) {
  TDbf pessoas;
  OpenPessoas(pessoas, "PESSOAS01");
  AddPerson(pessoas, "ab12", "ANA");
  AddPerson(pessoas, "AC", "RUI");
  pessoas.First();
  db::TLocateOptions no_case;
  no_case.Include(db::loCaseInsensitive);
  // The keys store "ab12" as written. Only the case-insensitive search matches "AB12", and the
  // plain search below does not.
  EXPECT_TRUE(pessoas.Locate("NUMERO", db::TVariant("AB12"), no_case));
  EXPECT_EQ(pessoas.FieldByName("NOME").AsString(), "ANA");
  EXPECT_FALSE(pessoas.Locate("NUMERO", db::TVariant("AB12"), {}));
  db::TLocateOptions partial = no_case;
  partial.Include(db::loPartialKey);
  // The two options together let "ac" match the start of "AC".
  EXPECT_TRUE(pessoas.Locate("NUMERO", db::TVariant("ac"), partial));
  EXPECT_EQ(pessoas.FieldByName("NOME").AsString(), "RUI");
}

TEST_F(DbfIndexTest, OrderRangesAndPhysicalOrder) {
  TDbf mov;
  OpenMov(mov);
  AddPunch(mov, "3", 2024, 3, 7);
  AddPunch(mov, "1", 2024, 3, 5);
  AddPunch(mov, "2", 2024, 3, 6);
  AddPunch(mov, "0", 2023, 12, 31);
  // MOV01 puts the 2023-12-31 punch first, and the rest follow by date.
  EXPECT_EQ(Numbers(mov), (std::vector<std::string>{"0", "1", "2", "3"}));
  // Both ends of the range are included, so the 5th and the 6th remain.
  mov.SetRange(db::TVariant("20240305"), db::TVariant("20240306"));
  EXPECT_EQ(Numbers(mov), (std::vector<std::string>{"1", "2"}));
  mov.CancelRange();
  EXPECT_EQ(Numbers(mov).size(), 4u);
  // No tag's expression is the bare field DATA (MOV01 uses DTOS(DATA)), so no tag is picked and
  // the order becomes physical: 3, 1, 2, 0.
  mov.SetIndexFieldNames("Data");
  EXPECT_EQ(mov.IndexName(), "");
  EXPECT_EQ(Numbers(mov), (std::vector<std::string>{"3", "1", "2", "0"}));
  mov.SetRange(db::TVariant("20240305"), db::TVariant("20240306"));
  EXPECT_EQ(Numbers(mov).size(), 4u);  // no index: no range
  try {
    mov.SetIndexName("NADA");
    FAIL();
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Index \"NADA\" does not exist.");
  }
  // A refused SetIndexName leaves no tag active and keeps physical order.
  EXPECT_EQ(mov.IndexName(), "");
  EXPECT_EQ(Numbers(mov).size(), 4u);
}

TEST_F(DbfIndexTest, MissingProductionIndexIsRebuiltAtOpen) {
  {
    TDbf mov;
    OpenMov(mov);
    AddPunch(mov, "2", 2024, 3, 6);
    AddPunch(mov, "1", 2024, 3, 5);
  }
  // Without the .mdx, Open builds it again from the declared tag and the records already there.
  ASSERT_TRUE(platform::DeleteFile(dir_.File("mov.mdx")));
  TDbf mov;
  OpenMov(mov);
  EXPECT_TRUE(platform::FileExists(dir_.File("mov.mdx")));
  EXPECT_EQ(Numbers(mov), (std::vector<std::string>{"1", "2"}));
}

TEST_F(DbfIndexTest, RecordFilters) {
  TDbf mov;
  OpenMov(mov);
  AddPunch(mov, "1", 2024, 3, 5, "E");
  AddPunch(mov, "22", 2024, 3, 6, "S");
  AddPunch(mov, "23", 2024, 3, 7, "e");
  struct Case {
    const char* filter;
    db::TFilterOptions options;
    std::vector<std::string> numbers;
  } cases[] = {
      {"TIPO = \"E\"", {}, {"1"}},
      {"TIPO = \"E\"", {db::foCaseInsensitive}, {"1", "23"}},
      {"NUMERO = \"2*\"", {}, {"22", "23"}},
      {"NUMERO = \"2*\"", {db::foNoPartialCompare}, {}},
      {"DTOS(DATA) >= \"20240306\"", {}, {"22", "23"}},
      {"RECNO() >= 2", {}, {"22", "23"}},
      {"NUMERO +", {}, {"1", "22", "23"}},  // does not compile: dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Filtering is switched off before the options and text change, and switched on again so the
    // new filter takes effect.
    mov.SetFiltered(false);
    mov.SetFilterOptions(c.options);
    mov.SetFilter(c.filter);
    mov.SetFiltered(true);
    EXPECT_EQ(Numbers(mov), c.numbers);
  }
  // The last case's filter did not compile, so the filter text is left empty.
  EXPECT_EQ(mov.Filter(), "");
}

// A key made of the record's number: each record keys by its own number,
// when the tag is built and when a record is added later.
TEST_F(DbfIndexTest, RecnoInAKey) {
  TDbf mov;
  OpenMov(mov);
  AddPunch(mov, "1", 2024, 3, 5);
  AddPunch(mov, "2", 2024, 3, 6);
  mov.Close();
  // STR(100 - RECNO(), 3) keys record 1 as " 99", record 2 as " 98" and record 3 as " 97", so
  // ascending keys list the records in reverse.
  mov.AddIndexDef("BACK", "STR(100 - RECNO(), 3)");
  mov.SetIndexName("BACK");
  mov.Open();
  // Record 3 is added after the tag was built, and it still keys by its own number.
  AddPunch(mov, "3", 2024, 3, 7);
  EXPECT_EQ(Numbers(mov), (std::vector<std::string>{"3", "2", "1"}));
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

TEST_F(DbfIndexTest, MasterDetailFollowsTheMasterRecord) {
  TDbf pessoas;
  OpenPessoas(pessoas, "PESSOAS01");
  AddPerson(pessoas, "1", "ANA");
  AddPerson(pessoas, "2", "RUI");
  TDbf mov;
  // MOV02 orders the punches by NUMERO, which the master link below matches against.
  OpenMov(mov, "MOV02");
  AddPunch(mov, "2", 2024, 3, 5);
  AddPunch(mov, "1", 2024, 3, 5);
  AddPunch(mov, "2", 2024, 3, 6);
  db::TDataSource people(&pessoas);
  mov.SetMasterSource(&people);
  // The detail shows only the punches whose NUMERO equals the master's current NUMERO, and it
  // follows the master as it moves.
  mov.SetMasterFields("NUMERO");
  pessoas.First();
  EXPECT_EQ(Numbers(mov), std::vector<std::string>{"1"});
  pessoas.Next();
  EXPECT_EQ(Numbers(mov), (std::vector<std::string>{"2", "2"}));
  db::TDataSource punches(&mov);
  // Linking the master back to its own detail would make a cycle, so it is refused.
  EXPECT_THROW(pessoas.SetMasterSource(&punches), db::EDatabaseError);
  mov.SetMasterSource(nullptr);
  EXPECT_EQ(Numbers(mov).size(), 3u);
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

TEST_F(DbfTest, ScansReadAheadButNewScansSeeOtherWriters) {
  // Two datasets in one process open the same file, one to scan and one to write.
  TDbf a, b;
  OpenPessoas(a);
  for (int i = 0; i < 5; ++i) AddPerson(a, std::to_string(i), "X");
  OpenPessoas(b);
  a.First();
  b.Last();
  b.Edit();
  b.FieldByName("NOME").SetAsString("Y");
  b.Post();
  AddPerson(b, "5", "Z");
  std::vector<std::string> names;
  for (; !a.Eof(); a.Next()) names.push_back(a.FieldByName("NOME").AsString());
  // The running scan may show record 5 as it was; it does see the new one.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[5], "Z");
  // Names starts a new scan from First, and that scan sees both the edit and the new record.
  EXPECT_EQ(Names(a), (std::vector<std::string>{"X", "X", "X", "X", "Y", "Z"}));
  // A write through the scanning dataset shows at once.
  a.First();
  a.Edit();
  a.FieldByName("NOME").SetAsString("W");
  a.Post();
  a.Next();
  // Moving away and back reads the record again, and it shows the edit made through this dataset.
  a.Prior();
  EXPECT_EQ(a.FieldByName("NOME").AsString(), "W");
}

}  // namespace
}  // namespace storage
