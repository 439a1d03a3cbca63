// The table of expressions as dBase users write them
// (tests/support/dbase_cases.h), through the record filter's parser and an
// index tag's key parser over a real table file; and numbers no type here
// holds, which are refused rather than read as 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pager/dbf_common.h"
#include "storage/dbf_dbffile.h"
#include "storage/dbf_parser.h"
#include "tests/support/dbase_cases.h"
#include "tests/support/support.h"

namespace storage {
namespace {

using testing_support::kDbaseCases;
using testing_support::kDbaseCaseValues;
using testing_support::TDbaseCase;
using testing_support::TempDir;

class DbaseCasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.SetFileName(dir_.File("t.dbf"));
    table_.SetMode(pager::pfExclusiveCreate);
    table_.SetVersion(pager::kVersionDBase4);
    table_.SetLanguageDriver(0x25);
    table_.OpenTable();
    TDbfFieldDefs defs;
    defs.SetVersion(pager::kVersionDBase4);
    defs.AddFieldDef("NOME", 'C', 10, 0);
    defs.AddFieldDef("QTD", 'N', 5, 0);
    defs.AddFieldDef("DT", 'D', 8, 0);
    defs.AddFieldDef("A", 'N', 20, 0);
    defs.AddFieldDef("P", 'N', 8, 3);
    table_.CreateTable(defs, 512);
    for (const auto& values : kDbaseCaseValues) {
      records_.push_back(Image(values));
    }
  }
  // The stored image of a record: text left-justified, numbers right.
  std::vector<unsigned char> Image(const std::string_view (&values)[5]) {
    std::vector<unsigned char> record(static_cast<size_t>(table_.RecordSize()),
                                      ' ');
    for (int i = 0; i < 5; ++i) {
      const TDbfFieldDef& def = table_.FieldDefs()[i];
      std::string_view value = values[i];
      size_t at = static_cast<size_t>(def.Offset());
      if (def.NativeFieldType() == 'N') {
        at += static_cast<size_t>(def.Size()) - value.size();
      }
      std::copy(value.begin(), value.end(), record.begin() + at);
    }
    return record;
  }
  // The numbers of the records `parser` gives true for.
  std::string Picks(TDbfParser& parser) {
    std::string picks;
    for (size_t i = 0; i < records_.size(); ++i) {
      parser.SetRecordNumber(static_cast<int32_t>(i + 1));
      if (*parser.ExtractFromRecord(records_[i].data()) == 0) continue;
      if (!picks.empty()) picks += ' ';
      picks += std::to_string(i + 1);
    }
    return picks;
  }

  TempDir dir_;
  TDbfFile table_;
  std::vector<std::vector<unsigned char>> records_;
};

// As a record filter compiles them (dbf.cpp): texts trimmed in the
// workstation's code page, "=" with wildcards.
TEST_F(DbaseCasesTest, FilterParserPicksWhatDbasePicks) {
  for (const TDbaseCase& c : kDbaseCases) {
    SCOPED_TRACE(c.expression);
    TDbfParser parser(&table_);
    parser.SetRawTextFields(false);
    parser.SetWildcardEquals(true);
    parser.SetExpression(c.expression);
    EXPECT_EQ(parser.ResultType(), expr::etLogical);
    EXPECT_EQ(Picks(parser), c.picks);
  }
}

// As an index tag compiles them: raw text fields, exact "=".
TEST_F(DbaseCasesTest, KeyParserPicksWhatDbasePicks) {
  for (const TDbaseCase& c : kDbaseCases) {
    if (c.filter_only) continue;
    SCOPED_TRACE(c.expression);
    TDbfIndexParser parser(&table_);
    parser.SetExpression(c.expression);
    EXPECT_EQ(parser.KeyLength(), 1);
    EXPECT_EQ(Picks(parser), c.picks);
  }
}

// A 20-digit field holds values 64 bits cannot: such a value is refused
// with its field and value named, in filters and keys alike, while the
// values that fit are read exactly.
TEST_F(DbaseCasesTest, NumbersBeyond64BitsAreRefusedNotReadAsZero) {
  std::string_view huge[5] = {"x", "1", "", "99999999999999999999", ""};
  std::string_view most[5] = {"y", "1", "", "9223372036854775807", ""};
  std::string_view negative[5] = {"z", "1", "", "-9223372036854775809", ""};
  TDbfIndexParser key(&table_);
  key.SetExpression("A");
  TDbfParser filter(&table_);
  filter.SetRawTextFields(false);
  filter.SetExpression("A = 0");
  for (TDbfParser* parser : {static_cast<TDbfParser*>(&key), &filter}) {
    for (auto* values : {&huge, &negative}) {
      std::vector<unsigned char> record = Image(*values);
      try {
        parser->ExtractFromRecord(record.data());
        ADD_FAILURE() << "read " << (*values)[3];
      } catch (const pager::EDbfError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Field \"A\" holds " + std::string((*values)[3]) +
                      ", beyond the 19 digits an expression computes with.");
      }
    }
  }
  std::vector<unsigned char> record = Image(most);
  int64_t value;
  std::memcpy(&value, key.ExtractFromRecord(record.data()), sizeof value);
  EXPECT_EQ(value, INT64_MAX);
  EXPECT_EQ(*filter.ExtractFromRecord(record.data()), 0);
}

}  // namespace
}  // namespace storage
