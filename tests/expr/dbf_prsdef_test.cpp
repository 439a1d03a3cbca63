/*
 * Tests the parser's building blocks directly: the TExprBuffer and its TDynamicType writer, the
 * argument letters and limits of TFunction words, and the constant and variable words. The writer
 * appends at the buffer's pos and stores fixed-size values at pos without moving it. It grows the
 * buffer in 32-byte steps, and contents and offset survive the growth.
 */
#include "expr/dbf_prsdef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "expr/dbf_prsstr.h"

namespace expr {
namespace {

// Grow(n) sets the capacity to the next multiple of 32 strictly above n: 31 gives 32, 32 gives 64
// and 64 gives 96.
TEST(ExprBufferTest, GrowGoesToTheNextMultipleOf32AboveTheSize) {
  struct Case {
    int n, capacity;
  } cases[] = {{0, 32}, {31, 32}, {32, 64}, {33, 64}, {63, 64}, {64, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    TExprBuffer buffer;
    buffer.Allocate(kBufferStep);
    TDynamicType writer(&buffer);
    writer.Append("abcdef", 6);
    writer.Grow(c.n);
    EXPECT_EQ(buffer.capacity, c.capacity);
    // Contents and the write position's offset survive.
    EXPECT_EQ(buffer.pos - buffer.start, 6);
    EXPECT_EQ(std::string(buffer.start, 6), "abcdef");
  }
}

TEST(ExprBufferTest, AppendKeepsAZeroAfterTheTextAndGrowsOnlyWhenNeeded) {
  TExprBuffer buffer;
  buffer.Allocate(kBufferStep);
  TDynamicType writer(&buffer);
  // 28 bytes plus the 4 an append reserves fill the 32 exactly.
  writer.Append(std::string(28, 'a').c_str(), 28);
  EXPECT_EQ(buffer.capacity, 32);
  // One more byte needs 29 + 4 = 33 bytes, so the capacity steps to 64.
  writer.Append("b", 1);
  EXPECT_EQ(buffer.capacity, 64);
  EXPECT_EQ(std::string(buffer.start), std::string(28, 'a') + "b");
  // A rewound writer overwrites from the start.
  writer.Rewind();
  writer.Append("c", 1);
  EXPECT_STREQ(buffer.start, "c");
  // A fixed-size value is stored without moving the position.
  int32_t value = 1234;
  writer.Store(&value, sizeof value);
  EXPECT_EQ(buffer.pos - buffer.start, 1);
  int32_t read;
  std::memcpy(&read, buffer.pos, sizeof read);
  EXPECT_EQ(read, 1234);
}

// The argument-type string holds at most six letters. A seventh is refused with
// kStrTooManyArguments, for functions and operators alike.
TEST(ExprWordTest, FunctionsTakeAtMostSixArgumentLetters) {
  auto make = [](const char* types) {
    return TFunction::NewFunction("F", "", types, 0, etText, nullptr, "");
  };
  EXPECT_EQ(make("SSSSSS")->MaxArgs(), 6);
  try {
    make("SSSSSSS");
    ADD_FAILURE();
  } catch (const EParserException& e) {
    EXPECT_STREQ(e.what(), kStrTooManyArguments);
  }
  EXPECT_THROW(
      TFunction::NewOperator("+", "IIIIIII", 40, etInteger, nullptr, ""),
      EParserException);

  // An operator's minimum argument count equals its letter count here, and it carries a
  // precedence. A function has precedence 0 and may carry an alias.
  auto op = TFunction::NewOperator("-", "II", 40, etInteger, nullptr, "");
  EXPECT_TRUE(op->IsOperator());
  EXPECT_EQ(op->MinArgs(), 2);
  EXPECT_EQ(op->Precedence(), 40);
  auto fn =
      TFunction::NewFunction("SUBSTR", "SUBS", "SII", 3, etText, nullptr, "");
  EXPECT_FALSE(fn->IsOperator());
  EXPECT_EQ(fn->Precedence(), 0);
  EXPECT_EQ(fn->Alias(), "SUBS");
}

TEST(ExprWordTest, ArgumentLettersMapToTypes) {
  const std::string_view letters = "ISBLFDX";
  const ExprType types[] = {etInteger, etText,     etLogical, etLargeInteger,
                            etFloat,   etDateTime, etUnknown};
  for (size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(ExprTypeOfLetter(letters[i]), types[i]) << letters[i];
  }
  // The codes are part of the interface.
  EXPECT_EQ(etText, 1);
  EXPECT_EQ(etDateTime, 5);
  EXPECT_EQ(etUnknown, 9);
}

// The name always keeps the token as written. A lone quote gives an empty value, while an unclosed
// or mismatched token keeps its quotes in the value.
TEST(ExprWordTest, TextLiteralLosesMatchingQuotesOnly) {
  struct Case {
    std::string_view token, value;
  } cases[] = {
      {"'abc'", "abc"}, {"\"a'b\"", "a'b"},   {"''", ""},
      {"'abc", "'abc"}, {"'abc\"", "'abc\""}, {"'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    auto constant = TStringConstant::FromToken(c.token);
    EXPECT_EQ(constant->Value(), c.value);
    EXPECT_EQ(constant->Name(), c.token);
  }
  // FromValue takes the text as the value, so its quotes stay.
  EXPECT_EQ(TStringConstant::FromValue("'x'")->Value(), "'x'");
}

TEST(ExprWordTest, OnlyConstantsAndVariablesAreValueWords) {
  int32_t i = 0;
  const char* text = "";
  EXPECT_TRUE(TIntegerConstant(5).IsValueWord());
  EXPECT_EQ(TIntegerConstant(-5).Name(), "-5");
  EXPECT_TRUE(TBooleanConstant(true).IsValueWord());
  EXPECT_TRUE(TStringConstant::FromValue("x")->IsValueWord());
  EXPECT_TRUE(TIntegerVariable("I", &i).IsValueWord());
  TStringVariable variable("S", &text);
  EXPECT_TRUE(variable.IsValueWord());
  // -1 as the fixed length means the variable's length is not fixed.
  EXPECT_EQ(variable.FixedLength(), -1);
  EXPECT_FALSE(TComma().IsValueWord());
  EXPECT_EQ(TLeftBracket().ResultType(), etLeftBracket);
  EXPECT_FALSE(TFunction::NewFunction("F", "", "", 0, etText, nullptr, "")
                   ->IsValueWord());
}

}  // namespace
}  // namespace expr
