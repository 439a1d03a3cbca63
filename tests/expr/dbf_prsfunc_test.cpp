/*
 * Tests the built-in word list and the values its operators and functions produce. Most cases go
 * through ExpectValues, which evaluates each source on fresh parsers with fixed variable values,
 * once with folding and once without, so a folded result and an evaluated one must agree. Other
 * tests cover 64-bit overflow, division by zero, date functions, STR formatting, text comparison
 * under the case setting, and wildcard equality. Some tests reuse one parser, recompiling or
 * resetting variables between cases.
 */
#include "expr/dbf_prsfunc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"
#include "tests/support/test_parser.h"

namespace expr_test {
namespace {

struct ValueCase {
  std::string_view source;
  std::string_view value;
};

// Every case runs with QTD = 7, TOTAL = 2^40, PRECO = 2.5, ATIVO true and
// NUMERO "ABCDE".
void ExpectValues(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.source);
    for (bool optimize : {true, false}) {
      TTestParser parser;
      parser.qtd = 7;
      // 2^40 = 1099511627776 does not fit in 32 bits, so any expression with TOTAL picks the
      // 64-bit overloads.
      parser.total = int64_t{1} << 40;
      parser.preco = 2.5;
      parser.ativo = 1;
      parser.numero = "ABCDE";
      parser.SetOptimize(optimize);
      EXPECT_EQ(Eval(parser, c.source), c.value);
    }
  }
}

TEST(ExprWordsTest, GeneralListHoldsTheWordsInRegistrationOrder) {
  expr::TExpressList& general = expr::GeneralWordList();
  // The count covers every registered word, each overload included, so adding a word changes it.
  EXPECT_EQ(general.Count(), 208);
  // A parser's list tries the overloads of a name in registration order,
  // the text comparison first.
  TTestParser parser;
  // Search leaves i at the first entry of the name. The loop then collects the letter strings of
  // the following entries while the name still matches.
  auto types_of = [&](std::string_view name) {
    std::string out;
    int i;
    parser.WordList().Search(name, i);
    for (; i < parser.WordList().Count() &&
           parser.WordList().At(i)->Name() == name;
         ++i) {
      out += std::string(parser.WordList().At(i)->ArgTypes()) + " ";
    }
    return out;
  };
  // SS is tried first for "+", so two text operands match it before any numeric overload is
  // considered.
  EXPECT_EQ(types_of("+"), "SS FF FI IF II FL IL LF LL LI DI DF DL ID FD LD ");
  EXPECT_EQ(types_of("/"), "FF FI IF II FL IL LF LL LI ");
  EXPECT_EQ(types_of("="), "SS FF FI II IF LL LF LI FL IL DD ");
  EXPECT_EQ(types_of("STR"), "FII III LII ");
}

TEST(ExprWordsTest, Arithmetic) {
  // "-2 ^ 2" gives 4, so the sign binds before the power. "2 ^ 3 ^ 2" gives 64, grouping as
  // (2^3)^2. 100000 * 100000 = 10^10 exceeds 32 bits but fits the 64-bit product.
  ExpectValues({
      // Products before sums, each from the left, as dBase has them.
      {"5 - 3 - 1", "1"},
      {"2 * 3 + 4", "10"},
      {"10 / 2 * 5", "25"},
      {"2 + 3 * 4 - 6 / 2", "11"},
      {"2 ^ 3 * 2", "16"},
      {"2 ** 10", "1024"},
      {"-2 ^ 2", "4"},
      {"2 ^ 3 ^ 2", "64"},
      {"100000 * 100000", "10000000000"},
      {"12345678901 + 1", "12345678902"},
      {"7 / 2", "3.5"},
      {"7 / 2.0", "3.5"},
      {"(0 - 7) / 2", "-3.5"},
      {"QTD + TOTAL", "1099511627783"},
      {"TOTAL + QTD", "1099511627783"},
      {"TOTAL / QTD", "157073089682.2857"},
      {"TOTAL * 0.5", "549755813888"},
      {"PRECO * QTD", "17.5"},
      {"QTD - PRECO", "4.5"},
      {"0.1 + 0.2", "0.30000000000000004"},
  });
}

// Whole numbers compute in 64 bits; what 64 bits cannot hold is refused,
// never wrapped, and so is a 64-bit value where 32 bits are taken.
TEST(ExprWordsTest, WholeNumbersNeverWrap) {
  TTestParser parser;
  // At INT32_MAX, QTD + 1 gives 2147483648 because the sum of two 32-bit values is 64-bit.
  parser.qtd = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(Eval(parser, "QTD + 1"), "2147483648");
  EXPECT_EQ(Eval(parser, "QTD * 2"), "4294967294");
  parser.qtd = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(Eval(parser, "QTD - 1"), "-2147483649");
  parser.total = std::numeric_limits<int64_t>::max();
  // At INT64_MAX each of these must raise "numeric overflow". SPACE(TOTAL) is refused because
  // SPACE takes a 32-bit argument.
  for (std::string_view text :
       {"TOTAL + 1", "TOTAL * 3", "SPACE(TOTAL)", "9223372036854775807 + 1"}) {
    SCOPED_TRACE(text);
    try {
      Eval(parser, text);
      ADD_FAILURE() << "no error";
    } catch (const expr::EParserException& e) {
      EXPECT_NE(std::string_view(e.what()).find("numeric overflow"),
                std::string_view::npos)
          << e.what();
    }
  }
  // The difference is 0 and stays in range, so only results that overflow are refused.
  EXPECT_EQ(Eval(parser, "9223372036854775807 - TOTAL"), "0");
  // Beyond 64 bits a literal is refused, never read as some other number.
  for (std::string_view text : {"99999999999999999999", "$FFFFFFFFFFFFFFFFF",
                                "QTD = 9223372036854775808"}) {
    SCOPED_TRACE(text);
    try {
      parser.Compile(text);
      ADD_FAILURE() << "compiled";
    } catch (const expr::EParserException& e) {
      EXPECT_NE(std::string_view(e.what()).find("is too large"),
                std::string_view::npos)
          << e.what();
    }
  }
}

TEST(ExprWordsTest, DivisionByZeroRaisesAtEvaluation) {
  // A fresh parser's variables are zero, so every divisor here is zero. Compile succeeds because
  // the operands are variables, and the error comes from Evaluate.
  TTestParser parser;
  for (std::string_view text : {"QTD / QTD", "TOTAL / QTD", "PRECO / QTD",
                                "1.5 / PRECO", "TOTAL / TOTAL"}) {
    SCOPED_TRACE(text);
    parser.Compile(text);
    EXPECT_THROW(parser.Evaluate(), platform::EDivByZero);
  }
}

TEST(ExprWordsTest, ComparisonsAndLogic) {
  ExpectValues({
      {"QTD = 7", "T"},
      {"QTD <> 7", "F"},
      {"QTD < 7.5", "T"},
      {"7.5 <= QTD", "F"},
      {"TOTAL > QTD", "T"},
      {"QTD >= TOTAL", "F"},
      {"TOTAL = 1099511627776.0", "T"},
      {"PRECO = 2.5", "T"},
      {"ATIVO AND QTD > 1", "T"},
      {"NOT ATIVO OR QTD = 1", "F"},
      {"NOT (ATIVO AND QTD = 1)", "T"},
      {"1 = 1 AND 2 = 2 OR 1 = 2", "T"},
  });
}

TEST(ExprWordsTest, TextFunctions) {
  // SUBSTR(NUMERO, 4, 5) asks for more than remains and returns DE. A start past the end gives an
  // empty text.
  ExpectValues({
      {"SUBSTR(NUMERO, 2, 3)", "BCD"},
      {"SUBSTR(NUMERO, 4, 5)", "DE"},
      {"SUBSTR(NUMERO, 6, 1)", ""},
      {"SUBS(NUMERO, 1, 5)", "ABCDE"},
      // Cases left open: see dbf_prsfunc.h.
      {"SUBSTR(NUMERO, 0, 2)", "AB"},
      {"SUBSTR(NUMERO, 7, 1)", ""},
      {"SUBSTR(NUMERO, 2, 0)", ""},
      {"SUBSTR(NUMERO, 2, 0 - 1)", ""},
      {"SUBSTR(NUMERO, 3)", "CDE"},
      {"SUBSTR(NUMERO, 9)", ""},
      {"upper('a\xe7\xe3o') + LOWER(NUMERO)", "A\xc7\xc3Oabcde"},
      {"LOWERCASE('\xc9' + 'X')", "\xe9x"},
  });
}

// The functions real tags and filters use, with dBase's result types.
TEST(ExprWordsTest, LibraryFunctions) {
  // ROUND(-2.5, 0) gives -3, so halves go away from zero. INT cuts toward zero: 2 + (-2) = 0. MOD
  // takes the divisor's sign: MOD(-7, 3) is 2, so 1 + 2 = 3, and MOD(7, -3) is -2.
  ExpectValues({
      {"TRIM('  ab  ') + '|'", "  ab|"},
      {"RTRIM('ab  ') + LTRIM('  cd') + ALLTRIM('  ef  ') + '|'", "abcdef|"},
      {"UPPER(LTRIM(TRIM('  x y  ')))", "X Y"},
      {"LEN(NUMERO)", "5"},
      {"LEN('')", "0"},
      {"LEFT(NUMERO, 2) + RIGHT(NUMERO, 2)", "ABDE"},
      {"LEFT(NUMERO, 0 - 1) + RIGHT(NUMERO, 9)", "ABCDE"},
      {"AT('CD', NUMERO)", "3"},
      {"AT('X', NUMERO)", "0"},
      {"AT('', NUMERO)", "0"},
      {"SPACE(3) + '|'", "   |"},
      {"REPLICATE('ab', 3)", "ababab"},
      {"REPL('-', 2)", "--"},
      {"ASC('A')", "65"},
      {"CHR(66) + CHR(67)", "BC"},
      {"VAL('  42.5xyz')", "42.5"},
      {"VAL('-7')", "-7"},
      {"VAL('abc')", "0"},
      {"VAL(NUMERO)", "0"},
      {"ABS(0 - 7) + ABS(0.0 - 2.5)", "9.5"},
      {"ABS(0 - TOTAL)", "1099511627776"},
      {"INT(PRECO) + INT(0.0 - 2.7)", "0"},
      {"INT(QTD)", "7"},
      {"ROUND(2.675, 2)", "2.68"},
      {"ROUND(0.0 - 2.5, 0)", "-3"},
      {"ROUND(1234.5, 0 - 2)", "1200"},
      {"ROUND(1250, 0 - 2)", "1300"},
      {"MOD(7, 3) + MOD(0 - 7, 3)", "3"},
      {"MOD(7, 0 - 3)", "-2"},
      {"MOD(7.5, 2)", "1.5"},
      {"MIN(QTD, 3) + MAX(QTD, 3)", "10"},
      {"MAX(PRECO, QTD)", "7"},
      {"IIF(ATIVO, 'sim', 'não')", "sim"},
      {"IIF(QTD > 10, 1, 2)", "2"},
      {"IIF(ATIVO, PRECO, 0.0)", "2.5"},
      {"STR(-QTD, 4)", "  -7"},
      {"-PRECO * 2", "-5"},
      {"-TOTAL", "-1099511627776"},
      {"QTD * -2", "-14"},
      {"RECNO()", "0"},
      {"DELETED()", "F"},
  });
}

// Dates: DTOC writes dBase's default MM/DD/YY and CTOD reads it.
TEST(ExprWordsTest, DateFunctions) {
  TTestParser parser;
  // DTOC writes the two-digit year. CTOD reads "03/05/24" back as 1924, as DTOS shows. An
  // impossible date such as 02/30/24 reads as the blank date and equals CTOD('').
  parser.data = platform::EncodeDate(2024, 3, 5);
  EXPECT_EQ(Eval(parser, "DTOC(DATA)"), "03/05/24");
  EXPECT_EQ(
      Eval(parser, "STR((YEAR(DATA)*10000) + (MONTH(DATA)*100) + DAY(DATA))"),
      "  20240305");
  EXPECT_EQ(Eval(parser, "DTOS(CTOD('03/05/24'))"), "19240305");
  EXPECT_EQ(Eval(parser, "DTOS(CTOD('12/31/2024'))"), "20241231");
  EXPECT_EQ(Eval(parser, "CTOD('02/30/24') = CTOD('')"), "T");
  EXPECT_EQ(Eval(parser, "DTOS(MAX(DATA, CTOD('01/01/2000')))"), "20240305");
  // Zero is the blank date: DTOC gives spaces around the slashes and YEAR gives 0.
  parser.data = 0;  // a blank date
  EXPECT_EQ(Eval(parser, "DTOC(DATA)"), "  /  /  ");
  EXPECT_EQ(Eval(parser, "YEAR(DATA)"), "0");
  EXPECT_EQ(Eval(parser, "DATE() > CTOD('01/01/2020')"), "T");
}

TEST(ExprWordsTest, UnknownFunctionIsNamed) {
  TTestParser parser;
  try {
    parser.Compile("NOPE(NUMERO)");
    ADD_FAILURE() << "no error";
  } catch (const expr::EParserException& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown function 'NOPE'.");
  }
}

TEST(ExprWordsTest, StrOfIntegers) {
  // STR(42, 5, 0) keeps the point with no digits after it. TOTAL has 13 digits, so width 13 holds
  // it exactly and width 12 gives twelve stars. Negative decimals act as none.
  ExpectValues({
      {"STR(42, 5)", "   42"},
      {"STR(42, 5, 2)", "   42.00"},
      {"STR(42, 5, 0)", "   42."},
      // A number its width cannot hold gives stars, as dBase gives them.
      {"STR(123456, 3)", "***"},
      {"STR(TOTAL, 13)", "1099511627776"},
      {"STR(TOTAL, 12)", "************"},
      {"STR(0 - 42, 5)", "  -42"},
      // Without a width: 10, as dBase has it.
      {"STR(0 - 42)", "       -42"},
      {"STR(QTD)", "         7"},
      {"STR(0 - 12345, 5)", "*****"},
      {"STR(0 - 1234, 5)", "-1234"},
      {"STR(42, 0)", ""},
      {"STR(42, 0 - 1, 2)", ""},
      {"STR(42, 3, 0 - 1)", " 42"},
  });
}

TEST(ExprWordsTest, StrOfFloats) {
  // STR(1234.567, 6, 2): 1234.57 needs 7 characters, so it drops to one decimal, 1234.6. At width
  // 4 no decimals remain and it rounds to 1235. With one decimal, 9999.96 becomes 10000.0, which
  // is 7 wide, so with none it is " 10000".
  ExpectValues({
      {"STR(3.14159, 8, 2)", "    3.14"},
      {"STR(1234.5, 3)", "***"},
      // The decimals give way first.
      {"STR(1234.567, 6, 2)", "1234.6"},
      {"STR(1234.567, 4, 2)", "1235"},
      {"STR(9999.96, 6, 2)", " 10000"},
      // The decimal as stored is rounded, not the binary double.
      {"STR(2.675, 5, 2)", " 2.68"},
      {"STR(1.005, 4, 2)", "1.01"},
      {"STR(1234.5)", "      1235"},
      {"STR(2.5)", "         3"},
      {"STR(0.125, 5, 2)", " 0.13"},
      {"STR(1.5, 10, 3)", "     1.500"},
      {"STR(PRECO - 3.0, 6, 1)", "  -0.5"},
      // Rounds to zero: no sign.
      {"STR(1.0 - 1.004, 6, 2)", "  0.00"},
      {"STR(0.0, 4, 1)", " 0.0"},
      // Sixteen significant digits, then zeros; stars when too wide.
      {"STR(123456789012345678901.0, 25)", "    123456789012345700000"},
      {"STR(123456789012345678901.0)", "**********"},
      {"STR(0.000001, 10, 8)", "0.00000100"},
      {"STR(2.5, 0)", ""},
  });
}

TEST(ExprWordsTest, StrWidthIsBounded) {
  TTestParser parser;
  // For an integer the decimals come after the width, so STR(1, 3, huge) is 3 + 1 + 255
  // characters. For a float the width is the whole length, capped at 255.
  EXPECT_EQ(Eval(parser, "STR(1, 100000000)").size(), 255u);
  EXPECT_EQ(Eval(parser, "STR(1, 3, 100000000)").size(), 3u + 1 + 255);
  EXPECT_EQ(Eval(parser, "STR(1.5, 100000000, 100000000)").size(), 255u);
}

TEST(ExprWordsTest, DtosWritesYearMonthDay) {
  struct Case {
    double date;
    std::string_view text;
  } cases[] = {
      {platform::EncodeDate(2024, 3, 5), "20240305"},
      {platform::EncodeDate(2024, 3, 5) + 0.75, "20240305"},
      {0, "        "},
      {-1.5, "18991229"},
      {platform::EncodeDate(1, 1, 1), "00010101"},
      {platform::EncodeDate(9999, 12, 31), "99991231"},
      {1e12, "00000000"},
      {std::numeric_limits<double>::quiet_NaN(), "00000000"},
  };
  TTestParser parser;
  parser.Compile("DTOS(DATA)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    parser.data = c.date;
    parser.Evaluate();
    EXPECT_EQ(ValueText(parser), c.text);
  }
  // Names ignore the case of a-z.
  parser.Compile("dtos(data)");
  parser.data = platform::EncodeDate(2024, 3, 5);
  parser.Evaluate();
  EXPECT_EQ(ValueText(parser), "20240305");
}

TEST(ExprWordsTest, TextComparisonFollowsTheCaseSetting) {
  struct Case {
    std::string_view source;
    std::string_view no_case, with_case;
  } cases[] = {
      {"'abc' = 'ABC'", "T", "F"},   {"'abc' <> 'ABC'", "F", "T"},
      {"'abc' = 'abc'", "T", "T"},   {"'a' < 'B'", "T", "T"},
      {"'b' >= 'A'", "T", "T"},      {"'ab' > 'ABC'", "F", "F"},
      {"'\xe9' = '\xc9'", "T", "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // The constructor's argument selects case-insensitive comparison. The last case pairs two
    // bytes that are equal only in that mode.
    TTestParser no_case(true);
    EXPECT_EQ(Eval(no_case, c.source), c.no_case);
    TTestParser with_case(false);
    EXPECT_EQ(Eval(with_case, c.source), c.with_case);
  }
}

TEST(ExprWordsTest, WildcardEquality) {
  struct Case {
    std::string_view value, pattern;
    bool no_case, with_case;
  } cases[] = {
      {"xxabyy", "*AB*", true, false},
      {"XXABYY", "*AB*", true, true},
      {"xxayy", "*AB*", false, false},
      {"ABC", "AB*", true, true},
      {"abc", "AB*", true, false},
      {"CAB", "AB*", false, false},
      {"A", "AB*", false, false},
      {"CAB", "*AB", true, true},
      {"ABC", "*AB", false, false},
      {"B", "*AB", false, false},
      {"ANY", "*", false, false},
      {"", "*", false, false},
      {"ANY", "**", false, false},
      {"", "", true, true},
      // Without a star the value's first characters, as dBase compares
      // with SET EXACT OFF: every value begins with "".
      {"A", "", true, true},
      {"ab", "AB", true, false},
      {"A*B", "A*B", true, true},
      {"ANA", "AN", true, true},
      {"AN", "ANA", false, false},
      {"ana", "AN", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " = " + std::string(c.pattern));
    std::string source = "NUMERO = '" + std::string(c.pattern) + "'";
    for (bool ignore_case : {true, false}) {
      // The second constructor argument turns wildcard matching on.
      TTestParser parser(ignore_case, true);
      std::string value(c.value);
      parser.numero = value.c_str();
      EXPECT_EQ(Eval(parser, source),
                (ignore_case ? c.no_case : c.with_case) ? "T" : "F");
    }
  }
  // Without wildcards a star is an ordinary character.
  TTestParser exact(true, false);
  exact.numero = "ABC";
  // "ABC" = "AB*" is false because the star is compared as a character. "ABC" = "abc" holds
  // because case is ignored.
  EXPECT_EQ(Eval(exact, "NUMERO = 'AB*'"), "F");
  EXPECT_EQ(Eval(exact, "NUMERO = 'abc'"), "T");
}

}  // namespace
}  // namespace expr_test
