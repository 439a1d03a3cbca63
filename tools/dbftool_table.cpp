// What the commands share: filters, printing records as JSON or CSV, and
// the write session whose batches are all-or-nothing.
//
// A batch and other programs. Begin takes the tree lock of every index
// file the table has open, and keeps it until Commit or Rollback. Every
// writer of the table (the time clock, another dbftool) takes the same
// locks around each append and each change of a record, so while a batch
// runs nobody else can add a record after ours or insert a key that one of
// ours would then clash with. Rollback therefore finds the batch's
// appended records at the end of the table, removes their keys, blanks
// them and lowers the record count; replaced records get their old images
// back through the same key maintenance. A table without any index has no
// tree lock to hold: when another program appended behind our records,
// Rollback marks ours deleted instead of cutting them off.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "expr/dbf_prsdef.h"
#include "pager/dbf_common.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "storage/dbf_memo.h"
#include "storage/dbf_parser.h"
#include "tools/dbftool.h"

namespace tools {

using storage::TDbfFile;

// ---- Filters
// ---------------------------------------------------------------------

std::string QuotedExpression(const std::string& utf8) {
  constexpr size_t kMostShown = 80;
  if (utf8.size() <= kMostShown) return "\"" + utf8 + "\"";
  // Cut at a character's start, never inside a UTF-8 sequence.
  size_t cut = kMostShown;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return "\"" + utf8.substr(0, cut) + "\"... (" + std::to_string(utf8.size()) +
         " bytes)";
}

std::string ExpressionError(const std::string& what, const std::string& utf8,
                            const expr::TCustomExpressionParser& parser,
                            const std::exception& error) {
  std::string message =
      what + " " + QuotedExpression(utf8) + ": " + error.what();
  if (parser.ErrorPosition() >= 0) {
    // The parser read the text in a single-byte code page: its offset
    // counts characters.
    message +=
        " (at character " + std::to_string(parser.ErrorPosition() + 1) +
        ": \"" +
        platform::CodePageToUtf8(parser.ErrorToken(), platform::AnsiCodePage())
            .substr(0, 40) +
        "\")";
  }
  return message;
}

TRecordFilter::TRecordFilter(TDbfFile& file, const std::string& utf8) {
  if (utf8.empty()) return;
  std::string ansi = platform::Utf8ToCodePage(utf8, platform::AnsiCodePage());
  parser_ = std::make_unique<storage::TDbfParser>(&file);
  parser_->SetRawTextFields(false);
  parser_->SetWildcardEquals(true);
  try {
    parser_->SetExpression(ansi);
  } catch (const std::exception& e) {
    throw EUsageError(ExpressionError("filter", utf8, *parser_, e));
  }
  if (parser_->ResultType() != expr::etLogical) {
    throw EUsageError("filter " + QuotedExpression(utf8) +
                      " is not true or false");
  }
}

TRecordFilter::~TRecordFilter() = default;

bool TRecordFilter::Accepts(const unsigned char* record, int32_t recno) {
  if (parser_ == nullptr) return true;
  parser_->SetRecordNumber(recno);
  try {
    const char* value = parser_->ExtractFromRecord(record);
    return value != nullptr && *value != 0;
  } catch (const pager::EDbfError& e) {
    // A value the filter cannot compute (a number beyond 64 bits): the
    // command stops before it changes anything rather than guess.
    throw ERefused("record " + std::to_string(recno) + ": " + e.what());
  } catch (const platform::Exception& e) {
    throw ERefused(
        "record " + std::to_string(recno) + ": filter " +
        QuotedExpression(platform::CodePageToUtf8(parser_->CurrentExpression(),
                                                  platform::AnsiCodePage())) +
        ": " + e.what());
  }
}

// ---- Printing
// --------------------------------------------------------------------

namespace {

std::string CsvValue(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (const std::string* number = NumberText(value)) return *number;
  if (value.is_object() && value.contains("$hex")) {
    return value["$hex"].get<std::string>();
  }
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

TRecordPrinter::TRecordPrinter(TDbfFile& file, TOutputFormat format,
                               std::ostream& out)
    : file_(file), format_(format), out_(out) {
  if (format_ != ofCsv) {
    json_ = std::make_unique<TJsonLineWriter>(file_);
    return;
  }
  // The names as dump gives them (a repeated name numbered).
  std::vector<unsigned char> blank(static_cast<size_t>(file_.RecordSize()));
  file_.InitRecord(blank.data());
  Json names = RecordToJson(file_, blank.data());
  std::string line;
  for (const auto& [key, value] : names.items()) {
    (void)value;
    if (key == "_deleted") continue;
    if (!line.empty()) line += ',';
    line += CsvField(key);
  }
  out_ << line << "\r\n";
}

void TRecordPrinter::Print(const unsigned char* record) {
  if (format_ == ofJson) {
    line_.clear();
    json_->Write(record, line_);
    line_ += '\n';
    out_ << line_;
    ++printed_;
    return;
  }
  if (record[0] == '*') return;
  Json object = RecordToJson(file_, record);
  line_.clear();
  bool first = true;
  for (const auto& [key, value] : object.items()) {
    if (key == "_deleted") continue;
    if (!first) line_ += ',';
    first = false;
    line_ += CsvField(CsvValue(value));
  }
  line_ += "\r\n";
  out_ << line_;
  ++printed_;
}

// ---- Reading CSV
// -----------------------------------------------------------------

namespace {

// Reads one record of RFC 4180 text (quoted values may hold line ends);
// false at the end of the input. `line` counts physical lines.
bool ReadCsvRow(std::istream& in, std::vector<std::string>& row,
                int64_t& line) {
  row.clear();
  std::string value;
  bool quoted = false, any = false, was_quoted = false;
  for (int c; (c = in.get()) != EOF;) {
    any = true;
    if (quoted) {
      if (c == '"') {
        if (in.peek() == '"') {
          in.get();
          value += '"';
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        value += static_cast<char>(c);
      }
      continue;
    }
    if (c == '"' && value.empty() && !was_quoted) {
      quoted = was_quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(value));
      value.clear();
      was_quoted = false;
    } else if (c == '\r' && in.peek() == '\n') {
      continue;
    } else if (c == '\n') {
      ++line;
      row.push_back(std::move(value));
      return true;
    } else {
      value += static_cast<char>(c);
    }
  }
  if (quoted)
    throw ERefused("line " + std::to_string(line) +
                   ": a quoted value is not closed");
  if (!any) return false;
  row.push_back(std::move(value));
  ++line;
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// One CSV value as the JSON value dump would give the field.
Json CsvToJson(const storage::TDbfFieldDef* def, const std::string& name,
               const std::string& cell) {
  if (def == nullptr) {  // "_deleted"
    if (cell.empty() || cell == "false" || cell == "F") return false;
    if (cell == "true" || cell == "T" || cell == "*") return true;
    throw ERefused("_deleted expects true or false, not \"" + cell + "\"");
  }
  const char type = def->NativeFieldType();
  if (type == 'C' || type == 'M' || type == 'V') {
    // Text with bytes its code page leaves undefined, as dump writes it.
    if (cell.rfind("{\"$bytes\"", 0) == 0) {
      try {
        Json bytes = ParseJsonLine(cell);
        if (IsBytesObject(bytes)) return bytes;
      } catch (const ERefused&) {
      }
    }
    return cell;
  }
  if (cell.empty()) return nullptr;
  // Outside FoxPro 'B' is a binary memo, which CSV holds in hex.
  if (type == 'B' && def->Version() != pager::kVersionFoxPro) {
    return Json{{"$hex", cell}};
  }
  switch (type) {
    case 'N':
    case 'F':
    case 'I':
    case '+':
    case 'O':
    case 'Y':
    case 'B': {
      Json number;
      try {
        number = ParseJsonLine(cell);
      } catch (const ERefused&) {
      }
      if (!number.is_number() && NumberText(number) == nullptr) {
        throw ERefused("field " + name + ": \"" + cell + "\" is not a number");
      }
      return number;
    }
    case 'L': {
      const std::string up = Upper(cell);
      if (up == "TRUE" || up == "T" || up == "Y") return true;
      if (up == "FALSE" || up == "F" || up == "N") return false;
      throw ERefused("field " + name + ": \"" + cell + "\" is not a logical");
    }
    case 'D':
    case 'T':
    case '@':
      return cell;
    default:
      return Json{{"$hex", cell}};
  }
}

}  // namespace

std::vector<Json> ReadCsvRecords(TDbfFile& file, std::istream& in,
                                 std::vector<int64_t>& lines) {
  std::vector<Json> records;
  std::vector<std::string> names, row;
  int64_t line = 0;
  if (!ReadCsvRow(in, names, line)) return records;
  if (!names.empty() && names[0].rfind("\xEF\xBB\xBF", 0) == 0) {
    names[0].erase(0, 3);  // a byte-order mark some programs write
  }
  std::vector<const storage::TDbfFieldDef*> defs;
  for (std::string& name : names) {
    if (name == "_deleted") {
      defs.push_back(nullptr);
      continue;
    }
    const storage::TDbfFieldDef* def = file.FieldDefByName(Upper(name));
    if (def == nullptr) {
      throw ERefused("line 1: unknown field \"" + name + "\"");
    }
    defs.push_back(def);
  }
  for (int64_t start = line + 1; ReadCsvRow(in, row, line); start = line + 1) {
    if (row.size() == 1 && row[0].empty()) continue;  // an empty line
    const std::string where = "line " + std::to_string(start);
    if (row.size() != names.size()) {
      throw ERefused(where + ": " + std::to_string(row.size()) +
                     " values for " + std::to_string(names.size()) + " fields");
    }
    Json object = Json::object();
    try {
      for (size_t i = 0; i < row.size(); ++i) {
        object[names[i]] = CsvToJson(defs[i], names[i], row[i]);
      }
    } catch (const ERefused& e) {
      throw ERefused(where + ": " + e.what());
    }
    records.push_back(std::move(object));
    lines.push_back(start);
  }
  return records;
}

// ---- Write sessions
// --------------------------------------------------------------

TWriteSession::TWriteSession(const std::string& table, const TNdxList& ndx,
                             std::ostream& err) {
  // A maintenance command that has the table to itself is waited for
  // (OpenTableFile), never taken for an index that cannot be opened.
  auto open = [&table](bool with_index) {
    auto file = std::make_unique<TDbfFile>();
    OpenTableFile(*file, table, pager::pfSharedOpen, with_index);
    return file;
  };
  try {
    file_ = open(true);
    // An index with a tag whose keys cannot be computed here opens, but
    // refuses every change of the table: it is left aside like one that
    // cannot be opened.
    if (file_->MdxFile() != nullptr &&
        !file_->MdxFile()->WritesRefused().empty()) {
      throw std::runtime_error(file_->MdxFile()->WritesRefused());
    }
  } catch (const EFileError&) {
    throw;
  } catch (const pager::ELockTimeout&) {
    // A busy index is sound: changing the records without it would leave
    // its tags behind them.
    throw;
  } catch (const std::exception& e) {
    // Whatever keeps the index from opening must not keep the records from
    // the user; a table that is itself unreadable fails again below.
    file_ = open(false);
    err << "dbftool: " << table << ": the production index is ignored ("
        << e.what()
        << "); its tags miss these changes until \"dbftool repair\"\n";
  }
  for (const std::string& path : ndx) {
    if (!platform::FileExists(path)) {
      throw EFileError("index file not found: \"" + path + "\"");
    }
    std::string full = platform::ExpandFileName(path);
    file_->AttachIndex(full, "", 0, false);
    if (file_->FindIndexFile(full) == nullptr) {
      throw EFileError("\"" + path + "\" cannot be used with this table");
    }
  }
}

TWriteSession::~TWriteSession() {
  // Changes still open here were neither committed nor undone.
  if (changes_ > 0) EndChanges(false);
  guards_.clear();
  try {
    file_->CloseTable();
  } catch (const std::exception&) {
    // The changes are on disk already; closing only releases.
  }
}

// The whole batch is also one change in flight of every index file (see
// index/dbf_idxfile.h): the mark is written once, not around each record,
// and a process killed half-way leaves it, so the next user rebuilds the
// tags from the records.
void TWriteSession::Begin() {
  done_.clear();
  memos_.clear();
  for (const auto& index : file_->IndexFiles()) {
    guards_.push_back(
        std::make_unique<idx::TIndexFile::TTreeGuard>(index.get()));
    index->BeginChange();
    ++changes_;
  }
}

void TWriteSession::EndChanges(bool clean) {
  file_->ReleaseAppends();
  const auto& files = file_->IndexFiles();
  for (size_t i = 0; i < changes_ && i < files.size(); ++i) {
    files[i]->EndChange(clean);
  }
  changes_ = 0;
  guards_.clear();
}

int32_t TWriteSession::Append(TPendingRecord& record) {
  // The batch's appends keep the header lock between them (they would wait
  // for each other's trees anyway).
  file_->HoldAppends();
  WritePendingMemos(*file_, record, &memos_);
  int32_t recno = file_->AppendRecord(record.image.data());
  done_.push_back({recno, true, {}, record.image});
  return recno;
}

bool TWriteSession::Replace(
    int32_t recno, const std::function<bool(TPendingRecord& record)>& change) {
  std::vector<unsigned char> before(static_cast<size_t>(file_->RecordSize()));
  file_->BeginEdit(recno, before.data());
  TPendingRecord record;
  record.image = before;
  try {
    if (!change(record) || (record.image == before && record.memos.empty())) {
      file_->CancelEdit(recno);
      return false;
    }
    WritePendingMemos(*file_, record, &memos_);
    file_->UpdateRecord(recno, record.image.data());
  } catch (...) {
    file_->CancelEdit(recno);
    throw;
  }
  done_.push_back({recno, false, std::move(before), record.image});
  return true;
}

void TWriteSession::Commit() {
  done_.clear();
  memos_.clear();
  EndChanges(true);
}

void TWriteSession::Rollback() {
  file_->ReleaseAppends();
  size_t appended_from = done_.size();
  for (size_t i = done_.size(); i-- > 0;) {
    TDone& d = done_[i];
    if (d.appended) {
      appended_from = i;
      continue;
    }
    std::vector<unsigned char> now(d.before.size());
    file_->BeginEdit(d.recno, now.data());
    file_->UpdateRecord(d.recno, d.before.data());
  }
  UndoAppends(appended_from);
  UndoMemos();
  done_.clear();
  EndChanges(true);
}

// The batch's memos lie one after another at the end of the memo file
// unless another program wrote one in between (memos are written before
// the tree locks are asked for); then they stay, unreferenced, as
// replaced memos do.
void TWriteSession::UndoMemos() {
  storage::TMemoFile* memo = file_->MemoFile();
  if (memos_.empty() || memo == nullptr) return;
  for (size_t i = 1; i < memos_.size(); ++i) {
    if (memos_[i].first != memos_[i - 1].second) return;
  }
  const bool shared = memo->IsShared();
  if (shared) memo->LockRecord(0, true);
  memo->ReadHeader();
  if (memo->NextFreeBlock() == memos_.back().second) {
    memo->SetNextFreeBlock(memos_.front().first);
    memo->HeaderChanged();
    memo->WriteHeader();
    // Nobody wrote after our memos (we hold the header lock): the file
    // goes back to the length it had.
    if (memo->RecordCount() > memos_.front().first) {
      memo->SetRecordCount(memos_.front().first);
    }
  }
  if (shared) memo->UnlockRecord(0);
  memos_.clear();
}

void TWriteSession::UndoAppends(size_t from) {
  std::vector<TDone*> appended;
  for (size_t i = from; i < done_.size(); ++i) {
    if (done_[i].appended) appended.push_back(&done_[i]);
  }
  if (appended.empty()) return;
  std::sort(appended.begin(), appended.end(),
            [](const TDone* a, const TDone* b) { return a->recno < b->recno; });
  const int32_t first = appended.front()->recno;
  const int32_t last = appended.back()->recno;
  const bool contiguous =
      last - first + 1 == static_cast<int32_t>(appended.size());
  TDbfFile& file = *file_;
  const bool shared = file.IsShared();
  if (shared) file.LockRecord(0, true);
  file.ReadHeader();
  const bool at_end =
      contiguous && file.HeaderRecordCount() == static_cast<uint32_t>(last);
  if (at_end) {
    for (auto it = appended.rbegin(); it != appended.rend(); ++it) {
      for (const auto& index : file.IndexFiles()) {
        index->RemoveKeys((*it)->recno, (*it)->after.data());
      }
    }
    // Nobody appended after our records (the count, read under the header
    // lock, ends with them): the file is cut back to the records it had,
    // and HeaderChanged puts the end-of-file byte after them.
    file.SetRecordCount(first - 1);
    pager::PutLE32(file.Header() + 4, static_cast<uint32_t>(first - 1));
    file.HeaderChanged();
  }
  if (shared) file.UnlockRecord(0);
  if (at_end) return;
  // Others wrote behind our records: they stay, marked deleted.
  for (TDone* d : appended) {
    TPendingRecord record;
    record.image = d->after;
    record.image[0] = '*';
    std::vector<unsigned char> now(record.image.size());
    file.BeginEdit(d->recno, now.data());
    file.UpdateRecord(d->recno, record.image.data());
  }
}

void NoteIndexState(TDbfFile& file, const std::string& table,
                    std::ostream& err) {
  try {
    OpenProductionIndex(file);
  } catch (const std::exception& e) {
    err << "dbftool: " << table << ": the production index is ignored ("
        << e.what() << ")\n";
  }
}

int ExitOfEngineError(const std::exception& e) {
  return std::strstr(e.what(), "Key violation") != nullptr ? kExitNothing
                                                           : kExitFile;
}

namespace {

// Engine messages may span lines ("Key violation...\r\nIndex: ...").
std::string OneLine(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
    text.replace(at, 2, "; ");
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

void RunBatch(TWriteSession& session, size_t count,
              const std::function<std::string(size_t)>& where,
              const std::function<void(size_t)>& change) {
  session.Begin();
  size_t i = 0;
  std::string message;
  int exit_code = kExitFile;
  try {
    for (; i < count; ++i) change(i);
    session.Commit();
    return;
  } catch (const ERefused& e) {
    message = e.what();
    exit_code = kExitNothing;
  } catch (const EUsageError& e) {
    message = e.what();
    exit_code = kExitUsage;
  } catch (const std::exception& e) {
    message = e.what();
    exit_code = ExitOfEngineError(e);
  }
  message = where(i) + ": " + OneLine(message);
  try {
    session.Rollback();
    message += " (nothing of this run was kept)";
  } catch (const std::exception& e) {
    message += "; undoing the run failed as well: " + OneLine(e.what()) +
               " (the indexes will be rebuilt at their next use)";
    exit_code = kExitFile;
  }
  if (exit_code == kExitNothing) throw ERefused(message);
  if (exit_code == kExitUsage) throw EUsageError(message);
  throw EFileError(message);
}

}  // namespace tools
