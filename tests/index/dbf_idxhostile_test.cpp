// Index files made of bytes a fuzzer found: each once read outside a page
// or a header while being opened, checked, walked or searched. Each must now
// give the engine's error or behave as an index, under the sanitizers too.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "index/dbf_idxfile.h"
#include "platform/sysutils.h"
#include "tests/index/idx_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

using testing_support::TempDir;

struct THostileIndex {
  const char* name;
  const char* file;  // name with the extension that picks the layout
  std::string bytes;
};

// Opens the bytes as an index of a small punch table and does what a
// reader does: check, walk, search, walk a key range.
void Exercise(idx_test::TFakeTable& table, const std::string& path) {
  TIndexFile index(&table);
  index.SetFileName(path);
  index.SetMode(pager::pfReadOnly);
  index.OpenIndex();
  index.CheckTrees(table.RecordCount());
  index.UseTagAt(0);
  std::string record = idx_test::MovRecord("7", "20240305");
  unsigned char key[kKeyBufferSize + 16] = {};
  const unsigned char* made = index.RecordKey(0, idx_test::Bytes(record));
  std::copy(made, made + index.KeyLength(), key);
  for (TSearchKind kind : {skEqual, skGreaterOrEqual, skGreater}) {
    index.SeekKey(key, kind);
  }
  index.SetKeyRange(key, key);
  EXPECT_EQ(idx_test::WalkForward(index).size(), 0u);
  index.DropKeyRange();
}

TEST(IndexHostileTest, DamagedIndexesFailOrWorkWithinTheirBytes) {
  const THostileIndex kCases[] = {
      // A root page past the end reads as an empty leaf; a key range on it
      // once searched from the "before the first entry" marker, entry -1.
      {"empty tree under a key range", "r.ndx",
       std::string("\x02\x00\x00\x00\x0b\xff\x0d\x00\x00\x60\xf0\x00"
                   "\x00\x60\xe9\x91\x5c\x00\x00\xf0",
                   20)},
  };
  for (const THostileIndex& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    idx_test::TFakeTable table(idx_test::kMovFields, 4);
    std::ofstream(dir.File(c.file), std::ios::binary) << c.bytes;
    try {
      Exercise(table, dir.File(c.file));
    } catch (const platform::Exception&) {
      // An error is a fine answer to a damaged file.
    }
  }
}

// A single index header: root page 1, the given maximum keys and key
// record length, by default a numeric key of 8 bytes on "DATA"; one empty
// page.
std::string SingleIndex(uint16_t max_keys, uint16_t key_rec_len,
                        char type = 'N', char key_length = 8,
                        const std::string& expression = "DATA") {
  std::string bytes(1024, '\0');
  bytes[0] = 1;
  bytes[4] = 2;
  bytes[9] = type;
  bytes[12] = key_length;
  bytes[14] = static_cast<char>(max_keys & 0xff);
  bytes[15] = static_cast<char>(max_keys >> 8);
  bytes[18] = static_cast<char>(key_rec_len & 0xff);
  bytes[19] = static_cast<char>(key_rec_len >> 8);
  bytes.replace(24, expression.size(), expression);
  return bytes;
}

TEST(IndexHostileTest, TagSizesWhoseProductPassesAnIntAreRefused) {
  TempDir dir;
  idx_test::TFakeTable table(idx_test::kMovFields, 4);
  for (uint16_t size : {uint16_t{0xffff}, uint16_t{0x8001}}) {
    SCOPED_TRACE(size);
    std::ofstream(dir.File("d.ndx"), std::ios::binary | std::ios::trunc)
        << SingleIndex(size, size);
    TIndexFile index(&table);
    index.SetFileName(dir.File("d.ndx"));
    index.SetMode(pager::pfReadOnly);
    EXPECT_THROW(index.OpenIndex(), pager::EDbfError);
  }
}

// The key length comes from the file; on a plain text field it may be
// longer than the field, whose bytes are then followed by spaces, never by
// whatever lies after the record.
TEST(IndexHostileTest, AKeyLongerThanItsFieldIsFilledWithSpaces) {
  TempDir dir;
  idx_test::TFakeTable table(idx_test::kMovFields, 4);
  std::ofstream(dir.File("h.ndx"), std::ios::binary)
      << SingleIndex(10, 48, 'C', 40, "HORA");
  TIndexFile index(&table);
  index.SetFileName(dir.File("h.ndx"));
  index.SetMode(pager::pfReadOnly);
  index.OpenIndex();
  ASSERT_EQ(index.KeyLength(), 40);
  std::string record = idx_test::MovRecord("7", "20240305", "08:15:00");
  const unsigned char* key = index.RecordKey(0, idx_test::Bytes(record));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), 40),
            "08:15:00" + std::string(32, ' '));
}

}  // namespace
}  // namespace idx
