/*
 * Tests TDbfParser and TDbfIndexParser against a dBase IV table that has a field of each kind,
 * plus two text fields that sit on either side of the key length limit. The fixture creates the
 * table in a temporary folder and keeps one record buffer filled with blanks. Put writes raw bytes
 * into that buffer at a field's offset, and ExtractFromRecord evaluates the current expression
 * over it. The tests cover how a plain field differs from an expression, the result types and
 * lengths, the exact refusal messages, and why filter text is trimmed while index keys are not.
 */
#include "storage/dbf_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sysutils.h"
#include "storage/dbf_dbffile.h"
#include "tests/support/support.h"

namespace storage {
namespace {

using expr::etDateTime;
using expr::etInteger;
using expr::etLogical;
using expr::etText;
using expr::ExprType;
using testing_support::TempDir;

// A table with a text, a date, a logical, numbers and a memo field.
class DbfParserTest : public ::testing::Test {
 protected:
  // The version goes on both the file and the field definitions before CreateTable. LONGO (101)
  // and CEM (100) exist only to test the key length limit on each side of it.
  void SetUp() override {
    table_.SetFileName(dir_.File("t.dbf"));
    table_.SetMode(pager::pfExclusiveCreate);
    table_.SetVersion(pager::kVersionDBase4);
    table_.SetLanguageDriver(0x25);
    table_.OpenTable();
    TDbfFieldDefs defs;
    defs.SetVersion(pager::kVersionDBase4);
    defs.AddFieldDef("NUMERO", 'C', 20, 0);
    defs.AddFieldDef("DATA", 'D', 8, 0);
    defs.AddFieldDef("ATIVO", 'L', 1, 0);
    defs.AddFieldDef("QTD", 'N', 4, 0);
    defs.AddFieldDef("OBS", 'M', 10, 0);
    defs.AddFieldDef("LONGO", 'C', 101, 0);
    defs.AddFieldDef("CEM", 'C', 100, 0);
    table_.CreateTable(defs, 512);
    // Filling with blanks makes every field read as blank, such as a blank date or number, until
    // Put writes into it.
    record_.assign(static_cast<size_t>(table_.RecordSize()), ' ');
  }
  // Puts `text` at the start of field `field` (by index).
  void Put(int field, const std::string& text) {
    const TDbfFieldDef& def = table_.FieldDefs()[field];
    // Only text.size() bytes are copied, so the rest of the field keeps its blanks. Put(0,
    // "00042") on the 20-byte NUMERO therefore gives "00042" followed by 15 blanks.
    std::memcpy(record_.data() + def.Offset(), text.data(), text.size());
  }
  std::string KeyOf(TDbfIndexParser& parser) {
    // The result is copied by KeyLength rather than read up to a NUL, so trailing blanks stay part
    // of the key.
    const char* value = parser.ExtractFromRecord(record_.data());
    return std::string(value, static_cast<size_t>(parser.KeyLength()));
  }

  TempDir dir_;
  TDbfFile table_;
  std::vector<unsigned char> record_;
};

TEST_F(DbfParserTest, PlainTextFieldIsItsStoredBytes) {
  TDbfIndexParser parser(&table_);
  // A bare field name in lower case still resolves to NUMERO, and it is not treated as an
  // expression.
  parser.SetExpression("numero");
  EXPECT_FALSE(parser.IsExpression());
  EXPECT_EQ(parser.ResultType(), etText);
  EXPECT_EQ(parser.KeyLength(), 20);
  Put(0, "00042");
  EXPECT_EQ(KeyOf(parser), "00042               ");
}

TEST_F(DbfParserTest, DtosKeyHasEightDigitsAndBlankDatesSortFirst) {
  TDbfIndexParser parser(&table_);
  parser.SetExpression("DTOS(DATA)");
  EXPECT_TRUE(parser.IsExpression());
  EXPECT_EQ(parser.ResultType(), etText);
  EXPECT_EQ(parser.KeyLength(), 8);
  // A blank date keys as 8 blanks, as dBase keys it: before every date.
  EXPECT_EQ(KeyOf(parser), "        ");
  Put(1, "20240305");
  EXPECT_EQ(KeyOf(parser), "20240305");
}

TEST_F(DbfParserTest, FieldValuesOfOtherTypes) {
  TDbfParser parser(&table_);
  Put(2, "T");
  // The number is right-aligned in the 4-byte QTD field, as the file stores it.
  Put(3, "  -7");
  struct Case {
    const char* expression;
    ExprType type;
    int length;
  } cases[] = {
      {"ATIVO", etLogical, 1}, {"QTD", etInteger, 4}, {"DATA", etDateTime, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    parser.SetExpression(c.expression);
    EXPECT_EQ(parser.ResultType(), c.type);
    EXPECT_EQ(parser.ResultLength(), c.length);
  }
  parser.SetExpression("QTD");
  int32_t value;
  // An integer result comes back as 4 raw bytes in host order, so it is copied out instead of read
  // as text.
  std::memcpy(&value, parser.ExtractFromRecord(record_.data()), 4);
  EXPECT_EQ(value, -7);
  parser.SetExpression("ATIVO");
  EXPECT_EQ(*parser.ExtractFromRecord(record_.data()), 1);
}

TEST_F(DbfParserTest, RefusesWithTheBindingMessages) {
  struct Case {
    const char* expression;
    std::string message;
  } cases[] = {
      {"NADA", "Index based on unknown field \"NADA\"."},
      {"OBS", "Field \"OBS\" is an invalid field type to base index on."},
      {"LONGO", "Index result for \"LONGO\" too long, >100 characters (101)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    // A new parser for each case makes sure that one refused expression leaves no state behind for
    // the next.
    TDbfIndexParser parser(&table_);
    try {
      parser.SetExpression(c.expression);
      ADD_FAILURE() << "no error";
    } catch (const pager::EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  TDbfIndexParser parser(&table_);
  // Exactly 100 characters is accepted; only a length above 100 is refused.
  parser.SetExpression("CEM");
  EXPECT_EQ(parser.KeyLength(), 100);
  // An operator that takes no such operands is a type error at the
  // operator, not an unknown field named "+".
  try {
    parser.SetExpression("NUMERO + 1");
    ADD_FAILURE() << "no error";
  } catch (const expr::EParserException& e) {
    EXPECT_EQ(std::string(e.what()), "Argument type mismatch");
    // The position counts from 0. In "NUMERO + 1" the characters N through O take 0 to 5, the
    // blank takes 6, and '+' takes 7.
    EXPECT_EQ(parser.ErrorPosition(), 7);
    EXPECT_EQ(parser.ErrorToken(), "+");
  }
}

TEST_F(DbfParserTest, FilterTextIsTrimmedWhileKeysKeepSpaces) {
  TDbfParser filter(&table_);
  // With raw text off, trailing blanks are trimmed, so the 20-byte field yields "ABC" and compares
  // equal to "ABC".
  filter.SetRawTextFields(false);
  filter.SetExpression("NUMERO");
  Put(0, "ABC");
  EXPECT_STREQ(filter.ExtractFromRecord(record_.data()), "ABC");
  filter.SetExpression("NUMERO = \"ABC\"");
  EXPECT_EQ(*filter.ExtractFromRecord(record_.data()), 1);
  TDbfParser logical(&table_);
  logical.SetExpression("ATIVO");
  Put(2, "F");
  // A logical 'F' gives the byte 0, just as 'T' gives 1 in the test above.
  EXPECT_EQ(*logical.ExtractFromRecord(record_.data()), 0);
}

}  // namespace
}  // namespace storage
