// Changes that replace a table's files whole: the rewrites (pack, zap and
// alter) and the rebuild of a production index (reindex, repair).
//
// Protocol. The new files are written beside the old ones, under names
// nobody can predict or occupy: "<table file name>.<pid>.<16 hex>.new" with
// the file's own extension (".dbf", ".dbt" or ".fpt", ".mdx", ".ndx"). When
// they are whole they are pushed to the disk, and a swap list is written
// and pushed beside them ("<table file name>.<pid>.<16 hex>.swap"): text
// lines naming, inside the table's folder, each new file and the name it
// takes, and each old file that goes, then "end". The swap list is the
// commit: before it is whole the old files are untouched and the new ones
// are leftovers; once it is, every later state finishes as the new files.
// The renames and deletions follow, the folder is pushed, and the list goes.
//
// Recovery. A writer that opens the table (TDbfFile::OpenTable in a mode
// that may write) first finishes a whole swap list it finds (the renames
// and deletions not done yet; each is done at most once, so two finishers
// agree), under a deny-write open of the table that tells it no other
// writer has the table; then, once it has the table open, it removes the
// leftovers: new files that no whole list names and lists that never got
// whole. No maintenance can run meanwhile, since a rewrite holds the table
// to itself from its first file to its last rename.
//
// State diagram: old files --new files written--> old + leftovers
// --list whole and pushed--> committed --renames--> new files --list
// removed--> new files. A kill before the commit leaves the old files (the
// next writer removes the leftovers); after it, the new ones (the next
// writer finishes the renames).
//
// A single index file outside the table's folder cannot be part of the
// swap (its renaming could cross file systems): it is built beside itself
// and takes its name after the table's swap, so a kill in between leaves
// its old content, which the rewrite reports it may have.
#ifndef STORAGE_DBF_REWRITE_H_
#define STORAGE_DBF_REWRITE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/dbf_idxfile.h"
#include "platform/filesystem.h"
#include "storage/dbf_dbffile.h"

namespace storage {

// The tags of the production index `index` (none when it is null).
std::vector<TTagDefinition> ProductionTags(idx::TIndexFile* index);

using idx::TLostTag;
using idx::TTagDefinition;

// What a rewrite keeps: which records, and where each new field's value
// comes from (the old field's number, or -1 for a new blank field).
struct TRewritePlan {
  bool keep_deleted = false;
  bool keep_none = false;
  std::vector<int> source;
  std::map<std::string, std::string> renamed;  // OLD -> NEW, upper case
};

struct TRewriteResult {
  int32_t records = 0;
  std::vector<TLostTag> left_out;  // tags and single indexes
};

// Writes the table `old` (open exclusively, with its production index)
// anew with the fields `defs`, as `plan` says: the records kept, their
// memos copied one after another into a new memo file, every tag of the
// production index and every single index in `ndx` (full paths) built again
// over the new records, with renamed fields renamed in their expressions.
// A tag whose expression no longer compiles is left out (and a single
// index dropped), with the reason. Then the new files take the old ones'
// places (see the top of the file); `old` stays open on the old files and
// is to be closed. Throws, leaving the table as it was, when anything
// before the commit fails.
TRewriteResult RewriteTable(TDbfFile& old, const TDbfFieldDefs& defs,
                            const TRewritePlan& plan,
                            const std::vector<std::string>& ndx);

// Builds the production index of `file` (open exclusively) anew, holding
// `tags`, into a new file that then takes the old one's place; `file` is
// closed on return (it still held the old index).
void RebuildProductionIndex(TDbfFile& file,
                            const std::vector<TTagDefinition>& tags);

// Recovery (see the top of the file), for TDbfFile::OpenTable. Whether a
// whole swap list of the table `table_path` lies beside it.
bool SwapCommitted(platform::TFileSystem& files, const std::string& table_path);
// Finishes every whole swap list of the table, when no other writer has
// the table open; answers whether none is left.
bool FinishSwaps(platform::TFileSystem& files, const std::string& table_path);
// Removes the new files and swap lists that no whole list names.
void RemoveRewriteLeftovers(platform::TFileSystem& files,
                            const std::string& table_path);

}  // namespace storage

#endif  // STORAGE_DBF_REWRITE_H_
