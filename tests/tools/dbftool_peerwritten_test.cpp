// Tables that python3-dbf and Perl's XBase module write, at every level
// they write, read by dbftool as each of them reads its own table back:
// code pages, memo files of each kind, unknown logicals, blank numbers and
// dates, Visual FoxPro's binary types.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

// Writes one table per line of `kinds` into the folder argv[1]: three
// records with text in the table's code page, a short memo, a memo of
// several blocks, an empty one, and blank or unknown values.
constexpr char kPythonDbfWriter[] = R"PY(
import sys, datetime, decimal
import dbf
folder = sys.argv[1]
fields = 'NAME C(12); QTY N(5,0); PRICE N(8,2); BORN D; OK L; NOTE M'
kinds = [
    ('db3', 'cp437', 'Façade Ü', fields),
    ('db3', 'cp850', 'Ação Ü', fields),
    ('db3', 'cp1252', 'Ação € Ü', fields),
    ('clp', 'cp850', 'Ação Ü', fields),
    ('fp', 'cp852', 'Łódź', fields.replace('N(8,2)', 'F(8,2)')),
    ('vfp', 'cp1252', 'Ação € Ü',
     fields.replace('C(12)', 'C(12) NULL').replace('L;', 'L NULL;') +
     '; AMT Y; WHEN T; CNT I; DBL B'),
]
long_memo = ''.join('linha %03d: çÜ\r\n' % i for i in range(60))
for n, (kind, codepage, name, layout) in enumerate(kinds):
    t = dbf.Table('%s/t%d_%s_%s.dbf' % (folder, n, kind, codepage), layout,
                  dbf_type=kind, codepage=codepage)
    t.open(dbf.READ_WRITE)
    rows = [
        dict(name=name, qty=12, price=3.5, born=datetime.date(2024, 3, 5),
             ok=True, note='primeira\r\nsegunda'),
        dict(name='x', qty=-7, price=-0.25, born=dbf.Date(), ok=False,
             note=long_memo),
        dict(name='', qty=None, price=None, born=dbf.Date(), ok=dbf.Unknown,
             note=''),
    ]
    if kind == 'vfp':
        rows[2].update(name=dbf.Null, ok=dbf.Null)
    for row in rows:
        if kind == 'vfp':
            row.update(amt=decimal.Decimal('12.3456'), cnt=-5, dbl=1.5,
                       when=datetime.datetime(2024, 3, 5, 8, 30, 15))
        t.append(row)
    dbf.delete(t[1])
    t.close()
)PY";

// The same records through Perl's XBase module, at the `version` given
// (3, or 4 for dBase IV memos), with no language driver.
constexpr char kPerlXBaseWriter[] = R"PL(
use strict; use warnings; use XBase;
my ($path, $version) = @ARGV;
my $t = XBase->create(name => $path,
  field_names => ['NAME', 'QTY', 'PRICE', 'BORN', 'OK', 'NOTE'],
  field_types => ['C', 'N', 'N', 'D', 'L', 'M'],
  field_lengths => [12, 5, 8, 8, 1, 10], field_decimals => [0, 0, 2, 0, 0, 0],
  version => $version) or die XBase->errstr;
$t->set_record(0, "Fa\xe7ade \xdc", 12, 3.5, '20240305', 1,
               "primeira\r\nsegunda") or die $t->errstr;
$t->set_record(1, 'x', -7, -0.25, '', 0,
               join('', map { sprintf("linha %03d: \xe7\xdc\r\n", $_) } 0..59))
  or die $t->errstr;
$t->set_record(2, '', undef, undef, undef, undef, '') or die $t->errstr;
$t->delete_record(1) or die $t->errstr;
$t->close;
)PL";

void RunWriter(const char* interpreter, const std::string& script_name,
               const char* script, const std::vector<std::string>& args) {
  testing_support::TempDir scripts;
  const std::string path = scripts.File(script_name);
  std::ofstream(path) << script;
  std::vector<std::string> argv = {interpreter, path};
  argv.insert(argv.end(), args.begin(), args.end());
  TProcessResult result = RunProcess(argv);
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

// Our records in the form the peers give them: no _NullFlags field (an
// implementation detail the peers hide) and an empty memo as none.
Json AsPeersGiveThem(Json records, const Json& info) {
  for (Json& record : records) {
    record.erase("_NULLFLAGS");
    for (const Json& field : info["fields"]) {
      const std::string name = field["name"];
      if (field["type"] == "M" && record[name] == "") record[name] = nullptr;
    }
  }
  return records;
}

std::string CodecOf(const Json& info) {
  return "cp" + std::to_string(info["code_page"].get<int>());
}

TEST(DbftoolPeerWrittenTest, TablesPythonDbfWroteReadAsItReadsThem) {
  testing_support::TempDir dir;
  RunWriter("/usr/bin/python3", "write.py", kPythonDbfWriter, {dir.Path()});
  std::vector<std::string> tables;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().extension() == ".dbf") tables.push_back(entry.path());
  }
  std::sort(tables.begin(), tables.end());
  ASSERT_EQ(tables.size(), 6u);
  for (const std::string& table : tables) {
    SCOPED_TRACE(table);
    const Json info = TableInfo(table);
    const Json ours = AsPeersGiveThem(DumpRecords(table), info);
    const Json peer = ReadWithPythonDbf(table, CodecOf(info));
    ASSERT_TRUE(peer.is_array()) << peer.dump();
    EXPECT_EQ(FirstDifference(ours, peer), "");
    EXPECT_EQ(DumpAppendDifference(table), "");
    // The code page the writer was told is the table's.
    EXPECT_NE(table.find("_" + CodecOf(info) + ".dbf"), std::string::npos);
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(ours[2]["OK"], nullptr);  // '?' or null, not false
    if (table.find("vfp") != std::string::npos) {
      EXPECT_EQ(ours[2]["NAME"], nullptr);
    }
    EXPECT_TRUE(ours[1]["_deleted"].get<bool>());
  }
}

TEST(DbftoolPeerWrittenTest, TablesPerlXBaseWroteReadAsItReadsThem) {
  testing_support::TempDir dir;
  for (const char* version : {"3", "4"}) {
    SCOPED_TRACE(version);
    const std::string table = dir.File(std::string("v") + version + ".dbf");
    RunWriter("/usr/bin/perl", "write.pl", kPerlXBaseWriter, {table, version});
    const Json info = TableInfo(table);
    EXPECT_EQ(info["level"], std::string(version) == "3" ? 3 : 4);
    const Json ours = AsPeersGiveThem(DumpRecords(table), info);
    Json peer = ReadWithPerlXBase(table, CodecOf(info));
    ASSERT_TRUE(peer.is_array()) << peer.dump();
    EXPECT_EQ(FirstDifference(ours, peer), "");
    EXPECT_EQ(DumpAppendDifference(table), "");
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(ours[0]["NAME"], "Façade Ü");
    EXPECT_EQ(ours[0]["NOTE"], "primeira\r\nsegunda");
    // 60 lines of 15 characters, two of them two bytes long in UTF-8.
    EXPECT_EQ(ours[1]["NOTE"].get<std::string>().size(), 60u * 17);
  }
}

}  // namespace
}  // namespace tools_test
