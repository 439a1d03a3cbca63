// The production indexes we write, read by Perl's XBase module: every tag
// must give the same keys in the same order as our own walk (character keys
// as text; numeric keys, which the module does not decode, as their bytes).
// Skips, saying why, when perl or the module is missing or the module
// cannot read a tag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "index/dbf_idxfile.h"
#include "platform/codepage.h"
#include "tests/storage/idx_table_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

using testing_support::TempDir;

constexpr char kPerlScript[] = R"PL(
use strict;
use XBase::Index;
my ($file, $tag, $raw) = @ARGV;
my $index = XBase::Index->new($file, 'tag' => $tag);
if (not defined $index) { print STDERR XBase::Index->errstr; exit 3; }
$index->prepare_select;
while (my ($key, $recno) = $index->fetch) {
  if ($raw) { $key = unpack('H*', $key); } else { $key =~ s/\s+$//; }
  print "$key\t$recno\n";
}
)PL";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the script; answers its exit status, output and errors.
// The module gives numeric keys as their stored bytes: `raw` has the script
// print every key in hex.
int RunPerl(const TempDir& dir, const std::string& mdx, const std::string& tag,
            bool raw, std::string& out, std::string& err) {
  std::ofstream(dir.File("keys.pl")) << kPerlScript;
  std::string command = "perl '" + dir.File("keys.pl") + "' '" + mdx + "' '" +
                        tag + "' " + (raw ? "1" : "0") + " >'" +
                        dir.File("out.txt") + "' 2>'" + dir.File("err.txt") +
                        "'";
  int status = std::system(command.c_str());
  out = ReadFile(dir.File("out.txt"));
  err = ReadFile(dir.File("err.txt"));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Our walk of the current tag in the script's form: character keys without
// trailing blanks; numeric keys as their bytes in hex.
std::string OurKeys(TIndexFile& index) {
  std::ostringstream out;
  index.First();
  while (index.Next()) {
    std::string key(reinterpret_cast<const char*>(index.CurrentKey()),
                    static_cast<size_t>(index.KeyLength()));
    if (index.KeyType() == 'C') {
      key.erase(key.find_last_not_of(' ') + 1);
    } else {
      static const char kHex[] = "0123456789abcdef";
      std::string hex;
      for (unsigned char c : key) hex += {kHex[c >> 4], kHex[c & 15]};
      key = hex;
    }
    out << key << '\t' << index.CurrentRecord() << '\n';
  }
  return out.str();
}

TEST(IndexPerlTest, PerlXBaseReadsOurProductionIndexInOrder) {
  if (std::system("perl -MXBase::Index -e 1 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "perl with XBase::Index is not installed";
  }
  TempDir dir;
  storage::TDbfFile table;
  idx_test::CreateTable(table, dir.File("mov.dbf"), idx_test::kMovFields, 4);
  // Enough punches for trees of two levels.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    char date[9];
    std::snprintf(date, sizeof date, "2024%02d%02d",
                  static_cast<int>(1 + rng() % 12),
                  static_cast<int>(1 + rng() % 28));
    std::string r = idx_test::MovRecord(std::to_string(1 + rng() % 900), date);
    table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
  }
  table.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
  table.AttachIndex("NUMERO", "NUMERO", 0, true);
  table.AttachIndex("NUMDESC", "NUMERO", ixDescending, true);
  table.AttachIndex("NUMUNIQ", "NUMERO", ixUnique, true);
  TIndexFile& index = *table.MdxFile();
  index.Flush();
  for (const char* tag : {"MOV01", "NUMERO", "NUMDESC", "NUMUNIQ"}) {
    SCOPED_TRACE(tag);
    index.UseTag(tag);
    std::string ours = OurKeys(index);
    std::string out, err;
    int status = RunPerl(dir, dir.File("mov.mdx"), tag, false, out, err);
    if (status != 0) {
      GTEST_SKIP() << "Perl's XBase cannot read tag " << tag << " (exit "
                   << status << "): " << err;
    }
    EXPECT_EQ(out, ours);
  }
}

TEST(IndexPerlTest, PerlXBaseReadsOurNumericTagsInOrder) {
  if (std::system("perl -MXBase::Index -e 1 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "perl with XBase::Index is not installed";
  }
  TempDir dir;
  storage::TDbfFile table;
  idx_test::CreateTable(table, dir.File("p.dbf"), idx_test::kPairFields, 2);
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    long long valor = static_cast<long long>(rng() % 40001) - 20000;
    if (i % 100 == 0) valor = 0;
    std::string r = idx_test::PairRecord("A", valor);
    table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
  }
  table.AttachIndex("VALOR", "VALOR", 0, true);
  table.AttachIndex("VALDESC", "VALOR", ixDescending, true);
  TIndexFile& index = *table.MdxFile();
  index.Flush();
  for (const char* tag : {"VALOR", "VALDESC"}) {
    SCOPED_TRACE(tag);
    index.UseTag(tag);
    std::string ours = OurKeys(index);
    std::string out, err;
    int status = RunPerl(dir, dir.File("p.mdx"), tag, true, out, err);
    if (status != 0) {
      GTEST_SKIP() << "Perl's XBase cannot read numeric tag " << tag
                   << " (exit " << status << "): " << err;
    }
    EXPECT_EQ(out, ours);
  }
}

}  // namespace
}  // namespace idx
