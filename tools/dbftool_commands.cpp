// The commands of dbftool: info, dump, create and append.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "expr/dbf_prsdef.h"
#include "index/dbf_idxfile.h"
#include "pager/dbf_lang.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "storage/dbf.h"
#include "storage/dbf_memo.h"
#include "storage/dbf_parser.h"
#include "tools/dbftool.h"

namespace tools {
namespace {

using storage::TDbfFile;

// The version byte as the file holds it: opening sets or clears the memo
// bit of the copy in memory.
int VersionByteOnDisk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char byte = 0;
  in.read(&byte, 1);
  return static_cast<unsigned char>(byte);
}

Json FieldsJson(const storage::TDbfFieldDefs& defs) {
  Json fields = Json::array();
  for (int i = 0; i < defs.Count(); ++i) {
    const storage::TDbfFieldDef& def = defs[i];
    fields.push_back({{"name", def.FieldName()},
                      {"type", std::string(1, def.NativeFieldType())},
                      {"length", def.Size()},
                      {"decimal", def.Precision()}});
  }
  return fields;
}

// The production index's tags, read apart from the table: a tag whose
// expression we cannot compile is reported, not fatal.
void AddTagsJson(TDbfFile& file, Json& info) {
  info["tags"] = Json::array();
  std::unique_ptr<idx::TIndexFile> index;
  try {
    index = OpenProductionIndex(file);
  } catch (const std::exception& e) {
    info["index_error"] = e.what();
    return;
  }
  if (index == nullptr) return;
  for (int slot = 0; slot < index->TagCount(); ++slot) {
    idx::TTagDescription tag;
    index->DescribeTag(index->TagNameAt(slot), tag);
    info["tags"].push_back(
        {{"name", tag.index_file}, {"expression", tag.sort_field}});
  }
}

// The dataset over `path`; relative paths count from the current folder
// (the dataset's own rule counts them from the executable).
void PointAt(storage::TDbf& dbf, const std::string& path) {
  if (!platform::FileExists(path)) {
    throw EUsageError("table not found: \"" + path + "\"");
  }
  std::string full = platform::ExpandFileName(path);
  dbf.SetFilePath(platform::ExtractFilePath(full));
  dbf.SetTableName(platform::ExtractFileName(full));
}

// Compiles the filter as the dataset will, so that a mistake reaches the
// user with the parser's message (the dataset drops a filter that does not
// compile). The text arrives in UTF-8; the dataset compares text in the
// workstation's ANSI code page.
std::string CheckedFilter(TDbfFile& file, const std::string& utf8) {
  std::string ansi = platform::Utf8ToCodePage(utf8, platform::AnsiCodePage());
  storage::TDbfParser parser(&file);
  parser.SetRawTextFields(false);
  parser.SetWildcardEquals(true);
  try {
    parser.SetExpression(ansi);
  } catch (const platform::Exception& e) {
    throw EUsageError("filter \"" + utf8 + "\": " + e.what());
  }
  if (parser.ResultType() != expr::etLogical) {
    throw EUsageError("filter \"" + utf8 + "\" is not true or false");
  }
  return ansi;
}

// The dataset with its record image in reach: a posted record is built as
// bytes (see BuildRecord), not field by field, so no value passes through
// the workstation's code page.
class TToolDbf : public storage::TDbf {
 public:
  // The record image of the active buffer (offset 9 of the buffer layout in
  // storage/dbf.h).
  unsigned char* ActiveImage() { return ActiveBuffer() + 9; }
};

int LanguageDriverOf(const TCreateOptions& options, int version) {
  if (options.driver >= 0) {
    if (options.driver > 255 || pager::DriverCodePage(options.driver) == 0) {
      throw EUsageError("unknown language driver " +
                        std::to_string(options.driver));
    }
    return options.driver;
  }
  if (options.code_page == 0) return 0;  // the engine's default driver
  bool fox = version == pager::kVersionFoxPro;
  int id =
      pager::DriverId(options.code_page, platform::UserDefaultLocale(), fox);
  if (id == 0 || pager::DriverCodePage(id) != options.code_page) {
    id = pager::DriverId(options.code_page, 0, fox);
  }
  if (id == 0 || pager::DriverCodePage(id) != options.code_page) {
    throw EUsageError("no language driver for code page " +
                      std::to_string(options.code_page));
  }
  return id;
}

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

int RunInfo(const std::string& table, std::ostream& out) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfReadOnly);
  Json info;
  info["version"] = VersionByteOnDisk(table);
  info["level"] = storage::TDbfFieldDefs::LevelOfVersion(file.Version());
  info["language_driver"] = file.LanguageDriver();
  info["code_page"] = file.UseCodePage();
  info["file_code_page"] = file.FileCodePage();
  info["records"] = file.RecordCount();
  info["header_length"] = file.HeaderSize();
  info["record_length"] = file.RecordSize();
  info["fields"] = FieldsJson(file.FieldDefs());
  AddTagsJson(file, info);
  out << JsonText(info) << '\n';
  return 0;
}

namespace {

// The records the dataset's filter accepts, deleted ones included, in
// physical order.
void DumpFiltered(const std::string& table, const std::string& filter,
                  std::ostream& out) {
  storage::TDbf dbf;
  PointAt(dbf, table);
  dbf.SetReadOnly(true);
  dbf.SetShowDeleted(true);
  dbf.Open();
  TDbfFile& file = *dbf.DbfFile();
  dbf.SetFilter(CheckedFilter(file, filter));
  dbf.SetFiltered(true);
  std::vector<unsigned char> record(static_cast<size_t>(file.RecordSize()));
  for (dbf.First(); !dbf.Eof(); dbf.Next()) {
    file.ReadRecord(dbf.PhysicalRecNo(), record.data());
    out << JsonText(RecordToJson(file, record.data())) << '\n';
  }
  dbf.Close();
}

}  // namespace

int RunDump(const std::string& table, const std::string& filter,
            std::ostream& out) {
  if (!filter.empty()) {
    DumpFiltered(table, filter, out);
    return 0;
  }
  TDbfFile file;
  OpenTableFile(file, table, pager::pfReadOnly);
  std::vector<unsigned char> record(static_cast<size_t>(file.RecordSize()));
  int32_t count = file.RecordCount();
  for (int32_t n = 1; n <= count; ++n) {
    if (file.ReadRecord(n, record.data()) != file.RecordSize()) {
      throw EUsageError("record " + std::to_string(n) +
                        " could not be read whole");
    }
    out << JsonText(RecordToJson(file, record.data())) << '\n';
  }
  return 0;
}

int RunCreate(const std::string& table, const TCreateOptions& options) {
  static const std::set<int> kLevels = {3, 4, 7, 25};
  if (kLevels.count(options.level) == 0) {
    throw EUsageError("level " + std::to_string(options.level) +
                      " is not one of 3, 4, 7 and 25");
  }
  int version = storage::TDbfFieldDefs::VersionOfLevel(options.level);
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
  int driver = LanguageDriverOf(options, version);
  const char* memo_ext = version == pager::kVersionFoxPro ? ".fpt" : ".dbt";
  std::string memo = platform::ChangeFileExt(table, memo_ext);
  bool with_memo = HasMemoField(defs);
  for (const std::string& path : {table, memo}) {
    if ((path == table || with_memo) && platform::FileExists(path)) {
      throw EUsageError("\"" + path + "\" already exists");
    }
  }
  try {
    CreateFiles(table, version, driver, defs);
  } catch (...) {
    // Leave no half-made table behind.
    platform::DeleteFile(table);
    if (with_memo) platform::DeleteFile(memo);
    throw;
  }
  return 0;
}

namespace {

// Posts one built record through the dataset, which keeps the indexes and
// takes the table's locks. The memos go first: their block numbers are part
// of the image.
void PostRecord(TToolDbf& dbf, TPendingRecord& pending) {
  WritePendingMemos(*dbf.DbfFile(), pending);
  dbf.Append();
  std::copy(pending.image.begin(), pending.image.end(), dbf.ActiveImage());
  dbf.Post();
}

}  // namespace

// Every line is checked before the first record is written, so bad input
// leaves the table as it was.
int RunAppend(const std::string& table, std::istream& in, std::ostream& out) {
  TToolDbf dbf;
  PointAt(dbf, table);
  dbf.Open();
  TDbfFile& file = *dbf.DbfFile();
  std::vector<TPendingRecord> records;
  std::string line;
  for (int line_no = 1; std::getline(in, line); ++line_no) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    try {
      records.push_back(BuildRecord(file, Json::parse(line)));
    } catch (const Json::parse_error& e) {
      throw EUsageError("line " + std::to_string(line_no) +
                        ": not JSON: " + e.what());
    } catch (const EUsageError& e) {
      throw EUsageError("line " + std::to_string(line_no) + ": " + e.what());
    }
  }
  for (TPendingRecord& record : records) PostRecord(dbf, record);
  dbf.Close();
  out << JsonText(Json{{"appended", records.size()}}) << '\n';
  return 0;
}

std::string JsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void OpenTableFile(TDbfFile& file, const std::string& path,
                   pager::TPagedFileMode mode) {
  if (!platform::FileExists(path)) {
    throw EUsageError("table not found: \"" + path + "\"");
  }
  file.SetFileName(path);
  file.SetMode(mode);
  file.SetUseProductionIndex(false);
  file.OpenTable();
  if (file.OpenAborted()) {
    throw EUsageError("\"" + path +
                      "\" gives a header or record length of 0: no table "
                      "can be read from it");
  }
}

void ParseFieldSpecs(const std::string& field_list,
                     storage::TDbfFieldDefs& defs) {
  std::set<std::string> names;
  std::stringstream items(field_list);
  std::string item;
  const size_t max_name = defs.Version() == pager::kVersionDBase7 ? 31 : 10;
  const int level = storage::TDbfFieldDefs::LevelOfVersion(defs.Version());
  while (std::getline(items, item, ',')) {
    std::vector<std::string> parts;
    std::stringstream pieces(item);
    for (std::string part; std::getline(pieces, part, ':');) {
      parts.push_back(part);
    }
    auto bad = [&item](const std::string& why) {
      return EUsageError("field \"" + item + "\": " + why);
    };
    if (parts.size() < 3 || parts.size() > 4) {
      throw bad("expected NAME:TYPE:LENGTH[:DECIMALS]");
    }
    std::string name = parts[0];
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
    if (def.NativeFieldType() == 0 || def.FieldType() == db::ftUnknown) {
      throw bad("type " + parts[1] + " is not available at level " +
                std::to_string(level));
    }
    // The length rule quietly adjusts sizes; a request it changes is wrong.
    // Decimals left out take the type's own (4 for currency).
    if (parts.size() == 3) decimals = def.Precision();
    if (def.Size() != length || def.Precision() != decimals) {
      throw bad("type " + parts[1] + " at level " + std::to_string(level) +
                " cannot have length " + std::to_string(length) + " and " +
                std::to_string(decimals) + " decimals");
    }
    // Autoincrement values start at 1, as dBase numbers them.
    if (def.NativeFieldType() == '+') def.SetAutoIncNext(1);
  }
  if (defs.Count() == 0) throw EUsageError("--fields names no field");
  int64_t record_length = 1;
  for (int i = 0; i < defs.Count(); ++i) record_length += defs[i].Size();
  if (record_length > 65535) {
    throw EUsageError("the fields make a record of " +
                      std::to_string(record_length) +
                      " bytes; a record holds at most 65535");
  }
}

}  // namespace tools
