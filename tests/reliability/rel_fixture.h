// Tables, writers' journals and the consistency check shared by the
// reliability tests (kills, disk faults, many stations).
//
// The tables are the program's own (app/core/tables.h): the punch table
// (NUMERO C20, DATA D, HORA C8, TIPO C1; tag MOV01 on DTOS(DATA)) and the
// people table (NUMERO C20, NOME C50, CARGO C30, four times C8, OBS C20; tag
// PESSOAS01 on NUMERO). Every
// value a writer stores can be recomputed from the record itself, so a
// reader can tell a whole record from a half-made one:
//  - a punch's DATA, HORA and TIPO follow from its NUMERO ("P<w>.<pid>.<n>");
//  - a person's CARGO is a checksum of its NUMERO and NOME, and NOME names
//    the person ("ID <id> V <version>").
// Writers journal each post that returned: one line, one write() call.
#ifndef TESTS_RELIABILITY_REL_FIXTURE_H_
#define TESTS_RELIABILITY_REL_FIXTURE_H_

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/dbf.h"
#include "tests/support/support.h"

namespace rel {

// ---- Tables ----

// Declares the punch table in `folder` through the program's own
// declaration (app/core/tables.h): auto-create, shared, MOV01 on DTOS(DATA)
// as the active order; but no limit to lock waits.
inline void DeclareMov(storage::TDbf& t, const std::string& folder);
// The people table likewise, PESSOAS01 on NUMERO as the active order and
// the default schedule written into a new record.
inline void DeclarePessoas(storage::TDbf& t, const std::string& folder);

// ---- Punches ----

struct TPunch {
  std::string numero, hora, tipo;
  int year = 0, month = 0, day = 0;
};
// The punch a writer stores under `numero`.
inline TPunch PunchFor(const std::string& numero);
// Appends and posts that punch (Append, four fields, Post).
inline void PostPunch(storage::TDbf& mov, const std::string& numero);
// Empty when the current record of `mov` is the punch its NUMERO names;
// otherwise what differs.
inline std::string CheckPunch(storage::TDbf& mov);

// ---- People ----

// NUMERO of person `id` in generation `generation` (the key moves on every
// edit): five digits and a letter.
inline std::string PersonNumero(int id, int generation);
inline std::string PersonNome(int id, const std::string& version);
inline std::string PersonCargo(const std::string& numero,
                               const std::string& nome);
// Sets NUMERO, NOME, CARGO and OBS of the record being edited or inserted.
inline void SetPerson(storage::TDbf& pessoas, const std::string& numero,
                      const std::string& nome);
// The person id of the current record, or -1 when NOME names none; empty
// `problem` when the record is whole.
inline int PersonOf(storage::TDbf& pessoas, std::string& problem);

// ---- Journals ----

// Appends `line` and a line feed in one write.
inline void JournalLine(const std::string& path, const std::string& line);
// The complete lines of a journal (a line cut by a kill is left out).
inline std::vector<std::string> JournalLines(const std::string& path);
// Drops a last line a kill cut short (a write that crosses a page of the
// file can stop between the pages), so that the next writer of the journal
// starts a line of its own.
inline void DropCutLine(const std::string& path);

// A person's state: no live record (nullopt) or one with NUMERO and NOME.
struct TPersonState {
  std::string numero, nome;
  bool operator==(const TPersonState&) const = default;
};
using TPersonStates = std::map<int, std::vector<std::optional<TPersonState>>>;
// From people journals ("I"/"C" lines: intent and commit of an operation
// "A" append, "E" edit, "D" delete): for each person, the states the table
// may hold: the last committed one, and those of the intents after it whose
// commit lines never came.
inline TPersonStates AllowedPersonStates(
    const std::vector<std::string>& journals);

// ---- Starting tables ----

// NUMERO of the n-th punch of the starting tables.
inline std::string StartPunchNumero(int n);

// A folder holding the punch table with `punches` punches and the people
// table with `people` people (generation 0, version "0"), both with their
// indexes, closed.
struct TStartTables {
  testing_support::TempDir dir;
  std::set<std::string> punches;
  std::map<int, TPersonState> people;

  TStartTables(int punch_count, int people_count);
  // Copies the four files into `folder` (no trailing separator).
  void CopyTo(const std::string& folder) const;
};

// ---- Checking ----

struct TCheckFigures {
  long records = 0;   // records read and checked
  long entries = 0;   // index entries checked
  long rebuilds = 0;  // index files the checking open found marked and rebuilt
};

// Checks every record and every entry of the open table's production index:
// the trees pass CheckTrees, every live record is found once under its own
// key in each tag, and no entry names a live record under another key or a
// slot that holds no record. Answers the problems found.
inline std::vector<std::string> CheckIndexes(storage::TDbf& t,
                                             TCheckFigures& figures);

// Opens the punch table in `folder` and checks it: every punch in
// `committed` present exactly once, every visible record a whole punch,
// indexes as CheckIndexes. `unjournaled` receives the count of whole
// punches the journals do not name (posts a kill interrupted).
inline std::vector<std::string> CheckMovTable(
    const std::string& folder, const std::set<std::string>& committed,
    TCheckFigures& figures, long* unjournaled = nullptr);
// Opens the people table and checks it against the allowed states.
inline std::vector<std::string> CheckPessoasTable(const std::string& folder,
                                                  const TPersonStates& allowed,
                                                  TCheckFigures& figures);

}  // namespace rel

#include "tests/reliability/rel_fixture_inl.h"

#endif  // TESTS_RELIABILITY_REL_FIXTURE_H_
