/*
 * Tests the index file: the bytes of a new production (.mdx) and single (.ndx) index,
 * packed-decimal numeric keys and their order, the rules for adding, removing and describing tags,
 * key upkeep in unique and emptied trees, and seeks, key ranges, positions and the cursor on a
 * four-record tag. The tests also cover how dotted words in stored conditions are rewritten for
 * the key compiler. TPairIndex and SmallTagTest give each test a fresh index opened exclusively in
 * a temporary directory, so no state passes between tests.
 */
#include "index/dbf_idxfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "expr/dbf_prsdef.h"
#include "index/dbf_idxcur.h"
#include "index/dbf_idxstr.h"
#include "pager/dbf_common.h"
#include "platform/files.h"
#include "tests/index/idx_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

using idx_test::AttachTag;
using idx_test::Bytes;
using idx_test::kMovFields;
using idx_test::kPairFields;
using idx_test::OpenIndex;
using idx_test::PairRecord;
using idx_test::TFakeTable;
using idx_test::WalkBackward;
using idx_test::WalkForward;
using pager::GetLE16;
using pager::GetLE32;
using testing_support::TempDir;

std::string FileBytes(const std::string& path) {
  return platform::ReadWholeFile(path);
}

// Header fields are little-endian, so 32-bit values are read at byte offsets through GetLE32.
uint32_t Le32At(const std::string& b, size_t at) {
  return GetLE32(reinterpret_cast<const unsigned char*>(b.data()) + at);
}

// A pair table (NOME C12, VALOR N8) with a new production index, open for
// this handle alone.
struct TPairIndex {
  // Members are built in declaration order, so dir and table exist before index takes &table, and
  // OpenIndex runs only once all three are built. On destruction, index goes first and table last.
  TPairIndex() {
    OpenIndex(index, dir.File("p.mdx"), pager::pfExclusiveCreate);
  }

  TempDir dir;
  TFakeTable table{kPairFields, 2};
  TIndexFile index{&table};
};

// ---- New files
// ------------------------------------------------------------------

TEST(IndexFileTest, NewProductionIndexWithOneTagIs4096Bytes) {
  // The file is 8 blocks of 512 bytes, 4096 in all, which agrees with the next free block of 8
  // stored at byte 32. The tag header sits at block 4 (byte 2048), and its root and counter point
  // to block 6.
  TempDir dir;
  TFakeTable table(kMovFields, 4);
  {
    TIndexFile index(&table);
    OpenIndex(index, dir.File("mov.mdx"), pager::pfExclusiveCreate);
    index.AddTag("MOV01", "DTOS(DATA)", 0);
    // DTOS gives an 8-character date string, so the key is 8 bytes long. The tag header repeats
    // this at byte 12.
    EXPECT_EQ(index.KeyLength(), 8);
    index.CloseIndex();
  }
  std::string b = FileBytes(dir.File("mov.mdx"));
  ASSERT_EQ(b.size(), 4096u);
  EXPECT_EQ(b[0], 2);
  // Bytes 4 to 7 hold the file's base name, zero-padded.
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
  EXPECT_EQ(std::string(b.data() + 559, 6), std::string("\x10\0\0\0\x02"
                                                        "C",
                                                        6));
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

TEST(IndexFileTest, NewSingleIndexIs1024Bytes) {
  TempDir dir;
  TFakeTable table(kPairFields, 2);
  {
    TIndexFile index(&table);
    OpenIndex(index, dir.File("nome.ndx"), pager::pfExclusiveCreate);
    // For a single index the tag takes the file's name. The file is read only after the scope ends
    // and the index object is destroyed, since there is no CloseIndex call here.
    index.AddTag("nome.ndx", "NOME", 0);
  }
  std::string b = FileBytes(dir.File("nome.ndx"));
  // The file holds two 512-byte pages: a header page and root page 1, so the next free page is 2.
  ASSERT_EQ(b.size(), 1024u);
  EXPECT_EQ(Le32At(b, 0), 1u);  // root
  EXPECT_EQ(Le32At(b, 4), 2u);  // next free page
  EXPECT_EQ(GetLE16(Bytes(b) + 10), 0x5800);
  EXPECT_EQ(b[12], 12);
  EXPECT_EQ(b[18], 20);  // 12 + 8 links
  EXPECT_EQ(b[14], 25);  // 508 / 20
}

// ---- Numeric keys
// -------------------------------------------------------------------

struct NumericCase {
  double value;
  bool integer;
  // Every case is checked against all 12 bytes, which is the key length of a numeric tag.
  std::string bytes;  // the leading bytes; the rest of the 12 are zero
};

TEST(IndexKeyTest, NumericKeysEncodeAsPackedDecimals) {
  // Traced from the cases, byte 0 is 0x34 plus the decimal exponent: 0.01 gives 0x33, 0.5 gives
  // 0x34, 5 gives 0x35, 123 gives 0x37 and 1200 gives 0x38. The top bit of byte 1 marks a negative
  // value, so -2 gives 0x85. The digits follow two to a byte, with trailing zeros dropped, so 1200
  // keeps only 0x12 and a count of 2 x 4 + 1 = 9.
  const NumericCase cases[] = {
      // Byte 1 counts the digits (x 4 + 1), as dBase IV and dBASE PLUS
      // write it.
      {5, true, "\x35\x05\x50"},     {123, true, "\x37\x0D\x12\x30"},
      {1200, true, "\x38\x09\x12"},  {0.5, false, "\x34\x05\x50"},
      {-2, true, "\x35\x85\x20"},    {0, true, "\x34\x01"},
      {0, false, "\x34\x01"},        {-2, false, "\x35\x85\x20"},
      {1200, false, "\x38\x09\x12"}, {0.01, false, "\x33\x05\x10"},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(c.value);
    unsigned char key[12];
    // The integer cases hold whole values, so this cast is exact. It is used only when c.integer
    // is set.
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

// Zero is placed where it belongs numerically: above every negative value
// and below every positive one, 0.001 included.
TEST(IndexKeyTest, NumericKeysOrderLikeTheirValues) {
  // The values are listed in ascending order, so the expected sign for each ordered pair comes
  // from comparing positions i and j. KeyOrder is called with the numeric tag VALOR in use.
  TPairIndex p;
  p.index.AddTag("VALOR", "VALOR", 0);
  TIndexFile& index = p.index;
  index.UseTag("VALOR");
  const double values[] = {-1e20, -1200, -5,  -0.5, -0.001, 0,
                           0.001, 0.01,  0.5, 5,    123,    1e20};
  for (size_t i = 0; i < std::size(values); ++i) {
    for (size_t j = 0; j < std::size(values); ++j) {
      unsigned char a[12], b[12];
      TIndexFile::NumericKey(&values[i], expr::etFloat, a);
      TIndexFile::NumericKey(&values[j], expr::etFloat, b);
      int expected = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(index.KeyOrder(a, b), expected)
          << values[i] << " " << values[j];
    }
  }
}

// ---- Tags
// ---------------------------------------------------------------------------

TEST(IndexFileTest, TagNamesAreStoredCutAndUpperCased) {
  TPairIndex p;
  // The name "nome_muito_longo" is cut to 10 characters and upper-cased. FindTag and TagSlot then
  // find it whatever the case.
  p.index.AddTag("nome_muito_longo", "NOME", 0);
  TIndexFile& index = p.index;
  std::vector<std::string> names;
  index.ListTags(names);
  EXPECT_EQ(names, std::vector<std::string>{"NOME_MUITO"});
  EXPECT_TRUE(index.FindTag("nome_muito"));
  EXPECT_EQ(index.TagSlot("Nome_Muito"), 0);
}

// Tag entries start at header byte 544 and take 32 bytes each. After "a" is removed, B and C move
// down one slot, and the third slot, at byte 608, is left all zeros.
TEST(IndexFileTest, RemovingATagMovesTheLaterEntriesDown) {
  TPairIndex p;
  p.index.AddTag("A", "NOME", 0);
  p.index.AddTag("B", "VALOR", 0);
  p.index.AddTag("C", "NOME", ixDescending);
  TIndexFile& index = p.index;
  index.RemoveTag("a");
  std::vector<std::string> names;
  index.ListTags(names);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C"}));
  const unsigned char* third = index.Header() + 544 + 2 * 32;
  EXPECT_TRUE(
      std::all_of(third, third + 32, [](unsigned char c) { return c == 0; }));
  index.RemoveTag("C");
  names.clear();
  index.ListTags(names);
  EXPECT_EQ(names, std::vector<std::string>{"B"});
  // The remaining tag still works after the slots moved.
  std::string r = PairRecord("X", 7);
  // Record 1 is inserted after both removals, so its key goes only into B, in the slot B now
  // holds.
  EXPECT_TRUE(index.InsertKeys(1, Bytes(r)));
  index.UseTag("B");
  EXPECT_EQ(WalkForward(index), std::vector<int32_t>{1});
}

// A key of a type no tag holds is refused by the index; what the table's
// key compiler refuses reaches the caller as the compiler said it.
TEST(IndexFileTest, RefusesDateKeysAndPassesOnTheCompilersErrors) {
  // DATA is a date field, which the index refuses as a key type. NADA is refused by the table's
  // compiler. After either refusal TagCount is still 0, so a failed AddTag leaves no entry behind.
  TempDir dir;
  TFakeTable table(kMovFields, 4);
  TIndexFile index(&table);
  OpenIndex(index, dir.File("mov.mdx"), pager::pfExclusiveCreate);
  struct Case {
    const char* expression;
    std::string message;
  } cases[] = {
      {"DATA", kStrInvalidIndexType},
      {"NADA", "unknown field NADA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    try {
      index.AddTag("T", c.expression, 0);
      ADD_FAILURE() << "no error";
    } catch (const pager::EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(index.TagCount(), 0);
  }
}

TEST(IndexFileTest, RefusesA48thTag) {
  TPairIndex p;
  for (int i = 0; i < kMaxTags; ++i) {
    p.index.AddTag("T" + std::to_string(i), "NOME", 0);
  }
  // This shows that kMaxTags is 47, so the next AddTag is the 48th.
  EXPECT_EQ(p.index.TagCount(), 47);
  try {
    p.index.AddTag("T47", "NOME", 0);
    ADD_FAILURE() << "no error";
  } catch (const pager::EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), kStrTooManyIndexes);
  }
}

// The table decides: a table other handles share has no tag added to it.
TEST(IndexFileTest, AddingATagNeedsExclusiveAccess) {
  // The index is created and closed under exclusive access first. Only then is the table marked
  // shared and the file reopened shared, where AddTag must throw.
  TempDir dir;
  TFakeTable table(kPairFields, 2);
  {
    TIndexFile index(&table);
    OpenIndex(index, dir.File("p.mdx"), pager::pfExclusiveCreate);
    index.AddTag("A", "NOME", 0);
  }
  table.SetShared(true);
  TIndexFile index(&table);
  OpenIndex(index, dir.File("p.mdx"), pager::pfSharedOpen);
  try {
    index.AddTag("B", "NOME", 0);
    ADD_FAILURE() << "no error";
  } catch (const pager::EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), pager::kStrNeedExclusiveAccess);
  }
}

TEST(IndexFileTest, DescribeTagReportsExpressionAndOptions) {
  TPairIndex p;
  p.index.AddTag("A", "nome", ixDescending | ixUnique);
  p.index.AddTag("B", "VALOR", ixPrimary);
  TTagDescription a, b;
  // DescribeTag finds the tag whatever the case of its name. It upper-cases the expression, from
  // "nome" to NOME, and adds ixExpression to the options the tag was made with.
  p.index.DescribeTag("a", a);
  p.index.DescribeTag("B", b);
  EXPECT_EQ(a.index_file, "A");
  EXPECT_EQ(a.sort_field, "NOME");
  EXPECT_EQ(a.options, ixExpression | ixDescending | ixUnique);
  EXPECT_EQ(b.options, ixExpression | ixPrimary);
  EXPECT_TRUE(b.from_file);
}

// ---- Maintenance
// ------------------------------------------------------------------------

TEST(IndexMaintenanceTest, UniqueTagKeepsTheFirstRecordOfAKey) {
  TPairIndex p;
  p.index.AddTag("U", "NOME", ixUnique);
  for (int v : {1, 2, 3}) {
    // The records are 1 ANA, 2 BIA and 3 ANA. Record 3 repeats ANA, so the unique tag keeps only
    // records 1 and 2.
    idx_test::Append(p.table, p.index, PairRecord(v == 2 ? "BIA" : "ANA", v));
  }
  p.index.UseTag("U");
  EXPECT_EQ(WalkForward(p.index), (std::vector<int32_t>{1, 2}));
}

TEST(IndexMaintenanceTest, EmptiedTreeAcceptsNewKeys) {
  TPairIndex p;
  p.index.AddTag("N", "VALOR", 0);
  TIndexFile& index = p.index;
  index.UseTag("N");
  std::vector<std::string> records;
  for (int i = 0; i < 500; ++i) records.push_back(PairRecord("X", i));
  for (int i = 0; i < 500; ++i)
    ASSERT_TRUE(index.InsertKeys(i + 1, Bytes(records[i])));
  // All 500 keys are removed again. CheckTrees is then given 1000 as the record count, and the
  // emptied tree must still pass and take a new key.
  for (int i = 0; i < 500; ++i) index.RemoveKeys(i + 1, Bytes(records[i]));
  EXPECT_TRUE(WalkForward(index).empty());
  EXPECT_TRUE(index.CheckTrees(1000).empty());
  ASSERT_TRUE(index.InsertKeys(7, Bytes(records[3])));
  EXPECT_EQ(WalkForward(index), std::vector<int32_t>{7});
}

// ---- Search and ranges on a small tag
// -------------------------------------------------

class SmallTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each record's VALOR is 1, and only the NOME tag exists until a test attaches another.
    OpenIndex(*index_, dir_.File("p.mdx"), pager::pfExclusiveCreate);
    index_->AddTag("NOMES", "NOME", 0);
    // Record numbers in key order: 2 (ANA), 4 (ANA), 1 (BIA), 3 (CAIO).
    for (const char* n : {"BIA", "ANA", "CAIO", "ANA"}) {
      idx_test::Append(table_, *index_, PairRecord(n, 1));
    }
    index_->UseTag("NOMES");
  }
  // NOME is a 12-character field, so search keys are padded with spaces to the stored key's width;
  // otherwise "ANA" would not equal the stored key.
  std::string Key(const std::string& text) {
    std::string k = text;
    k.resize(12, ' ');
    return k;
  }

  TempDir dir_;
  TFakeTable table_{kPairFields, 2};
  TIndexFile file_{&table_};
  TIndexFile* index_ = &file_;
};

TEST_F(SmallTagTest, SeekKeyOfEveryKind) {
  struct Case {
    const char* key;
    TSearchKind kind;
    int32_t record;  // -1: fails
  } cases[] = {
      {"ANA", skEqual, 2},         {"ANA", skGreaterOrEqual, 2},
      {"ANA", skGreater, 1},       {"AN", skEqual, -1},
      {"AN", skGreaterOrEqual, 2}, {"BZ", skGreater, 3},
      {"CAIO", skGreater, -1},     {"D", skGreaterOrEqual, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.kind));
    index_->First();
    index_->Next();
    index_->Next();  // on record 4
    // Every case starts on record 4, so a failed seek shows by leaving the index there. "AN"
    // padded is not equal to "ANA", so skEqual fails while skGreaterOrEqual lands on record 2.
    // "BZ" with skGreater reaches CAIO (record 3).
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
      {"ANA", "ANA", {2, 4}}, {"A", "Z", {2, 4, 1, 3}}, {"B", "BIA", {1}},
      {"C", "B", {}},         {"D", "E", {}},           {"", "A", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.low) + ".." + c.high);
    // Both ends of the range are inclusive: "ANA".."ANA" yields both ANA records. A low end above
    // the high end yields nothing. The blank low key up to "A" padded also yields nothing, because
    // "ANA" sorts above "A" followed by spaces.
    index_->SetKeyRange(Bytes(Key(c.low)), Bytes(Key(c.high)));
    // One leaf: the count is the range's own.
    EXPECT_EQ(index_->PositionCount(), static_cast<int32_t>(c.records.size()));
    EXPECT_EQ(WalkForward(*index_), c.records);
    std::vector<int32_t> reversed(c.records.rbegin(), c.records.rend());
    EXPECT_EQ(WalkBackward(*index_), reversed);
    index_->DropKeyRange();
  }
  AttachTag(table_, *index_, "VALOR", "VALOR");
  index_->UseTag("NOMES");
  index_->SetKeyRange(Bytes(Key("B")), Bytes(Key("C")));
  // A range belongs to its tag. Switching to VALOR shows all 4 records, and switching back, even
  // as "nomes", brings the range back.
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
  // The index stays on record 3 from the previous GoToRecord.
  index_->GoToRecord(99);  // no such record: stays
  EXPECT_EQ(index_->CurrentRecord(), 3);
}

TEST_F(SmallTagTest, CursorWalksAndTurnsValuesIntoKeys) {
  // The cursor reads the index's own position. After SeekKey moves index_, the cursor reports
  // record 1.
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
  // ValueToKey pads text to the tag's 12-byte key, exactly as Key does, so the result can be
  // passed straight to SeekKey.
  EXPECT_TRUE(cursor.ValueToKey(db::TVariant("BIA"), key));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 12), Key("BIA"));
  ASSERT_TRUE(index_->SeekKey(key, skEqual));
  EXPECT_EQ(cursor.CurrentRecord(), 1);
}

// Conditions other dBase programs wrote reach the key compiler in its own
// words; text literals and numbers stay as they are.
TEST(TagConditionTest, DottedWordsBecomeTheKeyLanguagesWords) {
  struct Case {
    const char* stored;
    const char* compiled;
  };
  // Traced from the cases: .NOT., .AND. and .OR. become the bare word with spaces where the dots
  // were, in any case. .T. and .F. become "(1 = 1)" and "(1 = 0)". Text inside quotes, numbers
  // such as 1.5 and .5, and unknown dotted words such as .NOTE. are left as they are.
  const Case kCases[] = {
      {".NOT. DELETED()", " NOT  DELETED()"},
      {".FALSE.", "(1 = 0)"},
      {"a=1.and..t..OR.B = .f.", "a=1 AND (1 = 1) OR B = (1 = 0)"},
      {"NOME = \".NOT.\" .Or. X = '.T.'", "NOME = \".NOT.\"  OR  X = '.T.'"},
      {"VALOR > 1.5 .AND. VALOR < .5", "VALOR > 1.5  AND  VALOR < .5"},
      {".NOTE. .X.", ".NOTE. .X."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(ConditionForCompiler(c.stored), c.compiled);
  }
}

}  // namespace
}  // namespace idx
