// An in-memory dataset over the declared fields, standing in for the table
// engine's datasets in the window tests: records in physical order, kept in
// a store that outlives closing and opening (as a file would), deleted
// records skipped, bookmarks and record numbers.
#ifndef TESTS_APP_MEMORY_DATASET_H_
#define TESTS_APP_MEMORY_DATASET_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tables.h"
#include "db/dataset.h"

namespace app_test {

struct TMemoryStore {
  std::vector<std::vector<unsigned char>> records;  // field area only
  std::vector<bool> deleted;
  int opens = 0;
};

class TMemoryDataSet : public db::TDataSet {
 public:
  explicit TMemoryDataSet(std::shared_ptr<TMemoryStore> store);
  ~TMemoryDataSet() override;

  TMemoryStore& Store() { return *store_; }
  // Thrown from InternalPost when set (a refused write).
  std::function<void()> OnPost;
  // Thrown from InternalOpen when set.
  std::function<void()> OnOpen;
  // Folder set by the factory.
  std::string folder;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  std::size_t RecordBufferSize() const override { return 4 + record_size_; }
  void InternalFirst() override { cursor_ = 0; }
  void InternalLast() override { cursor_ = Count() + 1; }
  db::TGetResult GetRecord(unsigned char* buffer, db::TGetMode mode) override;
  std::int32_t GetBookmarkData(const unsigned char* buffer) const override;
  void InternalGotoBookmark(std::int32_t bookmark) override {
    cursor_ = bookmark;
  }
  bool GetFieldData(const db::TField& field, const unsigned char* buffer,
                    void* dest) const override;
  void SetFieldData(const db::TField& field, unsigned char* buffer,
                    const void* src) override;
  void InternalPost() override;
  void InternalDelete() override;
  int GetRecordCount() const override { return Count(); }
  int GetRecNo(const unsigned char* buffer) const override;
  void InternalSetRecNo(int value) override { cursor_ = value; }

 private:
  int Count() const { return static_cast<int>(store_->records.size()); }
  bool Read(unsigned char* buffer);

  std::shared_ptr<TMemoryStore> store_;
  bool open_ = false;
  int cursor_ = 0;
  std::size_t record_size_ = 0;
  std::vector<std::size_t> offsets_;  // per FieldNo - 1: null byte, value
};

// Makes memory datasets of the window's tables; a store per table lives as
// long as the factory.
class TMemoryTableFactory : public app::TTableFactory {
 public:
  std::unique_ptr<db::TDataSet> Create(app::TTableId id) override;
  void SetFilePath(db::TDataSet& dataset, const std::string& folder) override;
  std::shared_ptr<TMemoryStore> Store(app::TTableId id);
  // The datasets made last, by table.
  std::map<app::TTableId, TMemoryDataSet*> made;

 private:
  std::map<app::TTableId, std::shared_ptr<TMemoryStore>> stores_;
};

// Appends a record to a store through a dataset of table `id`: `values`
// maps field names to texts.
void AddRecord(TMemoryTableFactory& factory, app::TTableId id,
               const std::map<std::string, std::string>& values);

}  // namespace app_test

#endif  // TESTS_APP_MEMORY_DATASET_H_
