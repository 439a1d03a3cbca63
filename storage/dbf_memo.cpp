/*
 * Reads and writes memo texts in a block-structured memo file built on TPagedFile. The record size
 * equals the block size, so block N is record N. OpenMemo sets up the paged file and, for an
 * existing file, decides its layout from the header; for a new file it writes the block size and
 * the first free block. The block size and next free block are read from header bytes in the byte
 * order of the version. ReadMemo uses the stored length in dBase IV and FoxPro memos and scans for
 * the end mark in dBase III ones. WriteMemo rewrites in place, or appends at the next free block
 * while holding a lock on record 0.
 */
#include "storage/dbf_memo.h"

#include <algorithm>
#include <cstring>

#include "platform/sysutils.h"
#include "storage/dbf_fields.h"
#include "storage/dbf_str.h"

namespace storage {

using pager::GetLE16;
using pager::GetLE32;
using pager::kVersionDBase3;
using pager::kVersionFoxPro;
using pager::PutLE16;
using pager::PutLE32;

namespace {

// The header is 512 bytes, whatever the block size.
constexpr int32_t kMemoHeaderSize = 512;

// FoxPro memo files store their numbers big-endian; these two helpers read and write them.
uint32_t GetBE32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | p[3];
}

void PutBE32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace

TMemoFile::TMemoFile(TDbfFile* table, int version)
    : table_(table), version_(version) {}

TMemoFile::~TMemoFile() = default;

void TMemoFile::OpenMemo() {
  // Records are numbered from the start of the file and dBase locking is off. Both are set before
  // OpenFile opens the file.
  SetRecordsAfterHeader(false);
  SetDbaseLocks(false);
  OpenFile();
  SetHeaderSize(kMemoHeaderSize);
  // Only an existing file's header can say its layout; a new file keeps the table's version.
  if (!IsCreateMode()) DecideLayout();
  // Byte 16 of a dBase III header is set to 3 at every open, not only when the file is created.
  if (version_ == kVersionDBase3) Header()[memo_offset::kDBase3Version] = 3;
  if (IsCreateMode()) {
    int32_t requested = requested_block_size_;
    // The first free block is the first one past the 512-byte header. Block size 64 gives 8 and
    // 512 gives 1; a size above 512, or not positive, gives 1.
    SetNextFreeBlock(requested > 0 && requested <= kMemoHeaderSize
                         ? kMemoHeaderSize / requested
                         : 1);
    SetBlockSize(requested);
    HeaderChanged();
  }
  // A FoxPro file whose header holds no block size gets 512.
  if (version_ == kVersionFoxPro && BlockSize() == 0) {
    SetBlockSize(512);
    HeaderChanged();
  }
  // The record size follows the block size, so ReadRecord(n) reads block n.
  SetRecordSize(BlockSize());
  // The block buffer is two bytes longer than a block; a negative block size is treated as 0.
  block_.assign(static_cast<size_t>(std::max(BlockSize(), 0)) + 2, 0);
}

void TMemoFile::CloseMemo() { CloseFile(); }

// The layout comes from the memo file (see the top of the header).
void TMemoFile::DecideLayout() {
  if (version_ == kVersionFoxPro) return;
  int size = GetLE16(Header() + memo_offset::kBlockSize);
  // A size of 512 reads as dBase IV; a size of 0 or 100 reads as dBase III.
  bool dbase4 = size >= 64 && size <= 32768 && size % 64 == 0;
  // A table claiming dBase III whose memo has a valid size becomes dBase IV. Any other version
  // with no valid size becomes dBase III.
  if (dbase4 && version_ == kVersionDBase3) {
    version_ = pager::kVersionDBase4;
  } else if (!dbase4) {
    version_ = kVersionDBase3;
  }
}

int32_t TNullMemoFile::WriteMemo(int32_t, int32_t, const std::string& text) {
  if (text.empty()) return 0;
  throw pager::EDbfError(
      platform::FormatText(kStrMemoFileMissing, {FileName()}));
}

int32_t TMemoFile::BlockSize() {
  const unsigned char* h = Header();
  // Until the 512-byte header is set up, the block size reads as 0.
  if (HeaderSize() < kMemoHeaderSize) return 0;
  switch (version_) {
    case kVersionDBase3:
      // A dBase III file stores no block size; it is always 512.
      return 512;
    case kVersionFoxPro:
      // The FoxPro size is 16 bits, big-endian.
      return (h[memo_offset::kFoxProBlockSize] << 8) |
             h[memo_offset::kFoxProBlockSize + 1];
    default:
      return GetLE16(h + memo_offset::kBlockSize);
  }
}

void TMemoFile::SetBlockSize(int32_t size) {
  unsigned char* h = Header();
  if (HeaderSize() < kMemoHeaderSize) return;
  if (version_ == kVersionFoxPro) {
    h[memo_offset::kFoxProBlockSize] = static_cast<unsigned char>(size >> 8);
    h[memo_offset::kFoxProBlockSize + 1] = static_cast<unsigned char>(size);
  } else if (version_ != kVersionDBase3) {
    PutLE16(h + memo_offset::kBlockSize, static_cast<uint16_t>(size));
  }
}

int32_t TMemoFile::NextFreeBlock() {
  if (HeaderSize() < kMemoHeaderSize) return 0;
  const unsigned char* at = Header() + memo_offset::kNextFreeBlock;
  return static_cast<int32_t>(version_ == kVersionFoxPro ? GetBE32(at)
                                                         : GetLE32(at));
}

void TMemoFile::SetNextFreeBlock(int32_t block) {
  if (HeaderSize() < kMemoHeaderSize) return;
  if (version_ == kVersionFoxPro) {
    PutBE32(Header() + memo_offset::kNextFreeBlock,
            static_cast<uint32_t>(block));
  } else {
    PutLE32(Header() + memo_offset::kNextFreeBlock,
            static_cast<uint32_t>(block));
  }
}

int32_t TMemoFile::MemoLength() {
  // The buffer cannot hold the 8-byte memo head, so the length reads as 0.
  if (block_.size() < memo_offset::kMemoText) return 0;
  switch (version_) {
    case kVersionDBase3:
      return -1;
    case kVersionFoxPro:
      return static_cast<int32_t>(
          GetBE32(block_.data() + memo_offset::kMemoLength));
    default:
      if (std::memcmp(block_.data(), memo_offset::kDBase4Mark, 4) == 0) {
        // The stored length counts the 8-byte head, so the head is subtracted: a stored 108 is 100
        // bytes of text.
        return static_cast<int32_t>(
                   GetLE32(block_.data() + memo_offset::kMemoLength)) -
               memo_offset::kMemoText;
      }
      return -1;  // a memo without the block header reads like dBase III
  }
}

int TMemoFile::HeaderBytes() const {
  return version_ == kVersionDBase3 ? 0 : memo_offset::kMemoText;
}
int TMemoFile::TrailerBytes() const {
  return version_ == kVersionDBase3 ? 2 : 0;
}

void TMemoFile::ReadBlock(int32_t block) {
  std::fill(block_.begin(), block_.end(), 0);
  ReadRecord(block, block_.data());
}

std::string TMemoFile::ReadMemo(int32_t block) {
  std::string text;
  int32_t size = BlockSize();
  // A block of zero or less, a file with no block size, or a closed file gives empty text.
  if (block <= 0 || size <= 0 || !Active()) return text;
  int64_t start = int64_t{block} * size;
  int64_t file_size = StreamSize();
  if (version_ != kVersionDBase3) {
    // A stored length: read the text as one run of bytes, which also serves
    // block sizes smaller than the 8-byte memo header.
    unsigned char head[memo_offset::kMemoText] = {};
    if (ReadBytes(start, head, memo_offset::kMemoText, !DbaseLocks()) ==
        memo_offset::kMemoText) {
      int64_t length = -1;
      if (version_ == kVersionFoxPro) {
        length = GetBE32(head + memo_offset::kMemoLength);
      } else if (std::memcmp(head, memo_offset::kDBase4Mark, 4) == 0) {
        length = int64_t{GetLE32(head + memo_offset::kMemoLength)} -
                 memo_offset::kMemoText;
      }
      if (length >= 0) {
        // The stored length may lie; never read past the file.
        int64_t text_start = start + memo_offset::kMemoText;
        // If the stored length says 1,000,000 but the file ends 300 bytes after the text starts,
        // 300 bytes are read. The text is then cut to what ReadBytes returned.
        length = std::min<int64_t>(
            length, std::max<int64_t>(file_size - text_start, 0));
        text.resize(static_cast<size_t>(length));
        text.resize(static_cast<size_t>(
            ReadBytes(text_start, text.data(), length, !DbaseLocks())));
        return text;
      }
    }
    // A FoxPro memo whose head cannot be read is empty. A dBase IV block without the mark falls
    // through to the end-mark scan.
    if (version_ == kVersionFoxPro) return text;
  }
  return ReadTerminatedMemo(block, size);
}

// A memo without a stored length (dBase III): the text ends at a 0x1A
// followed by 0x1A or 0; read block by block. A lone 0x1A followed by more
// text belongs to the text.
std::string TMemoFile::ReadTerminatedMemo(int32_t block, int32_t size) {
  std::string text;
  // A block of one byte cannot hold the two-byte end mark.
  if (size < 2) return text;
  if (block_.size() < static_cast<size_t>(size) + 2) block_.assign(size + 2, 0);
  ReadBlock(block);
  for (;;) {
    const unsigned char* b = block_.data();
    // The scan stops one byte before the end of the block, so eof[1] always lies inside the block.
    const unsigned char* end = b + size - 1;
    for (const unsigned char* eof = b; eof < end; ++eof) {
      eof = static_cast<const unsigned char*>(
          std::memchr(eof, 0x1A, static_cast<size_t>(end - eof)));
      if (eof == nullptr) break;
      // A 0x1A followed by 0x1A or 0 ends the text. A lone one lets the loop search on from the
      // next byte.
      if (eof[1] == 0x1A || eof[1] == 0) {
        text.append(reinterpret_cast<const char*>(b), eof - b);
        return text;
      }
    }
    // No end mark lies wholly inside this block, so the whole block is text, including a 0x1A in
    // its last byte.
    text.append(reinterpret_cast<const char*>(b), size);
    bool ended_with_eof = b[size - 1] == 0x1A;
    std::fill(block_.begin(), block_.end(), 0);
    // A block that cannot be read ends the memo.
    if (ReadRecord(++block, block_.data()) <= 0) return text;
    // The mark can span two blocks: the last byte was 0x1A and the next block starts with 0x1A or
    // 0. The 0x1A already appended is then dropped.
    if (ended_with_eof && (block_[0] == 0x1A || block_[0] == 0)) {
      text.pop_back();
      return text;
    }
  }
}

int32_t TMemoFile::WriteMemo(int32_t block, int32_t previous_length,
                             const std::string& text) {
  if (text.empty()) return 0;
  int32_t size = BlockSize();
  if (size <= 0) {
    throw pager::EDbfError(
        platform::FormatText(kStrMemoUnusable, {FileName()}));
  }
  if (version_ == kVersionDBase3) {
    // A 0x1A followed by more text reads back as text; one followed by
    // 0x1A or NUL, or at the end, would end the memo there.
    size_t mark = text.find('\x1A');
    // Finds the first 0x1A that would end the memo. "a\x1Ab" passes; "a\x1A" and "a\x1A\x1A" throw
    // with position 1.
    while (mark != std::string::npos && mark + 1 < text.size() &&
           text[mark + 1] != '\x1A' && text[mark + 1] != '\0') {
      mark = text.find('\x1A', mark + 1);
    }
    if (mark != std::string::npos) {
      throw pager::EDbfError(platform::FormatText(
          kStrMemoEndMark, {platform::IntToStr(static_cast<int64_t>(mark))}));
    }
  }
  int64_t total =
      static_cast<int64_t>(text.size()) + HeaderBytes() + TrailerBytes();
  // Blocks are counted by rounding up. A dBase IV text of 1000 bytes with 512-byte blocks is 1008
  // bytes, so 2 blocks; a dBase III text of 1022 plus its 2 trailer bytes is 1024, also 2.
  int64_t needed = (total + size - 1) / size;
  int64_t had = (static_cast<int64_t>(previous_length) + size - 1) / size;
  // The memo stays at `block` only when it needs no more blocks than previous_length took.
  bool append = block <= 0 || needed > had;
  if (append) {
    // Record 0, the header, is locked and re-read, so two writers never take the same free block.
    LockRecord(0, true);
    ReadHeader();
    block = NextFreeBlock();
    // A header holding 0 as the next free block means a fresh file; block 1 is the first after the
    // header.
    if (block == 0) block = 1;
  }
  // Lay the memo out in whole blocks, then write them one by one.
  std::string image(static_cast<size_t>(needed * size), ' ');
  size_t at = 0;
  if (version_ == kVersionFoxPro) {
    unsigned char* h = reinterpret_cast<unsigned char*>(&image[0]);
    // FoxPro memo type 1 heads the block, then the plain text length.
    PutBE32(h, 1);
    PutBE32(h + memo_offset::kMemoLength, static_cast<uint32_t>(text.size()));
    at = memo_offset::kMemoText;
  } else if (version_ != kVersionDBase3) {
    unsigned char* h = reinterpret_cast<unsigned char*>(&image[0]);
    std::memcpy(h, memo_offset::kDBase4Mark, 4);
    // The dBase IV length counts the 8-byte head as well as the text.
    PutLE32(h + memo_offset::kMemoLength,
            static_cast<uint32_t>(text.size() + memo_offset::kMemoText));
    at = memo_offset::kMemoText;
  }
  std::memcpy(&image[at], text.data(), text.size());
  if (version_ == kVersionDBase3) {
    // The two 0x1A trailer bytes fit because total already counted them.
    image[at + text.size()] = 0x1A;
    image[at + text.size() + 1] = 0x1A;
  }
  auto length = static_cast<int64_t>(image.size());
  // A write cut short (a full disk) failed as much as one that wrote
  // nothing, and blocks are counted only once the memo is in them.
  bool written =
      WriteBytes(int64_t{block} * size, image.data(), length) == length;
  if (!written) SetWriteError();
  RefreshFileSize();
  if (append) {
    if (written) {
      SetNextFreeBlock(block + static_cast<int32_t>(needed));
      HeaderChanged();
      WriteHeader();
    }
    // The header lock is released whether the write succeeded or not.
    UnlockRecord(0);
  }
  // The block is returned even after a failed write; the failure is reported through the write
  // error.
  return block;
}

}  // namespace storage
