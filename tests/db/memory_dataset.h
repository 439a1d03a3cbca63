// A small in-memory dataset for the framework's tests: rows in a map, an
// order vector the cursor walks, and switches that make hooks fail the way a
// table does (a locked record, a refused post).
//
// Record buffer: int32 bookmark (row id), int32 position (1-based), then per
// column one has-value byte and the column's value buffer. Blob contents live
// beside the rows; while editing, in a pending copy that Post keeps.
#ifndef TESTS_DB_MEMORY_DATASET_H_
#define TESTS_DB_MEMORY_DATASET_H_

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/db.h"

namespace testing_db {

class TMemoryDataSet : public db::TDataSet {
 public:
  ~TMemoryDataSet() override { Close(); }

  // Declares a column of the storage (before Open).
  void AddColumn(const std::string& name, db::TFieldType type, int size = 0) {
    columns_.push_back({name, type, size});
  }

  // Failures the hooks raise while the text is not empty.
  std::string open_error;
  std::string edit_error;
  std::string post_error;
  std::string delete_error;
  bool read_only = false;
  // Code-page translation stand-in; identity when empty.
  std::function<std::string(std::string_view, bool)> translator;

  int rows_read = 0;  // records GetRecord delivered

  // Row ids in the current order (what a test expects to see).
  const std::vector<int>& Order() const { return order_; }

 protected:
  struct Column {
    std::string name;
    db::TFieldType type;
    int size;
  };
  struct Row {
    std::vector<unsigned char> image;
    std::map<int, std::string> blobs;
  };

  static constexpr std::size_t kHeader = 8;

  void InternalOpen() override {
    if (!open_error.empty()) throw db::EDatabaseError(open_error);
    FieldDefs().Clear();
    offsets_.clear();
    std::size_t offset = kHeader;
    for (const Column& column : columns_) {
      FieldDefs().Add(column.name, column.type, column.size);
      offsets_.push_back(offset);
      offset += 1 + db::FieldDataSize(column.type, column.size);
    }
    record_size_ = offset;
    cursor_ = 0;
    open_ = true;
  }
  void InternalClose() override { open_ = false; }
  bool IsCursorOpen() const override { return open_; }
  std::size_t RecordBufferSize() const override { return record_size_; }
  void InternalFirst() override { cursor_ = 0; }
  void InternalLast() override {
    cursor_ = static_cast<int>(order_.size()) + 1;
  }

  db::TGetResult GetRecord(unsigned char* buffer, db::TGetMode mode) override {
    const int count = static_cast<int>(order_.size());
    for (;;) {
      if (mode == db::gmNext) {
        if (cursor_ >= count) {
          cursor_ = count + 1;
          return db::grEOF;
        }
        ++cursor_;
      } else if (mode == db::gmPrior) {
        if (cursor_ <= 1) {
          cursor_ = 0;
          return db::grBOF;
        }
        --cursor_;
      } else if (cursor_ < 1 || cursor_ > count) {
        return db::grError;
      }
      Load(buffer, order_[cursor_ - 1], cursor_);
      if (IsFiltering() && !DoFilterRecord(buffer)) {
        if (mode == db::gmCurrent) return db::grError;
        continue;
      }
      ++rows_read;
      return db::grOK;
    }
  }

  std::int32_t GetBookmarkData(const unsigned char* buffer) const override {
    std::int32_t id;
    std::memcpy(&id, buffer, 4);
    return id;
  }
  void InternalGotoBookmark(std::int32_t bookmark) override {
    auto it = std::find(order_.begin(), order_.end(), bookmark);
    cursor_ =
        it == order_.end() ? 0 : static_cast<int>(it - order_.begin()) + 1;
  }

  bool GetFieldData(const db::TField& field, const unsigned char* buffer,
                    void* dest) const override {
    const int column = field.FieldNo() - 1;
    if (IsBlob(column)) {
      return !const_cast<TMemoryDataSet*>(this)
                  ->BlobFor(column, buffer)
                  .empty();
    }
    const unsigned char* slot = buffer + offsets_[column];
    if (slot[0] == 0) return false;
    if (dest != nullptr) std::memcpy(dest, slot + 1, ValueSize(column));
    return true;
  }
  void SetFieldData(const db::TField& field, unsigned char* buffer,
                    const void* src) override {
    const int column = field.FieldNo() - 1;
    unsigned char* slot = buffer + offsets_[column];
    slot[0] = src != nullptr;
    if (src == nullptr) {
      std::memset(slot + 1, 0, ValueSize(column));
    } else {
      std::memcpy(slot + 1, src, ValueSize(column));
    }
  }

  void InternalInsert(bool append) override {
    insert_at_ =
        append || cursor_ < 1 ? static_cast<int>(order_.size()) : cursor_ - 1;
    pending_blobs_.clear();
  }
  void InternalEdit() override {
    if (!edit_error.empty()) throw db::EDatabaseError(edit_error);
    // As a table does: the record is read again when the edit begins.
    const int id = order_.at(cursor_ - 1);
    Load(ActiveBuffer(), id, cursor_);
    pending_blobs_ = rows_[id].blobs;
  }
  void InternalCancel() override { pending_blobs_.clear(); }

  void InternalPost() override {
    if (!post_error.empty()) throw db::EDatabaseError(post_error);
    Row row;
    row.image.assign(ActiveBuffer() + kHeader, ActiveBuffer() + record_size_);
    row.blobs = pending_blobs_;
    if (State() == db::dsEdit) {
      rows_[order_.at(cursor_ - 1)] = std::move(row);
      return;
    }
    const int id = next_id_++;
    rows_[id] = std::move(row);
    order_.insert(order_.begin() + insert_at_, id);
    cursor_ = insert_at_ + 1;
  }
  void InternalDelete() override {
    if (!delete_error.empty()) throw db::EDatabaseError(delete_error);
    order_.erase(order_.begin() + (cursor_ - 1));
  }

  int GetRecordCount() const override {
    return static_cast<int>(order_.size());
  }
  int GetRecNo(const unsigned char* buffer) const override {
    std::int32_t position;
    std::memcpy(&position, buffer + 4, 4);
    return position;
  }
  void InternalSetRecNo(int value) override { cursor_ = value; }
  bool GetCanModify() const override { return !read_only; }

  std::unique_ptr<db::TBlobStream> InternalCreateBlobStream(
      const db::TField& field, unsigned char* buffer,
      db::TBlobStreamMode mode) override {
    return std::make_unique<db::TMemoryBlobStream>(
        BlobFor(field.FieldNo() - 1, buffer), mode);
  }

  std::string Translate(std::string_view text, bool to_table) override {
    return translator ? translator(text, to_table) : std::string(text);
  }

 private:
  bool IsBlob(int column) const {
    return columns_[column].type == db::ftMemo ||
           columns_[column].type == db::ftBlob;
  }
  std::size_t ValueSize(int column) const {
    return db::FieldDataSize(columns_[column].type, columns_[column].size);
  }
  std::string& BlobFor(int column, const unsigned char* buffer) {
    const bool editing = State() == db::dsEdit || State() == db::dsInsert;
    if (editing && buffer == ActiveBuffer()) return pending_blobs_[column];
    return rows_[GetBookmarkData(buffer)].blobs[column];
  }
  void Load(unsigned char* buffer, int id, int position) {
    std::memcpy(buffer, &id, 4);
    std::memcpy(buffer + 4, &position, 4);
    const Row& row = rows_.at(id);
    std::memcpy(buffer + kHeader, row.image.data(), row.image.size());
  }

  std::vector<Column> columns_;
  std::vector<std::size_t> offsets_;
  std::size_t record_size_ = kHeader;
  std::map<int, Row> rows_;
  std::vector<int> order_;
  std::map<int, std::string> pending_blobs_;
  int cursor_ = 0;
  int next_id_ = 1;
  int insert_at_ = 0;
  bool open_ = false;
};

// A people table: NUMERO text(6), NOME text(20), IDADE integer, DATA date,
// OBS memo; opened with the rows given (number, name, age).
struct PersonRow {
  const char* numero;
  const char* nome;
  int idade;
};

inline void AddPeopleColumns(TMemoryDataSet& ds) {
  ds.AddColumn("NUMERO", db::ftString, 6);
  ds.AddColumn("NOME", db::ftString, 20);
  ds.AddColumn("IDADE", db::ftInteger);
  ds.AddColumn("DATA", db::ftDate);
  ds.AddColumn("OBS", db::ftMemo);
}

inline void OpenPeople(TMemoryDataSet& ds, std::vector<PersonRow> rows) {
  AddPeopleColumns(ds);
  ds.Open();
  for (const PersonRow& row : rows) {
    ds.Append();
    ds.FieldByName("NUMERO").SetAsString(row.numero);
    ds.FieldByName("NOME").SetAsString(row.nome);
    ds.FieldByName("IDADE").SetAsInteger(row.idade);
    ds.Post();
  }
  ds.First();
}

// The names of the records from the current one to the end.
inline std::vector<std::string> NamesToEnd(db::TDataSet& ds) {
  std::vector<std::string> names;
  while (!ds.Eof()) {
    names.push_back(ds.FieldByName("NOME").AsString());
    ds.Next();
  }
  return names;
}

}  // namespace testing_db

#endif  // TESTS_DB_MEMORY_DATASET_H_
