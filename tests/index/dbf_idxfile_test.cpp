#include "index/dbf_idxfile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "expr/dbf_parser.h"
#include "expr/dbf_prsdef.h"
#include "index/dbf_idxcur.h"
#include "index/dbf_idxstr.h"
#include "pager/dbf_common.h"
#include "storage/dbf_str.h"
#include "tests/index/idx_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

using idx_test::Bytes;
using idx_test::CreateTable;
using idx_test::kMovFields;
using idx_test::kPairFields;
using idx_test::MovRecord;
using idx_test::PairRecord;
using idx_test::WalkBackward;
using idx_test::WalkForward;
using pager::GetLE16;
using pager::GetLE32;
using testing_support::TempDir;

std::string FileBytes(const std::string& path) {
  return platform::ReadWholeFile(path);
}

uint32_t Le32At(const std::string& b, size_t at) {
  return GetLE32(reinterpret_cast<const unsigned char*>(b.data()) + at);
}

// ---- New files ------------------------------------------------------------------

TEST(IndexFileTest, NewProductionIndexWithOneTagIs4096Bytes) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("mov.dbf"), kMovFields, 4);
  {
    TIndexFile index(&table);
    index.SetFileName(dir.File("mov.mdx"));
    index.SetMode(pager::pfExclusiveCreate);
    index.OpenIndex();
    index.AddTag("MOV01", "DTOS(DATA)", 0);
    EXPECT_EQ(index.KeyLength(), 8);
    index.CloseIndex();
  }
  std::string b = FileBytes(dir.File("mov.mdx"));
  ASSERT_EQ(b.size(), 4096u);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(std::string(b.data() + 4, 4), std::string("mov\0", 4));
  EXPECT_EQ(b[24], 1);
  EXPECT_EQ(static_cast<unsigned char>(b[25]), 48);
  EXPECT_EQ(b[26], 32);
  EXPECT_EQ(b[28], 1);
  EXPECT_EQ(b[31], 0x25);
  EXPECT_EQ(Le32At(b, 32), 8u);  // next free block
  EXPECT_EQ(b[529], 1);
  // Tag entry 0 at 544: header page 4, name, 0x10, 0 0 0 2 'C'.
  EXPECT_EQ(Le32At(b, 544), 4u);
  EXPECT_EQ(std::string(b.data() + 548, 6), std::string("MOV01\0", 6));
  EXPECT_EQ(std::string(b.data() + 559, 6), std::string("\x10\0\0\0\x02" "C", 6));
  // Tag header at block 4: root 6, counter 6, character key of 8 bytes.
  const size_t th = 4 * 512;
  EXPECT_EQ(Le32At(b, th), 6u);
  EXPECT_EQ(Le32At(b, th + 4), 6u);
  EXPECT_EQ(b[th + 8], 0x10);
  EXPECT_EQ(b[th + 9], 'C');
  EXPECT_EQ(b[th + 12], 8);
  EXPECT_EQ(b[th + 14], 84);
  EXPECT_EQ(b[th + 18], 12);
  EXPECT_EQ(b[th + 20], 2);
  EXPECT_EQ(b[th + 23], 0);
  EXPECT_EQ(std::string(b.data() + th + 24), "DTOS(DATA)");
  EXPECT_EQ(b[th + 246], 1);
}

TEST(IndexFileTest, TagBuiltThroughTheTableRestartsTheTreeAtBlock8) {
  TempDir dir;
  {
    storage::TDbfFile table;
    CreateTable(table, dir.File("mov.dbf"), kMovFields, 4);
    table.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
    table.CloseTable();
  }
  std::string b = FileBytes(dir.File("mov.mdx"));
  ASSERT_EQ(b.size(), 5120u);
  EXPECT_EQ(Le32At(b, 32), 10u);
  EXPECT_EQ(Le32At(b, 4 * 512), 8u);  // root
  // The table now announces its production index.
  EXPECT_EQ(FileBytes(dir.File("mov.dbf"))[28], 1);
}

TEST(IndexFileTest, NewSingleIndexIs1024Bytes) {
  TempDir dir;
  {
    storage::TDbfFile table;
    CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
    table.AttachIndex(dir.File("nome.ndx"), "NOME", 0, true);
    table.CloseTable();
  }
  std::string b = FileBytes(dir.File("nome.ndx"));
  ASSERT_EQ(b.size(), 1024u);
  EXPECT_EQ(Le32At(b, 0), 1u);  // root
  EXPECT_EQ(Le32At(b, 4), 2u);  // next free page
  EXPECT_EQ(GetLE16(Bytes(b) + 10), 0x5800);
  EXPECT_EQ(b[12], 12);
  EXPECT_EQ(b[18], 20);  // 12 + 8 links
  EXPECT_EQ(b[14], 25);  // 508 / 20
}

// ---- Numeric keys -------------------------------------------------------------------

struct NumericCase {
  double value;
  bool integer;
  std::string bytes;  // the leading bytes; the rest of the 12 are zero
};

TEST(IndexKeyTest, NumericKeysEncodeAsPackedDecimals) {
  const NumericCase cases[] = {
      {5, true, "\x35\x09\x50"},       {123, true, "\x37\x11\x12\x30"},
      {1200, true, "\x38\x09\x12"},    {0.5, false, "\x34\x09\x50"},
      {-2, true, "\x35\x89\x20"},      {0, true, "\x34\x01"},
      {0, false, "\x34\x01"},          {-2, false, "\x35\x89\x20"},
      {1200, false, "\x38\x09\x12"},   {0.01, false, "\x33\x09\x10"},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(c.value);
    unsigned char key[12];
    int32_t as_int = static_cast<int32_t>(c.value);
    if (c.integer) {
      TIndexFile::NumericKey(&as_int, expr::etInteger, key);
    } else {
      TIndexFile::NumericKey(&c.value, expr::etFloat, key);
    }
    std::string expected = c.bytes + std::string(12 - c.bytes.size(), '\0');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 12), expected);
  }
}

// Zero is placed where it belongs numerically: above every negative value
// and below every positive one, 0.001 included.
TEST(IndexKeyTest, NumericKeysOrderLikeTheirValues) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
  table.AttachIndex("VALOR", "VALOR", 0, true);
  TIndexFile& index = *table.MdxFile();
  index.UseTag("VALOR");
  const double values[] = {-1e20, -1200, -5, -0.5, -0.001, 0,
                           0.001, 0.01,  0.5, 5,    123,    1e20};
  for (size_t i = 0; i < std::size(values); ++i) {
    for (size_t j = 0; j < std::size(values); ++j) {
      unsigned char a[12], b[12];
      TIndexFile::NumericKey(&values[i], expr::etFloat, a);
      TIndexFile::NumericKey(&values[j], expr::etFloat, b);
      int expected = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(index.KeyOrder(a, b), expected) << values[i] << " " << values[j];
    }
  }
}

// ---- Tags ---------------------------------------------------------------------------

TEST(IndexFileTest, TagNamesAreStoredCutAndUpperCased) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
  table.AttachIndex("nome_muito_longo", "NOME", 0, true);
  TIndexFile& index = *table.MdxFile();
  std::vector<std::string> names;
  index.ListTags(names);
  EXPECT_EQ(names, std::vector<std::string>{"NOME_MUITO"});
  EXPECT_TRUE(index.FindTag("nome_muito"));
  EXPECT_EQ(index.TagSlot("Nome_Muito"), 0);
}

TEST(IndexFileTest, RemovingATagMovesTheLaterEntriesDown) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
  table.AttachIndex("A", "NOME", 0, true);
  table.AttachIndex("B", "VALOR", 0, true);
  table.AttachIndex("C", "NOME", ixDescending, true);
  TIndexFile& index = *table.MdxFile();
  index.RemoveTag("a");
  std::vector<std::string> names;
  index.ListTags(names);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C"}));
  const unsigned char* third = index.Header() + 544 + 2 * 32;
  EXPECT_TRUE(std::all_of(third, third + 32, [](unsigned char c) { return c == 0; }));
  index.RemoveTag("C");
  names.clear();
  index.ListTags(names);
  EXPECT_EQ(names, std::vector<std::string>{"B"});
  // The remaining tag still works after the slots moved.
  std::string r = PairRecord("X", 7);
  EXPECT_TRUE(index.InsertKeys(1, Bytes(r)));
  index.UseTag("B");
  EXPECT_EQ(WalkForward(index), std::vector<int32_t>{1});
}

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

TEST(IndexFileTest, RefusesA48thTag) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
  for (int i = 0; i < kMaxTags; ++i) {
    table.AttachIndex("T" + std::to_string(i), "NOME", 0, true);
  }
  EXPECT_EQ(table.MdxFile()->TagCount(), 47);
  try {
    table.AttachIndex("T47", "NOME", 0, true);
    ADD_FAILURE() << "no error";
  } catch (const pager::EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), kStrTooManyIndexes);
  }
}

TEST(IndexFileTest, AddingATagNeedsExclusiveAccess) {
  TempDir dir;
  {
    storage::TDbfFile table;
    CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
    table.AttachIndex("A", "NOME", 0, true);
  }
  storage::TDbfFile table;
  idx_test::OpenTable(table, dir.File("p.dbf"), pager::pfSharedOpen);
  EXPECT_THROW(table.MdxFile()->AddTag("B", "NOME", 0), pager::EDbfError);
}

TEST(IndexFileTest, DescribeTagReportsExpressionAndOptions) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
  table.AttachIndex("A", "nome", ixDescending | ixUnique, true);
  table.AttachIndex("B", "VALOR", ixPrimary, true);
  TTagDescription a, b;
  table.MdxFile()->DescribeTag("a", a);
  table.MdxFile()->DescribeTag("B", b);
  EXPECT_EQ(a.index_file, "A");
  EXPECT_EQ(a.sort_field, "NOME");
  EXPECT_EQ(a.options, ixExpression | ixDescending | ixUnique);
  EXPECT_EQ(b.options, ixExpression | ixPrimary);
  EXPECT_TRUE(b.from_file);
}

// ---- Maintenance through the table ---------------------------------------------------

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

TEST(IndexMaintenanceTest, UniqueTagKeepsTheFirstRecordOfAKey) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
  table.AttachIndex("U", "NOME", ixUnique, true);
  for (int v : {1, 2, 3}) {
    std::string r = PairRecord(v == 2 ? "BIA" : "ANA", v);
    table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
  }
  table.MdxFile()->UseTag("U");
  EXPECT_EQ(WalkForward(*table.MdxFile()), (std::vector<int32_t>{1, 2}));
}

TEST(IndexMaintenanceTest, EditsMoveOnlyChangedKeysAndDeletesLeaveDistinctTags) {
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

TEST(IndexMaintenanceTest, ExistingRecordsFillANewTagAndADeletedIndexIsRebuilt) {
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

TEST(IndexMaintenanceTest, EmptiedTreeAcceptsNewKeys) {
  TempDir dir;
  storage::TDbfFile table;
  CreateTable(table, dir.File("p.dbf"), kPairFields, 2);
  table.AttachIndex("N", "VALOR", 0, true);
  TIndexFile& index = *table.MdxFile();
  index.UseTag("N");
  std::vector<std::string> records;
  for (int i = 0; i < 500; ++i) records.push_back(PairRecord("X", i));
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(index.InsertKeys(i + 1, Bytes(records[i])));
  for (int i = 0; i < 500; ++i) index.RemoveKeys(i + 1, Bytes(records[i]));
  EXPECT_TRUE(WalkForward(index).empty());
  EXPECT_TRUE(index.CheckTrees(1000).empty());
  ASSERT_TRUE(index.InsertKeys(7, Bytes(records[3])));
  EXPECT_EQ(WalkForward(index), std::vector<int32_t>{7});
}

// ---- Search and ranges on a small tag -------------------------------------------------

class SmallTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateTable(table_, dir_.File("p.dbf"), kPairFields, 2);
    table_.AttachIndex("NOMES", "NOME", 0, true);
    // Record numbers in key order: 2 (ANA), 4 (ANA), 1 (BIA), 3 (CAIO).
    for (const char* n : {"BIA", "ANA", "CAIO", "ANA"}) {
      std::string r = PairRecord(n, 1);
      table_.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
    }
    index_ = table_.MdxFile();
    index_->UseTag("NOMES");
  }
  std::string Key(const std::string& text) {
    std::string k = text;
    k.resize(12, ' ');
    return k;
  }

  TempDir dir_;
  storage::TDbfFile table_;
  TIndexFile* index_ = nullptr;
};

TEST_F(SmallTagTest, SeekKeyOfEveryKind) {
  struct Case {
    const char* key;
    TSearchKind kind;
    int32_t record;  // -1: fails
  } cases[] = {
      {"ANA", skEqual, 2},          {"ANA", skGreaterOrEqual, 2},
      {"ANA", skGreater, 1},        {"AN", skEqual, -1},
      {"AN", skGreaterOrEqual, 2},  {"BZ", skGreater, 3},
      {"CAIO", skGreater, -1},      {"D", skGreaterOrEqual, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.kind));
    index_->First();
    index_->Next();
    index_->Next();  // on record 4
    bool found = index_->SeekKey(Bytes(Key(c.key)), c.kind);
    EXPECT_EQ(found, c.record != -1);
    EXPECT_EQ(index_->CurrentRecord(), found ? c.record : 4);
  }
}

TEST_F(SmallTagTest, RangesHoldTheirEndsAndPutAsideOnTagSwitch) {
  struct Case {
    const char* low;
    const char* high;
    std::vector<int32_t> records;
  } cases[] = {
      {"ANA", "ANA", {2, 4}},   {"A", "Z", {2, 4, 1, 3}},
      {"B", "BIA", {1}},        {"C", "B", {}},
      {"D", "E", {}},           {"", "A", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.low) + ".." + c.high);
    index_->SetKeyRange(Bytes(Key(c.low)), Bytes(Key(c.high)));
    EXPECT_EQ(WalkForward(*index_), c.records);
    std::vector<int32_t> reversed(c.records.rbegin(), c.records.rend());
    EXPECT_EQ(WalkBackward(*index_), reversed);
    index_->DropKeyRange();
  }
  table_.AttachIndex("VALOR", "VALOR", 0, true);
  index_->UseTag("NOMES");
  index_->SetKeyRange(Bytes(Key("B")), Bytes(Key("C")));
  index_->UseTag("VALOR");
  EXPECT_FALSE(index_->RangeActive());
  EXPECT_EQ(WalkForward(*index_).size(), 4u);
  index_->UseTag("nomes");
  EXPECT_TRUE(index_->RangeActive());
  EXPECT_EQ(WalkForward(*index_), std::vector<int32_t>{1});
}

TEST_F(SmallTagTest, PositionsOfAOneLeafTree) {
  EXPECT_EQ(index_->PositionCount(), 4);
  index_->First();
  index_->Next();
  EXPECT_EQ(index_->Position(), 1);
  index_->Next();
  index_->Next();
  int32_t third = index_->Position();
  EXPECT_EQ(third, 3);
  index_->First();
  index_->SetPosition(third);
  EXPECT_EQ(index_->CurrentRecord(), 1);
  index_->GoToRecord(3);
  EXPECT_EQ(index_->Position(), 4);
  index_->GoToRecord(99);  // no such record: stays
  EXPECT_EQ(index_->CurrentRecord(), 3);
}

TEST_F(SmallTagTest, CursorWalksAndTurnsValuesIntoKeys) {
  TIndexCursor cursor(index_);
  cursor.MoveBeforeFirst();
  ASSERT_TRUE(cursor.MoveNext());
  EXPECT_EQ(cursor.CurrentRecord(), 2);
  cursor.MoveAfterLast();
  EXPECT_EQ(cursor.CurrentRecord(), -1);
  ASSERT_TRUE(cursor.MovePrior());
  EXPECT_EQ(cursor.CurrentRecord(), 3);
  EXPECT_FALSE(cursor.MoveNext());
  unsigned char key[kKeyBufferSize];
  EXPECT_TRUE(cursor.ValueToKey(db::TVariant("BIA"), key));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 12), Key("BIA"));
  ASSERT_TRUE(index_->SeekKey(key, skEqual));
  EXPECT_EQ(cursor.CurrentRecord(), 1);
}

}  // namespace
}  // namespace idx
