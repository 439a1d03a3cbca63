// Random inserts, key changes and deletions on several tags at once, checked
// against an ordered model after every batch: walks in both directions,
// every kind of search, ranges, positions and the tree check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "expr/dbf_prsdef.h"
#include "index/dbf_idxfile.h"
#include "tests/index/idx_fixture.h"
#include "tests/support/support.h"
#include "tests/support/tag_model.h"

namespace idx {
namespace {

using idx_test::Bytes;
using idx_test::PairRecord;
using testing_support::TempDir;
using testing_support::TTagModel;

constexpr int kBatch = 5000;

class IndexModelTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      idx_test::OpenIndex(*index_, dir_.File("p.mdx"),
                          pager::pfExclusiveCreate);
      // One production index with six tags, the distinct one in the middle
      // so that a refusal rolls some tags back and leaves others alone.
      AddTag("CHAR", "NOME", 0, false, false, umNone);
      AddTag("NUMDESC", "VALOR", ixDescending, true, true, umNone);
      AddTag("UNIQ", "NOME", ixUnique, false, false, umUnique);
      AddTag("DIST", "VALOR", ixPrimary, true, false, umDistinct);
      AddTag("CHARDESC", "NOME", ixDescending, false, true, umNone);
      AddTag("NUM", "VALOR", 0, true, false, umNone);
    } else {
      idx_test::OpenIndex(*index_, dir_.File("valor.ndx"),
                          pager::pfExclusiveCreate);
      index_->AddTag("valor.ndx", "VALOR", 0);
      models_.tags.push_back({"", ValorKey(), false, umNone, nullptr});
    }
  }
  void AddTag(const char* name, const char* expression, TIndexOptions options,
              bool numeric, bool descending, TUniqueMode unique) {
    index_->AddTag(name, expression, options);
    models_.tags.push_back(
        {name, numeric ? ValorKey() : NomeKey(), descending, unique, nullptr});
  }
  // The keys of NOME and of VALOR, record bytes 1-12 and 13-20.
  static TTagModel::TKeyOf NomeKey() { return TTagModel::TextAt(1, 12); }
  static TTagModel::TKeyOf ValorKey() { return TTagModel::NumberAt(13, 8); }
  void Select(const TTagModel& model) {
    if (model.name.empty()) {
      index_->UseTagAt(0);
    } else {
      index_->UseTag(model.name);
    }
  }
  std::string RandomRecord() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string nome(1 + rng_() % 3, ' ');
    for (char& c : nome) c = kLetters[rng_() % 8];  // few letters: duplicates
    long long valor = static_cast<long long>(rng_() % 40000) - 20000;
    return PairRecord(nome, valor);
  }

  // Applies one operation to the index and the model alike.
  void Step() {
    int kind = static_cast<int>(rng_() % 10);
    if (live_.empty() || kind < 5) {
      std::string record = RandomRecord();
      int32_t recno = next_recno_++;
      bool expected = models_.Insert(record, recno);
      ASSERT_EQ(index_->InsertKeys(recno, Bytes(record)), expected);
      if (expected) {
        live_[recno] = record;
      } else {
        EXPECT_THROW(index_->RaisePendingKeyViolation(), pager::EDbfError);
      }
      return;
    }
    auto it = live_.begin();
    std::advance(it, rng_() % live_.size());
    int32_t recno = it->first;
    if (kind < 8) {
      std::string changed = RandomRecord();
      if (rng_() % 2) changed.replace(1, 12, it->second.substr(1, 12));
      bool expected = models_.Replace(it->second, changed, recno);
      ASSERT_EQ(index_->ReplaceKeys(recno, Bytes(it->second), Bytes(changed)),
                expected);
      if (expected) {
        it->second = changed;
      } else {
        EXPECT_THROW(index_->RaisePendingKeyViolation(), pager::EDbfError);
      }
      return;
    }
    models_.Remove(it->second, recno);
    index_->RemoveKeys(recno, Bytes(it->second));
    live_.erase(it);
  }

  std::string ProbeKey(const TTagModel& m, std::string& model_key) {
    std::string record = RandomRecord();
    model_key = m.KeyOf(record);
    const unsigned char* key = index_->RecordKey(0, Bytes(record));
    return std::string(reinterpret_cast<const char*>(key),
                       static_cast<size_t>(index_->KeyLength()));
  }

  void CheckTag(const TTagModel& m) {
    SCOPED_TRACE(m.name);
    Select(m);
    std::vector<int32_t> expected = m.Records();
    ASSERT_EQ(idx_test::WalkForward(*index_), expected);
    std::vector<int32_t> reversed(expected.rbegin(), expected.rend());
    ASSERT_EQ(idx_test::WalkBackward(*index_), reversed);
    for (int probe = 0; probe < 60; ++probe) CheckSeek(m);
    for (int probe = 0; probe < 8; ++probe) CheckRange(m);
    CheckPositions(expected);
  }

  void CheckSeek(const TTagModel& m) {
    std::string model_key;
    std::string key = ProbeKey(m, model_key);
    for (const TTagModel::TSearch& k : m.Searches(model_key)) {
      index_->First();
      index_->Next();
      int32_t before = index_->CurrentRecord();
      bool found = index_->SeekKey(Bytes(key), k.kind);
      ASSERT_EQ(found, k.record != -1) << "kind " << k.kind;
      ASSERT_EQ(index_->CurrentRecord(), found ? k.record : before);
    }
  }

  void CheckRange(const TTagModel& m) {
    std::string low_model, high_model;
    std::string low = ProbeKey(m, low_model);
    std::string high = ProbeKey(m, high_model);
    if (rng_() % 4 != 0 && m.entries.key_comp()(high_model, low_model)) {
      std::swap(low, high);
      std::swap(low_model, high_model);
    }
    std::vector<int32_t> expected;
    for (auto it = m.entries.lower_bound(low_model);
         it != m.entries.end() && !m.entries.key_comp()(high_model, it->first);
         ++it) {
      expected.push_back(it->second);
    }
    index_->SetKeyRange(Bytes(low), Bytes(high));
    ASSERT_EQ(idx_test::WalkForward(*index_), expected);
    std::vector<int32_t> reversed(expected.rbegin(), expected.rend());
    ASSERT_EQ(idx_test::WalkBackward(*index_), reversed);
    index_->DropKeyRange();
  }

  // Position of an entry reached by walking maps back to the same entry;
  // LocateEntry finds an entry by key and record number.
  void CheckPositions(const std::vector<int32_t>& expected) {
    if (expected.empty()) return;
    for (int probe = 0; probe < 10; ++probe) {
      size_t at = rng_() % expected.size();
      index_->First();
      for (size_t j = 0; j <= at; ++j) index_->Next();
      ASSERT_EQ(index_->CurrentRecord(), expected[at]);
      int32_t position = index_->Position();
      std::string key(reinterpret_cast<const char*>(index_->CurrentKey()),
                      static_cast<size_t>(index_->KeyLength()));
      index_->Last();
      index_->SetPosition(position);
      ASSERT_EQ(index_->CurrentRecord(), expected[at]);
      index_->First();
      ASSERT_EQ(index_->LocateEntry(expected[at], Bytes(key)), 0);
      ASSERT_EQ(index_->CurrentRecord(), expected[at]);
    }
  }

  TempDir dir_;
  // The records live in the model: the table stays empty, as no change
  // needs to read one back.
  idx_test::TFakeTable table_{idx_test::kPairFields, 2};
  TIndexFile file_{&table_};
  TIndexFile* index_ = &file_;
  // The index visits its tags in slot order, undoing the tags already done
  // when one refuses; the model does the same.
  testing_support::TFileModel models_;
  std::map<int32_t, std::string> live_;
  int32_t next_recno_ = 1;
  std::mt19937 rng_{20240305};
};

TEST_P(IndexModelTest, TreesMatchAnOrderedModel) {
  // PONTO_TEST_SCALE takes a part of the batches, one at least.
  const int batches = testing_support::ScaledSteps(GetParam() ? 10 : 16);
  for (int batch = 0; batch < batches; ++batch) {
    for (int i = 0; i < kBatch; ++i) {
      ASSERT_NO_FATAL_FAILURE(Step());
    }
    SCOPED_TRACE("batch " + std::to_string(batch));
    std::vector<std::string> problems = index_->CheckTrees(next_recno_);
    ASSERT_TRUE(problems.empty()) << problems.front();
    for (const TTagModel& m : models_.tags) {
      ASSERT_NO_FATAL_FAILURE(CheckTag(m));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexModelTest,
                         ::testing::Values(true, false), [](const auto& info) {
                           return info.param ? "ProductionSixTags"
                                             : "SingleNumeric";
                         });

}  // namespace
}  // namespace idx
