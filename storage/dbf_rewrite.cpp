// Rewrites and index rebuilds through new files and a swap list (the
// protocol is described in dbf_rewrite.h).
#include "storage/dbf_rewrite.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "expr/dbf_prsdef.h"
#include "pager/dbf_common.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "storage/dbf_memo.h"
#include "storage/dbf_parser.h"

namespace storage {
namespace {

using pager::EDbfError;
using pager::EDbfWriteError;

constexpr char kSwapExtension[] = ".swap";
constexpr char kSwapEnd[] = "end";
constexpr char kWriteError[] = "Error while writing occurred. (Disk full?)";

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

bool AllOf(std::string_view text, int (*test)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [test](char c) {
    return test(static_cast<unsigned char>(c)) != 0;
  });
}

// The part of `name` after "<table file name>.", or nullopt when `name` is
// not of that table.
std::optional<std::string_view> AfterTable(std::string_view name,
                                           const std::string& table_name) {
  if (name.size() <= table_name.size() + 1 ||
      name.compare(0, table_name.size(), table_name) != 0 ||
      name[table_name.size()] != '.') {
    return std::nullopt;
  }
  return name.substr(table_name.size() + 1);
}

// Takes "<pid>.<16 hex>" off the start of `rest` (the part of a name after
// the table's); false when it does not start so.
bool TakeToken(std::string_view& rest) {
  size_t dot = rest.find('.');
  if (dot == std::string_view::npos || !AllOf(rest.substr(0, dot), isdigit)) {
    return false;
  }
  std::string_view hex = rest.substr(dot + 1, 16);
  if (hex.size() != 16 || !AllOf(hex, isxdigit)) return false;
  rest.remove_prefix(dot + 1 + 16);
  return true;
}

// "<table>.<pid>.<hex>.swap"
bool IsSwapListOf(const std::string& name, const std::string& table_name) {
  std::optional<std::string_view> rest = AfterTable(name, table_name);
  return rest && TakeToken(*rest) && *rest == kSwapExtension;
}

// "<table>.<pid>.<hex>[.<n>].new.<dbf|dbt|fpt|mdx|ndx>"
bool IsNewFileOf(const std::string& name, const std::string& table_name) {
  std::optional<std::string_view> rest = AfterTable(name, table_name);
  if (!rest || !TakeToken(*rest)) return false;
  std::string tail = AsciiLower(std::string(*rest));
  if (tail.size() > 1 && tail[0] == '.' && std::isdigit(tail[1])) {
    size_t end = tail.find_first_not_of("0123456789", 1);
    if (end == std::string::npos) return false;
    tail.erase(0, end);
  }
  for (const char* ext : {".dbf", ".dbt", ".fpt", ".mdx", ".ndx"}) {
    if (tail == std::string(".new") + ext) return true;
  }
  return false;
}

// One step of a swap list: a new file taking a name, or an old file going.
struct TSwapStep {
  bool rename = false;
  std::string from;  // the file renamed or deleted (a name in the folder)
  std::string to;    // the name it takes
};

// A name a swap list may hold: a file of the table's folder.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\t\n") == std::string::npos;
}

std::string StepLine(const TSwapStep& step) {
  return step.rename ? "rename\t" + step.from + "\t" + step.to + "\n"
                     : "delete\t" + step.from + "\n";
}

// The steps of a whole swap list; nullopt for one that never got whole
// (or names anything outside the folder).
std::optional<std::vector<TSwapStep>> ReadSwapList(platform::TFileSystem& files,
                                                   const std::string& path) {
  std::string text;
  try {
    std::unique_ptr<platform::TFile> file =
        files.Open(path, platform::faRead, platform::fsDenyNone);
    int64_t size = std::min<int64_t>(file->Size(), 1 << 20);
    text.resize(static_cast<size_t>(size));
    if (file->Read(0, text.data(), size).count != size) return std::nullopt;
  } catch (const platform::EFOpenError&) {
    return std::nullopt;
  }
  std::vector<TSwapStep> steps;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == kSwapEnd) {
      return at == text.size() ? std::optional(steps) : std::nullopt;
    }
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
      size_t tab = line.find('\t', from);
      parts.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    TSwapStep step;
    if (parts.size() == 3 && parts[0] == "rename" && PlainName(parts[1]) &&
        PlainName(parts[2])) {
      step = {true, parts[1], parts[2]};
    } else if (parts.size() == 2 && parts[0] == "delete" &&
               PlainName(parts[1])) {
      step = {false, parts[1], {}};
    } else {
      return std::nullopt;
    }
    steps.push_back(step);
  }
  return std::nullopt;
}

// Does the steps not done yet: a rename whose new file is still there, a
// deletion of a file still there. False when one fails.
bool DoSteps(platform::TFileSystem& files, const std::string& folder,
             const std::vector<TSwapStep>& steps) {
  bool ok = true;
  for (const TSwapStep& step : steps) {
    const std::string from = folder + step.from;
    if (!files.Exists(from)) continue;
    ok = (step.rename ? files.Rename(from, folder + step.to)
                      : files.Delete(from)) &&
         ok;
  }
  return files.SyncFolder(folder) && ok;
}

std::vector<std::string> SwapListsOf(platform::TFileSystem& files,
                                     const std::string& table_path) {
  const std::string folder = platform::ExtractFilePath(table_path);
  const std::string table_name = platform::ExtractFileName(table_path);
  std::vector<std::string> lists;
  for (const std::string& name : files.List(folder)) {
    if (IsSwapListOf(name, table_name)) lists.push_back(folder + name);
  }
  return lists;
}

// The change of a table's files (dbf_rewrite.h): new files made beside the
// old ones, then swapped in at once. Until Commit the destructor removes
// every new file, so a failure leaves the old files as they were.
class TFileSwap {
 public:
  TFileSwap(platform::TFileSystem& files, const std::string& table_path)
      : files_(files),
        folder_(platform::ExtractFilePath(table_path)),
        prefix_(platform::ExtractFileName(table_path) + "." +
                std::to_string(platform::ProcessId()) + "." +
                platform::UnpredictableName()) {}

  ~TFileSwap() {
    if (committed_) return;
    for (const std::string& path : made_) files_.Delete(path);
    files_.Delete(ListPath());
  }

  TFileSwap(const TFileSwap&) = delete;
  TFileSwap& operator=(const TFileSwap&) = delete;

  // The path of a new file with extension `ext` (".dbf", ".mdx", ...);
  // `number` tells several of one kind apart.
  std::string NewFile(const std::string& ext, int number = -1) {
    std::string path = folder_ + prefix_ +
                       (number >= 0 ? "." + std::to_string(number) : "") +
                       ".new" + ext;
    made_.push_back(path);
    return path;
  }

  const std::string& Folder() const { return folder_; }

  // At the commit the new file `made` (a path NewFile gave) takes the name
  // of `final`, a path in the table's folder.
  void Replace(const std::string& made, const std::string& final) {
    steps_.push_back({true, platform::ExtractFileName(made),
                      platform::ExtractFileName(final)});
  }
  // At the commit the file `final` (in the table's folder) goes.
  void Remove(const std::string& final) {
    steps_.push_back({false, platform::ExtractFileName(final), {}});
  }

  // Pushes the new files and the swap list to the disk, then swaps.
  // Throws EDbfWriteError, leaving the old files, when anything before the
  // swap list is whole on the disk fails; EDbfError when a step after it
  // does (the next writer finishes the swap).
  void Commit() {
    for (const TSwapStep& step : steps_) {
      if (!PlainName(step.from) || (step.rename && !PlainName(step.to))) {
        throw EDbfError(
            "Cannot swap files whose names hold tabs or line "
            "breaks: \"" +
            step.from + "\"");
      }
      if (step.rename && !PushFile(folder_ + step.from)) {
        throw EDbfWriteError(kWriteError);
      }
    }
    std::string text;
    for (const TSwapStep& step : steps_) text += StepLine(step);
    text += std::string(kSwapEnd) + "\n";
    {
      std::unique_ptr<platform::TFile> list =
          files_.CreateNew(ListPath(), platform::fsDenyNone);
      const auto length = static_cast<int64_t>(text.size());
      if (list->Write(0, text.data(), length) != length || !list->Flush()) {
        throw EDbfWriteError(kWriteError);
      }
    }
    if (!files_.SyncFolder(folder_)) throw EDbfWriteError(kWriteError);
    committed_ = true;
    if (!DoSteps(files_, folder_, steps_)) {
      throw EDbfError(platform::FormatText(
          "The new files of \"%s\" could not all take their names; the "
          "next program to open the table for writing finishes the change.",
          {folder_ + prefix_}));
    }
    files_.Delete(ListPath());
    files_.SyncFolder(folder_);
  }

 private:
  std::string ListPath() const { return folder_ + prefix_ + kSwapExtension; }

  bool PushFile(const std::string& path) {
    try {
      return files_.Open(path, platform::faRead, platform::fsDenyNone)->Flush();
    } catch (const platform::EFOpenError&) {
      return false;
    }
  }

  platform::TFileSystem& files_;
  std::string folder_;
  std::string prefix_;
  std::vector<std::string> made_;
  std::vector<TSwapStep> steps_;
  bool committed_ = false;
};

// Whether the field's bytes are a memo block number in the memo file.
bool HoldsMemo(const TDbfFile& file, const TDbfFieldDef& def) {
  return def.IsBlob() && !(def.NativeFieldType() == 'B' &&
                           file.Version() == pager::kVersionFoxPro);
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The expression with every name that was renamed written anew; quoted
// text stays as it is.
std::string RenameInExpression(
    const std::string& expression,
    const std::map<std::string, std::string>& renamed) {
  std::string out;
  for (size_t i = 0; i < expression.size();) {
    char c = expression[i];
    if (c == '"' || c == '\'') {
      size_t end = expression.find(c, i + 1);
      end = end == std::string::npos ? expression.size() : end + 1;
      out += expression.substr(i, end - i);
      i = end;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = i;
      while (end < expression.size() &&
             (std::isalnum(static_cast<unsigned char>(expression[end])) ||
              expression[end] == '_')) {
        ++end;
      }
      std::string word = expression.substr(i, end - i);
      auto it = renamed.find(Upper(word));
      out += it == renamed.end() ? word : it->second;
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Why `tag` cannot be built over `file`'s fields, or "" when it can.
std::string WhyNotBuildable(TDbfFile& file, const TTagDefinition& tag) {
  try {
    TDbfIndexParser parser(&file);
    parser.SetExpression(tag.expression);
    if (!tag.condition.empty()) {
      TDbfConditionParser condition(&file);
      condition.SetExpression(idx::ConditionForCompiler(tag.condition));
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

// Copies the kept records into `fresh`, their memos into its memo file.
int32_t CopyRecords(TDbfFile& old, TDbfFile& fresh, const TRewritePlan& plan) {
  if (plan.keep_none) return 0;
  std::vector<unsigned char> record(static_cast<size_t>(old.RecordSize()));
  std::vector<unsigned char> image(static_cast<size_t>(fresh.RecordSize()));
  const TDbfFieldDefs& defs = fresh.FieldDefs();
  const int32_t count = old.RecordCount();
  int32_t written = 0;
  for (int32_t n = 1; n <= count; ++n) {
    if (old.ReadRecordAhead(n, record.data(), true) != old.RecordSize()) {
      throw EDbfError(platform::FormatText(
          "Record %s could not be read whole; nothing was changed.",
          {std::to_string(n)}));
    }
    if (record[0] == '*' && !plan.keep_deleted) continue;
    if (pager::IsUnwrittenRecord(record.data(), old.RecordSize())) continue;
    fresh.InitRecord(image.data());
    image[0] = record[0];
    for (int i = 0; i < defs.Count(); ++i) {
      const int from = plan.source[static_cast<size_t>(i)];
      if (from < 0) continue;
      const TDbfFieldDef& src = old.FieldDefs()[from];
      const TDbfFieldDef& dst = defs[i];
      if (HoldsMemo(old, src)) {
        int32_t block = 0;
        old.GetFieldData(from, db::ftInteger, &block, record.data());
        std::string bytes = block > 0 && old.MemoFile() != nullptr
                                ? old.MemoFile()->ReadMemo(block)
                                : std::string();
        if (bytes.empty()) continue;
        TMemoFile* memo = fresh.MemoFile();
        if (memo == nullptr) throw EDbfError("The new memo file is missing.");
        block = memo->WriteMemo(0, 0, bytes);
        if (memo->WriteError()) throw EDbfWriteError(kWriteError);
        EncodeField(dst, db::ftInteger, false, &block, image.data(),
                    fresh.NullFlagsField(), fresh.DateTimeHandling());
        continue;
      }
      std::memcpy(image.data() + dst.Offset(), record.data() + src.Offset(),
                  static_cast<size_t>(std::min(src.Size(), dst.Size())));
    }
    fresh.WriteRecord(++written, image.data());
    if (fresh.WriteError()) throw EDbfWriteError(kWriteError);
  }
  pager::PutLE32(fresh.Header() + header_offset::kRecordCount,
                 static_cast<uint32_t>(written));
  fresh.HeaderChanged();
  return written;
}

// A single index to build again over the new records.
struct TSingleIndex {
  std::string path;        // its full path
  std::string made;        // the new file's, until it takes that name
  bool in_folder = false;  // in the table's folder: part of the swap
  std::string expression;
  idx::TIndexOptions options = 0;
  bool built = false;
};

std::vector<TSingleIndex> SingleIndexesOf(TDbfFile& old,
                                          const std::vector<std::string>& ndx,
                                          TFileSwap& swap) {
  std::vector<TSingleIndex> result;
  for (const std::string& path : ndx) {
    idx::TIndexFile index(&old);
    index.SetFileSystem(&old.FileSystem());
    index.SetFileName(path);
    index.SetMode(pager::pfReadOnly);
    index.SetCodePage(old.UseCodePage());
    index.OpenIndex();
    if (index.NotOpened()) {
      throw EDbfError(platform::FormatText(
          "\"%s\" cannot be used in this language", {path}));
    }
    index.UseTagAt(0);
    TSingleIndex single;
    single.path = path;
    single.in_folder = platform::ExtractFilePath(path) == swap.Folder();
    const int number = static_cast<int>(result.size());
    single.made = single.in_folder
                      ? swap.NewFile(".ndx", number)
                      : path + "." + std::to_string(platform::ProcessId()) +
                            "." + platform::UnpredictableName() + ".new.ndx";
    single.expression = index.Expression();
    if (index.UniqueMode() == idx::umUnique) single.options = idx::ixUnique;
    index.CloseIndex();
    result.push_back(std::move(single));
  }
  return result;
}

// The existing file of the table's with extension `ext`, or the name it
// would have.
std::string CompanionOf(platform::TFileSystem& files, const std::string& table,
                        const std::string& ext) {
  const std::string path = platform::ChangeFileExt(table, ext);
  if (files.Exists(path)) return path;
  const std::string wanted = AsciiLower(platform::ExtractFileName(path));
  const std::string folder = platform::ExtractFilePath(path);
  for (const std::string& name : files.List(folder)) {
    if (AsciiLower(name) == wanted) return folder + name;
  }
  return path;
}

}  // namespace

std::vector<TTagDefinition> ProductionTags(idx::TIndexFile* index) {
  std::vector<TTagDefinition> tags;
  if (index == nullptr) return tags;
  for (int slot = 0; slot < index->TagCount(); ++slot) {
    idx::TTagDescription d;
    index->DescribeTag(index->TagNameAt(slot), d);
    tags.push_back(
        {d.index_file, d.sort_field,
         static_cast<idx::TIndexOptions>(d.options & ~idx::ixExpression),
         d.condition});
  }
  return tags;
}

TRewriteResult RewriteTable(TDbfFile& old, const TDbfFieldDefs& defs,
                            const TRewritePlan& plan,
                            const std::vector<std::string>& ndx) {
  platform::TFileSystem& files = old.FileSystem();
  const std::string table = old.FileName();
  // Tags of a production index this program could not open would be lost.
  const std::string mdx = CompanionOf(files, table, ".mdx");
  const bool has_index = old.Version() != pager::kVersionFoxPro &&
                         old.Header()[header_offset::kProductionIndex] != 0;
  if (has_index && files.Exists(mdx) && old.MdxFile() == nullptr) {
    throw EDbfError(platform::FormatText(
        "The production index \"%s\" is not open; nothing was changed.",
        {mdx}));
  }
  std::vector<TTagDefinition> tags = ProductionTags(old.MdxFile());
  TFileSwap swap(files, table);
  std::vector<TSingleIndex> singles = SingleIndexesOf(old, ndx, swap);
  const std::string memo_ext = old.MemoFileExtension();
  const std::string made_dbf = swap.NewFile(".dbf");
  const std::string made_memo = swap.NewFile(memo_ext);
  const std::string made_mdx = swap.NewFile(".mdx");
  TRewriteResult result;
  {
    TDbfFile fresh;
    fresh.SetFileSystem(&files);
    fresh.SetFileName(made_dbf);
    fresh.SetMode(pager::pfExclusiveCreate);
    fresh.SetAutoCreate(true);
    fresh.SetVersion(old.Version());
    fresh.SetLanguageDriver(old.LanguageDriver());
    fresh.OpenTable();
    int32_t block_size =
        old.MemoFile() != nullptr ? old.MemoFile()->BlockSize() : 512;
    fresh.CreateTable(defs, block_size > 0 ? block_size : 512);
    result.records = CopyRecords(old, fresh, plan);
    for (TTagDefinition& tag : tags) {
      tag.expression = RenameInExpression(tag.expression, plan.renamed);
      tag.condition = RenameInExpression(tag.condition, plan.renamed);
      std::string why = WhyNotBuildable(fresh, tag);
      if (!why.empty()) {
        result.left_out.push_back({tag.name, tag.expression, why});
        continue;
      }
      fresh.AttachIndex(tag.name, tag.expression, tag.options, true,
                        tag.condition);
    }
    for (TSingleIndex& single : singles) {
      files.Delete(single.made);
      TTagDefinition tag{single.path,
                         RenameInExpression(single.expression, plan.renamed),
                         single.options,
                         {}};
      std::string why = WhyNotBuildable(fresh, tag);
      if (!why.empty()) {
        result.left_out.push_back({single.path, tag.expression, why});
        continue;
      }
      fresh.AttachIndex(single.made, tag.expression, single.options, true);
      single.built = true;
    }
    if (fresh.MdxFile() != nullptr) fresh.MdxFile()->StoreTableName(table);
    fresh.FlushToDisk();
    fresh.CloseTable();
  }
  // The swap: the new table, its memo file and its production index take
  // the old names; old companions the new table lacks go.
  swap.Replace(made_dbf, table);
  const std::string memo = CompanionOf(files, table, memo_ext);
  if (files.Exists(made_memo)) {
    swap.Replace(made_memo, memo);
  } else if (files.Exists(memo)) {
    swap.Remove(memo);
  }
  if (files.Exists(made_mdx)) {
    swap.Replace(made_mdx, mdx);
  } else if (old.MdxFile() != nullptr) {
    swap.Remove(mdx);
  }
  // A single index that could not be rebuilt would name records that moved.
  for (const TSingleIndex& single : singles) {
    if (!single.in_folder) continue;
    if (single.built) {
      swap.Replace(single.made, single.path);
    } else {
      swap.Remove(single.path);
    }
  }
  swap.Commit();
  for (const TSingleIndex& single : singles) {
    if (single.in_folder) continue;
    bool ok = single.built ? files.Rename(single.made, single.path)
                           : files.Delete(single.path);
    if (!ok) {
      throw EDbfError(platform::FormatText(
          "The table was rewritten, but the single index \"%s\" could not "
          "be replaced: build it again.",
          {single.path}));
    }
  }
  return result;
}

void RebuildProductionIndex(TDbfFile& file,
                            const std::vector<TTagDefinition>& tags) {
  platform::TFileSystem& files = file.FileSystem();
  const std::string table = file.FileName();
  TFileSwap swap(files, table);
  const std::string made = swap.NewFile(".mdx");
  file.WriteProductionIndex(made, tags);
  // A table that did not say it has the index says so from now on.
  unsigned char& flag = file.Header()[header_offset::kProductionIndex];
  if (!tags.empty() && flag == 0 && file.Version() != pager::kVersionFoxPro) {
    flag = 1;
    file.HeaderChanged();
  }
  file.CloseTable();
  swap.Replace(made, CompanionOf(files, table, ".mdx"));
  swap.Commit();
}

bool SwapCommitted(platform::TFileSystem& files,
                   const std::string& table_path) {
  for (const std::string& list : SwapListsOf(files, table_path)) {
    if (ReadSwapList(files, list)) return true;
  }
  return false;
}

bool FinishSwaps(platform::TFileSystem& files, const std::string& table_path) {
  std::vector<std::string> lists = SwapListsOf(files, table_path);
  if (lists.empty()) return true;
  // A writer of the table would hold it open: none may be there.
  std::unique_ptr<platform::TFile> hold;
  try {
    hold = files.Open(table_path, platform::faReadWrite, platform::fsDenyWrite);
  } catch (const platform::EFOpenError&) {
    return false;
  }
  const std::string folder = platform::ExtractFilePath(table_path);
  bool done = true;
  for (const std::string& list : lists) {
    std::optional<std::vector<TSwapStep>> steps = ReadSwapList(files, list);
    if (!steps) continue;  // never whole: a leftover
    if (DoSteps(files, folder, *steps) && files.Delete(list)) {
      files.SyncFolder(folder);
    } else {
      done = false;
    }
  }
  return done;
}

void RemoveRewriteLeftovers(platform::TFileSystem& files,
                            const std::string& table_path) {
  if (SwapCommitted(files, table_path)) return;  // they are not leftovers
  const std::string folder = platform::ExtractFilePath(table_path);
  const std::string table_name = platform::ExtractFileName(table_path);
  bool removed = false;
  for (const std::string& name : files.List(folder)) {
    if (IsNewFileOf(name, table_name) || IsSwapListOf(name, table_name)) {
      removed = files.Delete(folder + name) || removed;
    }
  }
  if (removed) files.SyncFolder(folder);
}

}  // namespace storage
