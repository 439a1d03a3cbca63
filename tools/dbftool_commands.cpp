// The commands of dbftool: info, dump, create and append.
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "expr/dbf_prsdef.h"
#include "index/dbf_idxfile.h"
#include "pager/dbf_common.h"
#include "pager/dbf_lang.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "storage/dbf.h"
#include "storage/dbf_fieldcodec.h"
#include "storage/dbf_memo.h"
#include "storage/dbf_parser.h"
#include "tools/dbftool.h"

namespace tools {
namespace {

using storage::TDbfFile;

// The version byte as the file holds it: opening sets or clears the memo
// bit of the copy in memory.
int VersionByteOnDisk(const std::string& path) {
  bool cut = false;
  // Asks for one byte only, and an empty head (for example an empty file) gives 0 rather than a
  // version.
  const std::string head = platform::ReadFileHead(path, 1, &cut);
  return head.empty() ? 0 : static_cast<unsigned char>(head[0]);
}

Json FieldsJson(const storage::TDbfFieldDefs& defs) {
  Json fields = Json::array();
  // Null bits need the field that holds them: without it a field flagged
  // nullable can hold no null.
  bool null_flags = false;
  // The flag stays true once any field is a type '0' field named _NULLFLAGS, so the order of
  // fields does not matter.
  for (int i = 0; i < defs.Count(); ++i) {
    null_flags = null_flags || (defs[i].NativeFieldType() == '0' &&
                                defs[i].FieldName() == "_NULLFLAGS");
  }
  for (int i = 0; i < defs.Count(); ++i) {
    const storage::TDbfFieldDef& def = defs[i];
    fields.push_back({{"name", def.FieldName()},
                      {"type", std::string(1, def.NativeFieldType())},
                      {"length", def.Size()},
                      {"decimal", def.Precision()}});
    // A field counts as nullable only when it has a null bit (NullPosition of 0 or more) and the
    // table holds the _NULLFLAGS field that stores those bits.
    if (null_flags && def.NullPosition() >= 0) {
      fields.back()["nullable"] = true;
    }
  }
  return fields;
}

// The production index's tags, read apart from the table: an index that
// cannot be opened, or a tag whose keys cannot be computed, is reported,
// not fatal.
void AddTagsJson(TDbfFile& file, Json& info) {
  // "tags" is set before the index is opened, so the output always has the key: it is empty when
  // opening fails or there is no index.
  info["tags"] = Json::array();
  std::unique_ptr<idx::TIndexFile> index;
  try {
    // An error here goes into "index_error" and the function returns. Info still prints the
    // table's own facts.
    index = OpenProductionIndex(file);
  } catch (const std::exception& e) {
    info["index_error"] = e.what();
    return;
  }
  // A null index means the table has no production index. That leaves "tags" empty with no
  // "index_error".
  if (index == nullptr) return;
  for (int slot = 0; slot < index->TagCount(); ++slot) {
    idx::TTagDescription tag;
    index->DescribeTag(index->TagNameAt(slot), tag);
    // The JSON "name" takes the description's index_file and "expression" takes its sort_field, as
    // the description fills them.
    Json entry = {{"name", tag.index_file}, {"expression", tag.sort_field}};
    if (!tag.condition.empty()) {
      // The condition is text in the table's code page, so it is converted to UTF-8 before it goes
      // into the JSON.
      entry["for"] =
          platform::CodePageToUtf8(tag.condition, file.UseCodePage());
    }
    // A tag whose keys cannot be computed here opens for reading only.
    std::string error = index->TagKeyError(slot);
    if (!error.empty()) entry["error"] = error;
    info["tags"].push_back(entry);
  }
  // Any refusal to write the index is reported alongside the tags. It replaces nothing already
  // listed.
  if (!index->WritesRefused().empty()) {
    info["index_error"] = index->WritesRefused();
  }
}

// An explicit driver wins. Code page 0 gives 0. Otherwise the lookups below are tried in order
// until one yields a driver of exactly that code page.
int LanguageDriverOf(const TCreateOptions& options, int version) {
  if (options.driver >= 0) {
    // The driver must fit in a byte and map to a code page: 300, or a byte with no code page, is a
    // usage error.
    if (options.driver > 255 || pager::DriverCodePage(options.driver) == 0) {
      throw EUsageError("unknown language driver " +
                        std::to_string(options.driver));
    }
    return options.driver;
  }
  if (options.code_page == 0) return 0;  // the engine's default driver
  // The driver the engine itself would pick for that code page (for 1252
  // the common 0x03, which every reader knows), else any driver of it.
  const bool fox = version == pager::kVersionFoxPro;
  // FoxPro's own Eastern European driver, which every reader knows (0x87,
  // the Slovenian one, is unknown to several).
  if (fox && options.code_page == 852) return 0x64;
  const std::uint32_t locale = platform::UserDefaultLocale();
  int id = pager::DriverId(options.code_page, locale, fox);
  // The locale-based pick may belong to another code page, so it is retried without the locale
  // before falling back to any driver of the code page.
  if (pager::DriverCodePage(id) != options.code_page) {
    id = pager::DriverId(options.code_page, 0, fox);
  }
  if (id == 0 || pager::DriverCodePage(id) != options.code_page) {
    id = pager::DriverIdOfCodePage(options.code_page, locale, fox);
  }
  if (id == 0) {
    throw EUsageError("no language driver for code page " +
                      std::to_string(options.code_page));
  }
  return id;
}

// Only these fields need a memo file. A 'B' field in a FoxPro-version table is a blob by IsBlob
// yet asks for none, so RunCreate neither checks for nor deletes a memo file for it.
bool HasMemoField(const storage::TDbfFieldDefs& defs) {
  for (int i = 0; i < defs.Count(); ++i) {
    if (defs[i].IsBlob() && !(defs[i].NativeFieldType() == 'B' &&
                              defs.Version() == pager::kVersionFoxPro)) {
      return true;
    }
  }
  return false;
}

void CreateFiles(const std::string& path, int version, int driver,
                 const storage::TDbfFieldDefs& defs) {
  // All settings must be made before OpenTable. The exclusive-create mode with auto-create lets
  // OpenTable make the file, and CreateTable then writes the header for `defs`.
  TDbfFile file;
  file.SetFileName(path);
  file.SetMode(pager::pfExclusiveCreate);
  file.SetAutoCreate(true);
  file.SetVersion(version);
  file.SetLanguageDriver(driver);
  file.OpenTable();
  file.CreateTable(defs, 512);
  file.CloseTable();
}

}  // namespace

namespace {

// The count comes from UndefinedTextBytes or from dump's own tally, and is printed after the JSON
// so the warning follows the output on the terminal.
void WarnOfUndefinedBytes(int64_t count, TDbfFile& file, std::ostream& err) {
  err << "dbftool: warning: " << count
      << " bytes of the text and memo fields have no character in code page "
      << file.UseCodePage()
      << "; dump shows them as U+0080 to U+009F or as {\"$bytes\": ...}, "
         "and append writes them back as they were\n";
}

// The bytes of a text field, or of the memo a memo field names.
std::string TextFieldBytes(TDbfFile& file, const storage::TDbfFieldDef& def,
                           const unsigned char* record) {
  // Variable-length fields are read through the null-flags field, since their bytes depend on it.
  if (def.NativeFieldType() == 'V') {
    return std::string(
        storage::VarFieldBytes(def, record, file.NullFlagsField()));
  }
  // The other text type ('C' here) is taken as the raw bytes at the field's offset, its full size,
  // padding included.
  if (def.NativeFieldType() != 'M') {
    return std::string(reinterpret_cast<const char*>(record) + def.Offset(),
                       static_cast<size_t>(def.Size()));
  }
  int32_t block = 0;
  // A memo field holds a block number. If it fails to decode, or is 0 or negative, the field names
  // no memo and contributes no bytes.
  if (!storage::DecodeField(def, db::ftInteger, false, &block, record,
                            file.NullFlagsField(), file.DateTimeHandling()) ||
      block <= 0) {
    return std::string();
  }
  storage::TMemoFile* memo = file.MemoFile();
  if (memo == nullptr || dynamic_cast<storage::TNullMemoFile*>(memo)) {
    return std::string();
  }
  return memo->ReadMemo(block);
}

}  // namespace

// Bytes of the text and memo fields that the table's code page gives no
// character (dump shows them as C1 code points or {"$bytes": ...}).
long UndefinedTextBytes(TDbfFile& file) {
  const storage::TDbfFieldDefs& defs = file.FieldDefs();
  std::vector<const storage::TDbfFieldDef*> texts;
  for (int i = 0; i < defs.Count(); ++i) {
    const char type = defs[i].NativeFieldType();
    if (type == 'C' || type == 'M' || type == 'V') texts.push_back(&defs[i]);
  }
  // With no C, M or V fields there is nothing to count, and no record is read.
  if (texts.empty()) return 0;
  std::vector<unsigned char> record(static_cast<size_t>(file.RecordSize()));
  const int code_page = file.UseCodePage();
  long count = 0;
  const int32_t records = file.RecordCount();
  for (int32_t n = 1; n <= records; ++n) {
    // A short read stops the count instead of failing, so info still reports what it could. Every
    // record read is counted, deleted ones included.
    if (file.ReadRecordAhead(n, record.data(), true) < file.RecordSize()) {
      break;
    }
    for (const storage::TDbfFieldDef* def : texts) {
      count += platform::CountUndefinedBytes(
          TextFieldBytes(file, *def, record.data()), code_page);
    }
  }
  return count;
}

int RunInfo(const std::string& table, std::ostream& out, std::ostream& err) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfReadOnly);
  Json info;
  // The version byte is read from the file itself, not from `file`.
  info["version"] = VersionByteOnDisk(table);
  info["level"] = storage::TDbfFieldDefs::LevelOfVersion(file.Version());
  info["language_driver"] = file.LanguageDriver();
  info["code_page"] = file.UseCodePage();
  info["file_code_page"] = file.FileCodePage();
  info["records"] = file.RecordCount();
  info["header_length"] = file.HeaderSize();
  info["record_length"] = file.RecordSize();
  info["fields"] = FieldsJson(file.FieldDefs());
  // The count is worked out before the index is opened. The warning goes to err only after the
  // JSON line has been written.
  const long undefined = UndefinedTextBytes(file);
  info["undefined_bytes"] = undefined;
  AddTagsJson(file, info);
  out << JsonText(info) << '\n';
  if (undefined > 0) WarnOfUndefinedBytes(undefined, file, err);
  return 0;
}

int RunDump(const std::string& table, const TDumpOptions& options,
            std::ostream& out, std::ostream& err) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfReadOnly);
  TRecordFilter filter(file, options.filter);
  // The index-state note is given only when a filter is scanned in file order. A walk by tag reads
  // the index itself instead.
  if (!options.filter.empty() && options.tag.empty()) {
    NoteIndexState(file, table, err);
  }
  TRecordPrinter printer(file, options.format, out);
  std::vector<unsigned char> record(static_cast<size_t>(file.RecordSize()));
  if (!options.tag.empty()) {
    std::unique_ptr<idx::TIndexFile> index = OpenTag(file, options.tag);
    // The whole walk under the tree lock: the order is one moment's.
    idx::TIndexFile::TTreeGuard guard(index.get());
    // The walk starts at First. Each successful Next moves to an entry whose CurrentRecord is the
    // record to print, in key order.
    index->First();
    while (index->Next()) {
      int32_t n = index->CurrentRecord();
      // A short read here means the tag points past the table's records. That is reported as a
      // file error naming the record.
      if (file.ReadRecord(n, record.data()) != file.RecordSize()) {
        throw EFileError("the tag names record " + std::to_string(n) +
                         ", which the table does not hold");
      }
      if (pager::IsUnwrittenRecord(record.data(), file.RecordSize())) continue;
      if (filter.Accepts(record.data(), n)) printer.Print(record.data());
    }
    // Out is flushed first, so the warning on err follows every printed record.
    if (UndefinedBytesShown() > 0) {
      out.flush();
      WarnOfUndefinedBytes(UndefinedBytesShown(), file, err);
    }
    return kExitDone;
  }
  // Without a tag, records are read in file order with the same checks as Matching in
  // dbftool_change.cpp.
  int32_t count = file.RecordCount();
  for (int32_t n = 1; n <= count; ++n) {
    if (file.ReadRecordAhead(n, record.data(), true) != file.RecordSize()) {
      throw EFileError("record " + std::to_string(n) +
                       " could not be read whole");
    }
    if (pager::IsUnwrittenRecord(record.data(), file.RecordSize())) continue;
    if (filter.Accepts(record.data(), n)) printer.Print(record.data());
  }
  if (UndefinedBytesShown() > 0) {
    out.flush();
    WarnOfUndefinedBytes(UndefinedBytesShown(), file, err);
  }
  return kExitDone;
}

int RunCreate(const std::string& table, const TCreateOptions& options) {
  // Only these four levels are accepted. VersionOfLevel turns the level into the header version.
  static const std::set<int> kLevels = {3, 4, 7, 25};
  if (kLevels.count(options.level) == 0) {
    throw EUsageError("level " + std::to_string(options.level) +
                      " is not one of 3, 4, 7 and 25");
  }
  int version = storage::TDbfFieldDefs::VersionOfLevel(options.level);
  // A level-3 table accepts driver 0 or none, and a code page only when it equals the
  // workstation's ANSI code page. Anything else is refused.
  if (version == pager::kVersionDBase3 &&
      (options.driver > 0 || (options.code_page != 0 &&
                              options.code_page != platform::AnsiCodePage()))) {
    throw EUsageError(
        "level 3 tables keep no language driver: their text is read in the "
        "workstation's code page " +
        std::to_string(platform::AnsiCodePage()));
  }
  storage::TDbfFieldDefs defs;
  defs.SetVersion(version);
  ParseFieldSpecs(options.fields, defs);
  // The driver is chosen after the fields parse, so a bad field list is reported before a driver
  // problem.
  int driver = LanguageDriverOf(options, version);
  const char* memo_ext = version == pager::kVersionFoxPro ? ".fpt" : ".dbt";
  std::string memo = platform::ChangeFileExt(table, memo_ext);
  bool with_memo = HasMemoField(defs);
  // The table must not exist. The memo file, .fpt for FoxPro and .dbt otherwise, is checked only
  // when a memo field will need it.
  for (const std::string& path : {table, memo}) {
    if ((path == table || with_memo) && platform::FileExists(path)) {
      throw EFileError("\"" + path + "\" already exists");
    }
  }
  try {
    // Any failure while creating, of any exception type, deletes the table and, when one was
    // wanted, the memo file before the exception goes on.
    CreateFiles(table, version, driver, defs);
  } catch (...) {
    // Leave no half-made table behind.
    platform::DeleteFile(table);
    if (with_memo) platform::DeleteFile(memo);
    throw;
  }
  return 0;
}

// Every line is read and checked before the first record is written, and
// the records go in as one batch: a failure leaves the table as it was.
int RunAppend(const std::string& table, TOutputFormat format,
              const TNdxList& ndx, std::istream& in, std::ostream& out,
              std::ostream& err) {
  TWriteSession session(table, ndx, err);
  TDbfFile& file = session.File();
  std::vector<TPendingRecord> records;
  std::vector<int64_t> lines;
  // Each record is built and checked now. A refusal is rethrown with its line number, so no record
  // is written.
  auto build = [&](int64_t line_no, const Json& object) {
    try {
      records.push_back(BuildRecord(file, object));
    } catch (const ERefused& e) {
      throw ERefused("line " + std::to_string(line_no) + ": " + e.what());
    }
  };
  if (format == ofCsv) {
    // The CSV reader fills `lines` in step with the objects it returns, so lines[i] is the input
    // line of object i.
    std::vector<Json> objects = ReadCsvRecords(file, in, lines);
    for (size_t i = 0; i < objects.size(); ++i) build(lines[i], objects[i]);
  } else {
    std::string line;
    for (int64_t line_no = 1; std::getline(in, line); ++line_no) {
      // Lines that are blank or only spaces, tabs and carriage returns are skipped, but still
      // counted, so the reported line numbers match the input.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      Json object;
      try {
        object = ParseJsonLine(line);
      } catch (const ERefused& e) {
        throw ERefused("line " + std::to_string(line_no) + ": " + e.what());
      }
      build(line_no, object);
      // Line numbers are pushed only for records that were built, keeping `lines` and `records` in
      // step for the batch labels.
      lines.push_back(line_no);
    }
  }
  // Each append is labelled with its input line. RunBatch runs all of them as one batch of the
  // session.
  RunBatch(
      session, records.size(),
      [&](size_t i) { return "line " + std::to_string(lines[i]); },
      [&](size_t i) { session.Append(records[i]); });
  out << JsonText(Json{{"appended", records.size()}}) << '\n';
  return kExitDone;
}

namespace {

// How often a command that waits for the table tries it again.
constexpr int kOpenRetryMilliseconds = 50;

std::string SecondsText(int32_t milliseconds) {
  std::ostringstream text;
  // A negative limit prints as 0. For example, 1500 ms prints as 1.5.
  text << (milliseconds < 0 ? 0.0 : milliseconds / 1000.0);
  return text.str();
}

// Whether another program holds the table open to itself (the sharing
// rules of platform/files.h: such a handle holds the sharing byte alone).
bool HeldAlone(TDbfFile& file) {
  // A refused lock on the sharing byte means another handle holds it alone.
  if (file.TryLockRegion(platform::kShareLockOffset, 1, false) !=
      platform::lrGranted) {
    return true;
  }
  // The probe lock is released at once, so this check leaves the byte as it found it.
  file.UnlockRegion(platform::kShareLockOffset, 1);
  return false;
}

// 0 means no --code-page was given. SetTableCodePage sets it, and ApplyTableCodePage prefers it
// over a .cpg file.
int g_table_code_page = 0;

}  // namespace

void SetTableCodePage(int code_page) {
  // 0 is always accepted and clears the choice. Any other code page must be installed here.
  if (code_page != 0 && !platform::IsCodePageInstalled(code_page)) {
    throw EUsageError("--code-page " + std::to_string(code_page) +
                      ": no such code page here");
  }
  g_table_code_page = code_page;
}

int CpgCodePage(const std::string& table) {
  const std::string path =
      platform::FindFileIgnoringCase(platform::ChangeFileExt(table, ".cpg"));
  // A missing .cpg file, or one longer than 64 bytes, names no code page.
  if (path.empty()) return 0;
  std::string text = platform::ReadWholeFile(path);
  if (text.size() > 64) return 0;
  for (char& c : text) c = static_cast<char>(std::toupper(c));
  // A name, then the number: "ANSI 1250", "CP850", "OEM 437", or the
  // number alone. ISO and UTF names are not Windows or DOS code pages.
  size_t digits = text.find_first_of("0123456789");
  if (digits == std::string::npos || text.find("ISO") != std::string::npos ||
      text.find("UTF") != std::string::npos) {
    return 0;
  }
  const std::string name = text.substr(0, digits);
  // Text before the digits must be empty or whitespace, "CP", "ANSI ", "OEM " or "WINDOWS-". So
  // "ANSI 1250", "CP850" and "1252" pass, but "ANSI1250" gives 0.
  if (name.find_first_not_of(" \t") != std::string::npos && name != "CP" &&
      name != "ANSI " && name != "OEM " && name != "WINDOWS-") {
    return 0;
  }
  int code_page = 0;
  size_t end = digits;
  while (end < text.size() &&
         std::isdigit(static_cast<unsigned char>(text[end]))) {
    code_page = code_page * 10 + (text[end++] - '0');
    // Parsing stops at 65535, so a long run of digits cannot overflow.
    if (code_page > 65535) return 0;
  }
  // Only whitespace may follow the number. "OEM 437" gives 437, while "OEM 437 X" gives 0.
  if (text.find_first_not_of(" \t\r\n", end) != std::string::npos) return 0;
  return platform::IsCodePageInstalled(code_page) ? code_page : 0;
}

void OpenTableFile(TDbfFile& file, const std::string& path,
                   pager::TPagedFileMode mode, bool with_index) {
  if (!platform::FileExists(path)) {
    throw EFileError("table not found: \"" + path + "\"");
  }
  file.SetFileName(path);
  file.SetMode(mode);
  file.SetUseProductionIndex(with_index);
  // A command that needs the table alone waits for the other programs to
  // close it, and a reader for a command that has it alone to end, both
  // up to --lock-timeout.
  const int32_t limit = file.WaitLimit();
  const int64_t start = platform::SteadyMilliseconds();
  auto waited_enough = [&] {
    if (limit >= 0 && platform::SteadyMilliseconds() - start >= limit) {
      return true;
    }
    platform::Sleep(kOpenRetryMilliseconds);
    return false;
  };
  const std::string waited =
      "waited " + SecondsText(limit) + " s (--lock-timeout)";
  // Only sharing violations are retried. Any other error from OpenTable leaves at once.
  for (;;) {
    try {
      file.OpenTable();
      break;
    } catch (const platform::ESharingViolation&) {
      if (!waited_enough()) continue;
      // An exclusive open waits for every other program. Any other open waits only for a holder
      // who has the table alone.
      if (mode == pager::pfExclusiveOpen) {
        throw EFileError("\"" + path + "\" is open in another program (" +
                         waited +
                         "); this command needs the table to itself and "
                         "changed nothing");
      }
      throw EFileError("\"" + path +
                       "\" is in use: a maintenance command has it to itself "
                       "(" +
                       waited + "); nothing was changed");
    }
  }
  // A read-only open can succeed while another program holds the table alone, so the sharing byte
  // is polled. The table is closed before giving up.
  while (mode == pager::pfReadOnly && HeldAlone(file)) {
    if (waited_enough()) {
      file.CloseTable();
      throw EFileError("\"" + path +
                       "\" is in use: a maintenance command has it to itself "
                       "(" +
                       waited + "); nothing was read");
    }
  }
  // The open may end early on a zero header or record length. That is reported here, not left to
  // later reads.
  if (file.OpenAborted()) {
    throw EFileError("\"" + path +
                     "\" gives a header or record length of 0: no table "
                     "can be read from it");
  }
  // The code page is applied last, once the table is open and is known to have a usable header.
  ApplyTableCodePage(file, path);
}

void ApplyTableCodePage(TDbfFile& file, const std::string& path) {
  // --code-page wins over a .cpg file. With neither, the table keeps the code page that opening
  // gave it.
  const int code_page =
      g_table_code_page != 0 ? g_table_code_page : CpgCodePage(path);
  if (code_page != 0) file.SetUseCodePage(code_page);
}

void ParseFieldSpecs(const std::string& field_list,
                     storage::TDbfFieldDefs& defs) {
  std::set<std::string> names;
  std::stringstream items(field_list);
  std::string item;
  // Names may have 31 characters in dBase 7 tables and 10 in all others.
  const size_t max_name = defs.Version() == pager::kVersionDBase7 ? 31 : 10;
  const int level = storage::TDbfFieldDefs::LevelOfVersion(defs.Version());
  int null_bits = 0;
  while (std::getline(items, item, ',')) {
    std::vector<std::string> parts;
    std::stringstream pieces(item);
    for (std::string part; std::getline(pieces, part, ':');) {
      parts.push_back(part);
    }
    auto bad = [&item](const std::string& why) {
      return EUsageError("field \"" + item + "\": " + why);
    };
    // A Visual FoxPro field that may hold null ends in ":NULL".
    bool nullable = false;
    std::string last = parts.empty() ? std::string() : parts.back();
    for (char& c : last) c = static_cast<char>(std::toupper(c));
    // ":NULL", in any case, is taken only as a fourth or later part. So "A:C:10:NULL" is nullable
    // C(10), while "A:C:NULL" fails as a length that is not a number.
    if (parts.size() >= 4 && last == "NULL") {
      nullable = true;
      parts.pop_back();
    }
    if (parts.size() < 3 || parts.size() > 4) {
      throw bad("expected NAME:TYPE:LENGTH[:DECIMALS][:NULL]");
    }
    std::string name = parts[0];
    // Names are stored upper case, so "a" and "A" count as the same name for the duplicate check.
    for (char& c : name) c = static_cast<char>(std::toupper(c));
    if (name.empty() || name.size() > max_name) {
      throw bad("a name has 1 to " + std::to_string(max_name) + " characters");
    }
    for (char c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
        throw bad("a name holds only letters, digits and \"_\"");
      }
    }
    if (!names.insert(name).second) throw bad("the name is used twice");
    if (parts[1].size() != 1) throw bad("the type is one letter");
    int length = 0, decimals = 0;
    try {
      size_t used = 0;
      // stoi must use the whole text: in "10x" it reads 2 of 3 characters and is refused.
      // logic_error also catches out_of_range.
      length = std::stoi(parts[2], &used);
      if (used != parts[2].size()) throw std::invalid_argument(parts[2]);
      if (parts.size() == 4) {
        decimals = std::stoi(parts[3], &used);
        if (used != parts[3].size()) throw std::invalid_argument(parts[3]);
      }
    } catch (const std::logic_error&) {
      throw bad("length and decimals are whole numbers");
    }
    storage::TDbfFieldDef& def =
        defs.AddFieldDef(name, parts[1][0], length, decimals);
    // AddFieldDef marks a type it cannot make at this level with a zero native type or an unknown
    // field type.
    if (def.NativeFieldType() == 0 || def.FieldType() == db::ftUnknown) {
      throw bad("type " + parts[1] + " is not available at level " +
                std::to_string(level));
    }
    // Their lengths live in bits of a _NullFlags field, which is not made.
    if (storage::IsVarLengthType(def.NativeFieldType())) {
      throw bad("type " + parts[1] + " (variable length) cannot be created");
    }
    // The length rule quietly adjusts sizes; a request it changes is wrong.
    // Decimals left out take the type's own (4 for currency).
    if (parts.size() == 3) decimals = def.Precision();
    // For example, at a level where AddFieldDef changes a requested length of 5 to another size,
    // the request is refused rather than silently resized.
    if (def.Size() != length || def.Precision() != decimals) {
      throw bad("type " + parts[1] + " at level " + std::to_string(level) +
                " cannot have length " + std::to_string(length) + " and " +
                std::to_string(decimals) + " decimals");
    }
    // Autoincrement values start at 1, as dBase numbers them.
    if (def.NativeFieldType() == '+') def.SetAutoIncNext(1);
    if (nullable) {
      // Only level 25 may have nullable fields, and the _NULLFLAGS field itself may not be one.
      if (level != 25 || name == "_NULLFLAGS") {
        throw bad(
            "only fields of Visual FoxPro tables (level 25) may hold "
            "null");
      }
      // Nullable fields take bits 0, 1, 2, … in the order they are listed.
      def.SetNullPosition(null_bits++);
    }
  }
  if (defs.Count() == 0) throw EUsageError("--fields names no field");
  // The null bits live in the _NULLFLAGS field, one a nullable field.
  if (null_bits > 0) {
    const storage::TDbfFieldDef* flags = defs.FindByName("_NULLFLAGS");
    // For example, nine nullable fields need ceil(9/8) = 2 bytes: _NULLFLAGS:0:2 gives 16 bits,
    // which is at least 9.
    if (flags == nullptr || flags->NativeFieldType() != '0' ||
        flags->Size() * 8 < null_bits) {
      throw EUsageError(
          std::to_string(null_bits) +
          " fields may hold null: they need a field _NULLFLAGS:0:" +
          std::to_string((null_bits + 7) / 8) + " for their bits");
    }
  }
  // One Visual FoxPro type makes the table a Visual FoxPro one, whose memo
  // fields hold a 4-byte block number: no reader takes 10 digits there.
  const storage::TDbfFieldDef* fox_type = nullptr;
  const storage::TDbfFieldDef* wide_memo = nullptr;
  // Only the last Visual FoxPro type and the last 10-byte memo field are kept, which is enough to
  // name one clash.
  for (int i = 0; i < defs.Count(); ++i) {
    if (storage::IsVisualFoxProType(defs[i].NativeFieldType())) {
      fox_type = &defs[i];
    }
    if (defs[i].IsBlob() && defs[i].Size() == 10) wide_memo = &defs[i];
  }
  if (defs.Version() == pager::kVersionFoxPro && fox_type != nullptr &&
      wide_memo != nullptr) {
    throw EUsageError("field \"" + wide_memo->FieldName() + "\": field " +
                      fox_type->FieldName() + " of type " +
                      std::string(1, fox_type->NativeFieldType()) +
                      " makes a Visual FoxPro table, whose memo fields are 4 "
                      "bytes long, not 10");
  }
  // The count starts at 1 for the leading byte that holds the '*' delete mark.
  int64_t record_length = 1;
  for (int i = 0; i < defs.Count(); ++i) record_length += defs[i].Size();
  if (record_length > 65535) {
    throw EUsageError("the fields make a record of " +
                      std::to_string(record_length) +
                      " bytes; a record holds at most 65535");
  }
}

}  // namespace tools
