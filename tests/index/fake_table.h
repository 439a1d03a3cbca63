// A table held in memory for the index tests: fixed-width records, the
// deletion flag in byte 0 and the fields after it in the order given, read by
// an index file through idx::TIndexTable. Its key compilers know only what
// those tests key on:
//   a field name, in any letter case: a text field is its bytes inside the
//     record (etText, as long as the field); a numeric field its value
//     (etFloat); a date field the number YYYYMMDD (etDateTime);
//   DTOS(field) of a date field: its eight characters, a computed text.
// Any other expression is an unknown field (pager::EDbfError).
#ifndef TESTS_INDEX_FAKE_TABLE_H_
#define TESTS_INDEX_FAKE_TABLE_H_

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/dbf_idxtable.h"
#include "pager/dbf_common.h"
#include "pager/dbf_pgstr.h"

namespace idx_test {

struct FieldSpec {
  const char* name;
  char type;
  int size;
  int decimals;
};

struct TFakeField {
  std::string name;  // upper case
  char type;
  int offset;  // in the record image
  int size;
};

class TFakeKeyCompiler : public idx::TKeyCompiler {
 public:
  explicit TFakeKeyCompiler(const std::vector<TFakeField>& fields)
      : fields_(fields) {}

  void SetExpression(std::string_view text) override {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    std::string_view name = upper;
    dtos_ =
        name.size() > 6 && name.substr(0, 5) == "DTOS(" && name.back() == ')';
    if (dtos_) name = name.substr(5, name.size() - 6);
    field_ = Find(name);
    if (field_ == nullptr || (dtos_ && field_->type != 'D')) {
      throw pager::EDbfError("unknown field " + std::string(text));
    }
    expression_ = std::string(text);
  }
  void SetRecordNumber(int32_t) override {}
  const char* ExtractFromRecord(const unsigned char* record) override {
    if (field_ == nullptr) return nullptr;
    const char* bytes = reinterpret_cast<const char*>(record) + field_->offset;
    if (field_->type == 'C' && !dtos_) return bytes;
    std::string text(bytes, static_cast<size_t>(field_->size));
    if (dtos_) {
      std::strcpy(text_, text.c_str());
      return text_;
    }
    number_ = std::strtod(text.c_str(), nullptr);
    return reinterpret_cast<const char*>(&number_);
  }
  expr::ExprType ResultType() const override {
    if (field_ == nullptr) return expr::etUnknown;
    if (field_->type == 'C' || dtos_) return expr::etText;
    return field_->type == 'D' ? expr::etDateTime : expr::etFloat;
  }
  int ResultLength() const override {
    if (ResultType() != expr::etText) return 8;
    return dtos_ ? -1 : field_->size;
  }
  int KeyLength() const override {
    return field_ == nullptr ? 0 : field_->size;
  }
  bool IsExpression() const override { return dtos_; }
  std::string CurrentExpression() const override { return expression_; }

 private:
  const TFakeField* Find(std::string_view name) const {
    for (const TFakeField& f : fields_) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }

  const std::vector<TFakeField>& fields_;
  const TFakeField* field_ = nullptr;
  bool dtos_ = false;
  std::string expression_;
  char text_[16] = {};
  double number_ = 0;
};

class TFakeTable : public idx::TIndexTable {
 public:
  TFakeTable(const FieldSpec* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      fields_.push_back(
          {fields[i].name, fields[i].type, record_size_, fields[i].size});
      record_size_ += fields[i].size;
    }
  }

  // Appends a record image (RecordSize() bytes); answers its number.
  int32_t Add(const std::string& record) {
    assert(static_cast<int32_t>(record.size()) == record_size_);
    records_.push_back(record);
    return static_cast<int32_t>(records_.size());
  }
  void Put(int32_t n, const std::string& record) {
    assert(static_cast<int32_t>(record.size()) == record_size_);
    records_.at(static_cast<size_t>(n - 1)) = record;
  }
  // A shared table refuses to be changed in ways that need it alone.
  void SetShared(bool shared) { shared_ = shared; }
  void SetLanguageDriver(int id) { driver_ = id; }
  void SetVersion(int version) { version_ = version; }
  int Replays() const { return replays_; }

  int32_t RecordSize() const override { return record_size_; }
  int32_t RecordCount() override {
    return static_cast<int32_t>(records_.size());
  }
  int32_t ReadRecord(int32_t n, void* buffer) override {
    if (n < 1 || n > RecordCount()) return 0;
    std::memcpy(buffer, records_[static_cast<size_t>(n - 1)].data(),
                static_cast<size_t>(record_size_));
    return record_size_;
  }
  bool ReplayJournals() override {
    ++replays_;
    return false;
  }
  bool PushToDisk(bool) override {
    ++pushes_;
    return true;
  }
  int Pushes() const { return pushes_; }
  void RequireExclusive() const override {
    if (shared_) throw pager::EDbfError(pager::kStrNeedExclusiveAccess);
  }
  int LanguageDriver() const override { return driver_; }
  int Version() const override { return version_; }
  std::unique_ptr<idx::TKeyCompiler> NewKeyCompiler() override {
    return std::make_unique<TFakeKeyCompiler>(fields_);
  }

 private:
  std::vector<TFakeField> fields_;
  int32_t record_size_ = 1;
  std::vector<std::string> records_;
  bool shared_ = false;
  int pushes_ = 0;
  int driver_ = 0x25;
  int version_ = pager::kVersionDBase4;
  int replays_ = 0;
};

}  // namespace idx_test

#endif  // TESTS_INDEX_FAKE_TABLE_H_
