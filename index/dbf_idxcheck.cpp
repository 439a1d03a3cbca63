// Checking the trees of an index file (for verification tools and tests).
//
// The walk reads pages into its own buffers, so the current paths of the
// tags are left alone. It visits every page at most once: a page reached a
// second time (a loop, or two parents) is reported and not entered again,
// so a damaged file cannot make it run forever.
#include <cstring>
#include <set>

#include "index/dbf_idxfile.h"
#include "platform/sysutils.h"

namespace idx {
namespace {

constexpr size_t kMaxProblems = 100;
constexpr int kMaxCheckDepth = 32;

struct TCheckState {
  TIndexFile* file;
  std::string tag;
  int32_t record_count;
  bool unique;
  std::set<int32_t> visited;
  int leaf_depth = -1;
  std::vector<unsigned char> previous_key;
  std::vector<std::string>* problems;

  void Report(const std::string& text) {
    if (problems->size() < kMaxProblems) {
      problems->push_back("tag " + tag + ": " + text);
    }
  }
};

std::string PageText(int32_t page) {
  return "page " + platform::IntToStr(page);
}

// Walks the subtree of `page`; answers its highest key in `highest` (empty
// when the subtree holds no key).
void CheckPage(TCheckState& s, TIndexPage& prototype, int32_t page, int depth,
               std::vector<unsigned char>& highest) {
  highest.clear();
  if (s.problems->size() >= kMaxProblems) return;
  if (depth >= kMaxCheckDepth) {
    s.Report(PageText(page) + " lies deeper than " +
             platform::IntToStr(kMaxCheckDepth) + " levels");
    return;
  }
  if (!s.visited.insert(page).second) {
    s.Report(PageText(page) + " is reached more than once");
    return;
  }
  std::unique_ptr<TIndexPage> p = prototype.NewPage();
  try {
    s.file->ReadPage(page, p->Buffer());
  } catch (const platform::Exception&) {
    s.Report(PageText(page) + " lies outside the file");
    return;
  }
  const TTagGeometry& g = p->Geometry();
  int n = p->EntryCount();
  bool inner = p->IsInner();
  if (n < 0 || n > g.max_keys || (inner && n >= g.max_keys)) {
    s.Report(PageText(page) + " holds " + platform::IntToStr(n) + " entries");
    return;
  }
  const size_t length = static_cast<size_t>(g.key_length);
  if (!inner) {
    if (s.leaf_depth < 0) s.leaf_depth = depth;
    if (s.leaf_depth != depth) {
      s.Report("leaf " + PageText(page) + " is at depth " +
               platform::IntToStr(depth) + ", others at " +
               platform::IntToStr(s.leaf_depth));
    }
    for (int i = 0; i < n; ++i) {
      const unsigned char* key = p->KeyAt(i);
      int32_t rec = p->RecordAt(i);
      if (rec < 1 || rec > s.record_count) {
        s.Report(PageText(page) + " entry " + platform::IntToStr(i) +
                 " names record " + platform::IntToStr(rec));
      }
      if (!s.previous_key.empty()) {
        int c = s.file->KeyOrder(s.previous_key.data(), key);
        if (c > 0 || (c == 0 && s.unique)) {
          s.Report(PageText(page) + " entry " + platform::IntToStr(i) +
                   (c > 0 ? " is out of order" : " repeats a key"));
        }
      }
      s.previous_key.assign(key, key + length);
    }
    if (n > 0) highest.assign(p->KeyAt(n - 1), p->KeyAt(n - 1) + length);
    return;
  }
  std::vector<unsigned char> child_high;
  for (int i = 0; i <= n; ++i) {
    int32_t child = p->ChildAt(i);
    CheckPage(s, prototype, child, depth + 1, child_high);
    // The rightmost link's key field is never compared, and other programs
    // leave it empty: only entries 0 to n - 1 must carry their child's key.
    if (!child_high.empty()) {
      if (i < n && s.file->KeyOrder(child_high.data(), p->KeyAt(i)) != 0) {
        s.Report(PageText(page) + " entry " + platform::IntToStr(i) +
                 " does not carry the highest key of " + PageText(child));
      }
      highest = child_high;
    }
  }
}

}  // namespace

void TIndexFile::CheckTag(int slot, int32_t record_count,
                          std::vector<std::string>& problems) {
  UseTagAt(slot);
  if (format_ == ifNdx) current_slot_ = 0;
  TCheckState state;
  state.file = this;
  state.tag = format_ == ifNdx ? platform::ExtractFileName(FileName())
                               : TagNameAt(slot);
  state.record_count = record_count;
  state.unique = unique_mode_ != umNone;
  state.problems = &problems;
  int32_t root = static_cast<int32_t>(pager::GetLE32(CurrentHeader()));
  std::vector<unsigned char> highest;
  CheckPage(state, *Root(), root, 0, highest);
}

std::vector<std::string> TIndexFile::CheckTrees(int32_t record_count) {
  std::vector<std::string> problems;
  if (!Active()) return problems;
  Flush();
  TTreeGuard guard(this);
  int previous = current_slot_;
  int count = format_ == ifNdx ? 1 : TagCount();
  for (int i = 0; i < count; ++i) {
    if (IsShared()) {
      UseTagAt(i);
      if (format_ == ifNdx) current_slot_ = 0;
      ReadTagHeader();
    }
    CheckTag(i, record_count, problems);
  }
  UseTagAt(previous);
  if (format_ == ifNdx) current_slot_ = 0;
  return problems;
}

}  // namespace idx
