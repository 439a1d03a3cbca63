// Power cuts: punches, an export, people's edits and a tag build run on
// files whose every write and flush is recorded (tests/support/recording_fs.h).
// The folder is then built again as the disk could hold it had the power
// failed before each flush or at the end: with every unflushed write, with
// none, and with each unflushed page at a content drawn at random. Each
// state is opened as the program opens its tables. Every punch reported as
// stored (pushed to the disk before it was shown) must be there; every
// table and index must open and either check clean or be found marked and
// rebuilt; nothing stored before is lost and every record is whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "app/core/punch_export.h"
#include "platform/files.h"
#include "tests/reliability/rel_fixture.h"
#include "tests/support/recording_fs.h"
#include "tests/support/support.h"

namespace rel {
namespace {

using testing_support::TempDir;
using testing_support::TPowerCut;
using testing_support::TRecordingFileSystem;

// Punch records are 38 bytes after a 161-byte header: the fourth punch
// stored (record 320) crosses a 4 KiB page of the file, and so does person
// 24's record (153 bytes after 289), which is edited.
constexpr int kStartPunches = 316;
constexpr int kStartPeople = 30;
// States drawn at random at each cut, besides "all written" and "none"
// (PONTO_TEST_SCALE takes a part of them, two at least).
constexpr int kRandomStates = 16;

const TStartTables& Start() {
  static const TStartTables t(kStartPunches, kStartPeople);
  return t;
}

// What may be in the tables after a cut: the punches reported as stored
// come from the recording's marks.
struct TAllowed {
  std::set<std::string> attempted;  // punches that may be there, whole
  TPersonStates people;
};

struct TScenario {
  const char* name;
  // Prepares the copied folder before the recording starts.
  void (*prepare)(const std::string& folder);
  // Runs on the tables of `folder` opened through `files`.
  void (*run)(TRecordingFileSystem& files, const std::string& folder,
              TAllowed& allowed);
};

struct TOpenTables {
  storage::TDbf mov, pessoas;
  TOpenTables(TRecordingFileSystem& files, const std::string& folder) {
    DeclareMov(mov, folder);
    DeclarePessoas(pessoas, folder);
    mov.SetFileSystem(&files);
    pessoas.SetFileSystem(&files);
    pessoas.Open();
    mov.Open();
  }
};

void NoPreparation(const std::string&) {}

// The window's punch: the post (which pushes the record to the disk), then
// "stored"; once the punches pause, the push of the index (FlushToDisk),
// here after the third.
void Punches(TRecordingFileSystem& files, const std::string& folder,
             TAllowed& allowed) {
  TOpenTables t(files, folder);
  for (int n = 0; n < 6; ++n) {
    const std::string numero = "P1.1." + std::to_string(n);
    allowed.attempted.insert(numero);
    PostPunch(t.mov, numero);
    files.Mark(numero);
    if (n == 2) t.mov.FlushToDisk();
  }
}

// Edits that move people's keys in their tag, a deletion and a new person;
// the window does not push these to the disk, so each may be lost, but
// never half-made.
void PeopleEdits(TRecordingFileSystem& files, const std::string& folder,
                 TAllowed& allowed) {
  TOpenTables t(files, folder);
  for (int id : {3, 11, 20, 24}) {
    const TPersonState& before = Start().people.at(id);
    ASSERT_TRUE(t.pessoas.Locate("NUMERO", db::TVariant(before.numero), {}));
    t.pessoas.Edit();
    TPersonState after{PersonNumero(id, 1), PersonNome(id, "EDITED")};
    SetPerson(t.pessoas, after.numero, after.nome);
    t.pessoas.Post();
    allowed.people[id].push_back(after);
  }
  ASSERT_TRUE(t.pessoas.Locate("NUMERO",
                               db::TVariant(Start().people.at(25).numero), {}));
  t.pessoas.Delete();
  allowed.people[25].push_back(std::nullopt);
  t.pessoas.Append();
  const TPersonState added{PersonNumero(kStartPeople, 0),
                           PersonNome(kStartPeople, "0")};
  SetPerson(t.pessoas, added.numero, added.nome);
  t.pessoas.Post();
  allowed.people[kStartPeople] = {std::nullopt, added};
}

// The movements page's export, to a file of another folder.
void Export(TRecordingFileSystem& files, const std::string& folder, TAllowed&) {
  TOpenTables t(files, folder);
  TempDir out;
  app::TPunchExporter exporter(t.mov, t.pessoas);
  app::TExportOptions options;
  options.start = platform::EncodeDate(2000, 1, 1);
  options.end = platform::EncodeDate(2099, 12, 31);
  EXPECT_EQ(exporter.ExportText(out.File("Moviment.txt"), options),
            kStartPunches);
}

// The punch tag built anew: its index file was lost, and the next open
// makes it from the table.
void DropPunchIndex(const std::string& folder) {
  platform::DeleteFile(folder + "mov.mdx");
}

void TagBuild(TRecordingFileSystem& files, const std::string& folder,
              TAllowed&) {
  TOpenTables t(files, folder);
}

const TScenario kScenarios[] = {
    {"punch", NoPreparation, Punches},
    {"export", NoPreparation, Export},
    {"people's edits", NoPreparation, PeopleEdits},
    {"tag build", DropPunchIndex, TagBuild},
};

const char* ChoiceName(TPowerCut::TChoice choice) {
  switch (choice) {
    case TPowerCut::kAllWritten:
      return "every write on disk";
    case TPowerCut::kNoneWritten:
      return "no unflushed write on disk";
    case TPowerCut::kRandom:
      return "pages drawn at random";
  }
  return "";
}

struct TCutFigures {
  long cuts = 0, states = 0, unflushed_pages = 0, reported = 0;
  TCheckFigures checked;
};

// Opens one state as the program would and checks it; the problems found.
std::vector<std::string> CheckState(const std::string& folder,
                                    const std::vector<std::string>& reported,
                                    const TAllowed& allowed,
                                    TCutFigures& figures) {
  std::vector<std::string> problems;
  try {
    std::set<std::string> committed = Start().punches;
    committed.insert(reported.begin(), reported.end());
    long extra = 0;
    problems = CheckMovTable(folder, committed, figures.checked, &extra);
    if (extra > static_cast<long>(allowed.attempted.size() - reported.size())) {
      problems.push_back(std::to_string(extra) +
                         " punches present that were never posted");
    }
    TPersonStates people;
    for (const auto& [id, s] : Start().people) people[id] = {s};
    for (const auto& [id, states] : allowed.people) {
      people[id].insert(people[id].end(), states.begin(), states.end());
    }
    for (const std::string& p :
         CheckPessoasTable(folder, people, figures.checked)) {
      problems.push_back(p);
    }
  } catch (const std::exception& e) {
    problems.push_back(std::string("the tables do not open: ") + e.what());
  }
  return problems;
}

TEST(PowerCutTest, EveryReportedPunchSurvivesAndEveryFileOpens) {
  std::mt19937 random(20261217);
  for (const TScenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    Start().CopyTo(dir.Path());
    scenario.prepare(folder);
    TRecordingFileSystem files(folder);
    TAllowed allowed;
    scenario.run(files, folder, allowed);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    TPowerCut cut(files);
    TCutFigures figures;
    TempDir states;
    const std::string state = states.Path() + "/state/";
    int failures = 0;
    const int random_states = testing_support::ScaledSteps(kRandomStates, 2);
    for (std::size_t event : cut.CutPoints()) {
      ++figures.cuts;
      figures.unflushed_pages += static_cast<long>(cut.UnflushedPages(event));
      const std::vector<std::string> reported = cut.MarksBefore(event);
      figures.reported += static_cast<long>(reported.size());
      for (int n = 0; n < random_states + 2; ++n) {
        const auto choice = n == 0   ? TPowerCut::kAllWritten
                            : n == 1 ? TPowerCut::kNoneWritten
                                     : TPowerCut::kRandom;
        cut.Build(event, choice, random, state);
        ++figures.states;
        const std::vector<std::string> problems =
            CheckState(state, reported, allowed, figures);
        if (problems.empty() || ++failures > 5) continue;
        std::string text;
        for (const std::string& p : problems) text += "\n  " + p;
        ADD_FAILURE() << "cut before event " << event << " of "
                      << files.Events().size() << ", " << ChoiceName(choice)
                      << ":" << text;
      }
    }
    std::printf(
        "power cut, %s: %zu events recorded, %ld cuts, %ld states tried "
        "(%ld unflushed pages at the cuts), %ld reported punches checked, "
        "%ld records and %ld index entries read, %ld indexes found marked "
        "and rebuilt\n",
        scenario.name, files.Events().size(), figures.cuts, figures.states,
        figures.unflushed_pages, figures.reported, figures.checked.records,
        figures.checked.entries, figures.checked.rebuilds);
  }
}

}  // namespace
}  // namespace rel
