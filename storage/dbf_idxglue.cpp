// The dataset's use of index cursors. Until index cursors exist every table
// is walked in physical order and searched sequentially.
#include "storage/dbf.h"

namespace storage {

std::unique_ptr<TVirtualCursor> NewIndexCursor(idx::TIndexFile*,
                                               const std::string&) {
  return nullptr;
}

bool IndexLocate(TVirtualCursor*, TDbf&, const db::TVariant&,
                 db::TLocateOptions) {
  return false;
}

void IndexSetRange(TVirtualCursor*, TDbf&, const db::TVariant&,
                   const db::TVariant&, bool) {}

void IndexCancelRange(TVirtualCursor*) {}

std::string IndexTagExpression(idx::TIndexFile*, const std::string&) {
  return std::string();
}

void DescribeIndexTag(idx::TIndexFile*, const std::string&, std::string&,
                      idx::TIndexOptions&) {}

}  // namespace storage
