// Index files written by other software, and damaged index files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "expr/dbf_prsdef.h"
#include "index/dbf_idxfile.h"
#include "tests/storage/idx_table_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

using testing_support::RealFile;
using testing_support::TempDir;

void CopyFile(const std::string& from, const std::string& to) {
  std::ofstream(to, std::ios::binary) << platform::ReadWholeFile(from);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct RealCase {
  const char* folder;
  const char* table;
  const char* index;  // a single index, or "" for the production index
  const char* memo;
  int tags;             // tags read when all is well
  int32_t entries;      // keys in the first tag
  const char* failure;  // "" when the file must read cleanly, else a part
                        // of the message expected
};

// Opens a copy of the table with its index, checks every tree and walks
// every tag in order; answers the problems found or the error raised.
std::string OpenAndCheck(const RealCase& c, int& tags, int32_t& entries) {
  TempDir dir;
  std::string base = RealFile(c.folder) + "/";
  for (const char* f : {c.table, c.index, c.memo}) {
    if (*f != 0) CopyFile(base + f, dir.File(f));
  }
  std::string mdx = platform::ChangeFileExt(c.table, ".MDX");
  if (*c.index == 0 && platform::FileExists(base + mdx)) {
    CopyFile(base + mdx, dir.File(platform::ChangeFileExt(c.table, ".mdx")));
    CopyFile(base + mdx, dir.File(mdx));
  }
  try {
    storage::TDbfFile table;
    idx_test::OpenTable(table, dir.File(c.table), pager::pfExclusiveOpen);
    if (*c.index != 0) table.AttachIndex(dir.File(c.index), "", 0, false);
    if (table.IndexFiles().empty()) return "no index opened";
    TIndexFile& index = *table.IndexFiles().back();
    std::vector<std::string> problems = index.CheckTrees(table.RecordCount());
    if (!problems.empty()) return problems.front();
    tags = index.TagCount();
    for (int slot = 0; slot < tags; ++slot) {
      index.UseTagAt(slot);
      std::vector<int32_t> walked = idx_test::WalkForward(index);
      if (slot == 0) entries = static_cast<int32_t>(walked.size());
    }
    return "";
  } catch (const platform::Exception& e) {
    return e.what();
  }
}

TEST(RealIndexTest, FilesOfOtherProgramsOpenOrFailPrecisely) {
  const RealCase cases[] = {
      {"siemens-step7/XUTILS/listen", "CT000001.DBF", "", "", 2, 0, ""},
      {"siemens-step7/XUTILS/listen", "XR000001.DBF", "", "XR000001.DBT", 4, 0,
       ""},
      // The index names records the six-record table does not have.
      {"dbaseplus-samples/Data", "engineer.dbf", "engineer.ndx", "", 0, 0,
       "names record 8"},
      {"legacy-app-menupat/Menupat_WIN", "CLIENTES.DBF", "CLIENTES.NDX", "", 1,
       1, ""},
      {"legacy-app-menupat/Menupat_WIN", "MOVIM.DBF", "MOVIM.NDX", "", 1, 2,
       ""},
      {"dbd-xbase", "ndx-char.dbf", "ndx-char.ndx", "", 1, 28, ""},
      {"dbd-xbase", "ndx-num.dbf", "ndx-num.ndx", "", 1, 594, ""},
      {"dbd-xbase", "ndx-date.dbf", "ndx-date.ndx", "", 1, 297, ""},
      {"ndbfreaderex-bde", "test_ix.DBF", "test_ix.NDX", "", 1, 15, ""},
  };
  std::vector<std::string> missing;
  for (const RealCase& c : cases) {
    std::string table = std::string(c.folder) + "/" + c.table;
    SCOPED_TRACE(table);
    if (testing_support::RealFileUnavailable(table)) {
      missing.push_back(table);
      continue;
    }
    int tags = 0;
    int32_t entries = -1;
    std::string outcome = OpenAndCheck(c, tags, entries);
    // Every file either reads completely or fails with a message naming the
    // reason; none may crash or hang.
    if (*c.failure == 0) {
      EXPECT_EQ(outcome, "");
      EXPECT_EQ(tags, c.tags);
      EXPECT_EQ(entries, c.entries);
    } else {
      EXPECT_NE(outcome.find(c.failure), std::string::npos) << outcome;
    }
  }
  if (!missing.empty())
    GTEST_SKIP() << testing_support::KeptOutsideNote(missing);
}

// Every tag of the real production indexes holds the keys this program
// computes from the records, byte for byte: each key a writer stored is
// among the keys of the tags rebuilt from the records, and no other. The
// Siemens tags have conditions (".NOT. DELETED()", and ".FALSE." for one
// tag of SYMLIST): rebuilt by them, they leave out what the writer left out.
TEST(RealIndexTest, KeysAreTheOnesThisProgramComputes) {
  struct Case {
    const char* folder;
    const char* table;
    const char* memo;
    size_t left_out;  // keys of records the writer's tags lack
    const char* tag;  // a tag with a condition, and the condition
    const char* condition;
  };
  const Case cases[] = {
      {"siemens-step7/XUTILS/listen", "CT000001.DBF", "", 0, "TAG_ID",
       ".NOT. DELETED()"},
      {"siemens-step7/XUTILS/listen", "XR000001.DBF", "XR000001.DBT", 0,
       "TAG_BLKTNU", ".NOT. DELETED()"},
      {"siemens-step7/YDBs/15940", "SYMLIST.DBF", "", 0, "__OPHIST", ".FALSE."},
      // Record 7 is deleted.
      {"siemens-step7/ombstx/offline/00000002", "BAUSTEIN.DBF", "BAUSTEIN.DBT",
       0, "ID_TAG", ".NOT. DELETED()"},
      {"siemens-step7/siprom", "CHANGELOG.DBF", "CHANGELOG.DBT", 0, "USER_TAG",
       ".NOT. DELETED()"},
      {"dbaseplus-samples/Data", "qaid.DBF", "qaid.DBT", 0, "QAID_NO", ""},
      {"dbaseplus-samples/Data", "engineer.dbf", "", 0, "LASTNAME", ""},
  };
  std::vector<std::string> missing;
  for (const Case& c : cases) {
    std::string table_name = std::string(c.folder) + "/" + c.table;
    SCOPED_TRACE(table_name);
    if (testing_support::RealFileUnavailable(table_name)) {
      missing.push_back(table_name);
      continue;
    }
    TempDir dir;
    std::string base = RealFile(c.folder) + "/";
    std::string mdx = platform::ChangeFileExt(c.table, ".MDX");
    for (std::string f : {std::string(c.table), std::string(c.memo), mdx}) {
      if (f.empty()) continue;
      if (!platform::FileExists(base + f))
        f = platform::ChangeFileExt(f, ".mdx");
      CopyFile(base + f, dir.File(f));
    }
    storage::TDbfFile table;
    idx_test::OpenTable(table, dir.File(c.table), pager::pfExclusiveOpen);
    ASSERT_NE(table.MdxFile(), nullptr);
    TIndexFile& index = *table.MdxFile();
    index.UseTag(c.tag);
    EXPECT_EQ(index.Condition(), c.condition);
    auto all_keys = [&index] {
      std::vector<std::string> out;
      for (int slot = 0; slot < index.TagCount(); ++slot) {
        EXPECT_EQ(index.TagKeyError(slot), "");
        index.UseTagAt(slot);
        index.First();
        while (index.Next()) {
          out.push_back(
              index.TagNameAt(slot) + " " +
              std::to_string(index.CurrentRecord()) + " " +
              std::string(reinterpret_cast<const char*>(index.CurrentKey()),
                          index.KeyLength()));
        }
      }
      return out;
    };
    std::vector<std::string> written = all_keys();
    index.RebuildTags();
    std::vector<std::string> computed = all_keys();
    std::sort(written.begin(), written.end());
    std::sort(computed.begin(), computed.end());
    std::vector<std::string> foreign;
    std::set_difference(written.begin(), written.end(), computed.begin(),
                        computed.end(), std::back_inserter(foreign));
    EXPECT_TRUE(foreign.empty()) << "a key this program does not compute: "
                                 << (foreign.empty() ? "" : foreign.front());
    EXPECT_EQ(computed.size() - written.size(), c.left_out);
  }
  if (!missing.empty())
    GTEST_SKIP() << testing_support::KeptOutsideNote(missing);
}

// ---- Damaged files
// -------------------------------------------------------------

// A table with 300 keys in tag N, so the tree has inner pages.
class DamagedIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::TDbfFile table;
    idx_test::CreateTable(table, dir_.File("p.dbf"), idx_test::kPairFields, 2);
    for (int i = 0; i < 300; ++i) {
      std::string r = idx_test::PairRecord("N" + std::to_string(i), i);
      table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
    }
    table.AttachIndex("N", "NOME", 0, true);
    table.CloseTable();
    bytes_ = platform::ReadWholeFile(dir_.File("p.mdx"));
    tag_header_ = pager::GetLE32(Raw() + 544) * 512;
    root_ = pager::GetLE32(Raw() + tag_header_) * 512;
  }
  const unsigned char* Raw() const {
    return reinterpret_cast<const unsigned char*>(bytes_.data());
  }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes_[at + i] = static_cast<char>(v >> (8 * i));
  }
  // Opens the damaged copy and walks it: an error, or the tree check's
  // problems; never a crash or an endless loop.
  std::string Outcome() {
    WriteFile(dir_.File("p.mdx"), bytes_);
    try {
      storage::TDbfFile table;
      idx_test::OpenTable(table, dir_.File("p.dbf"), pager::pfExclusiveOpen);
      TIndexFile& index = *table.MdxFile();
      std::vector<std::string> problems = index.CheckTrees(table.RecordCount());
      index.UseTag("N");
      idx_test::WalkForward(index);
      idx_test::WalkBackward(index);
      return problems.empty() ? "" : problems.front();
    } catch (const pager::EDbfError& e) {
      return e.what();
    }
  }

  TempDir dir_;
  std::string bytes_;
  size_t tag_header_ = 0;
  size_t root_ = 0;
};

TEST_F(DamagedIndexTest, UndamagedCopyChecksClean) { EXPECT_EQ(Outcome(), ""); }

TEST_F(DamagedIndexTest, TruncatedFileIsReported) {
  bytes_.resize(root_ - 100);
  EXPECT_NE(Outcome().find("outside the file"), std::string::npos);
}

TEST_F(DamagedIndexTest, ChildLinkPastTheEndIsReported) {
  ASSERT_NE(pager::GetLE32(Raw() + root_), 0u);  // the root is inner
  Put32(root_ + 8, 5000);
  EXPECT_NE(Outcome().find("outside the file"), std::string::npos);
}

TEST_F(DamagedIndexTest, LoopBetweenPagesIsReported) {
  Put32(root_ + 8, static_cast<uint32_t>(root_ / 512));
  std::string outcome = Outcome();
  EXPECT_FALSE(outcome.empty());
}

// A chain of 28 inner pages whose two links both lead to the next one, the
// last to the first leaf: the tree reads as one of 2^28 leaves, which a
// walk once took hours to list. Walks must report it instead.
TEST_F(DamagedIndexTest, PagesSharedBySeveralLinksAreReported) {
  const size_t krl = pager::GetLE16(Raw() + tag_header_ + 18);
  const uint32_t first_leaf = pager::GetLE32(Raw() + root_ + 8);
  std::string key = bytes_.substr(root_ + 12, krl - 4);
  constexpr int kChain = 28;
  bytes_.resize((bytes_.size() + 511) / 512 * 512);
  const uint32_t first_page = static_cast<uint32_t>(bytes_.size() / 512);
  for (int i = 0; i < kChain; ++i) {
    size_t at = bytes_.size();
    bytes_.append(1024, '\0');
    uint32_t child = i + 1 < kChain ? first_page + 2 * (i + 1) : first_leaf;
    Put32(at, 1);
    for (size_t e = 0; e < 2; ++e) {
      Put32(at + 8 + e * krl, child);
      bytes_.replace(at + 12 + e * krl, key.size(), key);
    }
  }
  Put32(tag_header_, first_page);
  WriteFile(dir_.File("p.mdx"), bytes_);

  storage::TDbfFile table;
  idx_test::OpenTable(table, dir_.File("p.dbf"), pager::pfExclusiveOpen);
  TIndexFile& index = *table.MdxFile();
  index.UseTag("N");
  auto damaged = [&](auto&& step) {
    try {
      step();
    } catch (const pager::EDbfError& e) {
      return std::string(e.what()).find("more than the file holds") !=
             std::string::npos;
    }
    return false;
  };
  EXPECT_TRUE(damaged([&] { idx_test::WalkForward(index); }));
  EXPECT_TRUE(damaged([&] { idx_test::WalkBackward(index); }));
}

TEST_F(DamagedIndexTest, KeyLengthOver100IsRefused) {
  bytes_[tag_header_ + 12] = static_cast<char>(200);
  EXPECT_NE(Outcome().find("key length 200"), std::string::npos);
}

TEST_F(DamagedIndexTest, ImpossibleEntryCountIsReported) {
  Put32(root_, 900);
  EXPECT_NE(Outcome().find("entries"), std::string::npos);
}

TEST_F(DamagedIndexTest, ImpossibleTagCountIsRefused) {
  bytes_[28] = 60;
  EXPECT_NE(Outcome().find("60 tags"), std::string::npos);
}

}  // namespace
}  // namespace idx
