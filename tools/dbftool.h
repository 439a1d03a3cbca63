// dbftool: a command-line tool over the table engine for people who keep
// dBase files. Every command prints JSON on standard output and, on any
// error, one line on standard error and a non-zero exit status.
//
//   info TABLE          one object: version byte, level, language driver,
//                       code page, record count, fields and index tags.
//   dump TABLE          one object per record, in physical order.
//   create TABLE        a new, empty table from --fields.
//   append TABLE        JSON lines on standard input, one record each, in
//                       the form dump prints, posted through the dataset so
//                       the table's indexes are kept.
//   keys TABLE TAG      the entries of a tag in its order: key, tab, record
//                       number (TAG may also name a single index file).
//   verify TABLE        checks every tree of the production index against
//                       the records; exit status 3 and one problem a line
//                       when anything is wrong.
//   reindex TABLE       rebuilds every tag of the production index from the
//                       records (needs the table to itself).
//
// Record objects (dump prints them, append reads them):
//   "NAME": value       per field, by the field's native type:
//     'C'               text without trailing blanks, converted between the
//                       table's code page and UTF-8
//     'N' 'F' 'I' '+' 'O' 'Y', FoxPro 'B'
//                       a number
//     'D'               "YYYY-MM-DD"
//     '@' 'T'           "YYYY-MM-DDThh:mm:ss"
//     'L'               true or false
//     'M'               the memo's text
//     anything else     {"$hex": "…"}: the raw bytes (for 'G' and 'B' memos
//                       the memo's bytes)
//   null                a blank number, date, date-time or logical, an empty
//                       memo, or a FoxPro field whose null bit is set.
//   {"$hex": "…"}       is also how dump shows stored bytes that do not read
//                       as their type (a number field holding letters, an
//                       impossible date), so nothing is lost or made up.
//   "_deleted"          true for a record marked deleted.
#ifndef TOOLS_DBFTOOL_H_
#define TOOLS_DBFTOOL_H_

#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pager/dbf_pgfile.h"
#include "storage/dbf_dbffile.h"

namespace idx {
class TIndexFile;
}

namespace tools {

using Json = nlohmann::ordered_json;

// A mistake in what the user gave (arguments, input lines). The message is
// printed as it is.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Commands (dbftool_commands.cpp) ----

// Each command returns the process exit status and throws on errors
// (EUsageError, the engine's exceptions), which main reports.
int RunInfo(const std::string& table, std::ostream& out);
int RunDump(const std::string& table, const std::string& filter,
            std::ostream& out);

struct TCreateOptions {
  int level = 4;
  std::string fields;  // NAME:TYPE:LEN[:DEC],...
  int code_page = 0;   // 0: the engine's default language driver
  int driver = -1;     // -1: from code_page
};
int RunCreate(const std::string& table, const TCreateOptions& options);
int RunAppend(const std::string& table, std::istream& in, std::ostream& out);

// ---- Index commands (dbftool_index.cpp) ----
int RunKeys(const std::string& table, const std::string& tag,
            std::ostream& out);
// Exit status 0 when every tree agrees with the records, kVerifyFailed when
// the report lists problems.
inline constexpr int kVerifyFailed = 3;
int RunVerify(const std::string& table, std::ostream& out);
int RunReindex(const std::string& table, std::ostream& out);

// ---- Shared by the commands ----

// Opens the table in `mode` without its production index (the index
// commands open it apart, so an index we cannot read keeps nobody from the
// records). Throws EUsageError for a missing or unreadable table.
void OpenTableFile(storage::TDbfFile& file, const std::string& path,
                   pager::TPagedFileMode mode);

// The table's production index opened read-only on its own, or nullptr when
// the table has none. Throws what opening the index throws (a damaged
// header, a tag expression the parser refuses).
std::unique_ptr<idx::TIndexFile> OpenProductionIndex(storage::TDbfFile& file);

// A key of the current tag as text: character keys converted to UTF-8
// without trailing blanks, numeric keys as the number, other keys in hex.
std::string KeyText(const idx::TIndexFile& index, const unsigned char* key);

// JSON text that never throws: bytes that are not UTF-8 become U+FFFD.
std::string JsonText(const Json& value);

// ---- Records and JSON (dbftool_json.cpp) ----

// The JSON object of one record image, fields by name (a repeated name gets
// the suffix 2, 3 … as the dataset gives it), then "_deleted".
Json RecordToJson(storage::TDbfFile& file, const unsigned char* record);

// A record ready to append: its image and the memo texts still to be
// written (already in the table's code page), by field number.
struct TPendingRecord {
  std::vector<unsigned char> image;
  std::vector<std::pair<int, std::string>> memos;
};

// Builds a record from one object in dump's form. Throws EUsageError
// naming the field for an unknown field, a value of the wrong kind, text
// the table's code page cannot hold, or a value that does not fit.
TPendingRecord BuildRecord(storage::TDbfFile& file, const Json& object);

// Writes the pending memos into the table's memo file and puts their
// block numbers into the image; the memo file's locks are held only while
// it writes, so several processes can append at once. Throws EUsageError
// when the memo file is missing, EDbfWriteError when a write fails.
void WritePendingMemos(storage::TDbfFile& file, TPendingRecord& pending);

// Parses "NAME:TYPE:LEN[:DEC],…" into `defs` (whose version is set).
// Throws EUsageError for a malformed or impossible field.
void ParseFieldSpecs(const std::string& field_list,
                     storage::TDbfFieldDefs& defs);

// Hexadecimal text of bytes (lower case) and back; the latter throws
// EUsageError for text that is not an even number of hex digits.
std::string ToHex(const unsigned char* bytes, size_t count);
std::string FromHex(const std::string& text);

}  // namespace tools

#endif  // TOOLS_DBFTOOL_H_
