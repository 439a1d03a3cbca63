// A writer killed at each step of writing a record that crosses a 4 KiB
// page of the punch table: the record journal written, the record half
// written, the record written, the journal emptied; for an edit and for an
// append. After each kill a reader opens the table (read-only, as a dump
// does) and then a writer (shared, as the program does). The reader never
// sees a torn record; after the writer's open the records, the tag and the
// punches reported stored agree.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "platform/filesystem.h"
#include "tests/reliability/rel_fixture.h"
#include "tests/support/support.h"

namespace rel {
namespace {

using testing_support::RegisterChild;
using testing_support::RunChild;
using testing_support::TempDir;

// The punch table's header is 161 bytes and its records 38: record 104
// lies at bytes 4075-4112, across the page boundary at 4096, and it is the
// only record of the first 104 that does.
constexpr int kCrossing = 104;
constexpr int64_t kHeaderBytes = 161;
constexpr int64_t kRecordBytes = 38;
constexpr int64_t kPage = 4096;
constexpr int64_t kCrossingOffset =
    kHeaderBytes + (kCrossing - 1) * kRecordBytes;

// Where the writer is killed.
enum TStep {
  kJournalWritten,
  kRecordHalfWritten,
  kRecordWritten,
  kJournalEnded
};
const char* const kStepNames[] = {"journal", "half", "written", "ended"};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

[[noreturn]] void Die() {
  kill(getpid(), SIGKILL);
  _exit(9);  // not reached
}

// A file whose writer dies at the chosen step of writing the crossing
// record.
class TKillingFile : public platform::TForwardingFile {
 public:
  TKillingFile(std::unique_ptr<platform::TFile> inner, TStep step)
      : TForwardingFile(std::move(inner)), step_(step) {}

  int64_t Write(int64_t offset, const void* buffer, int64_t count) override {
    bool journal = EndsWith(Path(), ".jnl");
    bool record = EndsWith(Path(), ".dbf") && offset == kCrossingOffset &&
                  count >= kRecordBytes;
    if (record && step_ == kRecordHalfWritten) {
      Inner().Write(offset, buffer, kPage - offset);
      Die();
    }
    int64_t written = Inner().Write(offset, buffer, count);
    if ((journal && count > 0 && step_ == kJournalWritten) ||
        (record && step_ == kRecordWritten)) {
      Die();
    }
    return written;
  }
  bool Truncate(int64_t size) override {
    bool done = Inner().Truncate(size);
    if (EndsWith(Path(), ".jnl") && size == 0 && step_ == kJournalEnded) Die();
    return done;
  }

 private:
  TStep step_;
};

class TKillingFileSystem : public platform::TFileSystem {
 public:
  explicit TKillingFileSystem(TStep step) : step_(step) {}
  std::unique_ptr<platform::TFile> Open(const std::string& path,
                                        platform::TFileAccess access,
                                        platform::TFileShare share) override {
    return std::make_unique<TKillingFile>(
        platform::OsFileSystem().Open(path, access, share), step_);
  }
  std::unique_ptr<platform::TFile> Create(const std::string& path,
                                          platform::TFileShare share) override {
    return std::make_unique<TKillingFile>(
        platform::OsFileSystem().Create(path, share), step_);
  }
  bool Exists(const std::string& path) const override {
    return platform::OsFileSystem().Exists(path);
  }
  bool Delete(const std::string& path) override {
    return platform::OsFileSystem().Delete(path);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return platform::OsFileSystem().Rename(from, to);
  }

 private:
  TStep step_;
};

// Sets the fields of the record being edited or inserted to the punch
// `numero` names.
void SetPunch(storage::TDbf& mov, const std::string& numero) {
  TPunch p = PunchFor(numero);
  mov.FieldByName("NUMERO").SetAsString(p.numero);
  mov.FieldByName("DATA").SetAsDateTime(
      platform::EncodeDate(p.year, p.month, p.day));
  mov.FieldByName("HORA").SetAsString(p.hora);
  mov.FieldByName("TIPO").SetAsString(p.tipo);
}

std::string SetupNumero(int n) { return "P0.1." + std::to_string(n); }
const std::string kNewNumero = "P9.9.1";

// args: folder, step, "edit" or "append". Returns only if the kill never
// came.
const bool kJournalWriter = RegisterChild("jnl_writer", [](const auto& args) {
  TKillingFileSystem files(static_cast<TStep>(std::stoi(args.at(1))));
  storage::TDbf mov;
  DeclareMov(mov, args.at(0));
  mov.SetIndexName("");
  mov.SetFileSystem(&files);
  mov.Open();
  if (args.at(2) == "edit") {
    mov.SetRecNo(kCrossing);
    mov.Edit();
  } else {
    mov.Append();
  }
  SetPunch(mov, kNewNumero);
  mov.Post();
  return 1;
});

// The punches of the open table, in record order; a problem for each
// record that is not a whole punch.
std::vector<std::string> ReadPunches(storage::TDbf& mov,
                                     std::vector<std::string>& problems) {
  std::vector<std::string> numeros;
  for (mov.First(); !mov.Eof(); mov.Next()) {
    std::string problem = CheckPunch(mov);
    if (!problem.empty()) problems.push_back(problem);
    numeros.push_back(mov.FieldByName("NUMERO").AsString());
  }
  return numeros;
}

struct TJournalCase {
  TStep step;
  bool edit;
  // Whether the killed post's punch is in the table afterwards (an append
  // whose record never reached the file whole is dropped).
  bool kept;
  // The index put back as it was before the killed post: a journal that no
  // change of the index knows of (a mark lost, files copied back).
  bool unmarked = false;
};

class JournalKillTest : public testing::TestWithParam<TJournalCase> {};

TEST_P(JournalKillTest, ReaderAndWriterAgreeAfterTheKill) {
  const TJournalCase& c = GetParam();
  TempDir dir;
  std::set<std::string> committed;
  {
    storage::TDbf mov;
    DeclareMov(mov, dir.Path());
    mov.Open();
    for (int n = 1; n <= (c.edit ? kCrossing : kCrossing - 1); ++n) {
      PostPunch(mov, SetupNumero(n));
      committed.insert(SetupNumero(n));
    }
  }
  const std::string clean_index = platform::ReadWholeFile(dir.File("mov.mdx"));
  ASSERT_EQ(RunChild("jnl_writer", {dir.Path(), std::to_string(c.step),
                                    c.edit ? "edit" : "append"}),
            -2)
      << "the writer was not killed at step " << kStepNames[c.step];
  if (c.unmarked) {
    std::ofstream(dir.File("mov.mdx"), std::ios::binary) << clean_index;
  }
  if (c.edit) committed.erase(SetupNumero(kCrossing));
  if (c.kept) committed.insert(kNewNumero);

  // A reader first: what it shows is what the writer will store.
  {
    storage::TDbf mov;
    DeclareMov(mov, dir.Path());
    mov.SetIndexName("");
    mov.SetReadOnly(true);
    mov.Open();
    std::vector<std::string> problems;
    std::vector<std::string> numeros = ReadPunches(mov, problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(std::set<std::string>(numeros.begin(), numeros.end()), committed);
  }
  // Then a writer, as the program opens the table.
  TCheckFigures figures;
  long extra = 0;
  std::vector<std::string> problems =
      CheckMovTable(dir.Path(), committed, figures, &extra);
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_EQ(extra, 0);
  // Nothing is left to replay, and nothing was set aside.
  for (const std::string& name : platform::ListFiles(dir.Path())) {
    EXPECT_FALSE(EndsWith(name, ".jnl") || EndsWith(name, ".bad")) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, JournalKillTest,
    testing::Values(TJournalCase{kJournalWritten, true, true},
                    TJournalCase{kRecordHalfWritten, true, true},
                    TJournalCase{kRecordWritten, true, true},
                    TJournalCase{kJournalEnded, true, true},
                    TJournalCase{kJournalWritten, false, false},
                    TJournalCase{kRecordHalfWritten, false, false},
                    TJournalCase{kRecordWritten, false, true},
                    TJournalCase{kJournalEnded, false, true},
                    TJournalCase{kJournalWritten, true, true, true}),
    [](const testing::TestParamInfo<TJournalCase>& info) {
      return std::string(info.param.edit ? "Edit" : "Append") + "_" +
             kStepNames[info.param.step] +
             (info.param.unmarked ? "_unmarked" : "");
    });

}  // namespace
}  // namespace rel
