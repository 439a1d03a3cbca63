// The commands that rewrite a table whole: pack, zap and alter. Each needs
// the table to itself: it is opened exclusively, which fails while any
// other program has it open for writing, and then nothing is changed.
//
// The new table is written beside the old one under a temporary name
// (NAME.new.dbf, with its memo file and production index): the records
// kept, their memos copied one after another into a fresh memo file (so
// the memo file is compacted too), then every tag built again from the
// new records. Only when all of that is written do the new files take the
// old ones' names; a failure before removes them and leaves the table as
// it was.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "expr/dbf_prsdef.h"
#include "index/dbf_idxfile.h"
#include "platform/files.h"
#include "storage/dbf_memo.h"
#include "storage/dbf_parser.h"
#include "tools/dbftool.h"

namespace tools {
namespace {

using storage::TDbfFieldDef;
using storage::TDbfFieldDefs;
using storage::TDbfFile;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool HoldsMemo(const TDbfFile& file, const TDbfFieldDef& def) {
  return def.IsBlob() && !(def.NativeFieldType() == 'B' &&
                           file.Version() == pager::kVersionFoxPro);
}

struct TTag {
  std::string name, expression;
  idx::TIndexOptions options;
  std::string condition;  // "" for none
};

// The production index's tags; the index must open (else: repair first).
std::vector<TTag> TagsOf(TDbfFile& file) {
  std::vector<TTag> tags;
  std::unique_ptr<idx::TIndexFile> index;
  try {
    index = OpenProductionIndex(file);
  } catch (const std::exception& e) {
    throw EFileError(std::string("the production index cannot be opened (") +
                     e.what() + "); run \"dbftool repair\" first");
  }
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

// What a rewrite does: which records it keeps, and where each new field's
// value comes from (the old field's number, or -1 for a new blank field).
struct TPlan {
  bool keep_deleted = false;
  bool keep_none = false;
  std::vector<int> source;
  std::map<std::string, std::string> renamed;  // OLD -> NEW, upper case
};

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

// The files of a table: its own, its memo file, its production index.
struct TFiles {
  std::string dbf, memo, mdx;
};

TFiles FilesOf(const std::string& dbf, int version) {
  const char* memo = version == pager::kVersionFoxPro ? ".fpt" : ".dbt";
  return {dbf, platform::ChangeFileExt(dbf, memo),
          platform::ChangeFileExt(dbf, ".mdx")};
}

void RemoveFiles(const TFiles& files) {
  platform::DeleteFile(files.dbf);
  platform::DeleteFile(files.memo);
  platform::DeleteFile(files.mdx);
}

// Copies the kept records into `fresh`, their memos into its memo file.
int32_t CopyRecords(TDbfFile& old, TDbfFile& fresh, const TPlan& plan) {
  if (plan.keep_none) return 0;
  std::vector<unsigned char> record(static_cast<size_t>(old.RecordSize()));
  const TDbfFieldDefs& defs = fresh.FieldDefs();
  const int32_t count = old.RecordCount();
  int32_t written = 0;
  for (int32_t n = 1; n <= count; ++n) {
    if (old.ReadRecordAhead(n, record.data(), true) != old.RecordSize()) {
      throw EFileError("record " + std::to_string(n) +
                       " could not be read whole");
    }
    if (record[0] == '*' && !plan.keep_deleted) continue;
    TPendingRecord pending;
    pending.image.assign(static_cast<size_t>(fresh.RecordSize()), ' ');
    fresh.InitRecord(pending.image.data());
    pending.image[0] = record[0];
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
        if (!bytes.empty()) pending.memos.emplace_back(i, std::move(bytes));
        continue;
      }
      std::memcpy(pending.image.data() + dst.Offset(),
                  record.data() + src.Offset(),
                  static_cast<size_t>(std::min(src.Size(), dst.Size())));
    }
    WritePendingMemos(fresh, pending);
    fresh.WriteRecord(++written, pending.image.data());
    if (fresh.WriteError()) {
      throw pager::EDbfWriteError("Error while writing occurred. (Disk full?)");
    }
  }
  pager::PutLE32(fresh.Header() + 4, static_cast<uint32_t>(written));
  fresh.HeaderChanged();
  return written;
}

// Builds the tags whose expressions (key and condition) compile over the
// new fields; answers the names of those left out, with the reason.
Json BuildTags(TDbfFile& fresh, std::vector<TTag> tags, const TPlan& plan) {
  Json dropped = Json::array();
  for (TTag& tag : tags) {
    tag.expression = RenameInExpression(tag.expression, plan.renamed);
    tag.condition = RenameInExpression(tag.condition, plan.renamed);
    storage::TDbfIndexParser parser(&fresh);
    try {
      parser.SetExpression(tag.expression);
      if (!tag.condition.empty()) {
        storage::TDbfConditionParser condition(&fresh);
        condition.SetExpression(idx::ConditionForCompiler(tag.condition));
      }
    } catch (const std::exception& e) {
      dropped.push_back({{"name", tag.name},
                         {"expression", tag.expression},
                         {"why", e.what()}});
      continue;
    }
    fresh.AttachIndex(tag.name, tag.expression, tag.options, true,
                      tag.condition);
  }
  return dropped;
}

// A single index to build again for the new records (its name is the
// file's full path; `made` the new file's until it takes that name).
struct TNdx {
  std::string path, made, expression;
  idx::TIndexOptions options = 0;
  bool built = false;
};

std::vector<TNdx> NdxOf(TDbfFile& old, const TNdxList& ndx) {
  std::vector<TNdx> result;
  for (const std::string& name : ndx) {
    std::unique_ptr<idx::TIndexFile> index = OpenTag(old, name);
    TNdx n;
    n.path = platform::ExpandFileName(name);
    n.made = n.path + ".new";
    n.expression = index->Expression();
    if (index->UniqueMode() == idx::umUnique) n.options = idx::ixUnique;
    index->CloseIndex();
    result.push_back(std::move(n));
  }
  return result;
}

// Builds the single indexes over the new table; those whose expressions
// no longer compile are listed in `dropped`.
void BuildNdx(TDbfFile& fresh, std::vector<TNdx>& ndx, const TPlan& plan,
              Json& dropped) {
  for (TNdx& n : ndx) {
    platform::DeleteFile(n.made);
    std::string expression = RenameInExpression(n.expression, plan.renamed);
    storage::TDbfIndexParser parser(&fresh);
    try {
      parser.SetExpression(expression);
    } catch (const std::exception& e) {
      dropped.push_back(
          {{"name", n.path}, {"expression", expression}, {"why", e.what()}});
      continue;
    }
    fresh.AttachIndex(n.made, expression, n.options, true);
    n.built = true;
  }
}

// The rewrite itself (see the top of the file). `defs` is the new
// structure; answers what it did.
Json Rewrite(TDbfFile& old, const std::string& table, const TDbfFieldDefs& defs,
             const TPlan& plan, const TNdxList& ndx_names) {
  std::vector<TTag> tags = TagsOf(old);
  std::vector<TNdx> ndx = NdxOf(old, ndx_names);
  const std::string temp = platform::ChangeFileExt(table, "") + ".new" +
                           platform::ExtractFileExt(table);
  const TFiles made = FilesOf(temp, old.Version());
  const TFiles final_files = FilesOf(table, old.Version());
  RemoveFiles(made);
  Json result;
  try {
    TDbfFile fresh;
    fresh.SetFileName(temp);
    fresh.SetMode(pager::pfExclusiveCreate);
    fresh.SetAutoCreate(true);
    fresh.SetVersion(old.Version());
    fresh.SetLanguageDriver(old.LanguageDriver());
    fresh.OpenTable();
    int32_t block_size =
        old.MemoFile() != nullptr ? old.MemoFile()->BlockSize() : 512;
    fresh.CreateTable(defs, block_size > 0 ? block_size : 512);
    result["records"] = CopyRecords(old, fresh, plan);
    result["dropped_tags"] = BuildTags(fresh, tags, plan);
    BuildNdx(fresh, ndx, plan, result["dropped_tags"]);
    fresh.CloseTable();
  } catch (...) {
    RemoveFiles(made);
    for (const TNdx& n : ndx) platform::DeleteFile(n.made);
    throw;
  }
  // Everything is written: the new files take the old names.
  bool memo_made = platform::FileExists(made.memo);
  bool mdx_made = platform::FileExists(made.mdx);
  if (!platform::RenameFile(made.dbf, final_files.dbf)) {
    RemoveFiles(made);
    throw EFileError("cannot replace \"" + table + "\"; nothing was changed");
  }
  std::string old_memo = platform::FindFileIgnoringCase(final_files.memo);
  std::string old_mdx = platform::FindFileIgnoringCase(final_files.mdx);
  if (!old_memo.empty()) platform::DeleteFile(old_memo);
  if (memo_made) platform::RenameFile(made.memo, final_files.memo);
  if (!old_mdx.empty()) platform::DeleteFile(old_mdx);
  if (mdx_made) {
    platform::RenameFile(made.mdx, final_files.mdx);
    idx::StoreTableName(final_files.mdx, table);
  }
  // A single index that could not be rebuilt would name records that moved.
  for (const TNdx& n : ndx) {
    if (n.built) {
      platform::RenameFile(n.made, n.path);
    } else {
      platform::DeleteFile(n.path);
    }
  }
  return result;
}

// The old structure as it is, each field from itself.
TPlan SamePlan(const TDbfFile& old, TDbfFieldDefs& defs) {
  defs.Assign(old.FieldDefs());
  TPlan plan;
  for (int i = 0; i < defs.Count(); ++i) plan.source.push_back(i);
  return plan;
}

}  // namespace

int RunPack(const std::string& table, const TNdxList& ndx, std::ostream& out) {
  TDbfFile old;
  OpenTableFile(old, table, pager::pfExclusiveOpen);
  const int32_t before = old.RecordCount();
  TDbfFieldDefs defs;
  TPlan plan = SamePlan(old, defs);
  Json result = Rewrite(old, table, defs, plan, ndx);
  old.CloseTable();
  result["removed"] = before - result["records"].get<int32_t>();
  out << JsonText(Json{{"packed", result}}) << '\n';
  return kExitDone;
}

int RunZap(const std::string& table, const TNdxList& ndx, std::ostream& out) {
  TDbfFile old;
  OpenTableFile(old, table, pager::pfExclusiveOpen);
  const int32_t before = old.RecordCount();
  TDbfFieldDefs defs;
  TPlan plan = SamePlan(old, defs);
  plan.keep_none = true;
  Json result = Rewrite(old, table, defs, plan, ndx);
  old.CloseTable();
  result["removed"] = before;
  out << JsonText(Json{{"zapped", result}}) << '\n';
  return kExitDone;
}

int RunAlter(const std::string& table, const TAlterOptions& options,
             std::ostream& out, std::ostream& err) {
  if (options.add.empty() && options.drop.empty() && options.rename.empty()) {
    throw EUsageError("alter needs --add, --drop or --rename");
  }
  TDbfFile old;
  OpenTableFile(old, table, pager::pfExclusiveOpen);
  TDbfFieldDefs defs;
  TPlan plan = SamePlan(old, defs);
  plan.keep_deleted = true;  // alter keeps every record; pack removes
  auto position = [&defs](const std::string& name) {
    for (int i = 0; i < defs.Count(); ++i) {
      if (Upper(defs[i].FieldName()) == Upper(name)) return i;
    }
    return -1;
  };
  for (const std::string& name : options.drop) {
    int at = position(name);
    if (at < 0) throw EUsageError("--drop: no field \"" + name + "\"");
    defs.Delete(at);
    plan.source.erase(plan.source.begin() + at);
  }
  for (const std::string& pair : options.rename) {
    size_t eq = pair.find('=');
    if (eq == std::string::npos) {
      throw EUsageError("--rename \"" + pair + "\": expected OLD=NEW");
    }
    int at = position(pair.substr(0, eq));
    if (at < 0) {
      throw EUsageError("--rename: no field \"" + pair.substr(0, eq) + "\"");
    }
    std::string fresh = Upper(pair.substr(eq + 1));
    TDbfFieldDefs check;
    check.SetVersion(old.Version());
    ParseFieldSpecs(fresh + ":C:1", check);  // the name's rules
    if (position(fresh) >= 0) {
      throw EUsageError("--rename: a field \"" + fresh + "\" exists already");
    }
    plan.renamed[Upper(defs[at].FieldName())] = fresh;
    defs[at].SetFieldName(fresh);
  }
  if (!options.add.empty()) {
    std::string list;
    for (const std::string& field : options.add) {
      list += (list.empty() ? "" : ",") + field;
    }
    TDbfFieldDefs added;
    added.SetVersion(old.Version());
    ParseFieldSpecs(list, added);
    for (int i = 0; i < added.Count(); ++i) {
      if (position(added[i].FieldName()) >= 0) {
        throw EUsageError("--add: a field \"" + added[i].FieldName() +
                          "\" exists already");
      }
      defs.AddFieldDef(added[i].FieldName(), added[i].NativeFieldType(),
                       added[i].Size(), added[i].Precision());
      plan.source.push_back(-1);
    }
  }
  if (defs.Count() == 0) throw EUsageError("alter would leave no field");
  // Tag expressions name fields: renamed fields are renamed there too
  // (RenameInExpression); tags over dropped fields go.
  Json result = Rewrite(old, table, defs, plan, options.ndx);
  old.CloseTable();
  for (const Json& tag : result["dropped_tags"]) {
    err << "dbftool: " << table << ": tag " << tag["name"].get<std::string>()
        << " dropped: " << tag["why"].get<std::string>() << '\n';
  }
  out << JsonText(Json{{"altered", result}}) << '\n';
  return kExitDone;
}

}  // namespace tools
