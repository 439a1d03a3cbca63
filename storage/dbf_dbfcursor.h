// TDbfCursor: the physical order of a table, record 1 to the last.
//
// The current number is 0 before the first record and count + 1 after the
// last one; deleted records are visited too (the dataset skips them).
#ifndef STORAGE_DBF_DBFCURSOR_H_
#define STORAGE_DBF_DBFCURSOR_H_

#include "pager/dbf_cursor.h"

namespace storage {

class TDbfCursor : public pager::TVirtualCursor {
 public:
  explicit TDbfCursor(pager::TPagedFile* file) : pager::TVirtualCursor(file) {}

  int32_t CurrentRecord() override { return current_; }
  int32_t Position() override { return current_; }
  int32_t PositionCount() override { return File()->RecordCount(); }
  void GoToRecord(int32_t recno) override { current_ = recno; }
  void SetPosition(int32_t position) override { current_ = position; }
  bool MoveNext() override {
    if (File()->IsRecordPresent(current_)) {
      ++current_;
      return File()->IsRecordPresent(current_);
    }
    current_ = File()->RecordCount() + 1;
    return false;
  }
  bool MovePrior() override {
    if (current_ > 0) {
      --current_;
      return current_ > 0;
    }
    current_ = 0;
    return false;
  }
  void MoveBeforeFirst() override { current_ = 0; }
  void MoveAfterLast() override {
    int32_t count = File()->RecordCount();
    current_ = count == 0 ? 0 : count + 1;
  }

 private:
  int32_t current_ = 0;
};

}  // namespace storage

#endif  // STORAGE_DBF_DBFCURSOR_H_
