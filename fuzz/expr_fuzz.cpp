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
#include "platform/sysutils.h"
#include "tests/support/test_parser.h"

namespace {

// The fields' values: NUMERO reads a fixed 10 bytes, as a raw table field
// does; NOME (and STR) run to their zero byte.
void SetFields(expr_test::TTestParser& parser) {
  parser.numero = "0000012345 and what follows in the record";
  parser.numero_length = 10;
  parser.nome = "Jos\xe9 da Silva";
  parser.str = parser.nome;
  parser.data = 45356;  // 5 March 2024
  parser.qtd = -7;
  parser.total = INT64_C(1) << 40;
  parser.preco = 2.5;
  parser.ativo = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t settings = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  expr_test::TTestParser parser((settings & 1) != 0, (settings & 2) != 0);
  SetFields(parser);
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
