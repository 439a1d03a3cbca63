/*
 * Runs other people's dBase readers as child interpreters over the embedded scripts and compares
 * their JSON with dbftool's own dump; it also does a dump-and-append round trip. Each reader goes
 * through RunScript, which writes the script to a temporary folder, passes the table path and
 * encoding as arguments, and turns a nonzero exit or unparsable output into an {"error": ...}
 * object. Callers therefore see a failure as a value that is not an array. FirstDifference walks
 * two record arrays side by side, and DumpAppendDifference chains TableInfo, CreateArgumentsLike,
 * dump and append through RunTool before calling it.
 */
#include "tests/tools/peers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/support/support.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

// Live records come first, then t.deleted, each tagged with _deleted. load=False makes dbfread
// read records from disk as it iterates. Exceptions are printed as a JSON error object, so the
// script exits zero even on a table it cannot read. The 8-byte cut applies only to string values
// of memo fields.
constexpr char kDbfread[] = R"PY(
import sys, json, codecs, datetime, decimal
from dbfread import DBF

# A byte the code page leaves undefined as the code point of its value, as
# dump shows those from 0x80 to 0x9F.
codecs.register_error('c1', lambda e: (
    ''.join(chr(b) for b in e.object[e.start:e.end]), e.end))

def conv(v):
    if isinstance(v, datetime.datetime): return v.strftime('%Y-%m-%dT%H:%M:%S')
    if isinstance(v, datetime.date): return '%04d-%02d-%02d' % (v.year, v.month, v.day)
    if isinstance(v, (bytes, bytearray)): return {'$hex': v.hex()}
    if isinstance(v, decimal.Decimal): return float(v)
    return v

path, enc, dbase4_memo = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
try:
    t = DBF(path, encoding=enc, ignore_missing_memofile=True,
            char_decode_errors='c1', load=False)
    memos = {f.name for f in t.fields if f.type == 'M'}
    out = []
    for deleted, records in ((False, t), (True, t.deleted)):
        for r in records:
            d = {}
            for k, v in r.items():
                if dbase4_memo and k in memos and isinstance(v, str):
                    v = v[:-8]
                d[k.upper()] = conv(v)
            d['_deleted'] = deleted
            out.append(d)
    print(json.dumps(out))
except Exception as e:
    print(json.dumps({'error': '%s: %s' % (type(e).__name__, e)}))
)PY";

// Unknown, Null and empty dates become null. Only non-memo text loses its trailing blanks, so memo
// text keeps them, while an empty memo becomes null to match dump.
constexpr char kPythonDbf[] = R"PY(
import sys, json, datetime, decimal
import dbf

def conv(v):
    if v is None or v is dbf.Unknown or v is dbf.Null: return None
    if isinstance(v, dbf.Logical): return bool(v)
    if isinstance(v, (dbf.DateTime, datetime.datetime)):
        return None if not v else v.strftime('%Y-%m-%dT%H:%M:%S')
    if isinstance(v, decimal.Decimal): return float(v)
    if isinstance(v, dbf.Date): return None if not v else v.strftime('%Y-%m-%d')
    if isinstance(v, datetime.date): return v.strftime('%Y-%m-%d')
    return v

path, enc = sys.argv[1], sys.argv[2]
try:
    t = dbf.Table(path, codepage=enc)
    t.open(dbf.READ_ONLY)
    out = []
    for r in t:
        d = {}
        for n in t.field_names:
            v = conv(r[n])
            memo = t.field_info(n).field_type in (ord('M'), 'M')
            if memo and v == '':
                v = None
            elif isinstance(v, str) and not memo:
                v = v.rstrip(' ')
            d[n.upper()] = v
        d['_deleted'] = bool(dbf.is_deleted(r))
        out.append(d)
    t.close()
    print(json.dumps(out))
except Exception as e:
    print(json.dumps({'error': '%s: %s' % (type(e).__name__, e)}))
)PY";

// Walks record numbers 0 through last_record, so deleted records stay in file order with their
// flag. Numbers are forced numeric with + 0. Character values are right-trimmed before decoding,
// while memos are only decoded. A stored date "20240305" is split into "2024-03-05". Perl hashes
// have no key order, which is harmless because FirstDifference looks fields up by key.
constexpr char kPerlXBase[] = R"PL(
use strict; use warnings; use XBase; use JSON::PP; use Encode;
my ($path, $enc) = @ARGV;
my $t = XBase->new($path);
if (!$t) { print encode_json({error => XBase->errstr}); exit 0; }
my @names = $t->field_names; my @types = $t->field_types;
my @out;
for my $i (0 .. $t->last_record) {
  my ($deleted, @values) = $t->get_record($i);
  my %r = (_deleted => $deleted ? JSON::PP::true : JSON::PP::false);
  my @keys = ('_deleted');
  for my $k (0 .. $#names) {
    my ($v, $type) = ($values[$k], $types[$k]);
    if (!defined $v) {
    } elsif ($type eq 'C' or $type eq 'M') {
      $v =~ s/ +$// if $type eq 'C';
      $v = decode($enc, $v);
    } elsif ($type eq 'N' or $type eq 'F') {
      $v = $v + 0;
    } elsif ($type eq 'L') {
      $v = $v ? JSON::PP::true : JSON::PP::false;
    } elsif ($type eq 'D' and $v =~ /^[0 ]*$/) {
      $v = undef;  # the module writes an empty date as "       0"
    } elsif ($type eq 'D') {
      $v = substr($v, 0, 4) . '-' . substr($v, 4, 2) . '-' . substr($v, 6, 2);
    }
    $r{uc $names[$k]} = $v;
  }
  push @out, \%r;
}
print JSON::PP->new->utf8->encode(\@out);
)PL";

// Walks an index through the module's documented select-and-fetch calls.
constexpr char kPerlXBaseKeys[] = R"PL(
use strict; use warnings; use XBase::Index; use JSON::PP; use Encode;
my ($path, $tag, $enc) = @ARGV;
my $index = $tag eq '' ? XBase::Index->new($path)
                       : XBase::Index->new($path, 'tag' => $tag);
if (!$index) { print encode_json({error => XBase::Index->errstr}); exit 0; }
$index->prepare_select;
my @out;
while (my ($key, $recno) = $index->fetch) {
  $key =~ s/ +$// unless $key =~ /^-?[0-9.eE+-]+$/;
  push @out, [decode($enc, $key), $recno + 0];
}
print JSON::PP->new->utf8->encode(\@out);
)PL";

// The TempDir lives only for this call, which is enough because RunProcess waits for the child to
// end before returning. The child's argv is the interpreter, then the script path, then `args`.
Json RunScript(const char* interpreter, const char* name, const char* script,
               const std::vector<std::string>& args) {
  testing_support::TempDir dir;
  std::string path = dir.File(name);
  // The temporary ofstream is flushed and closed at the end of this statement, before the
  // interpreter opens the file.
  std::ofstream(path) << script;
  std::vector<std::string> argv = {interpreter, path};
  argv.insert(argv.end(), args.begin(), args.end());
  TProcessResult result = RunProcess(argv);
  // The scripts report their own errors with exit 0, so this branch catches failures outside their
  // handling, such as a failed import, and also -1 after the timeout or -2 after a signal.
  if (result.exit_code != 0) {
    return Json{{"error", "exit " + std::to_string(result.exit_code) + ": " +
                              result.err}};
  }
  // Malformed or empty output makes parse throw; that becomes an error object rather than a test
  // failure here.
  try {
    return Json::parse(result.out);
  } catch (const Json::parse_error& e) {
    return Json{{"error", std::string("bad output: ") + e.what()}};
  }
}

}  // namespace

// dbase4_memo reaches the script as "1" or "0", and the script compares argv[3] with '1'.
Json ReadWithDbfread(const std::string& table, const std::string& encoding,
                     bool dbase4_memo) {
  return RunScript("/usr/bin/python3", "dbfread_dump.py", kDbfread,
                   {table, encoding, dbase4_memo ? "1" : "0"});
}

Json ReadWithPythonDbf(const std::string& table, const std::string& encoding) {
  return RunScript("/usr/bin/python3", "dbf_dump.py", kPythonDbf,
                   {table, encoding});
}

Json ReadWithPerlXBase(const std::string& table, const std::string& encoding) {
  return RunScript("/usr/bin/perl", "xbase_dump.pl", kPerlXBase,
                   {table, encoding});
}

// A result that is not an array, whether the script's error object or RunScript's, comes back as
// "error: " followed by its JSON text.
std::string ReadKeysWithPerlXBase(const std::string& index_file,
                                  const std::string& tag,
                                  const std::string& encoding) {
  Json entries = RunScript("/usr/bin/perl", "xbase_keys.pl", kPerlXBaseKeys,
                           {index_file, tag, encoding});
  if (!entries.is_array()) return "error: " + entries.dump();
  std::string text;
  for (const Json& entry : entries) {
    const Json& key = entry[0];
    // String keys are shown raw, while numeric keys go through dump, so 12 shows as 12 and 1.5 as
    // 1.5, unquoted.
    std::string shown = key.is_string() ? key.get<std::string>() : key.dump();
    text += shown + "\t" + std::to_string(entry[1].get<int64_t>()) + "\n";
  }
  return text;
}

// dump prints one JSON record per line, and each line is parsed on its own into the array. A
// failed dump only records a test failure, so whatever lines came out are still returned.
Json DumpRecords(const std::string& table) {
  TProcessResult result = RunTool({"dump", table});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  Json records = Json::array();
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    records.push_back(Json::parse(line));
  }
  return records;
}

Json TableInfo(const std::string& table) {
  TProcessResult result = RunTool({"info", table});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // On a failed info, the EXPECT above records the failure and an empty object is returned instead
  // of parsing the output.
  return result.exit_code == 0 ? Json::parse(result.out) : Json::object();
}

namespace {

// A value's JSON text, cut for messages.
std::string Short(const Json& value) {
  // The replace handler substitutes invalid UTF-8 instead of throwing, so odd bytes in a value
  // cannot abort a failure message.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return text.size() > 160 ? text.substr(0, 160) + "..." : text;
}

bool SameValue(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    double x = a.get<double>(), y = b.get<double>();
    // The tolerance is relative to the first value, with a floor of 1e-9 for values under 1. For
    // example, 12.3456 and 12.34560000001 differ by 1e-11, below 1.23456e-8, so they match.
    // Integers and floats both compare as doubles, so 5 matches 5.0.
    return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(x));
  }
  // Everything else, including a number against a string, uses plain JSON equality.
  return a == b;
}

}  // namespace

std::string FirstDifference(const Json& ours, const Json& peer) {
  // Only `peer` is checked for being an array, because a reader's failure arrives as an error
  // object.
  if (!peer.is_array()) return "peer: " + peer.dump();
  if (ours.size() != peer.size()) {
    return "records: " + std::to_string(ours.size()) + " against " +
           std::to_string(peer.size());
  }
  for (size_t i = 0; i < ours.size(); ++i) {
    const Json& a = ours[i];
    const Json& b = peer[i];
    // Equal field counts, plus every key of `a` found in `b` with a matching value, mean both
    // records hold the same keys. Key order does not matter.
    if (a.size() != b.size()) {
      return "record " + std::to_string(i) + ": " + Short(a) + " against " +
             Short(b);
    }
    for (const auto& [key, value] : a.items()) {
      if (!b.contains(key) || !SameValue(value, b[key])) {
        return "record " + std::to_string(i) + " field " + key + ": " +
               Short(value) + " against " +
               (b.contains(key) ? Short(b[key]) : std::string("nothing"));
      }
    }
  }
  return std::string();
}

// create's arguments for a table like the one `info` describes.
std::vector<std::string> CreateArgumentsLike(const std::string& table,
                                             const Json& info) {
  // Each field becomes NAME:TYPE:LENGTH:DECIMAL, with :NULL added when info marks it nullable, and
  // fields are joined by commas. For example, numeric field N of length 6 gives "N:N:6:0".
  std::string fields;
  for (const Json& field : info["fields"]) {
    if (!fields.empty()) fields += ",";
    fields += field["name"].get<std::string>() + ":" +
              field["type"].get<std::string>() + ":" +
              std::to_string(field["length"].get<int>()) + ":" +
              std::to_string(field["decimal"].get<int>());
    if (field.contains("nullable")) fields += ":NULL";
  }
  std::vector<std::string> args = {
      "create",   table, "--level", std::to_string(info["level"].get<int>()),
      "--fields", fields};
  // A dBase IV memo file under a table without a driver (version 0x8B):
  // level 4, whose memos may hold any byte, in the same code page.
  const bool dbase4_memo =
      info["level"] == 3 && (info["version"].get<int>() & 0x08) != 0;
  // args[3] is the value after --level.
  if (dbase4_memo) args[3] = "4";
  const int driver = info["language_driver"];
  // A nonzero driver is passed as is. With none, a code page is passed only above level 3 or in
  // the dBase IV memo case, so a plain level 3 table gets neither option.
  if (driver != 0) {
    args.insert(args.end(), {"--driver", std::to_string(driver)});
  } else if (info["level"] != 3 || dbase4_memo) {
    args.insert(args.end(),
                {"--code-page", std::to_string(info["code_page"].get<int>())});
  }
  return args;
}

// Each failing step returns at once with its stderr, and the copy's folder is removed on return.
std::string DumpAppendDifference(const std::string& table) {
  const Json info = TableInfo(table);
  TProcessResult dump = RunTool({"dump", table});
  if (dump.exit_code != 0) return "dump: " + dump.err;
  testing_support::TempDir dir;
  const std::string copy = dir.File("copy.dbf");
  TProcessResult made = RunTool(CreateArgumentsLike(copy, info));
  if (made.exit_code != 0) return "create: " + made.err;
  TProcessResult append = RunTool({"append", copy}, dump.out);
  if (append.exit_code != 0) return "append: " + append.err;
  // The null flags' spare bits are each writer's own; the nulls they hold
  // show in the other fields.
  Json before = DumpRecords(table), after = DumpRecords(copy);
  for (Json* records : {&before, &after}) {
    for (Json& record : *records) record.erase("_NULLFLAGS");
  }
  // The copy is passed first, so a message reads the copy's value "against" the original's.
  return FirstDifference(after, before);
}

}  // namespace tools_test
