// The peer readers other people use on dBase files, run as separate
// programs: python3-dbfread, python3-dbf and Perl's XBase module. Each
// gives the table's records as a JSON array in dbftool dump's form (field
// names upper-cased, dates "YYYY-MM-DD", date-times "YYYY-MM-DDThh:mm:ss",
// bytes as {"$hex": ...}, "_deleted"), or an object {"error": "..."} when
// the peer cannot read the table.
#ifndef TESTS_TOOLS_PEERS_H_
#define TESTS_TOOLS_PEERS_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tools_test {

using Json = nlohmann::ordered_json;

// The records of a JSON array as the JSON lines `dbftool append` reads.
inline std::string JsonLines(const Json& records) {
  std::string text;
  for (const Json& r : records) text += r.dump() + "\n";
  return text;
}

// `encoding` is a Python codec name ("cp850"). dbfread lists live records
// first, then the deleted ones, each in file order. Bytes a code page leaves
// undefined read as the code point of the same value, as dump gives those
// from 0x80 to 0x9F. dbfread
// returns a dBase IV memo with the 8 bytes that follow it; with `dbase4_memo`
// they are cut off.
Json ReadWithDbfread(const std::string& table, const std::string& encoding,
                     bool dbase4_memo);
// Records in file order; empty memos as null.
Json ReadWithPythonDbf(const std::string& table, const std::string& encoding);
// Records in file order; `encoding` is a Perl Encode name ("cp850").
Json ReadWithPerlXBase(const std::string& table, const std::string& encoding);

// The entries of an index as Perl's XBase module reads them, in its
// order: "key<TAB>record number" lines, text keys without trailing blanks
// (decoded from `encoding`), numeric keys as numbers. `tag` names the tag
// of a production index; "" for a single index (.ndx). On failure the
// text starts with "error: ".
std::string ReadKeysWithPerlXBase(const std::string& index_file,
                                  const std::string& tag,
                                  const std::string& encoding);

// The records dbftool dump prints for `table`, as a JSON array (the test
// fails when dump does).
Json DumpRecords(const std::string& table);
// dbftool info's object for `table`.
Json TableInfo(const std::string& table);

// create's arguments for a table `table` like the one `info` describes: its
// fields, level and language driver (a level 3 table with a dBase IV memo
// file as level 4, whose memos may hold any byte).
std::vector<std::string> CreateArgumentsLike(const std::string& table,
                                             const Json& info);
// Dumps `table`, appends the dump into a table create made from its info,
// and compares the two dumps: "" when every value came back, else what
// failed or differed.
std::string DumpAppendDifference(const std::string& table);

// "" when `ours` and `peer` (arrays of records) hold the same records in the
// same order: the same field names and values, numbers equal to 1e-9
// relative. Otherwise a description of the first difference.
std::string FirstDifference(const Json& ours, const Json& peer);

}  // namespace tools_test

#endif  // TESTS_TOOLS_PEERS_H_
