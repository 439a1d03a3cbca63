/*
 * Keeps each table's records in a shared TMemoryStore so they outlive any one dataset. A dataset's
 * record buffer is a 4-byte record number followed by the field area, which is one null byte plus
 * the value for each field. GetRecord moves a 1-based cursor and skips deleted and filtered rows.
 * InternalPost copies only the field area back into the store. The factory gives every dataset of
 * one table the same store.
 */
#include "tests/app/memory_dataset.h"

#include <cstring>

#include "db/fields.h"

namespace app_test {

TMemoryDataSet::TMemoryDataSet(std::shared_ptr<TMemoryStore> store)
    : store_(std::move(store)) {}

TMemoryDataSet::~TMemoryDataSet() { Close(); }

void TMemoryDataSet::InternalOpen() {
  if (OnOpen) OnOpen();
  // With no declared defs, the defs are taken from the fields, so the offsets below still have
  // something to walk.
  if (FieldDefs().Count() == 0) InitFieldDefsFromFields();
  offsets_.clear();
  std::size_t offset = 0;
  for (const db::TFieldDef& def : FieldDefs()) {
    offsets_.push_back(offset);
    // Each field takes its null byte plus its data size: fields of 10 and 4 bytes get offsets 0
    // and 11, and a record size of 16.
    offset += 1 + db::FieldDataSize(def.data_type, def.size);
  }
  record_size_ = offset;
  cursor_ = 0;
  open_ = true;
  ++store_->opens;
}

void TMemoryDataSet::InternalClose() { open_ = false; }

bool TMemoryDataSet::Read(unsigned char* buffer) {
  // Cursor 0 and Count()+1 are the places before the first record and after the last, so neither
  // can be read.
  if (cursor_ < 1 || cursor_ > Count() || store_->deleted[cursor_ - 1]) {
    return false;
  }
  // The record number goes first in the buffer and serves as both bookmark and RecNo.
  std::memcpy(buffer, &cursor_, 4);
  std::memcpy(buffer + 4, store_->records[cursor_ - 1].data(), record_size_);
  if (IsFiltering() && !DoFilterRecord(buffer)) return false;
  return true;
}

db::TGetResult TMemoryDataSet::GetRecord(unsigned char* buffer,
                                         db::TGetMode mode) {
  switch (mode) {
    case db::gmCurrent:
      return Read(buffer) ? db::grOK : db::grError;
    case db::gmNext:
      // Deleted and filtered rows make Read fail, so the loop steps past them. Once past the end,
      // the cursor rests at Count()+1 and the result is EOF.
      while (cursor_ <= Count()) {
        ++cursor_;
        if (Read(buffer)) return db::grOK;
      }
      cursor_ = Count() + 1;
      return db::grEOF;
    case db::gmPrior:
      while (cursor_ > 0) {
        --cursor_;
        if (Read(buffer)) return db::grOK;
      }
      cursor_ = 0;
      return db::grBOF;
  }
  return db::grError;
}

std::int32_t TMemoryDataSet::GetBookmarkData(
    const unsigned char* buffer) const {
  std::int32_t bookmark;
  std::memcpy(&bookmark, buffer, 4);
  return bookmark;
}

int TMemoryDataSet::GetRecNo(const unsigned char* buffer) const {
  return GetBookmarkData(buffer);
}

bool TMemoryDataSet::GetFieldData(const db::TField& field,
                                  const unsigned char* buffer,
                                  void* dest) const {
  const unsigned char* at = buffer + 4 + offsets_[field.FieldNo() - 1];
  // A zero flag means null. A null dest only asks whether the field holds a value.
  if (at[0] == 0) return false;
  if (dest != nullptr) std::memcpy(dest, at + 1, field.DataSize());
  return true;
}

void TMemoryDataSet::SetFieldData(const db::TField& field,
                                  unsigned char* buffer, const void* src) {
  unsigned char* at = buffer + 4 + offsets_[field.FieldNo() - 1];
  at[0] = src != nullptr ? 1 : 0;
  // Clearing first keeps a null field's bytes all zero.
  std::memset(at + 1, 0, field.DataSize());
  if (src != nullptr) std::memcpy(at + 1, src, field.DataSize());
}

void TMemoryDataSet::InternalPost() {
  if (OnPost) OnPost();
  unsigned char* buffer = ActiveBuffer();
  std::vector<unsigned char> record(buffer + 4, buffer + 4 + record_size_);
  // An inserted record always goes at the end, in physical order, whatever row was current.
  if (State() == db::dsInsert) {
    store_->records.push_back(std::move(record));
    store_->deleted.push_back(false);
    cursor_ = Count();
  } else {
    // An edited record overwrites the slot its bookmark names.
    store_->records[GetBookmarkData(buffer) - 1] = std::move(record);
    cursor_ = GetBookmarkData(buffer);
  }
}

void TMemoryDataSet::InternalDelete() {
  // Deleting only marks the slot, so the numbers of later records stay the same.
  if (cursor_ >= 1 && cursor_ <= Count()) store_->deleted[cursor_ - 1] = true;
}

// ---- Factory ----

std::shared_ptr<TMemoryStore> TMemoryTableFactory::Store(app::TTableId id) {
  auto& store = stores_[id];
  // A store is made on first use and then shared by every dataset of that table.
  if (!store) store = std::make_shared<TMemoryStore>();
  return store;
}

std::unique_ptr<db::TDataSet> TMemoryTableFactory::Create(app::TTableId id) {
  auto dataset = std::make_unique<TMemoryDataSet>(Store(id));
  dataset->SetName(app::TableDecl(id).name);
  app::DeclareFields(id, *dataset);
  made[id] = dataset.get();
  return dataset;
}

void TMemoryTableFactory::SetFilePath(db::TDataSet& dataset,
                                      const std::string& folder) {
  if (dataset.Active()) {
    // Changing the path of an open dataset is refused, as in the table engine.
    throw db::EDatabaseError(dataset.Name() +
                             ": Cannot perform this operation on an open "
                             "dataset");
  }
  static_cast<TMemoryDataSet&>(dataset).folder = folder;
}

void AddRecord(TMemoryTableFactory& factory, app::TTableId id,
               const std::map<std::string, std::string>& values) {
  // This dataset is separate from any made by Create but shares its store. Its Open also counts in
  // the store's opens.
  TMemoryDataSet dataset(factory.Store(id));
  app::DeclareFields(id, dataset);
  dataset.Open();
  dataset.Append();
  for (const auto& [name, value] : values) {
    dataset.FieldByName(name).SetAsString(value);
  }
  dataset.Post();
  dataset.Close();
}

}  // namespace app_test
