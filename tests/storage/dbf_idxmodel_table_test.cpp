// 200,000 random appends, key changes and deletions through the table file,
// with a production index of nine tags (character and numeric keys,
// ascending and descending, without uniqueness, unique and distinct, three
// with a condition: one on a number, one on the deletion flag, one on a
// distinct tag) and a distinct single index. After every batch each tree is
// checked and walked both ways, and searched, against an ordered model of what
// it must hold. Refusals exercise the roll-back inside one index file (the
// distinct tag is the last tag of the production index) and across files (the
// single index comes after it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>

#include "index/dbf_idxfile.h"
#include "storage/dbf_str.h"
#include "tests/storage/idx_table_fixture.h"
#include "tests/support/support.h"
#include "tests/support/tag_model.h"

namespace idx {
namespace {

using idx_test::Bytes;
using testing_support::TempDir;

// The full run's steps; PONTO_TEST_SCALE takes a part of them.
constexpr int kFullSteps = 200000;
constexpr int kBatch = 10000;

// NOME C12, VALOR N8, CODIGO N6: record bytes 1-12, 13-20 and 21-26.
const idx_test::FieldSpec kFields[] = {
    {"NOME", 'C', 12, 0}, {"VALOR", 'N', 8, 0}, {"CODIGO", 'N', 6, 0}};

std::string Record(const std::string& nome, long long valor, long long codigo) {
  std::string r = " " + nome;
  r.resize(13, ' ');
  std::string v = std::to_string(valor);
  r += std::string(8 - v.size(), ' ') + v;
  std::string c = std::to_string(codigo);
  return r + std::string(6 - c.size(), ' ') + c;
}

using testing_support::TFileModel;
using testing_support::TTagModel;

// The keys of the fields, and of STR(CODIGO,6)+NOME.
const TTagModel::TKeyOf kNome = TTagModel::TextAt(1, 12);
const TTagModel::TKeyOf kValor = TTagModel::NumberAt(13, 8);
const TTagModel::TKeyOf kCodigo = TTagModel::NumberAt(21, 6);
const TTagModel::TKeyOf kCodigoNome = [](const std::string& r) {
  return r.substr(21, 6) + r.substr(1, 12);
};

class TableModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    idx_test::CreateTable(table_, dir_.File("m.dbf"), kFields, 3);
    AddTag("NOME", "NOME", 0, kNome, false, umNone);
    AddTag("VALDESC", "VALOR", ixDescending, kValor, true, umNone);
    AddTag("NOMEUNIQ", "NOME", ixUnique | ixDescending, kNome, true, umUnique);
    AddTag("VALUNIQ", "VALOR", ixUnique, kValor, false, umUnique);
    AddTag("NOMEDESC", "NOME", ixDescending, kNome, true, umNone);
    AddTag(
        "VALPOS", "VALOR", 0, kValor, false, umNone, "VALOR > 0",
        [](const std::string& r) { return std::stoll(r.substr(13, 8)) > 0; });
    AddTag("NOMEVIVO", "NOME", ixUnique, kNome, false, umUnique,
           ".NOT. DELETED()", [](const std::string& r) { return r[0] != '*'; });
    AddTag("NOMECOD", "NOME", ixPrimary, kNome, false, umDistinct,
           "CODIGO > 380000", [](const std::string& r) {
             return std::stoll(r.substr(21, 6)) > 380000;
           });
    AddTag("CODNOME", "STR(CODIGO,6)+NOME", ixPrimary, kCodigoNome, false,
           umDistinct);
    files_[0].file = table_.MdxFile();
    table_.AttachIndex(dir_.File("codigo.ndx"), "CODIGO", ixPrimary, true);
    files_[1].file = table_.IndexFiles().back().get();
    files_[1].tags.push_back({"", kCodigo, false, umDistinct, nullptr});
  }
  void AddTag(const char* name, const char* expression, TIndexOptions options,
              const TTagModel::TKeyOf& key_of, bool descending,
              TUniqueMode unique, const char* condition = "",
              TTagModel::TCondition holds = nullptr) {
    table_.AttachIndex(name, expression, options, true, condition);
    files_[0].tags.push_back({name, key_of, descending, unique, holds});
  }

  std::string RandomRecord() {
    static const char kLetters[] = "ABCDEFGH";
    std::string nome(1 + rng_() % 3, ' ');
    for (char& c : nome) c = kLetters[rng_() % 8];
    long long valor = static_cast<long long>(rng_() % 40000) - 20000;
    long long codigo = 100000 + static_cast<long long>(rng_() % 300000);
    return Record(nome, valor, codigo);
  }
  int32_t RandomLive() {
    auto it = live_.begin();
    std::advance(it, rng_() % live_.size());
    return *it;
  }

  void Append() {
    std::string r = RandomRecord();
    int32_t recno = static_cast<int32_t>(records_.size()) + 1;
    bool expected = testing_support::InsertInOrder(files_, r, recno);
    std::string image = r;
    if (!expected) {
      EXPECT_THROW(
          table_.AppendRecord(reinterpret_cast<unsigned char*>(image.data())),
          pager::EDbfError);
      ++refused_;
      return;
    }
    ASSERT_EQ(
        table_.AppendRecord(reinterpret_cast<unsigned char*>(image.data())),
        recno);
    records_.push_back(r);
    live_.push_back(recno);
  }

  void Change() {
    int32_t recno = RandomLive();
    std::string& old_r = records_[recno - 1];
    std::string new_r = RandomRecord();
    // Half the changes keep the name or the number: some tags keep the key.
    if (rng_() % 2) new_r.replace(1, 12, old_r.substr(1, 12));
    if (rng_() % 2) new_r.replace(21, 6, old_r.substr(21, 6));
    bool expected =
        testing_support::ReplaceInOrder(files_, old_r, new_r, recno);
    std::vector<unsigned char> buffer(new_r.size());
    table_.BeginEdit(recno, buffer.data());
    ASSERT_EQ(std::string(buffer.begin(), buffer.end()), old_r);
    std::memcpy(buffer.data(), new_r.data(), new_r.size());
    if (!expected) {
      EXPECT_THROW(table_.UpdateRecord(recno, buffer.data()), pager::EDbfError);
      table_.CancelEdit(recno);
      ++refused_;
      return;
    }
    table_.UpdateRecord(recno, buffer.data());
    old_r = new_r;
  }

  void Delete() {
    size_t at = rng_() % live_.size();
    int32_t recno = live_[at];
    std::string& r = records_[recno - 1];
    std::string deleted = r;
    deleted[0] = '*';
    // The flag takes the record out of distinct tags and of tags whose
    // condition asks for it; it never puts a key in.
    for (TFileModel& f : files_) {
      for (TTagModel& t : f.tags) ASSERT_TRUE(t.Replace(r, deleted, recno));
    }
    std::vector<unsigned char> buffer(r.size());
    table_.BeginEdit(recno, buffer.data());
    buffer[0] = '*';
    table_.RecordDeleted(recno, buffer.data());
    table_.UpdateRecord(recno, buffer.data());
    r[0] = '*';
    live_[at] = live_.back();
    live_.pop_back();
  }

  void Step() {
    int kind = static_cast<int>(rng_() % 10);
    if (live_.empty() || kind < 5) return Append();
    if (kind < 8) return Change();
    Delete();
  }

  void Select(const TFileModel& f, const TTagModel& t) {
    if (t.name.empty()) {
      f.file->UseTagAt(0);
    } else {
      f.file->UseTag(t.name);
    }
  }

  void CheckTag(const TFileModel& f, const TTagModel& t) {
    SCOPED_TRACE("tag " + t.name);
    Select(f, t);
    std::vector<int32_t> expected = t.Records();
    ASSERT_EQ(idx_test::WalkForward(*f.file), expected);
    std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(idx_test::WalkBackward(*f.file), expected);
    for (int probe = 0; probe < 40; ++probe) CheckSeek(f, t);
  }

  // Every kind of search for the key of a random record (stored or not).
  void CheckSeek(const TFileModel& f, const TTagModel& t) {
    std::string r = RandomRecord();
    std::string model_key = t.KeyOf(r);
    std::string key(
        reinterpret_cast<const char*>(f.file->RecordKey(0, Bytes(r))),
        static_cast<size_t>(f.file->KeyLength()));
    for (const TTagModel::TSearch& k : t.Searches(model_key)) {
      bool found = f.file->SeekKey(Bytes(key), k.kind);
      ASSERT_EQ(found, k.record != -1) << "kind " << k.kind;
      if (found) {
        ASSERT_EQ(f.file->CurrentRecord(), k.record);
      }
    }
  }

  void CheckAll() {
    int32_t count = table_.RecordCount();
    ASSERT_EQ(count, static_cast<int32_t>(records_.size()));
    for (const TFileModel& f : files_) {
      std::vector<std::string> problems = f.file->CheckTrees(count);
      ASSERT_TRUE(problems.empty()) << problems.front();
      for (const TTagModel& t : f.tags) ASSERT_NO_FATAL_FAILURE(CheckTag(f, t));
    }
  }

  TempDir dir_;
  storage::TDbfFile table_;
  std::vector<TFileModel> files_ = std::vector<TFileModel>(2);
  std::vector<std::string> records_;  // by record number - 1
  std::vector<int32_t> live_;
  int refused_ = 0;
  std::mt19937 rng_{19991231};
};

TEST_F(TableModelTest, RandomStepsKeepEveryTreeEqualToTheModel) {
  const int steps = testing_support::ScaledSteps(kFullSteps, kBatch);
  for (int step = 1; step <= steps; ++step) {
    ASSERT_NO_FATAL_FAILURE(Step()) << "step " << step;
    if (step % kBatch == 0) {
      SCOPED_TRACE("after step " + std::to_string(step));
      ASSERT_NO_FATAL_FAILURE(CheckAll());
    }
  }
  // The run must have met every path it is meant to cover (the full run
  // meets more than 1,000 refusals and 10,000 deleted records).
  EXPECT_GT(refused_, steps / 200);
  EXPECT_GT(records_.size() - live_.size(), static_cast<size_t>(steps / 20));
  std::cout << "[ figures  ] " << steps << " steps, " << records_.size()
            << " records (" << live_.size() << " live), " << refused_
            << " refused by a distinct tag\n";
}

}  // namespace
}  // namespace idx
