// dbftool: a command-line tool over the table engine for people who keep
// dBase files. Every command prints JSON on standard output and, on any
// error, one line on standard error and a non-zero exit status.
//
//   info TABLE          one object: version byte, level, language driver,
//                       code page, record count, fields and index tags.
//   dump TABLE          one object per record, in physical order.
//   create TABLE        a new, empty table from --fields.
//   append TABLE        JSON lines on standard input, one record each, in
//                       the form dump prints.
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
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/dbf_dbffile.h"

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

// Writes the pending memos and appends the record through the table file;
// returns the record number. Holds the table's and memo file's locks only
// as long as the engine needs them, so several processes can append at once.
int32_t AppendPending(storage::TDbfFile& file, TPendingRecord& pending);

// Parses "NAME:TYPE:LEN[:DEC],…" into `defs` (whose version is set).
// Throws EUsageError for a malformed or impossible field.
void ParseFieldSpecs(const std::string& spec, storage::TDbfFieldDefs& defs);

// Hexadecimal text of bytes (lower case) and back; the latter throws
// EUsageError for text that is not an even number of hex digits.
std::string ToHex(const unsigned char* bytes, size_t count);
std::string FromHex(const std::string& text);

}  // namespace tools

#endif  // TOOLS_DBFTOOL_H_
