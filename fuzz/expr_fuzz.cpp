// Feeds arbitrary text to the expression compiler over a few variables of
// every type, then evaluates what compiled. The first byte picks the
// parser's settings (text comparisons with or without case, wildcard "=",
// constant folding). Every failure must be one the compiler documents: a
// language error, a number that does not convert, a division by zero.
// Anything else escapes and libFuzzer reports it as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "expr/dbf_prscore.h"
#include "expr/dbf_prsfunc.h"
#include "platform/sysutils.h"

namespace {

class TFuzzParser : public expr::TCustomExpressionParser {
 public:
  TFuzzParser(bool ignore_case, bool wildcard_equals)
      : ignore_case_(ignore_case), wildcard_equals_(wildcard_equals) {
    BuildWordList();
  }

 protected:
  void BuildWordList() override {
    WordList().Clear();
    expr::AddStandardWords(WordList(), ignore_case_, wildcard_equals_);
  }

  // Known fields become variables; NUMERO reads a fixed 10 bytes, as a raw
  // table field does, NOME runs to its zero byte.
  void ResolveUnknownName(std::string_view name) override {
    std::string n(name);
    auto is = [name](std::string_view field) {
      return expr::CompareWordNames(name, field) == 0;
    };
    if (is("NUMERO")) {
      AddStringVariable(n, &numero_)->SetFixedLength(10);
    } else if (is("NOME")) {
      AddStringVariable(n, &nome_);
    } else if (is("DATA")) {
      AddDateTimeVariable(n, &data_);
    } else if (is("QTD")) {
      AddIntegerVariable(n, &qtd_);
    } else if (is("TOTAL")) {
      AddLargeIntVariable(n, &total_);
    } else if (is("PRECO")) {
      AddFloatVariable(n, &preco_);
    } else if (is("ATIVO")) {
      AddBooleanVariable(n, &ativo_);
    } else if (is("STR")) {
      AddStringVariable(n, &nome_);
    }
  }

  std::string CurrentExpression() const override { return std::string(); }

 private:
  bool ignore_case_;
  bool wildcard_equals_;
  const char* numero_ = "0000012345 and what follows in the record";
  const char* nome_ = "Jos\xe9 da Silva";
  double data_ = 45356;  // 5 March 2024
  int32_t qtd_ = -7;
  int64_t total_ = INT64_C(1) << 40;
  double preco_ = 2.5;
  std::uint8_t ativo_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t settings = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TFuzzParser parser((settings & 1) != 0, (settings & 2) != 0);
  parser.SetOptimize((settings & 4) == 0);
  try {
    parser.Compile(text);
    for (int i = 0; i < 2; ++i) parser.Evaluate();
    if (parser.FirstNode() != nullptr &&
        parser.ResultType() > expr::etDateTime) {
      std::abort();  // a compiled expression always has a value type
    }
  } catch (const expr::EParserException&) {
  } catch (const platform::EConvertError&) {
  } catch (const platform::EDivByZero&) {
  }
  return 0;
}
