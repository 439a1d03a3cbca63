// Maintenance killed at every step: each command that replaces or changes a
// table's files (pack, zap, alter, reindex, repair, tag add, tag drop) runs
// in a child process whose file system ends it just before its N-th write,
// push, truncation, creation, deletion, renaming or folder push, for every
// N. Then the next writer opens the table, as a station would, and the
// folder must hold either the table as it was or as the command makes it:
// the same records, the same tags, verify clean, the same files and no
// other (no leftovers).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "index/dbf_idxfile.h"
#include "platform/files.h"
#include "storage/dbf_dbffile.h"
#include "storage/dbf_rewrite.h"
#include "tests/support/step_fs.h"
#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

using storage::TDbfFile;
using testing_support::TempDir;
using testing_support::TStepFileSystem;

// The table the commands change: numbers, names and memos, two tags (one
// with a condition), some records deleted.
void MakeTable(const std::string& table) {
  auto run = [](const std::vector<std::string>& args, const std::string& in) {
    TProcessResult r = RunTool(args, in);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  };
  run({"create", table, "--level", "4", "--fields",
       "N:N:6,NAME:C:20,NOTE:M:10"},
      "");
  std::string lines;
  for (int i = 1; i <= 12; ++i) {
    lines += "{\"N\":" + std::to_string(i * 7 % 13) + ",\"NAME\":\"name " +
             std::to_string(i) + "\",\"NOTE\":\"memo of " + std::to_string(i) +
             "\"}\n";
  }
  run({"append", table}, lines);
  run({"tag", "add", table, "BYN", "N"}, "");
  run({"tag", "add", table, "BYNAME", "UPPER(NAME)", "--for", "N > 3"}, "");
  run({"delete", table, "--filter", "N < 3"}, "");
}

// What must be either as it was or as the command makes it.
struct TState {
  std::string records;         // dump
  std::set<std::string> tags;  // verify's tag names
  std::set<std::string> files;
  bool operator==(const TState&) const = default;
};

TState StateOf(const std::string& folder, const std::string& table,
               std::string& problems) {
  TState state;
  TProcessResult dump = RunTool({"dump", table});
  state.records = dump.exit_code == 0 ? dump.out : "dump failed: " + dump.err;
  TProcessResult verify = RunTool({"verify", table});
  Json report = Json::parse(verify.out, nullptr, false);
  if (verify.exit_code != 0 || report.is_discarded()) {
    problems = verify.out + verify.err;
  } else {
    for (const Json& tag : report["tags"]) {
      state.tags.insert(tag["name"].get<std::string>());
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    state.files.insert(entry.path().filename().string());
  }
  return state;
}

// The next writer: the table opened shared with its index, as a station
// opens it, then closed.
void OpenAsNextWriter(const std::string& table) {
  TDbfFile file;
  file.SetFileName(table);
  file.SetMode(storage::pfSharedOpen);
  file.OpenTable();
  file.CloseTable();
}

// Runs `command` over the table in a child process stopped before step
// `stop` (0: never); answers the child's exit code.
int RunStopped(const std::string& table, int64_t stop,
               const std::function<void(TDbfFile&)>& command,
               int64_t* steps = nullptr) {
  auto run = [&](TStepFileSystem& files) {
    TDbfFile file;
    file.SetFileSystem(&files);
    file.SetFileName(table);
    file.SetMode(storage::pfExclusiveOpen);
    file.OpenTable();
    command(file);
    file.CloseTable();
  };
  if (steps != nullptr) {
    // Counted in this process: nothing stops it.
    TStepFileSystem files;
    run(files);
    *steps = files.Steps();
    return 0;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    TStepFileSystem files(stop);
    try {
      run(files);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

storage::TRewritePlan SamePlan(TDbfFile& file, storage::TDbfFieldDefs& defs) {
  defs.Assign(file.FieldDefs());
  storage::TRewritePlan plan;
  for (int i = 0; i < defs.Count(); ++i) plan.source.push_back(i);
  return plan;
}

struct TCommand {
  const char* name;
  std::function<void(TDbfFile&)> run;
};

const TCommand kCommands[] = {
    {"pack",
     [](TDbfFile& file) {
       storage::TDbfFieldDefs defs;
       storage::TRewritePlan plan = SamePlan(file, defs);
       storage::RewriteTable(file, defs, plan, {});
     }},
    {"zap",
     [](TDbfFile& file) {
       storage::TDbfFieldDefs defs;
       storage::TRewritePlan plan = SamePlan(file, defs);
       plan.keep_none = true;
       storage::RewriteTable(file, defs, plan, {});
     }},
    {"alter (a field renamed and one added)",
     [](TDbfFile& file) {
       storage::TDbfFieldDefs defs;
       storage::TRewritePlan plan = SamePlan(file, defs);
       plan.keep_deleted = true;
       defs[1].SetFieldName("NOME");
       plan.renamed["NAME"] = "NOME";
       defs.AddFieldDef("EXTRA", 'C', 5, 0);
       plan.source.push_back(-1);
       storage::RewriteTable(file, defs, plan, {});
     }},
    {"reindex",
     [](TDbfFile& file) {
       storage::RebuildProductionIndex(file,
                                       storage::ProductionTags(file.MdxFile()));
     }},
    {"repair",
     [](TDbfFile& file) {
       std::vector<idx::TLostTag> lost;
       std::vector<storage::TTagDefinition> tags = idx::ReadTagDefinitions(
           file.FileSystem(), platform::ChangeFileExt(file.FileName(), ".mdx"),
           lost);
       storage::RebuildProductionIndex(file, tags);
     }},
    {"tag add",
     [](TDbfFile& file) { file.AttachIndex("BYN2", "-N", 0, true); }},
    {"tag drop", [](TDbfFile& file) { file.MdxFile()->RemoveTag("BYNAME"); }},
};

TEST(MaintenanceKillTest, EveryStepLeavesTheOldTableOrTheNewOne) {
  TempDir base;
  const std::string base_table = base.File("t.dbf");
  MakeTable(base_table);
  std::string problems;
  const TState old_state = StateOf(base.Path(), base_table, problems);
  ASSERT_EQ(problems, "");
  int64_t all_steps = 0;
  for (const TCommand& command : kCommands) {
    SCOPED_TRACE(command.name);
    // The whole command, and what it makes.
    TempDir whole;
    std::filesystem::copy(
        base.Path(), whole.Path(),
        std::filesystem::copy_options::recursive |
            std::filesystem::copy_options::overwrite_existing);
    int64_t steps = 0;
    RunStopped(whole.File("t.dbf"), 0, command.run, &steps);
    const TState new_state =
        StateOf(whole.Path(), whole.File("t.dbf"), problems);
    ASSERT_EQ(problems, "");
    // Under the sanitizers every few steps, the first and the last ones
    // among them.
    const int64_t stride = std::max<int64_t>(
        1, steps / testing_support::ScaledSteps(static_cast<int>(steps)));
    int old_left = 0, new_left = 0, killed = 0;
    for (int64_t stop = 1; stop <= steps; stop += stride) {
      SCOPED_TRACE("stopped before step " + std::to_string(stop));
      TempDir dir;
      std::filesystem::copy(
          base.Path(), dir.Path(),
          std::filesystem::copy_options::recursive |
              std::filesystem::copy_options::overwrite_existing);
      const std::string table = dir.File("t.dbf");
      EXPECT_EQ(RunStopped(table, stop, command.run),
                TStepFileSystem::kStoppedExit);
      ++killed;
      OpenAsNextWriter(table);
      problems.clear();
      const TState state = StateOf(dir.Path(), table, problems);
      EXPECT_EQ(problems, "");
      // A rebuilt index shows nothing new: both states are one then.
      if (state == old_state) {
        ++old_left;
      } else if (state == new_state) {
        ++new_left;
      } else {
        ADD_FAILURE() << "neither the old table nor the new one:\n"
                      << state.records
                      << "\nfiles:" << ::testing::PrintToString(state.files)
                      << "\ntags:" << ::testing::PrintToString(state.tags);
      }
    }
    all_steps += killed;
    std::printf(
        "[ figures ] %s: %lld steps, %d killed; the old table left %d times, "
        "the new one %d\n",
        command.name, static_cast<long long>(steps), killed, old_left,
        new_left);
  }
  std::printf("[ figures ] maintenance killed at %lld steps in all\n",
              static_cast<long long>(all_steps));
}

}  // namespace
}  // namespace tools_test
