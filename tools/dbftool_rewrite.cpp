// The commands that rewrite a table whole: pack, zap and alter. Each needs
// the table to itself: it is opened exclusively, which fails while any
// other program has it open for writing, and then nothing is changed.
//
// The engine writes the new table beside the old one and swaps the files
// in at once (storage/dbf_rewrite.h): a failure, or a kill, before the swap
// leaves the table as it was; one after it, the new table, which the next
// program that opens it finishes putting in place.
#include "storage/dbf_rewrite.h"
#include "tools/dbftool.h"

namespace tools {
namespace {

using storage::TDbfFieldDefs;
using storage::TDbfFile;
using storage::TRewritePlan;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The table opened alone with its production index, whose tags are built
// again; an index that cannot be opened must be repaired first.
void OpenForRewrite(TDbfFile& old, const std::string& table) {
  try {
    OpenTableFile(old, table, pager::pfExclusiveOpen, true);
  } catch (const pager::EDbfError& e) {
    throw EFileError(std::string("the production index cannot be opened (") +
                     e.what() + "); run \"dbftool repair\" first");
  }
}

// The rewrite, and what it did as dbftool reports it.
Json Rewrite(TDbfFile& old, const TDbfFieldDefs& defs, const TRewritePlan& plan,
             const TNdxList& ndx) {
  std::vector<std::string> paths;
  for (const std::string& name : ndx) {
    paths.push_back(platform::ExpandFileName(name));
  }
  storage::TRewriteResult done = storage::RewriteTable(old, defs, plan, paths);
  old.CloseTable();
  Json dropped = Json::array();
  for (const storage::TLostTag& tag : done.left_out) {
    dropped.push_back(
        {{"name", tag.name}, {"expression", tag.expression}, {"why", tag.why}});
  }
  return Json{{"records", done.records}, {"dropped_tags", dropped}};
}

// The old structure as it is, each field from itself.
TRewritePlan SamePlan(const TDbfFile& old, TDbfFieldDefs& defs) {
  defs.Assign(old.FieldDefs());
  TRewritePlan plan;
  for (int i = 0; i < defs.Count(); ++i) plan.source.push_back(i);
  return plan;
}

}  // namespace

int RunPack(const std::string& table, const TNdxList& ndx, std::ostream& out) {
  TDbfFile old;
  OpenForRewrite(old, table);
  const int32_t before = old.RecordCount();
  TDbfFieldDefs defs;
  TRewritePlan plan = SamePlan(old, defs);
  Json result = Rewrite(old, defs, plan, ndx);
  result["removed"] = before - result["records"].get<int32_t>();
  out << JsonText(Json{{"packed", result}}) << '\n';
  return kExitDone;
}

int RunZap(const std::string& table, const TNdxList& ndx, std::ostream& out) {
  TDbfFile old;
  OpenForRewrite(old, table);
  const int32_t before = old.RecordCount();
  TDbfFieldDefs defs;
  TRewritePlan plan = SamePlan(old, defs);
  plan.keep_none = true;
  Json result = Rewrite(old, defs, plan, ndx);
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
  OpenForRewrite(old, table);
  TDbfFieldDefs defs;
  TRewritePlan plan = SamePlan(old, defs);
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
  // Tag expressions name fields: renamed fields are renamed there too;
  // tags over dropped fields go.
  Json result = Rewrite(old, defs, plan, options.ndx);
  for (const Json& tag : result["dropped_tags"]) {
    err << "dbftool: " << table << ": tag " << tag["name"].get<std::string>()
        << " dropped: " << tag["why"].get<std::string>() << '\n';
  }
  out << JsonText(Json{{"altered", result}}) << '\n';
  return kExitDone;
}

}  // namespace tools
