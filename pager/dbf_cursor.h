// TVirtualCursor: the order in which a dataset walks its table.
//
// A cursor is bound to one paged file: the table itself for the physical
// order (storage::TDbfCursor), or an index file whose current tag gives the
// order (idx::TIndexCursor); it lives here, below both. It answers physical
// record numbers (counting from 1); the dataset reads the record images itself.
// The cursor does not own the file it is bound to.
//
// Positions are ordinals of the cursor's order, counting from 1; a cursor
// before the first entry or after the last one reports its markers as the
// implementation documents. Not thread-safe: one dataset, one thread.
#ifndef PAGER_DBF_CURSOR_H_
#define PAGER_DBF_CURSOR_H_

#include <cstdint>

#include "pager/dbf_pgfile.h"

namespace pager {

class TVirtualCursor {
 public:
  explicit TVirtualCursor(TPagedFile* file) : file_(file) {}
  virtual ~TVirtualCursor() = default;
  TVirtualCursor(const TVirtualCursor&) = delete;
  TVirtualCursor& operator=(const TVirtualCursor&) = delete;

  // Physical record number at the cursor; implementation-defined markers
  // when the cursor stands before the first or after the last entry.
  virtual int32_t CurrentRecord() = 0;
  // Ordinal of the current entry in the cursor's order.
  virtual int32_t Position() = 0;
  // Number of ordinals (may be an estimate for index orders).
  virtual int32_t PositionCount() = 0;
  // Moves onto physical record `recno`; nothing happens when it is absent.
  virtual void GoToRecord(int32_t recno) = 0;
  // Moves to an ordinal as Position() reports it.
  virtual void SetPosition(int32_t position) = 0;
  // Step to the next / previous entry; false at the end, where the cursor
  // then stands on the after-last / before-first marker.
  virtual bool MoveNext() = 0;
  virtual bool MovePrior() = 0;
  virtual void MoveBeforeFirst() = 0;
  virtual void MoveAfterLast() = 0;

  TPagedFile* File() const { return file_; }

 private:
  TPagedFile* file_;  // borrowed
};

}  // namespace pager

#endif  // PAGER_DBF_CURSOR_H_
