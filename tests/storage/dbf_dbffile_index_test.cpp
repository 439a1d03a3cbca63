// The table file and its index files together: tags attached through the
// table, keys kept by its appends, edits and deletions, messages of the
// key expressions, and a production index found again at the next open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "index/dbf_idxfile.h"
#include "index/dbf_idxstr.h"
#include "storage/dbf_dbffile.h"
#include "tests/storage/idx_table_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

using idx_test::CreateTable;
using idx_test::kMovFields;
using idx_test::kPairFields;
using idx_test::MovRecord;
using idx_test::PairRecord;
using idx_test::WalkBackward;
using idx_test::WalkForward;
using pager::GetLE32;
using testing_support::TempDir;

uint32_t Le32At(const std::string& b, size_t at) {
  return GetLE32(reinterpret_cast<const unsigned char*>(b.data()) + at);
}

TEST(IndexFileTest, TagBuiltThroughTheTableRestartsTheTreeAtBlock8) {
  TempDir dir;
  {
    storage::TDbfFile table;
    CreateTable(table, dir.File("mov.dbf"), kMovFields, 4);
    table.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
    table.CloseTable();
  }
  std::string b = platform::ReadWholeFile(dir.File("mov.mdx"));
  ASSERT_EQ(b.size(), 5120u);
  EXPECT_EQ(Le32At(b, 32), 10u);
  EXPECT_EQ(Le32At(b, 4 * 512), 8u);  // root
  // The table now announces its production index.
  EXPECT_EQ(platform::ReadWholeFile(dir.File("mov.dbf"))[28], 1);
}

// A level-7 table's production index has 43-byte tag entries with names of
// up to 32 characters; the table opens with it again and keeps its keys,
// and the condition of a tag (the tag header is the same as dBase IV's).
TEST(IndexFileTest, Level7TagsUseLongEntriesAndOpenAgain) {
  TempDir dir;
  {
    storage::TDbfFile table;
    CreateTable(table, dir.File("mov.dbf"), kMovFields, 4,
                pager::pfExclusiveCreate, pager::kVersionDBase7);
    table.AttachIndex("POR_NUMERO_E_DATA", "NUMERO+DTOS(DATA)", 0, true);
    table.AttachIndex("DATAS", "DTOS(DATA)", 0, true, "TIPO = \"E\"");
    table.CloseTable();
  }
  std::string b = platform::ReadWholeFile(dir.File("mov.mdx"));
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[26], 43);
  EXPECT_EQ(b.substr(555 + 4, 18), std::string("POR_NUMERO_E_DATA\0", 18));
  EXPECT_EQ(b.substr(555 + 43 + 4, 6), std::string("DATAS\0", 6));
  storage::TDbfFile table;
  idx_test::OpenTable(table, dir.File("mov.dbf"), pager::pfExclusiveOpen);
  ASSERT_NE(table.MdxFile(), nullptr);
  for (const char* d : {"20240307", "20240305", "20240301"}) {
    std::string r = MovRecord("1", d, "08:00:00", d[7] == '1' ? "S" : "E");
    table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
  }
  TIndexFile& index = *table.MdxFile();
  std::vector<std::string> names;
  index.ListTags(names);
  EXPECT_EQ(names, (std::vector<std::string>{"POR_NUMERO_E_DATA", "DATAS"}));
  index.UseTag("DATAS");
  EXPECT_EQ(index.Condition(), "TIPO = \"E\"");
  EXPECT_EQ(WalkForward(index), (std::vector<int32_t>{2, 1}));
  EXPECT_TRUE(index.CheckTrees(table.RecordCount()).empty());
}

// The entry length is read from the header, whatever the layout byte says:
// a level-7 file with 32-byte entries (as earlier versions wrote) opens.
TEST(IndexFileTest, ReadsTheEntryLengthTheHeaderGives) {
  TempDir dir;
  {
    storage::TDbfFile table;
    CreateTable(table, dir.File("mov.dbf"), kMovFields, 4);
    std::string r = MovRecord("1", "20240307");
    table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
    table.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
    table.CloseTable();
  }
  std::string b = platform::ReadWholeFile(dir.File("mov.mdx"));
  b[0] = 3;  // the level-7 layout byte over 32-byte entries
  std::ofstream(dir.File("mov.mdx"), std::ios::binary) << b;
  storage::TDbfFile table;
  idx_test::OpenTable(table, dir.File("mov.dbf"), pager::pfExclusiveOpen);
  ASSERT_NE(table.MdxFile(), nullptr);
  table.MdxFile()->UseTag("MOV01");
  EXPECT_EQ(WalkForward(*table.MdxFile()), std::vector<int32_t>{1});
}

// A tag whose key cannot be computed here (a function another program
// knows) does not take the other tags of its file with it: they open and
// walk, the tag is named with its reason, and no change of the table is
// made that the tag could no longer follow.
TEST(IndexFileTest, OneTagThatCannotComputeItsKeysLeavesTheOthers) {
  TempDir dir;
  {
    storage::TDbfFile table;
    CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
    for (const char* n : {"BIA", "ANA"}) {
      std::string r = PairRecord(n, 1);
      table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
    }
    table.AttachIndex("NOMES", "NOME", 0, true);
    table.AttachIndex("OUTRA", "NOME+NOME", 0, true);
    table.CloseTable();
  }
  std::string b = platform::ReadWholeFile(dir.File("p.mdx"));
  size_t at = b.find("NOME+NOME");
  ASSERT_NE(at, std::string::npos);
  b.replace(at, 9, "XYZ(NOME)");
  std::ofstream(dir.File("p.mdx"), std::ios::binary) << b;
  storage::TDbfFile table;
  idx_test::OpenTable(table, dir.File("p.dbf"), pager::pfExclusiveOpen);
  TIndexFile& index = *table.MdxFile();
  ASSERT_EQ(index.TagCount(), 2);
  EXPECT_EQ(index.TagKeyError(0), "");
  std::string why = index.TagKeyError(1);
  EXPECT_NE(why.find("OUTRA"), std::string::npos) << why;
  EXPECT_NE(why.find("XYZ(NOME)"), std::string::npos) << why;
  index.UseTag("NOMES");
  EXPECT_EQ(WalkForward(index), (std::vector<int32_t>{2, 1}));
  index.UseTag("OUTRA");
  EXPECT_EQ(WalkForward(index), (std::vector<int32_t>{2, 1}));
  std::string r = PairRecord("CARLA", 3);
  std::vector<unsigned char> buffer(table.RecordSize());
  try {
    table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
    ADD_FAILURE() << "no error";
  } catch (const pager::EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), why);
  }
  EXPECT_THROW(table.BeginEdit(1, buffer.data()), pager::EDbfError);
  EXPECT_EQ(table.RecordCount(), 2);
  // Rebuilding the tags leaves the one it cannot build as it was.
  index.RebuildTags();
  index.UseTag("OUTRA");
  EXPECT_EQ(WalkForward(index), (std::vector<int32_t>{2, 1}));
}

// UPPER and LOWER in a key map case by the table's code page, and the
// expression's text literals keep the case they were written in.
TEST(IndexFileTest, KeysMapCaseByTheTablesCodePageAndKeepLiterals) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);  // code page 850
  // "Óscar" and "éva" in code page 850.
  for (const char* n : {"\xE0scar", "\x82va"}) {
    std::string r = PairRecord(n, 1);
    table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
  }
  table.AttachIndex("ALTAS", "UPPER(NOME)", 0, true);
  table.AttachIndex("BAIXAS", "lower(NOME)+'Ab'", 0, true);
  TIndexFile& index = *table.MdxFile();
  auto name = [](std::string text) {  // as NOME C12 holds it
    text.resize(12, ' ');
    return text;
  };
  struct Case {
    const char* tag;
    std::vector<std::string> keys;
  } cases[] = {
      {"ALTAS", {name("\x90VA"), name("\xE0SCAR")}},
      {"BAIXAS", {name("\x82va") + "Ab", name("\xA2scar") + "Ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    index.UseTag(c.tag);
    std::vector<std::string> keys;
    index.First();
    while (index.Next()) {
      keys.emplace_back(reinterpret_cast<const char*>(index.CurrentKey()),
                        c.keys[0].size());
    }
    EXPECT_EQ(keys, c.keys);
  }
  EXPECT_EQ(index.Expression(), "LOWER(NOME)+'Ab'");
}

// Tags of the functions real files use: a trimmed text keys as long as
// its field, STR without a width is 10 wide, VAL gives a numeric key.
TEST(IndexFileTest, TagsOfTheLibraryFunctions) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
  for (const auto& [n, v] : {std::pair{"  12", 3}, std::pair{"3", 1}}) {
    std::string r = PairRecord(n, v);
    table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
  }
  table.AttachIndex("APARADO", "UPPER(LTRIM(TRIM(NOME)))", 0, true);
  table.AttachIndex("TEXTO", "STR(VALOR)+STR(VALOR, 2)", 0, true);
  table.AttachIndex("NUMERO", "VAL(NOME)", 0, true);
  TIndexFile& index = *table.MdxFile();
  struct Case {
    const char* tag;
    int key_length;
    std::vector<int32_t> order;
    std::string first_key;
  } cases[] = {
      {"APARADO", 12, {1, 2}, "12          "},
      {"TEXTO", 12, {2, 1}, "         1 1"},
      {"NUMERO", 12, {2, 1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    index.UseTag(c.tag);
    EXPECT_EQ(index.KeyLength(), c.key_length);
    EXPECT_EQ(WalkForward(index), c.order);
    if (!c.first_key.empty()) {
      index.First();
      ASSERT_TRUE(index.Next());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(index.CurrentKey()),
                            c.first_key.size()),
                c.first_key);
    }
  }
  EXPECT_TRUE(index.CheckTrees(table.RecordCount()).empty());
}

// The key expression's messages reach the caller of AttachIndex.
TEST(IndexFileTest, RefusesBadTagsWithTheirMessages) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("mov.dbf"), kMovFields, 4);
  struct Case {
    const char* expression;
    std::string message;
  } cases[] = {
      {"DATA", kStrInvalidIndexType},
      {"NADA", "Index based on unknown field \"NADA\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    try {
      table.AttachIndex("T", c.expression, 0, true);
      ADD_FAILURE() << "no error";
    } catch (const pager::EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// ---- Maintenance through the table
// ---------------------------------------------------

TEST(IndexMaintenanceTest, DistinctTagRefusesASecondKeyWithTheMessage) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
  table.AttachIndex("NOMES", "NOME", 0, true);
  table.AttachIndex("UNICO", "NOME", ixPrimary, true);
  std::string a = PairRecord("ANA", 1), b = PairRecord("ANA", 2);
  EXPECT_EQ(table.AppendRecord(reinterpret_cast<unsigned char*>(a.data())), 1);
  try {
    table.AppendRecord(reinterpret_cast<unsigned char*>(b.data()));
    ADD_FAILURE() << "no error";
  } catch (const pager::EDbfError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Key violation. (Key already present in file).\r\nIndex: UNICO"
              "\r\nRecord=1 Key='ANA'.");
  }
  EXPECT_EQ(table.RecordCount(), 1);
  // The first tag was rolled back too.
  table.MdxFile()->UseTag("NOMES");
  EXPECT_EQ(WalkForward(*table.MdxFile()), std::vector<int32_t>{1});
  EXPECT_TRUE(table.MdxFile()->CheckTrees(table.RecordCount()).empty());
}

TEST(IndexMaintenanceTest,
     EditsMoveOnlyChangedKeysAndDeletesLeaveDistinctTags) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
  table.AttachIndex("NOMES", "NOME", 0, true);
  table.AttachIndex("UNICO", "VALOR", ixPrimary, true);
  for (const char* n : {"CARLA", "ANA", "BIA"}) {
    std::string r = PairRecord(n, n[0]);
    table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
  }
  TIndexFile& index = *table.MdxFile();
  std::vector<unsigned char> buffer(table.RecordSize());
  table.BeginEdit(1, buffer.data());
  std::memcpy(buffer.data() + 1, "AAA         ", 12);
  table.UpdateRecord(1, buffer.data());
  index.UseTag("NOMES");
  EXPECT_EQ(WalkForward(index), (std::vector<int32_t>{1, 2, 3}));
  table.BeginEdit(2, buffer.data());
  buffer[0] = '*';
  table.RecordDeleted(2, buffer.data());
  table.UpdateRecord(2, buffer.data());
  EXPECT_EQ(WalkForward(index), (std::vector<int32_t>{1, 2, 3}));
  index.UseTag("UNICO");
  EXPECT_EQ(WalkForward(index), (std::vector<int32_t>{3, 1}));  // 'B' < 'C'
  // Recalling the record brings it back into the distinct tag.
  table.BeginEdit(2, buffer.data());
  buffer[0] = ' ';
  table.UpdateRecord(2, buffer.data());
  EXPECT_EQ(WalkForward(index), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_TRUE(index.CheckTrees(table.RecordCount()).empty());
}

TEST(IndexMaintenanceTest,
     ExistingRecordsFillANewTagAndADeletedIndexIsRebuilt) {
  TempDir dir;
  {
    storage::TDbfFile table;
    CreateTable(table, dir.File("mov.dbf"), kMovFields, 4);
    for (const char* d : {"20240307", "20240305", "20240306"}) {
      std::string r = MovRecord("1", d);
      table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
    }
    table.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
    TIndexFile& index = *table.MdxFile();
    index.UseTag("MOV01");
    EXPECT_EQ(WalkForward(index), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(WalkBackward(index), (std::vector<int32_t>{1, 3, 2}));
  }
  storage::TDbfFile table;
  idx_test::OpenTable(table, dir.File("mov.dbf"), pager::pfExclusiveOpen);
  ASSERT_NE(table.MdxFile(), nullptr);
  table.MdxFile()->UseTag("mov01");
  EXPECT_EQ(WalkForward(*table.MdxFile()), (std::vector<int32_t>{2, 3, 1}));
}

// A tag built over existing records that span many read-ahead blocks holds
// every record once, in key order, deleted ones included.
TEST(IndexBuildTest, TagBuiltOverManyBlocksOfRecordsHoldsEveryRecordInOrder) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("mov.dbf"), kMovFields, 4);
  std::multimap<std::string, int32_t> expected;
  const int kRecords = 7000;  // about 266 KB of records
  for (int i = 0; i < kRecords; ++i) {
    char date[9];
    std::snprintf(date, sizeof date, "2024%02d%02d", 1 + (i * 7) % 12,
                  1 + (i * 13) % 28);
    std::string r = MovRecord(std::to_string(i), date, "08:00:00", "E");
    if (i % 10 == 0) r[0] = '*';
    ASSERT_EQ(table.AppendRecord(reinterpret_cast<unsigned char*>(r.data())),
              i + 1);
    expected.emplace(date, i + 1);
  }
  table.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
  TIndexFile& index = *table.MdxFile();
  index.UseTag("MOV01");
  EXPECT_TRUE(index.CheckTrees(kRecords).empty());
  std::vector<int32_t> order;
  for (const auto& [key, recno] : expected) order.push_back(recno);
  EXPECT_EQ(WalkForward(index), order);
}

// ---- Tags with a condition
// ----------------------------------------------------------

// Sets the TIPO (byte 37) or the deletion flag of record `n` through the
// table's edit, as the dataset does.
void EditMov(storage::TDbfFile& table, int32_t n, char tipo, char flag = 0) {
  std::vector<unsigned char> buffer(table.RecordSize());
  table.BeginEdit(n, buffer.data());
  if (tipo != 0) buffer[37] = static_cast<unsigned char>(tipo);
  if (flag != 0) {
    buffer[0] = static_cast<unsigned char>(flag);
    if (flag == '*') table.RecordDeleted(n, buffer.data());
  }
  table.UpdateRecord(n, buffer.data());
}

std::vector<int32_t> TagWalk(TIndexFile& index, const char* tag) {
  index.UseTag(tag);
  return WalkForward(index);
}

// A tag holds the records for which its condition is true, from the build
// over the records already there to every later append, edit, deletion and
// recall; the condition is read back from the tag header at the next open.
TEST(IndexConditionTest, TagFollowsItsConditionThroughEveryChange) {
  TempDir dir;
  {
    storage::TDbfFile table;
    CreateTable(table, dir.File("mov.dbf"), kMovFields, 4);
    auto append = [&table](const char* numero, const char* date, char tipo) {
      std::string r = MovRecord(numero, date, "08:00:00", std::string(1, tipo));
      table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
    };
    append("1", "20240307", 'E');
    append("2", "20240305", 'S');
    table.AttachIndex("ENTRADAS", "DTOS(DATA)", 0, true, "tipo = \"E\"");
    table.AttachIndex("VIVOS", "NUMERO", 0, true, ".not. deleted()");
    append("3", "20240306", 'E');
    append("4", "20240304", 'E');
    TIndexFile& index = *table.MdxFile();
    EXPECT_EQ(TagWalk(index, "ENTRADAS"), (std::vector<int32_t>{4, 3, 1}));
    EditMov(table, 1, 'S');  // moves out
    EditMov(table, 2, 'E');  // moves in
    EXPECT_EQ(TagWalk(index, "ENTRADAS"), (std::vector<int32_t>{4, 2, 3}));
    EditMov(table, 4, 0, '*');
    EXPECT_EQ(TagWalk(index, "VIVOS"), (std::vector<int32_t>{1, 2, 3}));
    // A deleted record stays in a tag whose condition does not ask.
    EXPECT_EQ(TagWalk(index, "ENTRADAS"), (std::vector<int32_t>{4, 2, 3}));
    EditMov(table, 4, 0, ' ');
    EXPECT_EQ(TagWalk(index, "VIVOS"), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(index.CheckTrees(table.RecordCount()).empty());
    table.CloseTable();
  }
  // The header as other programs write it: byte 245 set, the text at 762,
  // upper-cased outside its literals.
  std::string b = platform::ReadWholeFile(dir.File("mov.mdx"));
  const size_t header = Le32At(b, 544) * 512;
  EXPECT_EQ(b[header + 245], 1);
  EXPECT_EQ(std::string(b.c_str() + header + 762), "TIPO = \"E\"");
  EXPECT_EQ(b[Le32At(b, 576) * 512 + 245], 1);

  storage::TDbfFile table;
  idx_test::OpenTable(table, dir.File("mov.dbf"), pager::pfExclusiveOpen);
  TIndexFile& index = *table.MdxFile();
  index.UseTag("ENTRADAS");
  EXPECT_EQ(index.Condition(), "TIPO = \"E\"");
  std::string r = MovRecord("5", "20240301", "08:00:00", "S");
  table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
  r = MovRecord("6", "20240302", "08:00:00", "E");
  table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
  EXPECT_EQ(TagWalk(index, "ENTRADAS"), (std::vector<int32_t>{6, 4, 2, 3}));
  EXPECT_EQ(TagWalk(index, "VIVOS").size(), 6u);
  // Rebuilding after a crash keeps to the condition as well.
  index.RebuildTags();
  EXPECT_EQ(TagWalk(index, "ENTRADAS"), (std::vector<int32_t>{6, 4, 2, 3}));
}

TEST(IndexConditionTest, RefusesConditionsThatCannotBeKeptAndWritesNothing) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("mov.dbf"), kMovFields, 4);
  struct Case {
    const char* name;
    std::string condition;
    std::string message;
  } cases[] = {
      {"T", "NUMERO",
       "The condition \"NUMERO\" of a tag must be true or false."},
      {"T", "NADA = 1", "Index based on unknown field \"NADA\"."},
      {"T", "TIPO = \"" + std::string(230, 'E') + "\"",
       "The condition of a tag holds at most 219 characters (239 given)."},
      {"t.ndx", "TIPO = \"E\"", kStrNdxCondition},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    try {
      table.AttachIndex(c.name == std::string("T") ? c.name : dir.File(c.name),
                        "NUMERO", 0, true, c.condition);
      ADD_FAILURE() << "no error";
    } catch (const pager::EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_TRUE(table.IndexFiles().empty());
  EXPECT_FALSE(platform::FileExists(dir.File("mov.mdx")));
  EXPECT_FALSE(platform::FileExists(dir.File("t.ndx")));
}

}  // namespace
}  // namespace idx
