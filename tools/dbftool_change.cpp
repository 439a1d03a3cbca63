// Counting and changing the records a filter accepts: count, update,
// delete and recall. Changes run as one batch of a write session (see
// dbftool_table.cpp): all of them are kept, or none. The filter is checked
// again on each record once it is locked, since another program may have
// changed it after the scan.
#include <vector>

#include "pager/dbf_common.h"
#include "tools/dbftool.h"

namespace tools {
namespace {

using storage::TDbfFile;

// Records 1 .. count that `filter` accepts, in file order.
std::vector<int32_t> Matching(TDbfFile& file, TRecordFilter& filter) {
  std::vector<int32_t> found;
  std::vector<unsigned char> record(static_cast<size_t>(file.RecordSize()));
  const int32_t count = file.RecordCount();
  for (int32_t n = 1; n <= count; ++n) {
    if (file.ReadRecordAhead(n, record.data(), true) != file.RecordSize()) {
      throw EFileError("record " + std::to_string(n) +
                       " could not be read whole");
    }
    if (pager::IsUnwrittenRecord(record.data(), file.RecordSize())) continue;
    if (filter.Accepts(record.data(), n)) found.push_back(n);
  }
  return found;
}

// Applies `change` to every matching record as one batch; answers how
// many records it changed.
size_t ChangeMatching(TWriteSession& session, const std::string& filter_text,
                      const std::function<bool(TPendingRecord&)>& change) {
  TDbfFile& file = session.File();
  TRecordFilter filter(file, filter_text);
  std::vector<int32_t> records = Matching(file, filter);
  size_t changed = 0;
  RunBatch(
      session, records.size(),
      [&](size_t i) { return "record " + std::to_string(records[i]); },
      [&](size_t i) {
        bool done = session.Replace(records[i], [&](TPendingRecord& r) {
          return filter.Accepts(r.image.data(), records[i]) && change(r);
        });
        if (done) ++changed;
      });
  return changed;
}

}  // namespace

int RunCount(const std::string& table, const std::string& filter,
             std::ostream& out, std::ostream& err) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfReadOnly);
  TRecordFilter accepts(file, filter);
  NoteIndexState(file, table, err);
  std::vector<unsigned char> record(static_cast<size_t>(file.RecordSize()));
  int64_t live = 0, deleted = 0;
  const int32_t count = file.RecordCount();
  for (int32_t n = 1; n <= count; ++n) {
    if (file.ReadRecordAhead(n, record.data(), true) != file.RecordSize()) {
      throw EFileError("record " + std::to_string(n) +
                       " could not be read whole");
    }
    if (pager::IsUnwrittenRecord(record.data(), file.RecordSize())) continue;
    if (!accepts.Accepts(record.data(), n)) continue;
    ++(record[0] == '*' ? deleted : live);
  }
  out << JsonText(Json{{"count", live}, {"deleted", deleted}}) << '\n';
  return kExitDone;
}

int RunUpdate(const std::string& table, const std::string& filter,
              const std::string& set_json, const TNdxList& ndx,
              std::ostream& out, std::ostream& err) {
  Json set;
  try {
    set = ParseJsonLine(set_json);
  } catch (const ERefused& e) {
    throw EUsageError(std::string("--set: ") + e.what());
  }
  if (!set.is_object() || set.empty()) {
    throw EUsageError("--set takes an object of fields: '{\"TIPO\": \"S\"}'");
  }
  TWriteSession session(table, ndx, err);
  {
    // Mistakes in --set are the command line's, found before any change.
    TPendingRecord blank;
    blank.image.assign(static_cast<size_t>(session.File().RecordSize()), ' ');
    session.File().InitRecord(blank.image.data());
    try {
      ApplyFields(session.File(), set, blank);
    } catch (const ERefused& e) {
      throw EUsageError(std::string("--set: ") + e.what());
    }
  }
  size_t changed = ChangeMatching(session, filter, [&](TPendingRecord& record) {
    ApplyFields(session.File(), set, record);
    return true;
  });
  out << JsonText(Json{{"updated", changed}}) << '\n';
  return changed > 0 ? kExitDone : kExitNothing;
}

int RunDelete(const std::string& table, const std::string& filter, bool deleted,
              const TNdxList& ndx, std::ostream& out, std::ostream& err) {
  TWriteSession session(table, ndx, err);
  const unsigned char flag = deleted ? '*' : ' ';
  size_t changed = ChangeMatching(session, filter, [&](TPendingRecord& record) {
    if (record.image[0] == flag) return false;
    record.image[0] = flag;
    return true;
  });
  out << JsonText(Json{{deleted ? "deleted" : "recalled", changed}}) << '\n';
  return changed > 0 ? kExitDone : kExitNothing;
}

}  // namespace tools
