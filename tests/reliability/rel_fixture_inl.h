// Definitions of rel_fixture.h (header-only: each test program of the
// folder is built from its *_test.cpp files alone).
#ifndef TESTS_RELIABILITY_REL_FIXTURE_INL_H_
#define TESTS_RELIABILITY_REL_FIXTURE_INL_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/core/tables.h"
#include "db/fields.h"
#include "index/dbf_idxfile.h"
#include "platform/sysutils.h"

namespace rel {

// The writers here run in tight loops, several to a core: far more than a
// shift change, so one may wait for a lock longer than the window would
// (its limit has tests of its own). They wait as long as it takes.
inline void DeclareMov(storage::TDbf& t, const std::string& folder) {
  // The order matters: DeclareTable sets up fields, tags and options first, and the folder and the
  // unlimited wait (-1) are then set over what it declared.
  app::DeclareTable(app::tiMov, t);
  t.SetFilePath(folder);
  t.SetWaitLimit(-1);
}

inline void DeclarePessoas(storage::TDbf& t, const std::string& folder) {
  app::DeclareTable(app::tiPessoas, t);
  t.SetFilePath(folder);
  t.SetWaitLimit(-1);
}

// 32-bit FNV-1a over the bytes of `text`; punches and people both derive their checkable fields
// from it.
inline uint32_t Fnv(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// Everything is a pure function of `numero`, so a writer and a later checker compute the same
// punch without sharing any state.
inline TPunch PunchFor(const std::string& numero) {
  TPunch p;
  p.numero = numero;
  uint32_t h = Fnv(numero);
  // Two years of dates, so keys land all over the tag.
  platform::TDateTime day = platform::EncodeDate(2023, 1, 1) + h % 730;
  platform::DecodeDate(day, p.year, p.month, p.day);
  // The remaining hash bits give seconds into the day, 0 to 86399; for example s = 3725 gives
  // "01:02:05".
  uint32_t s = (h / 730) % 86400;
  char hora[16];
  std::snprintf(hora, sizeof hora, "%02u:%02u:%02u", s / 3600, s / 60 % 60,
                s % 60);
  p.hora = hora;
  // Bit 8 of the hash picks the kind, so about half the punches are "E" and half "S".
  p.tipo = (h & 0x100) != 0 ? "E" : "S";
  return p;
}

// Leaves `mov` positioned on the new record; any exception from Append or Post reaches the caller,
// and the stations report it as a failure.
inline void PostPunch(storage::TDbf& mov, const std::string& numero) {
  TPunch p = PunchFor(numero);
  mov.Append();
  mov.FieldByName("NUMERO").SetAsString(p.numero);
  mov.FieldByName("DATA").SetAsDateTime(
      platform::EncodeDate(p.year, p.month, p.day));
  mov.FieldByName("HORA").SetAsString(p.hora);
  mov.FieldByName("TIPO").SetAsString(p.tipo);
  mov.Post();
}

inline std::string CheckPunch(storage::TDbf& mov) {
  std::string numero = mov.FieldByName("NUMERO").AsString();
  // A NUMERO that cannot have come from PunchFor, such as an empty or zeroed slot, is reported as
  // foreign rather than compared field by field.
  if (numero.size() < 5 || numero[0] != 'P') {
    return "record " + std::to_string(mov.PhysicalRecNo()) +
           " is no punch: NUMERO '" + numero + "'";
  }
  TPunch p = PunchFor(numero);
  std::string problem;
  db::TField& data = mov.FieldByName("DATA");
  // A null DATA counts as a mismatch, since a record cut before its date was written reads back
  // null.
  if (data.IsNull() ||
      data.AsDateTime() != platform::EncodeDate(p.year, p.month, p.day)) {
    problem += " DATA";
  }
  if (mov.FieldByName("HORA").AsString() != p.hora) problem += " HORA";
  if (mov.FieldByName("TIPO").AsString() != p.tipo) problem += " TIPO";
  // Returns the empty string when every field agrees; otherwise the names of the fields that
  // differ, each after a space.
  if (problem.empty()) return problem;
  return "punch " + numero + " in record " +
         std::to_string(mov.PhysicalRecNo()) + " is half-made:" + problem;
}

inline std::string PersonNumero(int id, int generation) {
  char text[16];
  // Generations wrap every 26 edits, so the key repeats; for example id 7 and generation 27 give
  // "00007B".
  std::snprintf(text, sizeof text, "%05d%c", id, 'A' + generation % 26);
  return text;
}

inline std::string PersonNome(int id, const std::string& version) {
  return "ID " + std::to_string(id) + " V " + version;
}

inline std::string PersonCargo(const std::string& numero,
                               const std::string& nome) {
  char text[16];
  // Eight uppercase hex digits; the "|" keeps NUMERO and NOME apart inside the hashed text.
  std::snprintf(text, sizeof text, "%08X", Fnv(numero + "|" + nome));
  return text;
}

// Sets fields only; the caller must already be in Append or Edit and must Post afterwards.
inline void SetPerson(storage::TDbf& pessoas, const std::string& numero,
                      const std::string& nome) {
  pessoas.FieldByName("NUMERO").SetAsString(numero);
  pessoas.FieldByName("NOME").SetAsString(nome);
  pessoas.FieldByName("CARGO").SetAsString(PersonCargo(numero, nome));
  // A second copy at the far end of the record shows a record cut in two.
  pessoas.FieldByName("OBS").SetAsString(numero);
}

inline int PersonOf(storage::TDbf& pessoas, std::string& problem) {
  std::string numero = pessoas.FieldByName("NUMERO").AsString();
  std::string nome = pessoas.FieldByName("NOME").AsString();
  int id = -1;
  // Only a NOME that starts "ID <number> V" yields an id; anything else, and any negative number,
  // gives -1.
  if (std::sscanf(nome.c_str(), "ID %d V", &id) != 1) id = -1;
  problem.clear();
  // The record is whole only when the id parses, CARGO matches the hash of the stored NUMERO and
  // NOME, and OBS repeats NUMERO.
  if (id < 0 ||
      pessoas.FieldByName("CARGO").AsString() != PersonCargo(numero, nome) ||
      pessoas.FieldByName("OBS").AsString() != numero) {
    problem = "person record " + std::to_string(pessoas.PhysicalRecNo()) +
              " is half-made: '" + numero + "' '" + nome + "'";
  }
  // The id is returned even when `problem` is set, so callers must look at `problem` first.
  return id;
}

inline void JournalLine(const std::string& path, const std::string& line) {
  // O_APPEND makes each write() land at the current end of the file, so lines from several
  // processes do not overwrite one another; an open that fails drops the line without any report.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  // One write() call per line, with the newline included, means a killed writer leaves at most one
  // unterminated line at the end.
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

// A missing file reads as empty and gives no lines; bytes after the last line feed are not
// returned.
inline std::vector<std::string> JournalLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = all.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(all.substr(start, end - start));
  }
  return lines;
}

inline void DropCutLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  size_t whole = all.rfind('\n');
  // With no line feed at all the whole file is a cut line and is truncated to zero bytes; a file
  // that already ends in a line feed, or is empty, is left alone.
  whole = whole == std::string::npos ? 0 : whole + 1;
  if (whole != all.size() &&
      ::truncate(path.c_str(), static_cast<off_t>(whole)) != 0) {
    std::perror(path.c_str());
  }
}

inline TPersonStates AllowedPersonStates(
    const std::vector<std::string>& journals) {
  // Every intent after the last commit may have been posted: a writer
  // killed after its post and before the commit line, then the next
  // writer's intent for the same person, killed before its post, leave the
  // first intent's state in the table.
  struct TTrack {
    std::optional<TPersonState> committed;
    std::vector<std::optional<TPersonState>> intents;
  };
  std::map<int, TTrack> tracks;
  for (const std::string& path : journals) {
    for (const std::string& line : JournalLines(path)) {
      char kind = 0, op = 0;
      int id = 0;
      char numero[64] = {0};
      int used = 0;
      // Lines read "<I|C> <A|E|D> <id> <numero> <nome>"; %n records how far the parse got,
      // including the blanks after NUMERO, so the rest of the line, spaces and all, is NOME. A "D"
      // line carries "-" as NUMERO, and %n is not counted in the return value.
      if (std::sscanf(line.c_str(), "%c %c %d %63s %n", &kind, &op, &id, numero,
                      &used) < 4) {
        continue;
      }
      std::optional<TPersonState> state;
      // A delete leaves `state` empty, meaning the person has no live record.
      if (op != 'D') state = TPersonState{numero, line.substr(used)};
      TTrack& t = tracks[id];
      // Any kind other than 'I' is treated as a commit, which replaces the committed state and
      // forgets the earlier intents because that commit ended them.
      if (kind == 'I') {
        t.intents.push_back(state);
      } else {
        t.committed = state;
        t.intents.clear();
      }
    }
  }
  // The committed state always comes first in each list; it is empty when no commit was journaled
  // for that person, and CheckPessoasTable names it in its messages.
  TPersonStates allowed;
  for (auto& [id, t] : tracks) {
    allowed[id].push_back(t.committed);
    for (const auto& intent : t.intents) allowed[id].push_back(intent);
  }
  return allowed;
}

// Index keys are fixed-length bytes, not NUL-terminated, so the length must be given explicitly.
inline std::string KeyText(const unsigned char* key, int length) {
  return std::string(reinterpret_cast<const char*>(key), length);
}

// The "P9.1." prefix differs from the "P<station>.0." punches of the stations, so start punches
// and station punches never share a NUMERO.
inline std::string StartPunchNumero(int n) {
  return "P9.1." + std::to_string(n);
}

// Both TDbf objects are destroyed when the constructor returns, so the tables are closed before
// any copy or test uses the folder.
inline TStartTables::TStartTables(int punch_count, int people_count) {
  storage::TDbf mov;
  DeclareMov(mov, dir.Path());
  mov.Open();
  for (int n = 0; n < punch_count; ++n) {
    PostPunch(mov, StartPunchNumero(n));
    punches.insert(StartPunchNumero(n));
  }
  storage::TDbf pessoas;
  DeclarePessoas(pessoas, dir.Path());
  pessoas.Open();
  for (int id = 0; id < people_count; ++id) {
    TPersonState s{PersonNumero(id, 0), PersonNome(id, "0")};
    pessoas.Append();
    SetPerson(pessoas, s.numero, s.nome);
    pessoas.Post();
    people[id] = s;
  }
}

inline void TStartTables::CopyTo(const std::string& folder) const {
  for (const char* name :
       {"mov.dbf", "mov.mdx", "pessoas.dbf", "pessoas.mdx"}) {
    // copy_file with default options fails, throwing, when the destination already exists, so
    // `folder` must not yet hold these files.
    std::filesystem::copy_file(dir.File(name), folder + "/" + name);
  }
}

inline std::vector<std::string> CheckIndexes(storage::TDbf& t,
                                             TCheckFigures& figures) {
  std::vector<std::string> problems;
  storage::TDbfFile& table = *t.DbfFile();
  idx::TIndexFile* index = table.MdxFile();
  // Without an index file there is nothing to check, so this single problem is returned and the
  // records are not read.
  if (index == nullptr) return {"no production index"};
  int32_t count = table.RecordCount();
  for (const std::string& p : index->CheckTrees(count)) problems.push_back(p);
  std::vector<std::string> tags;
  index->ListTags(tags);
  std::vector<unsigned char> record(table.RecordSize());
  for (const std::string& tag : tags) {
    index->UseTag(tag);
    int length = index->KeyLength();
    // Maps each slot number to the keys its entries carry in this tag; looking up a slot that has
    // no entries creates an empty list for it.
    std::map<int32_t, std::vector<std::string>> keys_of;
    index->First();
    while (index->Next()) {
      keys_of[index->CurrentRecord()].push_back(
          KeyText(index->CurrentKey(), length));
      ++figures.entries;
    }
    // Reads the raw slots rather than going through the cursor, so that slots the table would skip
    // are still compared with the index.
    for (int32_t n = 1; n <= count; ++n) {
      table.ReadRecord(n, record.data());
      std::vector<std::string>& found = keys_of[n];
      // The first byte of a dBASE record is ' ' for live and '*' for deleted; any other byte means
      // the slot holds no record, so no entry may name it.
      if (record[0] != ' ' && record[0] != '*') {
        if (!found.empty()) {
          problems.push_back(tag + ": entry for slot " + std::to_string(n) +
                             ", which holds no record");
        }
        continue;
      }
      // The key is recomputed from the raw record bytes with the tag's own expression and compared
      // byte for byte with the entries.
      std::string key = KeyText(index->RecordKey(n, record.data()), length);
      size_t same = 0;
      for (const std::string& k : found) same += k == key ? 1 : 0;
      // A live record needs exactly one entry under its own key; a deleted record may have none,
      // but neither kind may have entries under other keys.
      if (record[0] == ' ' && same != 1) {
        problems.push_back(tag + ": record " + std::to_string(n) + " found " +
                           std::to_string(same) + " times by its key '" + key +
                           "'");
      }
      if (same != found.size()) {
        problems.push_back(tag + ": record " + std::to_string(n) +
                           " also listed under another key");
      }
    }
  }
  return problems;
}

inline std::vector<std::string> CheckMovTable(
    const std::string& folder, const std::set<std::string>& committed,
    TCheckFigures& figures, long* unjournaled) {
  std::vector<std::string> problems;
  storage::TDbf mov;
  DeclareMov(mov, folder);
  // An empty index name gives physical order, so every record is visited even when the index is
  // wrong, and CheckIndexes then tests the index separately.
  mov.SetIndexName("");
  mov.Open();
  // Recoveries() counts the index files this open found marked and rebuilt, so `figures.rebuilds`
  // shows that work.
  figures.rebuilds += mov.DbfFile()->MdxFile()->Recoveries();
  std::map<std::string, int> seen;
  for (mov.First(); !mov.Eof(); mov.Next()) {
    ++figures.records;
    std::string problem = CheckPunch(mov);
    if (!problem.empty()) {
      problems.push_back(problem);
      continue;
    }
    // Only whole punches are counted, so a half-made record is reported once and not also as a
    // duplicate or an extra.
    ++seen[mov.FieldByName("NUMERO").AsString()];
  }
  long extra = 0;
  for (auto& [numero, times] : seen) {
    if (times != 1) {
      problems.push_back("punch " + numero + " stored " +
                         std::to_string(times) + " times");
    }
    // A whole punch that no journal names was posted, but its writer stopped before writing the
    // journal line.
    if (committed.count(numero) == 0) ++extra;
  }
  for (const std::string& numero : committed) {
    if (seen.count(numero) == 0) {
      problems.push_back("punch " + numero + " was posted but is missing");
    }
  }
  // The count of `extra` punches is still computed when the caller passes no pointer, and is
  // simply not returned.
  if (unjournaled != nullptr) *unjournaled = extra;
  for (const std::string& p : CheckIndexes(mov, figures)) problems.push_back(p);
  return problems;
}

inline std::vector<std::string> CheckPessoasTable(const std::string& folder,
                                                  const TPersonStates& allowed,
                                                  TCheckFigures& figures) {
  std::vector<std::string> problems;
  storage::TDbf pessoas;
  DeclarePessoas(pessoas, folder);
  pessoas.SetIndexName("");
  pessoas.Open();
  figures.rebuilds += pessoas.DbfFile()->MdxFile()->Recoveries();
  // Only whole records reach `live`; each id keeps a list so that two live records of one person
  // can be reported.
  std::map<int, std::vector<TPersonState>> live;
  for (pessoas.First(); !pessoas.Eof(); pessoas.Next()) {
    ++figures.records;
    std::string problem;
    int id = PersonOf(pessoas, problem);
    if (!problem.empty()) {
      problems.push_back(problem);
      continue;
    }
    live[id].push_back({pessoas.FieldByName("NUMERO").AsString(),
                        pessoas.FieldByName("NOME").AsString()});
  }
  // Only ids named in the journals are checked; a whole record whose id no journal names is not
  // reported here.
  for (const auto& [id, states] : allowed) {
    const std::vector<TPersonState>& have = live[id];
    if (have.size() > 1) {
      problems.push_back("person " + std::to_string(id) + " has " +
                         std::to_string(have.size()) + " live records");
      continue;
    }
    std::optional<TPersonState> now;
    if (!have.empty()) now = have.front();
    bool ok = false;
    // `now` is empty when the person has no live record, and that matches an allowed empty state
    // such as one left by a delete.
    for (const auto& s : states) ok = ok || s == now;
    if (!ok) {
      problems.push_back(
          "person " + std::to_string(id) + " holds " +
          (now ? "'" + now->numero + "' '" + now->nome + "'" : "no record") +
          ", not what was posted last (" +
          (states.front() ? "'" + states.front()->nome + "'" : "deleted") +
          ")");
    }
  }
  for (const std::string& p : CheckIndexes(pessoas, figures)) {
    problems.push_back(p);
  }
  return problems;
}

}  // namespace rel

#endif  // TESTS_RELIABILITY_REL_FIXTURE_INL_H_
