// The factory of the engine's table datasets.
//
// TODO(tables): the engine's table dataset is not in the tree yet. Until it
// is, every table made here refuses to open with a clear error; the window
// and `ponto --punch` report it and go on.
#include "app/tables.h"

#include "db/dataset.h"
#include "db/db_types.h"

namespace app {

namespace {

class TUnavailableTable : public db::TDataSet {
 public:
  ~TUnavailableTable() override { Close(); }

 protected:
  void InternalOpen() override {
    DatabaseError("the table engine is not available in this build");
  }
  void InternalClose() override {}
  bool IsCursorOpen() const override { return false; }
  std::size_t RecordBufferSize() const override { return 4; }
  void InternalFirst() override {}
  void InternalLast() override {}
  db::TGetResult GetRecord(unsigned char*, db::TGetMode) override {
    return db::grError;
  }
  std::int32_t GetBookmarkData(const unsigned char*) const override {
    return 0;
  }
  void InternalGotoBookmark(std::int32_t) override {}
  bool GetFieldData(const db::TField&, const unsigned char*,
                    void*) const override {
    return false;
  }
  void SetFieldData(const db::TField&, unsigned char*, const void*) override {}
  void InternalPost() override {}
  void InternalDelete() override {}
};

class TDbfTableFactory : public TTableFactory {
 public:
  std::unique_ptr<db::TDataSet> Create(TTableId id) override {
    auto table = std::make_unique<TUnavailableTable>();
    table->SetName(TableDecl(id).name);
    DeclareFields(id, *table);
    return table;
  }
  void SetFilePath(db::TDataSet&, const std::string&) override {}
};

}  // namespace

std::unique_ptr<TTableFactory> CreateDbfTableFactory() {
  return std::make_unique<TDbfTableFactory>();
}

}  // namespace app
