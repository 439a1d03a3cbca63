// Writers killed with SIGKILL at random moments: punches appended to a
// mov-shaped table, people edited, deleted and added again on a
// pessoas-shaped one, all at once on the same tables. After every round of
// kills the tables are opened again and everything is checked.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/files.h"
#include "tests/reliability/rel_fixture.h"
#include "tests/support/support.h"

namespace rel {
namespace {

using testing_support::ChildProcess;
using testing_support::RegisterChild;
using testing_support::TempDir;

constexpr int kPeople = 40;
constexpr int kPeopleWriters = 2;
constexpr int kPunchWriters = 2;
constexpr int kMaxRounds = 150;
constexpr auto kTimeBudget = std::chrono::seconds(40);
// Fresh tables every so many rounds keep the checks short.
constexpr int kRoundsPerTableSet = 25;

// A writer that stops on its own gives up after this long.
constexpr auto kWriterLifetime = std::chrono::seconds(20);

int Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  return 3;
}

// args: folder, writer slot, journal, flush (0/1). Posts punches until
// killed; journals each NUMERO once Post (and the flush) returned.
const bool kPunchWriter = RegisterChild("rel_punch", [](const auto& args) {
  DropCutLine(args.at(2));
  try {
    storage::TDbf mov;
    DeclareMov(mov, args.at(0));
    mov.Open();
    std::string prefix =
        "P" + args.at(1) + "." + std::to_string(platform::ProcessId()) + ".";
    bool flush = args.at(3) == "1";
    auto end = std::chrono::steady_clock::now() + kWriterLifetime;
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
      std::string numero = prefix + std::to_string(n);
      PostPunch(mov, numero);
      if (flush) mov.FlushToDisk();
      JournalLine(args.at(2), numero);
    }
  } catch (const std::exception& e) {
    return Fail("punch writer", e.what());
  }
  return 0;
});

// What the table holds of person `id` (a physical walk, deleted records
// included) and what its trees say: for the message of a failed look-up.
std::string WhereIs(storage::TDbf& pessoas, int id) {
  std::string found;
  storage::TDbfFile& table = *pessoas.DbfFile();
  std::vector<unsigned char> record(table.RecordSize());
  const std::string tag = " V ";
  for (int32_t n = 1; n <= table.RecordCount(); ++n) {
    table.ReadRecord(n, record.data());
    std::string text(record.begin(), record.end());
    if (text.find("ID " + std::to_string(id) + tag) == std::string::npos) {
      continue;
    }
    found += "; record " + std::to_string(n) + " '" + text.substr(0, 21) + "'";
  }
  for (const std::string& p :
       table.MdxFile()->CheckTrees(table.RecordCount())) {
    found += "; tree: " + p;
  }
  return found;
}

// args: folder, writer slot, writer count, journal. Owns the people whose
// id modulo the writer count is its slot: edits them (the key moves every
// time), deletes them and adds them again, journaling the intent before and
// the commit after each post.
const bool kPeopleWriter = RegisterChild("rel_people", [](const auto& args) {
  DropCutLine(args.at(3));
  try {
    storage::TDbf pessoas;
    DeclarePessoas(pessoas, args.at(0));
    pessoas.Open();
    int slot = std::stoi(args.at(1));
    int writers = std::stoi(args.at(2));
    const std::string& journal = args.at(3);
    // Where this writer's people stand now: a kill may have come after a
    // post and before its commit line. The other writer of this round may
    // be rewriting its own people's records while they are read here, so
    // only this writer's people are judged (the check after every round
    // judges them all).
    std::map<int, std::string> numero_of;
    pessoas.SetIndexName("");
    for (pessoas.First(); !pessoas.Eof(); pessoas.Next()) {
      std::string problem;
      int id = PersonOf(pessoas, problem);
      if (id < 0 || id % writers != slot) continue;
      if (!problem.empty()) return Fail("people writer", problem);
      numero_of[id] = pessoas.FieldByName("NUMERO").AsString();
    }
    pessoas.SetIndexName("PESSOAS01");
    std::mt19937 random(static_cast<unsigned>(platform::ProcessId()));
    std::string version =
        args.at(1) + "." + std::to_string(platform::ProcessId());
    auto end = std::chrono::steady_clock::now() + kWriterLifetime;
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
      int id =
          slot + writers * static_cast<int>(random() % (kPeople / writers));
      std::string nome = PersonNome(id, version + "." + std::to_string(n));
      std::string numero = PersonNumero(id, static_cast<int>(random() % 26));
      auto at = numero_of.find(id);
      char op = at == numero_of.end() ? 'A' : random() % 8 == 0 ? 'D' : 'E';
      std::string what = std::string(1, op) + " " + std::to_string(id) + " " +
                         (op == 'D' ? "-" : numero + " " + nome);
      JournalLine(journal, "I " + what);
      if (op == 'A') {
        pessoas.Append();
      } else {
        if (!pessoas.Locate("NUMERO", db::TVariant(at->second), {})) {
          return Fail("people writer", "person " + std::to_string(id) +
                                           " not found by '" + at->second +
                                           "'" + WhereIs(pessoas, id));
        }
        if (op == 'D') {
          pessoas.Delete();
          numero_of.erase(at);
          JournalLine(journal, "C " + what);
          continue;
        }
        pessoas.Edit();
      }
      SetPerson(pessoas, numero, nome);
      pessoas.Post();
      numero_of[id] = numero;
      JournalLine(journal, "C " + what);
    }
  } catch (const std::exception& e) {
    return Fail("people writer", e.what());
  }
  return 0;
});

std::string PeopleJournal(const TempDir& dir, int slot) {
  return dir.File("pessoas-" + std::to_string(slot) + ".log");
}
std::string PunchJournal(const TempDir& dir, int slot) {
  return dir.File("mov-" + std::to_string(slot) + ".log");
}

void CreateTables(const TempDir& dir) {
  storage::TDbf mov;
  DeclareMov(mov, dir.Path());
  mov.Open();
  storage::TDbf pessoas;
  DeclarePessoas(pessoas, dir.Path());
  pessoas.Open();
  for (int id = 0; id < kPeople; ++id) {
    std::string numero = PersonNumero(id, 0);
    std::string nome = PersonNome(id, "0");
    pessoas.Append();
    SetPerson(pessoas, numero, nome);
    pessoas.Post();
    JournalLine(PeopleJournal(dir, id % kPeopleWriters),
                "C A " + std::to_string(id) + " " + numero + " " + nome);
  }
}

struct TRoundFigures {
  long kills = 0;
  long rounds = 0;
  long unjournaled = 0;
  TCheckFigures checked;
};

std::vector<std::string> CheckAll(const TempDir& dir, TRoundFigures& figures) {
  std::set<std::string> punches;
  for (int w = 0; w < kPunchWriters; ++w) {
    for (const std::string& line : JournalLines(PunchJournal(dir, w))) {
      punches.insert(line);
    }
  }
  std::vector<std::string> journals;
  for (int w = 0; w < kPeopleWriters; ++w) {
    journals.push_back(PeopleJournal(dir, w));
  }
  long unjournaled = 0;
  std::vector<std::string> problems =
      CheckMovTable(dir.Path(), punches, figures.checked, &unjournaled);
  figures.unjournaled += unjournaled;
  for (const std::string& p : CheckPessoasTable(
           dir.Path(), AllowedPersonStates(journals), figures.checked)) {
    problems.push_back(p);
  }
  return problems;
}

// Starts every writer, lets them work for a random while, then kills them
// one after the other at random moments (the survivors go on meanwhile and
// meet what the killed ones left), and checks the tables.
void RunKillRounds(bool flush) {
  std::unique_ptr<TempDir> tables;
  std::mt19937 random(flush ? 4242 : 1717);
  TRoundFigures figures;
  // PONTO_TEST_SCALE takes a part of the rounds and of the time.
  const int max_rounds = testing_support::ScaledSteps(kMaxRounds, 10);
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(testing_support::ScaledSteps(
                      std::chrono::milliseconds(kTimeBudget).count(), 4000));
  while (figures.rounds < max_rounds &&
         std::chrono::steady_clock::now() < deadline) {
    if (figures.rounds % kRoundsPerTableSet == 0) {
      tables = std::make_unique<TempDir>();
      CreateTables(*tables);
    }
    const TempDir& dir = *tables;
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int w = 0; w < kPunchWriters; ++w) {
      writers.push_back(std::make_unique<ChildProcess>(
          "rel_punch",
          std::vector<std::string>{dir.Path(), std::to_string(w),
                                   PunchJournal(dir, w), flush ? "1" : "0"}));
    }
    for (int w = 0; w < kPeopleWriters; ++w) {
      writers.push_back(std::make_unique<ChildProcess>(
          "rel_people", std::vector<std::string>{dir.Path(), std::to_string(w),
                                                 std::to_string(kPeopleWriters),
                                                 PeopleJournal(dir, w)}));
    }
    std::shuffle(writers.begin(), writers.end(), random);
    std::this_thread::sleep_for(
        std::chrono::microseconds(20000 + random() % 60000));
    for (auto& w : writers) {
      ::kill(w->Pid(), SIGKILL);
      int code = w->Wait(std::chrono::seconds(30));
      ASSERT_EQ(code, -2) << "a writer stopped by itself (code " << code
                          << ") in round " << figures.rounds;
      ++figures.kills;
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
    }
    ++figures.rounds;
    std::vector<std::string> problems = CheckAll(dir, figures);
    for (size_t i = 0; i < problems.size() && i < 8; ++i) {
      ADD_FAILURE() << "after round " << figures.rounds << ": " << problems[i];
    }
    ASSERT_TRUE(problems.empty()) << problems.size() << " problems";
  }
  std::printf(
      "[ figures ] %s: %ld rounds, %ld writers killed and survived, %ld "
      "records and %ld index entries checked, %ld interrupted posts found "
      "whole, %ld index files found marked and rebuilt by the next open\n",
      flush ? "flush after post" : "no flush", figures.rounds, figures.kills,
      figures.checked.records, figures.checked.entries, figures.unjournaled,
      figures.checked.rebuilds);
  EXPECT_GE(figures.kills, testing_support::ScaledSteps(100, 10));
}

// args: folder, journal. Holds the punch table exclusively (its index
// pages wait in memory for a flush that never comes) and posts punches
// until killed, journaling each once Post returned.
const bool kExclusiveWriter =
    RegisterChild("rel_punch_exclusive", [](const auto& args) {
      DropCutLine(args.at(1));
      try {
        storage::TDbf mov;
        DeclareMov(mov, args.at(0));
        mov.SetExclusive(true);
        mov.Open();
        std::string prefix = "PX" + std::to_string(platform::ProcessId()) + ".";
        auto end = std::chrono::steady_clock::now() + kWriterLifetime;
        for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
          std::string numero = prefix + std::to_string(n);
          PostPunch(mov, numero);
          JournalLine(args.at(1), numero);
        }
      } catch (const std::exception& e) {
        return Fail("exclusive punch writer", e.what());
      }
      return 0;
    });

// An exclusive writer killed at a random moment: the next open finds its
// index marked and rebuilds it, and every punch it posted is there.
TEST(KillTest, KilledExclusiveWriterLeavesItsIndexMarkedAndRebuilt) {
  TempDir dir;
  CreateTables(dir);
  const std::string journal = PunchJournal(dir, 0);
  std::mt19937 random(2626);
  TCheckFigures checked;
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    const size_t posted_before = JournalLines(journal).size();
    ChildProcess writer("rel_punch_exclusive",
                        std::vector<std::string>{dir.Path(), journal});
    // Killed once it has posted (its index is marked from the first change
    // on), however slowly it started, at a random moment after.
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (JournalLines(journal).size() == posted_before &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
    ::kill(writer.Pid(), SIGKILL);
    ASSERT_EQ(writer.Wait(std::chrono::seconds(30)), -2)
        << "the writer stopped by itself in round " << round;
    const std::vector<std::string> lines = JournalLines(journal);
    std::vector<std::string> problems = CheckMovTable(
        dir.Path(), std::set<std::string>(lines.begin(), lines.end()), checked);
    for (size_t i = 0; i < problems.size() && i < 8; ++i) {
      ADD_FAILURE() << "after round " << round << ": " << problems[i];
    }
    ASSERT_TRUE(problems.empty());
  }
  std::printf(
      "[ figures ] exclusive writer: %d kills, %ld records checked, %ld "
      "index files found marked and rebuilt\n",
      kRounds, checked.records, checked.rebuilds);
  EXPECT_GT(checked.rebuilds, kRounds / 2);
}

TEST(KillTest, KilledWritersLeaveEveryPostedRecordAndConsistentIndexes) {
  RunKillRounds(false);
}

TEST(KillTest, KilledWritersThatFlushEachPunch) { RunKillRounds(true); }

}  // namespace
}  // namespace rel
