/*
 * Presents an index file's ordered path as a record cursor, forwarding each call to the TIndexFile
 * it was built on. Each call that moves the path holds a TTreeGuard while it runs, and all but
 * GoToRecord call Resync before moving. ValueToKey turns a search value into key bytes in the
 * file's key format, answering false for numeric keys and true for text.
 */
#include "index/dbf_idxcur.h"

#include <cstring>

#include "expr/dbf_prsdef.h"

namespace idx {

TIndexCursor::TIndexCursor(TIndexFile* index_file)
    : pager::TVirtualCursor(index_file), index_file_(index_file) {}

int32_t TIndexCursor::CurrentRecord() { return index_file_->CurrentRecord(); }

int32_t TIndexCursor::Position() { return index_file_->Position(); }

int32_t TIndexCursor::PositionCount() { return index_file_->PositionCount(); }

void TIndexCursor::GoToRecord(int32_t recno) {
  // Already there (a search just put the path on it): the tree is not read.
  if (index_file_->CurrentRecord() == recno) return;
  TIndexFile::TTreeGuard guard(index_file_);
  index_file_->GoToRecord(recno);
}

void TIndexCursor::SetPosition(int32_t position) {
  TIndexFile::TTreeGuard guard(index_file_);
  index_file_->Resync(false);
  index_file_->SetPosition(position);
}

bool TIndexCursor::MoveNext() {
  TIndexFile::TTreeGuard guard(index_file_);
  // Resync gets true for the relative moves (MoveNext, MovePrior) and false for the absolute ones.
  index_file_->Resync(true);
  return index_file_->Next();
}

bool TIndexCursor::MovePrior() {
  TIndexFile::TTreeGuard guard(index_file_);
  index_file_->Resync(true);
  return index_file_->Prior();
}

void TIndexCursor::MoveBeforeFirst() {
  TIndexFile::TTreeGuard guard(index_file_);
  index_file_->Resync(false);
  index_file_->First();
}

void TIndexCursor::MoveAfterLast() {
  TIndexFile::TTreeGuard guard(index_file_);
  index_file_->Resync(false);
  index_file_->Last();
}

bool TIndexCursor::ValueToKey(const db::TVariant& value,
                              unsigned char* buffer) {
  const int length = index_file_->KeyLength();
  if (index_file_->KeyType() == 'N') {
    double number = value.AsFloat();
    // Production keys take 11 bytes from NumericKey plus a zero twelfth byte; other indexes take
    // the double's own bytes.
    if (index_file_->IsProduction()) {
      unsigned char key[12];
      TIndexFile::NumericKey(&number, expr::etFloat, key);
      std::memcpy(buffer, key, 11);
      buffer[11] = 0;
    } else {
      std::memcpy(buffer, &number, sizeof number);
    }
    return false;
  }
  std::string text = value.AsString();
  // Text is cut or space-padded to the key length: with length 10, "ABC" becomes "ABC" and seven
  // spaces.
  size_t n = std::min(text.size(), static_cast<size_t>(length));
  std::memcpy(buffer, text.data(), n);
  std::memset(buffer + n, ' ', static_cast<size_t>(length) - n);
  return true;
}

}  // namespace idx
