// The index commands of dbftool: keys, verify and reindex.
//
// verify compares every tag of the production index with the records, by
// the rules the engine's own maintenance keeps:
//   ordinary   every record once, deleted ones included;
//   unique     each key at most once, pointing at a record that gives it;
//              a record may be missing (its key was held by another record
//              when it came, and that record moved on since);
//   distinct   the same, and no deleted record;
//   condition  (a tag with one, any kind above) only records for which it
//              is true; the rule above applies to those.
// Each entry's key must equal the key the tag's expression gives for its
// record now. The tree check of the index layer comes first; a tag whose
// tree it finds damaged is not walked, so a looping tree cannot hang us.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "expr/dbf_prsdef.h"
#include "index/dbf_idxfile.h"
#include "pager/dbf_common.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "storage/dbf_parser.h"
#include "storage/dbf_readindex.h"
#include "storage/dbf_rewrite.h"
#include "tools/dbftool.h"

namespace tools {
namespace {

using idx::TIndexFile;
using storage::TDbfFile;

// Problems listed per tag before the rest is only counted.
constexpr size_t kMaxTagProblems = 50;

// Julian day number of the platform's day 0 (31 December 0000).
constexpr double kJulianDayOfDayZero = 1721425;
// Day count of 31 December 9999.
constexpr double kLastDayCount = 2958465;

// 12-byte packed decimal (see index/dbf_idxkey.cpp): the value is
// 0.d1 d2 d3 ... x 10^(byte 0 - 0x34), negative when bit 0x80 of byte 1 is
// set. Written out digit by digit, so no rounding creeps in. The rest of
// byte 1 counts the digits, but writers count them differently (digits or
// digit bytes), so every nibble is read and the zeros after the last
// digit dropped.
std::string DecimalKeyText(const unsigned char* key) {
  const int count = 20;
  std::string digits;
  for (int i = 0; i < count; ++i) {
    int nibble = i % 2 == 0 ? key[2 + i / 2] >> 4 : key[2 + i / 2] & 0x0f;
    digits += static_cast<char>('0' + (nibble > 9 ? 9 : nibble));
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return "0";
  int exponent = key[0] - 0x34;
  std::string text;
  if (exponent <= 0) {
    text = "0." + std::string(static_cast<size_t>(-exponent), '0') + digits;
  } else if (static_cast<size_t>(exponent) >= digits.size()) {
    text = digits + std::string(exponent - digits.size(), '0');
  } else {
    text = digits.substr(0, exponent) + "." + digits.substr(exponent);
  }
  return (key[1] & 0x80) ? "-" + text : text;
}

std::string DoubleKeyText(const unsigned char* key) {
  double value;
  std::memcpy(&value, key, sizeof value);
  std::ostringstream text;
  text << std::setprecision(15) << value;
  return text.str();
}

// Entries a tree of this file can hold at most: a walk that yields more is
// going round in circles.
int64_t MostEntries(TIndexFile& index) {
  int64_t pages = index.StreamSize() / index.FilePageSize() + 1;
  return pages * (index.Geometry().max_keys + 1);
}

std::string Quoted(const TIndexFile& index, const unsigned char* key) {
  return "'" + KeyText(index, key) + "'";
}

// Compares one tag with the records (see the top of the file).
class TTagVerifier {
 public:
  TTagVerifier(TDbfFile& file, TIndexFile& index, int32_t record_count,
               std::vector<std::string>& problems)
      : file_(file),
        index_(index),
        count_(record_count),
        problems_(problems),
        length_(static_cast<size_t>(index.KeyLength())),
        seen_(static_cast<size_t>(record_count) + 1, 0),
        keys_(static_cast<size_t>(record_count) * length_ + 1) {}

  void Run(const std::string& tag) {
    tag_ = tag;
    if (!Walk()) return;
    std::vector<unsigned char> record(static_cast<size_t>(file_.RecordSize()));
    for (int32_t n = 1; n <= count_; ++n) {
      if (file_.ReadRecord(n, record.data()) != file_.RecordSize()) {
        Report("record " + std::to_string(n) + " cannot be read whole");
        continue;
      }
      CheckRecord(n, record.data());
    }
    if (reported_ > kMaxTagProblems) {
      problems_.push_back("tag " + tag_ + ": " +
                          std::to_string(reported_ - kMaxTagProblems) +
                          " more problems");
    }
  }

  int64_t Entries() const { return entries_; }

 private:
  void Report(const std::string& text) {
    if (++reported_ <= kMaxTagProblems) {
      problems_.push_back("tag " + tag_ + ": " + text);
    }
  }

  // Reads every entry; the tree check has already reported entries that
  // point past the table.
  bool Walk() {
    const int64_t most = MostEntries(index_);
    index_.First();
    while (index_.Next()) {
      if (++entries_ > most) {
        Report("the walk through the tag does not end");
        return false;
      }
      int32_t recno = index_.CurrentRecord();
      if (recno < 1 || recno > count_) continue;
      if (seen_[recno]++ == 1) {
        Report("record " + std::to_string(recno) + " is indexed twice");
      }
      std::memcpy(&keys_[(recno - 1) * length_], index_.CurrentKey(), length_);
    }
    return true;
  }

  // What the engine's maintenance guarantees (see the top of the file):
  // every entry carries its record's key, a distinct tag holds no deleted
  // record, and an ordinary tag holds every record. A unique or distinct
  // tag may lack a record for good reasons: another record held its key
  // when it came (or when the tag was built), and that record's key moved
  // away or the record was deleted since, which takes the key out and
  // puts no other record in. So only entries are checked there.
  void CheckRecord(int32_t n, const unsigned char* record) {
    if (pager::IsUnwrittenRecord(record, file_.RecordSize())) {
      if (seen_[n] > 0) {
        Report("record " + std::to_string(n) +
               " is in the tag, but no record was ever written there");
      }
      return;
    }
    const unsigned char* key = index_.RecordKey(n, record);
    std::vector<unsigned char> now(key, key + length_);
    const unsigned char* stored = &keys_[(n - 1) * length_];
    const std::string where = "record " + std::to_string(n);
    const bool deleted = record[0] == '*';
    const bool wanted = index_.InCondition(n, record);
    if (seen_[n] > 0) {
      if (!wanted) {
        Report(where + " (key " + Quoted(index_, now.data()) +
               ") is in the tag but its condition is false");
      } else if (deleted && index_.UniqueMode() == idx::umDistinct) {
        Report(where + " (key " + Quoted(index_, now.data()) +
               ") is deleted but stays in the distinct tag");
      } else if (index_.KeyOrder(stored, now.data()) != 0) {
        Report(where + " is indexed under " + Quoted(index_, stored) +
               " but its key is " + Quoted(index_, now.data()));
      }
      return;
    }
    if (!wanted || index_.UniqueMode() != idx::umNone) return;
    Report(where + " (key " + Quoted(index_, now.data()) +
           ") is not in the tag");
  }

  TDbfFile& file_;
  TIndexFile& index_;
  int32_t count_;
  std::vector<std::string>& problems_;
  size_t length_;
  std::string tag_;
  std::vector<unsigned char> seen_;
  std::vector<unsigned char> keys_;
  int64_t entries_ = 0;
  size_t reported_ = 0;
};

bool TreeProblemFor(const std::vector<std::string>& problems,
                    const std::string& tag) {
  const std::string prefix = "tag " + tag + ":";
  for (const std::string& p : problems) {
    if (p.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// The built tags as the commands report them.
Json BuiltTags(const std::vector<storage::TTagDefinition>& tags,
               int code_page) {
  Json built = Json::array();
  for (const storage::TTagDefinition& tag : tags) {
    Json entry = {{"name", tag.name}, {"expression", tag.expression}};
    if (!tag.condition.empty()) {
      entry["for"] = platform::CodePageToUtf8(tag.condition, code_page);
    }
    built.push_back(entry);
  }
  return built;
}

// Opens an index file of `file`'s table to be read; one a writer left
// marked is read as rebuilt from the records, which the user is told.
std::unique_ptr<TIndexFile> OpenToRead(TDbfFile& file,
                                       const std::string& path) {
  bool rebuilt = false;
  std::unique_ptr<TIndexFile> index =
      storage::OpenIndexToRead(file, path, rebuilt);
  if (rebuilt) {
    std::cerr << "dbftool: " << file.FileName() << ": \"" << path
              << "\" is marked: a program stopped in the middle of a change, "
                 "and the next one to write the table rebuilds it; this "
                 "answer comes from its tags built again from the records\n";
  }
  return index;
}

// Opens a single index file named by the user for `file`'s table.
std::unique_ptr<TIndexFile> OpenSingleIndex(TDbfFile& file,
                                            const std::string& path) {
  if (!platform::FileExists(path)) {
    throw EFileError("index file not found: \"" + path + "\"");
  }
  std::unique_ptr<TIndexFile> index = OpenToRead(file, path);
  index->UseTagAt(0);
  return index;
}

}  // namespace

// Selects TAG: a tag of the production index, or a single index file when
// TAG has an extension.
std::unique_ptr<TIndexFile> OpenTag(TDbfFile& file, const std::string& tag) {
  if (!platform::ExtractFileExt(tag).empty()) {
    return OpenSingleIndex(file, tag);
  }
  std::unique_ptr<TIndexFile> index = OpenProductionIndex(file);
  if (index == nullptr) {
    throw EFileError("\"" + file.FileName() + "\" has no production index");
  }
  if (!index->FindTag(tag)) {
    throw EUsageError("the production index has no tag \"" + tag + "\"");
  }
  index->UseTag(tag);
  return index;
}

std::unique_ptr<TIndexFile> OpenProductionIndex(TDbfFile& file) {
  std::string path = platform::FindFileIgnoringCase(
      platform::ChangeFileExt(file.FileName(), ".mdx"));
  if (path.empty()) return nullptr;
  return OpenToRead(file, path);
}

double JulianDayOf(double day_count) {
  return day_count + platform::kDateDelta + kJulianDayOfDayZero;
}

double DayCountOf(double julian_day) {
  return julian_day - platform::kDateDelta - kJulianDayOfDayZero;
}

bool HasDateKeys(TDbfFile& file, const TIndexFile& index) {
  const char type = index.KeyType();
  if (type == 'D') return true;
  if (type != 'N' && type != 'F') return false;
  try {
    storage::TDbfIndexParser parser(&file);
    parser.SetExpression(index.Expression());
    return parser.ResultType() == expr::etDateTime;
  } catch (const std::exception&) {
    return false;  // a key this program cannot compute: shown as numbers
  }
}

std::string KeyText(const TIndexFile& index, const unsigned char* key,
                    bool date_keys) {
  const int length = index.Geometry().key_length;
  const char type = index.KeyType();
  if (type == '+' && length == 4) {
    // The value big-endian with its sign bit flipped, as the field stores it.
    const uint32_t bits = (uint32_t{key[0]} << 24) | (uint32_t{key[1]} << 16) |
                          (uint32_t{key[2]} << 8) | key[3];
    return std::to_string(static_cast<int32_t>(bits ^ 0x80000000u));
  }
  if (date_keys && (index.Format() == idx::ifNdx || length == 8)) {
    double julian;
    std::memcpy(&julian, key, sizeof julian);
    const double day = DayCountOf(julian);
    if (std::isfinite(day) && day == std::floor(day) &&
        day >= 1 - platform::kDateDelta && day <= kLastDayCount) {
      int year, month, mday;
      platform::DecodeDate(day, year, month, mday);
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, mday);
      return text;
    }
  }
  if (type == 'C') {
    std::string text(reinterpret_cast<const char*>(key),
                     static_cast<size_t>(length));
    size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return platform::CodePageToUtf8(text, index.CodePage());
  }
  if (type == 'N' || type == 'F' || type == 'D') {
    if (index.Format() == idx::ifNdx || length == 8) return DoubleKeyText(key);
    if (length >= 10) return DecimalKeyText(key);
  }
  return ToHex(key, static_cast<size_t>(length));
}

int RunKeys(const std::string& table, const std::string& tag,
            std::ostream& out) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfReadOnly);
  std::unique_ptr<TIndexFile> index = OpenTag(file, tag);
  TIndexFile::TTreeGuard guard(index.get());
  const int64_t most = MostEntries(*index);
  int64_t entries = 0;
  const bool dates = HasDateKeys(file, *index);
  index->First();
  while (index->Next()) {
    if (++entries > most) {
      throw EFileError("the walk through tag \"" + tag +
                       "\" does not end: its pages form a loop");
    }
    out << KeyText(*index, index->CurrentKey(), dates) << '\t'
        << index->CurrentRecord() << '\n';
  }
  return 0;
}

int RunVerify(const std::string& table, std::ostream& out) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfReadOnly);
  Json report;
  report["table"] = table;
  std::vector<std::string> problems;
  std::unique_ptr<TIndexFile> index;
  try {
    index = OpenProductionIndex(file);
  } catch (const std::exception& e) {
    problems.push_back(std::string("production index: ") + e.what());
  }
  Json tags = Json::array();
  if (index != nullptr) {
    // Writers change trees under this lock: the check sees no half change.
    TIndexFile::TTreeGuard guard(index.get());
    int32_t count = file.RecordCount();
    report["records"] = count;
    problems = index->CheckTrees(count);
    for (int slot = 0; slot < index->TagCount(); ++slot) {
      std::string name = index->TagNameAt(slot);
      Json tag = {{"name", name}};
      // A tag whose key or condition this program cannot compute cannot be
      // held to the records here.
      const std::string unusable = index->TagKeyError(slot);
      if (!unusable.empty()) {
        problems.push_back("tag " + name + ": " + unusable);
      } else if (!TreeProblemFor(problems, name)) {
        index->UseTagAt(slot);
        TTagVerifier verifier(file, *index, count, problems);
        verifier.Run(name);
        tag["entries"] = verifier.Entries();
      }
      tags.push_back(tag);
    }
  }
  report["tags"] = tags;
  report["problems"] = problems;
  out << JsonText(report) << '\n';
  return problems.empty() ? 0 : kVerifyFailed;
}

int RunReindex(const std::string& table, std::ostream& out) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfExclusiveOpen);
  std::unique_ptr<TIndexFile> index = OpenProductionIndex(file);
  if (index == nullptr) {
    throw EFileError("\"" + file.FileName() + "\" has no production index");
  }
  std::vector<storage::TTagDefinition> tags =
      storage::ProductionTags(index.get());
  index->CloseIndex();
  const int code_page = file.UseCodePage();
  storage::RebuildProductionIndex(file, tags);
  out << JsonText(Json{{"reindexed", BuiltTags(tags, code_page)}}) << '\n';
  return 0;
}

// Every tag the header still describes is built again from the records
// into a new file; the old one is not read beyond its tag definitions.
int RunRepair(const std::string& table, std::ostream& out, std::ostream& err) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfExclusiveOpen);
  std::string mdx =
      platform::FindFileIgnoringCase(platform::ChangeFileExt(table, ".mdx"));
  if (mdx.empty()) {
    throw EFileError("\"" + table + "\" has no production index");
  }
  std::vector<idx::TLostTag> lost;
  std::vector<storage::TTagDefinition> tags;
  for (storage::TTagDefinition& tag :
       idx::ReadTagDefinitions(file.FileSystem(), mdx, lost)) {
    storage::TDbfIndexParser parser(&file);
    try {
      parser.SetExpression(tag.expression);
      if (parser.ResultType() != expr::etText &&
          parser.ResultType() != expr::etInteger &&
          parser.ResultType() != expr::etLargeInteger &&
          parser.ResultType() != expr::etFloat) {
        throw EFileError("the key is neither text nor a number");
      }
      if (!tag.condition.empty()) {
        storage::TDbfConditionParser condition(&file);
        condition.SetExpression(idx::ConditionForCompiler(tag.condition));
        if (condition.ResultType() != expr::etLogical) {
          throw EFileError("its condition is not true or false");
        }
      }
      tags.push_back(std::move(tag));
    } catch (const std::exception& e) {
      lost.push_back({tag.name, tag.expression, e.what()});
    }
  }
  const int code_page = file.UseCodePage();
  storage::RebuildProductionIndex(file, tags);
  Json lost_json = Json::array();
  for (const idx::TLostTag& tag : lost) {
    Json entry = {{"name", tag.name}, {"why", tag.why}};
    if (!tag.expression.empty()) entry["expression"] = tag.expression;
    lost_json.push_back(entry);
    err << "dbftool: " << table << ": tag " << tag.name
        << " could not be recovered: " << tag.why << '\n';
  }
  out << JsonText(Json{{"repaired", BuiltTags(tags, code_page)},
                       {"lost", lost_json}})
      << '\n';
  return lost.empty() ? kExitDone : kExitFile;
}

}  // namespace tools
