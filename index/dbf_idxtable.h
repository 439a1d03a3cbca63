// The table an index file serves, as the index layer sees it: two small
// interfaces that the table file (storage::TDbfFile) implements, so that
// index/ needs nothing above it and its tests can give it a table of their
// own.
//
// TIndexTable answers the records keys are made from (numbered from 1, each
// an image of RecordSize() bytes whose byte 0 is the deletion flag: ' ' live,
// '*' deleted), the table's language driver and version, and what crash
// recovery and tag changes ask of the table. TKeyCompiler is the key
// expression of one tag, compiled against the table's fields; the index file
// makes one per tag with TIndexTable::NewKeyCompiler and owns it.
//
// Neither is thread-safe, as the table and index files are not.
#ifndef INDEX_DBF_IDXTABLE_H_
#define INDEX_DBF_IDXTABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "expr/dbf_prsdef.h"

namespace idx {

// Longest key a tag accepts, in bytes.
inline constexpr int kMaxKeyLength = 100;

// A tag as its index file defines it, to build it again elsewhere.
struct TTagDefinition {
  std::string name;
  std::string expression;
  std::uint8_t options = 0;  // TIndexOptions (dbf_idxfile.h)
  std::string condition;     // "" for none
};

class TKeyCompiler {
 public:
  virtual ~TKeyCompiler() = default;

  // Sets the key expression: a plain field name is read straight out of the
  // record, anything else is compiled. Throws pager::EDbfError for an
  // unknown field, a field type no key can be made of, or a text key longer
  // than kMaxKeyLength; expr::EParserException for errors of the language.
  virtual void SetExpression(std::string_view text) = 0;
  // The value for a record image: for a plain text field its bytes inside
  // the record (ResultLength() of them, not zero-terminated), for a computed
  // text a zero-terminated text, else the binary value of ResultType()
  // (int32, int64, double, or one byte for a logical). Valid until the next
  // call or SetExpression; null when no expression is set.
  virtual const char* ExtractFromRecord(const unsigned char* record) = 0;
  // The number of the record the next ExtractFromRecord reads (RECNO()).
  virtual void SetRecordNumber(int32_t recno) = 0;
  virtual expr::ExprType ResultType() const = 0;
  // Bytes of the value: 4, 8 or 1 by type; the field size for a plain text
  // field; -1 when the length depends on the value.
  virtual int ResultLength() const = 0;
  // Bytes of the key a text expression makes, fixed by SetExpression.
  virtual int KeyLength() const = 0;
  // False when the expression is a plain field name.
  virtual bool IsExpression() const = 0;
  // The text last given to SetExpression ("" for none).
  virtual std::string CurrentExpression() const = 0;
};

class TIndexTable {
 public:
  virtual ~TIndexTable() = default;

  // Bytes of one record image, the deletion flag included.
  virtual int32_t RecordSize() const = 0;
  // Records the table holds now; asks the file again when it is shared.
  virtual int32_t RecordCount() = 0;
  // Reads record `n` into `buffer` (RecordSize() bytes); answers the bytes
  // read, fewer than RecordSize() when the record lies past the end.
  virtual int32_t ReadRecord(int32_t n, void* buffer) = 0;
  // Completes the record writes of writers that died in the middle of one;
  // the index file calls it before it rebuilds its tags from the records.
  // Answers whether a record was written.
  virtual bool ReplayJournals() = 0;
  // Pushes the records this handle wrote to the disk, or, with
  // `others_too`, whoever wrote them; false on failure. An index file calls
  // it before it clears a mark.
  virtual bool PushToDisk(bool others_too) = 0;
  // Throws pager::EDbfError kStrNeedExclusiveAccess unless the table is
  // open for this handle alone (tags are added and removed only so).
  virtual void RequireExclusive() const = 0;
  // The table's language driver id (its low byte; 0 for none).
  virtual int LanguageDriver() const = 0;
  // The table's version byte (pager::kVersionDBase4 and the others).
  virtual int Version() const = 0;
  // A key compiler over the table's fields, for one tag.
  virtual std::unique_ptr<TKeyCompiler> NewKeyCompiler() = 0;
  // A compiler for a tag's condition, a logical expression (the result is
  // one byte, 0 false). The table chooses how its texts compare there; the
  // key compiler unless it says otherwise.
  virtual std::unique_ptr<TKeyCompiler> NewConditionCompiler() {
    return NewKeyCompiler();
  }
};

}  // namespace idx

#endif  // INDEX_DBF_IDXTABLE_H_
