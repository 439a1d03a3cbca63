// Many stations on one folder: four punching, two editing and deleting
// people, one exporting the punches in physical order and two walking both
// tags in both directions (one of them read-only), all at once for a
// bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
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
using testing_support::WriteFlag;

// Four punchers and two editors; forty people split evenly, twenty to each editor.
constexpr int kPunchers = 4;
constexpr int kEditors = 2;
constexpr int kPeople = 40;
constexpr auto kRunTime = std::chrono::seconds(20);

// Children poll for the stop file at the top of each loop, so a post or walk in progress always
// finishes before a child stops.
bool Stopped(const std::string& flag) { return platform::FileExists(flag); }

void WriteCount(const std::string& path, long count) {
  std::ofstream(path) << count << "\n";
}

// A count file that is missing, such as one whose child failed before writing it, reads as 0.
long ReadCount(const std::string& path) {
  long count = 0;
  std::ifstream(path) >> count;
  return count;
}

// Exit code 4 makes Wait return nonzero, so the test fails with the message that went to stderr.
int Fail(const char* who, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", who, what.c_str());
  return 4;
}

// args: folder, station, journal, stop flag.
const bool kPuncher = RegisterChild("st_punch", [](const auto& args) {
  try {
    storage::TDbf mov;
    DeclareMov(mov, args.at(0));
    mov.Open();
    for (long n = 0; !Stopped(args.at(3)); ++n) {
      // The station number makes NUMERO unique across punchers, and the ".0." part sets these
      // punches apart from the start punches.
      std::string numero = "P" + args.at(1) + ".0." + std::to_string(n);
      PostPunch(mov, numero);
      // The journal line is written only after Post returns, so every line names a committed
      // punch; a post whose line is missing shows up as unjournaled.
      JournalLine(args.at(2), numero);
    }
  } catch (const std::exception& e) {
    return Fail("puncher", e.what());
  }
  return 0;
});

// args: folder, station, stations, journal, stop flag. Edits (moving the
// key), deletes and adds again the people it owns.
const bool kEditor = RegisterChild("st_edit", [](const auto& args) {
  try {
    storage::TDbf pessoas;
    DeclarePessoas(pessoas, args.at(0));
    pessoas.Open();
    int station = std::stoi(args.at(1));
    int stations = std::stoi(args.at(2));
    const std::string& journal = args.at(3);
    std::map<int, std::string> numero_of;
    // Editor `station` owns ids station, station + stations, and so on; the test journals each
    // starting person in the journal of that owner, so no person is written by two editors.
    for (int id = station; id < kPeople; id += stations) {
      numero_of[id] = PersonNumero(id, 0);
    }
    // A fixed seed per station makes each editor's sequence of operations repeat from run to run.
    std::mt19937 random(77 + station);
    for (long n = 0; !Stopped(args.at(4)); ++n) {
      int id = station +
               stations * static_cast<int>(random() % (kPeople / stations));
      // The new key has a random generation, so an edit moves the record to another spot in
      // PESSOAS01; it may also keep the same key.
      std::string numero = PersonNumero(id, static_cast<int>(random() % 26));
      std::string nome = PersonNome(id, args.at(1) + "." + std::to_string(n));
      auto at = numero_of.find(id);
      // A person this editor deleted can only be added again; otherwise about one operation in six
      // is a delete and the rest are edits.
      char op = at == numero_of.end() ? 'A' : random() % 6 == 0 ? 'D' : 'E';
      std::string what = std::string(1, op) + " " + std::to_string(id) + " " +
                         (op == 'D' ? "-" : numero + " " + nome);
      // The intent goes to the journal before the table changes and the commit after, so a post
      // cut between them leaves its state among those AllowedPersonStates accepts.
      JournalLine(journal, "I " + what);
      // Locate by the remembered key positions the cursor on the record to edit or delete; not
      // finding it means the table lost a committed post, so the editor stops with a failure.
      if (op != 'A' &&
          !pessoas.Locate("NUMERO", db::TVariant(at->second), {})) {
        return Fail("editor", "person " + std::to_string(id) +
                                  " not found by '" + at->second + "'");
      }
      if (op == 'D') {
        pessoas.Delete();
        numero_of.erase(at);
      } else {
        if (op == 'A') {
          pessoas.Append();
        } else {
          pessoas.Edit();
        }
        SetPerson(pessoas, numero, nome);
        pessoas.Post();
        // The remembered key moves with the record, so the next Locate of this person uses the new
        // key.
        numero_of[id] = numero;
      }
      JournalLine(journal, "C " + what);
    }
  } catch (const std::exception& e) {
    return Fail("editor", e.what());
  }
  return 0;
});

// args: folder, count file, stop flag. Reads the punch table in physical
// order again and again, as an export does; every record must be whole.
const bool kExporter = RegisterChild("st_export", [](const auto& args) {
  long read = 0;
  try {
    storage::TDbf mov;
    DeclareMov(mov, args.at(0));
    // Physical order, as an export reads, so records being appended by punchers are met at the end
    // of the file.
    mov.SetIndexName("");
    mov.Open();
    while (!Stopped(args.at(2))) {
      for (mov.First(); !mov.Eof(); mov.Next()) {
        std::string problem = CheckPunch(mov);
        if (!problem.empty()) return Fail("exporter", problem);
        ++read;
      }
    }
  } catch (const std::exception& e) {
    return Fail("exporter", e.what());
  }
  // The count is written only when the loop ended on the stop flag, never after a failure.
  WriteCount(args.at(1), read);
  return 0;
});

// One walk of `t` in its current order; every record must be whole, and
// with `ordered` the keys of `field` must not go back.
std::string Walk(storage::TDbf& t, bool forward, bool punches, long& read) {
  // Returns the first problem found, or an empty string after a full walk; `read` grows by one for
  // each record checked.
  std::string previous;
  if (forward) {
    t.First();
  } else {
    t.Last();
  }
  while (forward ? !t.Eof() : !t.Bof()) {
    std::string problem;
    std::string key;
    if (punches) {
      problem = CheckPunch(t);
      // The key is formatted like DTOS(DATA), the expression of MOV01, so comparing strings
      // follows the tag's order.
      key = platform::FormatDateTime("yyyymmdd",
                                     t.FieldByName("DATA").AsDateTime());
    } else {
      PersonOf(t, problem);
    }
    if (!problem.empty()) return problem;
    // Punches never move, so their order must hold; people move while
    // they are walked, and a cursor follows a moved record.
    if (punches && !previous.empty() &&
        (forward ? key < previous : key > previous)) {
      return "MOV01 went from " + previous + " back to " + key;
    }
    previous = key;
    ++read;
    if (forward) {
      t.Next();
    } else {
      t.Prior();
    }
  }
  return {};
}

// args: folder, count file, stop flag, "rw" or "ro". Walks PESSOAS01 and
// MOV01 forward and backward, with the tables open read-write or read-only.
const bool kWalker = RegisterChild("st_walk", [](const auto& args) {
  long read = 0;
  try {
    storage::TDbf mov, pessoas;
    DeclareMov(mov, args.at(0));
    DeclarePessoas(pessoas, args.at(0));
    // One walker opens read-only and the other read-write, so both modes read tags while writers
    // change them.
    mov.SetReadOnly(args.at(3) == "ro");
    pessoas.SetReadOnly(args.at(3) == "ro");
    mov.Open();
    pessoas.Open();
    while (!Stopped(args.at(2))) {
      // Each round walks MOV01 and then PESSOAS01, first forward and then backward, stopping at
      // the first problem.
      for (bool forward : {true, false}) {
        std::string problem = Walk(mov, forward, true, read);
        if (problem.empty()) problem = Walk(pessoas, forward, false, read);
        if (!problem.empty()) return Fail("walker", problem);
      }
    }
  } catch (const std::exception& e) {
    return Fail("walker", e.what());
  }
  WriteCount(args.at(1), read);
  return 0;
});

TEST(StationsTest, NineStationsOnOneFolderKeepEveryPostAndWholeRecords) {
  TempDir dir;
  std::vector<std::string> people_journals;
  for (int s = 0; s < kEditors; ++s) {
    people_journals.push_back(
        dir.File("pessoas-" + std::to_string(s) + ".log"));
  }
  {
    storage::TDbf mov;
    DeclareMov(mov, dir.Path());
    mov.Open();
    storage::TDbf pessoas;
    DeclarePessoas(pessoas, dir.Path());
    pessoas.Open();
    // Every starting person gets a commit line in the journal of the editor that owns its id (id %
    // kEditors), so the check knows the starting state of people who are never edited.
    for (int id = 0; id < kPeople; ++id) {
      std::string numero = PersonNumero(id, 0);
      std::string nome = PersonNome(id, "0");
      pessoas.Append();
      SetPerson(pessoas, numero, nome);
      pessoas.Post();
      JournalLine(people_journals[id % kEditors],
                  "C A " + std::to_string(id) + " " + numero + " " + nome);
    }
  }
  // The tables are closed when the block above ends, before any station starts.
  std::string stop = dir.File("stop");
  std::vector<std::unique_ptr<ChildProcess>> stations;
  for (int s = 0; s < kPunchers; ++s) {
    stations.push_back(std::make_unique<ChildProcess>(
        "st_punch", std::vector<std::string>{
                        dir.Path(), std::to_string(s),
                        dir.File("mov-" + std::to_string(s) + ".log"), stop}));
  }
  for (int s = 0; s < kEditors; ++s) {
    stations.push_back(std::make_unique<ChildProcess>(
        "st_edit", std::vector<std::string>{dir.Path(), std::to_string(s),
                                            std::to_string(kEditors),
                                            people_journals[s], stop}));
  }
  stations.push_back(std::make_unique<ChildProcess>(
      "st_export",
      std::vector<std::string>{dir.Path(), dir.File("export.count"), stop}));
  for (const char* mode : {"rw", "ro"}) {
    stations.push_back(std::make_unique<ChildProcess>(
        "st_walk",
        std::vector<std::string>{
            dir.Path(), dir.File(std::string("walk-") + mode), stop, mode}));
  }
  // PONTO_TEST_SCALE takes a part of the time, two seconds at least.
  std::this_thread::sleep_for(
      std::chrono::milliseconds(testing_support::ScaledSteps(
          std::chrono::milliseconds(kRunTime).count(), 2000)));
  WriteFlag(stop);
  // Each station must stop by itself within 60 seconds and exit 0; a failure code means a broken
  // record or an exception.
  for (auto& s : stations) EXPECT_EQ(s->Wait(std::chrono::seconds(60)), 0);

  // The union of the puncher journals is the set of punches whose posts returned.
  std::set<std::string> punches;
  for (int s = 0; s < kPunchers; ++s) {
    for (const std::string& line :
         JournalLines(dir.File("mov-" + std::to_string(s) + ".log"))) {
      punches.insert(line);
    }
  }
  long edits = 0;
  for (const std::string& path : people_journals) {
    // Each editor post writes an intent and a commit line, so half the lines approximates the
    // posts; the starting commit lines of each journal are counted in too.
    edits += static_cast<long>(JournalLines(path).size()) / 2;
  }
  TCheckFigures figures;
  long unjournaled = 0;
  std::vector<std::string> problems =
      CheckMovTable(dir.Path(), punches, figures, &unjournaled);
  // No station is killed here, so every whole punch in the table must be in a journal.
  EXPECT_EQ(unjournaled, 0);
  TPersonStates allowed = AllowedPersonStates(people_journals);
  for (auto& [id, states] : allowed) {
    // Each editor finishes its last post and commit before it checks the stop flag, so only the
    // committed state should remain; a leftover intent means a post never ended.
    EXPECT_EQ(states.size(), 1u) << "person " << id << ": a post never ended";
  }
  for (const std::string& p : CheckPessoasTable(dir.Path(), allowed, figures)) {
    problems.push_back(p);
  }
  // Only the first ten problems are reported one by one, so a widespread fault does not flood the
  // output; the total still fails the test below.
  for (size_t i = 0; i < problems.size() && i < 10; ++i) {
    ADD_FAILURE() << problems[i];
  }
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems";
  std::printf(
      "[ figures ] %zu punches posted by %d stations, %ld people posts by %d, "
      "%ld records read whole by the exporter, %ld and %ld by the tag "
      "walkers (read-write, read-only); afterwards %ld records and %ld index "
      "entries checked\n",
      punches.size(), kPunchers, edits, kEditors,
      ReadCount(dir.File("export.count")), ReadCount(dir.File("walk-rw")),
      ReadCount(dir.File("walk-ro")), figures.records, figures.entries);
}

}  // namespace
}  // namespace rel
