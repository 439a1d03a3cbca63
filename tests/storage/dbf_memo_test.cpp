// Memo files as other programs leave them: the layout is the memo file's
// own, and a memo is stored whole or refused, never dropped.
#include "storage/dbf_memo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "storage/dbf_dbffile.h"
#include "tests/support/support.h"

namespace storage {
namespace {

using pager::EDbfError;
using pager::PutLE16;
using pager::PutLE32;
using testing_support::TempDir;

// A table with fields ID C4 and NOTE M10 and one record whose memo is at
// `block` (0: none): version byte `version`, language driver `driver`.
std::string MemoTable(unsigned char version, unsigned char driver, int block) {
  std::string b(32, '\0');
  auto* h = reinterpret_cast<unsigned char*>(b.data());
  h[0] = version;
  h[1] = 124;
  h[2] = 1;
  h[3] = 1;
  PutLE32(h + 4, 1);
  PutLE16(h + 8, 32 + 2 * 32 + 1);
  PutLE16(h + 10, 1 + 4 + 10);
  h[29] = driver;
  auto field = [&b](const char* name, char type, int length) {
    std::string d(32, '\0');
    d.replace(0, std::string(name).size(), name);
    d[11] = type;
    d[16] = static_cast<char>(length);
    b += d;
  };
  field("ID", 'C', 4);
  field("NOTE", 'M', 10);
  b += '\x0D';
  char number[11];
  std::snprintf(number, sizeof number, "%10d", block);
  b += std::string(" 1   ") + (block > 0 ? number : "          ");
  b += '\x1A';
  return b;
}

// A dBase III memo file as python3-dbf writes it: the next free block, zeros
// to 512, then each memo ended by 1A 1A.
std::string DBase3Memos(const std::string& first) {
  std::string b(512, '\0');
  PutLE32(reinterpret_cast<unsigned char*>(b.data()), 2);
  std::string block = first + "\x1A\x1A";
  block.resize(512, '\0');
  return b + block;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void Open(TDbfFile& table, const std::string& path) {
  table.SetFileName(path);
  table.SetMode(pager::pfExclusiveOpen);
  table.OpenTable();
}

// A level-3 table that carries a language driver (as python3-dbf writes
// it) has dBase III memos: they read, and a new one is stored in that form.
TEST(MemoFileTest, DBase3MemosOfATableWithALanguageDriver) {
  TempDir dir;
  Write(dir.File("t.dbf"), MemoTable(0x83, 0x02, 1));
  Write(dir.File("t.dbt"), DBase3Memos("hello memo"));
  {
    TDbfFile table;
    Open(table, dir.File("t.dbf"));
    TMemoFile& memo = *table.MemoFile();
    EXPECT_EQ(memo.ReadMemo(1), "hello memo");
    EXPECT_EQ(memo.WriteMemo(0, 0, "second"), 2);
    EXPECT_EQ(memo.ReadMemo(2), "second");
  }
  std::string dbt = platform::ReadWholeFile(dir.File("t.dbt"));
  ASSERT_EQ(dbt.size(), 1536u);
  EXPECT_EQ(dbt.substr(1024, 8), "second\x1A\x1A");
  EXPECT_EQ(dbt[0], 3);  // the next free block
}

// A 0x1A inside a dBase III memo is text unless it ends the memo: another
// 0x1A or a NUL after it (as python3-dbf writes "abc 1A def" and then its
// own end mark and NULs).
TEST(MemoFileTest, DBase3MemoEndsAtTheEndMarkNotAtALoneOne) {
  TempDir dir;
  Write(dir.File("t.dbf"), MemoTable(0x83, 0x00, 1));
  Write(dir.File("t.dbt"), DBase3Memos("abc\x1A"
                                       "def"));
  TDbfFile table;
  Open(table, dir.File("t.dbf"));
  TMemoFile& memo = *table.MemoFile();
  EXPECT_EQ(memo.ReadMemo(1),
            "abc\x1A"
            "def");
  int32_t block = memo.WriteMemo(0, 0,
                                 "a\x1A"
                                 "b\x1A"
                                 "c");
  EXPECT_EQ(memo.ReadMemo(block),
            "a\x1A"
            "b\x1A"
            "c");
}

// A memo whose 0x1A would end it early in a dBase III memo file is refused
// and nothing is written.
TEST(MemoFileTest, DBase3MemoRefusesTheEndMark) {
  TempDir dir;
  Write(dir.File("t.dbf"), MemoTable(0x83, 0x00, 1));
  Write(dir.File("t.dbt"), DBase3Memos("x"));
  TDbfFile table;
  Open(table, dir.File("t.dbf"));
  for (std::string text :
       {std::string("a\x1A\x1A"
                    "b"),
        std::string("a\x1A\0b", 4), std::string("ends\x1A")}) {
    SCOPED_TRACE(text);
    try {
      table.MemoFile()->WriteMemo(0, 0, text);
      ADD_FAILURE() << "no error";
    } catch (const EDbfError& e) {
      EXPECT_NE(std::string(e.what()).find("0x1A"), std::string::npos);
    }
  }
  table.CloseTable();
  EXPECT_EQ(platform::ReadWholeFile(dir.File("t.dbt")), DBase3Memos("x"));
}

// A dBase IV memo file keeps its layout when the table's bytes say level 3
// (version 0x8B without a driver, or 0x83).
TEST(MemoFileTest, DBase4MemoFileUnderALevel3Table) {
  for (unsigned char version : {0x8B, 0x83}) {
    SCOPED_TRACE(int{version});
    TempDir dir;
    Write(dir.File("t.dbf"), MemoTable(version, 0x00, 0));
    std::string dbt(512, '\0');
    PutLE32(reinterpret_cast<unsigned char*>(dbt.data()), 1);
    PutLE16(reinterpret_cast<unsigned char*>(dbt.data()) + 20, 512);
    Write(dir.File("t.dbt"), dbt);
    TDbfFile table;
    Open(table, dir.File("t.dbf"));
    EXPECT_EQ(table.MemoFile()->WriteMemo(0, 0,
                                          "a\x1A"
                                          "b"),
              1);
    EXPECT_EQ(table.MemoFile()->ReadMemo(1),
              "a\x1A"
              "b");
    table.CloseTable();
    std::string after = platform::ReadWholeFile(dir.File("t.dbt"));
    EXPECT_EQ(after.substr(512, 4), std::string("\xFF\xFF\x08\x00", 4));
  }
}

// Without its memo file a table still reads, but a memo is never dropped:
// storing one fails and names the file.
TEST(MemoFileTest, MissingMemoFileRefusesAMemo) {
  TempDir dir;
  Write(dir.File("t.dbf"), MemoTable(0x83, 0x00, 0));
  TDbfFile table;
  Open(table, dir.File("t.dbf"));
  TMemoFile& memo = *table.MemoFile();
  EXPECT_EQ(memo.ReadMemo(1), "");
  EXPECT_EQ(memo.WriteMemo(0, 0, ""), 0);
  try {
    memo.WriteMemo(0, 0, "text");
    ADD_FAILURE() << "no error";
  } catch (const EDbfError& e) {
    EXPECT_NE(std::string(e.what()).find("t.dbt"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace storage
