// A parser over a few fake fields, and helpers that show what it compiled
// and computed, for the expression tests and the expression fuzzer.
#ifndef TESTS_SUPPORT_TEST_PARSER_H_
#define TESTS_SUPPORT_TEST_PARSER_H_

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "expr/dbf_prscore.h"
#include "expr/dbf_prsfunc.h"

namespace expr_test {

using expr::CompareWordNames;

// Fields, bound on first mention under the name as written:
//   NUMERO text, NOME text, DATA date, QTD integer, TOTAL 64-bit integer,
//   PRECO float, ATIVO logical, STR text (a field named like a function).
// The values are the members below, read at every evaluation.
class TTestParser : public expr::TCustomExpressionParser {
 public:
  explicit TTestParser(bool ignore_case = true, bool wildcard_equals = false)
      : ignore_case_(ignore_case), wildcard_equals_(wildcard_equals) {
    BuildWordList();
  }

  const char* numero = "";
  // NUMERO's length in bytes, as a raw table field has one; -1: the text
  // runs to its zero byte. Takes effect when NUMERO is bound.
  int numero_length = -1;
  const char* nome = "";
  double data = 0;
  int32_t qtd = 0;
  int64_t total = 0;
  double preco = 0;
  std::uint8_t ativo = 0;
  const char* str = "";
  // The text variable NUMERO, once bound.
  expr::TStringVariable* numero_word = nullptr;

  // Compiles with folding on or off.
  void CompileWith(std::string_view text, bool optimize) {
    SetOptimize(optimize);
    Compile(text);
  }

 protected:
  void BuildWordList() override {
    WordList().Clear();
    expr::AddStandardWords(WordList(), ignore_case_, wildcard_equals_);
  }

  void ResolveUnknownName(std::string_view name) override {
    std::string n(name);
    auto is = [&](std::string_view field) {
      return CompareWordNames(name, field) == 0;
    };
    if (is("NUMERO")) {
      numero_word = AddStringVariable(n, &numero);
      numero_word->SetFixedLength(numero_length);
    } else if (is("NOME")) {
      AddStringVariable(n, &nome);
    } else if (is("DATA")) {
      AddDateTimeVariable(n, &data);
    } else if (is("QTD")) {
      AddIntegerVariable(n, &qtd);
    } else if (is("TOTAL")) {
      AddLargeIntVariable(n, &total);
    } else if (is("PRECO")) {
      AddFloatVariable(n, &preco);
    } else if (is("ATIVO")) {
      AddBooleanVariable(n, &ativo);
    } else if (is("STR")) {
      AddStringVariable(n, &str);
    }
  }

  std::string CurrentExpression() const override { return std::string(); }

 private:
  bool ignore_case_;
  bool wildcard_equals_;
};

// The evaluation list as text, one entry per node in order: value words by
// name, other words as name(argument types); an entry that appends to its
// destination instead of resetting it is marked "+".
inline std::string Listing(const expr::TCustomExpressionParser& parser) {
  std::string out;
  for (const expr::ExprNode* n = parser.FirstNode(); n != nullptr;
       n = n->next) {
    if (!out.empty()) out += ' ';
    if (!n->reset_result) out += '+';
    out += n->word->Name();
    if (!n->word->IsValueWord()) {
      out += "(" + std::string(n->word->ArgTypes()) + ")";
    }
  }
  return out;
}

// The value of the last evaluation as text: integers in decimal, floats in
// their shortest form, logicals as T or F, text as it is.
inline std::string ValueText(const expr::TCustomExpressionParser& parser) {
  const char* value = parser.ExpressionResult();
  char text[64];
  switch (parser.ResultType()) {
    case expr::etInteger: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      return std::to_string(v);
    }
    case expr::etLargeInteger: {
      int64_t v;
      std::memcpy(&v, value, sizeof v);
      return std::to_string(v);
    }
    case expr::etFloat:
    case expr::etDateTime: {
      double v;
      std::memcpy(&v, value, sizeof v);
      return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
    }
    case expr::etLogical:
      return *value != 0 ? "T" : "F";
    case expr::etText:
      return value;
    default:
      return "?";
  }
}

// Compiles, evaluates and answers the value as ValueText gives it.
inline std::string Eval(TTestParser& parser, std::string_view text) {
  parser.Compile(text);
  parser.Evaluate();
  return ValueText(parser);
}

}  // namespace expr_test

#endif  // TESTS_SUPPORT_TEST_PARSER_H_
