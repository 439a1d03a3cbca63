// Field objects: conversions, their error texts, null semantics, display
// texts, validation, translation and blobs; field definitions and variants.
#include "db/fields.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>

#include "db/db_str.h"
#include "memory_dataset.h"

namespace {

using db::TField;
using db::TVariant;
using testing_db::TMemoryDataSet;

// A record with a column of every kind, open on one empty row.
class FieldsTest : public ::testing::Test {
 protected:
  // S has size 8, which the truncation case relies on. Append leaves one blank row in insert
  // state, so every field starts null.
  void SetUp() override {
    ds_.AddColumn("S", db::ftString, 8);
    ds_.AddColumn("I", db::ftInteger);
    ds_.AddColumn("SI", db::ftSmallint);
    ds_.AddColumn("W", db::ftWord);
    ds_.AddColumn("L", db::ftLargeint);
    ds_.AddColumn("F", db::ftFloat);
    ds_.AddColumn("C", db::ftCurrency);
    ds_.AddColumn("B", db::ftBoolean);
    ds_.AddColumn("D", db::ftDate);
    ds_.AddColumn("T", db::ftTime);
    ds_.AddColumn("DT", db::ftDateTime);
    ds_.AddColumn("M", db::ftMemo);
    ds_.Open();
    ds_.Append();
  }
  TField& F(const char* name) { return ds_.FieldByName(name); }

  TMemoryDataSet ds_;
};

// Passes only if call throws E with exactly this message, and records a failure if nothing is
// thrown. Exceptions of other types escape the catch and fail the test.
template <class E, class F>
void ExpectError(F call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception; expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST_F(FieldsTest, TextRoundTripsThroughEveryFieldType) {
  struct Case {
    const char* field;
    const char* text;
    const char* as_string;
  };
  // The decimal separator is a comma, so "1,5" parses. Currency shows two decimals, very small
  // floats switch to E notation, and booleans accept prefixes such as "t" and "fal".
  const Case cases[] = {
      {"S", "abc", "abc"},
      {"S", "123456789", "12345678"},  // cut to the size
      {"I", "-42", "-42"},
      {"I", "", ""},  // clears
      {"SI", "32767", "32767"},
      {"W", "65535", "65535"},
      {"L", "9000000000", "9000000000"},
      {"F", "1,5", "1,5"},
      {"F", "1234567,25", "1234567,25"},
      {"F", "0,00001", "1E-5"},
      {"C", "1234,5", "1234,50"},
      {"B", "t", "True"},
      {"B", "fal", "False"},
      {"B", "", ""},
      {"D", "15/01/2024", "15/01/2024"},
      {"T", "08:30:00", "08:30:00"},
      {"DT", "15/01/2024 08:30:00", "15/01/2024 08:30:00"},
      {"M", "texto longo de memo", "texto longo de memo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- '" + c.text + "'");
    F(c.field).SetAsString(c.text);
    EXPECT_EQ(F(c.field).AsString(), c.as_string);
    // Ties null-ness to the expected text: every case whose as_string is empty must leave the
    // field null.
    EXPECT_EQ(F(c.field).IsNull(), std::string(c.as_string).empty());
  }
}

TEST_F(FieldsTest, TypedAccessorsConvertBetweenKinds) {
  // Eight hours is a third of a day, so the string parses as a time and reads back as 1/3.
  F("S").SetAsString("08:00:00");
  EXPECT_DOUBLE_EQ(F("S").AsDateTime(), 1.0 / 3);
  F("S").SetAsInteger(6);
  EXPECT_EQ(F("S").AsString(), "6");
  EXPECT_EQ(F("S").AsInteger(), 6);
  F("S").SetAsBoolean(true);
  // A boolean written into a string field is stored as "T".
  EXPECT_EQ(F("S").AsString(), "T");
  EXPECT_TRUE(F("S").AsBoolean());
  F("S").SetAsFloat(2.5);
  EXPECT_EQ(F("S").AsString(), "2,5");

  F("I").SetAsFloat(2.5);  // ties to even
  EXPECT_EQ(F("I").AsInteger(), 2);
  F("F").SetAsInteger(7);
  EXPECT_EQ(F("F").AsInteger(), 7);
  F("L").SetAsLargeInt(INT64_C(5000000000));
  EXPECT_EQ(F("L").AsLargeInt(), INT64_C(5000000000));
  // 45306.75 becomes 45306 in the date field, while the date-time field keeps the fraction.
  F("D").SetAsDateTime(45306.75);  // a date keeps whole days
  EXPECT_DOUBLE_EQ(F("D").AsDateTime(), 45306);
  F("DT").SetAsDateTime(45306.75);
  EXPECT_DOUBLE_EQ(F("DT").AsFloat(), 45306.75);
  F("B").SetAsVariant(TVariant(true));
  EXPECT_EQ(F("B").AsVariant(), TVariant(true));
  // The text variant "12" is converted, so the field reads back the integer variant 12.
  F("I").SetAsVariant(TVariant("12"));
  EXPECT_EQ(F("I").AsVariant(), TVariant(12));
}

TEST_F(FieldsTest, FailedConversionsRaiseThePlatformTexts) {
  using db::EDatabaseError;
  using platform::EConvertError;
  struct Case {
    const char* name;
    std::function<void()> call;
    bool convert_error;  // else EDatabaseError
    const char* message;
  };
  // Parsing failures raise EConvertError, while range and type-access failures raise
  // EDatabaseError. "1.5" is refused because the separator is a comma.
  const Case cases[] = {
      {"int text", [&] { F("I").SetAsString("abc"); }, true,
       "'abc' is not a valid integer value"},
      {"float text", [&] { F("F").SetAsString("1.5"); }, true,
       "'1.5' is not a valid floating point value"},
      {"date text", [&] { F("D").SetAsString("31/02/2024"); }, true,
       "'31/02/2024' is not a valid date"},
      {"time text", [&] { F("T").SetAsString("25:00:00"); }, true,
       "'25:00:00' is not a valid time"},
      {"string as date-time", [&] { F("S").AsDateTime(); }, true,
       "'' is not a valid date and time"},
      {"string as integer",
       [&] {
         // The string field accepts "12a" as text; the error comes only when it is read as an
         // integer.
         F("S").SetAsString("12a");
         F("S").AsInteger();
       },
       true, "'12a' is not a valid integer value"},
      {"smallint range", [&] { F("SI").SetAsInteger(40000); }, false,
       "40000 is not a valid value for field 'SI'. The allowed range is "
       "-32768 to 32767"},
      {"word range", [&] { F("W").SetAsInteger(-1); }, false,
       "-1 is not a valid value for field 'W'. The allowed range is 0 to "
       "65535"},
      {"integer range", [&] { F("I").SetAsLargeInt(INT64_C(3000000000)); },
       false,
       "3000000000 is not a valid value for field 'I'. The allowed range is "
       "-2147483648 to 2147483647"},
      {"date as integer", [&] { F("D").AsInteger(); }, false,
       "Cannot access field 'D' as type Integer"},
      {"integer as date", [&] { F("I").AsDateTime(); }, false,
       "Cannot access field 'I' as type TDateTime"},
      {"integer as boolean", [&] { F("I").SetAsBoolean(true); }, false,
       "Cannot access field 'I' as type Boolean"},
      {"boolean text", [&] { F("B").SetAsString("talvez"); }, false,
       "'talvez' is not a valid boolean value for field 'B'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.convert_error) {
      ExpectError<EConvertError>(c.call, c.message);
    } else {
      ExpectError<EDatabaseError>(c.call, c.message);
    }
  }
  // The refused 40000 left SI unchanged, so it is still null from SetUp.
  EXPECT_TRUE(F("SI").IsNull());  // a refused value is not stored
}

TEST_F(FieldsTest, BlankFieldsReadAsEmptyAndZero) {
  for (const char* name : {"S", "I", "L", "F", "D", "B", "M"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(F(name).IsNull());
    EXPECT_EQ(F(name).AsString(), "");
    EXPECT_TRUE(F(name).AsVariant().IsNull());
  }
  // Typed reads of a null field give zero or false rather than raising.
  EXPECT_EQ(F("I").AsInteger(), 0);
  EXPECT_EQ(F("F").AsFloat(), 0);
  EXPECT_EQ(F("D").AsDateTime(), 0);
  EXPECT_FALSE(F("B").AsBoolean());
  F("I").SetAsInteger(5);
  F("I").Clear();
  EXPECT_TRUE(F("I").IsNull());
}

TEST_F(FieldsTest, DisplayTextsAndWidths) {
  F("F").SetAsFloat(1234.5);
  F("C").SetAsFloat(1234.5);
  F("D").SetAsString("05/03/2024");
  EXPECT_EQ(F("F").DisplayText(), "1234,5");
  // Display text groups thousands with "." and shows two decimals, where AsString gave "1234,50"
  // without grouping.
  EXPECT_EQ(F("C").DisplayText(), "1.234,50");
  EXPECT_EQ(F("D").DisplayText(), "05/03/2024");
  // A memo shows "(Memo)" while empty and "(MEMO)" once it holds content.
  EXPECT_EQ(F("M").DisplayText(), "(Memo)");
  F("M").SetAsString("x");
  EXPECT_EQ(F("M").DisplayText(), "(MEMO)");
  EXPECT_EQ(F("S").DisplayWidth(), 8);
  // 11 matches the length of "-2147483648" and 10 matches "dd/mm/yyyy"; S defaults to its size of
  // 8.
  EXPECT_EQ(F("I").DisplayWidth(), 11);
  EXPECT_EQ(F("D").DisplayWidth(), 10);
  F("S").SetDisplayWidth(3);
  EXPECT_EQ(F("S").DisplayWidth(), 3);
  // The label defaults to the field name, and DisplayName uses the label once one is set.
  EXPECT_EQ(F("S").DisplayLabel(), "S");
  F("S").SetDisplayLabel("Sigla");
  EXPECT_EQ(F("S").DisplayName(), "Sigla");
}

TEST_F(FieldsTest, OnValidateSeesTheNewValueAndMayRejectIt) {
  F("S").SetAsString("velho");
  std::vector<std::string> seen;
  // OnValidate already sees the new value and runs before OnChange. When it throws, the old value
  // stays and OnChange is skipped, as the seen list shows.
  F("S").OnValidate = [&](TField& f) {
    seen.push_back(f.AsString());
    if (f.AsString() == "ruim") throw db::EDatabaseError("rejected");
  };
  F("S").OnChange = [&](TField& f) {
    seen.push_back("changed " + f.AsString());
  };
  F("S").SetAsString("novo");
  EXPECT_THROW(F("S").SetAsString("ruim"), db::EDatabaseError);
  EXPECT_EQ(F("S").AsString(), "novo");
  EXPECT_EQ(seen, (std::vector<std::string>{"novo", "changed novo", "ruim"}));
}

TEST_F(FieldsTest, ReadOnlyFieldRefusesValues) {
  F("S").SetReadOnly(true);
  F("S").SetDisplayLabel("Sigla");
  // The message names the field by its display label, not by its field name.
  ExpectError<db::EDatabaseError>([&] { F("S").SetAsString("x"); },
                                  "Field 'Sigla' cannot be modified");
  EXPECT_FALSE(F("S").CanModify());
  EXPECT_TRUE(F("I").CanModify());
}

TEST_F(FieldsTest, StringFieldsTranslateBetweenCodePages) {
  // With to_table true the text is converted for storage, so the record holds upper case while
  // reads return lower case.
  ds_.translator = [](std::string_view text, bool to_table) {
    std::string out(text);
    for (char& c : out) {
      auto u = static_cast<unsigned char>(c);
      c = static_cast<char>(to_table ? std::toupper(u) : std::tolower(u));
    }
    return out;
  };
  F("S").SetAsString("abc");
  // The buffer has 9 bytes: the string size of 8 plus a terminator. GetData copies the stored
  // bytes.
  char raw[9] = {};
  ASSERT_TRUE(F("S").GetData(raw));
  EXPECT_STREQ(raw, "ABC");
  EXPECT_EQ(F("S").AsString(), "abc");
  // With transliteration off, reads return the stored bytes unchanged.
  static_cast<db::TStringField&>(F("S")).SetTransliterate(false);
  EXPECT_EQ(F("S").AsString(), "ABC");
}

TEST_F(FieldsTest, MemoContentsFollowEditPostAndCancel) {
  F("M").SetAsString("primeiro");
  ds_.Post();
  EXPECT_EQ(F("M").AsString(), "primeiro");
  // After Post the dataset is in browse state, so a write stream is refused.
  ExpectError<db::EDatabaseError>(
      [&] { ds_.CreateBlobStream(F("M"), db::bmWrite); },
      "Dataset not in edit or insert mode");
  auto reader = ds_.CreateBlobStream(F("M"), db::bmRead);
  // "primeiro" is 8 bytes.
  EXPECT_EQ(reader->Size(), 8);
  ds_.Edit();
  F("M").SetAsString("segundo");
  EXPECT_TRUE(ds_.Modified());
  ds_.Cancel();
  EXPECT_EQ(F("M").AsString(), "primeiro");
  ds_.Edit();
  auto writer = ds_.CreateBlobStream(F("M"), db::bmReadWrite);
  // The append goes through the stream rather than a field setter, so FieldChanged reports it
  // before Post.
  writer->Seek(0, db::soEnd);
  writer->Write("!", 1);
  ds_.FieldChanged(F("M"));
  ds_.Post();
  EXPECT_EQ(F("M").AsString(), "primeiro!");
}

TEST(FieldDefsTest, NamesAreUniqueWithoutRegardToCase) {
  db::TFieldDefs defs;
  defs.Add("NOME", db::ftString, 20);
  defs.Add("A\xE7\xE3o", db::ftString, 5);  // code page 1252
  // Lookups ignore case, including for the non-ASCII bytes of the second name.
  EXPECT_EQ(defs.IndexOf("nome"), 0);
  EXPECT_EQ(defs.IndexOf("A\xC7\xC3O"), 1);
  EXPECT_EQ(defs.Find("x"), nullptr);
  // A name differing only in case counts as a duplicate.
  ExpectError<db::EDatabaseError>([&] { defs.Add("Nome", db::ftInteger); },
                                  "Duplicate field name 'Nome'");
  // ftCursor has no default field class, so CreateDefaultField raises.
  db::TFieldDef cursor{"CUR", db::ftCursor};
  ExpectError<db::EDatabaseError>([&] { db::CreateDefaultField(cursor); },
                                  "Field 'CUR' is of an unknown type");
}

TEST(FieldDefsTest, DeclaredFieldsBecomeDefinitions) {
  TMemoryDataSet ds;
  ds.AddField<db::TStringField>("NUMERO", 20).SetRequired(true);
  ds.AddField<db::TDateField>("DATA");
  // Builds definitions from the declared fields, taking size and required from them and the data
  // type from the field class.
  ds.InitFieldDefsFromFields();
  ASSERT_EQ(ds.FieldDefs().Count(), 2);
  EXPECT_EQ(ds.FieldDefs()[0].size, 20);
  EXPECT_TRUE(ds.FieldDefs()[0].required);
  EXPECT_EQ(ds.FieldDefs()[1].data_type, db::ftDate);
}

TEST(VariantTest, FloatTextUsesTheWorkstationFormat) {
  struct Case {
    double value;
    const char* text;
  };
  // At most 15 significant digits are shown, so 1/3 gives fifteen 3s. 123456789012345 stays plain,
  // while 1e15 and 1e20 switch to E notation with no sign or padding.
  const Case cases[] = {
      {0, "0"},
      {100, "100"},
      {1.5, "1,5"},
      {-2.25, "-2,25"},
      {0.0001, "0,0001"},
      {1.5e-5, "1,5E-5"},
      {1e20, "1E20"},
      {1e15, "1E15"},
      {123456789012345.0, "123456789012345"},
      {1.0 / 3, "0,333333333333333"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db::FloatToText(c.value), c.text) << c.value;
  }
  // Infinity prints as "INF".
  EXPECT_EQ(db::FloatToText(INFINITY), "INF");
}

TEST(VariantTest, EqualityFollowsThePlatform) {
  struct Case {
    TVariant a, b;
    bool equal;
  };
  // String comparison is case-sensitive, and numbers compare across integer and float. "1,5"
  // converts to 1.5, null equals only null, true equals -1, a date equals its day number, and
  // arrays compare element by element.
  const Case cases[] = {
      {"a", "a", true},
      {"a", "A", false},
      {1, 1.0, true},
      {"1,5", 1.5, true},
      {"x", 1, false},
      {TVariant(), TVariant(), true},
      {TVariant(), 0, false},
      {TVariant(), "", false},
      {true, -1, true},
      {TVariant::FromDateTime(45306), 45306, true},
      {TVariant::Array({1, "a"}), TVariant::Array({1, "a"}), true},
      {TVariant::Array({1, "a"}), TVariant::Array({1, "b"}), false},
  };
  // The cases carry no names, so a failure reports its index.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
  }
}

}  // namespace
