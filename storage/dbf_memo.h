// Memo files: the contents of memo ('M'), binary ('B') and OLE ('G') fields,
// kept beside the table (".dbt", or ".fpt" for FoxPro tables). The field
// holds the number of the memo's first block.
//
// Header (512 bytes; other bytes zero when created):
// | Format      | Bytes 0-3                      | Block size               |
// |-------------|--------------------------------|--------------------------|
// | dBase III   | next free block, little-endian | always 512; byte 16 := 3 |
// | dBase IV, 7 | next free block, little-endian | bytes 20-21, LE          |
// | FoxPro      | next free block, big-endian    | bytes 6-7, big-endian    |
//
// An existing memo file of a dBase table says its own layout, whatever the
// table's bytes say (a level-3 table may carry a language driver; a dBase IV
// one may have none): a block size of 64 to 32768 that is a multiple of 64
// at bytes 20-21 is the dBase IV layout; anything else there (dBase III
// programs leave zero or stray bytes) is the dBase III layout.
//
// Block N starts at N * block size; block 0 (the header) is never a memo.
// A memo starts at its first block and runs on through the next ones:
//   dBase III    the text, then 1A 1A; the rest of the last block spaces.
//   dBase IV, 7  FF FF 08 00, length of text + 8 (LE 32 bits), the text.
//   FoxPro       type 1 (BE 32 bits), text length (BE 32 bits), the text.
// Freed blocks are never reused: a memo that outgrows its blocks moves to the
// end of the file.
#ifndef STORAGE_DBF_MEMO_H_
#define STORAGE_DBF_MEMO_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pager/dbf_pgfile.h"

namespace storage {

// Offsets in the memo file's header and in a memo's first block (the
// tables above).
namespace memo_offset {
inline constexpr int kNextFreeBlock = 0;
inline constexpr int kFoxProBlockSize = 6;
inline constexpr int kDBase3Version = 16;
inline constexpr int kBlockSize = 20;
// A memo's first block: its mark (dBase IV, 7) or type (FoxPro), then its
// length.
inline constexpr int kMemoLength = 4;
inline constexpr int kMemoText = 8;
inline constexpr unsigned char kDBase4Mark[4] = {0xFF, 0xFF, 0x08, 0x00};
}  // namespace memo_offset

class TDbfFile;

class TMemoFile : public pager::TPagedFile {
 public:
  // `version` is the table's (2, 3, 5 or 6).
  TMemoFile(TDbfFile* table, int version);
  ~TMemoFile() override;

  // The block size asked for when the file is created (the dataset asks 512).
  void SetRequestedBlockSize(int32_t size) { requested_block_size_ = size; }
  int Version() const { return version_; }

  // Opens the file in the mode already set (a create mode writes a new
  // header).
  virtual void OpenMemo();
  virtual void CloseMemo();

  virtual int32_t BlockSize();
  // Length of the memo whose first block is in the block buffer; -1 for a
  // dBase III memo (it has no stored length).
  virtual int32_t MemoLength();
  virtual int32_t NextFreeBlock();
  virtual void SetNextFreeBlock(int32_t block);
  virtual void SetBlockSize(int32_t size);

  // The memo starting at `block` (empty for block <= 0). Never throws:
  // unreadable blocks end the memo.
  virtual std::string ReadMemo(int32_t block);
  // Stores `text` and answers the memo's block number (0 for an empty text):
  // the same block when the text still fits the blocks of a memo of
  // `previous_length` bytes at `block`, else new blocks at the end of the
  // file. Write failures set the write error. Throws pager::EDbfError,
  // writing nothing, when the text cannot be stored: the file has no block
  // size, or a dBase III memo would hold the end mark 0x1A.
  virtual int32_t WriteMemo(int32_t block, int32_t previous_length,
                            const std::string& text);

 protected:
  TDbfFile* table_;
  int version_;

 private:
  void DecideLayout();
  int HeaderBytes() const;
  int TrailerBytes() const;
  void ReadBlock(int32_t block);
  std::string ReadTerminatedMemo(int32_t block, int32_t size);

  int32_t requested_block_size_ = 512;
  std::vector<unsigned char> block_;
};

// The memo object of a table whose memo file is missing: reads as empty,
// writes nothing, grants every lock.
class TNullMemoFile : public TMemoFile {
 public:
  TNullMemoFile(TDbfFile* table, int version) : TMemoFile(table, version) {}
  void OpenMemo() override {}
  void CloseMemo() override {}
  int32_t BlockSize() override { return 0; }
  int32_t MemoLength() override { return 0; }
  int32_t NextFreeBlock() override { return 0; }
  void SetNextFreeBlock(int32_t) override {}
  void SetBlockSize(int32_t) override {}
  std::string ReadMemo(int32_t) override { return std::string(); }
  // Throws for any text but the empty one: a memo is never dropped.
  int32_t WriteMemo(int32_t, int32_t, const std::string& text) override;
};

}  // namespace storage

#endif  // STORAGE_DBF_MEMO_H_
