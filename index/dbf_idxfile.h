// TIndexFile: a production (.mdx) or single (.ndx) index file of a table.
//
// This header states what the table file (storage/dbf_dbffile) uses of an
// index file. The tag machinery (pages, keys, B-tree maintenance) grows
// behind it; every method named here keeps its meaning.
#ifndef INDEX_DBF_IDXFILE_H_
#define INDEX_DBF_IDXFILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "index/dbf_lang.h"
#include "storage/dbf_pgfile.h"

namespace storage {
class TDbfFile;
}

namespace idx {

// Options of an index tag, as a set of flags.
enum TIndexOption : std::uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
  ixNonMaintained = 32,
};
using TIndexOptions = std::uint8_t;

// Which tags key maintenance touches.
enum TIndexUpdateMode : std::uint8_t { umAll, umCurrent };

class TIndexFile : public storage::TPagedFile {
 public:
  explicit TIndexFile(storage::TDbfFile* table);
  ~TIndexFile() override;

  storage::TDbfFile* Table() const { return table_; }
  void SetCodePage(int code_page) { code_page_ = code_page; }
  int CodePage() const { return code_page_; }
  void SetOnLocaleError(TLocaleErrorEvent handler) {
    on_locale_error_ = std::move(handler);
  }

  // Opens the file and reads its tags; in a create mode writes a new
  // header. A language problem the handler answers with lsNotOpen sets the
  // not-opened flag instead of raising.
  void OpenIndex();
  void CloseIndex();
  bool NotOpened() const { return not_opened_; }

  // Tag names in file order.
  void ListTags(std::vector<std::string>& names) const;
  // True when a tag of that name (without regard to case) exists.
  bool FindTag(const std::string& name) const;
  void AddTag(const std::string& name, const std::string& expression,
              TIndexOptions options);
  void RemoveTag(const std::string& name);
  // The current tag, by name ("" for none).
  std::string CurrentTag() const;
  void UseTag(const std::string& name);
  void StartEmptyTree();
  TIndexUpdateMode UpdateMode() const { return update_mode_; }
  void SetUpdateMode(TIndexUpdateMode mode) { update_mode_ = mode; }

  // Key maintenance for record `recno` whose image is `record`. InsertKeys
  // and ReplaceKeys answer false when a distinct tag refuses the key (the
  // message waits in RaisePendingKeyViolation) or a write failed (WriteError).
  bool InsertKeys(int32_t recno, const unsigned char* record);
  void RemoveKeys(int32_t recno, const unsigned char* record);
  bool ReplaceKeys(int32_t recno, const unsigned char* old_record,
                   const unsigned char* new_record);
  void DropDistinctKeys(int32_t recno, const unsigned char* record);
  // Throws the pending key-violation error.
  void RaisePendingKeyViolation();

  void Flush() override;

 private:
  storage::TDbfFile* table_;
  int code_page_ = 0;
  TLocaleErrorEvent on_locale_error_;
  bool not_opened_ = false;
  TIndexUpdateMode update_mode_ = umAll;
};

}  // namespace idx

#endif  // INDEX_DBF_IDXFILE_H_
