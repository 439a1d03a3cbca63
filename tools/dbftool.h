// dbftool: a command-line tool over the table engine for people who keep
// dBase files. Every command prints JSON on standard output and, on any
// error, one line on standard error and a non-zero exit status.
//
//   info TABLE          one object: version byte, level, language driver,
//                       code page, record count, fields and index tags.
//   dump, count, seek, range, keys, sql
//                       read: records as JSON lines or CSV (in file or tag
//                       order), counts, keys, SQL for SQLite or PostgreSQL.
//   create, append, update, delete, recall
//                       write in shared mode, each run all-or-nothing.
//   pack, zap, alter    rewrite the table (need it alone).
//   tag add/drop, ndx create, verify, reindex, repair
//                       the index files.
// The exit status is the same for every command (kExit... below).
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

#include <functional>
#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "index/dbf_idxfile.h"
#include "pager/dbf_pgfile.h"
#include "storage/dbf_dbffile.h"
#include "storage/dbf_parser.h"

namespace tools {

using Json = nlohmann::ordered_json;

// Exit statuses, the same for every command.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNothing = 1;  // nothing found, or data refused
inline constexpr int kExitUsage = 2;    // a mistake in the command line
inline constexpr int kExitFile = 3;     // a file missing, damaged or busy

// A mistake in the command line (exit 2). The message is printed as it is.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Data refused (exit 1): an input line, a value, a key a tag refuses. The
// message names the line or record and the field.
class ERefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that is missing, unreadable, damaged or in use (exit 3).
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Commands (dbftool_commands.cpp) ----

// Each command returns the process exit status and throws on errors
// (the three classes above, the engine's exceptions), which main reports.
// `info` warns on `err` about bytes of the character fields that the
// table's code page does not define.
int RunInfo(const std::string& table, std::ostream& out, std::ostream& err);

// What dump and the other reading commands print: JSON lines (default) or
// CSV with a header line.
enum TOutputFormat { ofJson, ofCsv };
struct TDumpOptions {
  std::string filter;  // dBase expression, "" for every record
  std::string tag;     // print in this tag's order
  TOutputFormat format = ofJson;
};
int RunDump(const std::string& table, const TDumpOptions& options,
            std::ostream& out, std::ostream& err);

struct TCreateOptions {
  int level = 4;
  std::string fields;  // NAME:TYPE:LEN[:DEC],...
  int code_page = 0;   // 0: the engine's default language driver
  int driver = -1;     // -1: from code_page
};
int RunCreate(const std::string& table, const TCreateOptions& options);

// The single index files (.ndx) every writing command keeps as well.
using TNdxList = std::vector<std::string>;
int RunAppend(const std::string& table, TOutputFormat format,
              const TNdxList& ndx, std::istream& in, std::ostream& out,
              std::ostream& err);

// ---- Changing records (dbftool_change.cpp) ----
int RunCount(const std::string& table, const std::string& filter,
             std::ostream& out, std::ostream& err);
// Sets the fields of `set_json` (an object in dump's form) in every record
// the filter accepts.
int RunUpdate(const std::string& table, const std::string& filter,
              const std::string& set_json, const TNdxList& ndx,
              std::ostream& out, std::ostream& err);
// Marks (delete) or unmarks (recall) the records the filter accepts.
int RunDelete(const std::string& table, const std::string& filter, bool deleted,
              const TNdxList& ndx, std::ostream& out, std::ostream& err);

// ---- Rewriting tables (dbftool_rewrite.cpp): need the table alone ----
// The single indexes named are built again for the new record numbers.
int RunPack(const std::string& table, const TNdxList& ndx, std::ostream& out);
int RunZap(const std::string& table, const TNdxList& ndx, std::ostream& out);
struct TAlterOptions {
  std::vector<std::string> add;     // NAME:TYPE:LEN[:DEC]
  std::vector<std::string> drop;    // NAME
  std::vector<std::string> rename;  // OLD=NEW
  TNdxList ndx;
};
int RunAlter(const std::string& table, const TAlterOptions& options,
             std::ostream& out, std::ostream& err);

// ---- Moving data out (dbftool_sql.cpp) ----
enum TSqlDialect { sdSqlite, sdPostgres };
int RunSql(const std::string& table, TSqlDialect dialect,
           const std::string& sql_table, std::ostream& out);

// ---- Index commands (dbftool_index.cpp, dbftool_find.cpp) ----
int RunKeys(const std::string& table, const std::string& tag,
            std::ostream& out);
// Exit status 0 when every tree agrees with the records, kVerifyFailed when
// the report lists problems.
inline constexpr int kVerifyFailed = kExitFile;
int RunVerify(const std::string& table, std::ostream& out);
int RunReindex(const std::string& table, std::ostream& out);
// Rebuilds every tag from the records whatever the state of the trees.
int RunRepair(const std::string& table, std::ostream& out, std::ostream& err);

struct TTagOptions {
  bool unique = false;
  bool distinct = false;
  bool descending = false;
  std::string for_expression;
};
// Warns on `err` when a computed text key takes its length from a blank
// record and fuller records give longer values.
int RunTagAdd(const std::string& table, const std::string& name,
              const std::string& expression, const TTagOptions& options,
              std::ostream& out, std::ostream& err);
int RunTagDrop(const std::string& table, const std::string& name,
               std::ostream& out);
int RunNdxCreate(const std::string& table, const std::string& ndx,
                 const std::string& expression, bool unique, std::ostream& out);
// Records whose key begins with KEY (text) or equals it (numbers), or lies
// between LOW and HIGH; exit 1 when none.
int RunSeek(const std::string& table, const std::string& tag,
            const std::string& key, TOutputFormat format, std::ostream& out);
int RunRange(const std::string& table, const std::string& tag,
             const std::string& low, const std::string& high,
             TOutputFormat format, std::ostream& out);

// ---- Shared by the commands ----

// Opens the table in `mode` without its production index (the index
// commands open it apart, so an index we cannot read keeps nobody from the
// records). Throws EFileError for a missing or unreadable table, and for a
// table another program has open when `mode` asks for it alone.
// With `with_index` the production index is opened as well. The text's code
// page is the one SetTableCodePage named, else the one a .cpg file beside
// the table names, else the language driver's.
// The code page of the table's text for the tables opened from now on (0:
// as the .cpg file or the header says). Throws EUsageError for a code page
// that is not installed.
void SetTableCodePage(int code_page);
// The code page a .cpg file beside `table` names ("ANSI 1250", "1252",
// "CP850", "OEM 437"), or 0 when there is none or it names none we know.
int CpgCodePage(const std::string& table);
// Gives the opened `file` the code page SetTableCodePage or its .cpg file
// names, if any.
void ApplyTableCodePage(storage::TDbfFile& file, const std::string& path);
void OpenTableFile(storage::TDbfFile& file, const std::string& path,
                   pager::TPagedFileMode mode, bool with_index = false);

// The table's production index opened read-only on its own, or nullptr when
// the table has none. Throws what opening the index throws (a damaged
// header, a tag expression the parser refuses).
std::unique_ptr<idx::TIndexFile> OpenProductionIndex(storage::TDbfFile& file);

// A key of the current tag as text, in the form dump shows the value:
// character keys converted to UTF-8 without trailing blanks, numeric keys
// as the number, autoincrement keys as the integer, date keys (Julian day
// numbers, `date_keys`) as "YYYY-MM-DD", other keys in hex.
std::string KeyText(const idx::TIndexFile& index, const unsigned char* key,
                    bool date_keys = false);
// Whether the current tag's numeric keys are dates: its key type says so,
// or its expression gives a date (a single index keeps only "numeric").
bool HasDateKeys(storage::TDbfFile& file, const idx::TIndexFile& index);
// Julian day number of a day count (30 December 1899 is 2415019), and back.
double JulianDayOf(double day_count);
double DayCountOf(double julian_day);

// JSON text that never throws: bytes that are not UTF-8 become U+FFFD. A
// number kept as text (NumberJson) is written as that text.
std::string JsonText(const Json& value);

// A number kept exactly as its decimal text (a valid JSON number), since
// neither a double nor a 64-bit integer holds every number a dBase field
// may: {"$number": "12345678901234567890"}.
Json NumberJson(std::string text);
// The text of such a number, or nullptr for any other value.
const std::string* NumberText(const Json& value);
// Parses one line of JSON; numbers with a fraction, an exponent or too
// many digits for 64 bits stay exact as NumberJson. Throws ERefused with
// the parser's message when the line is not JSON.
Json ParseJsonLine(const std::string& line);

// "[sign]digits[.digits][e[sign]digits]" rounded half away from zero to
// `decimals` places and right-aligned in `width` characters, as a number
// field stores it; false when it does not fit or is not such a number.
bool FixedText(std::string_view number, int width, int decimals,
               std::string& out);
// A number text as a field stores it ("+007.50", "1.E5") as the JSON
// number with the same digits ("7.50", "1e5"). Requires a number text.
std::string JsonNumberText(std::string_view text);

// ---- Records and JSON (dbftool_json.cpp) ----

// The JSON object of one record image, fields by name (a repeated name gets
// the suffix 2, 3 … as the dataset gives it), then "_deleted".
Json RecordToJson(storage::TDbfFile& file, const unsigned char* record);

// Writes records as dump's JSON lines, fast: the common field types are
// written straight from the record bytes (text through a table of the
// code page's 256 characters, already escaped), the others through
// RecordToJson's reading of the field. The same text as
// JsonText(RecordToJson(...)).
class TJsonLineWriter {
 public:
  explicit TJsonLineWriter(storage::TDbfFile& file);
  // Appends the record's line, without the line end, to `out`.
  void Write(const unsigned char* record, std::string& out);

 private:
  // Fills bytes_ and undefined_ for the byte values from .. to - 1.
  void PrepareBytes(int from, int to);

  storage::TDbfFile& file_;
  std::vector<std::string> prefixes_;  // ",\"NAME\":" per field
  std::vector<std::string> bytes_;     // each byte as escaped UTF-8 text
  std::vector<bool> undefined_;        // bytes the code page leaves out
  bool high_bytes_ready_ = false;      // bytes 0x80 to 0xFF prepared
  bool fast_ = true;                   // no null flags to look at
};

// A record ready to append: its image and the memo texts still to be
// written (already in the table's code page), by field number.
struct TPendingRecord {
  std::vector<unsigned char> image;
  std::vector<std::pair<int, std::string>> memos;
};

// Sets the fields `object` names (in dump's form) in `pending.image`; the
// other bytes stay. Throws ERefused as BuildRecord does.
void ApplyFields(storage::TDbfFile& file, const Json& object,
                 TPendingRecord& pending);

// Builds a record from one object in dump's form. Throws ERefused
// naming the field for an unknown field, a value of the wrong kind, text
// the table's code page cannot hold, or a value that does not fit.
TPendingRecord BuildRecord(storage::TDbfFile& file, const Json& object);

// Writes the pending memos into the table's memo file and puts their
// block numbers into the image; the memo file's locks are held only while
// it writes, so several processes can append at once. Throws EFileError
// when the memo file is missing, EDbfWriteError when a write fails.
// `written`, when given, gets the first block of each memo and the memo
// file's next free block after it.
void WritePendingMemos(
    storage::TDbfFile& file, TPendingRecord& pending,
    std::vector<std::pair<int32_t, int32_t>>* written = nullptr);

// Parses "NAME:TYPE:LEN[:DEC],…" into `defs` (whose version is set).
// Throws EUsageError for a malformed or impossible field.
void ParseFieldSpecs(const std::string& field_list,
                     storage::TDbfFieldDefs& defs);

// Hexadecimal text of bytes (lower case) and back; the latter throws
// ERefused for text that is not an even number of hex digits.
std::string ToHex(const unsigned char* bytes, size_t count);
std::string FromHex(const std::string& text);

// Text bytes of a table in dump's form, kept whole where the code page
// leaves bytes undefined: such a byte from 0x80 to 0x9F becomes the C1
// code point of the same value (U+0080 to U+009F); a text with other
// undefined bytes becomes {"$bytes": "hex"}. Adds the undefined bytes to
// UndefinedBytesShown().
Json TextJson(std::string_view bytes, int code_page);
// UTF-8 text back into the code page: a C1 code point becomes the byte of
// the same value where the page leaves that byte undefined. Throws ERefused
// for characters the page lacks.
std::string TextBytes(const std::string& text, int code_page);
// {"$bytes": "hex"}: a text's bytes as they are.
bool IsBytesObject(const Json& value);
// The undefined bytes TextJson has met in this run.
int64_t& UndefinedBytesShown();

// ---- Tables, filters, output, batches (dbftool_table.cpp) ----

// Selects TAG of the table: a tag of the production index, or a single
// index file when TAG has an extension. Throws EUsageError for a tag that
// is not there.
std::unique_ptr<idx::TIndexFile> OpenTag(storage::TDbfFile& file,
                                         const std::string& tag);

// An expression as messages show it: quoted, at most its first 80 bytes.
std::string QuotedExpression(const std::string& utf8);
// "WHAT "EXPR": MESSAGE (at character N: "TOKEN")" for an expression
// `parser` refused with `error`.
std::string ExpressionError(const std::string& what, const std::string& utf8,
                            const expr::TCustomExpressionParser& parser,
                            const std::exception& error);

// A dBase expression that says which records to take, compiled once over
// the table's fields ("" takes every record). Text compares in the
// workstation's code page, as the time clock's filters do.
class TRecordFilter {
 public:
  // Throws EUsageError with the parser's message when `utf8` does not
  // compile or is not true-or-false.
  TRecordFilter(storage::TDbfFile& file, const std::string& utf8);
  ~TRecordFilter();
  // `recno`: the record's number, which RECNO() gives.
  bool Accepts(const unsigned char* record, int32_t recno);

 private:
  std::unique_ptr<storage::TDbfParser> parser_;
};

// Prints records as dump does: JSON lines, or CSV (RFC 4180, UTF-8, a
// header line of field names; deleted records left out).
class TRecordPrinter {
 public:
  TRecordPrinter(storage::TDbfFile& file, TOutputFormat format,
                 std::ostream& out);
  void Print(const unsigned char* record);
  int64_t Printed() const { return printed_; }

 private:
  storage::TDbfFile& file_;
  TOutputFormat format_;
  std::ostream& out_;
  int64_t printed_ = 0;
  std::string line_;
  std::unique_ptr<TJsonLineWriter> json_;
};

// One CSV value as RFC 4180 writes it: quoted when it holds a comma, a
// quote or a line end.
std::string CsvField(const std::string& text);
// The records of a CSV text (header line first) as objects in dump's form,
// each value typed by its field, with the line each starts on. Throws
// ERefused naming the line.
std::vector<Json> ReadCsvRecords(storage::TDbfFile& file, std::istream& in,
                                 std::vector<int64_t>& lines);

// A table opened shared for writing with every index a change must keep:
// the production index (left aside, with a warning on `err`, when it cannot
// be opened) and the single indexes named. A batch of changes is
// all-or-nothing: Begin holds every index file's tree lock, so other
// writers of the table wait and nothing slips between our records; a
// failure undoes what the batch did (Rollback) before it is reported.
class TWriteSession {
 public:
  TWriteSession(const std::string& table, const TNdxList& ndx,
                std::ostream& err);
  ~TWriteSession();
  storage::TDbfFile& File() { return *file_; }
  void Begin();
  // Appends a record (its memos first); answers its number.
  int32_t Append(TPendingRecord& record);
  // Locks record `recno`, lets `change` edit its current image and writes
  // it with its keys moved. `change` answers false to leave the record as
  // it is (Replace then answers false too). Throws EDbfError "Record
  // locked." when another program is editing the record.
  bool Replace(int32_t recno,
               const std::function<bool(TPendingRecord& record)>& change);
  // Ends the batch: what it wrote stays.
  void Commit();
  // Undoes every change of the batch, newest first.
  void Rollback();

 private:
  struct TDone {
    int32_t recno;
    bool appended;
    std::vector<unsigned char> before;  // replaced records
    std::vector<unsigned char> after;
  };
  void UndoAppends(size_t from);
  void UndoMemos();
  void EndChanges(bool clean);
  std::unique_ptr<storage::TDbfFile> file_;
  // Memos the batch wrote: first block, next free block after it.
  std::vector<std::pair<int32_t, int32_t>> memos_;
  std::vector<std::unique_ptr<idx::TIndexFile::TTreeGuard>> guards_;
  size_t changes_ = 0;  // index files with the batch's change open
  std::vector<TDone> done_;
};

// Runs `change(i)` for i = 0 .. count - 1 as one batch of `session`; a
// failure rolls the whole batch back and is thrown again as
// "WHERE(i): message", in its own class (ERefused, EFileError, ...).
void RunBatch(TWriteSession& session, size_t count,
              const std::function<std::string(size_t)>& where,
              const std::function<void(size_t)>& change);

// Tells `err` when the table's production index cannot be opened (commands
// that read the records do without it).
void NoteIndexState(storage::TDbfFile& file, const std::string& table,
                    std::ostream& err);

// Exit class of an engine error: a key a tag refused is data refused (1),
// anything else a file error (3).
int ExitOfEngineError(const std::exception& e);

}  // namespace tools

#endif  // TOOLS_DBFTOOL_H_
