// TIndexCursor: the dataset's cursor while an index tag gives the order.
//
// The cursor holds no position of its own: the position is the current
// path of the index file's current tag (see dbf_idxsearch.cpp). Record
// numbers are physical (from 1); CurrentRecord is -1 on a marker (before the
// first or after the last entry). In a shared file every move first takes
// the tree lock and re-establishes its position from the file (Resync), so
// changes by other processes are seen; a move that keeps its position finds
// its entry again by key and record number.
//
// Borrows the index file, which must outlive the cursor. Not thread-safe.
#ifndef INDEX_DBF_IDXCUR_H_
#define INDEX_DBF_IDXCUR_H_

#include <cstdint>

#include "db/variant.h"
#include "index/dbf_idxfile.h"
#include "pager/dbf_cursor.h"

namespace idx {

class TIndexCursor : public pager::TVirtualCursor {
 public:
  explicit TIndexCursor(TIndexFile* index_file);

  int32_t CurrentRecord() override;
  int32_t Position() override;
  int32_t PositionCount() override;
  void GoToRecord(int32_t recno) override;
  void SetPosition(int32_t position) override;
  bool MoveNext() override;
  bool MovePrior() override;
  void MoveBeforeFirst() override;
  void MoveAfterLast() override;

  // Prepares a search or range key of the current tag from a dataset value
  // into `buffer` (at least kKeyBufferSize bytes). Numeric tags: the value
  // as a number, encoded as the tag stores it (false). Other tags: the value
  // as text (a date as the workstation's date text), cut to the key length
  // and filled with spaces (true: the caller translates the text into the
  // table's code page). Throws platform::EConvertError when a text does not
  // read as a number for a numeric tag.
  bool ValueToKey(const db::TVariant& value, unsigned char* buffer);

  TIndexFile* IndexFile() const { return index_file_; }

 private:
  TIndexFile* index_file_;
};

}  // namespace idx

#endif  // INDEX_DBF_IDXCUR_H_
