/*
 * Tests the expression compiler through TTestParser by compiling a source text and checking one of
 * three things: the evaluation list it yields, the result type, or the exact message of the
 * exception it raises. Listing, Eval and ValueText turn a compiled list or an evaluated value into
 * text for the comparisons. Compile replaces any earlier list. A refused compile leaves the parser
 * with no first node and an unknown result type. Later tests cover nesting limits, reading numbers
 * when the decimal separator is a comma, and variables that are read again at each evaluation.
 */
#include "expr/dbf_prscore.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "expr/dbf_prsstr.h"
#include "platform/sysutils.h"
#include "tests/support/test_parser.h"

namespace expr_test {
namespace {

using expr::EParserException;

// In a listing each entry shows its name and, in brackets, the argument letters of the overload
// chosen. So "+(LI)" adds a 64-bit left operand to a 32-bit right one.
struct ListingCase {
  std::string_view source;
  std::string_view folded;    // listing with constant folding (the default)
  std::string_view unfolded;  // listing without it
};

// In "5 - 3 - 1" the first subtraction of two integers gives a 64-bit result, so the second one is
// chosen as -(LI). Folding turns the constant chain into 1. Parts holding a field stay as written
// while their constant parts fold. In SUBS(NUMERO, 1 + 1, 3), 1 + 1 becomes 2. The unfolded
// listing instead shows the INT(L) entry that narrows the 64-bit sum to the 32-bit argument.
constexpr ListingCase kListingCases[] = {
    {"DTOS(DATA)", "DATA DTOS(D)", "DATA DTOS(D)"},
    {"NUMERO", "NUMERO", "NUMERO"},
    {"dtos(data)", "data DTOS(D)", "data DTOS(D)"},
    // Products before sums; equal precedences group from the left. Whole
    // numbers sum to 64 bits.
    {"5 - 3 - 1", "1", "5 3 -(II) 1 -(LI)"},
    {"2 * 3 + 4", "10", "2 3 *(II) 4 +(LI)"},
    {"10 / 2 * 5", "25", "10 2 /(II) 5 *(FI)"},
    {"QTD - 3 - 1", "QTD 3 -(II) 1 -(LI)", "QTD 3 -(II) 1 -(LI)"},
    {"NOT NOT ATIVO", "ATIVO NOT(B) NOT(B)", "ATIVO NOT(B) NOT(B)"},
    // Text concatenation has no entry: its operands append in turn.
    {"'ab' + 'cd'", "\"abcd\"", "'ab' +'cd'"},
    {"UPPER(NUMERO) + 'x' + NUMERO", "NUMERO UPPERCASE(S) +'x' +NUMERO",
     "NUMERO UPPERCASE(S) +'x' +NUMERO"},
    {"SUBS(NUMERO, 1 + 1, 3)", "NUMERO 2 3 SUBSTR(SII)",
     "NUMERO 1 1 +(II) INT(L) 3 SUBSTR(SII)"},
    // A folded text keeps quotes that are part of its value.
    {"\"'\" + 'x' + \"'\"", "\"'x'\"", "\"'\" +'x' +\"'\""},
    {"((QTD))", "QTD", "QTD"},
    {"(QTD + 1) * (QTD - 1)", "QTD 1 +(II) QTD 1 -(II) *(LL)",
     "QTD 1 +(II) QTD 1 -(II) *(LL)"},
    {"((QTD) + 1)", "QTD 1 +(II)", "QTD 1 +(II)"},
    {"NOT ATIVO AND QTD > 1", "ATIVO NOT(B) QTD 1 >(II) AND(BB)",
     "ATIVO NOT(B) QTD 1 >(II) AND(BB)"},
    {"QTD + 1.5", "QTD 1.5 +(IF)", "QTD 1.5 +(IF)"},
    {"TOTAL + QTD", "TOTAL QTD +(LI)", "TOTAL QTD +(LI)"},
    {"QTD + TOTAL", "QTD TOTAL +(IL)", "QTD TOTAL +(IL)"},
    {"1.5 + 1", "2.5", "1.5 1 +(FI)"},
    {"$1F + 1", "32", "31 1 +(II)"},
    {"'x' = 'X'", "true", "'x' 'X' =(SS)"},
    {"NUMERO = 'X'", "NUMERO 'X' =(SS)", "NUMERO 'X' =(SS)"},
    // Tabs and other control characters between tokens are ignored.
    {"QTD\t+\t1", "QTD 1 +(II)", "QTD 1 +(II)"},
    // A field named like a function: bare, it is the field.
    {"STR", "STR", "STR"},
    {"STR + 'a'", "STR +'a'", "STR +'a'"},
};

// Each source compiles twice on fresh parsers. The second argument of CompileWith switches
// folding, so the same text is checked against both expected listings.
TEST(ExprCompileTest, CompilesToTheExpectedEvaluationList) {
  for (const ListingCase& c : kListingCases) {
    // The trace labels any failure with the source, so a failing case in the loop can be found.
    SCOPED_TRACE(c.source);
    TTestParser parser;
    parser.CompileWith(c.source, true);
    EXPECT_EQ(Listing(parser), c.folded);
    TTestParser plain;
    plain.CompileWith(c.source, false);
    EXPECT_EQ(Listing(plain), c.unfolded);
  }
}

// "7 / 2" is etFloat because division only has overloads that give a float, even for two integers.
// "TOTAL * 2" stays 64-bit.
TEST(ExprCompileTest, ResultTypeFollowsTheLastEntry) {
  struct Case {
    std::string_view source;
    expr::ExprType type;
  } cases[] = {
      {"DTOS(DATA)", expr::etText}, {"NUMERO + 'a'", expr::etText},
      {"QTD", expr::etInteger},     {"TOTAL * 2", expr::etLargeInteger},
      {"PRECO / 2", expr::etFloat}, {"DATA", expr::etDateTime},
      {"QTD = 1", expr::etLogical}, {"7 / 2", expr::etFloat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TTestParser parser;
    parser.Compile(c.source);
    EXPECT_EQ(parser.ResultType(), c.type);
  }
  // A parser that never compiled reports etUnknown, and compiling an empty text leaves no first
  // node.
  TTestParser empty;
  EXPECT_EQ(empty.ResultType(), expr::etUnknown);
  empty.Compile("");
  EXPECT_EQ(empty.FirstNode(), nullptr);
}

struct ErrorCase {
  std::string_view source;
  std::string_view message;
};

// The first fault found decides the message. "1E5" is read as 1 followed by the word E5, which is
// reported as unknown. "$10 007" shows the hex literal as its value 16 and 007 as 7, while "1.50"
// keeps the digits as written. "'it''s'" is two adjacent literals, not an escaped quote.
const ErrorCase kErrorCases[] = {
    {"XYZ", "Unknown variable 'XYZ' found."},
    {"QTD && 1", "Unknown variable '&&' found."},
    {"QTD => 1", "Unknown variable '=>' found."},
    {"$G", "Unknown variable '$G' found."},
    {"1E5", "Unknown variable 'E5' found."},
    {"(QTD", expr::kStrUnequalBrackets},
    {"QTD)", expr::kStrUnequalBrackets},
    // Equal counts in the wrong order.
    {"QTD) + (QTD", expr::kStrUnequalBrackets},
    {")(", expr::kStrMissingOperatorBrackets},
    {"(QTD)(QTD)", expr::kStrMissingOperatorBrackets},
    {"QTD NUMERO", "Missing operator between 'QTD' and 'NUMERO'"},
    {"'a b' 5", "Missing operator between ''a b'' and '5'"},
    {"$10 007", "Missing operator between '16' and '7'"},
    {"1.50 2", "Missing operator between '1.50' and '2'"},
    {"'it''s'", "Missing operator between ''it'' and ''s''"},
    {"QTD ) + (", expr::kStrMissingClosingBracket},
    {"(QTD) QTD", expr::kStrMissingOperatorAfterBracket},
    {"QTD (1)", expr::kStrMissingOperatorBeforeBracket},
    {"DTOS(DATA) UPPER(NUMERO)", expr::kStrOperatorFunctionMissing},
    {"QTD STR", expr::kStrOperatorFunctionMissing},
    {"STR(1, (,))", expr::kStrOperatorFunctionMissing},
    {",", expr::kStrOperatorFunctionMissing},
    {"   ", expr::kStrEmptyExpression},
    {"()", expr::kStrEmptyExpression},
    {"STR(1, 2, 3, 4, 5, 6, 7)", expr::kStrTooManyArgs},
    {"STR(1, 2, 3, 4)", expr::kStrTooManyArgs},
    {"STR()", expr::kStrTooFewArgs},
    {"SUBSTR(NUMERO)", expr::kStrTooFewArgs},
    {"ATIVO AND", expr::kStrTooFewArgs},
    {"NOT", expr::kStrTooFewArgs},
    {"DTOS(QTD)", expr::kStrArgTypeMismatch},
    {"NUMERO + 1", expr::kStrArgTypeMismatch},
    // A sign takes numbers only; dates compare with dates only.
    {"-NUMERO", expr::kStrArgTypeMismatch},
    {"DATA < 1", expr::kStrArgTypeMismatch},
    {"DTOS", expr::kStrNoFunctionRemoveBrackets},
    {"UPPER + 'a'", expr::kStrNoFunctionRemoveBrackets},
};

// Even though Compile stopped midway by throwing, every refusal must leave the parser with no list
// and an unknown result type. ADD_FAILURE shows the listing when a faulty text compiles.
TEST(ExprCompileTest, RefusesWithTheMessageOfTheFirstFault) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.source);
    TTestParser parser;
    try {
      parser.Compile(c.source);
      ADD_FAILURE() << "compiled to: " << Listing(parser);
    } catch (const EParserException& e) {
      EXPECT_EQ(std::string_view(e.what()), c.message);
    }
    EXPECT_EQ(parser.FirstNode(), nullptr);
    EXPECT_EQ(parser.ResultType(), expr::etUnknown);
  }
}

// Nesting is bounded: a chain of 60,000 conditions (or brackets) is refused
// with a message instead of overflowing the stack, while the deepest allowed
// chain still compiles and evaluates.
TEST(ExprCompileTest, DeepExpressionsAreRefusedNotACrash) {
  // chain(3, "A", " OR ") gives "A OR A OR A": that is, terms copies of term joined by op. With an
  // empty op the term simply repeats, as in the NOT, bracket and call chains.
  auto chain = [](int terms, std::string_view term, std::string_view op) {
    std::string text(term);
    for (int i = 1; i < terms; ++i) (text += op) += term;
    return text;
  };
  // There are four shapes of deep nesting: a long OR chain, repeated NOT, nested brackets and
  // nested calls. Each must raise a message containing "expression too complex".
  const std::string kTooDeep[] = {
      chain(60000, "QTD = 1", " OR "),
      chain(3000, "NOT ", "") + "ATIVO",
      chain(2000, "(QTD + ", "") + "1" + std::string(2000, ')'),
      chain(2000, "UPPER(", "") + "NUMERO" + std::string(2000, ')'),
  };
  for (const std::string& text : kTooDeep) {
    SCOPED_TRACE(text.substr(0, 40));
    TTestParser parser;
    try {
      parser.Compile(text);
      ADD_FAILURE() << "compiled";
    } catch (const EParserException& e) {
      EXPECT_NE(std::string_view(e.what()).find("expression too complex"),
                std::string_view::npos)
          << e.what();
    }
    EXPECT_EQ(parser.FirstNode(), nullptr);
  }
  // The accepted chain has kMaxExpressionDepth / 2 conditions plus one more. qtd is set to 3 so
  // the last condition holds, though only the result type is checked.
  TTestParser parser;
  parser.qtd = 3;
  parser.Compile(chain(expr::kMaxExpressionDepth / 2, "QTD = 1", " OR ") +
                 " OR QTD = 3");
  EXPECT_EQ(parser.ResultType(), expr::etLogical);
}

TEST(ExprCompileTest, NumberAndArithmeticErrorsPropagateUnchanged) {
  TTestParser parser;
  // "1e5" and "." fail in the number conversion with platform::EConvertError, not with a parser
  // exception.
  for (std::string_view text : {"1e5", "."}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parser.Compile(text), platform::EConvertError);
  }
  // The message shows the number with the point the user wrote, whatever
  // the workstation's decimal separator (a comma here).
  try {
    // 1.5e400 is beyond the double range. The message keeps the text as typed, point included,
    // although the separator here is a comma.
    parser.Compile("1.5e400");
    ADD_FAILURE() << "no error";
  } catch (const platform::EConvertError& e) {
    EXPECT_EQ(std::string(e.what()),
              "'1.5e400' is not a valid floating point value");
  }
  // A constant sub-expression is computed while compiling.
  EXPECT_THROW(parser.Compile("QTD + 1 / 0"), platform::EDivByZero);
  EXPECT_EQ(parser.FirstNode(), nullptr);
}

TEST(ExprCompileTest, ReadsNumbersAndLiteralsAsWritten) {
  // The workstation's decimal separator is a comma; "." is the point anyway.
  ASSERT_EQ(platform::FormatSettings().decimal_separator, ',');
  TTestParser parser;
  EXPECT_EQ(Eval(parser, "1.5"), "1.5");
  EXPECT_EQ(Eval(parser, ".25"), "0.25");
  EXPECT_EQ(Eval(parser, "2.5e2"), "250");
  EXPECT_EQ(Eval(parser, "$ff"), "255");
  EXPECT_EQ(Eval(parser, "\"it's\""), "it's");
  // Without its closing quote a literal runs to the end, quote included.
  EXPECT_EQ(Eval(parser, "'abc"), "'abc");
  // The second literal has no closing quote, so its value is "'b" and the sum is "a'b".
  EXPECT_EQ(Eval(parser, "'a' + 'b"), "a'b");
}

TEST(ExprCompileTest, SignRunBecomesTheUnaryWordWhenOneExists) {
  // A parser whose word list has a unary minus "-@".
  class TUnaryParser : public TTestParser {
   public:
    // The override runs once the derived object exists, because a virtual call made during base
    // construction would not reach it.
    TUnaryParser() { BuildWordList(); }

   protected:
    // Adds "-@" after the inherited words. Its body reads the one 32-bit argument, negates it and
    // stores the result in the node.
    void BuildWordList() override {
      TTestParser::BuildWordList();
      WordList().Add(expr::TFunction::NewOperator(
          "-@", "I", 30, expr::etInteger,
          [](expr::ExprNode* node) {
            int32_t v;
            std::memcpy(&v, node->Arg(0), sizeof v);
            v = -v;
            node->res.Store(&v, sizeof v);
          },
          "negation"));
    }
  };
  TUnaryParser parser;
  // With folding off, the signs go through the word at evaluation instead of being computed while
  // compiling.
  parser.SetOptimize(false);
  EXPECT_EQ(Eval(parser, "-5"), "-5");
  EXPECT_EQ(Eval(parser, "3 * -2"), "-6");
  // qtd is never set here, and the expected "0" shows it starts at zero.
  EXPECT_EQ(Eval(parser, "(-QTD)"), "0");
  // An even run is a plus sign.
  EXPECT_EQ(Eval(parser, "- - 5"), "5");
}

TEST(ExprCompileTest, VariablesAreReadAtEachEvaluation) {
  TTestParser parser;
  parser.Compile("QTD * (2 + TOTAL)");
  // With q = 5 the result is 5 * (2 + 10) = 60. This shows the list reads each variable's current
  // value, not the value it had at compile time.
  for (int32_t q : {1, 5, -3}) {
    parser.qtd = q;
    parser.total = 10;
    parser.Evaluate();
    EXPECT_EQ(ValueText(parser), std::to_string(q * (2 + 10)));
  }
  // A text variable's pointer may move between evaluations.
  parser.Compile("NUMERO + '|'");
  parser.numero = "one";
  parser.Evaluate();
  EXPECT_EQ(ValueText(parser), "one|");
  parser.numero = "three";
  parser.Evaluate();
  EXPECT_EQ(ValueText(parser), "three|");
}

TEST(ExprCompileTest, FixedLengthTextVariableReadsExactlyThatManyBytes) {
  TTestParser parser;
  parser.Compile("NUMERO + '|'");
  // With a fixed length of 4 the variable takes exactly four bytes from the pointer. The result is
  // "12  " with its spaces, without the rest of the string.
  parser.numero_word->SetFixedLength(4);
  parser.numero = "12  rest of the record";
  parser.Evaluate();
  EXPECT_EQ(ValueText(parser), "12  |");
}

TEST(ExprCompileTest, TextLongerThanTheBuffersGrowsThem) {
  TTestParser parser;
  std::string long_text(200, 'x');
  parser.numero = long_text.c_str();
  // 200 characters doubled to 400 exceed the initial buffers. After they grow, the short value
  // "ab" must still give exactly ABAB!, with no leftover text.
  parser.Compile("UPPER(NUMERO + NUMERO) + '!'");
  parser.Evaluate();
  EXPECT_EQ(ValueText(parser), std::string(400, 'X') + "!");
  parser.numero = "ab";
  parser.Evaluate();
  EXPECT_EQ(ValueText(parser), "ABAB!");
}

TEST(ExprCompileTest, CompilingAgainReplacesTheList) {
  TTestParser parser;
  parser.Compile("QTD + 1");
  parser.Compile("DTOS(DATA)");
  EXPECT_EQ(Listing(parser), "DATA DTOS(D)");
  // ClearCompiled resets the parser to the state of one that never compiled.
  parser.ClearCompiled();
  EXPECT_EQ(parser.FirstNode(), nullptr);
  EXPECT_EQ(parser.ResultType(), expr::etUnknown);
}

TEST(ExprCompileTest, FieldNamedLikeAFunctionStaysBehindIt) {
  TTestParser parser;
  parser.str = "abc";
  parser.qtd = 42;
  // The bare name binds the field; the call still finds the function.
  EXPECT_EQ(Eval(parser, "STR + STR(QTD, 4)"), "abc  42");
  int index;
  // The word list still holds the function under STR, so binding the field does not displace it.
  ASSERT_TRUE(parser.WordList().Search("STR", index));
  EXPECT_TRUE(parser.WordList().At(index)->IsFunction());
  EXPECT_EQ(Eval(parser, "STR(QTD, 2) + STR"), "42abc");
}

}  // namespace
}  // namespace expr_test
