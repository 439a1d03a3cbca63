// Tags and searches: tag add, tag drop, ndx create, seek and range.
//
// Keys given on the command line become key bytes of the tag: text in the
// table's code page (a date "YYYY-MM-DD" becomes "YYYYMMDD" for a tag over
// DTOS(...)), numbers as the tag encodes them. Text keys match by prefix:
// KEY matches a stored key whose first bytes, as long as KEY, collate
// equal to it. Walks hold the tree lock, so writers wait and a search sees
// one moment of the tag.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "expr/dbf_prsdef.h"
#include "index/dbf_idxfile.h"
#include "pager/dbf_common.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "storage/dbf_parser.h"
#include "tools/dbftool.h"

namespace tools {
namespace {

using idx::TIndexFile;
using storage::TDbfFile;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A key of the current tag built from what the user typed.
struct TUserKey {
  std::vector<unsigned char> bytes;  // KeyLength() bytes
  size_t prefix = 0;                 // text keys: the bytes typed
  bool text = false;
};

bool IsIsoDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The day count of "YYYY-MM-DD", or false.
bool IsoDateDays(const std::string& text, double& days) {
  if (!IsIsoDate(text)) return false;
  return platform::TryEncodeDate(std::stoi(text.substr(0, 4)),
                                 std::stoi(text.substr(5, 2)),
                                 std::stoi(text.substr(8, 2)), days);
}

// `tag` names the tag as the user did (a single index has no tag name).
TUserKey MakeKey(TDbfFile& file, TIndexFile& index, const std::string& tag,
                 const std::string& typed) {
  TUserKey key;
  const size_t length = static_cast<size_t>(index.KeyLength());
  key.bytes.assign(length + 16, 0);
  if (index.KeyType() == 'C') {
    std::string text = typed;
    if (IsIsoDate(text) &&
        Upper(index.Expression()).find("DTOS(") != std::string::npos) {
      text = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
    }
    std::string bytes = platform::Utf8ToCodePage(text, index.CodePage());
    if (bytes.size() > length) {
      throw EUsageError("key \"" + typed + "\" is longer than the " +
                        std::to_string(length) + " characters of the tag");
    }
    std::memset(key.bytes.data(), ' ', length);
    std::memcpy(key.bytes.data(), bytes.data(), bytes.size());
    key.prefix = bytes.size();
    key.text = true;
    return key;
  }
  if (index.KeyType() == '+' && length == 4) {
    // Autoincrement keys: the value big-endian with its sign bit flipped.
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(typed.c_str(), &end, 10);
    if (typed.empty() || *end != '\0' || errno != 0 ||
        value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      throw EUsageError("key \"" + typed + "\": tag " + tag +
                        " has integer keys");
    }
    const uint32_t bits = static_cast<uint32_t>(value) ^ 0x80000000u;
    for (int i = 0; i < 4; ++i) {
      key.bytes[static_cast<size_t>(i)] =
          static_cast<unsigned char>(bits >> (24 - 8 * i));
    }
    return key;
  }
  double value = 0;
  if (HasDateKeys(file, index)) {
    // Date keys are Julian day numbers.
    if (!IsoDateDays(typed, value)) {
      throw EUsageError("key \"" + typed + "\": tag " + tag +
                        " has date keys, given as YYYY-MM-DD");
    }
    value = JulianDayOf(value);
  } else {
    char* end = nullptr;
    value = std::strtod(typed.c_str(), &end);
    if (typed.empty() || *end != '\0') {
      throw EUsageError("key \"" + typed + "\": tag " + tag +
                        " has numeric keys");
    }
  }
  if (index.Format() == idx::ifNdx || (index.KeyType() == 'D' && length == 8)) {
    std::memcpy(key.bytes.data(), &value, sizeof value);
  } else {
    TIndexFile::NumericKey(&value, expr::etFloat, key.bytes.data());
  }
  return key;
}

// Order of two keys as the values go, whatever the tag's direction.
int Natural(TIndexFile& index, const unsigned char* a, const unsigned char* b) {
  int order = index.KeyOrder(a, b);
  return index.Descending() ? -order : order;
}

// Compares `stored` with a user key: text keys only over the bytes typed.
int CompareWith(TIndexFile& index, const unsigned char* stored,
                const TUserKey& key) {
  if (!key.text) return Natural(index, stored, key.bytes.data());
  std::vector<unsigned char> cut(key.bytes.size(), 0);
  const size_t length = static_cast<size_t>(index.KeyLength());
  std::memset(cut.data(), ' ', length);
  std::memcpy(cut.data(), stored, key.prefix);
  return Natural(index, cut.data(), key.bytes.data());
}

// Prints the records of the entries from `low` to `high` (both compared
// as CompareWith does); answers how many.
int64_t PrintBetween(TDbfFile& file, TIndexFile& index, const TUserKey& low,
                     const TUserKey& high, TRecordPrinter& printer) {
  std::vector<unsigned char> record(static_cast<size_t>(file.RecordSize()));
  TIndexFile::TTreeGuard guard(&index);
  int64_t before = printer.Printed();
  bool more;
  if (index.Descending()) {
    // Descending tags are walked whole: few are large, and their order
    // puts the low end last.
    index.First();
    more = index.Next();
  } else {
    // A text prefix is filled with blanks, which every collation puts
    // before the other characters: the first key with the prefix follows.
    more = index.SeekKey(low.bytes.data(), idx::skGreaterOrEqual);
  }
  for (; more; more = index.Next()) {
    const unsigned char* stored = index.CurrentKey();
    if (CompareWith(index, stored, high) > 0) {
      if (index.Descending()) continue;
      break;
    }
    if (CompareWith(index, stored, low) < 0) {
      if (index.Descending()) break;
      continue;
    }
    int32_t n = index.CurrentRecord();
    if (file.ReadRecord(n, record.data()) != file.RecordSize()) {
      throw EFileError("the tag names record " + std::to_string(n) +
                       ", which the table does not hold");
    }
    if (pager::IsUnwrittenRecord(record.data(), file.RecordSize())) continue;
    printer.Print(record.data());
  }
  return printer.Printed() - before;
}

// A table opened alone with its production index, for changing tags.
void OpenForTags(TDbfFile& file, const std::string& table) {
  OpenTableFile(file, table, pager::pfExclusiveOpen, true);
}

// The length of the key of `expression` on a record whose fields are full:
// texts of letters, numbers of nines at their widths, a date. 0 when it
// cannot be computed there.
int ShortestFieldKey(TDbfFile& file, const std::string& expression) {
  std::vector<unsigned char> record(static_cast<size_t>(file.RecordSize()));
  file.InitRecord(record.data());
  const storage::TDbfFieldDefs& defs = file.FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const storage::TDbfFieldDef& def = defs[i];
    unsigned char* at = record.data() + def.Offset();
    auto size = static_cast<size_t>(def.Size());
    switch (def.NativeFieldType()) {
      case 'C':
        std::memset(at, 'X', size);
        break;
      case 'N':
      case 'F':
        std::memset(at, '9', size);
        if (def.Precision() > 0 && def.Precision() + 1 < def.Size()) {
          at[size - static_cast<size_t>(def.Precision()) - 1] = '.';
        }
        break;
      case 'D':
        if (size == 8) std::memcpy(at, "20241231", 8);
        break;
      default:
        break;
    }
  }
  try {
    storage::TDbfParser parser(&file);
    parser.SetExpression(expression);
    const char* value = parser.ExtractFromRecord(record.data());
    return value == nullptr ? 0 : static_cast<int>(std::strlen(value));
  } catch (const std::exception&) {
    return 0;
  }
}

void CheckKeyExpression(TDbfFile& file, const std::string& expression,
                        std::ostream& err) {
  if (expression.size() >=
      static_cast<size_t>(idx::tag_header::kExpressionSize)) {
    throw EUsageError("expression " + QuotedExpression(expression) +
                      ": a key expression holds at most " +
                      std::to_string(idx::tag_header::kExpressionSize - 1) +
                      " characters (" + std::to_string(expression.size()) +
                      " given)");
  }
  storage::TDbfIndexParser parser(&file);
  try {
    parser.SetExpression(expression);
  } catch (const std::exception& e) {
    throw EUsageError(ExpressionError("expression", expression, parser, e));
  }
  expr::ExprType type = parser.ResultType();
  if (type != expr::etText && type != expr::etInteger &&
      type != expr::etLargeInteger && type != expr::etFloat) {
    throw EUsageError("expression " + QuotedExpression(expression) +
                      " gives neither text nor a number (for a date, "
                      "index DTOS(field))");
  }
  if (type == expr::etText && parser.IsExpression() &&
      parser.KeyLength() < ShortestFieldKey(file, expression)) {
    err << "dbftool: warning: the key of " << QuotedExpression(expression)
        << " takes its length, " << parser.KeyLength()
        << ", from a blank record; longer values will be cut to it (give the "
           "key a fixed width, as with STR(field, width))\n";
  }
}

// The condition of a new tag, as the tag header keeps it: in the table's
// code page, and true or false for every record.
std::string TableCondition(TDbfFile& file, const std::string& utf8) {
  std::string bytes = platform::Utf8ToCodePage(utf8, file.UseCodePage());
  if (platform::CodePageToUtf8(bytes, file.UseCodePage()) != utf8) {
    throw EUsageError("--for \"" + utf8 +
                      "\": holds characters the table's code page lacks");
  }
  storage::TDbfConditionParser parser(&file);
  try {
    // The compiler reads the dotted words itself: positions in messages
    // are those of the text as written.
    parser.SetExpression(bytes);
  } catch (const std::exception& e) {
    throw EUsageError(ExpressionError("--for", utf8, parser, e));
  }
  if (parser.ResultType() != expr::etLogical) {
    throw EUsageError("--for \"" + utf8 + "\" is not true or false");
  }
  if (bytes.size() >= static_cast<size_t>(idx::tag_header::kConditionSize)) {
    throw EUsageError("--for: a condition holds at most " +
                      std::to_string(idx::tag_header::kConditionSize - 1) +
                      " characters");
  }
  return bytes;
}

}  // namespace

int RunTagAdd(const std::string& table, const std::string& name,
              const std::string& expression, const TTagOptions& options,
              std::ostream& out, std::ostream& err) {
  if (options.unique && options.distinct) {
    throw EUsageError("--unique and --distinct exclude each other");
  }
  if (name.empty() || name.size() > 10) {
    throw EUsageError("tag name \"" + name + "\": 1 to 10 characters");
  }
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      throw EUsageError("tag name \"" + name +
                        "\": letters, digits and \"_\" only");
    }
  }
  TDbfFile file;
  OpenForTags(file, table);
  if (file.MdxFile() != nullptr && file.MdxFile()->FindTag(name)) {
    throw ERefused("the production index already has a tag \"" + Upper(name) +
                   "\"; drop it first");
  }
  CheckKeyExpression(file, expression, err);
  const std::string condition =
      options.for_expression.empty()
          ? std::string()
          : TableCondition(file, options.for_expression);
  idx::TIndexOptions flags = 0;
  if (options.unique) flags |= idx::ixUnique;
  if (options.distinct) flags |= idx::ixPrimary;
  if (options.descending) flags |= idx::ixDescending;
  file.AttachIndex(Upper(name), expression, flags, true, condition);
  file.CloseTable();
  Json added = {{"added", Upper(name)}, {"expression", expression}};
  if (!condition.empty()) added["for"] = options.for_expression;
  out << JsonText(added) << '\n';
  return kExitDone;
}

int RunTagDrop(const std::string& table, const std::string& name,
               std::ostream& out) {
  TDbfFile file;
  OpenForTags(file, table);
  TIndexFile* mdx = file.MdxFile();
  if (mdx == nullptr || !mdx->FindTag(name)) {
    throw EUsageError("the production index has no tag \"" + name + "\"");
  }
  mdx->RemoveTag(name);
  file.CloseTable();
  out << JsonText(Json{{"dropped", Upper(name)}}) << '\n';
  return kExitDone;
}

int RunNdxCreate(const std::string& table, const std::string& ndx,
                 const std::string& expression, bool unique,
                 std::ostream& out) {
  if (Upper(platform::ExtractFileExt(ndx)) != ".NDX") {
    throw EUsageError("\"" + ndx + "\": a single index is named FILE.ndx");
  }
  if (platform::FileExists(ndx)) {
    throw EFileError("\"" + ndx + "\" already exists");
  }
  TDbfFile file;
  OpenTableFile(file, table, pager::pfExclusiveOpen);
  CheckKeyExpression(file, expression, std::cerr);
  std::string full = platform::ExpandFileName(ndx);
  try {
    file.AttachIndex(full, expression, unique ? idx::ixUnique : 0, true);
    file.CloseTable();
  } catch (...) {
    file.CloseTable();
    platform::DeleteFile(full);
    throw;
  }
  out << JsonText(Json{{"created", ndx}, {"expression", expression}}) << '\n';
  return kExitDone;
}

int RunSeek(const std::string& table, const std::string& tag,
            const std::string& key, TOutputFormat format, std::ostream& out) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfReadOnly);
  std::unique_ptr<TIndexFile> index = OpenTag(file, tag);
  TUserKey wanted = MakeKey(file, *index, tag, key);
  TRecordPrinter printer(file, format, out);
  int64_t found = PrintBetween(file, *index, wanted, wanted, printer);
  return found > 0 ? kExitDone : kExitNothing;
}

int RunRange(const std::string& table, const std::string& tag,
             const std::string& low, const std::string& high,
             TOutputFormat format, std::ostream& out) {
  TDbfFile file;
  OpenTableFile(file, table, pager::pfReadOnly);
  std::unique_ptr<TIndexFile> index = OpenTag(file, tag);
  TUserKey from = MakeKey(file, *index, tag, low);
  TUserKey to = MakeKey(file, *index, tag, high);
  TRecordPrinter printer(file, format, out);
  int64_t found = PrintBetween(file, *index, from, to, printer);
  return found > 0 ? kExitDone : kExitNothing;
}

}  // namespace tools
