// The dataset's use of its index files: cursors over a tag, keys made from
// dataset values, and key searches.
#include <cstring>

#include "index/dbf_idxcur.h"
#include "storage/dbf.h"

namespace storage {

using pager::TVirtualCursor;

// No cursor is made when there is no file, or when a production index lacks the tag; for any other
// file the tag is not checked. UseTag runs before the cursor is made, so the cursor walks that
// tag.
std::unique_ptr<TVirtualCursor> TDbf::NewIndexCursor(idx::TIndexFile* file,
                                                     const std::string& tag) {
  if (file == nullptr || (file->IsProduction() && !file->FindTag(tag))) {
    return nullptr;
  }
  file->UseTag(tag);
  return std::make_unique<idx::TIndexCursor>(file);
}

// The key is built in a zeroed buffer of kKeyBufferSize bytes. When the key is text and translate
// is set, the first KeyLength bytes go through Translate and are padded with spaces back to
// KeyLength, so a shorter translation leaves no old bytes behind.
bool TDbf::KeyOfValue(idx::TIndexFile* file, const db::TVariant& value,
                      bool translate, std::vector<unsigned char>& key) {
  key.assign(idx::kKeyBufferSize, 0);
  idx::TIndexCursor cursor(file);
  bool is_text = cursor.ValueToKey(value, key.data());
  if (is_text && translate) {
    int length = file->KeyLength();
    std::string text(reinterpret_cast<const char*>(key.data()), length);
    std::string table_text = Translate(text, true);
    table_text.resize(length, ' ');
    std::memcpy(key.data(), table_text.data(), length);
  }
  return is_text;
}

bool TDbf::IndexSearch(idx::TIndexFile* file, const db::TVariant& key_values,
                       db::TLocateOptions options, int32_t& recno) {
  recno = 0;
  // A one-element array is unwrapped to its element; a null or any other array is refused on the
  // next line.
  const db::TVariant& value =
      key_values.IsArray() && key_values.Elements().size() == 1
          ? key_values.Elements()[0]
          : key_values;
  if (value.IsNull() || value.IsArray()) return false;
  std::vector<unsigned char> key;
  KeyOfValue(file, value, true, key);
  bool partial = options.Contains(db::loPartialKey);
  idx::TIndexFile::TTreeGuard guard(file);
  // A partial key seeks the first key not below the search key; a full key seeks only an equal
  // one.
  if (!file->SeekKey(key.data(),
                     partial ? idx::skGreaterOrEqual : idx::skEqual)) {
    return false;
  }
  // Deleted and filtered-out records do not count: read on until one is
  // acceptable, then check its key still answers the search.
  bool skipped = false;
  for (;;) {
    int32_t candidate = file->CurrentRecord();
    if (candidate > 0 &&
        ReadAcceptable(search_buffer_.data(), candidate, file->Position())) {
      recno = candidate;
      break;
    }
    skipped = true;
    if (!file->Next()) return false;
  }
  // The first record found already matched the seek, so only a skip needs a new check. For a
  // partial key a comparison above zero ends the search; for a full key any nonzero one does.
  if (skipped) {
    int c = file->CompareWithCurrent(key.data());
    if (partial ? c > 0 : c != 0) {
      recno = 0;
      return false;
    }
  }
  return true;
}

}  // namespace storage
